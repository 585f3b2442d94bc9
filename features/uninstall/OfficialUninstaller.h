// An uninstaller shipped beside or inside an application, offered only when it and the app are
// signed by the same developer team (on this platform nothing is signed, so nothing is offered).
#pragma once

#include "UninstallModel.h"
#include "core/AppInspection.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace hl {

struct OfficialUninstallerInfo {
    QString url;   // standardized path of the uninstaller bundle
    QString name;  // CFBundleDisplayName, else the file name without ".app"
    bool operator==(const OfficialUninstallerInfo&) const = default;
};

namespace OfficialUninstallerDiscovery {

using Inspector = std::function<AppInspection(const QString& bundlePath)>;

// A name that says "uninstall" (any case) or "卸载", with the extension "app" (any case).
bool isUninstallerName(const QString& fileName);

std::optional<OfficialUninstallerInfo> find(const InstalledAppInfo& app, const AppInspection& targetInspection,
                                            const Inspector& inspect = &AppInspection::inspect);

// Uninstallers below `folder`, at most four levels down, never inside a package.
QStringList nestedUninstallers(const QString& folder);

bool launch(const OfficialUninstallerInfo& info, QString* errorMessage = nullptr);

}  // namespace OfficialUninstallerDiscovery
}  // namespace hl
