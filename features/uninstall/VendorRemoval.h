// A vendor's own removal path for an application, from the vendor rule pack: which app to open
// (the app itself or its manager) and the menu to follow there.
#pragma once

#include "UninstallEnvironment.h"
#include "UninstallModel.h"
#include "core/AppInspection.h"
#include "rules/VendorRules.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace hl {

struct VendorOfficialRemovalInfo {
    QString ruleID;
    QString applicationURL;  // the target as given, or the manager standardized
    QString applicationName;
    QStringList menuPath;
    QUrl sourceURL;
    bool operator==(const VendorOfficialRemovalInfo&) const = default;
};

namespace VendorOfficialRemovalResolver {

using Inspector = std::function<AppInspection(const QString& bundlePath)>;

std::optional<VendorOfficialRemovalInfo> resolve(const InstalledAppInfo& app, const AppInspection& targetInspection,
                                                 const VendorRules& rules,
                                                 const Inspector& inspect = &AppInspection::inspect,
                                                 const UninstallEnvironment& environment = {});

// The manager app of a rule: by bundle identifier among the installed apps first, else by name
// in /Applications, /Applications/Utilities, ~/Applications (folder order first).
std::optional<QString> managerURL(const VendorOfficialRemovalRule& rule, const UninstallEnvironment& environment = {});
// No fragments, or one of them in the target's path or its resolved path (case and accents ignored).
bool targetPathMeetsRequirements(const QString& path, const VendorOfficialRemovalRule& rule);

bool launch(const VendorOfficialRemovalInfo& info, QString* errorMessage = nullptr);

}  // namespace VendorOfficialRemovalResolver
}  // namespace hl
