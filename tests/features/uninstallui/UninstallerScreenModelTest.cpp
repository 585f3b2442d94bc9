// The uninstaller screen's flows and messages: which alert an outcome gives, which sheet may
// be up for which application, and what the leftover clean-up asks and does.
#include "UninstallerFixture.h"
#include <QSignalSpy>

#include <algorithm>

using namespace hl;
using hl::test::FakeUninstallEngine;

namespace {

// The tail that follows a blank line in messages asking the user to move the bundle to the Trash
// by hand.
const QString steps = QStringLiteral(
    "请按以下步骤手动完成：\n1. 点击“在文件管理器中显示”。\n2. 在文件管理器中选中该应用，右键选择“移到废纸篓”。\n3. 返回 Harrowlight，点击“重新扫描”确认卸载结果。");

// The two flags differ: `admin` says that administrator rights were needed, `appFailed` that the
// bundle itself is still there. Leftovers can fail while the bundle is gone, as in resultOf(0, 2,
// false, false).
AppUninstallResult resultOf(std::int64_t freed, int failed, bool admin, bool appFailed,
                            std::optional<PrivilegedHelperIssue> issue = std::nullopt, bool trashed = false)
{
    AppUninstallResult r;
    r.freed = freed;
    r.failed = failed;
    r.requiresAdminApp = admin;
    r.appRemovalFailed = appFailed;
    r.helperIssue = issue;
    r.appMovedToTrash = trashed;
    return r;
}

// A screen over one loaded application with the given files.
struct Screen {
    // Declared first and so destroyed last: the services inside the view model point back to it.
    FakeUninstallEngine engine;
    std::unique_ptr<UninstallerViewModel> vm;
    std::unique_ptr<UninstallerScreenModel> screen;
    InstalledAppInfo app = test::appAt(QStringLiteral("/Applications/Tool.app"), QStringLiteral("com.example.tool"));
    InstalledAppInfo other = test::appAt(QStringLiteral("/Applications/Zed.app"), QStringLiteral("com.example.zed"));

    // The order matters. The view model waits for its runs as it is destroyed, so a run still held
    // at a gate would hang the test. The screen goes before the view model it was given by raw
    // pointer. Tests that already reset either of them lose nothing, as resetting an empty pointer
    // does nothing.
    ~Screen()
    {
        engine.releaseAll();
        screen.reset();
        vm.reset();
    }

    // Builds everything from the inside out: the engine's data, the view model, then the screen. A
    // test that needs an official uninstaller or a vendor route sets it on the engine before this
    // call, so that the first detail run finds it.
    void load(const QList<AssociatedFile>& files)
    {
        // Tool comes first because the first application is the one selected after loading; the
        // sheet and the alerts in these tests are about it.
        engine.setApps({app, other});
        engine.setFiles(app.url, files);
        engine.setFiles(other.url, {test::bundleOf(other)});
        vm = std::make_unique<UninstallerViewModel>(engine.services());
        screen = std::make_unique<UninstallerScreenModel>();
        screen->setProperty("followsActivation", false);
        screen->setVm(vm.get());
        screen->shown();
        ASSERT_TRUE(test::settled(*vm));
    }
    void raiseSheet()
    {
        screen->pressUninstall();
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->confirming(); }));
    }
};

// Three files, of which two go automatically (1'000'000 + 4'000 bytes) and one is asked about.
// Keeping the user's data therefore means 2 removed and 1 retained.
QList<AssociatedFile> withUserData(const InstalledAppInfo& app)
{
    return {test::bundleOf(app, 1'000'000),
            test::fileOf(QStringLiteral("/home/u/Library/Caches/t"), QStringLiteral("缓存文件"), 4000, ResidualRemovalDisposition::automatic),
            test::fileOf(QStringLiteral("/home/u/Library/Application Support/t"), QStringLiteral("用户数据"), 1'500'000,
                         ResidualRemovalDisposition::askForUserData)};
}

}  // namespace

// The texts are checked in the interface's own language, whatever the machine's locale says.
class UninstallerMessageTexts : public ::testing::Test {
protected:
    const test::ScopedLanguage language{QStringLiteral("zh-Hans")};
};

// A helper issue decides the message alone: the "location" row has admin rights missing, no scope
// and a bundle that stayed, yet gets neither the steps nor a count. Without an issue the scope
// chooses the sentence, and the manual steps follow only where the bundle stayed. The full scope
// without the admin flag is the exception: it counts the failures and gives no steps even then.
TEST_F(UninstallerMessageTexts, IncompleteUninstallByIssueAndScope)
{
    using S = ResidualCleanupScope;
    using I = PrivilegedHelperIssue;
    // Taken from the view model's own formatter, so these rows check the wording and not how a
    // size is written.
    const QString freed = UninstallerViewModel::sizeText(2'500'000);
    // `authorizedFolders` matters in the full scope: with it the text only asks for a manual move,
    // without it the text also names the administrator rights.
    struct Case {
        const char* name;
        AppUninstallResult result;
        S scope;
        bool authorizedFolders;
        QString message;
    } cases[] = {
        {"approval", resultOf(0, 3, false, true, I::approvalRequired), S::full, false,
         QStringLiteral("请先在系统设置中允许 Harrowlight 后台活动，然后重新卸载。")},
        {"location", resultOf(0, 3, true, true, I::applicationLocationRequired), S::none, false,
         QStringLiteral("请先将 Harrowlight 移到“应用程序”文件夹并重新打开。")},
        {"update", resultOf(0, 3, false, true, I::updateRequired), S::full, false,
         QStringLiteral("卸载服务需要更新，请重新启动电脑后再试。")},
        {"unavailable", resultOf(0, 3, false, true, I::unavailable), S::full, false,
         QStringLiteral("卸载服务暂时不可用，请在系统设置中关闭后重新开启 Harrowlight，或重启电脑后再试。")},
        {"no scope, admin, bundle stayed", resultOf(0, 1, true, true), S::none, false,
         QStringLiteral("无法自动卸载该应用，请在文件管理器中手动移到废纸篓。\n\n") + steps},
        {"library scope, bundle stayed", resultOf(0, 1, false, true), S::authorizedUserLibrary, true,
         QStringLiteral("应用未能完全卸载，请在文件管理器中检查。\n\n") + steps},
        {"no scope, leftovers only", resultOf(0, 2, false, false), S::none, false,
         QStringLiteral("应用未能完全卸载，请在文件管理器中检查。")},
        {"library scope, leftovers only", resultOf(0, 2, false, false), S::authorizedUserLibrary, true,
         QStringLiteral("应用已卸载，但有 2 项残留未能清理。")},
        {"full scope, admin, authorized folders", resultOf(2'500'000, 1, true, true), S::full, true,
         QStringLiteral("已清理可访问的关联文件，释放约 %1。该应用需要手动移到废纸篓。\n\n").arg(freed) + steps},
        {"full scope, admin", resultOf(2'500'000, 1, true, true), S::full, false,
         QStringLiteral("已清理可访问的关联文件，释放约 %1。该应用需要管理员权限，请手动移到废纸篓。\n\n").arg(freed) + steps},
        {"full scope, admin, bundle gone", resultOf(2'500'000, 1, true, false), S::full, false,
         QStringLiteral("已清理可访问的关联文件，释放约 %1。该应用需要管理员权限，请手动移到废纸篓。").arg(freed)},
        {"full scope, no admin, never steps", resultOf(2'500'000, 4, false, true), S::full, false,
         QStringLiteral("已清理可访问的关联文件，释放约 %1。有 4 项需要管理员权限或受系统保护，未删除。").arg(freed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UninstallerMessages::incomplete(c.result, c.scope, c.authorizedFolders), c.message);
    }
}

// Retained data wins over the Trash: the first row has both, and reads as the two counts. With
// nothing retained, a trashed bundle gives the fixed line, and only a plain deletion shows the
// number of files and the size.
TEST_F(UninstallerMessageTexts, FinishedUninstallLine)
{
    struct Case {
        const char* name;
        AppUninstallResult result;
        int removed;
        int retained;
        QString line;
    } cases[] = {
        {"user data kept", resultOf(5, 0, false, false, std::nullopt, true), 2, 1, QStringLiteral("已清理 2 项 · 保留 1 项用户数据")},
        {"bundle to the Trash", resultOf(0, 0, false, false, std::nullopt, true), 3, 0,
         QStringLiteral("应用已移入废纸篓 · 关联残留已清理")},
        {"deleted", resultOf(1'500'000, 0, false, false), 3, 0, QStringLiteral("移除 3 个关联文件 · 1.5 MB")},
        {"nothing freed", resultOf(0, 0, false, false), 1, 0, QStringLiteral("移除 1 个关联文件 · 0 KB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name stands in curly quotes on a line of its own, and the outcome follows on the
        // next.
        EXPECT_EQ(UninstallerMessages::success(QStringLiteral("Tool"), c.result, c.removed, c.retained),
                  QStringLiteral("\u201CTool\u201D\n") + c.line);
    }
}

// The same application with two kinds of leftovers: kept user data must be announced as going to
// the Trash, while caches and settings are announced as permanently deleted.
TEST_F(UninstallerMessageTexts, LeftoverQuestionByWhatTheFilesHold)
{
    UninstallResidualCandidate kept;
    kept.app = test::appAt(QStringLiteral("/Applications/Tool.app"));
    kept.origin = UninstallResidualOrigin::retainedUserData;
    kept.files = {test::fileOf(QStringLiteral("/d"), QStringLiteral("用户数据"), 1'500'000, ResidualRemovalDisposition::askForUserData)};
    // Copied to keep the application's name; the origin and the files are both replaced below.
    UninstallResidualCandidate caches = kept;
    caches.origin = UninstallResidualOrigin::externalUninstall;
    // Two files of 0 bytes: the count still reads 2 and the size "0 KB", so an empty total is
    // shown rather than left out.
    caches.files = {test::fileOf(QStringLiteral("/c"), QStringLiteral("缓存文件"), 0, ResidualRemovalDisposition::automatic),
                    test::fileOf(QStringLiteral("/p"), QStringLiteral("偏好设置"), 0, ResidualRemovalDisposition::automatic)};
    EXPECT_EQ(UninstallerMessages::residualCleanup(kept),
              QStringLiteral("将清理「Tool」的 1 项遗留；其中用户数据移入废纸篓，缓存与设置永久删除 · 1.5 MB。"));
    EXPECT_EQ(UninstallerMessages::residualCleanup(caches),
              QStringLiteral("「Tool」已不在原位置。将永久删除 2 项可确认归属的缓存与设置 · 0 KB。"));
}

TEST(UninstallerScreenModel, KeepingUserDataEndsInTheSuccessAlert)
{
    Screen s;
    s.load(withUserData(s.app));
    // The sum of the bundle and the cache, the two files that go when the user data is kept. The
    // alert below shows the counts instead, since something was retained.
    s.engine.removeResult.freed = 1'004'000;
    s.raiseSheet();
    s.screen->decisionUninstall(false);
    // The sheet closes within the call, before the removal has reported anything.
    EXPECT_FALSE(s.screen->confirming());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen->hasAlert(); }));
    EXPECT_EQ(s.screen->alertTitle(), QStringLiteral("卸载完成"));
    EXPECT_EQ(s.screen->alertMessage(), QStringLiteral("\u201CTool\u201D\n已清理 2 项 · 保留 1 项用户数据"));
    EXPECT_EQ(s.screen->alertCloseTitle(), QStringLiteral("完成"));
    EXPECT_FALSE(s.screen->alertReveals());
    EXPECT_FALSE(s.screen->alertOpensSettings());
}

// An alert left up while the interface language changes reads in the new one: its title, its
// message (made from the result and the counts) and its button.
TEST(UninstallerScreenModel, AnAlertUpAcrossALanguageSwitchReadsInTheNewOne)
{
    // True if even one character is a Chinese ideograph, so a message translated only in part is
    // caught as well.
    auto chinese = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    struct Case {
        const char* name;
        bool complete;
        const char* title;
        const char* close;
    };
    for (const Case& c : {Case{"success", true, "卸载完成", "完成"}, Case{"incomplete", false, "卸载未完全完成", "取消"}}) {
        SCOPED_TRACE(c.name);
        Screen s;
        s.load(withUserData(s.app));
        if (!c.complete) {
            // The bundle has to stay present too: a result that reports a failed bundle would
            // otherwise contradict what the exists service says.
            s.engine.removeDeletesBundles = false;
            s.engine.removeResult = resultOf(0, 3, false, true, PrivilegedHelperIssue::approvalRequired);
        }
        s.raiseSheet();
        s.screen->decisionUninstall(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen->hasAlert(); }));
        ASSERT_TRUE(chinese(s.screen->alertMessage()));
        // Made once the alert is up, so it counts only what the language switch announces.
        QSignalSpy announced(s.screen.get(), &UninstallerScreenModel::alertChanged);
        // Switched through the engine's own scoped language, which puts the earlier one back when
        // the screen of this round is destroyed.
        s.engine.language.set(QStringLiteral("de"));
        EXPECT_GE(announced.count(), 1) << "the screen is not told to read the alert again";
        EXPECT_EQ(s.screen->alertTitle(), LocalizationManager::shared().localized(QString::fromUtf8(c.title)));
        // Without this the comparison above would also pass if the lookup handed back the Chinese
        // text untranslated.
        EXPECT_NE(s.screen->alertTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(s.screen->alertCloseTitle(), LocalizationManager::shared().localized(QString::fromUtf8(c.close)));
        EXPECT_FALSE(chinese(s.screen->alertMessage())) << s.screen->alertMessage().toStdString();
        // An empty text holds no Chinese either and would pass the check above.
        EXPECT_FALSE(s.screen->alertMessage().isEmpty());
    }
}

// The failure to open an uninstaller when none is to be had is the program's own text: an
// alert that keeps it reads it in the language in force when shown, not in the one of the
// moment it was made. The system's own words are kept as they came.
TEST(UninstallerScreenModel, ALaunchFailureIsWordedInTheLanguageShown)
{
    {
        SCOPED_TRACE("official uninstaller gone while its question was up");
        Screen s;
        s.engine.official = OfficialUninstallerInfo{QStringLiteral("/Applications/Tool Uninstaller.app"), QStringLiteral("Tool Uninstaller")};
        s.load(withUserData(s.app));
        s.screen->pressOfficialUninstaller();
        // Held only now, after the first detail has arrived. The reload started by the next line
        // then stays unfinished, which keeps the route empty until the confirmation.
        s.engine.holdDetails();
        s.vm->select(s.app);  // the route is emptied while the detail reloads
        ASSERT_FALSE(s.vm->officialUninstaller());
        s.screen->officialConfirm();
        ASSERT_TRUE(s.screen->hasAlert());
        EXPECT_EQ(s.screen->alertMessage(), QStringLiteral("未找到可用的官方卸载器。"));
        s.engine.language.set(QStringLiteral("de"));
        EXPECT_EQ(s.screen->alertTitle(), LocalizationManager::shared().localized(QStringLiteral("无法打开官方卸载器")));
        EXPECT_EQ(s.screen->alertMessage(), LocalizationManager::shared().localized(QStringLiteral("未找到可用的官方卸载器。")));
        EXPECT_NE(s.screen->alertMessage(), QStringLiteral("未找到可用的官方卸载器。"));
    }
    {
        SCOPED_TRACE("no vendor route");
        Screen s;
        s.load(withUserData(s.app));
        std::optional<UninstallerViewModel::LaunchMessage> message;
        // The answer arrives within the call, so there is no wait before the check. What arrives
        // is a function that makes the text, not the text.
        s.vm->launchVendorOfficialRemoval([&](std::optional<UninstallerViewModel::LaunchMessage> m) { message = m; });
        ASSERT_TRUE(message && *message);
        s.engine.language.set(QStringLiteral("de"));
        // The same function, obtained while the interface was Chinese, now answers in German: the
        // wording is chosen at each call.
        EXPECT_EQ((*message)(), LocalizationManager::shared().localized(QStringLiteral("未找到可用的厂商卸载方式。")));
        EXPECT_NE((*message)(), QStringLiteral("未找到可用的厂商卸载方式。"));
    }
    {
        SCOPED_TRACE("the system's words");
        Screen s;
        s.engine.official = OfficialUninstallerInfo{QStringLiteral("/Applications/Tool Uninstaller.app"), QStringLiteral("Tool Uninstaller")};
        s.engine.launchFailure = UninstallerLaunchFailure{QStringLiteral("AppLaunch"), QStringLiteral("1"), QStringLiteral("denied")};
        s.load(withUserData(s.app));
        s.screen->pressOfficialUninstaller();
        s.screen->officialConfirm();
        ASSERT_TRUE(s.screen->hasAlert());
        s.engine.language.set(QStringLiteral("de"));
        // The words of the failure come through unchanged, although the interface is now German.
        EXPECT_EQ(s.screen->alertMessage(), QStringLiteral("denied"));
    }
}

// An alert offers at most one of the two ways out. The settings go with the issues that can be
// dealt with there or by a restart, revealing the bundle goes with a failure that has no issue,
// and a wrong location offers neither.
TEST(UninstallerScreenModel, HelperIssuesChooseRevealAndSettings)
{
    struct Case {
        const char* name;
        std::optional<PrivilegedHelperIssue> issue;
        bool reveals;
        bool opensSettings;
    } cases[] = {
        {"approval", PrivilegedHelperIssue::approvalRequired, false, true},
        {"location", PrivilegedHelperIssue::applicationLocationRequired, false, false},
        {"update", PrivilegedHelperIssue::updateRequired, false, true},
        {"unavailable", PrivilegedHelperIssue::unavailable, false, true},
        {"no issue", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        s.load(withUserData(s.app));
        // The bundle survives the removal, in keeping with the result set on the next line.
        s.engine.removeDeletesBundles = false;
        s.engine.removeResult = resultOf(0, 3, false, true, c.issue);
        s.raiseSheet();
        s.screen->decisionUninstall(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen->hasAlert(); }));
        EXPECT_EQ(s.screen->alertTitle(), QStringLiteral("卸载未完全完成"));
        EXPECT_EQ(s.screen->alertCloseTitle(), QStringLiteral("取消"));
        EXPECT_EQ(s.screen->alertReveals(), c.reveals);
        EXPECT_EQ(s.screen->alertOpensSettings(), c.opensSettings);
        // The settings open by themselves once, after 0.35 s, only when the alert offers them.
        ASSERT_EQ(s.engine.delayed.size(), c.opensSettings ? 1u : 0u);
        EXPECT_EQ(s.engine.settingsOpenings, 0);
        if (c.opensSettings) {
            EXPECT_EQ(s.engine.delayed[0].first, 350);
            // Plays the timer's part by hand. The alert stays up afterwards, which is why its own
            // button can open the settings a second time below.
            s.engine.delayed[0].second();
            EXPECT_EQ(s.engine.settingsOpenings, 1);
            s.screen->alertOpenSettings();
            EXPECT_EQ(s.engine.settingsOpenings, 2);
            EXPECT_EQ(s.engine.count(QStringLiteral("privileged_helper_settings_opened")), 2);
        }
        if (c.reveals) {
            s.screen->alertReveal();
            EXPECT_EQ(s.engine.revealed, QStringList{s.app.url});
        }
        // The remaining way out, for the location row. Opening the settings, revealing and closing
        // must each take the alert down, which the next check confirms for whichever was used.
        if (!c.reveals && !c.opensSettings)
            s.screen->alertClose();
        EXPECT_FALSE(s.screen->hasAlert());
    }
}

// The sheet belongs to the application it was raised for.
TEST(UninstallerScreenModel, TheDecisionSheetClosesWhenItsApplicationIsNoLongerSelected)
{
    Screen s;
    s.load(withUserData(s.app));
    s.raiseSheet();
    // The sheet is gone as soon as the selection moves, without waiting for the other
    // application's files.
    s.vm->select(s.other);
    EXPECT_FALSE(s.screen->confirming());
    ASSERT_TRUE(test::settled(*s.vm));
    // A confirmation that arrives after the sheet has closed must not fall on Zed, which is now
    // the selected application.
    s.screen->decisionUninstall(false);
    // An uninstall records its start before its worker runs: none started.
    EXPECT_EQ(s.engine.count(QStringLiteral("app_uninstall_started")), 0);

    // Gone from the list: the reload selects the first application, the sheet goes.
    s.vm->select(s.app);
    ASSERT_TRUE(test::settled(*s.vm));
    s.raiseSheet();
    // Both changes are needed before the reload: setApps only adds present paths, so leaving Tool
    // out of the list would not make it vanish from the pretended disk.
    s.engine.setPresent(s.app.url, false);
    s.engine.setApps({s.other});
    s.vm->loadList();
    ASSERT_TRUE(test::settled(*s.vm));
    EXPECT_FALSE(s.screen->confirming());
    EXPECT_TRUE(s.engine.removeCalls.empty());
}

// A reload under the sheet reselects the same application: until its files are back there is
// nothing to confirm, and no "卸载完成" for an uninstall that removed nothing.
TEST(UninstallerScreenModel, AReloadUnderTheSheetNeverYieldsAnEmptySuccess)
{
    Screen s;
    s.load(withUserData(s.app));
    s.raiseSheet();
    // Held after the sheet is up, so the files loaded for it were complete and only the reload's
    // detail run is stopped.
    s.engine.holdDetails();
    // The number of runs so far is the number of the next one: if one has run, it was number 0 and
    // the reload's is number 1.
    const int heldRun = s.engine.detailRuns();
    s.screen->applicationBecameActive();
    // Waits for the list alone; settled() would time out here, because the detail is held on
    // purpose.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.vm->loadingList(); }));
    EXPECT_TRUE(s.screen->confirming());
    EXPECT_TRUE(s.vm->associated().isEmpty());
    // The state of the buttons and the call behind them are checked separately: the call on the
    // next line goes past the disabled button and still must be ignored, with the sheet left open.
    EXPECT_FALSE(s.screen->decisionButtonsEnabled());
    s.screen->decisionUninstall(false);
    EXPECT_TRUE(s.screen->confirming());
    EXPECT_EQ(s.engine.count(QStringLiteral("app_uninstall_started")), 0);
    EXPECT_FALSE(s.screen->hasAlert());

    EXPECT_TRUE(s.engine.releaseDetailWhenStarted(heldRun));
    ASSERT_TRUE(test::settled(*s.vm));
    EXPECT_TRUE(s.screen->decisionButtonsEnabled());
    s.screen->decisionUninstall(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.screen->hasAlert(); }));
    ASSERT_EQ(s.engine.removeCalls.size(), 1u);
    // The bundle and the cache. The file with the user's data is not handed to the engine at all,
    // as the confirmation was made with false.
    EXPECT_EQ(s.engine.removeCalls[0].files.size(), 2);
}

// Uninstall pressed twice, and a flow whose screen went away meanwhile.
TEST(UninstallerScreenModel, SecondPressesAndAGoneScreenChangeNothing)
{
    Screen s;
    s.load(withUserData(s.app));
    s.raiseSheet();
    s.screen->decisionUninstall(false);
    // The first call has already closed the sheet, so this one finds nothing to confirm.
    s.screen->decisionUninstall(false);
    // The removal's result has not been delivered yet, since no events were processed since the
    // press. The view model must finish the flow with nobody left to show an alert.
    s.screen.reset();
    // Tool leaves the list and Zed remains, which shows that the result was taken in without the
    // screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.vm->apps().size() == 1; }));
    EXPECT_EQ(s.engine.removeCalls.size(), 1u);
    EXPECT_EQ(s.engine.activities.size(), 1u);
}

TEST(UninstallerScreenModel, ALeftoverOfAReinstalledApplicationIsLeftAlone)
{
    Screen s;
    s.load(withUserData(s.app));
    UninstallResidualCandidate candidate;
    // The path is a different one from that of the reinstalled copy below, so comparing paths
    // could not recognise it; name and bundle ID are the same.
    candidate.app = test::appAt(QStringLiteral("/Users/u/Downloads/Gone.app"), QStringLiteral("com.example.gone"));
    candidate.files = {test::fileOf(QStringLiteral("/c"), QStringLiteral("缓存文件"), 9, ResidualRemovalDisposition::automatic)};
    s.engine.candidates = {candidate};
    s.vm->residualCandidatesChanged();
    s.screen->chooseResidual(0);
    ASSERT_TRUE(s.screen->hasResidualCandidate());
    EXPECT_EQ(s.screen->residualCleanupMessage(),
              QStringLiteral("「Gone」已不在原位置。将永久删除 1 项可确认归属的缓存与设置 · %1。").arg(UninstallerViewModel::sizeText(9)));

    // Installed again while the question was up: its files are its own again.
    s.engine.setApps({s.app, s.other, test::appAt(QStringLiteral("/Applications/Gone.app"), QStringLiteral("com.example.gone"))});
    s.vm->loadList();
    ASSERT_TRUE(test::settled(*s.vm));
    s.screen->residualConfirm();
    EXPECT_FALSE(s.screen->hasResidualCandidate());
    const QVariantList banner = s.vm->bannerEntries();
    ASSERT_EQ(banner.size(), 1);
    // The entry stays in the banner, because the engine still lists the candidate, but it is
    // marked as not to be offered and its line says why.
    EXPECT_FALSE(banner[0].toMap().value(QStringLiteral("offerable")).toBool());
    EXPECT_EQ(banner[0].toMap().value(QStringLiteral("line")).toString(), QStringLiteral("应用已重新安装，暂不清理"));
    // Choosing the entry directly must not raise the question either, whatever the banner lets the
    // user press.
    s.screen->chooseResidual(0);
    EXPECT_FALSE(s.screen->hasResidualCandidate());

    // Nothing was cleaned: the view model waits for its workers as it goes, so a clean-up it had
    // started would have reached the engine by then.
    s.screen.reset();
    s.vm.reset();
    EXPECT_TRUE(s.engine.removeCalls.empty());
    EXPECT_TRUE(s.engine.activities.empty());
}

TEST(UninstallerScreenModel, ALeftoverCleanUpAlertsOnlyOnFailures)
{
    // With 0 failures the clean-up ends silently; with 2 the alert gives that number.
    for (int failed : {0, 2}) {
        Screen s;
        s.load(withUserData(s.app));
        UninstallResidualCandidate candidate;
        candidate.app = test::appAt(QStringLiteral("/Applications/Gone.app"), QStringLiteral("com.example.gone"));
        candidate.files = {test::fileOf(QStringLiteral("/c"), QStringLiteral("缓存文件"), 9, ResidualRemovalDisposition::automatic)};
        s.engine.candidates = {candidate};
        s.engine.removeResult.failed = failed;
        s.screen->chooseResidual(0);
        s.screen->residualConfirm();
        // The record is written on the worker, where the removal happened; the alert comes with
        // the result's delivery on the main thread, which tells the banner first.
        QSignalSpy delivered(s.vm.get(), &UninstallerViewModel::bannerChanged);
        // The spy was made after the confirmation, so a signal sent while confirming does not
        // count. The delivery cannot slip past it, as it needs the event loop, which turns again
        // only in this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.engine.activities.size() == 1 && !delivered.isEmpty(); }));
        EXPECT_EQ(s.screen->hasAlert(), failed > 0);
        if (failed > 0) {
            EXPECT_EQ(s.screen->alertMessage(), QStringLiteral("已清理部分遗留，仍有 2 项未能删除。"));
        }
    }
}

TEST(UninstallerScreenModel, VendorRouteSheetAndItsFailure)
{
    Screen s;
    VendorOfficialRemovalInfo info;
    info.ruleID = QStringLiteral("vendor.suite");
    info.applicationURL = QStringLiteral("/Applications/Vendor Manager.app");
    info.applicationName = QStringLiteral("Vendor Manager");
    // The three parts become one step, joined by arrows, after the step that opens the
    // application: two steps in all.
    info.menuPath = {QStringLiteral("帮助"), QStringLiteral("卸载"), QStringLiteral("全部")};
    info.sourceURL = QUrl(QStringLiteral("https://vendor.example/uninstall"));
    s.engine.vendor = info;
    // Makes the launch fail later on; it plays no part in loading, so the route is still offered.
    s.engine.launchFailure = UninstallerLaunchFailure{QStringLiteral("AppLaunch"), QStringLiteral("1"), QStringLiteral("no executable")};
    s.load(withUserData(s.app));
    EXPECT_EQ(s.vm->vendorButton(), QStringLiteral("vendor"));
    s.screen->pressVendorRemoval();
    ASSERT_TRUE(s.screen->showingVendorOfficialRemoval());
    EXPECT_EQ(s.screen->vendorSteps(), (QStringList{QStringLiteral("打开“Vendor Manager”"),
                                                     QStringLiteral("依次选择：帮助 → 卸载 → 全部")}));
    EXPECT_EQ(s.screen->vendorOpenTitle(), QStringLiteral("打开“Vendor Manager”"));
    // The vendor's page opens beside the sheet.
    s.screen->openVendorSource();
    EXPECT_EQ(s.engine.openedUrls, QList<QUrl>{info.sourceURL});
    EXPECT_TRUE(s.screen->showingVendorOfficialRemoval());

    s.screen->vendorOpen();
    // The sheet makes way for the alert within the same call, so neither check needs a wait.
    EXPECT_FALSE(s.screen->showingVendorOfficialRemoval());
    ASSERT_TRUE(s.screen->hasAlert());
    EXPECT_EQ(s.screen->alertTitle(), QStringLiteral("无法打开厂商应用"));
    EXPECT_EQ(s.screen->alertMessage(), QStringLiteral("no executable"));
    s.screen->alertReveal();
    // Reveals the vendor's application, which could not be opened, and not the one the user wanted
    // to remove.
    EXPECT_EQ(s.engine.revealed, QStringList{info.applicationURL});
    EXPECT_EQ(s.engine.count(QStringLiteral("vendor_official_removal_open_failed")), 1);
}

// Only an https page of the vendor is handed to the system.
TEST(UninstallerScreenModel, TheVendorsPageLinkIsHttpsOnly)
{
    struct Case {
        const char* url;
        bool shown;
    } cases[] = {
        {"https://vendor.example/help", true},
        {"http://vendor.example/help", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
    };
    // Each address is tried twice, as a link to show and as a page to open, because
    // openVendorSource can be called even when the sheet shows no link.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Screen s;
        VendorOfficialRemovalInfo info;
        info.applicationURL = QStringLiteral("/Applications/Tool.app");
        info.applicationName = QStringLiteral("Tool");
        info.sourceURL = QUrl(QString::fromLatin1(c.url));
        s.engine.vendor = info;
        s.load(withUserData(s.app));
        s.screen->pressVendorRemoval();
        EXPECT_EQ(s.screen->vendorHasSourceLink(), c.shown);
        s.screen->openVendorSource();
        // A refused address must not reach the system at all; the single https row opens exactly
        // once.
        EXPECT_EQ(s.engine.openedUrls.size(), c.shown ? 1 : 0);
    }
}

TEST(UninstallerScreenModel, TheVendorSheetGoesWithItsRoute)
{
    Screen s;
    VendorOfficialRemovalInfo info;
    info.applicationURL = QStringLiteral("/Applications/Tool.app");
    info.applicationName = QStringLiteral("Tool");
    s.engine.vendor = info;
    s.load(withUserData(s.app));
    s.screen->pressVendorRemoval();
    ASSERT_TRUE(s.screen->showingVendorOfficialRemoval());
    // Selecting the same application again is enough: the reload empties the route, and the sheet
    // must not stay up over an empty one.
    s.vm->select(s.app);  // the route is emptied while the detail reloads
    EXPECT_FALSE(s.screen->showingVendorOfficialRemoval());
    ASSERT_TRUE(test::settled(*s.vm));
    // By now the reload has brought the route back, but the sheet it was shown on is gone, so the
    // late press launches nothing.
    s.screen->vendorOpen();
    EXPECT_EQ(s.engine.launches, 0);
}

TEST(UninstallerScreenModel, OfficialUninstallerLaunchAndItsFailure)
{
    Screen s;
    s.engine.official = OfficialUninstallerInfo{QStringLiteral("/Applications/Tool Uninstaller.app"), QStringLiteral("Tool Uninstaller")};
    s.load(withUserData(s.app));
    EXPECT_EQ(s.vm->vendorButton(), QStringLiteral("official"));

    s.screen->pressOfficialUninstaller();
    s.screen->officialConfirm();
    EXPECT_FALSE(s.screen->hasAlert());
    EXPECT_EQ(s.engine.last(QStringLiteral("official_uninstaller_launched"))->metadata.at(QStringLiteral("uninstaller_bundle_id")),
              QStringLiteral("com.vendor.uninstaller"));

    s.engine.launchFailure = UninstallerLaunchFailure{QStringLiteral("AppLaunch"), QStringLiteral("1"), QStringLiteral("denied")};
    s.screen->pressOfficialUninstaller();
    s.screen->officialConfirm();
    ASSERT_TRUE(s.screen->hasAlert());
    EXPECT_EQ(s.screen->alertTitle(), QStringLiteral("无法打开官方卸载器"));
    EXPECT_TRUE(s.screen->alertReveals());
    s.screen->alertReveal();
    // The uninstaller that would not open is revealed, not the application it belongs to.
    EXPECT_EQ(s.engine.revealed, QStringList{QStringLiteral("/Applications/Tool Uninstaller.app")});
}
