// Where the uninstaller looks: the user's home folder, the system root holding "Applications"
// and "Library/Launch*", and the vendor rule pack. Tests build all three in temp folders.
#pragma once

#include "rules/VendorRules.h"

#include <QString>

#include <optional>

namespace hl {

struct UninstallEnvironment {
    QString home;        // empty: the real home folder (UserPaths::home())
    QString systemRoot;  // empty: "/"
    std::optional<VendorRules> vendorRules;  // none: the pack in force (VendorRulesStore)

    QString homeFolder() const;
    // `relative` ("Applications", "Library/LaunchAgents") below the system root.
    QString systemPath(const QString& relative) const;
    VendorRules rules() const;
};

}  // namespace hl
