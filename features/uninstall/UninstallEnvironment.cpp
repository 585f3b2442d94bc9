// Defaults of the uninstaller's folders and rule pack.
#include "UninstallEnvironment.h"

#include "core/UserPaths.h"

#include <QDir>

namespace hl {

// Resolves the uninstaller's folders and rules at each call, falling back to a default wherever a
// field was left empty or unset.
QString UninstallEnvironment::homeFolder() const
{
    return home.isEmpty() ? UserPaths::home() : QDir::cleanPath(home);
}

QString UninstallEnvironment::systemPath(const QString& relative) const
{
    const QString root = systemRoot.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(systemRoot);
    // With no root set, "/" + "/" + "Applications" cleans to "/Applications".
    return QDir::cleanPath(root + u'/' + relative);
}

VendorRules UninstallEnvironment::rules() const
{
    return vendorRules ? *vendorRules : VendorRulesStore::current().rules;
}

}  // namespace hl
