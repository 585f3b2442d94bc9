// The readiness steps the helper client runs before each use, over any service manager.
#pragma once

#include "PrivilegedUninstallService.h"

#include <memory>

namespace hl {

// Reads the service's state and, when it is not registered and `registerIfNeeded` allows,
// checks the bundle's helper files and location and registers it.
PrivilegedHelperReadiness readinessOf(platform::HelperServiceManager& manager, const QString& bundlePath,
                                      const QString& systemRoot, bool registerIfNeeded);

// The systemd units of the bundle at `bundlePath`.
std::shared_ptr<platform::HelperServiceManager> defaultHelperServiceManager(const QString& bundlePath);

}  // namespace hl
