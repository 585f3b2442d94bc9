// Leftover discovery on a temporary home and system root: each row's grading, the launchd Label
// rule, shared names, the vendor pack's rows, scopes, order, and hostile identifiers and names.
#include "LeftoverPlaces.h"
#include "ScopedEnvironment.h"
#include "UninstallFixture.h"
#include "features/uninstall/LeftoverDiscovery.h"
#include "features/uninstall/UninstallFlow.h"
#include "rules/RuleResource.h"

#include <QFile>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <span>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace hl::AppUninstall {
// A row as the failure messages show it: its path, kind, attribution and risk.
void PrintTo(const PathCandidate& c, std::ostream* os)
{
    *os << c.url.toStdString() << " | " << c.kind.toStdString() << " | " << rawValue(c.attribution).toStdString() << " | "
        << rawValue(c.risk).toStdString();
}
}  // namespace hl::AppUninstall

namespace hl {
namespace {

using test::UninstallFixture;
using A = ResidualAttribution;
using R = ResidualDataRisk;
using D = ResidualRemovalDisposition;
namespace K = AssociatedKind;

QByteArray launchPlist(const QString& label, qsizetype padding = 0)
{
    return PropertyList::toXml(QVariantMap{{QStringLiteral("Label"), label},
                                           {QStringLiteral("Padding"), QString(padding, u'p')}});
}

// Exactly `bytes` long, still a valid property list with that Label.
QByteArray launchPlistOfSize(const QString& label, qsizetype bytes)
{
    const qsizetype base = launchPlist(label).size();
    QByteArray data = launchPlist(label, bytes - base);
    return data;
}

struct Row {
    QString path;
    QString kind;
    A attribution;
    R risk;
};

QList<AppUninstall::PathCandidate> expected(const QList<Row>& rows)
{
    QList<AppUninstall::PathCandidate> result;
    for (const Row& row : rows)
        result.append({row.path, row.kind, row.attribution, row.risk});
    return result;
}

// The paths listed for a fresh app of that identifier and name in the fixture's Applications.
QStringList listedFor(const UninstallFixture& f, const QString& id, const QString& name)
{
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/") + name + QStringLiteral(".app"), id), name, id};
    QStringList urls;
    for (const AppUninstall::PathCandidate& c : AppUninstall::associatedURLs(app, ResidualCleanupScope::full, {app}, f.environment))
        urls.append(c.url);
    return urls;
}

// Those of `urls` that `picked` holds, one a line.
template <class Picked>
std::string linesOf(const QStringList& urls, Picked picked)
{
    QStringList out;
    for (const QString& url : urls) {
        if (picked(url))
            out.append(url);
    }
    return out.join(u'\n').toStdString();
}

// A pack, as if put in force without its check, whose one rule names every case's path as the
// rebuilt caches of the app com.unrelated.app.
VendorRules packNamingAsCaches(const std::vector<test::LeftoverCase>& cases)
{
    VendorRule rule;
    rule.match = QStringLiteral("com.unrelated.app");
    rule.exactPaths = std::vector<VendorExactPath>{};
    for (const test::LeftoverCase& c : cases) {
        rule.exactPaths->push_back({VendorExactPathBase::UserHome, QString::fromUtf8(c.relative), VendorExactPathKind::Cache,
                                    VendorRuleRisk::Recreatable, std::nullopt});
    }
    return VendorRules{{rule}, std::nullopt, std::nullopt};
}

std::string describe(const QList<AppUninstall::PathCandidate>& list)
{
    std::ostringstream text;
    for (const auto& c : list) {
        AppUninstall::PrintTo(c, &text);
        text << "\n";
    }
    return text.str();
}

TEST(LeftoverDiscovery, EveryRowOfTheTableWithItsGrading)
{
    UninstallFixture f;
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/Tool.app"), QStringLiteral("com.example.tool")),
                               QStringLiteral("Tool"), QStringLiteral("com.example.tool")};
    auto file = [&](const char* p) { return f.file(QString::fromUtf8(p), 100); };
    auto dir = [&](const char* p) { return f.folder(QString::fromUtf8(p)); };

    const QList<Row> rows{
        {app.url, K::appBundle, A::appBundle, R::appBundle},
        {dir("~/Library/Caches/com.example.tool"), K::caches, A::exactBundleID, R::recreatable},
        {file("~/Library/Preferences/com.example.tool.plist"), K::preferences, A::exactBundleID, R::settings},
        {dir("~/Library/Application Support/com.example.tool"), K::userData, A::exactBundleID, R::userData},
        {dir("~/Library/Saved Application State/com.example.tool.savedState"), K::savedState, A::exactBundleID, R::recreatable},
        {dir("~/Library/HTTPStorages/com.example.tool"), K::webData, A::exactBundleID, R::settings},
        {file("~/Library/HTTPStorages/com.example.tool.binarycookies"), K::webData, A::exactBundleID, R::settings},
        {dir("~/Library/WebKit/com.example.tool"), K::webData, A::exactBundleID, R::settings},
        {dir("~/Library/Caches/Tool"), K::caches, A::exactAppName, R::recreatable},
        {file("~/Library/Preferences/Tool.plist"), K::preferences, A::exactAppName, R::settings},
        {dir("~/Library/Application Support/Tool"), K::userData, A::exactAppName, R::userData},
        {dir("~/Library/Logs/Tool"), K::logs, A::exactAppName, R::recreatable},
        {dir("~/Library/Containers/com.example.tool"), K::userData, A::exactBundleID, R::userData},
        {dir("~/Library/Application Scripts/com.example.tool"), K::scripts, A::exactBundleID, R::settings},
        {file("~/Library/Cookies/com.example.tool.binarycookies"), K::webData, A::exactBundleID, R::settings},
        {dir("~/Library/Group Containers/TEAM123.com.example.tool"), K::sharedData, A::shared, R::shared},
        {file("~/Library/Preferences/ByHost/com.example.tool.0A1B.plist"), K::preferences, A::heuristic, R::shared},
    };
    // Launch items: the Label makes a file the app's own only with the file named after it.
    const QString ownAgent = f.at(QStringLiteral("~/Library/LaunchAgents/com.example.tool.agent.plist"));
    UninstallFixture::write(ownAgent, launchPlist(QStringLiteral("com.example.tool.agent")));
    const QString systemAgent = f.at(QStringLiteral("/Library/LaunchAgents/com.example.tool.plist"));
    UninstallFixture::write(systemAgent, launchPlist(QStringLiteral("com.example.tool")));
    const QString daemon = f.at(QStringLiteral("/Library/LaunchDaemons/com.example.tool.helper.plist"));
    UninstallFixture::write(daemon, launchPlist(QStringLiteral("com.example.tool.helper")));
    const QString exactSize = f.at(QStringLiteral("/Library/LaunchDaemons/com.example.tool.sized.plist"));
    UninstallFixture::write(exactSize, launchPlistOfSize(QStringLiteral("com.example.tool.sized"), 1024 * 1024));
    ASSERT_EQ(QFileInfo(exactSize).size(), 1024 * 1024);
    // Named after the app but labelled for someone else, renamed, oversized, not a dictionary, a FIFO.
    const QString otherLabel = f.at(QStringLiteral("~/Library/LaunchAgents/com.example.tool.sync.plist"));
    UninstallFixture::write(otherLabel, launchPlist(QStringLiteral("org.other.sync")));
    const QString renamed = f.at(QStringLiteral("~/Library/LaunchAgents/com.example.tool.renamed.plist"));
    UninstallFixture::write(renamed, launchPlist(QStringLiteral("com.example.tool.original")));
    const QString big = f.at(QStringLiteral("/Library/LaunchAgents/com.example.tool.big.plist"));
    UninstallFixture::write(big, launchPlistOfSize(QStringLiteral("com.example.tool.big"), 2 * 1024 * 1024));
    const QString array = f.at(QStringLiteral("/Library/LaunchDaemons/com.example.tool.array.plist"));
    UninstallFixture::write(array, PropertyList::toXml(QVariantList{QStringLiteral("com.example.tool.array")}));
    const QString fifo = f.at(QStringLiteral("/Library/LaunchDaemons/com.example.tool.fifo.plist"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // Other vendors' agents, even with the identifier inside their Label, are not the app's.
    UninstallFixture::write(f.at(QStringLiteral("~/Library/LaunchAgents/x.plist")), launchPlist(QStringLiteral("org.x.com.example.tool.y")));
    UninstallFixture::write(f.at(QStringLiteral("/Library/LaunchAgents/org.suffix.plist")), launchPlist(QStringLiteral("org.suffix.com.example.tool")));
    // A dangling link is not listed; things merely nearby are not either.
    f.folder(QStringLiteral("~/Library/Caches/com.example.toolbox"));
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(f.at(QStringLiteral("~/Library/WebKit/com.example.tool.link"))).constData()), 0);
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(f.at(QStringLiteral("~/Library/Logs/Tool.missing"))).constData()), 0);

    QList<Row> all = rows;
    all += QList<Row>{
        {ownAgent, K::launchItem, A::exactBundleID, R::settings},
        {systemAgent, K::launchItem, A::exactBundleID, R::settings},
        {daemon, K::launchItem, A::exactBundleID, R::settings},
        {exactSize, K::launchItem, A::exactBundleID, R::settings},
    };
    // The name test of the three folders, in folder order; listing order inside a folder is the
    // file system's, so those are compared as a set below.
    const QList<Row> heuristic{
        {otherLabel, K::launchItem, A::heuristic, R::shared},
        {renamed, K::launchItem, A::heuristic, R::shared},
        {big, K::launchItem, A::heuristic, R::shared},
        {array, K::launchItem, A::heuristic, R::shared},
        {fifo, K::launchItem, A::heuristic, R::shared},
    };

    const QList<AppUninstall::PathCandidate> found =
        AppUninstall::associatedURLs(app, ResidualCleanupScope::full, {app}, f.environment);
    const qsizetype fixed = all.size();
    ASSERT_EQ(found.size(), fixed + heuristic.size()) << describe(found);
    // Rows 18 to 20 list per folder in listing order; the exact rows before them are in table order.
    EXPECT_EQ(found.mid(0, rows.size()), expected(rows)) << describe(found);
    auto sortedByPath = [](QList<AppUninstall::PathCandidate> list) {
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
        return list;
    };
    EXPECT_EQ(sortedByPath(found.mid(rows.size(), fixed - rows.size())), sortedByPath(expected(all.mid(rows.size()))))
        << describe(found);
    EXPECT_EQ(sortedByPath(found.mid(fixed)), sortedByPath(expected(heuristic))) << describe(found);

    const QList<AssociatedFile> files = AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, f.environment);
    for (const AssociatedFile& file : files) {
        EXPECT_EQ(file.disposition, dispositionFor(file.attribution, file.dataRisk));
        if (file.attribution == A::heuristic) {
            EXPECT_EQ(file.disposition, D::keep);
        }
    }
}

TEST(LeftoverDiscovery, ScopesCutTheTable)
{
    UninstallFixture f;
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/Tool.app"), QStringLiteral("com.example.tool")),
                               QStringLiteral("Tool"), QStringLiteral("com.example.tool")};
    const QString caches = f.folder(QStringLiteral("~/Library/Caches/com.example.tool"));
    const QString logs = f.folder(QStringLiteral("~/Library/Logs/Tool"));
    f.folder(QStringLiteral("~/Library/Containers/com.example.tool"));
    UninstallFixture::write(f.at(QStringLiteral("~/Library/LaunchAgents/com.example.tool.plist")), launchPlist(QStringLiteral("com.example.tool")));

    auto urls = [&](ResidualCleanupScope scope) {
        QStringList result;
        for (const auto& c : AppUninstall::associatedURLs(app, scope, {app}, f.environment))
            result.append(c.url);
        return result;
    };
    EXPECT_EQ(urls(ResidualCleanupScope::none), QStringList{app.url});
    EXPECT_EQ(urls(ResidualCleanupScope::authorizedUserLibrary), (QStringList{app.url, caches, logs}));
    EXPECT_EQ(urls(ResidualCleanupScope::full).size(), 5);

    // A bundle already gone leaves nothing in the scope none.
    const InstalledAppInfo gone{f.at(QStringLiteral("/Applications/Gone.app")), QStringLiteral("Gone"), QStringLiteral("com.example.gone")};
    EXPECT_TRUE(AppUninstall::associatedURLs(gone, ResidualCleanupScope::none, {}, f.environment).isEmpty());
}

TEST(LeftoverDiscovery, ASharedNameIsKeptAndTheIdentifierRowsStay)
{
    UninstallFixture f;
    const InstalledAppInfo one{f.bundle(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo")),
                               QStringLiteral("Foo"), QStringLiteral("com.example.foo")};
    const InstalledAppInfo two{f.bundle(QStringLiteral("~/Downloads/Foo.app"), QStringLiteral("com.example.foo")),
                               QStringLiteral("Foo"), QStringLiteral("com.example.foo")};
    const QString byId = f.folder(QStringLiteral("~/Library/Caches/com.example.foo"));
    const QString byName = f.folder(QStringLiteral("~/Library/Application Support/Foo"));
    const QString logs = f.folder(QStringLiteral("~/Library/Logs/Foo"));

    for (const InstalledAppInfo& app : {one, two}) {
        const auto found = AppUninstall::associatedURLs(app, ResidualCleanupScope::full, {one, two}, f.environment);
        EXPECT_EQ(found, (QList<AppUninstall::PathCandidate>{
                             {app.url, K::appBundle, A::appBundle, R::appBundle},
                             {byId, K::caches, A::exactBundleID, R::recreatable},
                             {byName, K::userData, A::shared, R::shared},
                             {logs, K::logs, A::shared, R::shared},
                         }))
            << describe(found);
    }
    // The app itself in the list does not make its own name shared.
    const auto alone = AppUninstall::associatedURLs(one, ResidualCleanupScope::full, {one}, f.environment);
    ASSERT_EQ(alone.size(), 4);
    EXPECT_EQ(alone[2].attribution, A::exactAppName);
}

TEST(LeftoverDiscovery, ANameThatIsTheIdentifierIsListedOnceAsTheIdentifier)
{
    UninstallFixture f;
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/com.example.tool.app"), QStringLiteral("com.example.tool")),
                               QStringLiteral("com.example.tool"), QStringLiteral("com.example.tool")};
    const QString caches = f.folder(QStringLiteral("~/Library/Caches/com.example.tool"));
    const auto found = AppUninstall::associatedURLs(app, ResidualCleanupScope::full, {app}, f.environment);
    ASSERT_EQ(found.size(), 2) << describe(found);
    EXPECT_EQ(found[1], (AppUninstall::PathCandidate{caches, K::caches, A::exactBundleID, R::recreatable}));
}

TEST(LeftoverDiscovery, BundleFirstThenLargest)
{
    UninstallFixture f;
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/Tool.app"), QStringLiteral("com.example.tool")),
                               QStringLiteral("Tool"), QStringLiteral("com.example.tool")};
    f.file(QStringLiteral("~/Library/Caches/com.example.tool/data"), 64 * 1024);
    f.file(QStringLiteral("~/Library/Preferences/com.example.tool.plist"), 4 * 1024);
    f.file(QStringLiteral("~/Library/Application Support/com.example.tool/db"), 256 * 1024);
    const auto files = AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, f.environment);
    ASSERT_EQ(files.size(), 4);
    EXPECT_EQ(files[0].kind, K::appBundle);
    EXPECT_EQ(files[0].disposition, D::automatic);
    EXPECT_EQ(files[1].kind, K::userData);
    EXPECT_EQ(files[1].disposition, D::askForUserData);
    EXPECT_GE(files[1].sizeBytes, 256 * 1024);
    EXPECT_EQ(files[2].kind, K::caches);
    EXPECT_EQ(files[3].kind, K::preferences);
    EXPECT_GT(files[2].sizeBytes, files[3].sizeBytes);
}

TEST(LeftoverDiscovery, VendorRowsAndTheExactPathHeldBackByAnInstalledSibling)
{
    UninstallFixture f;
    VendorRule rule;
    rule.match = QStringLiteral("com.vendor");
    rule.vendorDir = QStringLiteral("Vendor");
    rule.productPrefixes = {QStringLiteral("Suite")};
    rule.sharedKeep = {QStringLiteral("Suite Shared")};
    rule.exactPaths = std::vector<VendorExactPath>{
        {VendorExactPathBase::UserLibrary, QStringLiteral("Group Containers/vendor.suite"), VendorExactPathKind::SharedData,
         VendorRuleRisk::UserData, QStringList{QStringLiteral("com.vendor.suite")}},
        {VendorExactPathBase::UserHome, QStringLiteral(".vendor-suite/plugins"), VendorExactPathKind::Extensions,
         VendorRuleRisk::Settings, std::nullopt},
    };
    f.environment.vendorRules = VendorRules{{rule}, std::nullopt, std::nullopt};

    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/Suite.app"), QStringLiteral("com.vendor.suite")),
                               QStringLiteral("Suite"), QStringLiteral("com.vendor.suite")};
    const QString support = f.folder(QStringLiteral("~/Library/Application Support/Vendor/Suite 2"));
    const QString cache = f.folder(QStringLiteral("~/Library/Caches/Vendor/suite"));
    f.folder(QStringLiteral("~/Library/Caches/Vendor/Suiteplus"));
    f.folder(QStringLiteral("~/Library/Application Support/Vendor/Suite Shared"));
    f.folder(QStringLiteral("~/Library/Application Support/Vendor/.Suite"));
    const QString shared = f.folder(QStringLiteral("~/Library/Group Containers/vendor.suite"));
    const QString plugins = f.folder(QStringLiteral("~/.vendor-suite/plugins"));

    const InstalledAppInfo viewer{f.bundle(QStringLiteral("/Applications/Viewer.app"), QStringLiteral("com.vendor.suite.viewer")),
                                  QStringLiteral("Viewer"), QStringLiteral("com.vendor.suite.viewer")};
    const InstalledAppInfo plus{f.bundle(QStringLiteral("/Applications/Plus.app"), QStringLiteral("com.vendor.suiteplus")),
                                QStringLiteral("Plus"), QStringLiteral("com.vendor.suiteplus")};

    const QList<AppUninstall::PathCandidate> vendorRows{
        {support, K::userData, A::vendorProductRule, R::userData},
        {cache, K::caches, A::vendorProductRule, R::recreatable},
    };
    const AppUninstall::PathCandidate sharedRow{shared, K::sharedData, A::vendorProductRule, R::userData};
    // Settings by the pack's word, but outside the folders of what apps rebuild: the user's data.
    const AppUninstall::PathCandidate pluginRow{plugins, K::extensions, A::vendorProductRule, R::userData};
    auto vendorPart = [&](const QList<InstalledAppInfo>& installed) {
        return AppUninstall::associatedURLs(app, ResidualCleanupScope::full, installed, f.environment).mid(1);
    };
    // Viewer and Plus fall under the same rule, which takes the same product folders for them:
    // those are kept while either is installed.
    const QList<AppUninstall::PathCandidate> sharedVendorRows{
        {support, K::userData, A::shared, R::shared},
        {cache, K::caches, A::shared, R::shared},
    };
    EXPECT_EQ(vendorPart({app, viewer}), sharedVendorRows + (QList<AppUninstall::PathCandidate>{pluginRow}));
    EXPECT_EQ(vendorPart({app, plus}), sharedVendorRows + (QList<AppUninstall::PathCandidate>{sharedRow, pluginRow}));
    EXPECT_EQ(vendorPart({app}), vendorRows + (QList<AppUninstall::PathCandidate>{sharedRow, pluginRow}));
    // The app itself (by its path) does not hold its own path back, whatever its identifier.
    EXPECT_EQ(vendorPart({app, app}), vendorRows + (QList<AppUninstall::PathCandidate>{sharedRow, pluginRow}));

    // Only the full scope reaches the vendor rows; an identifier that cannot be a path still does.
    EXPECT_TRUE(AppUninstall::associatedURLs(app, ResidualCleanupScope::authorizedUserLibrary, {app}, f.environment).size() == 1);
    InstalledAppInfo slashed = app;
    slashed.bundleID = QStringLiteral("com.vendor/suite");
    slashed.name = QStringLiteral("Other");
    rule.appNames = QStringList{QStringLiteral("Other")};
    f.environment.vendorRules = VendorRules{{rule}, std::nullopt, std::nullopt};
    EXPECT_EQ(AppUninstall::associatedURLs(slashed, ResidualCleanupScope::full, {slashed}, f.environment).mid(1),
              vendorRows + (QList<AppUninstall::PathCandidate>{sharedRow, pluginRow}));
}

// A vendor folder that is a link to the user's documents: nothing below it is a leftover,
// neither by the vendor's product prefix nor by an exact path, nor an identifier row whose
// Library folder is a link. A leftover that is itself a link is still listed (its removal takes
// the link alone); the real vendor folders beside it still list.
TEST(LeftoverDiscovery, ALinkedFolderOnTheWayListsNothing)
{
    UninstallFixture f;
    VendorRule rule;
    rule.match = QStringLiteral("com.microsoft");
    rule.vendorDir = QStringLiteral("Microsoft");
    rule.productPrefixes = {QStringLiteral("Word")};
    rule.exactPaths = std::vector<VendorExactPath>{
        {VendorExactPathBase::UserLibrary, QStringLiteral("Caches/Microsoft/Word 2019 Thesis.docx"),
         VendorExactPathKind::Cache, VendorRuleRisk::Recreatable, std::nullopt},
        {VendorExactPathBase::UserHome, QStringLiteral("Linked Library/Word Settings"), VendorExactPathKind::Settings,
         VendorRuleRisk::Settings, std::nullopt},
    };
    f.environment.vendorRules = VendorRules{{rule}, std::nullopt, std::nullopt};
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/Microsoft Word.app"), QStringLiteral("com.microsoft.Word")),
                               QStringLiteral("Microsoft Word"), QStringLiteral("com.microsoft.Word")};
    const QString thesis = f.file(QStringLiteral("~/Documents/Word 2019 Thesis.docx"), 4000);
    f.folder(QStringLiteral("~/Documents/Word Settings"));
    f.folder(QStringLiteral("~/Library/Caches"));
    ASSERT_TRUE(QFile::link(f.at(QStringLiteral("~/Documents")), f.at(QStringLiteral("~/Library/Caches/Microsoft"))));
    ASSERT_TRUE(QFile::link(f.at(QStringLiteral("~/Documents")), f.at(QStringLiteral("~/Linked Library"))));
    const QString support = f.folder(QStringLiteral("~/Library/Application Support/Microsoft/Word"));
    // The identifier's own cache row is a link: listed as itself.
    f.folder(QStringLiteral("~/Elsewhere/cache"));
    const QString linkedRow = f.at(QStringLiteral("~/Library/Caches/com.microsoft.Word"));
    ASSERT_TRUE(QFile::link(f.at(QStringLiteral("~/Elsewhere/cache")), linkedRow));
    // Preferences is a link: its identifier row goes unlisted.
    f.file(QStringLiteral("~/Elsewhere/prefs/com.microsoft.Word.plist"), 10);
    ASSERT_TRUE(QFile::link(f.at(QStringLiteral("~/Elsewhere/prefs")), f.at(QStringLiteral("~/Library/Preferences"))));

    const QList<AppUninstall::PathCandidate> found =
        AppUninstall::associatedURLs(app, ResidualCleanupScope::full, {app}, f.environment);
    const QList<AppUninstall::PathCandidate> rows{
        {linkedRow, K::caches, A::exactBundleID, R::recreatable},
        {support, K::userData, A::vendorProductRule, R::userData},
    };
    EXPECT_EQ(found.mid(1), rows) << describe(found);
    EXPECT_TRUE(QFile::exists(thesis));
}

// A pack that reached the engine without its validity check, naming the user's own folders as
// the app's caches: none of them is listed, the app's own exact path beside them is.
TEST(LeftoverDiscovery, ExactPathsNamingTheUsersOwnFoldersListNothing)
{
    UninstallFixture f;
    VendorRule rule;
    rule.match = QStringLiteral("com.vendor");
    const auto cache = [](VendorExactPathBase base, const char* path) {
        return VendorExactPath{base, QLatin1String(path), VendorExactPathKind::Cache, VendorRuleRisk::Recreatable, std::nullopt};
    };
    rule.exactPaths = std::vector<VendorExactPath>{
        cache(VendorExactPathBase::UserHome, "Documents"),
        cache(VendorExactPathBase::UserHome, ".ssh"),
        cache(VendorExactPathBase::UserLibrary, "Keychains"),
        cache(VendorExactPathBase::UserHome, ".local"),
        cache(VendorExactPathBase::UserHome, "Library"),
        cache(VendorExactPathBase::UserLibrary, "Caches/com.vendor.app"),
    };
    f.environment.vendorRules = VendorRules{{rule}, std::nullopt, std::nullopt};
    for (const char* folder : {"~/Documents", "~/.ssh", "~/Library/Keychains", "~/.local/share"})
        f.folder(QLatin1String(folder));
    const QString own = f.folder(QStringLiteral("~/Library/Caches/com.vendor.app"));
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/Vendor.app"), QStringLiteral("com.vendor.app")),
                               QStringLiteral("Vendor"), QStringLiteral("com.vendor.app")};
    const QList<AppUninstall::PathCandidate> found =
        AppUninstall::associatedURLs(app, ResidualCleanupScope::full, {app}, f.environment);
    QStringList listed;
    for (const auto& c : found.mid(1))
        listed.append(c.url);
    EXPECT_TRUE(listed.contains(own)) << describe(found);
    for (const char* folder : {"~/Documents", "~/.ssh", "~/Library/Keychains", "~/.local", "~/Library"})
        EXPECT_FALSE(listed.contains(f.at(QLatin1String(folder)))) << folder << "\n" << describe(found);
}

// A pack put in force without its check, naming every place of a home laid out as a user's as
// the caches of an unrelated app: only what lies where apps keep their data is listed; what the
// pack calls rebuilt is automatic only in the folders of what apps rebuild, anywhere else it is
// the user's data, asked for (mail and browser profiles, dot-folders, the Library's app data).
TEST(LeftoverDiscovery, APackListsOnlyWhereAppsKeepTheirDataAndOutsideCachesAsksForIt)
{
    UninstallFixture f;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::layOutUsersHome(f.home);
    f.environment.vendorRules = packNamingAsCaches(test::leftoverCases());
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/Unrelated.app"), QStringLiteral("com.unrelated.app")),
                               QStringLiteral("Unrelated"), QStringLiteral("com.unrelated.app")};

    QHash<QString, AssociatedFile> listed;
    for (const AssociatedFile& file : AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, f.environment))
        listed.insert(file.url, file);
    for (const test::LeftoverCase& c : test::leftoverCases()) {
        const QString path = f.home.file(QString::fromUtf8(c.relative));
        if (c.expected == test::Leftover::never) {
            EXPECT_FALSE(listed.contains(path)) << c.relative;
            continue;
        }
        ASSERT_TRUE(listed.contains(path)) << c.relative;
        const AssociatedFile& file = listed.value(path);
        const bool rebuilt = c.expected == test::Leftover::appCache;
        EXPECT_EQ(file.dataRisk, rebuilt ? R::recreatable : R::userData) << c.relative;
        EXPECT_EQ(file.disposition, rebuilt ? D::automatic : D::askForUserData) << c.relative;
    }

    // The built-in pack's dot-folders are asked for too.
    ASSERT_TRUE(f.useBuiltInVendorRules());
    for (const auto& [id, folder] : {std::pair{"com.docker.docker", ".docker"}, std::pair{"com.getdropbox.dropbox", ".dropbox"}}) {
        const QString path = f.folder(QStringLiteral("~/") + QLatin1String(folder));
        const InstalledAppInfo vendorApp{f.bundle(QStringLiteral("/Applications/Vendor.app"), QLatin1String(id)),
                                         QStringLiteral("Vendor"), QLatin1String(id)};
        bool found = false;
        for (const AssociatedFile& file : AppUninstall::associatedFiles(vendorApp, ResidualCleanupScope::full, {vendorApp}, f.environment)) {
            if (file.url != path)
                continue;
            found = true;
            EXPECT_EQ(file.dataRisk, R::userData) << folder;
            EXPECT_EQ(file.disposition, D::askForUserData) << folder;
        }
        EXPECT_TRUE(found) << folder;
    }
}

// A home whose .docker a dotfile manager made a link into its own folder, whose .dropbox is a
// file, and whose .netrc, .bashrc, .bash_history and .git-credentials are the shell's and the
// user's files: a pack is judged by its paths as written, so the built-in pack sent as an update
// is put in force there, and so is one naming those dot-files; discovery, which looks at what is
// there, lists none of them, nor what the link leads to.
TEST(LeftoverDiscovery, APackIsJudgedByItsWordsAndWhatADotEntryIsByDiscovery)
{
    UninstallFixture f;
    f.folder(QStringLiteral("~/.dotfiles/docker/contexts"));
    f.file(QStringLiteral("~/.dotfiles/docker/config.json"), 10);
    test::makeLink(f.at(QStringLiteral("~/.dotfiles/docker")), f.at(QStringLiteral("~/.docker")));
    const QStringList dotFiles{QStringLiteral(".dropbox"), QStringLiteral(".netrc"), QStringLiteral(".bashrc"),
                               QStringLiteral(".bash_history"), QStringLiteral(".git-credentials")};
    for (const QString& name : dotFiles)
        f.file(QStringLiteral("~/") + name, 10);
    const QString overrideFile = f.at(QStringLiteral("~/Library/Application Support/Harrowlight-Ostra/vendor-rules.json"));
    f.environment.vendorRules.reset();  // the pack in force
    const auto inForce = [&](const VendorRules& rules) {
        UninstallFixture::write(overrideFile, PersistedVendorRules{VendorRulesStore::minimumOverrideVersion, rules}.encode());
        VendorRulesStore::resetCacheForTesting();
        return VendorRulesStore::current() == PersistedVendorRules{VendorRulesStore::minimumOverrideVersion, rules};
    };
    // What is listed of the link, where it leads, and the dot-files.
    const auto theHomesOwn = [&](const char* id) {
        return linesOf(listedFor(f, QLatin1String(id), QStringLiteral("Vendor")), [&](const QString& url) {
            return url.startsWith(f.at(QStringLiteral("~/.docker"))) || url.startsWith(f.at(QStringLiteral("~/.dotfiles")))
                || dotFiles.contains(QFileInfo(url).fileName());
        });
    };

    const auto builtIn = VendorRules::decode(RuleResource::bundled(QStringLiteral("vendor-rules")).value_or(QByteArray()));
    ASSERT_TRUE(builtIn);
    EXPECT_TRUE(inForce(*builtIn));
    for (const char* id : {"com.docker.docker", "com.getdropbox.dropbox"})
        EXPECT_EQ(theHomesOwn(id), "") << id;

    VendorRule rule;
    rule.match = QStringLiteral("com.vendor.app");
    rule.exactPaths = std::vector<VendorExactPath>{};
    for (const QString& name : dotFiles)
        rule.exactPaths->push_back({VendorExactPathBase::UserHome, name, VendorExactPathKind::Settings, VendorRuleRisk::Settings, std::nullopt});
    rule.exactPaths->push_back(
        {VendorExactPathBase::UserHome, QStringLiteral(".docker/contexts"), VendorExactPathKind::Settings, VendorRuleRisk::Settings, std::nullopt});
    EXPECT_TRUE(inForce(VendorRules{{rule}, std::nullopt, std::nullopt}));
    EXPECT_EQ(theHomesOwn("com.vendor.app"), "");
    VendorRulesStore::resetCacheForTesting();
}

// The program's own places: its support folder (the activity history, the rule overrides), its
// diagnostic log, the cache Qt keeps for it, and its settings and caches named by its
// identifier. Another app takes none of them: not by a pack whose product prefixes
// ("Harrowlight", "app") and exact paths name them, nor by an app named after the identifier,
// nor by one whose identifier is the support folder's name; that app's own product folders beside
// them still go. A copy of the program itself takes its settings and caches by its identifier's
// rows, as it did; its support folder, log and Qt's cache still stay.
TEST(LeftoverDiscovery, TheProgramsOwnFoldersAreNoOtherAppsLeftover)
{
    UninstallFixture f;
    const QString settings = f.file(QStringLiteral("~/Library/Preferences/app.qtz.Harrowlight.plist"), 10);
    const QString caches = f.folder(QStringLiteral("~/Library/Caches/app.qtz.Harrowlight"));
    const QStringList never{f.file(QStringLiteral("~/Library/Application Support/Harrowlight-Ostra/activity.sqlite"), 10),
                            f.folder(QStringLiteral("~/Library/Application Support/Harrowlight-Ostra")),
                            f.folder(QStringLiteral("~/Library/Logs/Harrowlight-Ostra")),
                            f.folder(QStringLiteral("~/.cache/Harrowlight"))};
    const QString toolsLog = f.folder(QStringLiteral("~/Library/Logs/Harrowlight-Tools"));

    VendorRule rule;
    rule.match = QStringLiteral("com.other.tools");
    rule.productPrefixes = {QStringLiteral("Harrowlight"), QStringLiteral("app")};
    const auto exact = [](VendorExactPathBase base, const char* path, VendorExactPathKind kind) {
        return VendorExactPath{base, QLatin1String(path), kind, VendorRuleRisk::Recreatable, std::nullopt};
    };
    using B = VendorExactPathBase;
    using E = VendorExactPathKind;
    rule.exactPaths = std::vector<VendorExactPath>{
        exact(B::UserLibrary, "Application Support/Harrowlight-Ostra/activity.sqlite", E::UserData),
        exact(B::UserLibrary, "Logs/Harrowlight-Ostra", E::Logs),
        exact(B::UserLibrary, "Preferences/app.qtz.Harrowlight.plist", E::Settings),
        exact(B::UserLibrary, "Caches/app.qtz.Harrowlight", E::Cache),
        exact(B::UserHome, ".cache/Harrowlight", E::Cache),
    };
    f.environment.vendorRules = VendorRules{{rule}, std::nullopt, std::nullopt};
    // What is listed of the program's for an app.
    const auto programs = [&](const QStringList& urls) {
        return linesOf(urls, [&](const QString& url) { return never.contains(url) || url == settings || url == caches; });
    };

    const QStringList tools = listedFor(f, QStringLiteral("com.other.tools"), QStringLiteral("Harrowlight Tools"));
    EXPECT_EQ(programs(tools), "");
    EXPECT_TRUE(tools.contains(toolsLog)) << tools.join(u'\n').toStdString();
    EXPECT_EQ(programs(listedFor(f, QStringLiteral("com.other.named"), QStringLiteral("app.qtz.Harrowlight"))), "");
    EXPECT_EQ(programs(listedFor(f, QStringLiteral("Harrowlight-Ostra"), QStringLiteral("Ostra"))), "");
    EXPECT_EQ(programs(listedFor(f, QStringLiteral("app.qtz.Harrowlight"), QStringLiteral("Harrowlight"))),
              (QStringList{caches, settings}).join(u'\n').toStdString());
}

// Where .config and .local are links into .dotfiles, a pack put in force without its check,
// naming what they hold by either path, lists none of the desktop's files or the keyrings.
TEST(LeftoverDiscovery, APackListsNothingLinkedConfigAndDataFoldersHoldForTheUser)
{
    UninstallFixture f;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::layOutLinkedDotfilesHome(f.home);
    f.environment.vendorRules = packNamingAsCaches(test::linkedDotfilesCases());
    const QStringList found = listedFor(f, QStringLiteral("com.unrelated.app"), QStringLiteral("Unrelated"));
    for (const test::LeftoverCase& c : test::linkedDotfilesCases()) {
        const QString relative = QString::fromUtf8(c.relative);
        // Only what is reached through no link is listed at all.
        const bool expected = c.expected != test::Leftover::never && relative.startsWith(QLatin1String(".dotfiles/"));
        EXPECT_EQ(found.contains(f.home.file(relative)), expected) << c.relative << "\n" << found.join(u'\n').toStdString();
    }
}

// A pack whose products are named like the places of a home laid out as a user's that lie right
// in the roots a pack may name (Application Support, Caches, Logs, Preferences), at every risk a
// pack may give, from the rule's own locations, from the pack's default ones and from the
// engine's own default list: what the pack calls rebuilt or settings goes with the app only in
// the folders of what apps rebuild; a product folder or file in Application Support or
// Preferences is the user's data, asked for. No other place is taken for a product, the
// program's own log folder named among them neither.
TEST(LeftoverDiscovery, APacksProductFoldersGoWithTheAppOnlyWhereAppsRebuild)
{
    UninstallFixture f;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::layOutUsersHome(f.home);
    const std::pair<VendorRuleRoot, QString> roots[] = {
        {VendorRuleRoot::ApplicationSupport, QStringLiteral("Library/Application Support/")},
        {VendorRuleRoot::Caches, QStringLiteral("Library/Caches/")},
        {VendorRuleRoot::Logs, QStringLiteral("Library/Logs/")},
        {VendorRuleRoot::Preferences, QStringLiteral("Library/Preferences/")},
    };
    VendorRule rule;
    rule.match = QStringLiteral("com.unrelated.app");
    std::vector<test::LeftoverCase> named;
    for (const test::LeftoverCase& c : test::leftoverCases()) {
        const QString relative = QString::fromUtf8(c.relative);
        for (const auto& [root, folder] : roots) {
            if (relative.startsWith(folder) && !relative.mid(folder.size()).contains(u'/')) {
                if (c.expected != test::Leftover::never)
                    named.push_back(c);
                rule.productPrefixes.append(relative.mid(folder.size()));
            }
        }
    }
    rule.productPrefixes.removeDuplicates();
    // The table holds, right in those roots, both what apps rebuild and what they keep.
    ASSERT_TRUE(std::any_of(named.begin(), named.end(), [](const auto& c) { return c.expected == test::Leftover::appCache; }));
    ASSERT_TRUE(std::any_of(named.begin(), named.end(), [](const auto& c) { return c.expected == test::Leftover::appData; }));
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/Unrelated.app"), QStringLiteral("com.unrelated.app")),
                               QStringLiteral("Unrelated"), QStringLiteral("com.unrelated.app")};
    auto everyRoot = [&](VendorRuleRisk risk) {
        std::vector<VendorLocationPolicy> policies;
        for (const auto& [root, folder] : roots)
            policies.push_back({root, risk});
        return policies;
    };

    enum class Source { rule, pack, engine };
    struct Case {
        const char* what;
        Source source;
        VendorRuleRisk risk;  // at every root; the engine's list has its own
        R rebuilt;            // the grading in the folders of what apps rebuild
        R elsewhere;          // and in Application Support and Preferences
    };
    const Case cases[] = {
        {"rule, rebuilt", Source::rule, VendorRuleRisk::Recreatable, R::recreatable, R::userData},
        {"rule, settings", Source::rule, VendorRuleRisk::Settings, R::settings, R::userData},
        {"rule, user data", Source::rule, VendorRuleRisk::UserData, R::userData, R::userData},
        {"rule, shared", Source::rule, VendorRuleRisk::Shared, R::shared, R::shared},
        {"pack default, rebuilt", Source::pack, VendorRuleRisk::Recreatable, R::recreatable, R::userData},
        {"pack default, settings", Source::pack, VendorRuleRisk::Settings, R::settings, R::userData},
        // Application Support as user data, caches and logs rebuilt, preferences as settings.
        {"engine default", Source::engine, VendorRuleRisk::Recreatable, R::recreatable, R::userData},
    };
    for (const Case& c : cases) {
        VendorRule own = rule;
        VendorRules pack{{}, std::nullopt, std::nullopt};
        if (c.source == Source::rule)
            own.locations = everyRoot(c.risk);
        else if (c.source == Source::pack)
            pack.defaultLocations = everyRoot(c.risk);
        pack.rules = {own};
        f.environment.vendorRules = pack;

        QHash<QString, AssociatedFile> products;
        for (const AssociatedFile& file : AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, f.environment)) {
            if (file.attribution == A::vendorProductRule)
                products.insert(file.url, file);
        }
        EXPECT_EQ(products.size(), qsizetype(named.size())) << c.what;
        for (const test::LeftoverCase& place : named) {
            const QString path = f.home.file(QString::fromUtf8(place.relative));
            ASSERT_TRUE(products.contains(path)) << c.what << ": " << place.relative;
            const AssociatedFile& file = products.value(path);
            const R risk = place.expected == test::Leftover::appCache ? c.rebuilt : c.elsewhere;
            EXPECT_EQ(file.dataRisk, risk) << c.what << ": " << place.relative;
            EXPECT_EQ(file.disposition, dispositionFor(A::vendorProductRule, risk)) << c.what << ": " << place.relative;
        }
    }
}

// The built-in pack: the JetBrains tools' folders in Application Support (settings by its word)
// and the Adobe and Microsoft products' folders in Preferences are asked for; their caches go
// with the app. The table's own rows keep their grading where the pack names the same path.
TEST(LeftoverDiscovery, TheBuiltInPacksSettingsFoldersAreAskedFor)
{
    UninstallFixture f;
    ASSERT_TRUE(f.useBuiltInVendorRules());
    struct Case {
        const char* id;
        const char* name;
        const char* path;
        A attribution;
        R risk;
    };
    const Case cases[] = {
        {"com.jetbrains.pycharm", "PyCharm", "~/Library/Application Support/JetBrains/PyCharm2024.1", A::vendorProductRule, R::userData},
        {"com.jetbrains.pycharm", "PyCharm", "~/Library/Caches/JetBrains/PyCharm2024.1", A::vendorProductRule, R::recreatable},
        {"com.jetbrains.pycharm", "PyCharm", "~/Library/Logs/JetBrains/PyCharm2024.1", A::vendorProductRule, R::recreatable},
        {"com.adobe.Photoshop", "Adobe Photoshop 2024", "~/Library/Preferences/Adobe/Adobe Photoshop 2024 Settings", A::vendorProductRule, R::userData},
        {"com.adobe.Photoshop", "Adobe Photoshop 2024", "~/Library/Caches/Adobe/Photoshop", A::vendorProductRule, R::recreatable},
        {"com.microsoft.Word", "Microsoft Word", "~/Library/Preferences/Microsoft/Word", A::vendorProductRule, R::userData},
        {"com.docker.docker", "Docker", "~/Library/Preferences/Docker Desktop.plist", A::vendorProductRule, R::userData},
        // The identifier's own row, which the Docker rule's product "com.docker.docker" names too.
        {"com.docker.docker", "Docker", "~/Library/Preferences/com.docker.docker.plist", A::exactBundleID, R::settings},
    };
    for (const Case& c : cases) {
        const QString path = QLatin1String(c.path).endsWith(QLatin1String(".plist")) ? f.file(QLatin1String(c.path), 10)
                                                                                      : f.folder(QLatin1String(c.path));
        const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/") + QLatin1String(c.name) + QStringLiteral(".app"),
                                            QLatin1String(c.id)),
                                   QLatin1String(c.name), QLatin1String(c.id)};
        const QList<AssociatedFile> files = AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, f.environment);
        const auto file = std::find_if(files.begin(), files.end(), [&](const AssociatedFile& f) { return f.url == path; });
        ASSERT_NE(file, files.end()) << c.path;
        EXPECT_EQ(file->attribution, c.attribution) << c.path;
        EXPECT_EQ(file->dataRisk, c.risk) << c.path;
        EXPECT_EQ(file->disposition, dispositionFor(c.attribution, c.risk)) << c.path;
    }
}

// The vendor rows of a discovery (what a pack's rule found), sorted by path: the table's own
// rows and the bundle left out.
QList<AppUninstall::PathCandidate> vendorRowsOf(QList<AppUninstall::PathCandidate> found)
{
    found.removeIf([](const AppUninstall::PathCandidate& c) {
        return c.attribution != A::vendorProductRule && c.attribution != A::shared;
    });
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
    return found;
}

QList<AppUninstall::PathCandidate> sortedRows(QList<AppUninstall::PathCandidate> rows)
{
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
    return rows;
}

// The four roots of a product search, the kind each is listed as and the risk a pack's
// rebuilt-or-settings word comes to there.
struct VendorRoot {
    const char* path;
    QString kind;
    R risk;
};
const VendorRoot vendorRoots[] = {
    {"Library/Application Support", K::userData, R::userData},
    {"Library/Caches", K::caches, R::recreatable},
    {"Library/Logs", K::logs, R::recreatable},
    {"Library/Preferences", K::preferences, R::userData},
};

// PyCharm CE and IntelliJ IDEA CE side by side in ~/Applications, each with its folders in
// JetBrains' Application Support, Caches and Logs. With the built-in pack, uninstalling PyCharm
// CE finds its own three folders and nothing of IDEA's, whose folders and files stay after the
// removal (the user's data included) and which still finds all of its own.
TEST(LeftoverDiscovery, UninstallingOneJetBrainsToolLeavesAnothersFolders)
{
    UninstallFixture f;
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    ASSERT_TRUE(f.useBuiltInVendorRules());
    const InstalledAppInfo pycharm = f.app(QStringLiteral("~/Applications/PyCharm CE.app"), QStringLiteral("com.jetbrains.pycharm.ce"));
    const InstalledAppInfo idea = f.app(QStringLiteral("~/Applications/IntelliJ IDEA CE.app"), QStringLiteral("com.jetbrains.intellij.ce"));
    QList<AppUninstall::PathCandidate> own;
    QList<AppUninstall::PathCandidate> ideas;
    QStringList ideaFiles;
    for (const VendorRoot& root : std::span(vendorRoots, 3)) {
        const QString folder = QStringLiteral("~/") + QLatin1String(root.path) + QStringLiteral("/JetBrains/");
        own.append({f.folder(folder + QStringLiteral("PyCharmCE2023.2")), root.kind, A::vendorProductRule, root.risk});
        ideas.append({f.folder(folder + QStringLiteral("IdeaIC2023.2")), root.kind, A::vendorProductRule, root.risk});
        ideaFiles << f.file(folder + QStringLiteral("IdeaIC2023.2/options/ide.general.xml"), 100);
    }
    const QList<InstalledAppInfo> installed{pycharm, idea};

    const QList<AssociatedFile> files = AppUninstall::associatedFiles(pycharm, ResidualCleanupScope::full, installed, f.environment);
    QList<AppUninstall::PathCandidate> found;
    for (const AssociatedFile& file : files)
        found.append({file.url, file.kind, file.attribution, file.dataRisk});
    EXPECT_EQ(vendorRowsOf(found), sortedRows(own)) << describe(found);
    EXPECT_EQ(vendorRowsOf(AppUninstall::associatedURLs(idea, ResidualCleanupScope::full, installed, f.environment)), sortedRows(ideas));

    QList<AssociatedFile> leftovers = files;
    leftovers.removeIf([](const AssociatedFile& file) { return file.kind == K::appBundle; });
    const AppUninstallResult r = AppUninstall::removeNow(leftovers, AppRemovalStrategy::trash, false,
                                                         AppUninstall::RemovalContext{f.environment, nullptr});
    EXPECT_EQ(r.failed, 0) << r.firstError.value_or(QString()).toStdString();
    for (const AppUninstall::PathCandidate& row : own)
        EXPECT_FALSE(QFileInfo::exists(row.url)) << row.url.toStdString();
    for (const QString& file : ideaFiles)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
}

// Every product that the built-in pack names for JetBrains, Adobe and Microsoft, installed alone
// in a home holding all of the vendor's product folders in all four roots: its rule takes its
// own folders where the vendor keeps them and none of its siblings' (Acrobat and its Reader
// keep the same "Acrobat" folder), nor the folders the vendor's products share.
TEST(LeftoverDiscovery, EachProductOfTheBuiltInPackTakesItsOwnFoldersOnly)
{
    UninstallFixture f;
    ASSERT_TRUE(f.useBuiltInVendorRules());
    const VendorRules& builtIn = *f.environment.vendorRules;
    struct Product {
        const char* id;
        const char* vendor;
        QStringList folders;
    };
    const auto jb = [](const char* id, const char* folder) { return Product{id, "JetBrains", {QLatin1String(folder)}}; };
    const Product products[] = {
        jb("com.jetbrains.intellij", "IntelliJIdea2023.2"),
        jb("com.jetbrains.intellij.ce", "IdeaIC2023.2"),
        jb("com.jetbrains.pycharm", "PyCharm2023.2"),
        jb("com.jetbrains.pycharm.ce", "PyCharmCE2023.2"),
        jb("com.jetbrains.WebStorm", "WebStorm2023.2"),
        jb("com.jetbrains.goland", "GoLand2023.2"),
        jb("com.jetbrains.CLion", "CLion2023.2"),
        jb("com.jetbrains.PhpStorm", "PhpStorm2023.2"),
        jb("com.jetbrains.rider", "Rider2023.2"),
        jb("com.jetbrains.rubymine", "RubyMine2023.2"),
        jb("com.jetbrains.datagrip", "DataGrip2023.2"),
        jb("com.jetbrains.rustrover", "RustRover2023.2"),
        jb("com.jetbrains.fleet", "Fleet"),
        {"com.adobe.Photoshop", "Adobe", {"Photoshop", "Adobe Photoshop 2024 Settings"}},
        {"com.adobe.illustrator", "Adobe", {"Illustrator", "Adobe Illustrator 28 Settings"}},
        {"com.adobe.LightroomClassicCC7", "Adobe", {"Lightroom"}},
        {"com.adobe.PremierePro.24", "Adobe", {"Premiere Pro"}},
        {"com.adobe.AfterEffects", "Adobe", {"After Effects"}},
        {"com.adobe.InDesign", "Adobe", {"InDesign"}},
        {"com.adobe.Acrobat.Pro", "Adobe", {"Acrobat"}},
        {"com.adobe.Reader", "Adobe", {"Acrobat", "Adobe Acrobat"}},
        {"com.microsoft.Word", "Microsoft", {"Word"}},
        {"com.microsoft.Excel", "Microsoft", {"Excel"}},
        {"com.microsoft.Powerpoint", "Microsoft", {"PowerPoint"}},
        {"com.microsoft.Outlook", "Microsoft", {"Outlook"}},
        {"com.microsoft.onenote.mac", "Microsoft", {"OneNote"}},
        {"com.microsoft.teams", "Microsoft", {"Teams"}},
    };
    // What the vendor's products share, never one product's.
    const std::pair<const char*, QStringList> sharedNames[] = {
        {"JetBrains", {QStringLiteral("Toolbox"), QStringLiteral("consentOptions")}},
        {"Adobe", {QStringLiteral("Common"), QStringLiteral("OOBE")}},
        {"Microsoft", {QStringLiteral("Office"), QStringLiteral("MAU2.0")}},
    };
    for (const VendorRoot& root : vendorRoots) {
        const QString library = QStringLiteral("~/") + QLatin1String(root.path) + u'/';
        for (const Product& p : products)
            for (const QString& folder : p.folders)
                f.folder(library + QLatin1String(p.vendor) + u'/' + folder);
        for (const auto& [vendor, names] : sharedNames)
            for (const QString& name : names)
                f.folder(library + QLatin1String(vendor) + u'/' + name);
    }

    QSet<const VendorRule*> named;
    for (const Product& p : products) {
        const QString id = QLatin1String(p.id);
        named.insert(builtIn.rule(id, id));
        const InstalledAppInfo app = f.app(QStringLiteral("/Applications/") + id + QStringLiteral(".app"), id);
        // JetBrains' tools keep nothing of theirs in Preferences.
        const bool jetBrains = QLatin1String(p.vendor) == QLatin1String("JetBrains");
        QList<AppUninstall::PathCandidate> expectedRows;
        for (const VendorRoot& root : std::span(vendorRoots, jetBrains ? 3 : 4)) {
            for (const QString& folder : p.folders)
                expectedRows.append({f.home.file(QLatin1String(root.path) + u'/' + QLatin1String(p.vendor) + u'/' + folder), root.kind,
                                     A::vendorProductRule, root.risk});
        }
        const auto found = AppUninstall::associatedURLs(app, ResidualCleanupScope::full, {app}, f.environment);
        EXPECT_EQ(vendorRowsOf(found), sortedRows(expectedRows)) << p.id << "\n" << describe(found);
    }
    // The table holds every product the pack names for these vendors.
    for (const VendorRule& rule : builtIn.rules) {
        const QString vendor = rule.vendorDir.value_or(QString());
        if (vendor == QLatin1String("JetBrains") || vendor == QLatin1String("Adobe") || vendor == QLatin1String("Microsoft"))
            EXPECT_TRUE(named.contains(&rule)) << rule.match.toStdString();
    }
}

// A pack whose one rule per vendor names every product's prefix, downloaded or an override alike,
// cannot tell the vendor's products apart: with another of the vendor's apps installed, whose
// rule is the same, every folder the prefixes find is that app's too and is listed as shared,
// kept; alone (beside an app of another vendor), the app's leftovers are what the rule finds.
TEST(LeftoverDiscovery, AVendorWideRuleKeepsWhatAnInstalledSiblingsRuleAlsoTakes)
{
    UninstallFixture f;
    const auto pack = VendorRules::decode(R"({"rules":[
        {"match":"com.jetbrains","vendorDir":"JetBrains","productPrefixes":["IdeaIC","PyCharmCE"],"sharedKeep":["Toolbox"],
         "locations":[{"root":"applicationSupport","risk":"settings"},{"root":"caches","risk":"recreatable"},
                      {"root":"logs","risk":"recreatable"}]},
        {"match":"com.adobe","vendorDir":"Adobe","productPrefixes":["Photoshop","Illustrator"],"sharedKeep":["Common"]},
        {"match":"com.microsoft","vendorDir":"Microsoft","productPrefixes":["Word","Excel"],"sharedKeep":["Office"]}]})");
    ASSERT_TRUE(pack);
    ASSERT_TRUE(pack->isValid());
    f.environment.vendorRules = *pack;
    const InstalledAppInfo stranger = f.app(QStringLiteral("/Applications/Stranger.app"), QStringLiteral("org.example.stranger"));
    struct Case {
        const char* vendor;
        const char* app;
        const char* sibling;
        const char* ownFolder;
        const char* siblingFolder;
        const char* sharedName;
        int roots;
    };
    const Case cases[] = {
        {"JetBrains", "com.jetbrains.pycharm.ce", "com.jetbrains.intellij.ce", "PyCharmCE2023.2", "IdeaIC2023.2", "Toolbox", 3},
        {"Adobe", "com.adobe.Photoshop", "com.adobe.illustrator", "Photoshop", "Illustrator", "Common", 4},
        {"Microsoft", "com.microsoft.Word", "com.microsoft.Excel", "Word", "Excel", "Office", 4},
    };
    for (const Case& c : cases) {
        const QString vendor = QLatin1String(c.vendor);
        const InstalledAppInfo app = f.app(QStringLiteral("~/Applications/") + QLatin1String(c.app) + QStringLiteral(".app"), QLatin1String(c.app));
        const InstalledAppInfo sibling =
            f.app(QStringLiteral("/Applications/") + QLatin1String(c.sibling) + QStringLiteral(".app"), QLatin1String(c.sibling));
        QList<AppUninstall::PathCandidate> alone;
        QList<AppUninstall::PathCandidate> shared;
        for (const VendorRoot& root : std::span(vendorRoots, c.roots)) {
            const QString library = QStringLiteral("~/") + QLatin1String(root.path) + u'/' + vendor + u'/';
            f.folder(library + QLatin1String(c.sharedName));
            for (const char* folder : {c.ownFolder, c.siblingFolder}) {
                const QString path = f.folder(library + QLatin1String(folder));
                alone.append({path, root.kind, A::vendorProductRule, root.risk});
                shared.append({path, root.kind, A::shared, R::shared});
            }
        }
        EXPECT_EQ(vendorRowsOf(AppUninstall::associatedURLs(app, ResidualCleanupScope::full, {stranger, app}, f.environment)),
                  sortedRows(alone)) << c.vendor;
        const QList<AssociatedFile> files =
            AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {stranger, sibling, app}, f.environment);
        QList<AppUninstall::PathCandidate> found;
        for (const AssociatedFile& file : files) {
            found.append({file.url, file.kind, file.attribution, file.dataRisk});
            if (file.url.contains(u'/' + vendor + u'/'))
                EXPECT_EQ(file.disposition, D::keep) << file.url.toStdString();
        }
        EXPECT_EQ(vendorRowsOf(found), sortedRows(shared)) << c.vendor << "\n" << describe(found);
    }
}

// Another app's rule shares only what its own search finds: its locations, its vendor folder and
// its prefixes. A pack's exact path that is such a folder is shared too; a second copy of the
// app elsewhere shares the product folders its rule finds (an exact path is held back only by
// its own keepWhileBundleIDsPresent), the app itself listed again shares nothing.
TEST(LeftoverDiscovery, AnotherAppsRuleSharesWhatItsOwnSearchFinds)
{
    UninstallFixture f;
    const auto pack = VendorRules::decode(R"({"rules":[
        {"match":"com.vendor","vendorDir":"Vendor","productPrefixes":["Suite","Viewer"],
         "exactPaths":[{"base":"userLibrary","path":"Caches/Vendor/Hub","kind":"cache","risk":"recreatable"}]},
        {"match":"com.vendor.viewer","vendorDir":"Vendor","productPrefixes":["Viewer"],
         "locations":[{"root":"caches","risk":"recreatable"}]},
        {"match":"com.vendor.hub","vendorDir":"Vendor","productPrefixes":["Hub"],
         "locations":[{"root":"caches","risk":"recreatable"}]},
        {"match":"com.other","vendorDir":"Other","productPrefixes":["Suite"]}]})");
    ASSERT_TRUE(pack);
    ASSERT_TRUE(pack->isValid());
    f.environment.vendorRules = *pack;
    auto app = [&](const char* where, const char* id) { return f.app(QLatin1String(where), QLatin1String(id)); };
    const InstalledAppInfo suite = app("/Applications/Suite.app", "com.vendor.suite");
    const InstalledAppInfo suiteCopy = app("~/Downloads/Suite.app", "com.vendor.suite");
    const InstalledAppInfo viewer = app("/Applications/Viewer.app", "com.vendor.viewer");
    const InstalledAppInfo hub = app("/Applications/Hub.app", "com.vendor.hub");
    const InstalledAppInfo other = app("/Applications/Other.app", "com.other.suite");
    const QString suiteSupport = f.folder(QStringLiteral("~/Library/Application Support/Vendor/Suite"));
    const QString suiteCaches = f.folder(QStringLiteral("~/Library/Caches/Vendor/Suite"));
    const QString viewerSupport = f.folder(QStringLiteral("~/Library/Application Support/Vendor/Viewer"));
    const QString viewerCaches = f.folder(QStringLiteral("~/Library/Caches/Vendor/Viewer"));
    const QString hubCaches = f.folder(QStringLiteral("~/Library/Caches/Vendor/Hub"));
    f.folder(QStringLiteral("~/Library/Caches/Other/Suite"));

    using Rows = QList<AppUninstall::PathCandidate>;
    const AppUninstall::PathCandidate ownSupport{suiteSupport, K::userData, A::vendorProductRule, R::userData};
    const AppUninstall::PathCandidate ownCaches{suiteCaches, K::caches, A::vendorProductRule, R::recreatable};
    const AppUninstall::PathCandidate ownViewerSupport{viewerSupport, K::userData, A::vendorProductRule, R::userData};
    const AppUninstall::PathCandidate ownViewerCaches{viewerCaches, K::caches, A::vendorProductRule, R::recreatable};
    const AppUninstall::PathCandidate ownHub{hubCaches, K::caches, A::vendorProductRule, R::recreatable};
    auto sharedRow = [](AppUninstall::PathCandidate row) {
        row.attribution = A::shared;
        row.risk = R::shared;
        return row;
    };
    struct Case {
        const char* what;
        QList<InstalledAppInfo> installed;
        Rows expected;
    };
    const Case cases[] = {
        {"alone", {suite}, {ownSupport, ownCaches, ownViewerSupport, ownViewerCaches, ownHub}},
        {"listed twice at its own place", {suite, suite}, {ownSupport, ownCaches, ownViewerSupport, ownViewerCaches, ownHub}},
        {"the viewer searches only caches", {suite, viewer}, {ownSupport, ownCaches, ownViewerSupport, sharedRow(ownViewerCaches), ownHub}},
        {"the hub's folder named as an exact path", {suite, hub}, {ownSupport, ownCaches, ownViewerSupport, ownViewerCaches, sharedRow(ownHub)}},
        {"another vendor's folder", {suite, other}, {ownSupport, ownCaches, ownViewerSupport, ownViewerCaches, ownHub}},
        {"a second copy",
         {suite, suiteCopy},
         {sharedRow(ownSupport), sharedRow(ownCaches), sharedRow(ownViewerSupport), sharedRow(ownViewerCaches), ownHub}},
    };
    for (const Case& c : cases) {
        const auto found = AppUninstall::associatedURLs(suite, ResidualCleanupScope::full, c.installed, f.environment);
        EXPECT_EQ(vendorRowsOf(found), sortedRows(c.expected)) << c.what << "\n" << describe(found);
    }
}

TEST(LeftoverDiscovery, HostileIdentifiersAndNamesSelectNothingOutsideTheirRows)
{
    UninstallFixture f;
    const QString bundle = f.bundle(QStringLiteral("~/Downloads/x.app"), QString());
    f.folder(QStringLiteral("~/Library/Caches/Other"));
    f.file(QStringLiteral("~/Library/Preferences/..plist"), 10);
    f.file(QStringLiteral("~/Library/Preferences/.plist"), 10);
    f.folder(QStringLiteral("~/Library/Application Support/Other"));
    f.folder(QStringLiteral("~/Library/Logs/Other"));
    const QString otherAgent = f.at(QStringLiteral("~/Library/LaunchAgents/com.other.agent.plist"));
    UninstallFixture::write(otherAgent, launchPlist(QStringLiteral("com.other.agent")));
    UninstallFixture::write(f.at(QStringLiteral("/Library/LaunchDaemons/com.plist")), launchPlist(QStringLiteral("com")));
    // What a safe name finds beside a hostile identifier: the name's own rows.
    const QString toolCaches = f.folder(QStringLiteral("~/Library/Caches/Tool"));
    const QString toolSupport = f.folder(QStringLiteral("~/Library/Application Support/Tool"));

    struct Case {
        const char* what;
        QString name;
        std::optional<QString> id;
    };
    const Case cases[] = {
        {"empty name", QString(), std::nullopt},
        {"dot-dot name", QStringLiteral(".."), std::nullopt},
        {"dot name", QStringLiteral("."), std::nullopt},
        {"slash name", QStringLiteral("a/../.."), std::nullopt},
        {"dot-dot identifier", QStringLiteral("Tool"), QStringLiteral("..")},
        {"slash identifier", QStringLiteral("Tool"), QStringLiteral("com.example/app")},
        {"colon identifier", QStringLiteral("Tool"), QStringLiteral("com:example")},
        {"vendor-wide identifier", QStringLiteral("Tool"), QStringLiteral("com")},
    };
    const QString home = f.home.path();
    for (const Case& c : cases) {
        const InstalledAppInfo app{bundle, c.name, c.id};
        // The bundle is always its row; a name that is one safe component finds its own rows too.
        QStringList expectedRows{bundle};
        if (c.name == QLatin1String("Tool"))
            expectedRows << toolCaches << toolSupport;
        QStringList found;
        for (const AssociatedFile& file :
             AppUninstall::associatedFiles(app, ResidualCleanupScope::full, {app}, f.environment)) {
            if (expectedRows.contains(file.url)) {
                found << file.url;
                continue;
            }
            // Whatever else is found lies inside one of the table's folders, never is one.
            EXPECT_TRUE(file.url.startsWith(home + QStringLiteral("/Library/")) || file.url.startsWith(f.system.path() + QStringLiteral("/Library/")))
                << c.what << ": " << file.url.toStdString();
            EXPECT_NE(QDir::cleanPath(file.url), QDir::cleanPath(home + QStringLiteral("/Library/Caches"))) << c.what;
            EXPECT_NE(QDir::cleanPath(file.url), QDir::cleanPath(home + QStringLiteral("/Library"))) << c.what;
            EXPECT_NE(file.disposition, D::automatic) << c.what << ": " << file.url.toStdString();
            EXPECT_NE(file.disposition, D::askForUserData) << c.what << ": " << file.url.toStdString();
        }
        found.sort();
        expectedRows.sort();
        EXPECT_EQ(found.join(u'\n').toStdString(), expectedRows.join(u'\n').toStdString()) << c.what;
    }
}

TEST(LeftoverDiscovery, SafeComponents)
{
    for (const char* good : {"com.example.app", "Tool", "com.example.app.", "a b"})
        EXPECT_TRUE(AppUninstall::isSafeIdentifier(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", ".", "..", "com/x", "com:x"})
        EXPECT_FALSE(AppUninstall::isSafeIdentifier(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(AppUninstall::isSafeIdentifier(QStringLiteral("com") + QChar(0) + QStringLiteral("x")));
    EXPECT_TRUE(AppUninstall::isSafeName(QStringLiteral("Tool:2")));
    EXPECT_FALSE(AppUninstall::isSafeName(QStringLiteral("..")));
    EXPECT_FALSE(AppUninstall::isSafeName(QString()));
}

}  // namespace
}  // namespace hl
