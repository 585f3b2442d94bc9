// The applications the uninstaller offers, and the allocated size of any item.
#pragma once

#include "UninstallEnvironment.h"
#include "UninstallModel.h"

#include <QList>
#include <QStringList>

#include <cstdint>

namespace hl::AppUninstall {

// Bundles directly in, or one folder below, the fixed roots and then `additionalRoots`: one per
// path (the first root that reaches it), only those with a readable Info.plist and an existing
// executable, sorted by name (case-insensitive, stable). Unreadable roots shrink the result.
QList<InstalledAppInfo> installedApps(const QStringList& additionalRoots = {},
                                      const UninstallEnvironment& environment = {});

// The fixed roots in order, for `environment`: /Applications, /Applications/Utilities,
// ~/Applications, then the Desktop and the Downloads folders that exist, each where the home's
// user-dirs.dirs puts it and under its English name (UserPaths::ContentFolders::existing).
QStringList fixedRoots(const UninstallEnvironment& environment = {});

// Allocated bytes: a folder's regular files (hidden ones left out, links not followed, every
// hard link counted), or the item alone; 0 when nothing can be measured.
std::int64_t sizeOf(const QString& path);

}  // namespace hl::AppUninstall
