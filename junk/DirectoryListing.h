// One-level folder listings shared by the catalog build and download sorting.
#pragma once

#include <QList>
#include <QString>

namespace hl::DirectoryListing {

struct Child {
    QString path;
    bool isDirectory = false;  // as the listing reports it; a symbolic link is not a folder
};

// The visible children of a folder in the order the file system returns them. Names that
// start with "." are hidden; names that cannot be written as text and back (invalid UTF-8)
// are left out, because nothing later could address them. An unreadable folder has none, and
// so has a folder reached through a symbolic link anywhere on its path (the folder opened as
// TreeWalk::openWithoutLinks opens it, below `home`, the user's own when empty).
QList<Child> children(const QString& folder, const QString& home = {});
QStringList childPaths(const QString& folder, const QString& home = {});

// `path` followed by one more component.
QString appending(const QString& folder, const QString& component);

}  // namespace hl::DirectoryListing
