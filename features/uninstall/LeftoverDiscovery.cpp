// The table of leftover locations, the launchd Label test and the vendor pack's extra rows.
#include "LeftoverDiscovery.h"

#include "InstalledApplications.h"
#include "core/LaunchLabels.h"
#include "core/PropertyList.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"
#include "junk/DirectoryListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::AppUninstall {
namespace {

using UserPaths::LeftoverPlace;

// Launchd property lists are a few hundred bytes; a larger one is not parsed.
constexpr qint64 maxLaunchPlistBytes = 1024 * 1024;

QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool isOneComponent(const QString& text)
{
    return !text.isEmpty() && text != QLatin1String(".") && text != QLatin1String("..") && !text.contains(u'/')
        && !text.contains(QChar(0));
}

ResidualDataRisk riskOf(VendorRuleRisk risk)
{
    switch (risk) {
    case VendorRuleRisk::Recreatable: return ResidualDataRisk::recreatable;
    case VendorRuleRisk::Settings: return ResidualDataRisk::settings;
    case VendorRuleRisk::UserData: return ResidualDataRisk::userData;
    case VendorRuleRisk::Shared: return ResidualDataRisk::shared;
    }
    return ResidualDataRisk::shared;
}

QString rootPath(VendorRuleRoot root)
{
    switch (root) {
    case VendorRuleRoot::ApplicationSupport: return QStringLiteral("Library/Application Support");
    case VendorRuleRoot::Caches: return QStringLiteral("Library/Caches");
    case VendorRuleRoot::Logs: return QStringLiteral("Library/Logs");
    case VendorRuleRoot::Preferences: return QStringLiteral("Library/Preferences");
    }
    return {};
}

QString rootKind(VendorRuleRoot root)
{
    switch (root) {
    case VendorRuleRoot::ApplicationSupport: return AssociatedKind::userData;
    case VendorRuleRoot::Caches: return AssociatedKind::caches;
    case VendorRuleRoot::Logs: return AssociatedKind::logs;
    case VendorRuleRoot::Preferences: return AssociatedKind::preferences;
    }
    return {};
}

QString exactKind(VendorExactPathKind kind)
{
    switch (kind) {
    case VendorExactPathKind::Cache: return AssociatedKind::caches;
    case VendorExactPathKind::Logs: return AssociatedKind::logs;
    case VendorExactPathKind::Settings: return AssociatedKind::preferences;
    case VendorExactPathKind::UserData: return AssociatedKind::userData;
    case VendorExactPathKind::SharedData: return AssociatedKind::sharedData;
    case VendorExactPathKind::Extensions: return AssociatedKind::extensions;
    }
    return {};
}

bool isInside(const QString& path, const QString& folder)
{
    return path.startsWith(folder + u'/') && path.size() > folder.size() + 1;
}

class Collector {
public:
    explicit Collector(const QString& home)
        : m_home(home), m_rawHome(QFile::encodeName(home).toStdString()), m_userFolders(home)
    {
    }

    // Only what exists (a last component that is a link is followed, so a dangling link is not
    // listed; its removal takes the link alone), reached through no link on the way, each path
    // once with its first classification. Whatever row names it, a leftover lies only where
    // apps keep their data, never in the user's own (Documents, .ssh, the Trash…); and where
    // it is only ever the user's data (.config, .local/share, a dot-folder of the home, where
    // mail and browser profiles live) it is asked for, whatever the row calls it. The program's
    // settings and caches, named by its identifier, go only by that identifier's own rows, with
    // a copy of the program itself. The app's bundle is where the user put it, Downloads or
    // Desktop as well.
    void add(const QString& location, const QString& kind, ResidualAttribution attribution, ResidualDataRisk risk)
    {
        const QString path = QDir::cleanPath(location);
        if (kind != AssociatedKind::appBundle) {
            const LeftoverPlace place = m_userFolders.leftoverPlace(path);
            if (place == LeftoverPlace::none)
                return;
            if (place == LeftoverPlace::userDataOnly
                && (risk == ResidualDataRisk::recreatable || risk == ResidualDataRisk::settings))
                risk = ResidualDataRisk::userData;
        }
        if (!exists(path))
            return;
        if (kind != AssociatedKind::appBundle && attribution != ResidualAttribution::exactBundleID
            && m_userFolders.namedByProgramsIdentifier(path))
            return;
        if (m_taken.contains(path))
            return;
        m_taken.insert(path);
        m_result.append({location, kind, attribution, risk});
    }

    // A row of the vendor pack, a product folder or an exact path alike. The pack's word that
    // something is rebuilt or mere settings holds only in the folders of what apps rebuild
    // (caches, logs, saved window state): anywhere else, Application Support and Preferences
    // included, what it names may hold the user's work, so it is the user's data, removed only
    // when the user asks and then to the Trash. The table's own rows are not the pack's word and
    // keep their grading.
    void addFromPack(const QString& location, const QString& kind, VendorRuleRisk packRisk)
    {
        ResidualDataRisk risk = riskOf(packRisk);
        if ((risk == ResidualDataRisk::recreatable || risk == ResidualDataRisk::settings)
            && m_userFolders.leftoverPlace(QDir::cleanPath(location)) != LeftoverPlace::appCache)
            risk = ResidualDataRisk::userData;
        add(location, kind, ResidualAttribution::vendorProductRule, risk);
    }

    QList<PathCandidate> take() { return std::move(m_result); }
    // Every listing and lookup descends from it without links.
    const QString& home() const { return m_home; }

private:
    bool exists(const QString& path) const
    {
        std::string name;
        const int parent = TreeWalk::openParentWithoutLinks(QFile::encodeName(path).toStdString(), name, m_rawHome);
        if (parent < 0)
            return false;
        struct stat st {};
        const bool found = ::fstatat(parent, name.c_str(), &st, 0) == 0;
        ::close(parent);
        return found;
    }

    QString m_home;
    std::string m_rawHome;
    UserPaths::UserFolders m_userFolders;
    QSet<QString> m_taken;
    QList<PathCandidate> m_result;
};

// Property lists whose Label makes them the app's own: a specific identifier, a Label that is
// it or lies below it, and the file named after the Label. Looser tests ("ends with",
// "contains", or an identifier like "com") would hand other vendors' agents to the removal.
void matchLaunchItems(const QString& folder, const QString& bundleID, Collector& collector)
{
    const std::string identifier = bundleID.toStdString();
    if (!LaunchLabels::isSpecificIdentifier(identifier))
        return;
    for (const QString& path : DirectoryListing::childPaths(folder, collector.home())) {
        const QString fileName = QFileInfo(path).fileName();
        if (QFileInfo(fileName).suffix().toLower() != QLatin1String("plist"))
            continue;
        const auto parsed = PropertyList::readFile(path, nullptr, maxLaunchPlistBytes);
        if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant label = parsed->toMap().value(QStringLiteral("Label"));
        if (label.typeId() != QMetaType::QString)
            continue;
        if (!LaunchLabels::isOwnPropertyList(fileName.toStdString(), label.toString().toStdString(), identifier))
            continue;
        collector.add(path, AssociatedKind::launchItem, ResidualAttribution::exactBundleID, ResidualDataRisk::settings);
    }
}

void addEntriesContaining(const QString& folder, const QString& fragment, const QString& kind,
                          ResidualAttribution attribution, ResidualDataRisk risk, Collector& collector)
{
    for (const QString& path : DirectoryListing::childPaths(folder, collector.home())) {
        if (QFileInfo(path).fileName().contains(fragment, Qt::CaseSensitive))
            collector.add(path, kind, attribution, risk);
    }
}

struct ProductSearch {
    QString folder;
    VendorLocationPolicy policy;
};

// The folders a rule's product step lists, each with the policy of its root: the rule's
// locations, else the pack's, else the engine's own list; inside the vendor's folder when the
// rule names one. None for a rule without product prefixes.
std::vector<ProductSearch> productSearches(const VendorRule& rule, const VendorRules& rules, const QString& home)
{
    if (rule.productPrefixes.isEmpty() || (rule.vendorDir && !isOneComponent(*rule.vendorDir)))
        return {};
    std::vector<VendorLocationPolicy> policies;
    if (rule.locations)
        policies = *rule.locations;
    else if (rules.defaultLocations)
        policies = *rules.defaultLocations;
    else
        policies = {{VendorRuleRoot::ApplicationSupport, VendorRuleRisk::UserData},
                    {VendorRuleRoot::Caches, VendorRuleRisk::Recreatable},
                    {VendorRuleRoot::Logs, VendorRuleRisk::Recreatable},
                    {VendorRuleRoot::Preferences, VendorRuleRisk::Settings}};
    std::vector<ProductSearch> searches;
    for (const VendorLocationPolicy& policy : policies) {
        QString folder = home + u'/' + rootPath(policy.root);
        if (rule.vendorDir)
            folder += u'/' + *rule.vendorDir;
        searches.push_back({folder, policy});
    }
    return searches;
}

bool keptByInstalledApp(const VendorExactPath& exact, const InstalledAppInfo& app,
                        const QList<InstalledAppInfo>& installedApps)
{
    if (!exact.keepWhileBundleIDsPresent)
        return false;
    const QString self = standardized(app.url);
    for (const InstalledAppInfo& other : installedApps) {
        if (!other.bundleID || standardized(other.url) == self)
            continue;
        for (const QString& keep : *exact.keepWhileBundleIDsPresent) {
            if (*other.bundleID == keep || other.bundleID->startsWith(keep + u'.'))
                return true;
        }
    }
    return false;
}

void addVendorRows(const InstalledAppInfo& app, const QList<InstalledAppInfo>& installedApps,
                   const UninstallEnvironment& environment, const QString& home, Collector& collector)
{
    const VendorRules rules = environment.rules();
    const VendorRule* rule = rules.rule(app.bundleID, app.name);
    if (!rule)
        return;

    // What another installed app's rule also takes is that app's as well: listed, kept while it
    // is installed. Worked out only once something of the vendor's is found.
    std::optional<ProductFolderClaims> claims;
    auto add = [&](const QString& location, const QString& kind, VendorRuleRisk risk) {
        if (!claims)
            claims.emplace(installedApps, rules, home);
        if (claims->claimedByAnotherApp(location, app.url))
            collector.add(location, kind, ResidualAttribution::shared, ResidualDataRisk::shared);
        else
            collector.addFromPack(location, kind, risk);
    };

    for (const ProductSearch& search : productSearches(*rule, rules, home)) {
        for (const QString& path : DirectoryListing::childPaths(search.folder, collector.home())) {
            if (rule->matchesProduct(QFileInfo(path).fileName()))
                add(path, rootKind(search.policy.root), search.policy.risk);
        }
    }

    if (!rule->exactPaths)
        return;
    for (const VendorExactPath& exact : *rule->exactPaths) {
        if (keptByInstalledApp(exact, app, installedApps))
            continue;
        const QString base = exact.base == VendorExactPathBase::UserLibrary ? home + QStringLiteral("/Library") : home;
        const QString location = QDir::cleanPath(base + u'/' + exact.path);
        // The pack's check refuses climbing paths and the user's own folders; a pack that
        // skipped it still stays inside, and the collector leaves those folders alone.
        if (exact.path.contains(QChar(0)) || !isInside(location, base))
            continue;
        add(location, exactKind(exact.kind), exact.risk);
    }
}

}  // namespace

bool isSafeIdentifier(const QString& bundleID)
{
    return isOneComponent(bundleID) && !bundleID.contains(u':');
}

bool isSafeName(const QString& name)
{
    return isOneComponent(name);
}

ProductFolderClaims::ProductFolderClaims(const QList<InstalledAppInfo>& installedApps, const VendorRules& rules,
                                         const QString& home)
{
    for (const InstalledAppInfo& app : installedApps) {
        const VendorRule* rule = rules.rule(app.bundleID, app.name);
        if (!rule)
            continue;
        Claim claim{standardized(app.url), *rule, {}};
        for (const ProductSearch& search : productSearches(*rule, rules, home))
            claim.folders.insert(search.folder);
        if (!claim.folders.isEmpty())
            m_claims.push_back(std::move(claim));
    }
}

bool ProductFolderClaims::claimedByAnotherApp(const QString& path, const QString& appPath) const
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash <= 0)
        return false;
    const QString folder = clean.left(slash);
    const QString name = clean.mid(slash + 1);
    const QString self = standardized(appPath);
    return std::any_of(m_claims.begin(), m_claims.end(), [&](const Claim& claim) {
        return claim.appPath != self && claim.folders.contains(folder) && claim.rule.matchesProduct(name);
    });
}

QList<PathCandidate> associatedURLs(const InstalledAppInfo& app, ResidualCleanupScope scope,
                                    const QList<InstalledAppInfo>& installedApps,
                                    const UninstallEnvironment& environment)
{
    const QString home = environment.homeFolder();
    Collector collector(home);
    collector.add(app.url, AssociatedKind::appBundle, ResidualAttribution::appBundle, ResidualDataRisk::appBundle);
    if (scope == ResidualCleanupScope::none)
        return collector.take();

    const QString library = home + QStringLiteral("/Library/");
    const std::optional<QString> id =
        app.bundleID && isSafeIdentifier(*app.bundleID) ? app.bundleID : std::nullopt;

    using A = ResidualAttribution;
    using R = ResidualDataRisk;
    namespace K = AssociatedKind;
    if (id) {
        collector.add(library + QStringLiteral("Caches/") + *id, K::caches, A::exactBundleID, R::recreatable);
        collector.add(library + QStringLiteral("Preferences/") + *id + QStringLiteral(".plist"), K::preferences,
                      A::exactBundleID, R::settings);
        collector.add(library + QStringLiteral("Application Support/") + *id, K::userData, A::exactBundleID,
                      R::userData);
        collector.add(library + QStringLiteral("Saved Application State/") + *id + QStringLiteral(".savedState"),
                      K::savedState, A::exactBundleID, R::recreatable);
        collector.add(library + QStringLiteral("HTTPStorages/") + *id, K::webData, A::exactBundleID, R::settings);
        collector.add(library + QStringLiteral("HTTPStorages/") + *id + QStringLiteral(".binarycookies"), K::webData,
                      A::exactBundleID, R::settings);
        collector.add(library + QStringLiteral("WebKit/") + *id, K::webData, A::exactBundleID, R::settings);
    }

    // A name that is not one path component ("" from "~/Downloads/.app", ".." from "...app")
    // would name the row's folder itself or its parent.
    if (isSafeName(app.name)) {
        const QString key = appNameKey(app.name);
        const QString self = standardized(app.url);
        const bool shared = std::any_of(installedApps.begin(), installedApps.end(), [&](const InstalledAppInfo& other) {
            return standardized(other.url) != self && appNameKey(other.name) == key;
        });
        const A attribution = shared ? A::shared : A::exactAppName;
        auto risk = [&](R own) { return shared ? R::shared : own; };
        collector.add(library + QStringLiteral("Caches/") + app.name, K::caches, attribution, risk(R::recreatable));
        collector.add(library + QStringLiteral("Preferences/") + app.name + QStringLiteral(".plist"), K::preferences,
                      attribution, risk(R::settings));
        collector.add(library + QStringLiteral("Application Support/") + app.name, K::userData, attribution,
                      risk(R::userData));
        collector.add(library + QStringLiteral("Logs/") + app.name, K::logs, attribution, risk(R::recreatable));
    }

    if (scope == ResidualCleanupScope::authorizedUserLibrary)
        return collector.take();

    if (id) {
        collector.add(library + QStringLiteral("Containers/") + *id, K::userData, A::exactBundleID, R::userData);
        collector.add(library + QStringLiteral("Application Scripts/") + *id, K::scripts, A::exactBundleID,
                      R::settings);
        collector.add(library + QStringLiteral("Cookies/") + *id + QStringLiteral(".binarycookies"), K::webData,
                      A::exactBundleID, R::settings);
        addEntriesContaining(library + QStringLiteral("Group Containers"), *id, K::sharedData, A::shared, R::shared,
                             collector);
        addEntriesContaining(library + QStringLiteral("Preferences/ByHost"), *id, K::preferences, A::heuristic,
                             R::shared, collector);
        const QStringList launchFolders{home + QStringLiteral("/Library/LaunchAgents"),
                                        environment.systemPath(QStringLiteral("Library/LaunchAgents")),
                                        environment.systemPath(QStringLiteral("Library/LaunchDaemons"))};
        for (const QString& folder : launchFolders)
            matchLaunchItems(folder, *id, collector);
        for (const QString& folder : launchFolders)
            addEntriesContaining(folder, *id, K::launchItem, A::heuristic, R::shared, collector);
    }

    addVendorRows(app, installedApps, environment, home, collector);
    return collector.take();
}

QList<AssociatedFile> associatedFiles(const InstalledAppInfo& app, ResidualCleanupScope scope,
                                      const QList<InstalledAppInfo>& installedApps,
                                      const UninstallEnvironment& environment)
{
    QList<AssociatedFile> files;
    for (const PathCandidate& candidate : associatedURLs(app, scope, installedApps, environment)) {
        files.append({candidate.url, candidate.kind, sizeOf(candidate.url), candidate.attribution, candidate.risk,
                      dispositionFor(candidate.attribution, candidate.risk)});
    }
    std::stable_sort(files.begin(), files.end(), [](const AssociatedFile& a, const AssociatedFile& b) {
        const bool aBundle = a.kind == AssociatedKind::appBundle;
        const bool bBundle = b.kind == AssociatedKind::appBundle;
        if (aBundle != bBundle)
            return aBundle;
        return a.sizeBytes > b.sizeBytes;
    });
    return files;
}

}  // namespace hl::AppUninstall
