// Turns the folders the user granted for scanning into the roots of a file scan: never the
// managed areas (~/Library, /Applications), never one folder twice through nested roots, and
// for duplicate scans the content folders in place of the home folder or a folder above it.
#pragma once

#include <QString>
#include <QStringList>

namespace hl::ScanRootRouting {

// The six content folders of a home folder, in this order.
inline const QStringList contentFolderNames{
    QStringLiteral("Desktop"), QStringLiteral("Documents"), QStringLiteral("Downloads"),
    QStringLiteral("Movies"),  QStringLiteral("Music"),     QStringLiteral("Pictures"),
};

// A path with "." and ".." resolved and no trailing "/" (links are not followed).
QString standardized(const QString& path);

// `path` lies in `folder`: it starts with the folder's path and "/". The file-system root lies
// above every other folder.
bool liesIn(const QString& path, const QString& folder);
// `path` is `folder` or lies in it.
bool isCoveredBy(const QString& path, const QString& folder);

// The standardized folders outside ~/Library and /Applications, in input order.
QStringList nonManagedRoots(const QStringList& folders, const QString& home);

// The roots of a duplicate scan: the existing content folders that granted folders cover, then
// the other granted folders except the home folder and folders above it.
QStringList duplicateScanRoots(const QStringList& authorized, const QString& home);

}  // namespace hl::ScanRootRouting
