// Which app a vendor wants opened to remove its product, from the vendor rule pack.
#include "VendorRemoval.h"

#include "AppLaunch.h"
#include "BundleInfo.h"
#include "InstalledApplications.h"

#include <QDir>
#include <QFileInfo>

namespace hl::VendorOfficialRemovalResolver {
namespace {

// A relative path is taken against the current directory. The cleaning works on text alone and
// follows no symlinks, so paths compare equal only when they are spelled alike afterwards.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Case and accents do not matter: "Vendor Suite" is found in ".../vendor suite/...".
QString folded(const QString& text)
{
    // Decomposition splits "é" into "e" and a combining accent, which the loop then drops as a
    // mark. Without it the accent would stay part of its letter and survive.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (!c.isMark())
            result.append(c);
    }
    return result.toCaseFolded();
}

QString displayName(const QString& bundlePath)
{
    if (const auto info = BundleInfo::read(bundlePath)) {
        if (const auto name = BundleInfo::text(*info, "CFBundleDisplayName"))
            return *name;
        if (const auto name = BundleInfo::text(*info, "CFBundleName"))
            return *name;
    }
    return BundleInfo::nameWithoutExtension(bundlePath);
}

}  // namespace

bool targetPathMeetsRequirements(const QString& path, const VendorOfficialRemovalRule& rule)
{
    if (rule.requiredTargetPathFragments.isEmpty())
        return true;
    const QString plain = folded(standardized(path));
    const QString resolvedPath = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so the unresolved path stands
    // in. For an existing symlink, a fragment found only in the link's destination still counts.
    const QString resolved = folded(resolvedPath.isEmpty() ? standardized(path) : resolvedPath);
    for (const QString& fragment : rule.requiredTargetPathFragments) {
        const QString f = folded(fragment);
        if (plain.contains(f) || resolved.contains(f))
            return true;
    }
    return false;
}

std::optional<QString> managerURL(const VendorOfficialRemovalRule& rule, const UninstallEnvironment& environment)
{
    if (!rule.managerBundleIDs.isEmpty()) {
        const QList<InstalledAppInfo> apps = AppUninstall::installedApps({}, environment);
        // The rule's order of identifiers decides, not the order of the installed apps: the second
        // identifier counts only when no app has the first. The comparison is exact, case
        // included.
        for (const QString& id : rule.managerBundleIDs) {
            for (const InstalledAppInfo& app : apps) {
                if (app.bundleID == id)
                    return standardized(app.url);
            }
        }
    }
    const QStringList folders{environment.systemPath(QStringLiteral("Applications")),
                              environment.systemPath(QStringLiteral("Applications/Utilities")),
                              environment.homeFolder() + QStringLiteral("/Applications")};
    for (const QString& folder : folders) {
        // With names A and B, a B.app in the first folder wins over an A.app in the second.
        for (const QString& name : rule.managerAppNames) {
            const QString path = folder + u'/' + name + QStringLiteral(".app");
            if (QFileInfo::exists(path))
                return standardized(path);
        }
    }
    return std::nullopt;
}

std::optional<VendorOfficialRemovalInfo> resolve(const InstalledAppInfo& app, const AppInspection& targetInspection,
                                                 const VendorRules& rules, const Inspector& inspect,
                                                 const UninstallEnvironment& environment)
{
    if (targetInspection.signingStatus != AppSigningStatus::Valid)
        return std::nullopt;
    const VendorOfficialRemovalRule* rule = rules.officialRemovalRule(app.bundleID, app.name);
    if (!rule || !targetPathMeetsRequirements(app.url, *rule))
        return std::nullopt;
    // Strict parsing makes a malformed address invalid, where the tolerant mode would try to
    // repair it.
    const QUrl source(rule->sourceURL, QUrl::StrictMode);
    if (rule->sourceURL.isEmpty() || !source.isValid())
        return std::nullopt;

    QString chosen;
    // The target itself is opened, at its path as given; its signature was already checked above,
    // so nothing is inspected again.
    if (rule->method == VendorOfficialRemovalMethod::OpenMainApp) {
        chosen = app.url;
    } else {
        const auto manager = managerURL(*rule, environment);
        // A manager that is the target itself gives no separate way to remove it. Both sides are
        // standardized, so "/Applications/./X.app" equals "/Applications/X.app".
        if (!manager || *manager == standardized(app.url))
            return std::nullopt;
        const AppInspection managerInspection = inspect(*manager);
        if (managerInspection.signingStatus != AppSigningStatus::Valid)
            return std::nullopt;
        if (rule->requiresSameTeamID) {
            // A missing or empty team on the target refuses, so two apps without a team do not
            // pass as having the same one.
            if (!targetInspection.teamIdentifier || targetInspection.teamIdentifier->isEmpty()
                || !managerInspection.teamIdentifier
                || *managerInspection.teamIdentifier != *targetInspection.teamIdentifier)
                return std::nullopt;
        }
        chosen = *manager;
    }
    // The name is read from the chosen bundle, so with a manager it is the manager's name, not the
    // target's.
    return VendorOfficialRemovalInfo{rule->id, chosen, displayName(chosen), rule->menuPath, source};
}

bool launch(const VendorOfficialRemovalInfo& info, QString* errorMessage)
{
    return AppLaunch::open(info.applicationURL, errorMessage);
}

}  // namespace hl::VendorOfficialRemovalResolver
