// The applications the uninstaller offers, and the allocated size of any item.
#pragma once

#include "UninstallEnvironment.h"
#include "UninstallModel.h"

#include <QList>
#include <QStringList>

#include <cstdint>

namespace hl::AppUninstall {

// Bundles directly in, or one folder below, /Applications, /Applications/Utilities,
// ~/Applications, ~/Desktop, ~/Downloads and then `additionalRoots`: one per path (the first
// root that reaches it), only those with a readable Info.plist and an existing executable,
// sorted by name (case-insensitive, stable). Unreadable roots shrink the result.
QList<InstalledAppInfo> installedApps(const QStringList& additionalRoots = {},
                                      const UninstallEnvironment& environment = {});

// The five fixed roots in order, for `environment`.
QStringList fixedRoots(const UninstallEnvironment& environment = {});

// Allocated bytes: a folder's regular files (hidden ones left out, links not followed, every
// hard link counted), or the item alone; 0 when nothing can be measured.
std::int64_t sizeOf(const QString& path);

}  // namespace hl::AppUninstall
