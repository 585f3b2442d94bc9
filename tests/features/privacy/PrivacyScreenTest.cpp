// The privacy screen in the real window over a fixture home (Chrome, Brave and Safari data, a
// stand-in Chrome that will not quit): pictures of its states (build/screenshots/privacy-*.png),
// the texts the user reads, what the clicks do, and what the files hold afterwards.
#include "RunningFixture.h"
#include "TestHome.h"
#include "QtPrinters.h"
#include "TextLayout.h"
#include "ShellViewFixture.h"

#include "features/privacy/ChromiumProvider.h"
#include "features/privacy/PrivacyRowModel.h"
#include "features/privacy/PrivacyViewModel.h"
#include "features/privacy/SafariStore.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

// A statically linked QML plugin has to be named in the program, or the linker may drop it and the
// QML engine would not find the module's types.
Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace hl {
namespace {

// Initialised before main runs, because Qt picks its platform plugin when the application object
// is made and a later change would have no effect. Without a display the setting is left alone and
// the tests below skip themselves.
const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

using test::ShellWindow;

// Holds a real provider's scan until released: the scanning state stays on screen.
struct ScanGate {
    // Guards the flag below. The test thread changes it under this lock and the scans read it
    // under the same one.
    std::mutex mutex;
    std::condition_variable changed;
    // Open from the start, so a test that does not care about the scanning state never waits.
    bool open = true;
};

// Wraps a real provider and delays its scan alone; the browser and the deletion pass straight
// through, so what the tests see on screen and on disk comes from the real code.
class GatedProvider : public BrowserPrivacyProvider {
public:
    GatedProvider(std::shared_ptr<const BrowserPrivacyProvider> inner, std::shared_ptr<ScanGate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate))
    {
    }
    Browser browser() const override { return m_inner->browser(); }
    Fallible<QList<PrivacyKindGroup>> scan() const override
    {
        std::unique_lock lock(m_gate->mutex);
        // The condition is checked under the lock before waiting, so opening the gate early is not
        // missed. The 20 seconds are a way out: if a failed assertion leaves the gate closed, the
        // scan goes on by itself and the test run does not hang.
        m_gate->changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_gate->open; });
        // Released before the real scan, so providers that run side by side do not queue behind
        // one another for the whole reading.
        lock.unlock();
        return m_inner->scan();
    }
    PrivacyDeletionResult deleteRecords(const QList<PrivacyRecord>& records) const override
    {
        return m_inner->deleteRecords(records);
    }

private:
    std::shared_ptr<const BrowserPrivacyProvider> m_inner;
    // Shared with the window, so a scan still waiting on another thread keeps the mutex and the
    // condition alive.
    std::shared_ptr<ScanGate> m_gate;
};

// One test's whole world. Members are destroyed in reverse order, so the shell with its window
// goes before the stub browser and the temporary folders it works on; keep the shell declared
// after them.
struct PrivacyWindow {
    test::TestHome home;
    QTemporaryDir temporary;
    test::StubChrome chrome;
    std::shared_ptr<ScanGate> gate = std::make_shared<ScanGate>();
    ShellWindow shell;
    // Null until open() has made the model. It is a plain pointer, and nothing in this struct
    // deletes it.
    PrivacyViewModel* vm = nullptr;
    QList<platform::BrowserLocations::Location> locations;

    // Needs fixture() to have filled the locations and a browser name that they list, as the
    // result of the lookup is used directly.
    QString data(const char* browser) const
    {
        return platform::BrowserLocations::find(locations, QLatin1String(browser))->dataFolder;
    }

    void fixture()
    {
        // The entry's Icon=chromium, found in the icon theme folder beside its applications.
        const QString icon = chrome.root.path() + QStringLiteral("/icons/hicolor/256x256/apps/chromium.png");
        QDir().mkpath(QFileInfo(icon).path());
        // The copy fails where the system has no such icon. A plain coloured square then takes its
        // place, so the lookup by the entry's name still finds a picture and the test does not
        // depend on installed packages.
        if (!QFile::copy(QStringLiteral("/usr/share/icons/hicolor/256x256/apps/chromium.png"), icon)) {
            QImage picture(64, 64, QImage::Format_ARGB32);
            picture.fill(QColor(QStringLiteral("#2f8fd4")));
            picture.save(icon);
        }
        // The stub's table of browsers is kept, but each data folder is moved below the test home,
        // so scans and deletions work on files made here. This comes before the first call of
        // data(), which reads the changed table.
        locations = chrome.environment().locations;
        for (auto& row : locations)
            row.dataFolder = home.file(QStringLiteral("browsers/") + row.browser);
        const QString chromeHistory = data("chrome") + QStringLiteral("/Default/History");
        // The visits are what the screen counts: 14 + 9 + 31 + 6 + 4 + 2 + 1 = 67. With the two
        // downloads and five cookies added below, Chrome comes to the 74 that the first test
        // expects; changing a number here changes that text as well.
        test::makeHistorySchema(chromeHistory);
        for (const auto& [url, visits] : std::initializer_list<std::pair<const char*, int>>{
                 {"https://news.example.com/today", 14}, {"https://example.com/", 9}, {"https://mail.example.org/inbox", 31},
                 {"https://video.example.net/watch", 6}, {"https://docs.example.io/guide", 4}, {"about:blank", 2},
                 {"file:///home/user/Documents/Quarterly%20report%20with%20a%20very%20long%20name%20for%20the%20middle%20cut.pdf", 1}})
            test::addURL(chromeHistory, QString::fromLatin1(url), visits);
        test::addDownload(chromeHistory, 3, QStringLiteral("/home/user/Downloads/setup.exe"));
        test::addDownload(chromeHistory, 4, QStringLiteral("/home/user/Downloads/photos.zip"));
        // Five rows over four host keys: one host comes twice, and one site comes both with and
        // without its leading dot.
        test::makeCookies(data("chrome") + QStringLiteral("/Default/Network/Cookies"),
                          {QStringLiteral(".example.com"), QStringLiteral("example.com"), QStringLiteral(".tracker.example"),
                           QStringLiteral(".ads.example"), QStringLiteral(".ads.example")});
        const QString braveHistory = data("brave") + QStringLiteral("/Default/History");
        test::makeHistorySchema(braveHistory);
        // Brave has history and nothing else, 7 + 2 = 9 visits. The first test later relies on its
        // having no downloads kind.
        test::addURL(braveHistory, QStringLiteral("https://search.example/"), 7);
        test::addURL(braveHistory, QStringLiteral("https://forum.example/"), 2);
        const QString safari = data("safari");
        // Built with the tag table because the item added next is tagged. Its five visits and the
        // two downloads below make Safari's total of 7.
        test::makeSafariHistory(safari + QStringLiteral("/History.db"), true);
        test::addSafariItem(safari + QStringLiteral("/History.db"), QStringLiteral("https://shop.example/"), 5, true);
        test::writeFile(safari + QStringLiteral("/Downloads.plist"),
                        PropertyList::toBinary(QVariantMap{{QStringLiteral("DownloadHistory"),
                                                            QVariantList{test::downloadEntry(QStringLiteral("/Users/u/Downloads/Installer.dmg"), QStringLiteral("A")),
                                                                         test::downloadEntry(QStringLiteral("/Users/u/Downloads/notes.txt"), QStringLiteral("B"))}}}));
    }

    // The screen shown after a scan in which Edge's history is no database.
    void scanWithEdgeUnreadable()
    {
        // The path is spelled out because data() cannot be used until open() has filled the
        // locations. The order is harmless: fixture(), called from open(), writes nothing into
        // Edge's folder.
        test::writeFile(home.file(QStringLiteral("browsers/edge/Default/History")), "not a database");
        ASSERT_TRUE(open());
        shell.app->go(QStringLiteral("privacy"));
        // Waiting for the end of the scan alone could succeed before the scan has begun, so the
        // groups must be there as well. The wait keeps the event loop running, which the result
        // needs to arrive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->scanning() && vm->hasGroups(); }, 15000));
        shell.settle(300);
    }

    bool open()
    {
        // Comes first because the factory below hands the locations to the view model.
        fixture();
        AppStateServices services = test::screenServices();
        // The shell owns the store, so this pointer gets a deleter that does nothing. With the
        // normal one the store would be deleted twice.
        services.activity = std::shared_ptr<ActivityStore>(shell.store.get(), [](ActivityStore*) {});
        // The factory keeps a pointer to this struct, and so does the provider function inside it,
        // so a PrivacyWindow must stay where it was made.
        vm = shell.remake<PrivacyViewModel>(ViewModelSlot::privacy, [this]() -> QObject* {
            PrivacyServices privacy;
            privacy.activity = AppState::shared()->sharedActivity();
            privacy.home = home.path();
            privacy.locations = locations;
            privacy.runningSources = chrome.environment().sources;
            // A temporary folder of its own lets the first test check at the end that no copies of
            // the databases were left in it.
            privacy.temporaryRoot = temporary.path();
            privacy.applicationFolders = chrome.environment().sources.applicationFolders.value();
            // The stub can be told to ignore the request to quit. One second is then all the test
            // spends on finding that out.
            privacy.quitTimeout = std::chrono::milliseconds(1000);
            // Makes the real providers anew on each call and wraps each of them around the same
            // gate, so one flag holds or releases the scan of all browsers.
            privacy.providers = [this] {
                PrivacyClean::Providers gated;
                for (const auto& p : PrivacyClean::makeProviders(home.path(), locations, {home.path(), temporary.path()}))
                    gated << std::make_shared<GatedProvider>(p, gate);
                return gated;
            };
            return new PrivacyViewModel(std::move(privacy));
        }, std::move(services));
        // The window is opened only when the model exists; otherwise the caller's assertion fails
        // here, before a null model is used.
        return vm && shell.open(1040, 760);
    }

    // The visible row item of a record, kind or browser, by the text it shows.
    QQuickItem* rowShowing(const QString& objectName, const QString& text, int nth = 0)
    {
        // The counter moves only on a matching text, because && stops before it otherwise. With
        // nth = 1 the first match compares 0 and is passed over, the second compares 1 and is
        // returned. No such row gives null.
        int seen = 0;
        for (QQuickItem* item : shell.findAll(objectName))
            if (ShellWindow::text(item) == text && seen++ == nth)
                return item;
        return nullptr;
    }
    QObject* dialog(const char* name) { return shell.window->findChild<QObject*>(QLatin1String(name)); }
};

// One long run in which each step starts from the state the last one left: ticks, open rows, the
// running stub and the deleted rows carry over. Moving a step changes the numbers expected after
// it.
TEST(PrivacyScreen, PicturesOfItsStatesAndTheCleanAsAUserRunsIt)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    PrivacyWindow w;
    {
        // Closed before the window opens and the page is shown, so the first scan is sure to meet
        // a closed gate and the scanning state can be looked at for as long as needed.
        std::lock_guard lock(w.gate->mutex);
        w.gate->open = false;
    }
    ASSERT_TRUE(w.open());
    w.shell.app->go(QStringLiteral("privacy"));
    w.shell.settle(400);

    // Scanning.
    EXPECT_TRUE(w.vm->scanning());
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("headerSubtitle"))), QStringLiteral("正在扫描浏览器隐私数据…"));
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("rescanTitle"))), QStringLiteral("扫描中…"));
    EXPECT_NE(w.shell.find(QStringLiteral("privacyScanning")), nullptr);
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-scanning"), {QStringLiteral("privacyScanningSpinner"), QStringLiteral("rescanTitle"), QStringLiteral("headerSubtitle")}));
    {
        // Changed under the lock, so a provider cannot miss it between its check and its wait. All
        // are woken, since several may be waiting at once.
        std::lock_guard lock(w.gate->mutex);
        w.gate->open = true;
        w.gate->changed.notify_all();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning(); }, 15000));
    w.shell.settle(400);

    // The tree: every browser open, kinds closed; Chrome's history opened by a click.
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("headerSubtitle"))),
              QStringLiteral("按浏览器与类别归类，可展开逐条选择。清理将彻底删除、不可恢复。"));
    EXPECT_EQ(w.shell.texts(QStringLiteral("browserName")),
              (QStringList{QStringLiteral("Chrome"), QStringLiteral("Brave"), QStringLiteral("Safari")}));
    // The numbers count what lies behind the records: 67 visits, 5 cookies and 2 downloads for
    // Chrome, 7 + 2 visits for Brave, 5 visits and 2 downloads for Safari.
    EXPECT_EQ(w.shell.texts(QStringLiteral("browserCount")),
              (QStringList{QStringLiteral("共 74 项"), QStringLiteral("共 9 项"), QStringLiteral("共 7 项")}));
    EXPECT_NE(w.shell.find(QStringLiteral("browserIcon")), nullptr);  // the entry's icon for Chrome
    // Brave and Safari have no icon to be found, so both show the globe instead.
    EXPECT_EQ(w.shell.findAll(QStringLiteral("browserGlobe")).size(), 2);
    // Three browsers have a history row with this label. The first one found is Chrome's, which
    // stands at the top.
    w.shell.click(w.rowShowing(QStringLiteral("kindLabel"), QStringLiteral("浏览历史")));
    w.shell.settle(200);
    EXPECT_EQ(ShellWindow::text(w.rowShowing(QStringLiteral("recordTitle"), QStringLiteral("mail.example.org"))), QStringLiteral("mail.example.org"));
    EXPECT_TRUE(w.shell.texts(QStringLiteral("recordCount")).contains(QStringLiteral("31 项相关内容")));
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("privacySummary"))), QStringLiteral("已选 0 项"));
    // With nothing ticked there is nothing to clean, so the button must not react.
    EXPECT_FALSE(w.shell.find(QStringLiteral("privacyCleanButton"))->isEnabled());
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-tree"), {QStringLiteral("browserName"), QStringLiteral("kindLabel"), QStringLiteral("recordTitle"), QStringLiteral("privacyCleanButton")}));

    // Ticks: a record by its row; Chrome closed by a click on its line, Safari's downloads
    // opened and one of two ticked: its kind shows the partial mark.
    w.shell.click(w.rowShowing(QStringLiteral("recordTitle"), QStringLiteral("example.com")));
    w.shell.click(w.rowShowing(QStringLiteral("browserName"), QStringLiteral("Chrome")));
    w.shell.settle(200);
    // Folding hides Chrome's rows but must not drop the tick just set on example.com; the count of
    // 3 below includes it.
    EXPECT_FALSE(w.vm->expandedBrowsers().contains(QStringLiteral("chrome")));
    // With Chrome folded, the one downloads row left is Safari's, so no index is needed to find
    // it.
    w.shell.click(w.rowShowing(QStringLiteral("kindLabel"), QStringLiteral("下载历史")));
    w.shell.settle(200);
    w.shell.click(w.rowShowing(QStringLiteral("recordTitle"), QStringLiteral("Installer.dmg")));
    // For the same reason the first history row is now Brave's. Left unfolded, Chrome's would be
    // hit instead and closed.
    w.shell.click(w.rowShowing(QStringLiteral("kindLabel"), QStringLiteral("浏览历史")));
    w.shell.settle(200);
    w.shell.click(w.rowShowing(QStringLiteral("recordTitle"), QStringLiteral("search.example")));
    // example.com in the folded Chrome, Installer.dmg in Safari and search.example in Brave.
    EXPECT_EQ(w.vm->selectedCount(), 3);
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("privacySummary"))), QStringLiteral("已选 3 项"));
    const int safariDownloads = w.vm->rows()->rowOf(QStringLiteral("safari|downloads"));
    // The value 1 stands for the partial mark: one of Safari's two downloads is ticked.
    EXPECT_EQ(w.vm->rows()->data(w.vm->rows()->index(safariDownloads), PrivacyRowModel::CheckStateRole).toInt(), 1);
    EXPECT_TRUE(w.shell.find(QStringLiteral("privacyCleanButton"))->isEnabled());
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-ticked"), {QStringLiteral("recordCheckbox"), QStringLiteral("privacySummary"), QStringLiteral("privacyCleanButton")}));
    w.shell.click(w.rowShowing(QStringLiteral("browserName"), QStringLiteral("Chrome")));
    w.shell.settle(200);

    // The search narrows what is shown; ticks stay, hidden ones too.
    QQuickItem* field = w.shell.find(QStringLiteral("privacySearchField"));
    // The click gives the field the keyboard focus. The keys that follow are sent to the window
    // and reach whichever item has it.
    w.shell.click(field);
    for (const QChar c : QStringLiteral("EXAMPLE.COM"))
        QTest::keyClick(w.shell.window, char(c.toLatin1()));
    w.shell.settle(300);
    EXPECT_EQ(w.vm->searchText(), QStringLiteral("EXAMPLE.COM"));
    EXPECT_EQ(w.shell.texts(QStringLiteral("browserName")), QStringList{QStringLiteral("Chrome")});
    // Brave's search.example and Safari's shop.example do not contain the whole query. Chrome's
    // matching cookies add no titles here, as their kind has not been opened.
    EXPECT_EQ(w.shell.texts(QStringLiteral("recordTitle")), (QStringList{QStringLiteral("example.com"), QStringLiteral("news.example.com")}));
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("privacySummary"))), QStringLiteral("已选 3 项"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-search"), {QStringLiteral("privacySearchField"), QStringLiteral("recordTitle")}));
    // Cleared through the model, to bring back Brave's row, which the click beneath the dialog
    // needs.
    w.vm->setSearchText({});
    w.shell.settle(200);

    // The confirmation counts ticked records; a click beneath it changes nothing.
    w.shell.click(w.shell.find(QStringLiteral("privacyCleanButton")));
    w.shell.settle(300);
    QObject* confirm = w.dialog("privacyConfirmDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->property("visible").toBool());
    // Three ticked records, not the 9 + 1 + 7 = 17 items behind them.
    EXPECT_EQ(confirm->property("title").toString(), QStringLiteral("彻底删除所选 3 项？"));
    EXPECT_EQ(confirm->property("message").toString(), QStringLiteral("将被彻底删除、不可恢复（浏览器会按需重新生成）。"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-confirm"), {QStringLiteral("privacyConfirmCancel"), QStringLiteral("privacyConfirmButton")}));
    // A point just inside Brave's name. If the dialog let the click through, Brave would fold, and
    // the check of the open browsers below would notice.
    const QPointF beneath = w.rowShowing(QStringLiteral("browserName"), QStringLiteral("Brave"))->mapToScene(QPointF(4, 4));
    QTest::mouseClick(w.shell.window, Qt::LeftButton, Qt::NoModifier, beneath.toPoint());
    w.shell.settle(200);
    EXPECT_TRUE(confirm->property("visible").toBool());
    EXPECT_EQ(w.vm->selectedCount(), 3);
    EXPECT_TRUE(w.vm->expandedBrowsers().contains(QStringLiteral("brave")));

    // Chrome runs (and will not quit): the prompt names it.
    w.chrome.start({QStringLiteral("--ignore-term")});
    // The stub must be seen as running before the clean is confirmed, or the check for running
    // browsers could find none and the deletion would start without asking.
    ASSERT_TRUE(w.chrome.waitRunning(true));
    w.shell.click(w.shell.find(QStringLiteral("privacyConfirmButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->hasRunningPrompt(); }, 5000));
    w.shell.settle(300);
    QObject* running = w.dialog("privacyRunningAlert");
    EXPECT_TRUE(running->property("visible").toBool());
    EXPECT_EQ(running->property("title").toString(), QStringLiteral("有浏览器正在运行"));
    EXPECT_EQ(running->property("message").toString(), QStringLiteral("1 款浏览器正在运行中，退出后开始清理：\nChrome"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-running-prompt"), {QStringLiteral("privacyQuitCancel"), QStringLiteral("privacyQuitAllButton")}));

    // Brave's History is held by another writer: its site cannot go.
    sqlite::Database holder = sqlite::Database::open(w.data("brave") + QStringLiteral("/Default/History"), sqlite::Database::Mode::ReadWrite);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. Others may
    // still read the file, but a deletion in it cannot go through until the rollback below.
    ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN IMMEDIATE")));
    // Chrome ignores the request, outlasts the one second and is skipped, while the clean goes on
    // with the other two browsers.
    w.shell.click(w.shell.find(QStringLiteral("privacyQuitAllButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->hasResultMessage(); }, 15000));
    w.shell.settle(400);
    QObject* result = w.dialog("privacyResultAlert");
    EXPECT_TRUE(result->property("visible").toBool());
    EXPECT_EQ(result->property("title").toString(), QStringLiteral("清理完成"));
    // The 1 is Installer.dmg and the 7 are the visits of search.example in the locked file.
    // Chrome's 9 visits are in neither number, since the skipped browser is reported by name.
    EXPECT_EQ(result->property("message").toString(),
              QStringLiteral("已清理 1 项。有 7 项清理失败，请关闭相关浏览器后重试。已跳过 Chrome（未能退出）。"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-result"), {QStringLiteral("privacyResultOk")}));
    // Gives up the write lock, so that later readings and cleans meet an ordinary file.
    holder.execute(QStringLiteral("ROLLBACK"));
    // Of the two entries only the ticked one went; notes.txt is still in the list.
    EXPECT_EQ(SafariStore::readDownloads(w.data("safari") + QStringLiteral("/Downloads.plist"), w.home.path()).size(), 1);
    w.shell.click(w.shell.find(QStringLiteral("privacyResultOk")));
    w.shell.settle(200);
    EXPECT_FALSE(w.vm->hasResultMessage());
    // Chrome's site is still in its file; the record list and the log agree with the screen.
    EXPECT_EQ(test::column(w.data("chrome") + QStringLiteral("/Default/History"), QStringLiteral("SELECT count(*) FROM urls WHERE url = 'https://example.com/'")),
              QStringList{QStringLiteral("1")});

    // Chrome closed now, a clean as a user runs it: tick a site, confirm, done.
    for (pid_t pid : w.chrome.started)
        ::kill(-pid, SIGKILL);
    // SIGKILL cannot be ignored as the polite request was, and a negative pid reaches the whole
    // process group. The wait matters: a stub still seen as running would bring the prompt up
    // again.
    ASSERT_TRUE(w.chrome.waitRunning(false));
    w.shell.click(w.rowShowing(QStringLiteral("recordTitle"), QStringLiteral("example.com")));
    w.shell.click(w.rowShowing(QStringLiteral("recordTitle"), QStringLiteral("mail.example.org")));
    w.shell.click(w.shell.find(QStringLiteral("privacyCleanButton")));
    w.shell.settle(200);
    w.shell.click(w.shell.find(QStringLiteral("privacyConfirmButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->hasResultMessage(); }, 15000));
    w.shell.settle(300);
    // 9 visits of example.com and 31 of mail.example.org. The sum also shows that the tick on
    // example.com had not outlived the first clean: the click above would then have removed it and
    // left 31.
    EXPECT_EQ(w.vm->resultMessageText(), QStringLiteral("已清理 40 项。"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-result-cleaned"), {QStringLiteral("privacyResultOk")}));
    w.shell.click(w.shell.find(QStringLiteral("privacyResultOk")));
    EXPECT_EQ(test::column(w.data("chrome") + QStringLiteral("/Default/History"),
                           QStringLiteral("SELECT url FROM urls WHERE url IN ('https://example.com/', 'https://mail.example.org/inbox')")),
              QStringList());
    // A site on the same host name's parent domain, but never ticked, must survive the deletion of
    // example.com.
    EXPECT_EQ(test::column(w.data("chrome") + QStringLiteral("/Default/History"),
                           QStringLiteral("SELECT url FROM urls WHERE url = 'https://news.example.com/today'")).size(), 1);
    const auto records = w.shell.store->recent();
    ASSERT_FALSE(records.empty());
    // The log entry of a clean carries no paths.
    EXPECT_TRUE(records.front().pathList().isEmpty());
    // After several scans and two cleans, none of the working copies may remain in the temporary
    // folder.
    EXPECT_TRUE(test::copyFolders(w.temporary.path()).isEmpty());

    // Nothing left anywhere: the empty state.
    QDir(w.home.file(QStringLiteral("browsers"))).removeRecursively();
    // The folders vanished behind the screen's back, so the old tree stays until a new scan is
    // asked for. Missing folders must then lead to the empty state, not to the warning about
    // unreadable ones.
    w.shell.click(w.shell.find(QStringLiteral("privacyRescanButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning(); }, 10000));
    w.shell.settle(300);
    EXPECT_NE(w.shell.find(QStringLiteral("privacyEmpty")), nullptr);
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("headerSubtitle"))), QStringLiteral("未发现可清理的浏览器隐私数据。"));
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("privacyEmptyText"))), QStringLiteral("没有发现可清理的浏览器隐私数据"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-empty"), {QStringLiteral("privacyEmpty"), QStringLiteral("privacyEmptyText")}));
}

TEST(PrivacyScreen, ABrowserThatCannotBeReadIsToldNotHidden)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    PrivacyWindow w;
    // An assertion inside the helper ends the helper alone. This wrapper ends the test too, before
    // it looks at a model that may be null.
    ASSERT_NO_FATAL_FAILURE(w.scanWithEdgeUnreadable());
    // The one is Edge. The other browsers, which have readable data, are still listed.
    EXPECT_EQ(w.vm->unreadableBrowserCount(), 1);
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("warningText"))), QStringLiteral("1 个目录无法读取，扫描结果可能不完整。"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("privacy-unreadable"), {QStringLiteral("warningText"), QStringLiteral("browserName")}));
}


// A result on screen, then another language: the browsers with their counts, every kind with
// its description and every record with its count, the selection's summary, the unreadable
// warning, a clean's result and the question about a running browser left up read in the new
// one at once, without a rescan; the alerts stay up, over the same rows. Checked over all texts
// drawn in the window, from Chinese to German (which has no Chinese character).
TEST(PrivacyScreen, ALanguageSwitchRedrawsTheTreeTheSummaryAndTheAlerts)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    PrivacyWindow w;
    ASSERT_NO_FATAL_FAILURE(w.scanWithEdgeUnreadable());
    // Every kind open, one at a time (each opening lays the list out anew).
    PrivacyRowModel* rows = w.vm->rows();
    // Opening a kind changes the row numbers, so each round searches again from the top and opens
    // the first closed kind by its id. The fixture has data for six kinds; the bound of 20 keeps a
    // toggle that does nothing from looping forever, and the checks below then report it.
    for (int opened = 0; opened < 20; ++opened) {
        QString closed;
        for (int row = 0; row < rows->rowCount() && closed.isEmpty(); ++row) {
            const QModelIndex index = rows->index(row);
            if (rows->data(index, PrivacyRowModel::RowTypeRole).toString() == QLatin1String("kind") &&
                !rows->data(index, PrivacyRowModel::ExpandedRole).toBool())
                closed = rows->data(index, PrivacyRowModel::RowIdRole).toString();
        }
        if (closed.isEmpty())
            break;
        w.vm->toggleKindExpanded(closed);
    }
    w.shell.settle(300);
    ASSERT_FALSE(w.shell.findAll(QStringLiteral("recordTitle")).isEmpty());
    // Ticked through the model, as the row may lie below the visible part of the list, where no
    // item exists to click.
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row);
        if (rows->data(index, PrivacyRowModel::TitleRole).toString() == QLatin1String("forum.example"))
            w.vm->toggleRecord(rows->data(index, PrivacyRowModel::RowIdRole).toString());
    }
    ASSERT_EQ(w.vm->selectedCount(), 1);
    // The list makes only the rows in sight: the texts of all of them, a screenful at a time.
    const auto staleTexts = [&] {
        QQuickItem* list = w.shell.find(QStringLiteral("privacyList"));
        QStringList found;
        // A list with a text in it, so that a missing view counts as a failure rather than as
        // nothing left in Chinese.
        if (!list)
            return QStringList{QStringLiteral("no list")};
        const qreal end = list->property("contentHeight").toReal();
        // Steps of half a height overlap, so a row cut at one edge is seen whole in the next step.
        // With a height of 600 and a content of 1000, y runs 0, 300, 600 and the position 0, 300,
        // 400: the last one is held back so the list does not scroll past its end.
        for (qreal y = 0;; y += list->height() / 2) {
            // The inner maximum keeps the position at 0 when the content is shorter than the list,
            // where the difference would be negative.
            list->setProperty("contentY", std::min(y, std::max<qreal>(0, end - list->height())));
            // Rows for the new position are made as the event loop runs; read at once, the texts
            // would be those of the old position.
            w.shell.settle(60);
            found << test::chineseTexts(w.shell.window->contentItem());
            if (y + list->height() >= end)
                break;
        }
        // Back to the top, because the comparisons that follow count and read the rows in sight
        // and were taken there the first time.
        list->setProperty("contentY", 0);
        w.shell.settle(60);
        found.removeDuplicates();
        return found;
    };
    // The warning has to be on screen now, or the check for leftover Chinese would prove nothing
    // about it.
    ASSERT_NE(w.shell.find(QStringLiteral("warningText")), nullptr);
    const auto listed = [&] {
        QStringList shown;
        for (const char* name : {"browserName", "browserCount", "kindLabel", "recordTitle", "recordCount"})
            shown << QString::number(w.shell.findAll(QLatin1String(name)).size());
        return shown;
    };
    // Numbers of items per name, not their texts, which change with the language. Equal numbers
    // before and after mean that no row in sight was opened or closed.
    const QStringList before = listed();
    // Counts are left out, as the words around their numbers differ between languages; the walk
    // through all texts covers those.
    const QStringList rowNames{QStringLiteral("browserName"), QStringLiteral("kindLabel"), QStringLiteral("recordTitle")};
    QList<QStringList> rowTexts;
    for (const QString& name : rowNames)
        rowTexts << test::textsTopDown(w.shell.window->contentItem(), name);
    // Shows that the search for Chinese finds something while the window is in Chinese. Without
    // this, a search that found nothing at all would pass the German check too.
    EXPECT_FALSE(staleTexts().isEmpty()) << "nothing drawn in Chinese to begin with";
    w.shell.language.set(QStringLiteral("de"));
    w.shell.settle(300);
    QStringList stale = staleTexts();
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
    EXPECT_EQ(listed(), before) << "rows opened or closed with the language";
    // The same browsers, kinds and records, in German.
    for (qsizetype i = 0; i < rowNames.size(); ++i)
        EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), rowNames[i], rowTexts[i]),
                  test::inLanguageNow(rowTexts[i]))
            << rowNames[i].toStdString();
    EXPECT_EQ(w.vm->selectedCount(), 1);
    {
        // The names given are the Chinese source texts, and the helper reports those whose German
        // form is not on screen. This catches a text that vanished, which the check for leftover
        // Chinese would accept.
        const QStringList untranslated = test::translationsNotShown(
            w.shell.window->contentItem(), {QStringLiteral("搜索网站或文件名"), QStringLiteral("立即清理")});
        EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
    }

    // With the dialog of that name up, a switch to German leaves nothing drawn in Chinese, and
    // the dialog up with its title in German.
    const auto switchWithDialogUp = [&](const char* name, const QString& title) {
        w.shell.settle(300);
        // Fatal, since a dialog that is not up would make the rest of the check pointless. Calls
        // are wrapped in ASSERT_NO_FATAL_FAILURE so that this ends the whole test.
        ASSERT_TRUE(w.dialog(name)->property("visible").toBool());
        EXPECT_FALSE(test::chineseTexts(w.shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
        const QStringList browsers = test::textsTopDown(w.shell.window->contentItem(), QStringLiteral("browserName"));
        ASSERT_FALSE(browsers.isEmpty());
        w.shell.language.set(QStringLiteral("de"));
        w.shell.settle(300);
        const QStringList left = test::chineseTextsLeft(w.shell.window->contentItem());
        EXPECT_TRUE(left.isEmpty()) << left.join(u'|').toStdString();
        // Looked up again instead of kept from before, in case the switch replaced the dialog; an
        // old pointer would then be dangling.
        QObject* dialog = w.dialog(name);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->property("visible").toBool());
        const QStringList untranslated = test::translationsNotShown(w.shell.window->contentItem(), {title});
        EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
        // Browser names read the same in both languages, so the list is compared with itself: same
        // names, same order beneath the dialog.
        EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), QStringLiteral("browserName"), browsers), browsers);
    };

    // A clean's result left up.
    w.shell.language.set(QStringLiteral("zh-Hans"));
    w.shell.settle(300);
    // forum.example in Brave is still ticked from above. No stub is running here, so the
    // confirmation leads straight to the result without the question.
    w.shell.click(w.shell.find(QStringLiteral("privacyCleanButton")));
    w.shell.settle(200);
    w.shell.click(w.shell.find(QStringLiteral("privacyConfirmButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->hasResultMessage(); }, 15000));
    ASSERT_NO_FATAL_FAILURE(switchWithDialogUp("privacyResultAlert", QStringLiteral("清理完成")));
    w.shell.click(w.shell.find(QStringLiteral("privacyResultOk")));
    w.shell.settle(200);

    // The question about a running browser left up.
    w.shell.language.set(QStringLiteral("zh-Hans"));
    w.shell.settle(300);
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row);
        if (rows->data(index, PrivacyRowModel::TitleRole).toString() == QLatin1String("mail.example.org"))
            w.vm->toggleRecord(rows->data(index, PrivacyRowModel::RowIdRole).toString());
    }
    // Exactly one also means that the clean before it left no tick behind.
    ASSERT_EQ(w.vm->selectedCount(), 1);
    w.chrome.start({QStringLiteral("--ignore-term")});
    // Seen as running before the confirmation, or the clean would finish without the question this
    // part is about.
    ASSERT_TRUE(w.chrome.waitRunning(true));
    w.shell.click(w.shell.find(QStringLiteral("privacyCleanButton")));
    w.shell.settle(200);
    w.shell.click(w.shell.find(QStringLiteral("privacyConfirmButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->hasRunningPrompt(); }, 5000));
    ASSERT_NO_FATAL_FAILURE(switchWithDialogUp("privacyRunningAlert", QStringLiteral("有浏览器正在运行")));
    // The question is still waiting for an answer: the switch redrew it and neither dismissed nor
    // accepted it.
    EXPECT_TRUE(w.vm->hasRunningPrompt());
    // The question is left unanswered, so the stub is ended by hand. It ignores the polite signal,
    // hence SIGKILL, sent to its process group.
    for (pid_t pid : w.chrome.started)
        ::kill(-pid, SIGKILL);
    ASSERT_TRUE(w.chrome.waitRunning(false));
}

// The tree after a scan with Chrome's history open, in every language in one window: every
// text fits or, cut (the cookie kind's description, a long record in its middle), shows whole
// on hover, and in Brazilian Portuguese and Russian a hover over a cut one really shows it
// (the Russian cookie description is longer than its line).
TEST(PrivacyScreen, TheTreeReadsWholeOnHoverInEveryLanguage)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    PrivacyWindow w;
    ASSERT_TRUE(w.open());
    w.shell.app->go(QStringLiteral("privacy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning() && w.vm->hasGroups(); }, 15000));
    // Opened by its id, which joins browser and kind, and not by its label, which several browsers
    // share.
    w.vm->toggleKindExpanded(QStringLiteral("chrome|history"));
    w.shell.settle(300);
    // The cookie kind's row must be in sight, because its long description is the text expected to
    // be cut.
    ASSERT_NE(w.rowShowing(QStringLiteral("kindLabel"), QStringLiteral("Cookie")), nullptr);
    ASSERT_FALSE(w.shell.findAll(QStringLiteral("recordTitle")).isEmpty());

    // Filled by reference from the function below and kept across its calls, so both lists cover
    // the languages together.
    QStringList notShown, hovered;
    const QStringList faults = test::picturesInLanguages(
        [&]() -> QQuickWindow* {
            // Measuring while texts still move or change would judge a layout that is about to be
            // replaced.
            test::waitForStillTexts(w.shell.window);
            test::checkCutTextsOnHover(w.shell.window, {QStringLiteral("kindDescription"), QStringLiteral("recordTitle")},
                                       QStringLiteral("privacy-tree"), notShown, hovered);
            return w.shell.window;
        },
        QStringLiteral("privacy-tree"), test::reviewedLanguages());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(notShown.isEmpty()) << "cut, and not shown whole on hover:\n" << notShown.join(u'\n').toStdString();
    // An empty notShown would also result if nothing had been cut. This makes sure that a cut
    // description really was hovered, so a shorter translation or a wider line makes the test
    // speak up.
    EXPECT_TRUE(hovered.contains(QStringLiteral("kindDescription"))) << "the Russian cookie description is cut";
}

}  // namespace
}  // namespace hl
