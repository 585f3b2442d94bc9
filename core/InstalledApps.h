// How many applications are installed, for the overview.
#pragma once

#include <QStringList>

namespace hl::InstalledApps {

// /Applications, /Applications/Utilities and ~/Applications, in that order.
QStringList folders();
// Distinct ".app" names directly inside `folders` (hidden items skipped, unlistable folders
// passed over).
int count(const QStringList& folders);
int count();

}  // namespace hl::InstalledApps
