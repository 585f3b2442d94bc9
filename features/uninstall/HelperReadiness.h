// The readiness steps the helper client runs before each use, over any service manager.
#pragma once

#include "PrivilegedUninstallService.h"

#include <functional>
#include <memory>

namespace hl {

// Reads the service's state and, when it is not registered and `registerIfNeeded` allows,
// checks the bundle's helper files and location and registers it. Where no service manager
// runs, the state cannot be read: the helper is ready when `liveHelperAnswers` (its socket
// passes the client's checks and answers the ping) says so, and unavailable otherwise.
PrivilegedHelperReadiness readinessOf(platform::HelperServiceManager& manager, const QString& bundlePath,
                                      const QString& systemRoot, bool registerIfNeeded,
                                      const std::function<bool(QString* why)>& liveHelperAnswers = {});

// The systemd units of the bundle at `bundlePath`.
std::shared_ptr<platform::HelperServiceManager> defaultHelperServiceManager(const QString& bundlePath);

}  // namespace hl
