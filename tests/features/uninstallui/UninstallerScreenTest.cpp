// The uninstaller's views over the stand-in engine: what the rows and the detail show, which
// action region an edition gets, and what Return and Escape do in the sheets.
#include "ShellViewFixture.h"
#include "UninstallerWindow.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using namespace hl;
using hl::test::FakeUninstallEngine;
using hl::test::UninstallerWindow;

namespace {

// The engine comes first because the view model is built from its services and the window is
// loaded over that view model. The app is a plain default that a test can use before show().
struct Shown {
    FakeUninstallEngine engine;
    std::unique_ptr<UninstallerViewModel> vm;
    UninstallerWindow w;
    InstalledAppInfo app = test::appAt(QStringLiteral("/Applications/Tool.app"), QStringLiteral("com.example.tool"));

    // Held engine work is let go while the view model still exists. Then the views go before the
    // view model they are bound to, and the engine goes last, as a member.
    ~Shown()
    {
        engine.releaseAll();
        w.root.reset();
        vm.reset();
    }
    // The engine is filled before the view model is built, so its first load already finds the app
    // and its files. Pass false for `waitForDetail` when the details are held: then just the end
    // of the list's loading is awaited. A failed ASSERT returns from this helper alone, not from
    // the test.
    void show(const QList<AssociatedFile>& files, bool waitForDetail = true)
    {
        engine.setApps({app});
        engine.setFiles(app.url, files);
        vm = std::make_unique<UninstallerViewModel>(engine.services());
        ASSERT_TRUE(w.load(vm.get()));
        if (waitForDetail)
            ASSERT_TRUE(test::settled(*vm));
        else
            ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->loadingList(); }));
        w.settle(200);
    }
    // The sheet does not have to be up as soon as the click returns, so the model is waited for,
    // and then the views get time to draw before a test reads texts or sends keys.
    void raiseSheet()
    {
        w.click(w.find(QStringLiteral("uninstallButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.screenModel()->confirming(); }));
        w.settle(200);
    }
};

QList<AssociatedFile> filesWithUserData(const InstalledAppInfo& app)
{
    return {test::bundleOf(app, 1'000'000),
            test::fileOf(QStringLiteral("/home/u/Library/Caches/t"), QStringLiteral("缓存文件"), 4000, ResidualRemovalDisposition::automatic),
            test::fileOf(QStringLiteral("/home/u/Library/Application Support/t"), QStringLiteral("用户数据"), 1'500'000,
                         ResidualRemovalDisposition::askForUserData)};
}

}  // namespace

TEST(UninstallerScreen, WithUserDataReturnKeepsItAndEscapeNeverUninstalls)
{
    Shown s;
    s.show(filesWithUserData(s.app));
    s.raiseSheet();
    EXPECT_EQ(s.w.text(QStringLiteral("decisionTitle")), QStringLiteral("卸载“Tool”？"));
    // Of the three files, the bundle and the cache make the "2 项" of the first row. The user
    // data's 1'500'000 bytes read as 1.5 MB, so the units are decimal.
    EXPECT_EQ(s.w.texts(QStringLiteral("decisionRow")),
              (QStringList{QStringLiteral("2 项缓存与设置将随应用清理"), QStringLiteral("发现 1 项用户数据 · 1.5 MB")}));
    EXPECT_EQ(s.w.text(QStringLiteral("decisionDefaultTitle")), QStringLiteral("保留用户数据并卸载"));

    s.w.key(Qt::Key_Escape);
    EXPECT_FALSE(s.w.screenModel()->confirming());
    EXPECT_TRUE(s.engine.removeCalls.empty());

    // Escape closed the sheet, so it is raised anew. With no removal recorded up to here, the
    // single call counted below can come only from Return.
    s.raiseSheet();
    s.w.key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.w.screenModel()->hasAlert(); }));
    ASSERT_EQ(s.engine.removeCalls.size(), 1u);
    EXPECT_EQ(s.engine.removeCalls[0].files.size(), 2);  // the user data stayed
    s.w.settle(100);
    EXPECT_EQ(s.w.text(QStringLiteral("alertTitle")), QStringLiteral("卸载完成"));
}

TEST(UninstallerScreen, WithoutUserDataReturnConfirms)
{
    Shown s;
    s.show({test::bundleOf(s.app)});
    s.raiseSheet();
    EXPECT_EQ(s.w.text(QStringLiteral("decisionDefaultTitle")), QStringLiteral("确认卸载"));
    EXPECT_EQ(s.w.text(QStringLiteral("decisionCancelButtonTitle")), QStringLiteral("取消"));
    // With the bundle alone there is nothing to ask about, so the advice item is not created at
    // all, and Return means a plain confirmation.
    EXPECT_EQ(s.w.find(QStringLiteral("decisionAdvice")), nullptr);
    s.w.key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.engine.removeCalls.size() == 1; }));
}

TEST(UninstallerScreen, VendorSheetReturnOpensTheApplication)
{
    Shown s;
    VendorOfficialRemovalInfo info;
    info.applicationURL = QStringLiteral("/Applications/Vendor Manager.app");
    info.applicationName = QStringLiteral("Vendor Manager");
    info.menuPath = {QStringLiteral("Vendor Manager"), QStringLiteral("Uninstall")};
    info.sourceURL = QUrl(QStringLiteral("https://vendor.example/help"));
    // Set before show(), since the detail that offers the vendor button is loaded there.
    s.engine.vendor = info;
    s.show(filesWithUserData(s.app));
    EXPECT_EQ(s.w.text(QStringLiteral("vendorButtonTitle")), QStringLiteral("使用厂商卸载方式"));
    s.w.click(s.w.find(QStringLiteral("vendorRemovalButton")));
    ASSERT_TRUE(s.w.screenModel()->showingVendorOfficialRemoval());
    s.w.settle(150);
    // The link to the vendor's page opens one address and leaves the sheet up. Return is what
    // closes the sheet and launches the application.
    s.w.click(s.w.find(QStringLiteral("vendorSourceLink")));
    EXPECT_TRUE(s.w.screenModel()->showingVendorOfficialRemoval());
    EXPECT_EQ(s.engine.openedUrls.size(), 1);
    s.w.key(Qt::Key_Return);
    EXPECT_FALSE(s.w.screenModel()->showingVendorOfficialRemoval());
    EXPECT_EQ(s.engine.launches, 1);
}

TEST(UninstallerScreen, RowsShowPlaceholdersUntilTheirFiguresArrive)
{
    Shown s;
    // Held before show(), or the detail could arrive before the placeholders are looked at.
    s.engine.holdDetails();
    s.show({}, false);
    // The list's own figures arrived; the selected row's detail is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.vm->sizeEntryCount() == 1; }));
    s.w.settle(100);
    // No files were given to show(), so 4096 cannot be their sum, which the detail gives as 0 KB.
    // It is the list's own figure for the row.
    EXPECT_EQ(s.w.text(QStringLiteral("appRowSize")), UninstallerViewModel::sizeText(4096));
    EXPECT_TRUE(s.w.find(QStringLiteral("identityPlaceholder")) != nullptr);
    EXPECT_TRUE(s.w.find(QStringLiteral("detailSpinner")) != nullptr);
    EXPECT_EQ(s.w.text(QStringLiteral("detailSummary")), QStringLiteral("共 0 项 · 合计 0 KB"));
    EXPECT_FALSE(s.w.find(QStringLiteral("uninstallButton"))->isEnabled());

    // A reload keeps the rows and shows the spinner below them.
    const InstalledAppInfo fresh = test::appAt(QStringLiteral("/Applications/Fresh.app"));
    // The hold has to precede loadList(), so that the reload stays pending while the spinner is
    // counted.
    s.engine.holdList();
    s.engine.setApps({s.app, fresh});
    s.vm->loadList();
    s.w.settle(100);
    EXPECT_EQ(s.w.findAll(QStringLiteral("listSpinner")).size(), 1);
    // Lets go of the detail held since the start as well as the list, since settled() waits for
    // both.
    s.engine.releaseAll();
    ASSERT_TRUE(test::settled(*s.vm));
    EXPECT_EQ(s.w.findAll(QStringLiteral("appRow")).size(), 2);
}

TEST(UninstallerScreen, AnEditionWithoutRemovalOnlyReveals)
{
    Shown s;
    // Capabilities are set before show() builds the view model from the engine's services.
    s.engine.caps = DistributionCapabilities::nothing();
    s.show({test::bundleOf(s.app)});
    EXPECT_EQ(s.w.text(QStringLiteral("uninstallerTitle")), QStringLiteral("应用管理"));
    EXPECT_EQ(s.w.text(QStringLiteral("uninstallerSubtitle")), QStringLiteral("卸载应用本体；应用将移入废纸篓，可随时恢复。"));
    EXPECT_EQ(s.w.find(QStringLiteral("uninstallButton")), nullptr);
    EXPECT_EQ(s.w.text(QStringLiteral("appRowSubtitle")), QStringLiteral("应用文件"));
    EXPECT_EQ(s.w.text(QStringLiteral("associatedHeader")), QStringLiteral("应用文件"));
    QQuickItem* reveal = s.w.find(QStringLiteral("revealButton"));
    ASSERT_NE(reveal, nullptr);
    s.w.click(reveal);
    EXPECT_EQ(s.engine.revealed, QStringList{s.app.url});
}

// The shell shows the screen for "uninstall" with the app state's view model, which lists on
// the first visit.
TEST(UninstallerScreen, TheShellShowsItWithTheAppStatesViewModel)
{
    // Declared before the shell and so destroyed after it, because the view model the shell makes
    // works on this engine's services.
    FakeUninstallEngine engine;
    const InstalledAppInfo app = test::appAt(QStringLiteral("/Applications/Tool.app"), QStringLiteral("com.example.tool"));
    engine.setApps({app});
    engine.setFiles(app.url, {test::bundleOf(app)});
    hl::test::ShellWindow shell;
    AppStateServices services = test::screenServices();
    services.overview.countInstalledApps = [] { return 1; };
    auto* vm = shell.remake<UninstallerViewModel>(
        ViewModelSlot::uninstaller, [&engine]() -> QObject* { return new UninstallerViewModel(engine.services()); },
        std::move(services));
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("uninstall"));
    ASSERT_NE(vm, nullptr);
    ASSERT_TRUE(test::settled(*vm));
    shell.settle(200);
    EXPECT_EQ(hl::test::ShellWindow::text(shell.find(QStringLiteral("uninstallerTitle"))), QStringLiteral("应用卸载"));
    EXPECT_EQ(shell.texts(QStringLiteral("appRowName")), QStringList{QStringLiteral("Tool")});
    // Loading the shell and going to the screen make one list run together, so the visit does not
    // read the list twice.
    EXPECT_EQ(engine.listRuns, 1);
}
