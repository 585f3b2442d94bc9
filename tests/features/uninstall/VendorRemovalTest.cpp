// A vendor's removal path from the rule pack, with a fake inspector for the signature checks.
#include "UninstallFixture.h"
#include "features/uninstall/VendorRemoval.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace hl {
namespace {

using test::UninstallFixture;
namespace V = VendorOfficialRemovalResolver;

// Runs the vendor removal lookup against app bundles laid out by a fixture. Signature facts reach
// resolve in two ways: a ready inspection describes the target, and an inspector callback answers
// for other apps, such as a manager. Both default to a valid signature from the same team, so a
// test changes just the side it is about. Rules start from one builder, are edited by the test,
// and are wrapped in a pack for the call. The environment passed in comes from the same fixture
// that made the bundles.
AppInspection inspection(AppSigningStatus status, std::optional<QString> team = QStringLiteral("TEAM"))
{
    AppInspection result;
    result.signingStatus = status;
    result.teamIdentifier = std::move(team);
    return result;
}

// Ignores the path and gives the same answer for whatever app is asked about. Its team equals the
// default of inspection(), so a same-team requirement passes unless a test changes one side.
V::Inspector sameTeam()
{
    return [](const QString&) { return inspection(AppSigningStatus::Valid); };
}

// Leaves manager names, manager IDs and path fragments unset; tests fill in what they need. The
// target ID must stay the one that Suite gives its bundle, since that ties the rule to the app.
VendorOfficialRemovalRule rule(VendorOfficialRemovalMethod method)
{
    VendorOfficialRemovalRule r;
    r.id = QStringLiteral("vendor-suite");
    r.targetBundleIDs = {QStringLiteral("com.vendor.suite")};
    r.method = method;
    r.menuPath = {QStringLiteral("Suite"), QStringLiteral("Uninstall Suite…")};
    r.sourceURL = QStringLiteral("https://vendor.example/uninstall");
    return r;
}

// The pack holds a copy of the rule, so a test that edits its rule has to wrap it again before the
// next resolve.
VendorRules rulesWith(const VendorOfficialRemovalRule& r)
{
    VendorRules rules;
    rules.officialRemovalRules = std::vector<VendorOfficialRemovalRule>{r};
    return rules;
}

// Keeps a fixture together with one target bundle made inside it. The app's url is the path
// returned by bundle(), not the one asked for.
struct Suite {
    UninstallFixture f;
    InstalledAppInfo app;
    Suite(const QString& where = QStringLiteral("/Applications/Suite.app"))
    {
        app = {f.bundle(where, QStringLiteral("com.vendor.suite")), QStringLiteral("Suite"), QStringLiteral("com.vendor.suite")};
    }
};

TEST(VendorRemoval, OpenMainAppGivesTheTargetAsPassed)
{
    Suite s;
    InstalledAppInfo passed = s.app;
    // Names the same bundle with a redundant ./ in the path. The result is compared with this
    // spelling, so returning a tidied path would fail.
    passed.url = s.f.at(QStringLiteral("/Applications/./Suite.app"));
    const auto info = V::resolve(passed, inspection(AppSigningStatus::Valid), rulesWith(rule(VendorOfficialRemovalMethod::OpenMainApp)),
                                 sameTeam(), s.f.environment);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ruleID, QStringLiteral("vendor-suite"));
    EXPECT_EQ(info->applicationURL, passed.url);
    EXPECT_EQ(info->applicationName, QStringLiteral("Suite"));
    EXPECT_EQ(info->menuPath, rule(VendorOfficialRemovalMethod::OpenMainApp).menuPath);
    EXPECT_EQ(info->sourceURL, QUrl(QStringLiteral("https://vendor.example/uninstall")));
}

TEST(VendorRemoval, NothingWithoutAValidTargetSignatureOrASource)
{
    Suite s;
    const VendorRules rules = rulesWith(rule(VendorOfficialRemovalMethod::OpenMainApp));
    // The real inspector: nothing is signed here.
    EXPECT_FALSE(V::resolve(s.app, AppInspection::inspect(s.app.url), rules, &AppInspection::inspect, s.f.environment));
    // The inspector still answers Valid here, so the refusal comes from the target's own status.
    for (const AppSigningStatus status : {AppSigningStatus::Invalid, AppSigningStatus::Unsigned, AppSigningStatus::Unavailable})
        EXPECT_FALSE(V::resolve(s.app, inspection(status), rules, sameTeam(), s.f.environment));
    VendorOfficialRemovalRule noSource = rule(VendorOfficialRemovalMethod::OpenMainApp);
    // The same rule resolves in the test above, so the cleared source is the one thing that can
    // turn it down.
    noSource.sourceURL.clear();
    EXPECT_FALSE(V::resolve(s.app, inspection(AppSigningStatus::Valid), rulesWith(noSource), sameTeam(), s.f.environment));
    EXPECT_FALSE(V::resolve(s.app, inspection(AppSigningStatus::Valid), VendorRules::empty(), sameTeam(), s.f.environment));
}

TEST(VendorRemoval, PathFragmentsIgnoreCaseAndAccentsAndSeeThroughLinks)
{
    Suite s(QStringLiteral("/Applications/vendor süite/Suite.app"));
    VendorOfficialRemovalRule r = rule(VendorOfficialRemovalMethod::OpenMainApp);
    // Differs from the folder "vendor süite" in both case and accent, so a plain substring search
    // would miss it.
    r.requiredTargetPathFragments = {QStringLiteral("Vendor Suite")};
    EXPECT_TRUE(V::targetPathMeetsRequirements(s.app.url, r));
    // The link's own path lacks the fragment; only the bundle it points to has it. The match below
    // therefore depends on resolving the link.
    const QString link = s.f.at(QStringLiteral("/Applications/Linked.app"));
    ASSERT_EQ(::symlink(QFile::encodeName(s.app.url).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_TRUE(V::targetPathMeetsRequirements(link, r));
    EXPECT_FALSE(V::targetPathMeetsRequirements(s.f.at(QStringLiteral("/Applications/Other/Suite.app")), r));
    r.requiredTargetPathFragments.clear();
    // With no fragments required, a path passes wherever it is.
    EXPECT_TRUE(V::targetPathMeetsRequirements(QStringLiteral("/anywhere/Suite.app"), r));
}

TEST(VendorRemoval, ManagerByNameFolderOrderFirstWithItsName)
{
    Suite s;
    const QString b = s.f.bundle(QStringLiteral("/Applications/B.app"), QStringLiteral("com.vendor.b"),
                                 {{QStringLiteral("CFBundleName"), QStringLiteral("Bee Manager")}});
    s.f.bundle(QStringLiteral("/Applications/Utilities/A.app"), QStringLiteral("com.vendor.a"));
    VendorOfficialRemovalRule r = rule(VendorOfficialRemovalMethod::OpenManagerApp);
    // A is listed first but lies in Applications/Utilities, while B lies in Applications itself. B
    // must win, so the order of folders outranks the order of names. B is matched by its file
    // name, as its CFBundleName is "Bee Manager".
    r.managerAppNames = {QStringLiteral("A"), QStringLiteral("B")};
    const auto info = V::resolve(s.app, inspection(AppSigningStatus::Valid), rulesWith(r), sameTeam(), s.f.environment);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->applicationURL, b);
    EXPECT_EQ(info->applicationName, QStringLiteral("Bee Manager"));

    // No names in its Info.plist: the file name.
    UninstallFixture::write(b + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(QVariantMap{}));
    // The emptied plist also takes away B's bundle ID, so B.app is still found by file name alone
    // and gives the name B.
    EXPECT_EQ(V::resolve(s.app, inspection(AppSigningStatus::Valid), rulesWith(r), sameTeam(), s.f.environment)->applicationName,
              QStringLiteral("B"));
}

TEST(VendorRemoval, ManagerChecks)
{
    Suite s;
    // Placed in the home Applications folder, so the search has to look there as well as in
    // /Applications.
    const QString manager = s.f.bundle(QStringLiteral("~/Applications/Suite Manager.app"), QStringLiteral("com.vendor.manager"),
                                       {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Manager")}});
    VendorOfficialRemovalRule r = rule(VendorOfficialRemovalMethod::OpenManagerApp);
    // No bundle has the first ID, so the search must go on to the second instead of giving up.
    r.managerBundleIDs = {QStringLiteral("com.vendor.none"), QStringLiteral("com.vendor.manager")};
    r.requiresSameTeamID = true;
    const AppInspection target = inspection(AppSigningStatus::Valid);

    const auto found = V::resolve(s.app, target, rulesWith(r), sameTeam(), s.f.environment);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->applicationURL, manager);
    EXPECT_EQ(found->applicationName, QStringLiteral("Manager"));

    // Builds an inspector with a fixed answer. The inner lambda captures by value because it
    // outlives this call's parameters.
    auto managerSignedAs = [](AppSigningStatus status, std::optional<QString> team) -> V::Inspector {
        return [=](const QString&) { return inspection(status, team); };
    };
    // The next four calls each break one condition: an unsigned manager with the right team, a
    // valid manager of another team, a target with no team, and a target whose team is an empty
    // string.
    EXPECT_FALSE(V::resolve(s.app, target, rulesWith(r), managerSignedAs(AppSigningStatus::Unsigned, QStringLiteral("TEAM")), s.f.environment));
    EXPECT_FALSE(V::resolve(s.app, target, rulesWith(r), managerSignedAs(AppSigningStatus::Valid, QStringLiteral("OTHER")), s.f.environment));
    EXPECT_FALSE(V::resolve(s.app, inspection(AppSigningStatus::Valid, std::nullopt), rulesWith(r), sameTeam(), s.f.environment));
    EXPECT_FALSE(V::resolve(s.app, inspection(AppSigningStatus::Valid, QString()), rulesWith(r), sameTeam(), s.f.environment));
    r.requiresSameTeamID = false;
    // Once the same-team rule is off, a target with no team and a manager signed by OTHER are
    // accepted together.
    EXPECT_TRUE(V::resolve(s.app, inspection(AppSigningStatus::Valid, std::nullopt), rulesWith(r),
                           managerSignedAs(AppSigningStatus::Valid, QStringLiteral("OTHER")), s.f.environment));

    // A manager that is the target itself is no manager.
    r.managerBundleIDs = {QStringLiteral("com.vendor.suite")};
    EXPECT_FALSE(V::resolve(s.app, target, rulesWith(r), sameTeam(), s.f.environment));
    r.managerBundleIDs.clear();
    // The rule sets no manager names either, so with the IDs cleared there is nothing to search
    // for.
    EXPECT_FALSE(V::resolve(s.app, target, rulesWith(r), sameTeam(), s.f.environment));
}

}  // namespace
}  // namespace hl
