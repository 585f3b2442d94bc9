// Opening an application bundle: its executable is started detached, as a double-click would.
#pragma once

#include <QString>

namespace hl::AppLaunch {

// False with a reason when the bundle has no runnable executable or it cannot be started.
bool open(const QString& bundlePath, QString* errorMessage = nullptr);

}  // namespace hl::AppLaunch
