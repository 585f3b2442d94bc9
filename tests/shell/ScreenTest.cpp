// Screen identities, titles, the capability gate and the sidebar's rows per edition.
#include "shell/Screen.h"

#include <gtest/gtest.h>

using hl::DistributionCapabilities;
using hl::Screen;
namespace Screens = hl::Screens;

TEST(Screen, RawValuesAreTheCaseNamesAndRoundTrip)
{
    // The order counts as well as the spelling: each entry is compared with allCases() at the same
    // index, so a new screen needs its raw value here at the position it takes there.
    const QStringList expected{"overview", "scan", "large", "dup", "uninstall", "advanced", "security", "privacy",
                               "startup", "systemData", "diskMap", "performance", "accessDiagnostics", "log",
                               "settings"};
    // Stops the test on a mismatch, since the loop below indexes allCases() by the length of this
    // list.
    ASSERT_EQ(Screens::allCases().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const Screen s = Screens::allCases().at(i);
        EXPECT_EQ(Screens::id(s), expected.at(i));
        EXPECT_EQ(Screens::fromRawValue(expected.at(i)), s);
    }
}

TEST(Screen, UnknownOrWronglyCasedRawValuesGiveNoScreen)
{
    // The lookup is exact: "diskmap" misses diskMap by one capital, spaces around a name are not
    // trimmed, and empty text gives an empty optional rather than a default screen.
    for (const char* text : {"Overview", "DISKMAP", "diskmap", "", " overview", "overview ", "hub"})
        EXPECT_FALSE(Screens::fromRawValue(QString::fromLatin1(text)).has_value()) << text;
}

TEST(Screen, TitlesAndAdvancedFamily)
{
    EXPECT_EQ(Screens::title(Screen::overview), QStringLiteral("概览"));
    EXPECT_EQ(Screens::title(Screen::startup), QStringLiteral("后台项目管理"));
    EXPECT_EQ(Screens::title(Screen::accessDiagnostics), QStringLiteral("权限与访问诊断"));
    EXPECT_EQ(Screens::title(Screen::log), QStringLiteral("操作记录"));
    const QList<Screen> family{Screen::security, Screen::privacy, Screen::startup,
                               Screen::systemData, Screen::diskMap, Screen::performance};
    // List equality compares order too, so moving a screen within the family fails here.
    EXPECT_EQ(Screens::advancedFamily(), family);
    EXPECT_FALSE(Screens::isAdvanced(Screen::accessDiagnostics));
}

TEST(Screen, DirectEditionOffersEveryScreen)
{
    const auto caps = DistributionCapabilities::direct();
    EXPECT_FALSE(caps.requiresAuthorizedScanFolders);
    EXPECT_EQ(caps.appRemovalStrategy, hl::AppRemovalStrategy::permanent);
    EXPECT_EQ(caps.residualCleanupScope, hl::ResidualCleanupScope::full);
    for (Screen s : Screens::allCases())
        EXPECT_TRUE(Screens::isOffered(s, caps)) << Screens::id(s).toStdString();
    // Offered is not the same as listed: all 15 screens pass the gate above, but the sidebar's
    // primary rows are these six, in this order.
    EXPECT_EQ(hl::SidebarNav::primary(caps),
              (QList<Screen>{Screen::overview, Screen::scan, Screen::large, Screen::dup, Screen::uninstall,
                             Screen::advanced}));
}

TEST(Screen, GateFollowsEachFlag)
{
    const auto none = DistributionCapabilities::nothing();
    // Pairs a screen with a pointer to the flag that opens it, so that one loop can set a
    // different flag for each row.
    struct Case {
        Screen screen;
        bool DistributionCapabilities::*flag;
    };
    const Case cases[] = {
        {Screen::uninstall, &DistributionCapabilities::supportsAppRemoval},
        {Screen::security, &DistributionCapabilities::supportsSecurityScanning},
        {Screen::privacy, &DistributionCapabilities::supportsBrowserPrivacyCleanup},
        {Screen::startup, &DistributionCapabilities::supportsThirdPartyStartupManagement},
        {Screen::systemData, &DistributionCapabilities::supportsSystemDataAnalysis},
        {Screen::diskMap, &DistributionCapabilities::supportsDiskMap},
        {Screen::performance, &DistributionCapabilities::supportsPerformanceDiagnostics},
        {Screen::accessDiagnostics, &DistributionCapabilities::supportsAccessDiagnostics},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row: with flags of earlier rows still set, the test could not tell
        // which one opened the screen.
        auto caps = none;
        EXPECT_FALSE(Screens::isOffered(c.screen, caps));
        caps.*(c.flag) = true;
        EXPECT_TRUE(Screens::isOffered(c.screen, caps)) << Screens::id(c.screen).toStdString();
    }
    // These six need no flag. Screen::advanced is in neither list, as more than one flag can open
    // it; the next test covers it.
    for (Screen s : {Screen::overview, Screen::scan, Screen::large, Screen::dup, Screen::log, Screen::settings})
        EXPECT_TRUE(Screens::isOffered(s, none));
}

TEST(Screen, AdvancedNeedsOneOfTheSixFlagsNotThreatRemediation)
{
    auto onlyPerformance = DistributionCapabilities::nothing();
    onlyPerformance.supportsPerformanceDiagnostics = true;
    EXPECT_TRUE(Screens::isOffered(Screen::advanced, onlyPerformance));

    auto onlyRemediation = DistributionCapabilities::nothing();
    onlyRemediation.supportsThreatRemediation = true;
    // Remediation alone opens neither screen: security waits for supportsSecurityScanning, and
    // advanced does not count this flag among its tools.
    EXPECT_FALSE(Screens::isOffered(Screen::advanced, onlyRemediation));
    EXPECT_FALSE(Screens::isOffered(Screen::security, onlyRemediation));
}

TEST(Screen, SidebarWithoutRemovalOrAdvancedToolsKeepsTheFirstFour)
{
    EXPECT_EQ(hl::SidebarNav::primary(DistributionCapabilities::nothing()),
              (QList<Screen>{Screen::overview, Screen::scan, Screen::large, Screen::dup}));
    auto diskMapOnly = DistributionCapabilities::nothing();
    diskMapOnly.supportsDiskMap = true;
    // One tool's flag is enough to bring in the advanced row, and it ends the list.
    EXPECT_EQ(hl::SidebarNav::primary(diskMapOnly).last(), Screen::advanced);
}
