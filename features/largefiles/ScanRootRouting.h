// Turns the folders the user granted for scanning into the roots of a file scan: never the
// managed areas (~/Library, /Applications), never one folder twice through nested roots, and
// for duplicate scans the content folders in place of the home folder or a folder above it.
#pragma once

#include "core/UserPaths.h"

#include <QString>
#include <QStringList>

namespace hl::ScanRootRouting {

// The English names of the six content folders, in their order. Each kind's folder is also
// where the home's user-dirs.dirs puts it (UserPaths::ContentFolders): "文档" beside "Documents".
inline const QStringList contentFolderNames = [] {
    QStringList names;
    for (const UserPaths::ContentKind kind : UserPaths::ContentFolders::allKinds())
        names << UserPaths::ContentFolders::englishName(kind);
    return names;
}();

// The content folders of `home` that exist now: for each kind in the order above, the folder
// user-dirs.dirs names for it, then the English-named one, each folder once.
QStringList existingContentFolders(const QString& home);

// A path with "." and ".." resolved and no trailing "/" (links are not followed).
QString standardized(const QString& path);

// `path` lies in `folder`: it starts with the folder's path and "/". The file-system root lies
// above every other folder.
bool liesIn(const QString& path, const QString& folder);
// `path` is `folder` or lies in it.
bool isCoveredBy(const QString& path, const QString& folder);

// The standardized folders outside ~/Library and /Applications, in input order.
QStringList nonManagedRoots(const QStringList& folders, const QString& home);

// The roots of a duplicate scan: the existing content folders (existingContentFolders) that
// granted folders cover, then the other granted folders except the home folder and folders
// above it.
QStringList duplicateScanRoots(const QStringList& authorized, const QString& home);

}  // namespace hl::ScanRootRouting
