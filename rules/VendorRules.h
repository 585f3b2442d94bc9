// The vendor rule pack: where vendors keep an app's data outside the app, which folders belong
// to which product, extra paths of an app and vendors' own removal procedures; its validity
// check, its lookups and the process-wide store of the pack in force.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hl {

enum class VendorRuleRoot { ApplicationSupport, Caches, Logs, Preferences };
enum class VendorRuleRisk { Recreatable, Settings, UserData, Shared };
enum class VendorExactPathBase { UserHome, UserLibrary };
enum class VendorExactPathKind { Cache, Logs, Settings, UserData, SharedData, Extensions };
enum class VendorOfficialRemovalMethod { OpenMainApp, OpenManagerApp };

QString caseName(VendorRuleRoot value);
QString caseName(VendorRuleRisk value);
QString caseName(VendorExactPathBase value);
QString caseName(VendorExactPathKind value);
QString caseName(VendorOfficialRemovalMethod value);

struct VendorLocationPolicy {
    VendorRuleRoot root = VendorRuleRoot::ApplicationSupport;
    VendorRuleRisk risk = VendorRuleRisk::Recreatable;
    bool operator==(const VendorLocationPolicy&) const = default;
};

struct VendorExactPath {
    VendorExactPathBase base = VendorExactPathBase::UserLibrary;
    QString path;
    VendorExactPathKind kind = VendorExactPathKind::Cache;
    VendorRuleRisk risk = VendorRuleRisk::Recreatable;
    std::optional<QStringList> keepWhileBundleIDsPresent;
    bool operator==(const VendorExactPath&) const = default;
};

struct VendorOfficialRemovalRule {
    QString id;
    QStringList targetBundleIDs;
    QStringList targetBundlePrefixes;
    QStringList targetAppNames;
    VendorOfficialRemovalMethod method = VendorOfficialRemovalMethod::OpenMainApp;
    QStringList managerBundleIDs;
    QStringList managerAppNames;
    bool requiresSameTeamID = false;
    QStringList requiredTargetPathFragments;
    QStringList menuPath;
    QString sourceURL;
    QString verifiedAt;
    bool operator==(const VendorOfficialRemovalRule&) const = default;
};

struct VendorRule {
    QString match;
    std::optional<QStringList> appNames;
    std::optional<QString> vendorDir;
    QStringList productPrefixes;
    QStringList sharedKeep;
    std::optional<std::vector<VendorLocationPolicy>> locations;
    std::optional<std::vector<VendorExactPath>> exactPaths;
    bool operator==(const VendorRule&) const = default;

    // Whether a folder (its last path component) belongs to this rule's products.
    bool matchesProduct(const QString& folderName) const;
};

struct VendorRules {
    std::vector<VendorRule> rules;
    std::optional<std::vector<VendorLocationPolicy>> defaultLocations;
    std::optional<std::vector<VendorOfficialRemovalRule>> officialRemovalRules;
    bool operator==(const VendorRules&) const = default;

    static VendorRules empty() { return {}; }
    bool isValid() const;

    const VendorRule* rule(const std::optional<QString>& bundleID, const QString& appName) const;
    const VendorOfficialRemovalRule* officialRemovalRule(const std::optional<QString>& bundleID,
                                                         const QString& appName) const;

    static std::optional<VendorRules> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    static std::optional<VendorRules> decode(const QByteArray& bytes);
};

struct PersistedVendorRules {
    qint64 version = 0;
    VendorRules rules;
    bool operator==(const PersistedVendorRules&) const = default;

    static std::optional<PersistedVendorRules> decode(const QByteArray& bytes);
    QByteArray encode() const;
};

namespace VendorRulesStore {
inline constexpr const char* packName = "vendor-rules";
inline constexpr qint64 builtInVersion = 5;
inline constexpr qint64 minimumOverrideVersion = 6;

bool isUsableOverride(const PersistedVendorRules& persisted);
// The pack in force, loaded once per process: the usable override or backup, else the
// bundle's pack (version 5), else the empty pack (version 5).
PersistedVendorRules current();
// Only the vendor updater calls this, after it stored a new override.
void replaceCache(const PersistedVendorRules& persisted);
void resetCacheForTesting();
}  // namespace VendorRulesStore

}  // namespace hl
