// An application's leftovers outside its bundle, each graded by how it was tied to the app,
// what its loss costs and what the uninstaller may do with it.
#pragma once

#include "UninstallEnvironment.h"
#include "UninstallModel.h"
#include "core/DistributionCapabilities.h"

#include <QList>
#include <QSet>

#include <vector>

namespace hl::AppUninstall {

// The locations found, in discovery order, one per path, not measured. The bundle itself comes
// first when it still exists; `scope` cuts the table (none: the bundle alone).
QList<PathCandidate> associatedURLs(const InstalledAppInfo& app, ResidualCleanupScope scope,
                                    const QList<InstalledAppInfo>& installedApps,
                                    const UninstallEnvironment& environment = {});

// The same measured and given their disposition: the bundle first, then largest first.
QList<AssociatedFile> associatedFiles(const InstalledAppInfo& app, ResidualCleanupScope scope,
                                      const QList<InstalledAppInfo>& installedApps,
                                      const UninstallEnvironment& environment = {});

// The product folders that the vendor rules of installed applications take, each application's
// rule found by the same lookup as for an uninstall (bundle identifier, then name) and its
// folders by the same search (its vendor folder, its locations or the defaults, its prefixes).
class ProductFolderClaims {
public:
    ProductFolderClaims(const QList<InstalledAppInfo>& installedApps, const VendorRules& rules, const QString& home);
    // Whether the rule of an installed application other than the one at `appPath` (told apart
    // by its location) takes `path` as one of its product folders.
    bool claimedByAnotherApp(const QString& path, const QString& appPath) const;

private:
    struct Claim {
        QString appPath;
        VendorRule rule;
        QSet<QString> folders;
    };
    std::vector<Claim> m_claims;
};

// A bundle identifier or app name usable as one path component of a row: not empty, not "."
// or "..", no "/" and no NUL (an identifier also no ":").
bool isSafeIdentifier(const QString& bundleID);
bool isSafeName(const QString& name);

}  // namespace hl::AppUninstall
