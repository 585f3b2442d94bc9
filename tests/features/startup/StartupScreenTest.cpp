// The startup screen in the real window, used as a user would on a fixture machine (fake
// launchctl and polkit launcher): pictures of its states (build/screenshots/startup-*.png), the
// texts they show, and what clicking does to the files and the activity history.
#include "ShellViewFixture.h"

#include "DesktopFileValidate.h"
#include "QtPrinters.h"
#include "StartupFixture.h"
#include "TextLayout.h"

#include "features/startup/StartupViewModel.h"
#include "features/uninstall/AppIconProvider.h"
#include "services/LogText.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

// Clicks through the startup screen of a real shell window and compares what it draws with what
// the machine beneath it holds. StartupWindow puts a StartupViewModel with test services into the
// shell; a click goes through the view model to those services, which change the fixture's files,
// and a rescan brings the result back as texts. A test therefore builds its machine first, opens
// the window on it, goes to the screen, waits for the scan and lets the layout settle before it
// reads anything. The later tests repeat this over the tabs in many languages, gathering faults in
// lists that are checked at the end.
Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace hl {
namespace {

// Shadows and the symbol font need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    // This runs during static initialization, before main, because Qt reads QT_QPA_PLATFORM when
    // the application object is constructed and ignores later changes. It replaces a value set by
    // the caller. Without a DISPLAY nothing is changed, and the tests skip themselves.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

using test::ShellWindow;
using test::StartupFixture;

// Holds a scan back so that a test can look at the screen while it is still scanning. That works
// because the scan runs off the GUI thread: the test goes on clicking and drawing while the scan
// blocks in wait(). The gate starts open, so tests that never close it are not slowed.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    void close()
    {
        // Has to happen before the scan reaches wait(); closing does not stop a scan that has
        // already passed.
        std::lock_guard lock(mutex);
        open = false;
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers a release that came before the wait as well as spurious wake-ups.
        // The time limit lets the scan go on when a test has failed and left before release(), so
        // that its thread does not hang; the result is ignored for that reason.
        opened.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        // The gate stays open from here on, so the rescans after a switch or a cleaning pass
        // straight through.
        open = true;
        opened.notify_all();
    }
};

QByteArray entry(const QString& name, const QString& exec)
{
    // The last line is Terminal=false, and tests lean on that: a file still ending with it was
    // left as written, while a copy switched off ends with Hidden=true.
    return "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nComment=Starts " + name.toUtf8()
        + "\nExec=" + exec.toUtf8() + "\nTerminal=false\n";
}

// A machine with something on every tab.
struct Machine : StartupFixture {
    // The base class is complete before these initializers run, so root() already names the
    // temporary folder.
    QString opt = root() + QStringLiteral("/opt");
    // Nothing ever creates this path. The missing program is what makes the definitions that point
    // to it leftovers.
    QString deadProgram = root() + QStringLiteral("/opt/removed/bin/agent");
    QString cloud, notes;
    Machine()
    {
        cloud = app(applications(), QStringLiteral("CloudDrive"), QStringLiteral("com.clouddrive.app"));
        notes = app(applications(), QStringLiteral("Notebook"), QStringLiteral("org.notebook.Notebook"));
        // The least an extension's Info.plist needs here: a name to show and the extension point,
        // from which the screen derives the kind, for instance "文件管理器扩展" for com.apple.FinderSync.
        auto extension = [](const QString& name, const QString& point) {
            return QVariantMap{{QStringLiteral("CFBundleDisplayName"), name},
                               {QStringLiteral("NSExtension"), QVariantMap{{QStringLiteral("NSExtensionPointIdentifier"), point}}}};
        };
        component(cloud + QStringLiteral("/Contents/PlugIns"), QStringLiteral("Finder.appex"),
                  extension(QStringLiteral("CloudDrive Finder"), QStringLiteral("com.apple.FinderSync")));
        component(cloud + QStringLiteral("/Contents/PlugIns"), QStringLiteral("Files.appex"),
                  extension(QStringLiteral("CloudDrive Files"), QStringLiteral("com.apple.FileProvider-nonui")));
        // This one has no NSExtension entry; its place in LoginItems is what marks it as a
        // background helper.
        component(notes + QStringLiteral("/Contents/Library/LoginItems"), QStringLiteral("NotebookHelper.app"),
                  {{QStringLiteral("CFBundleName"), QStringLiteral("Notebook Helper")}});
        // These programs have to exist, or the definitions below that start them would land among
        // the leftovers and change the counts of three tabs.
        program(opt + QStringLiteral("/sync/bin/sync-client"));
        program(opt + QStringLiteral("/backup/bin/backupd"));
        program(opt + QStringLiteral("/chat/chat"));

        // RunAtLoad puts this agent on the boot tab, under CloudDrive because its program lies in
        // that bundle.
        plist(userAgents(), QStringLiteral("com.clouddrive.app.agent.plist"),
              runs(QStringLiteral("com.clouddrive.app.agent"), cloud + QStringLiteral("/Contents/MacOS/CloudDrive"),
                   {{QStringLiteral("RunAtLoad"), true}}));
        // Written as a binary property list, so the scan has to read both formats to reach the
        // expected counts. It starts by calendar and not at load, which makes it a background
        // service; the `waiting` list below gives it its badge.
        plist(userAgents(), QStringLiteral("com.clouddrive.app.updater.plist"),
              runs(QStringLiteral("com.clouddrive.app.updater"), cloud + QStringLiteral("/Contents/MacOS/CloudDrive"),
                   {{QStringLiteral("StartCalendarInterval"), QVariantMap{{QStringLiteral("Hour"), 3}}}}),
              true);
        plist(globalDaemons(), QStringLiteral("org.backup.daemon.plist"),
              agent(QStringLiteral("org.backup.daemon"),
                    {{QStringLiteral("Program"), opt + QStringLiteral("/backup/bin/backupd")},
                     {QStringLiteral("MachServices"), QVariantMap{{QStringLiteral("org.backup.daemon"), true}}}}));
        // In neither the `running` nor the `waiting` list, so the fake launchctl answers print
        // with 113 for it.
        plist(globalDaemons(), QStringLiteral("org.backup.watch.plist"),
              agent(QStringLiteral("org.backup.watch"),
                    {{QStringLiteral("Program"), opt + QStringLiteral("/backup/bin/backupd")},
                     {QStringLiteral("WatchPaths"), QVariantList{QStringLiteral("/etc")}}}));
        // RunAtLoad alone would make this a boot item, but the missing program decides: it counts
        // among the two leftovers and not among the three boot items.
        plist(userAgents(), QStringLiteral("com.removed.agent.plist"),
              agent(QStringLiteral("com.removed.agent"),
                    {{QStringLiteral("Program"), deadProgram}, {QStringLiteral("RunAtLoad"), true}}));
        // The second leftover lies in the system's daemon folder, so one cleaning has to cover
        // both a user's file and a system one.
        plist(globalDaemons(), QStringLiteral("com.removed.helper.plist"),
              agent(QStringLiteral("com.removed.helper"), {{QStringLiteral("Program"), deadProgram}}));

        // The arguments after the program path must not be taken for part of it, or the existing
        // program would seem to be missing.
        write(systemAutostart() + QStringLiteral("/sync-client.desktop"),
              entry(QStringLiteral("Sync Client"), opt + QStringLiteral("/sync/bin/sync-client --background")));
        write(userAutostart() + QStringLiteral("/chat.desktop"), entry(QStringLiteral("Chat"), opt + QStringLiteral("/chat/chat")));
        setList(QStringLiteral("running"), {QStringLiteral("org.backup.daemon")});
        setList(QStringLiteral("waiting"), {QStringLiteral("com.clouddrive.app.updater")});
    }
};

// The scan closure points into this object, so the order of the members matters: they are
// destroyed in reverse, the shell before the gate, and the gate is still there while the shell
// goes down. Tests declare their machine before the window for the same reason. `vm` is null until
// open() has succeeded.
struct StartupWindow {
    Gate scanGate;
    ShellWindow shell;
    StartupViewModel* vm = nullptr;

    bool open(StartupServices services)
    {
        // The closure holds its own copy of the services and is mutable so that it can move them
        // into the view model. It can therefore build one view model and no second.
        vm = shell.remake<StartupViewModel>(ViewModelSlot::startup, [this, services]() mutable -> QObject* {
            // These three replace whatever the caller had set: activities go to the shell's store,
            // where the tests read them back with recent(), and the other two do nothing, so no
            // test opens a settings window or a file manager.
            services.addActivity = [this](ActivityType type, const QString& title, const QString& detail,
                                          const QString& status, const QStringList& paths) {
                shell.store->add(type, title, detail, status, paths);
            };
            services.openSystemSettings = [] {};
            services.reveal = [](const QString&) {};
            return new StartupViewModel(std::move(services));
        });
        if (!vm || !shell.load())
            return false;
        // The engine takes ownership of the provider, hence the plain new.
        shell.engine->addImageProvider(QLatin1String(AppIconProvider::providerId), new AppIconProvider);
        shell.resize(1040, 720);
        return true;
    }
    bool openOn(const StartupFixture& machine)
    {
        StartupServices services;
        const LaunchItems::Environment environment = machine.environment();
        // The environment is passed on as well as captured below, because switching and cleaning
        // are not replaced here and have to work on the fixture's files too.
        services.environment = environment;
        // The closures copy the environment by value, so they hold paths and not the machine. The
        // folders behind those paths still have to exist when a rescan runs.
        services.scan = [this, environment] {
            scanGate.wait();
            return LaunchItems::scan(environment);
        };
        services.components = [environment] { return BackgroundActivityInspector::appBackgroundComponents(environment.applicationRoots); };
        return open(std::move(services));
    }
    // The screen shown with the first scan of `machine` finished.
    void showScanOf(const StartupFixture& machine)
    {
        // A failed ASSERT leaves this helper but not the test that called it, which is why callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(openOn(machine));
        shell.app->go(QStringLiteral("startup"));
        // Both conditions are needed: scanning() is also false before the scan has begun, and
        // lastScan() tells that one has finished.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->scanning() && vm->lastScan(); }, 10000));
        shell.settle(300);
    }
    QString text(const char* name) const { return ShellWindow::text(shell.find(QString::fromUtf8(name))); }
    QList<QQuickItem*> topDown(const char* name) const
    {
        QList<QQuickItem*> items = shell.findAll(QString::fromUtf8(name));
        // Rows have different parents, so their own y values cannot be compared; scene coordinates
        // can. The stable sort keeps items at the same height in the order in which they were
        // found.
        std::stable_sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return items;
    }
    QStringList textsTopDown(const char* name) const
    {
        QStringList out;
        for (QQuickItem* item : topDown(name))
            out << ShellWindow::text(item);
        return out;
    }
    QStringList tabTexts() const
    {
        QStringList out;
        for (int i = 0; i < 4; ++i) {
            QQuickItem* tab = shell.find(QStringLiteral("tab_%1").arg(i));
            QList<QQuickItem*> title, count;
            ShellWindow::collect(tab, QStringLiteral("tabTitle"), title);
            ShellWindow::collect(tab, QStringLiteral("tabCount"), count);
            // The tab's number is the text of the first child inside tabCount. value(0) yields a
            // null pointer for an empty list where first() would assert. A result reads "开机启动 3".
            QList<QQuickItem*> countText = count.isEmpty() ? QList<QQuickItem*>() : count.first()->childItems();
            out << ShellWindow::text(title.value(0)) + u' ' + ShellWindow::text(countText.value(0));
        }
        return out;
    }
    // Whether a tool tip with `text` is on screen (no other text of the screen reads so).
    bool toolTipShown(const QString& text) const
    {
        QList<QQuickItem*> all{shell.window->contentItem()};
        // The list grows while it is walked, so the loop uses an index and asks for the size again
        // on every turn. A hidden or mostly faded item is skipped with all its children, so a tool
        // tip that is fading out stops counting once its opacity falls below one half.
        for (qsizetype i = 0; i < all.size(); ++i) {
            QQuickItem* item = all[i];
            if (!item->isVisible() || item->opacity() < 0.5)
                continue;
            if (item->inherits("QQuickText") && item->property("text").toString() == text)
                return true;
            all << item->childItems();
        }
        return false;
    }
    void clickTab(int index) { shell.click(shell.find(QStringLiteral("tab_%1").arg(index))); shell.settle(200); }
    // Opens every closed group of the shown tab, one click at a time (each opening redraws the list).
    void openEveryGroup()
    {
        // The headers are looked up again on every turn, because a click redraws the list and old
        // pointers may be gone. The limit of 20 ends the loop if a group refuses to open. When all
        // are open already, the first search finds none and nothing is clicked.
        for (int opened = 0; opened < 20; ++opened) {
            QQuickItem* closed = nullptr;
            // The expanded state is a property of the header's parent, not of the header. The
            // first closed header found is kept and the others wait for a later turn.
            for (QQuickItem* header : shell.findAll(QStringLiteral("groupHeader")))
                if (!closed && !header->parentItem()->property("expanded").toBool())
                    closed = header;
            if (!closed)
                break;
            shell.click(closed);
            shell.settle(150);
        }
    }
    // The header line of the group whose name reads `name`.
    QQuickItem* groupHeader(const QString& name) const
    {
        for (QQuickItem* header : shell.findAll(QStringLiteral("groupHeader"))) {
            QList<QQuickItem*> names;
            ShellWindow::collect(header, QStringLiteral("groupName"), names);
            if (ShellWindow::text(names.value(0)) == name)
                return header;
        }
        // Null when no group has that name; callers that go on to use the header's children should
        // assert on it first.
        return nullptr;
    }
    QQuickItem* within(QQuickItem* item, const char* name) const
    {
        // Looks below `item` alone, which is how a test reaches the button of one row when every
        // row has a button of that name.
        QList<QQuickItem*> found;
        ShellWindow::collect(item, QString::fromUtf8(name), found);
        return found.value(0);
    }
};

bool needsDisplay()
{
    // Asked in the body of each test and not in a shared helper, because GTEST_SKIP returns from
    // the function it stands in.
    return qEnvironmentVariableIsEmpty("DISPLAY");
}

}  // namespace

// One long session whose steps build on each other: the entry switched off on the first tab stays
// off, and the history grows from one record to two. A step that is moved or removed changes the
// numbers expected after it.
TEST(StartupScreen, AUserScansSwitchesAndCleansOnAFixtureMachine)
{
    if (needsDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Machine machine;
    StartupWindow w;
    ASSERT_TRUE(w.openOn(machine));
    // Closed before the screen is opened, since opening it starts the first scan, which would
    // otherwise be over before the pictures and texts are taken.
    w.scanGate.close();
    w.shell.app->go(QStringLiteral("startup"));
    w.shell.settle(400);

    // The first scan: the centred indicator, the header saying so, the button waiting.
    EXPECT_TRUE(w.vm->scanning());
    EXPECT_TRUE(w.shell.find(QStringLiteral("scanningIndicator")));
    EXPECT_EQ(w.text("headerSubtitle"), QStringLiteral("正在扫描后台项目…"));
    EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("扫描中…"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-first-scan")));
    w.scanGate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning(); }, 10000));
    w.shell.settle(300);

    // Start at boot: the counts of every tab, one row per owner.
    EXPECT_EQ(w.text("headerSubtitle"), QStringLiteral("管理开机启动、后台服务与 App 扩展，了解每个项目何时运行"));
    // Boot items: CloudDrive's agent, chat and sync-client. Services: CloudDrive's updater and the
    // two org.backup daemons. Extensions: Finder, Files and Notebook Helper. Leftovers: the two
    // definitions whose program is missing, which are counted on no other tab.
    EXPECT_EQ(w.tabTexts(), (QStringList{QStringLiteral("开机启动 3"), QStringLiteral("后台服务 3"),
                                         QStringLiteral("App 扩展 3"), QStringLiteral("残留项目 2")}));
    // The two autostart programs lie in no application bundle, so they share the group for other
    // applications: one item for CloudDrive, two for the rest.
    EXPECT_EQ(w.textsTopDown("groupName"), (QStringList{QStringLiteral("CloudDrive"), QStringLiteral("其他应用")}));
    EXPECT_EQ(w.textsTopDown("statusBadgeText"), (QStringList{QStringLiteral("已开启"), QStringLiteral("已开启")}));
    EXPECT_EQ(w.textsTopDown("groupCount"), (QStringList{QStringLiteral("1 项"), QStringLiteral("2 项")}));
    EXPECT_EQ(w.text("columnFirst"), QStringLiteral("应用程序"));
    EXPECT_EQ(w.text("columnFourth"), QStringLiteral("项目数"));
    w.shell.click(w.groupHeader(QStringLiteral("其他应用")));
    w.shell.settle(200);
    EXPECT_EQ(w.textsTopDown("itemLabel"), (QStringList{QStringLiteral("chat.desktop"), QStringLiteral("sync-client.desktop")}));
    EXPECT_EQ(w.textsTopDown("itemScope"), (QStringList{QStringLiteral("用户服务"), QStringLiteral("全局服务")}));
    EXPECT_EQ(w.textsTopDown("itemKind"), (QStringList{QStringLiteral("开机或登录"), QStringLiteral("开机或登录")}));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-tab-startup")));

    // Switching the system-wide entry off: a user copy that hides it, confirmed by the rescan.
    const QList<QQuickItem*> switches = w.topDown("itemSwitch");
    // Only the open group shows item switches, in the order of the labels read above, so index 1
    // is sync-client.desktop. The ASSERT keeps at(1) within the list.
    ASSERT_EQ(switches.size(), 2);
    w.shell.click(switches.at(1));
    // Switching is followed by a rescan, so both flags have to be down before the texts show the
    // new state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->busy() && !w.vm->scanning(); }, 10000));
    w.shell.settle(300);
    const QString copy = machine.userAutostart() + QStringLiteral("/sync-client.desktop");
    EXPECT_EQ(test::desktopFileComplaints(copy), QString());
    // The user's folder gets the hiding copy, while the system's file still ends with the last
    // line that entry() wrote, so it has not been touched.
    EXPECT_TRUE(StartupFixture::read(copy).endsWith("Hidden=true\n"));
    EXPECT_TRUE(StartupFixture::read(machine.systemAutostart() + QStringLiteral("/sync-client.desktop")).endsWith("Terminal=false\n"));
    // Chat is still on and Sync Client is off, which makes the second group partly on;
    // CloudDrive's group is not affected.
    EXPECT_EQ(w.textsTopDown("statusBadgeText"), (QStringList{QStringLiteral("已开启"), QStringLiteral("部分开启")}));
    EXPECT_FALSE(w.vm->hasError());
    std::vector<ActivityLog> records = w.shell.store->recent();
    // One click makes one record; the rescan that follows adds none.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, QStringLiteral("清理"));
    EXPECT_EQ(LogText::loc(records[0].title), QStringLiteral("关闭后台项目 · sync-client.desktop"));
    EXPECT_EQ(LogText::loc(records[0].detail), QStringLiteral("1 个后台项目"));
    EXPECT_EQ(records[0].status, QStringLiteral("已关闭"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-tab-startup-switched")));

    // Background services: running beats waiting.
    w.clickTab(1);
    EXPECT_EQ(w.textsTopDown("groupName"), (QStringList{QStringLiteral("CloudDrive"), QStringLiteral("其他应用")}));
    // CloudDrive's only service here is the updater, listed as waiting. In the other group the
    // daemon is running and the watcher is neither, and the running one decides the badge.
    EXPECT_EQ(w.textsTopDown("statusBadgeText"), (QStringList{QStringLiteral("等待触发"), QStringLiteral("正在运行")}));
    EXPECT_EQ(w.text("columnFourth"), QStringLiteral("项目数"));
    // The group stays open across tabs (its expansion is the view model's).
    EXPECT_EQ(w.textsTopDown("itemKind"), (QStringList{QStringLiteral("App 需要时启动"), QStringLiteral("文件变化时启动")}));
    EXPECT_EQ(w.textsTopDown("itemScope"), (QStringList{QStringLiteral("系统守护"), QStringLiteral("系统守护")}));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-tab-services")));

    // App extensions: read-only rows.
    w.clickTab(2);
    // The names are expected in sorted order within CloudDrive, although Machine writes Finder
    // before Files.
    EXPECT_EQ(w.textsTopDown("componentName"),
              (QStringList{QStringLiteral("CloudDrive Files"), QStringLiteral("CloudDrive Finder"), QStringLiteral("Notebook Helper")}));
    EXPECT_EQ(w.textsTopDown("componentKind"),
              (QStringList{QStringLiteral("文件提供器"), QStringLiteral("文件管理器扩展"), QStringLiteral("后台辅助程序")}));
    EXPECT_EQ(w.text("columnFourth"), QStringLiteral("操作"));
    EXPECT_EQ(w.text("columnFirst"), QStringLiteral("应用与扩展"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-tab-extensions")));

    // Help of the residuals tab: its tool tip on hover, then a click selects the tab and opens
    // its panel, and the tool tip goes while the panel is open under the resting pointer.
    w.shell.hover(w.shell.find(QStringLiteral("helpButton_3")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.toolTipShown(QStringLiteral("了解此分类")); }, 10000));
    w.shell.click(w.shell.find(QStringLiteral("helpButton_3")));
    w.shell.settle(300);
    // qWaitFor gives false when its time runs out, so this passes after watching for the full 1200
    // ms: the tool tip must not come back while the pointer rests on the button.
    EXPECT_FALSE(QTest::qWaitFor([&] { return w.toolTipShown(QStringLiteral("了解此分类")); }, 1200));
    EXPECT_EQ(w.vm->selectedTab(), BackgroundProjectTab::residuals);
    EXPECT_EQ(w.text("helpTitle"), QStringLiteral("残留项目"));
    EXPECT_EQ(w.shell.texts(QStringLiteral("helpSectionTitle")),
              (QStringList{QStringLiteral("是什么"), QStringLiteral("需要处理吗"), QStringLiteral("操作影响")}));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-help-popover")));
    // A click beside the panel closes it and reaches nothing beneath (here: the first tab).
    w.shell.click(w.shell.find(QStringLiteral("tab_0")));
    w.shell.settle(200);
    EXPECT_FALSE(w.shell.find(QStringLiteral("helpTitle")));
    // Had the click gone through to the tab beneath, the boot tab would be selected now.
    EXPECT_EQ(w.vm->selectedTab(), BackgroundProjectTab::residuals);

    // Residuals: both dead definitions, the clean-all button, the confirmation.
    EXPECT_EQ(w.textsTopDown("groupName"), (QStringList{QStringLiteral("com.removed.agent"), QStringLiteral("com.removed.helper")}));
    EXPECT_EQ(w.textsTopDown("statusBadgeText"), (QStringList{QStringLiteral("无主残留"), QStringLiteral("无主残留")}));
    EXPECT_TRUE(w.shell.find(QStringLiteral("cleanAllButton")));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-tab-residuals")));
    // The same tab in the other languages: the clean-all button and every row's clean button
    // and chevron inside their 104-wide column, no title cut short.
    const QStringList residualFaults =
        test::picturesInLanguages(w.shell.window, QStringLiteral("startup-tab-residuals"), test::reviewedLanguages());
    EXPECT_TRUE(residualFaults.isEmpty()) << residualFaults.join(u'\n').toStdString();
    w.shell.settle(300);
    // A row's own "清理" asks about that row alone and leaves the row as it was, closed.
    QQuickItem* agentRow = w.groupHeader(QStringLiteral("com.removed.agent"));
    ASSERT_TRUE(agentRow);
    // The clean button lies inside the header that opens the group on a click. Comparing the set
    // of open groups before and after shows that the button keeps the click to itself.
    const QSet<QString> expandedBeforeRowClean = w.vm->expanded();
    w.shell.click(w.within(agentRow, "groupCleanButton"));
    w.shell.settle(300);
    ASSERT_TRUE(w.shell.find(QStringLiteral("cleanupConfirmationMessage")));
    EXPECT_EQ(w.text("cleanupConfirmationMessage"), QStringLiteral("将永久删除 1 个失效的后台启动定义，不会删除用户文件。"));
    EXPECT_EQ(w.vm->expanded(), expandedBeforeRowClean);
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-row-cleanup-confirmation")));
    w.shell.click(w.shell.find(QStringLiteral("cleanupCancel")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.shell.find(QStringLiteral("cleanupConfirmationMessage")); }, 10000));
    EXPECT_EQ(w.vm->expanded(), expandedBeforeRowClean);
    EXPECT_TRUE(w.shell.find(QStringLiteral("cleanAllButton")));
    w.shell.click(w.shell.find(QStringLiteral("cleanAllButton")));
    w.shell.settle(300);
    // Two this time, against one for the single row: the number follows what was asked to be
    // cleaned, not what the tab holds.
    EXPECT_EQ(w.text("cleanupConfirmationMessage"), QStringLiteral("将永久删除 2 个失效的后台启动定义，不会删除用户文件。"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-cleanup-confirmation")));
    // A click on a row beneath the open alert changes nothing.
    const QSet<QString> expandedBefore = w.vm->expanded();
    w.shell.click(w.groupHeader(QStringLiteral("com.removed.agent")));
    EXPECT_EQ(w.vm->expanded(), expandedBefore);
    ASSERT_TRUE(w.shell.find(QStringLiteral("cleanupConfirm")));
    w.shell.click(w.shell.find(QStringLiteral("cleanupConfirm")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->busy() && !w.vm->scanning(); }, 10000));
    w.shell.settle(300);
    EXPECT_FALSE(QFileInfo::exists(machine.userAgents() + QStringLiteral("/com.removed.agent.plist")));
    EXPECT_FALSE(QFileInfo::exists(machine.globalDaemons() + QStringLiteral("/com.removed.helper.plist")));
    // A living definition in the same folder as the deleted helper has to survive the cleaning.
    EXPECT_TRUE(QFileInfo::exists(machine.globalDaemons() + QStringLiteral("/org.backup.daemon.plist")));
    // The log covers the whole test, so the earlier switch and the cleaning of both definitions
    // started the administrator launcher once between them.
    EXPECT_EQ(machine.pkexecRuns(), 1);
    EXPECT_EQ(w.text("emptyText"), QStringLiteral("没有发现无主残留项目"));
    records = w.shell.store->recent();
    ASSERT_EQ(records.size(), 2u);
    // The newest record comes first, so the cleaning is at index 0 and the switch has moved to
    // index 1.
    EXPECT_EQ(records[0].type, QStringLiteral("删除"));
    EXPECT_EQ(LogText::loc(records[0].title), QStringLiteral("清理后台残留"));
    EXPECT_EQ(LogText::loc(records[0].detail), QStringLiteral("删除了 2 个失效启动定义"));
    // The paths are expected in this order, the user's agent before the system's daemon.
    EXPECT_EQ(records[0].pathList(), (QStringList{machine.userAgents() + QStringLiteral("/com.removed.agent.plist"),
                                                  machine.globalDaemons() + QStringLiteral("/com.removed.helper.plist")}));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-residuals-cleaned")));
}

// Needs no machine on disk: the services return groups built by hand, which allows Team IDs and a
// refusal by the system that the fixture's plain scripts cannot produce.
TEST(StartupScreen, DeveloperSubHeadersAndTheHandOffToSystemSettings)
{
    if (needsDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    auto item = [](const QString& label, std::optional<QString> team) {
        LaunchItem i;
        i.id = QStringLiteral("/Library/LaunchAgents/") + label + QStringLiteral(".plist");
        i.plistPath = i.id;
        i.label = label;
        i.programPath = QStringLiteral("/usr/local/bin/") + label;
        i.activation = LaunchActivation::login;
        i.runAtLoad = true;
        // The optional owner has to be filled before the next line reaches into it. The item
        // without a team still has an owner, with an empty teamID.
        i.owner = BackgroundOwner{};
        i.owner->teamID = team;
        i.authorization = StartupAuthorization::enabled;
        return i;
    };
    StartupServices services;
    // Gives the same group on every call, so the rescan after the refused switch finds the items
    // unchanged. The closure refers to `item` above, which outlives the window declared further
    // down.
    services.scan = [&] {
        return QList<LaunchGroup>{LaunchGroup{QStringLiteral("__unknown__"), QStringLiteral("其他应用"), std::nullopt,
                                              {item(QStringLiteral("com.alpha.sync"), QStringLiteral("ateam1234")),
                                               item(QStringLiteral("com.beta.agent"), QStringLiteral("BTEAM5678")),
                                               item(QStringLiteral("com.beta.helper"), QStringLiteral("BTEAM5678")),
                                               item(QStringLiteral("org.loose.tool"), std::nullopt)}}};
    };
    services.components = [] { return QList<AppBackgroundComponent>(); };
    // Switches nothing and reports every item it was given as managed by the system, which is what
    // leads to the hand-off.
    services.setEnabled = [](const QList<LaunchItem>& items, bool, const QString&) {
        LaunchItems::ToggleResult result;
        for (const LaunchItem& i : items)
            result.systemManaged.insert(i.id);
        return result;
    };
    StartupWindow w;
    ASSERT_TRUE(w.open(std::move(services)));
    w.shell.app->go(QStringLiteral("startup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning() && w.shell.find(QStringLiteral("groupHeader")); }, 10000));
    w.shell.settle(200);
    w.shell.click(w.shell.find(QStringLiteral("groupHeader")));
    w.shell.settle(200);
    EXPECT_EQ(w.text("ownerSummary"), QStringLiteral("Team ID ateam1234"));
    QStringList headers;
    for (QQuickItem* header : w.topDown("developerHeader")) {
        QStringList parts;
        // The texts sit one level down, in the header's first child. Hidden ones are left out, so
        // the header for items without a team reads "其他来源" with no trailing space from an empty
        // ID.
        for (QQuickItem* child : header->childItems().value(0)->childItems())
            if (child->isVisible())
                parts << ShellWindow::text(child);
        headers << parts.join(u' ');
    }
    EXPECT_EQ(headers, (QStringList{QStringLiteral("开发者 Team ID ateam1234"), QStringLiteral("开发者 Team ID BTEAM5678"),
                                    QStringLiteral("其他来源")}));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-developer-headers")));

    // Every item is governed by the system's approval: nothing switched, the hand-off offered.
    w.shell.click(w.shell.find(QStringLiteral("groupSwitch")));
    // The error and the end of scanning are awaited together, so that no late redraw changes the
    // alert while it is being read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->hasError() && !w.vm->scanning(); }, 10000));
    w.shell.settle(300);
    EXPECT_EQ(w.text("errorAlertMessage"),
              QStringLiteral("该启动项由系统管理。请在系统设置中将它关闭，完成后返回 Harrowlight 重新扫描即可更新状态。"));
    EXPECT_EQ(w.text("errorPrimaryTitle"), QStringLiteral("前往系统设置"));
    EXPECT_EQ(w.text("errorCancelTitle"), QStringLiteral("取消"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-error-system-settings")));
    // A click on the row beneath changes nothing and leaves the alert open.
    const QSet<QString> expandedBefore = w.vm->expanded();
    w.shell.click(w.shell.find(QStringLiteral("groupHeader")));
    EXPECT_EQ(w.vm->expanded(), expandedBefore);
    ASSERT_TRUE(w.shell.find(QStringLiteral("errorPrimary")));
    w.shell.click(w.shell.find(QStringLiteral("errorPrimary")));
    w.shell.settle(300);
    EXPECT_FALSE(w.vm->hasError());
    // With openSystemSettings doing nothing, what remains to check is the view model's own state:
    // the error is gone and it remembers that a refresh is due after the user's return.
    EXPECT_TRUE(w.vm->awaitingSystemSettingsRefresh());
    EXPECT_FALSE(w.shell.find(QStringLiteral("errorPrimary")));
}

// A result on screen, then another language: every row of every tab reads in the new one at
// once, without a rescan. Checked over all texts drawn in the window, each tab with its groups
// open, switching from Chinese to German (which has no Chinese character); and the rows are
// still there: each tab's groups, items and extensions as before, in German.
TEST(StartupScreen, ALanguageSwitchRedrawsTheRowsOfEveryTab)
{
    if (needsDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    Machine machine;
    StartupWindow w;
    ASSERT_NO_FATAL_FAILURE(w.showScanOf(machine));
    // Kept for the comparison after the loop: the same time there means that no scan has run
    // through all the switches of language.
    const std::optional<QDateTime> scanned = w.vm->lastScan();
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(tab);
        w.clickTab(tab);
        // Every group open, one click at a time (each click lays the list out anew).
        for (int opened = 0; opened < 10; ++opened) {
            QQuickItem* closed = nullptr;
            for (QQuickItem* header : w.shell.findAll(QStringLiteral("groupHeader")))
                if (!closed && !header->parentItem()->property("expanded").toBool())
                    closed = header;
            if (!closed)
                break;
            w.shell.click(closed);
            w.shell.settle(200);
        }
        // Guards the check for stale texts below, which would pass without proving anything if no
        // Chinese text had been drawn at first.
        EXPECT_FALSE(test::chineseTexts(w.shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
        const QStringList rowNames{QStringLiteral("groupName"), QStringLiteral("itemLabel"), QStringLiteral("componentName")};
        QList<QStringList> rows;
        for (const QString& name : rowNames)
            rows << test::textsTopDown(w.shell.window->contentItem(), name);
        // Three tabs show groups and the extensions tab shows components, so it is enough that one
        // of the two lists has rows.
        ASSERT_FALSE(rows[0].isEmpty() && rows[2].isEmpty()) << "no rows on the tab to begin with";
        w.shell.language.set(QStringLiteral("de"));
        w.shell.settle(300);
        const QStringList stale = test::chineseTextsLeft(w.shell.window->contentItem());
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
        // The texts noted in Chinese are compared with their wording in the language now set, so a
        // row that vanished fails here, although it would leave no stale text behind.
        for (qsizetype i = 0; i < rowNames.size(); ++i)
            EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), rowNames[i], rows[i]), test::inLanguageNow(rows[i]))
                << rowNames[i].toStdString();
        const QStringList untranslated = test::translationsNotShown(
            w.shell.window->contentItem(),
            {QStringLiteral("开机启动"), QStringLiteral("后台服务"), QStringLiteral("App 扩展"), QStringLiteral("残留项目")});
        EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
        EXPECT_EQ(w.vm->selectedTab(), BackgroundProjectTab(tab));
        EXPECT_FALSE(w.vm->scanning());
        // Back to Chinese before the next tab, whose rows are noted in Chinese and expected to
        // begin that way.
        w.shell.language.set(QStringLiteral("zh-Hans"));
        w.shell.settle(300);
    }
    EXPECT_EQ(w.vm->lastScan(), scanned) << "the texts came from a rescan";
}

// The bare fixture has the folders but no definitions, entries or bundles, so the scan succeeds
// and finds nothing.
TEST(StartupScreen, EmptyTabs)
{
    if (needsDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    StartupFixture machine;
    StartupWindow w;
    ASSERT_NO_FATAL_FAILURE(w.showScanOf(machine));
    EXPECT_EQ(w.text("emptyText"), QStringLiteral("没有发现第三方开机启动项目"));
    EXPECT_EQ(w.tabTexts(), (QStringList{QStringLiteral("开机启动 0"), QStringLiteral("后台服务 0"),
                                         QStringLiteral("App 扩展 0"), QStringLiteral("残留项目 0")}));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-empty")));
    w.clickTab(2);
    EXPECT_EQ(w.text("emptyText"), QStringLiteral("没有发现 App 扩展"));
    w.clickTab(3);
    EXPECT_EQ(w.text("emptyText"), QStringLiteral("没有发现无主残留项目"));
    // With nothing to clean there must be no button for it, though the column titles stay.
    EXPECT_FALSE(w.shell.find(QStringLiteral("cleanAllButton")));
    EXPECT_EQ(w.text("columnFourth"), QStringLiteral("操作"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("startup-empty-residuals")));
}

TEST(StartupScreen, ColumnTitlesKeepClearOfEachOtherInEveryLanguage)
{
    if (needsDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    StartupFixture machine;
    StartupWindow w;
    ASSERT_NO_FATAL_FAILURE(w.showScanOf(machine));
    // Two titles closer than this read as one ("Im Hintergrund Elemente").
    constexpr qreal leastGap = 6;
    // Filled from inside the closure over all tabs and languages and checked once at the end, so a
    // single run names every pair that is too close.
    QStringList touching;
    for (int tab = 0; tab < 4; ++tab) {
        w.clickTab(tab);
        const QStringList faults = test::picturesInLanguages(
            [&]() -> QQuickWindow* {
                w.shell.settle(200);
                // The two lists grow together, so one index serves both. A title that is hidden or
                // missing is left out, and its neighbours are then compared with each other.
                QList<QRectF> painted;
                QStringList titles;
                for (const char* name : {"columnFirst", "columnSecond", "columnThird", "columnFourth"})
                    if (QQuickItem* title = w.shell.find(QString::fromLatin1(name)); title && title->isVisible()) {
                        painted << test::detail::paintedRect(title);
                        titles << title->property("text").toString();
                    }
                for (qsizetype i = 1; i < painted.size(); ++i)
                    if (painted[i].left() - painted[i - 1].right() < leastGap)
                        touching << LocalizationManager::shared().code() + QStringLiteral(": \"%1\" against \"%2\"")
                                                                           .arg(titles[i - 1], titles[i]);
                return w.shell.window;
            },
            QStringLiteral("startup-columns-%1").arg(tab), test::reviewedLanguages());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    EXPECT_TRUE(touching.isEmpty()) << touching.join(u'\n').toStdString();
}

}  // namespace hl

namespace hl {
namespace {

// The fixture machine with a definition of every kind and scope a row can show: each start
// condition alone, one with three (a kind longer than its column in every language), an
// agent kept alive, one for all users.
struct EveryKind : Machine {
    EveryKind()
    {
        // One existing program serves all these definitions, which keeps them off the leftovers
        // tab.
        const QString tool = program(opt + QStringLiteral("/kinds/bin/tool"));
        auto daemon = [&](const QString& label, const QVariantMap& more) {
            // The Program key is added here and the Label by agent(), so the calls below name
            // nothing but the start condition.
            QVariantMap dict = more;
            dict.insert(QStringLiteral("Program"), tool);
            plist(globalDaemons(), label + QStringLiteral(".plist"), agent(label, dict));
        };
        daemon(QStringLiteral("org.kinds.sockets"), {{QStringLiteral("Sockets"), QVariantMap{{QStringLiteral("Listener"), QVariantMap{}}}}});
        daemon(QStringLiteral("org.kinds.mount"), {{QStringLiteral("StartOnMount"), true}});
        // A dictionary under KeepAlive is a condition for starting, unlike the plain true that
        // org.kinds.alive has further down.
        daemon(QStringLiteral("org.kinds.condition"), {{QStringLiteral("KeepAlive"), QVariantMap{{QStringLiteral("NetworkState"), true}}}});
        daemon(QStringLiteral("org.kinds.interval"), {{QStringLiteral("StartInterval"), 3600}});
        // Three conditions on one definition give the longest kind text, and so at least one text
        // that is sure to be cut for the hover check.
        daemon(QStringLiteral("org.kinds.many"),
               {{QStringLiteral("MachServices"), QVariantMap{{QStringLiteral("org.kinds.many"), true}}},
                {QStringLiteral("WatchPaths"), QVariantList{QStringLiteral("/etc")}},
                {QStringLiteral("StartInterval"), 600}});
        // The one definition in the folder for all users' agents, without which that scope would
        // not appear in any row.
        plist(globalAgents(), QStringLiteral("org.kinds.alive.plist"),
              agent(QStringLiteral("org.kinds.alive"), {{QStringLiteral("Program"), tool}, {QStringLiteral("KeepAlive"), true}}));
    }
};

// The rows' texts in their columns, and which of them a test can hover.
QList<QQuickItem*> columnTexts(const StartupWindow& w)
{
    QList<QQuickItem*> texts;
    // These are the object names that the hover check later uses to tell the columns apart. A name
    // that the shown tab does not have adds nothing.
    for (const char* name : {"itemKind", "itemScope", "componentKind", "columnSecond", "systemSettingsButtonTitle"})
        texts << w.topDown(name);
    return texts;
}

}  // namespace

// Every tab with its groups open in each language: the kind, the scope, the app extensions'
// kind, the column titles and the "系统设置" button either fit their fixed columns or show
// themselves whole on hover, and a hover over a cut one really shows its whole text.
TEST(StartupScreen, RowTextsFitTheirColumnsOrShowWholeOnHoverInEveryLanguage)
{
    if (needsDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    EveryKind machine;
    StartupWindow w;
    ASSERT_NO_FATAL_FAILURE(w.showScanOf(machine));
    // Taller than the 720 that open() sets, since a text can be hovered only where it lies inside
    // the window.
    w.shell.window->resize(1040, 900);
    QStringList notShown, chinese;
    int hovered = 0;
    // Declared outside the loop over the tabs, so a column or language hovered on one tab is not
    // hovered again on the next for its own sake.
    QSet<QString> hoveredColumns, hoveredLanguages;
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        w.clickTab(tab);
        w.openEveryGroup();
        const QStringList faults = test::picturesInLanguages(
            [&]() -> QQuickWindow* {
                w.openEveryGroup();
                test::waitForStillTexts(w.shell.window);
                // A cut text hovered: its tool tip reads it whole. The first cut one of each
                // language and of each column (a hover waits for the tool tip's delay).
                const QString code = LocalizationManager::shared().code();
                for (QQuickItem* text : columnTexts(w)) {
                    // A cut text is skipped when both its language and its column have had their
                    // turn. Each hover thus adds a new language or a new column, which bounds the
                    // slow waits: with 5 columns and, say, 10 languages there are at most 15,
                    // however many rows are cut.
                    if (!text->property("truncated").toBool() ||
                        (hoveredLanguages.contains(code) && hoveredColumns.contains(text->objectName())))
                        continue;
                    hoveredLanguages.insert(code);
                    hoveredColumns.insert(text->objectName());
                    ++hovered;
                    if (!test::hoverShowsWhole(w.shell.window, text))
                        notShown << code + QStringLiteral(": ") + ShellWindow::text(text);
                    else
                        EXPECT_TRUE(w.shell.save(QStringLiteral("startup-rows-%1-hover-%2-").arg(tab).arg(text->objectName()) + code));
                }
                // Moves the pointer into the bottom left corner, so that no tool tip is left over
                // the rows when the texts are searched and the picture is taken.
                QTest::mouseMove(w.shell.window, QPoint(1, w.shell.window->height() - 2));
                // A language written without Chinese characters shows none (a kind of several
                // start conditions reads each in the language).
                if (!code.startsWith(QLatin1String("zh")) && code != u"ja")
                    for (const QString& text : test::chineseTexts(w.shell.window->contentItem()))
                        chinese << code + QStringLiteral(": ") + text;
                return w.shell.window;
            },
            QStringLiteral("startup-rows-%1").arg(tab), test::reviewedLanguages());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    EXPECT_TRUE(notShown.isEmpty()) << "cut, and not shown whole on hover:\n" << notShown.join(u'\n').toStdString();
    EXPECT_GT(hovered, 0) << "the kind of three start conditions is cut in every language";
    EXPECT_TRUE(chinese.isEmpty()) << chinese.join(u'\n').toStdString();
}

// The residuals tab with every group open, in every language at the window's smallest size:
// the reason, "cannot run" and the reveal button keep to their columns (nothing drawn over
// another), and every cut text (a long entry name, a program path cut in its middle, a longer
// reason) shows whole on hover; in Brazilian Portuguese and Russian a hover really shows it.
TEST(StartupScreen, TheResidualsTabWithItsGroupsOpenReadsWholeInEveryLanguage)
{
    if (needsDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    struct Leftovers : Machine {
        Leftovers()
        {
            // The Exec line names a program in an application that is not there, so the entry
            // becomes a third leftover. Its file name and its program path are long enough to be
            // cut in their columns.
            write(userAutostart() + QStringLiteral("/pixelforge-sync-agent-background-uploader.desktop"),
                  entry(QStringLiteral("PixelForge Sync"),
                        home() + QStringLiteral("/Applications/PixelForgeStudio.app/Contents/MacOS/"
                                                "pixelforge-sync-agent-background-uploader")));
        }
    } machine;
    StartupWindow w;
    ASSERT_NO_FATAL_FAILURE(w.showScanOf(machine));
    w.clickTab(3);
    ASSERT_EQ(w.vm->selectedTab(), BackgroundProjectTab::residuals);
    w.openEveryGroup();
    // The two dead definitions of Machine and the entry added above. Fewer would mean that a group
    // stayed closed, and the checks below would miss its texts.
    ASSERT_EQ(w.shell.findAll(QStringLiteral("itemControlText")).size(), 3);

    QStringList notShown, hovered;
    const QStringList faults = test::picturesInLanguages(
        [&]() -> QQuickWindow* {
            w.openEveryGroup();
            // Cuts are judged on the finished layout, so the texts have to stop moving after the
            // change of language first.
            test::waitForStillTexts(w.shell.window);
            // Appends to both lists on every call: `notShown` gathers the failures, `hovered` the
            // object names of the texts that were really hovered, which the counts at the end rely
            // on.
            test::checkCutTextsOnHover(w.shell.window, {QStringLiteral("groupName"), QStringLiteral("itemPath"), QStringLiteral("itemKind")},
                                       QStringLiteral("startup-residuals-open"), notShown, hovered);
            return w.shell.window;
        },
        QStringLiteral("startup-residuals-open"), test::reviewedLanguages());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(notShown.isEmpty()) << "cut, and not shown whole on hover:\n" << notShown.join(u'\n').toStdString();
    // One long path hovered in each of the two languages makes 2. The count also fails if the text
    // were no longer cut, in which case the hover would have had nothing to prove.
    EXPECT_EQ(hovered.count(QStringLiteral("itemPath")), 2) << "the long program path is cut in both languages";
    EXPECT_EQ(hovered.count(QStringLiteral("groupName")), 2) << "the long entry name is cut in both languages";
}

}  // namespace hl
