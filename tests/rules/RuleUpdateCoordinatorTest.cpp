// Rule update coordinator: schedule arithmetic on a fake clock, the retry series, the feature
// switch, joined callers, and the real scheduler thread waking for a retry.
#include "RulesTestSupport.h"

#include "platform/UserDefaults.h"
#include "rules/RuleUpdateCoordinator.h"
#include "rules/RuntimeConfig.h"
#include "rules/VendorRules.h"
#include "GateDeadline.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

using namespace hl;
using Outcome = SignedFetch::Outcome;

namespace {

// Runs the coordinator on a settable clock, a scripted fetch and private defaults. Status records
// are the exception: they go to the standard user defaults, which is why SetUp clears their key
// there.
class CoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The vendor cache and the status records outlive a single test. A leftover record would
        // break the tests that expect RuleUpdateStatusStore::all() to be empty.
        VendorRulesStore::resetCacheForTesting();
        platform::UserDefaults::standard().remove(QString::fromLatin1(RuleUpdateStatusStore::defaultsKey));
    }
    void TearDown() override { VendorRulesStore::resetCacheForTesting(); }

    // The callbacks capture the fixture and the defaults are passed by pointer, so a coordinator
    // built from this must not outlive the fixture. The tests keep theirs as locals.
    RuleUpdateCoordinator::Environment environment()
    {
        RuleUpdateCoordinator::Environment e;
        e.now = [this] { return m_now.load(); };
        e.fetch = [this](const QUrl&, const QString&, SignedContentKind kind, qint64) {
            // Counts the request before choosing the answer. The configuration gets noUpdate
            // whatever the test has set, so m_packOutcome steers the three packs alone, and a full
            // run adds 4.
            ++m_fetches;
            if (kind == SignedContentKind::RuntimeConfig)
                return Outcome::noUpdate();
            std::lock_guard lock(m_outcomeMutex);
            return m_packOutcome;
        };
        e.defaults = &m_defaults;
        return e;
    }
    // Gives 0 while no attempt is stored; the retry tests rely on that to show that nothing was
    // written.
    double lastAttempt() { return m_defaults.doubleValue(QString::fromLatin1(RuleUpdateCoordinator::lastAttemptKey)); }
    void setLastAttempt(double t) { m_defaults.setValue(QString::fromLatin1(RuleUpdateCoordinator::lastAttemptKey), t); }

    test::ScopedSupportDir m_support;
    QTemporaryDir m_dir;
    // Must stay below m_dir: members are initialised in order of declaration, and the path comes
    // from that folder.
    platform::UserDefaults m_defaults{m_dir.filePath(QStringLiteral("defaults.plist"))};
    // Seconds since 1970. Tests move time by assigning to it, so waits of hours or days take no
    // real time.
    std::atomic<double> m_now{1'800'000'000.0};
    std::atomic<int> m_fetches{0};
    std::mutex m_outcomeMutex;  // the scheduler thread reads what the test changes
    Outcome m_packOutcome = Outcome::noUpdate();
    // Needed once the scheduler thread runs. Tests without that thread assign m_packOutcome
    // directly.
    void setPackOutcome(const Outcome& outcome)
    {
        std::lock_guard lock(m_outcomeMutex);
        m_packOutcome = outcome;
    }
};

}  // namespace

// With no attempt stored an update is due at once, yet the first pass still waits the startup
// grace of 3 seconds. Later passes have no grace and get 0.
TEST_F(CoordinatorTest, FirstRunAfterGraceWhenDue)
{
    RuleUpdateCoordinator c(environment());
    EXPECT_DOUBLE_EQ(c.sleepBeforePass(true), 3);
    EXPECT_DOUBLE_EQ(c.sleepBeforePass(false), 0);
    EXPECT_TRUE(c.isDue());
    // The stored time lies 500 seconds ahead. Counting a day from it would give a wait of 86,900
    // seconds; instead it is treated as due.
    setLastAttempt(m_now + 500);  // clock moved back
    EXPECT_DOUBLE_EQ(c.sleepBeforePass(true), 3);
    EXPECT_TRUE(c.isDue());
}

TEST_F(CoordinatorTest, AttemptTwoHoursAgoWaitsRestOfDay)
{
    // Of the day's 86,400 seconds 7,200 have passed, which leaves 79,200. That is longer than the
    // grace, so the first pass waits for the full remainder.
    setLastAttempt(m_now - 7200);
    RuleUpdateCoordinator c(environment());
    EXPECT_DOUBLE_EQ(c.sleepBeforePass(true), 79'200);
    EXPECT_FALSE(c.runIfDue());
    // Lands exactly on the end of the day, which already counts as due. The total of 4 fetches
    // below also proves that the refused call above made none.
    m_now = m_now + 79'200;
    EXPECT_TRUE(c.runIfDue());
    EXPECT_EQ(m_fetches, 4);  // configuration first, then the three packs
    EXPECT_DOUBLE_EQ(lastAttempt(), m_now);
    EXPECT_DOUBLE_EQ(c.sleepBeforePass(false), 86'400);
}

// One first run and four retries, all failing. Each delay counts from the run that failed, so the
// clock is moved by exactly that delay before the next run.
TEST_F(CoordinatorTest, TransientFailuresRetryThenExhaust)
{
    test::LogCapture log;
    m_packOutcome = Outcome::failed(SignedFetch::Failure::TransientHTTP);
    RuleUpdateCoordinator c(environment());
    ASSERT_TRUE(c.runIfDue());
    for (double delay : {30.0, 120.0, 600.0, 3600.0}) {
        SCOPED_TRACE(delay);
        EXPECT_DOUBLE_EQ(c.sleepBeforePass(false), delay);
        // A pending retry overrides the daily schedule: with a last attempt of 0 an update would
        // otherwise be due at once, and the delays would have no effect.
        EXPECT_FALSE(c.isDue());
        EXPECT_DOUBLE_EQ(lastAttempt(), 0);  // no attempt stored inside a series
        m_now = m_now + delay;
        ASSERT_TRUE(c.runIfDue());
    }
    // The fifth failure finds no delay left. The series is cleared and the attempt stored, so the
    // next run is a day away instead of starting a new series at once.
    EXPECT_FALSE(c.nextRetryAt());
    EXPECT_EQ(c.retryIndex(), 0);
    EXPECT_DOUBLE_EQ(lastAttempt(), m_now);
    EXPECT_DOUBLE_EQ(c.sleepBeforePass(false), 86'400);
    EXPECT_EQ(log.count({QStringLiteral("rule_update_retry_scheduled")}), 4);
    // The index in the log starts at 0, so the fourth delay, 3600, is logged with 3, while
    // retry_count below gives the full 4.
    EXPECT_EQ(log.count({QStringLiteral("rule_update_retry_scheduled"), QStringLiteral("delay_seconds=3600"),
                         QStringLiteral("retry_index=3")}),
              1);
    EXPECT_EQ(log.count({QStringLiteral("rule_update_attempt_recorded"), QStringLiteral("source=automatic_retry_exhausted")}), 1);
    EXPECT_EQ(log.count({QStringLiteral("rule_update_retry_exhausted"), QStringLiteral("retry_count=4")}), 1);
    // Automatic runs kept the previous (absent) record through the outage.
    EXPECT_TRUE(RuleUpdateStatusStore::all().empty());
}

TEST_F(CoordinatorTest, SuccessInsideSeriesEndsIt)
{
    m_packOutcome = Outcome::failed(SignedFetch::Failure::Network);
    RuleUpdateCoordinator c(environment());
    c.runIfDue();
    // The index already points at the delay after the one now pending: 30 seconds are scheduled,
    // 120 would come next.
    EXPECT_EQ(c.retryIndex(), 1);
    // The retry fails too, but not in a transient way. That ends the series just as a good result
    // would: index and retry time are cleared and the attempt is stored.
    m_packOutcome = Outcome::failed(SignedFetch::Failure::Http);  // not transient
    m_now = m_now + 30;
    c.runIfDue();
    EXPECT_EQ(c.retryIndex(), 0);
    EXPECT_FALSE(c.nextRetryAt());
    EXPECT_DOUBLE_EQ(lastAttempt(), m_now);
}

TEST_F(CoordinatorTest, ManualRunRecordsFailureAndSchedulesRetry)
{
    test::LogCapture log;
    m_packOutcome = Outcome::failed(SignedFetch::Failure::Network);
    RuleUpdateCoordinator c(environment());
    // Runs without asking whether an update is due. Unlike an automatic run, it records even a
    // passing network failure, so the status shows what the manual check met.
    const RuleUpdateOutcome outcome = c.forceUpdate();
    ASSERT_EQ(outcome.results.size(), 3u);
    EXPECT_EQ(RuleUpdateStatusStore::all().at(QStringLiteral("junk")).detail, QStringLiteral("network"));
    EXPECT_EQ(c.nextRetryAt(), m_now + 30);
    // With a retry pending the attempt time stays unset, as in an automatic series.
    EXPECT_DOUBLE_EQ(lastAttempt(), 0);
    EXPECT_EQ(log.count({QStringLiteral("rule_update_coordinated_started"), QStringLiteral("source=manual")}), 1);

    // The run ends first, then its bookkeeping: the retry here, the attempt time after a clean run.
    m_packOutcome = Outcome::noUpdate();
    c.forceUpdate();
    QStringList order;
    // Collects the event names in log order. None of the three names is part of another, so one
    // event does not count as two.
    for (const QString& line : log.lines()) {
        for (const char* event : {"rule_update_coordinated_completed", "rule_update_retry_scheduled", "rule_update_attempt_recorded"}) {
            if (line.contains(QLatin1String(event)))
                order << QLatin1String(event);
        }
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("rule_update_coordinated_completed"), QStringLiteral("rule_update_retry_scheduled"),
                                  QStringLiteral("rule_update_coordinated_completed"), QStringLiteral("rule_update_attempt_recorded")}));
}

TEST_F(CoordinatorTest, SwitchedOffSkipsPacksOnlyForAutomaticRuns)
{
    test::ScopedDeployment deployment;
    test::ScopedBundle bundle;
    // The support folder is empty and the fetch offers no new configuration, so this bundled file
    // decides the switch.
    RuntimeConfig off = RuntimeConfig::defaults();
    off.features.automaticRuleUpdates = false;
    bundle.writeRule(QStringLiteral("runtime-config"), QJsonDocument(off.toJson()).toJson());
    test::LogCapture log;

    RuleUpdateCoordinator c(environment());
    ASSERT_TRUE(c.runIfDue());
    EXPECT_EQ(m_fetches, 1);  // the configuration only
    // A run that skips the packs still counts as the day's attempt; otherwise the scheduler would
    // find an update due again on its next pass.
    EXPECT_DOUBLE_EQ(lastAttempt(), m_now);
    EXPECT_EQ(log.count({QStringLiteral("automatic_rule_updates_disabled")}), 1);
    EXPECT_TRUE(RuleUpdateStatusStore::all().empty());

    const RuleUpdateOutcome manual = c.forceUpdate();
    EXPECT_EQ(manual.results.size(), 3u);
    // The automatic run made 1 fetch and the manual one adds 4, the configuration and three packs,
    // although the switch is still off.
    EXPECT_EQ(m_fetches, 5);
}

TEST_F(CoordinatorTest, SecondCallerJoinsAndRetryAdvancesOncePerRun)
{
    test::LogCapture log;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    auto env = environment();
    env.fetch = [&](const QUrl&, const QString&, SignedContentKind, qint64) {
        std::unique_lock lock(mutex);
        // Only the first request stops here, which holds the run open while the second caller
        // arrives. The wait gives up the mutex, so the test can see entered and set release. Its
        // time limit keeps a failed test from hanging in this wait.
        if (!entered) {
            entered = true;
            changed.notify_all();
            changed.wait_for(lock, test::gateDeadline, [&] { return release; });
        }
        return Outcome::failed(SignedFetch::Failure::Network);
    };
    RuleUpdateCoordinator c(env);

    RuleUpdateOutcome first;
    RuleUpdateOutcome second;
    std::thread a([&] { first = c.forceUpdate(); });
    {
        std::unique_lock lock(mutex);
        // The first run must be inside a fetch before the second caller starts; otherwise either
        // thread could become the one that runs.
        changed.wait(lock, [&] { return entered; });
    }
    std::thread b([&] { second = c.forceUpdate(); });
    // Let the second caller reach the join before the run ends.
    for (QDeadlineTimer deadline(20000);
         log.count({QStringLiteral("rule_update_joined_existing_request")}) == 0 && !deadline.hasExpired();)
        QThread::msleep(10);
    {
        // Set under the mutex, so the waiting fetch cannot miss the change between testing the
        // flag and going to sleep.
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Both threads must have ended before first and second are read, as no lock guards them.
    a.join();
    b.join();
    EXPECT_EQ(log.count({QStringLiteral("rule_update_joined_existing_request"), QStringLiteral("source=manual")}), 1);
    EXPECT_EQ(log.count({QStringLiteral("rule_update_coordinated_started")}), 1);
    EXPECT_EQ(first, second);
    // Two callers share one failed run, so the series moves one step. Counting per caller would
    // give 2 and skip the 30 second delay.
    EXPECT_EQ(c.retryIndex(), 1);
}

TEST_F(CoordinatorTest, SchedulerThreadRunsAndWakesForRetry)
{
    auto env = environment();
    // The real clock for the real thread; the scheduler's readings of it tell how far it got.
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> schedulerReadings{0};
    env.now = [&] {
        // The test thread reads this clock too, in forceUpdate() for one, so its readings are left
        // out of the count.
        if (std::this_thread::get_id() != testThread)
            ++schedulerReadings;
        return QDateTime::currentMSecsSinceEpoch() / 1000.0;
    };
    test::LogCapture log;
    // Declared after everything its callbacks capture, so it is destroyed before the counter and
    // the log.
    RuleUpdateCoordinator c(env);
    // Grace and delays are set before the start, because the scheduler thread reads them once it
    // runs.
    c.startupGrace = 0.05;
    c.retryDelays = {0.2, 0.2, 0.2, 0.2};
    // A fresh attempt: the loop goes to sleep for a whole day.
    setLastAttempt(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    c.startAutomaticUpdates();
    c.startAutomaticUpdates();  // only one scheduler
    EXPECT_EQ(log.count({QStringLiteral("rule_update_scheduler_started")}), 1);
    // Its first pass has chosen how long to sleep; a pass that fetched would have read the clock
    // again first (to see whether an update is due).
    ASSERT_TRUE(QTest::qWaitFor([&] { return schedulerReadings.load() >= 1; }, 5000));
    EXPECT_EQ(m_fetches, 0);

    // A manual run that fails transiently schedules a retry; the sleeping loop must take it.
    setPackOutcome(Outcome::failed(SignedFetch::Failure::Network));
    c.forceUpdate();
    // This count and the new outcome below have to come before the retry, 0.2 seconds after the
    // failed run. If the retry still met the network failure, another would follow and the total
    // would pass 8.
    EXPECT_EQ(m_fetches, 4);
    setPackOutcome(Outcome::noUpdate());
    // The retry's run ends with its bookkeeping, just after its last fetch.
    for (QDeadlineTimer deadline(20000); (m_fetches < 8 || c.nextRetryAt()) && !deadline.hasExpired();)
        QThread::msleep(10);
    // Two runs of 4 fetches. The attempt stored above would have kept the loop asleep for a day,
    // so the second run shows that scheduling a retry wakes it.
    EXPECT_EQ(m_fetches, 8);
    EXPECT_FALSE(c.nextRetryAt());
}
