// Finding an app's own uninstaller: the name test, sibling before nested, the depth bound, and
// the same-team check through a fake inspector (nothing is signed on this platform).
#include "UninstallFixture.h"
#include "features/uninstall/OfficialUninstaller.h"

#include <QFile>
#include <QHash>
#include <QTest>

#include <gtest/gtest.h>

namespace hl {
namespace {

using test::UninstallFixture;
namespace D = OfficialUninstallerDiscovery;

// The status is fixed at Valid, so the team is the one thing a caller varies. An absent team and
// an empty one stay distinct inputs.
AppInspection signedBy(const QString& path, const std::optional<QString>& team)
{
    AppInspection inspection;
    inspection.bundleURL = path;
    inspection.signingStatus = AppSigningStatus::Valid;
    inspection.teamIdentifier = team;
    return inspection;
}

// Every bundle is validly signed by TEAM unless listed otherwise.
D::Inspector fakeInspector(QHash<QString, QString> otherTeams = {})
{
    // The map is captured by value, so the returned inspector stays usable after the argument is
    // gone.
    return [otherTeams](const QString& path) {
        // Keys are full bundle paths as the fixture returned them. With {sibling: OTHER}, that one
        // bundle reports OTHER and the rest TEAM.
        return signedBy(path, otherTeams.value(path, QStringLiteral("TEAM")));
    };
}

// Foo.app starts alone in its own folder, so the uninstallers found are those a test adds.
struct Target {
    UninstallFixture f;
    InstalledAppInfo app;
    AppInspection inspection;

    Target()
    {
        app = {f.bundle(QStringLiteral("/Applications/Foo/Foo.app"), QStringLiteral("com.example.foo")), QStringLiteral("Foo"),
               QStringLiteral("com.example.foo")};
        // Needs app.url, so it has to follow the assignment above.
        inspection = signedBy(app.url, QStringLiteral("TEAM"));
    }
};

TEST(OfficialUninstaller, NameTest)
{
    // Case does not matter, one "l" is enough, and the Chinese name has to be read as UTF-8.
    for (const char* yes : {"Uninstall Foo.app", "FOO UNINSTALLER.APP", "卸载程序.app", "uninstal.app", "Foo Uninstall.App"})
        EXPECT_TRUE(D::isUninstallerName(QString::fromUtf8(yes))) << yes;
    // The near misses: the right word with another suffix, the word with no suffix, "install"
    // without "un", and a stem cut before "uninstal".
    for (const char* no : {"Foo.app", "Uninstall Foo.pkg", "Uninstall", "Installer.app", "Uninst.app"})
        EXPECT_FALSE(D::isUninstallerName(QString::fromUtf8(no))) << no;
}

TEST(OfficialUninstaller, TheDefaultInspectorOffersNothing)
{
    Target t;
    // The name and place are right, so the refusals below come from the inspection.
    t.f.bundle(QStringLiteral("/Applications/Foo/Uninstall Foo.app"), QStringLiteral("com.example.foo.uninstall"));
    EXPECT_FALSE(D::find(t.app, AppInspection::inspect(t.app.url)));
    // The target is vouched for by hand here, so the refusal has to come from inspecting the
    // candidate.
    EXPECT_FALSE(D::find(t.app, t.inspection));
}

TEST(OfficialUninstaller, AnUntrustedTargetNeverGetsOne)
{
    Target t;
    t.f.bundle(QStringLiteral("/Applications/Foo/Uninstall.app"), QStringLiteral("com.example.u"));
    for (const AppSigningStatus status : {AppSigningStatus::Invalid, AppSigningStatus::Unsigned, AppSigningStatus::Unavailable}) {
        // The copy keeps team TEAM, so the status alone causes the refusal.
        AppInspection inspection = t.inspection;
        inspection.signingStatus = status;
        EXPECT_FALSE(D::find(t.app, inspection, fakeInspector()));
    }
    for (const std::optional<QString>& team : {std::optional<QString>{}, std::optional<QString>{QString()}})
        EXPECT_FALSE(D::find(t.app, signedBy(t.app.url, team), fakeInspector()));
    // The control: the same sibling is found once the target's inspection is intact.
    EXPECT_TRUE(D::find(t.app, t.inspection, fakeInspector()));
}

TEST(OfficialUninstaller, SiblingFirstWithItsDisplayName)
{
    Target t;
    const QString sibling = t.f.bundle(QStringLiteral("/Applications/Foo/Uninstall Foo.app"), QStringLiteral("com.example.u"),
                                       {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Remove Foo")}});
    // This one would qualify too and loses only because siblings are looked at first.
    t.f.bundle(QStringLiteral("/Applications/Foo/Foo.app/Contents/Resources/Uninstall.app"), QStringLiteral("com.example.n"));
    // The name would pass, and a plain sort puts the dot ahead of "U", so the result below shows
    // hidden entries are skipped.
    t.f.bundle(QStringLiteral("/Applications/Foo/.Uninstall Hidden.app"), QStringLiteral("com.example.h"));
    EXPECT_EQ(D::find(t.app, t.inspection, fakeInspector()), (OfficialUninstallerInfo{sibling, QStringLiteral("Remove Foo")}));

    // Without a display name the file name stands; another team's sibling is passed over.
    UninstallFixture::write(sibling + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(QVariantMap{}));
    EXPECT_EQ(D::find(t.app, t.inspection, fakeInspector())->name, QStringLiteral("Uninstall Foo"));
    const auto nested = D::find(t.app, t.inspection, fakeInspector({{sibling, QStringLiteral("OTHER")}}));
    // Stops here on an empty result, which the next line would dereference.
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->url, t.app.url + QStringLiteral("/Contents/Resources/Uninstall.app"));
}

TEST(OfficialUninstaller, NestedShallowerFirstAndNoDeeperThanFour)
{
    Target t;
    // Depth counts from this folder: a is 1, b is 2, c is 3 and the bundle inside c is 4. Adding d
    // makes it 5, past the bound.
    const QString resources = QStringLiteral("/Applications/Foo/Foo.app/Contents/Resources/");
    const QString depth4 = t.f.bundle(resources + QStringLiteral("a/b/c/Uninstall Deep.app"), QStringLiteral("com.example.d4"));
    t.f.bundle(resources + QStringLiteral("a/b/c/d/Uninstall Deeper.app"), QStringLiteral("com.example.d5"));
    // At depth 2 this would beat depth4 if the search went inside packages.
    t.f.bundle(resources + QStringLiteral("Pack.bundle/Uninstall Inside.app"), QStringLiteral("com.example.p"));
    EXPECT_EQ(D::nestedUninstallers(t.f.at(resources)), QStringList{depth4});
    EXPECT_EQ(D::find(t.app, t.inspection, fakeInspector())->url, depth4);

    // Depth 2 below Helpers beats depth 4 below Resources, so depth is compared across the folders
    // of Contents.
    const QString shallow = t.f.bundle(QStringLiteral("/Applications/Foo/Foo.app/Contents/Helpers/x/Uninstall.app"), QStringLiteral("com.example.s"));
    EXPECT_EQ(D::find(t.app, t.inspection, fakeInspector())->url, shallow);
    EXPECT_TRUE(D::nestedUninstallers(t.f.at(QStringLiteral("/Applications/Foo/Foo.app/Contents/Missing"))).isEmpty());
}

TEST(OfficialUninstaller, TheAppIsNeverItsOwnUninstaller)
{
    // The app's name passes the name test and its signature and team match, so only its being the
    // target itself rules it out.
    UninstallFixture f;
    const InstalledAppInfo app{f.bundle(QStringLiteral("/Applications/Uninstaller.app"), QStringLiteral("com.example.un")),
                               QStringLiteral("Uninstaller"), QStringLiteral("com.example.un")};
    EXPECT_FALSE(D::find(app, signedBy(app.url, QStringLiteral("TEAM")), fakeInspector()));
}

TEST(OfficialUninstaller, LaunchStartsTheBundleExecutable)
{
    UninstallFixture f;
    const QString bundle = f.bundle(QStringLiteral("/Applications/Uninstall Foo.app"), QStringLiteral("com.example.u"));
    const QString marker = f.at(QStringLiteral("/started"));
    const QString executable = bundle + QStringLiteral("/Contents/MacOS/Main");
    // The shell creates the marker empty before echo fills it, which is why the wait below checks
    // the size and not mere existence.
    UninstallFixture::write(executable, "#!/bin/sh\necho \"$PWD\" > '" + QFile::encodeName(marker) + "'\n");
    QFile::setPermissions(executable, QFile::permissions(executable) | QFileDevice::ExeOwner);

    QString error;
    ASSERT_TRUE(D::launch({bundle, QStringLiteral("Uninstall Foo")}, &error)) << error.toStdString();
    // The started program runs on its own, so its effect has to be polled for. A new QFileInfo
    // each time avoids a cached size.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(marker).size() > 0; }, 10000));

    // With the bundle gone the same call has to return false and give a reason.
    ASSERT_TRUE(QDir(bundle).removeRecursively());
    EXPECT_FALSE(D::launch({bundle, QStringLiteral("Uninstall Foo")}, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace hl
