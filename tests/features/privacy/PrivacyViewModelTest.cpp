// The privacy view model over stand-in providers: scans and their reuse, a scan replaced by a
// newer one, the clean's prompt, outcome, message, record and events, nothing starting while a
// clean runs, and a clean cut short by the view model's end.
#include "LogTail.h"
#include "QueuedCalls.h"
#include "ScopedLanguage.h"
#include "RunningFixture.h"
#include "TestHome.h"

#include "features/privacy/PrivacyRowModel.h"
#include "features/privacy/PrivacyViewModel.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace hl {
namespace {

// Holds worker threads at a chosen point so a test can act while they wait. It starts open, so
// calls pass straight through until a test closes it, and after release() it stays open for later
// callers too. The methods touch both fields under the mutex.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int waiting = 0;
    void close()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Blocks while the gate is closed. The wait gives up after 20 seconds and returns as if the
    // gate had opened, so a test that ends early without release() does not leave its worker
    // hanging for good.
    void pass()
    {
        std::unique_lock lock(mutex);
        // Counted in the same locked stretch that leads into the wait, so a test that sees a
        // waiter on a closed gate knows the thread has really stopped there.
        ++waiting;
        changed.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
        --waiting;
    }
    bool hasWaiter()
    {
        std::lock_guard lock(mutex);
        return waiting > 0;
    }
};

// What a stand-in browser holds and does, shared by every provider made for it.
struct FakeBrowser {
    Browser browser;
    // scan() hands this out and deleteRecords() does not change it, so another scan would find
    // cleaned records again. A tree that shrinks after a clean was cut down by the view model
    // itself.
    QList<PrivacyKindGroup> groups;
    std::optional<PrivacyError> scanError;
    // Matched by key alone, whatever the kind.
    QSet<QString> failingKeys;
    Gate scanGate, deleteGate;
    // Atomic because workers count up while a test reads the number on its own thread.
    std::atomic<int> scans{0};
    QList<PrivacyRecord> deleted;
    std::mutex mutex;
};

// Answers from the shared state, so a test can change what a browser holds, or how it fails, after
// the view model was built, and can still read what was deleted once the provider is gone.
class FakeProvider : public BrowserPrivacyProvider {
public:
    explicit FakeProvider(std::shared_ptr<FakeBrowser> state) : m_state(std::move(state)) {}
    Browser browser() const override { return m_state->browser; }
    Fallible<QList<PrivacyKindGroup>> scan() const override
    {
        // Counted before the gate, so a scan that is still held up is already in the number.
        ++m_state->scans;
        m_state->scanGate.pass();
        // Looked at after the gate: an error or a group list set while the scan waits is what that
        // scan answers with.
        if (m_state->scanError)
            return *m_state->scanError;
        return m_state->groups;
    }
    PrivacyDeletionResult deleteRecords(const QList<PrivacyRecord>& records) const override
    {
        // Passed once per call, ahead of the first record, so nothing of this call is deleted
        // while the gate is closed.
        m_state->deleteGate.pass();
        PrivacyDeletionResult result;
        for (const PrivacyRecord& r : records) {
            // Each record lands in exactly one of the two lists, in the order given; a failing key
            // does not stop the ones after it.
            if (m_state->failingKeys.contains(r.key)) {
                result.failed << r;
            } else {
                result.deleted << r;
                std::lock_guard lock(m_state->mutex);
                m_state->deleted << r;
            }
        }
        return result;
    }

private:
    std::shared_ptr<FakeBrowser> m_state;
};

// The key serves as the title too, and there is no subtitle.
PrivacyRecord rec(Browser b, PrivacyKind k, const QString& key, std::int64_t count)
{
    return PrivacyRecord{b, k, key, key, std::nullopt, count};
}

class ViewModel : public ::testing::Test {
protected:
    const test::ScopedLanguage language{QStringLiteral("zh-Hans")};
    test::TestHome home;
    QTemporaryDir data;
    // Declared after data, and so built after it and released before it: the database needs its
    // folder first.
    std::shared_ptr<ActivityStore> store = std::make_shared<ActivityStore>(data.path() + QStringLiteral("/activity.sqlite"));
    test::StubChrome stub;
    std::shared_ptr<FakeBrowser> chrome = std::make_shared<FakeBrowser>();
    std::shared_ptr<FakeBrowser> edge = std::make_shared<FakeBrowser>();
    std::shared_ptr<FakeBrowser> brave = std::make_shared<FakeBrowser>();
    std::shared_ptr<FakeBrowser> safari = std::make_shared<FakeBrowser>();

    ViewModel()
    {
        chrome->browser = Browser::chrome;
        edge->browser = Browser::edge;
        brave->browser = Browser::brave;
        safari->browser = Browser::safari;
        // Chrome's counts are 12 + 3 + 2 = 17 over three records; Brave's 1 brings that to the 18
        // the clean test expects.
        chrome->groups = {PrivacyKindGroup{Browser::chrome, PrivacyKind::history,
                                           {rec(Browser::chrome, PrivacyKind::history, QStringLiteral("a.test"), 12),
                                            rec(Browser::chrome, PrivacyKind::history, QStringLiteral("b.test"), 3)}},
                          PrivacyKindGroup{Browser::chrome, PrivacyKind::cookies,
                                           {rec(Browser::chrome, PrivacyKind::cookies, QStringLiteral("a.test"), 2)}}};
        brave->groups = {PrivacyKindGroup{Browser::brave, PrivacyKind::history,
                                          {rec(Browser::brave, PrivacyKind::history, QStringLiteral("c.test"), 1)}}};
        safari->groups = {PrivacyKindGroup{Browser::safari, PrivacyKind::downloads,
                                           {PrivacyRecord{Browser::safari, PrivacyKind::downloads, QStringLiteral("k"),
                                                          QStringLiteral("a.dmg"), QStringLiteral("/Users/u/a.dmg"), 1}}}};
    }

    // The providers function captures the fixture, so the view model must not outlive it; the
    // tests keep it in a local pointer.
    std::unique_ptr<PrivacyViewModel> make()
    {
        PrivacyServices services;
        services.activity = store;
        services.home = home.path();
        services.temporaryRoot = data.path();
        // Makes new providers on each call but over the same four states, so counts, gates and
        // deletions carry over from one scan or clean to the next.
        services.providers = [this] {
            PrivacyClean::Providers list;
            for (const auto& state : {chrome, edge, brave, safari})
                list << std::make_shared<FakeProvider>(state);
            return list;
        };
        BrowserRunning::Environment environment = stub.environment();
        services.locations = environment.locations;
        services.runningSources = environment.sources;
        // Kept under a second, so the test whose browser ignores the request to quit does not drag
        // on.
        services.quitTimeout = std::chrono::milliseconds(800);
        services.serviceTimeout = std::chrono::milliseconds(200);
        return std::make_unique<PrivacyViewModel>(std::move(services));
    }

    // Runs the event loop until the scan ends; false after 10 seconds. wait() looks for a signal
    // that arrives during the wait, so this relies on scanFinished not being emitted from inside
    // rescan().
    static bool scanned(PrivacyViewModel& vm)
    {
        QSignalSpy finished(&vm, &PrivacyViewModel::scanFinished);
        vm.rescan();
        return finished.wait(10000);
    }
    // Takes the starting call as an argument because requestClean() and quitAndClean() can both
    // lead to a clean. Use it where the clean goes ahead: a start that stops at the prompt brings
    // no cleanFinished, and the wait runs out.
    static bool cleaned(PrivacyViewModel& vm, const std::function<void()>& start)
    {
        QSignalSpy finished(&vm, &PrivacyViewModel::cleanFinished);
        start();
        return finished.wait(15000);
    }
};

TEST_F(ViewModel, AScanPublishesTheTreeAndAFailedBrowserIsCountedNotHidden)
{
    edge->scanError = PrivacyError{QStringLiteral("SQLiteLite.Err"), 1, QStringLiteral("database is locked")};
    auto vm = make();
    // Set before there is any tree: the open kind and the search text must outlast the scan that
    // brings one.
    vm->toggleKindExpanded(QStringLiteral("chrome|cookies"));
    vm->setSearchText(QStringLiteral("a."));
    const qint64 mark = test::logSize();
    ASSERT_TRUE(scanned(*vm));

    QStringList browsers;
    for (const PrivacyBrowserGroup& g : vm->groups())
        browsers << g.id();
    EXPECT_EQ(browsers, (QStringList{QStringLiteral("chrome"), QStringLiteral("brave"), QStringLiteral("safari")}));
    EXPECT_EQ(vm->unreadableBrowserCount(), 1);
    EXPECT_EQ(vm->expandedBrowsers(), (QSet<QString>{QStringLiteral("chrome"), QStringLiteral("brave"), QStringLiteral("safari")}));
    EXPECT_EQ(vm->expandedKinds(), QSet<QString>{QStringLiteral("chrome|cookies")});
    EXPECT_EQ(vm->searchText(), QStringLiteral("a."));
    // The shown tree is narrowed; the rows follow it, the open cookie kind showing its record.
    EXPECT_EQ(vm->shownGroups().size(), 2);
    EXPECT_GE(vm->rows()->rowOf(QStringLiteral("chrome|cookies|a.test")), 0);
    // "b.test" does not contain "a.", so it has no row.
    EXPECT_EQ(vm->rows()->rowOf(QStringLiteral("chrome|history|b.test")), -1);
    const QString log = test::logSince(mark);
    EXPECT_TRUE(log.contains(QLatin1String("privacy_provider_scan_failed")) && log.contains(QLatin1String("browser=edge")));
    EXPECT_TRUE(log.contains(QLatin1String("privacy_scan_completed")) && log.contains(QLatin1String("browser_count=3")));
}

TEST_F(ViewModel, AResultIsReusedOnlyWhileItIsFreshAndHoldsSomething)
{
    auto vm = make();
    ASSERT_TRUE(scanned(*vm));
    // The last scan has just ended and found records, so no new one may begin.
    vm->startIfNeeded();
    EXPECT_FALSE(vm->scanning());

    // Edge is empty from the start, so the next scan finds nothing at all.
    for (const auto& state : {chrome, brave, safari})
        state->groups.clear();
    ASSERT_TRUE(scanned(*vm));
    EXPECT_FALSE(vm->hasGroups());
    QSignalSpy again(vm.get(), &PrivacyViewModel::scanFinished);
    vm->startIfNeeded();  // nothing found: look again
    EXPECT_TRUE(again.wait(5000));

    // Holds the next scan inside Chrome's provider, so that startIfNeeded() is called while one is
    // under way.
    chrome->scanGate.close();
    vm->rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chrome->scanGate.hasWaiter(); }, 5000));
    // A scan that started would have emptied the tree first.
    QSignalSpy emptied(vm.get(), &PrivacyViewModel::groupsChanged);
    vm->startIfNeeded();
    EXPECT_EQ(emptied.count(), 0);
    chrome->scanGate.release();
    ASSERT_TRUE(test::workersEnded(chrome, 1, vm.get()));
    EXPECT_EQ(emptied.count(), 1);  // the one scan's result
}

TEST_F(ViewModel, AScanReplacedByANewerOnePublishesNothing)
{
    auto vm = make();
    chrome->scanGate.close();
    // This older scan is still stuck in Chrome's provider when the newer one begins.
    vm->rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chrome->scanGate.hasWaiter(); }, 5000));
    // The newer scan finds only Brave.
    chrome->groups.clear();
    safari->groups.clear();
    // Opened from another thread, since this one is by then inside rescan() or waiting for the
    // signal.
    std::thread opener([&] {
        QThread::msleep(300);
        chrome->scanGate.release();
    });
    QSignalSpy finished(vm.get(), &PrivacyViewModel::scanFinished);
    vm->rescan();
    ASSERT_TRUE(finished.wait(10000));
    opener.join();
    ASSERT_TRUE(test::workersEnded(chrome, 1, vm.get()));
    // Two scans were started and one signal came: the replaced one ended silently.
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(vm->groups().size(), 1);
    EXPECT_EQ(vm->groups().first().browser, Browser::brave);
}

TEST_F(ViewModel, ACleanRemovesWhatWentAndRecordsItWithoutPaths)
{
    auto vm = make();
    ASSERT_TRUE(scanned(*vm));
    const qint64 mark = test::logSize();
    QSignalSpy prompt(vm.get(), &PrivacyViewModel::runningPromptChanged);
    vm->requestClean();  // nothing ticked
    EXPECT_FALSE(vm->cleaning());
    EXPECT_EQ(prompt.count(), 0);
    EXPECT_FALSE(vm->resultMessage());

    // Ticked while a search hides some of them: every tick counts.
    vm->toggleBrowser(QStringLiteral("chrome"));
    vm->toggleRecord(QStringLiteral("brave|history|c.test"));
    vm->setSearchText(QStringLiteral("zzz"));
    EXPECT_EQ(vm->selectedCount(), 4);
    // No stub browser was started, so the clean begins without a prompt.
    ASSERT_TRUE(cleaned(*vm, [&] { vm->requestClean(); }));
    EXPECT_EQ(vm->resultMessage(), std::optional<QString>(QStringLiteral("已清理 18 项。")));
    {
        // Another language while the message stands: the same message in it.
        const test::ScopedLanguage english(QStringLiteral("en"));
        EXPECT_EQ(vm->resultMessageText(), QStringLiteral("Cleaned 18 items."));
    }
    QStringList left;
    for (const PrivacyBrowserGroup& g : vm->groups())
        left << g.id();
    EXPECT_EQ(left, QStringList{QStringLiteral("safari")});
    EXPECT_EQ(vm->selectedCount(), 0);

    const auto records = store->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, QStringLiteral("删除"));
    // The number is the sum of the records' counts, 12 + 3 + 2 + 1 = 18, not the four records
    // ticked.
    EXPECT_EQ(records[0].title, LogText::make(QStringLiteral("清理浏览器隐私数据 %@ 项"), {QStringLiteral("18")}));
    // Brave before Chrome, whatever order they were cleaned in.
    EXPECT_EQ(records[0].detail, LogText::make(QStringLiteral("%@ · 共 %@ 条记录"), {QStringLiteral("Brave、Chrome"), QStringLiteral("18")}));
    EXPECT_EQ(records[0].status, QStringLiteral("已彻底删除"));
    EXPECT_TRUE(records[0].pathList().isEmpty());
    const QString log = test::logSince(mark);
    EXPECT_TRUE(log.contains(QLatin1String("privacy_cleanup_completed")) && log.contains(QLatin1String("cleaned_count=18")));
    // The log says how much was cleaned but names no site.
    EXPECT_FALSE(log.contains(QLatin1String("a.test")));
}

TEST_F(ViewModel, ARunningBrowserIsAskedAboutThenSkippedWhenItStaysAndFailuresAreTold)
{
    auto vm = make();
    ASSERT_TRUE(scanned(*vm));
    stub.start({QStringLiteral("--ignore-term")});
    ASSERT_TRUE(stub.waitRunning(true));
    // Gives the clean all three outcomes at once: Chrome skipped, Brave's one record failed,
    // Safari's one record deleted.
    brave->failingKeys = {QStringLiteral("c.test")};
    vm->toggleBrowser(QStringLiteral("chrome"));
    vm->toggleBrowser(QStringLiteral("brave"));
    vm->toggleBrowser(QStringLiteral("safari"));

    QSignalSpy prompt(vm.get(), &PrivacyViewModel::runningPromptChanged);
    vm->requestClean();
    ASSERT_TRUE(prompt.wait(5000));
    EXPECT_EQ(vm->runningPrompt(), std::optional<QList<Browser>>(QList<Browser>{Browser::chrome}));
    EXPECT_EQ(vm->runningPromptNames(), QStringList{QStringLiteral("Chrome")});
    EXPECT_FALSE(vm->cleaning());
    EXPECT_TRUE(chrome->deleted.isEmpty());

    const qint64 mark = test::logSize();
    ASSERT_TRUE(cleaned(*vm, [&] { vm->quitAndClean(); }));
    // Chrome's 17 are in neither number; a skipped browser is named instead of counted as failed.
    EXPECT_EQ(vm->resultMessage(),
              std::optional<QString>(QStringLiteral("已清理 1 项。有 1 项清理失败，请关闭相关浏览器后重试。已跳过 Chrome（未能退出）。")));
    EXPECT_TRUE(chrome->deleted.isEmpty());
    // The skipped and the failed stay, no longer ticked.
    QStringList left;
    for (const PrivacyBrowserGroup& g : vm->groups())
        left << g.id();
    EXPECT_EQ(left, (QStringList{QStringLiteral("chrome"), QStringLiteral("brave")}));
    EXPECT_EQ(vm->selectedCount(), 0);
    const QString log = test::logSince(mark);
    EXPECT_TRUE(log.contains(QLatin1String("[ERROR] [privacy] privacy_cleanup_incomplete")) && log.contains(QLatin1String("skipped_browser_count=1")))
        << log.toStdString();

    // Cancelling the prompt deletes nothing and reports nothing.
    vm->toggleBrowser(QStringLiteral("chrome"));
    // Cleared so that the check at the end shows whether cancelling writes a message of its own.
    vm->clearResultMessage();
    // The stub ignored the request to quit and still runs, so the prompt comes up again.
    vm->requestClean();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasRunningPrompt(); }, 5000));
    vm->cancelRunningPrompt();
    EXPECT_FALSE(vm->hasRunningPrompt());
    EXPECT_FALSE(vm->cleaning());
    EXPECT_FALSE(vm->hasResultMessage());
    EXPECT_TRUE(chrome->deleted.isEmpty());
}

TEST_F(ViewModel, NothingElseStartsWhileACleanRunsAndNothingCleanedWritesNoRecord)
{
    auto vm = make();
    ASSERT_TRUE(scanned(*vm));
    // The only ticked record fails, so the clean ends with nothing removed and must leave the
    // store empty.
    safari->failingKeys = {QStringLiteral("k")};
    safari->deleteGate.close();
    vm->toggleBrowser(QStringLiteral("safari"));
    QSignalSpy finished(vm.get(), &PrivacyViewModel::cleanFinished);
    vm->requestClean();
    // From here the clean is inside Safari's deleteRecords(), and the four calls below fall in the
    // middle of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return safari->deleteGate.hasWaiter(); }, 5000));
    EXPECT_TRUE(vm->cleaning());
    const int scans = chrome->scans;
    vm->rescan();
    vm->startIfNeeded();
    vm->requestClean();
    vm->quitAndClean();
    safari->deleteGate.release();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_TRUE(test::workersEnded(safari, 1, vm.get()));
    // Two requestClean() calls and one quitAndClean() brought a single clean.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(chrome->scans, scans);
    EXPECT_FALSE(vm->cleaning());
    EXPECT_EQ(vm->resultMessage(), std::optional<QString>(QStringLiteral("未清理任何项。有 1 项清理失败，请关闭相关浏览器后重试。")));
    EXPECT_TRUE(store->recent().empty());
}

TEST_F(ViewModel, ACleanCutShortByTheProgramsEndStillRecordsWhatWent)
{
    auto vm = make();
    ASSERT_TRUE(scanned(*vm));
    vm->toggleBrowser(QStringLiteral("chrome"));
    vm->toggleBrowser(QStringLiteral("safari"));
    // Stops the clean in Chrome before any record goes, with Safari still to come.
    chrome->deleteGate.close();
    vm->requestClean();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chrome->deleteGate.hasWaiter(); }, 5000));
    // reset() keeps this thread busy while the clean is held, so the gate has to be opened from
    // another.
    std::thread opener([&] {
        QThread::msleep(300);
        chrome->deleteGate.release();
    });
    vm.reset();  // the program quits mid-clean
    opener.join();
    EXPECT_EQ(chrome->deleted.size(), 3);
    EXPECT_TRUE(safari->deleted.isEmpty());  // not reached before the end: left as it was
    // Read without running the event loop after reset(), so writing the record cannot hang on an
    // event delivered later. Its 17 is Chrome's 12 + 3 + 2, without Safari's 1.
    const auto records = store->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, LogText::make(QStringLiteral("清理浏览器隐私数据 %@ 项"), {QStringLiteral("17")}));
}

}  // namespace
}  // namespace hl
