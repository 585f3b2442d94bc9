// The Full Disk Access onboarding in the main window (shown only while the injected probe says
// missing, the relaunch offer after the settings button, re-check on activation, skip) and the
// folder authorization prompt card.
#include "AccessViewFixture.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// The QML module is linked in statically. This reference makes the linker keep the plugin, and
// without it the module's types would not be found when a window loads its QML.
Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using hl::test::OnboardingWindow;
using hl::test::PromptWindow;
using hl::test::ShellWindow;

// Each round sets the probe's answer before the window is built, so the first display must already
// follow it. The state object and the item tree are both checked, because a correct flag alone
// does not prove that the view was created or left out.
TEST_F(OnboardingWindow, ShownOnlyWhileTheProbeSaysMissing)
{
    for (const bool access : {true, false}) {
        SCOPED_TRACE(access ? "granted" : "missing");
        granted = access;
        ShellWindow shell;
        loadWindow(shell);
        EXPECT_EQ(shell.app->showOnboarding(), !access);
        EXPECT_EQ(shell.find(QStringLiteral("onboardingView")) != nullptr, !access);
        // The sidebar and the screens only without the onboarding.
        EXPECT_EQ(shell.findAll(QStringLiteral("navRowBackground")).size(), access ? 8 : 0);
    }
}

// Follows a single window from its first appearance through the settings button to the relaunch,
// so each step depends on the clicks before it.
TEST_F(OnboardingWindow, TextsAndTheRelaunchOfferAfterTheSettingsButton)
{
    ShellWindow shell;
    loadWindow(shell);
    ASSERT_NE(shell.find(QStringLiteral("onboardingView")), nullptr);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("onboardingTitle"))), QStringLiteral("开启「完整磁盘访问」"));
    // The whole list is compared, so a missing, additional or reordered step fails here.
    EXPECT_EQ(shell.texts(QStringLiteral("onboardingStepText")),
              (QStringList{QStringLiteral("点击下方按钮，打开「隐私与安全性 › 完整磁盘访问」"),
                           QStringLiteral("在列表中找到并打开 Harrowlight 的开关"),
                           QStringLiteral("返回本应用，将自动检测授权状态")}));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("onboardingNote"))),
              QStringLiteral("授予后，可能需要重新启动 Harrowlight 才能生效。"));

    // First appearance: only "later" below the settings button.
    EXPECT_EQ(shell.find(QStringLiteral("onboardingRelaunchButton")), nullptr);
    EXPECT_EQ(shell.texts(QStringLiteral("onboardingSkipButton")), QStringList{QStringLiteral("稍后再说")});

    // The page cannot be opened here (nothing accepts the links): the offer comes all the same.
    QQuickItem* primary = shell.find(QStringLiteral("onboardingPrimaryButton"));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(ShellWindow::text(primary), QStringLiteral("打开系统设置授权"));
    shell.click(primary);
    // The relaunch button does not exist before the click, so the window needs time to create it.
    // It is looked up only afterwards, and the skip button is fetched then too, so that both
    // positions belong to the new layout.
    shell.settle(100);
    EXPECT_EQ(openedUrls.size(), 2);  // both settings links tried, in vain
    QQuickItem* relaunch = shell.find(QStringLiteral("onboardingRelaunchButton"));
    QQuickItem* skip = shell.find(QStringLiteral("onboardingSkipButton"));
    ASSERT_NE(relaunch, nullptr);
    ASSERT_NE(skip, nullptr);
    EXPECT_EQ(ShellWindow::text(relaunch), QStringLiteral("重新启动应用"));
    // To the left of "later", on the same line.
    EXPECT_LT(relaunch->mapToScene({0, 0}).x() + relaunch->width(), skip->mapToScene({0, 0}).x());
    EXPECT_EQ(relaunch->mapToScene({0, 0}).y(), skip->mapToScene({0, 0}).y());
    // Pressing the settings button is not a grant: the onboarding stays until a probe reports
    // access or the user skips.
    EXPECT_TRUE(shell.app->showOnboarding());

    shell.click(relaunch);
    // One click must both start a new copy and end this one. The fixture only counts the two
    // requests, which is why the test can go on after them.
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(terminations, 1);
}

TEST_F(OnboardingWindow, ActivationRechecksAndClosesOnlyOnceGranted)
{
    ShellWindow shell;
    loadWindow(shell);
    // Loading the window may already have probed, so the check is for growth from this point and
    // not for a fixed total.
    const int before = probes;
    activate();
    shell.settle(100);
    EXPECT_GT(probes, before);
    EXPECT_TRUE(shell.app->showOnboarding());
    EXPECT_NE(shell.find(QStringLiteral("onboardingView")), nullptr);
    ASSERT_FALSE(events.empty());
    // The last event is read, since earlier checks may have logged the same name. A check is
    // logged even when its answer is still negative.
    EXPECT_EQ(events.back().name, QStringLiteral("full_disk_access_checked"));
    EXPECT_EQ(events.back().metadata.at(QStringLiteral("granted")), QStringLiteral("false"));

    // Granted in the settings: the return to the program closes the onboarding without a click.
    granted = true;
    activate();
    shell.settle(200);
    EXPECT_FALSE(shell.app->showOnboarding());
    EXPECT_EQ(shell.find(QStringLiteral("onboardingView")), nullptr);
    EXPECT_EQ(shell.findAll(QStringLiteral("navRowBackground")).size(), 8);
    // Closing through a grant must not be counted as a skip, or the two outcomes could not be told
    // apart in the events.
    EXPECT_EQ(count(QStringLiteral("full_disk_access_onboarding_skipped")), 0);
}

TEST_F(OnboardingWindow, SkipLogsOnceShowsTheMainLayoutAndIsNotRemembered)
{
    {
        // The inner scope destroys this window before the second one is built. The recorded events
        // belong to the fixture and outlive it.
        ShellWindow shell;
        loadWindow(shell);
        QQuickItem* skip = shell.find(QStringLiteral("onboardingSkipButton"));
        ASSERT_NE(skip, nullptr);
        shell.click(skip);
        shell.settle(200);
        EXPECT_FALSE(shell.app->showOnboarding());
        EXPECT_EQ(shell.find(QStringLiteral("onboardingView")), nullptr);
        EXPECT_EQ(shell.findAll(QStringLiteral("navRowBackground")).size(), 8);
        EXPECT_EQ(shell.app->screenId(), QStringLiteral("overview"));
        // A late second skip (the view already gone) is not another one.
        shell.app->skipOnboarding();
        EXPECT_EQ(count(QStringLiteral("full_disk_access_onboarding_skipped")), 1);
        const auto skipped = std::find_if(events.begin(), events.end(), [](const hl::test::RecordedEvent& e) {
            return e.name == QStringLiteral("full_disk_access_onboarding_skipped");
        });
        // Stops the test before the iterator is dereferenced below.
        ASSERT_NE(skipped, events.end());
        EXPECT_EQ(skipped->category, hl::DiagnosticCategory::Permission);
        EXPECT_TRUE(skipped->metadata.empty());
    }
    // The next launch, still without the permission, asks again; the offer starts hidden.
    ShellWindow shell;
    // A new window with a new state object stands for the next launch. A skip stored anywhere the
    // two share would show up here as a missing onboarding.
    loadWindow(shell);
    EXPECT_TRUE(shell.app->showOnboarding());
    EXPECT_NE(shell.find(QStringLiteral("onboardingView")), nullptr);
    EXPECT_EQ(shell.find(QStringLiteral("onboardingRelaunchButton")), nullptr);
}

// The Chinese texts are the lookup keys for the other languages. The language changes while the
// window is already open, so the texts on display must be looked up again without reloading the
// view.
TEST_F(OnboardingWindow, OtherLanguagesLookUpTheChineseTexts)
{
    ShellWindow shell;
    loadWindow(shell);
    shell.language.set(QStringLiteral("en"));
    shell.settle(300);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("onboardingTitle"))), QStringLiteral("Turn On Full Disk Access"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("onboardingPrimaryButton"))),
              QStringLiteral("Open System Settings"));
    EXPECT_EQ(shell.texts(QStringLiteral("onboardingSkipButton")), QStringList{QStringLiteral("Not Now")});
}

// The service is a function that supplies the centre, not the centre itself. The counter is read
// right after construction, before the getter is used, so the one call must come from building the
// state.
TEST(AppStateAccess, TheChooserCentreIsTakenOnceWhileBuilding)
{
    int taken = 0;
    hl::AppStateServices services;
    services.scanDirectoryAccess = [&taken] {
        ++taken;
        return nullptr;
    };
    hl::AppState app(std::move(services));
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(app.scanDirectoryAccess(), nullptr);
    EXPECT_EQ(app.property("scanDirectoryAccess").value<QObject*>(), nullptr);

    // With no function supplied, the state must still build and report no centre, instead of
    // calling an empty function.
    hl::AppState unwired{hl::AppStateServices{}};
    EXPECT_EQ(unwired.scanDirectoryAccess(), nullptr);
}

namespace {

// Two tests rely on this text: it must be too long for one line at a width of 390, and it must
// have no English entry. Check both when changing it.
const QString kLongMessage = QStringLiteral(
    "扫描需要你授权的目录。请选择包含要扫描内容的文件夹，Harrowlight 只会读取你选中的位置，不会访问其他任何地方。"
    "之后随时可以在设置中移除已授权的目录。");

}  // namespace

TEST(AuthorizedScanFolderPrompt, EveryPressCallsTheActionOnce)
{
    const hl::test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    PromptWindow prompt;
    ASSERT_TRUE(prompt.load(QStringLiteral("磁盘透视"), kLongMessage));
    QQuickItem* button = prompt.find(QStringLiteral("promptButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("选择扫描目录"));
    // The total is compared after every click, so a press that fires twice cannot make up for one
    // that is lost: after the second click it must be exactly 2.
    for (int press = 1; press <= 3; ++press) {
        prompt.click(button);
        EXPECT_EQ(prompt.root->property("presses").toInt(), press);
    }
}

TEST(AuthorizedScanFolderPrompt, ALongMessageWrapsWithin390AndStaysCentred)
{
    const hl::test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    PromptWindow prompt;
    ASSERT_TRUE(prompt.load(QStringLiteral("磁盘透视"), kLongMessage));
    QQuickItem* message = prompt.find(QStringLiteral("promptMessage"));
    QQuickItem* title = prompt.find(QStringLiteral("promptTitle"));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_LE(message->width(), 390);
    // The width limit alone would also hold for a text cut off on a single line, so more than one
    // line is required as well.
    EXPECT_GT(message->property("lineCount").toInt(), 1);
    const qreal middle = prompt.window->width() / 2.0;
    for (QQuickItem* item : {message, title, prompt.find(QStringLiteral("promptButton")),
                             prompt.find(QStringLiteral("promptSymbolTile"))}) {
        ASSERT_NE(item, nullptr);
        // One pixel of tolerance allows for rounding to whole pixels: an item 101 wide placed at
        // 149 in a window 400 wide has its centre at 199.5, not 200.
        EXPECT_NEAR(item->mapToScene({item->width() / 2, 0}).x(), middle, 1.0) << item->objectName().toStdString();
    }
    // Symbol, texts and button from the top down.
    EXPECT_LT(prompt.find(QStringLiteral("promptSymbolTile"))->mapToScene({0, 0}).y(), title->mapToScene({0, 0}).y());
    EXPECT_LT(title->mapToScene({0, 0}).y(), message->mapToScene({0, 0}).y());
    EXPECT_LT(message->mapToScene({0, 0}).y(), prompt.find(QStringLiteral("promptButton"))->mapToScene({0, 0}).y());
}

TEST(AuthorizedScanFolderPrompt, OtherLanguagesLookUpTitleAndMessage)
{
    const hl::test::ScopedLanguage language(QStringLiteral("en"));
    PromptWindow prompt;
    // A title with an English entry, a message without one.
    ASSERT_TRUE(prompt.load(QStringLiteral("磁盘透视"), kLongMessage));
    EXPECT_EQ(prompt.find(QStringLiteral("promptTitle"))->property("text").toString(), QStringLiteral("Disk Map"));
    // A text without an entry falls back to its source text, so the message stays Chinese beside
    // an English title and button instead of turning empty.
    EXPECT_EQ(prompt.find(QStringLiteral("promptMessage"))->property("text").toString(), kLongMessage);
    EXPECT_EQ(prompt.find(QStringLiteral("promptButton"))->property("text").toString(),
              QStringLiteral("Choose Scan Folder"));
}
