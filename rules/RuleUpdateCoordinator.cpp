// Serialized rule update runs, their daily schedule and the retry series.
#include "RuleUpdateCoordinator.h"

#include "JunkRules.h"
#include "RuleUpdaters.h"
#include "RuntimeConfig.h"

#include "core/DiagnosticLog.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QThread>

#include <chrono>
#include <cmath>

namespace hl {
namespace {
// These strings are more than log text: runBody compares against them to choose between automatic
// and manual behaviour.
const QString kAutomatic = QStringLiteral("automatic");
const QString kManual = QStringLiteral("manual");

void logInfo(const QString& event, const DiagnosticMetadata& metadata = {})
{
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Rules, event, metadata);
}
}  // namespace

RuleUpdateCoordinator::RuleUpdateCoordinator()
    : RuleUpdateCoordinator(Environment{})
{
}

RuleUpdateCoordinator::RuleUpdateCoordinator(Environment environment)
    : m_environment(std::move(environment))
{
    // Only the fetcher is filled in here, because runBody hands it on as it is; an unset clock or
    // defaults pointer is resolved at each use.
    if (!m_environment.fetch)
        m_environment.fetch = SignedFetch::defaultFetcher();
}

RuleUpdateCoordinator::~RuleUpdateCoordinator()
{
    {
        // Setting the flag under the mutex keeps the scheduler from missing it between testing its
        // condition and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_scheduler) {
        // A run already in progress on the scheduler thread is finished first, so destruction can
        // block for as long as that run takes.
        m_scheduler->wait();
        delete m_scheduler;
    }
}

RuleUpdateCoordinator& RuleUpdateCoordinator::shared()
{
    // Lives for the whole process, like its scheduler thread.
    static auto* instance = new RuleUpdateCoordinator;
    return *instance;
}

// Called with m_mutex held in several places, so an injected clock must not call back into a
// method that locks it.
double RuleUpdateCoordinator::now() const
{
    if (m_environment.now)
        return m_environment.now();
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

platform::UserDefaults& RuleUpdateCoordinator::defaults() const
{
    return m_environment.defaults ? *m_environment.defaults : platform::UserDefaults::standard();
}

double RuleUpdateCoordinator::lastAttempt() const { return defaults().doubleValue(QLatin1String(lastAttemptKey), 0); }

void RuleUpdateCoordinator::startAutomaticUpdates()
{
    // The lock makes the test and the creation one step, so two simultaneous callers cannot start
    // two threads.
    std::lock_guard lock(m_mutex);
    if (m_scheduler)
        return;
    logInfo(QStringLiteral("rule_update_scheduler_started"),
            {{QStringLiteral("interval_seconds"), QString::number(qint64(interval))}});
    m_scheduler = QThread::create([this] { schedulerLoop(); });
    m_scheduler->setObjectName(QStringLiteral("RuleUpdateScheduler"));
    m_scheduler->start();
}

// Returns seconds to sleep. A pending retry takes precedence over the daily schedule: with the
// last attempt 80,000 s ago the daily wait is 6,400 s, but a retry due in 30 s gives 30.
double RuleUpdateCoordinator::sleepBeforePass(bool firstPass)
{
    std::lock_guard lock(m_mutex);
    const double current = now();
    double wait = 0;
    if (m_nextRetryAt) {
        wait = std::max(0.0, *m_nextRetryAt - current);
    } else {
        const double last = lastAttempt();
        // A missing timestamp, or one in the future after the clock was set back, leaves the wait
        // at 0 instead of delaying updates until the clock catches up.
        if (last > 0 && last <= current && interval - (current - last) >= 0)
            wait = interval - (current - last);
    }
    if (wait <= 0)
        return firstPass ? startupGrace : 0;
    // The cap matters for a retry time that a clock change has pushed far ahead.
    return std::min(wait, interval);
}

bool RuleUpdateCoordinator::isDue()
{
    std::lock_guard lock(m_mutex);
    const double current = now();
    if (m_nextRetryAt)
        return *m_nextRetryAt <= current;
    const double last = lastAttempt();
    return last <= 0 || last > current || current - last >= interval;
}

bool RuleUpdateCoordinator::runIfDue()
{
    // The lock taken by isDue is released before performUpdate takes it again. If a manual run
    // starts in between, this call joins it and still returns true.
    if (!isDue())
        return false;
    performUpdate(kAutomatic);
    return true;
}

void RuleUpdateCoordinator::schedulerLoop()
{
    bool firstPass = true;
    for (;;) {
        const double seconds = sleepBeforePass(firstPass);
        {
            std::unique_lock lock(m_mutex);
            if (m_stopping)
                return;
            // A retry scheduled meanwhile (by a manual run) ends the sleep early.
            if (!m_wakeRequested && seconds > 0)
                m_wake.wait_for(lock, std::chrono::duration<double>(seconds),
                                [this] { return m_stopping || m_wakeRequested; });
            // The scheduler's own failed run sets this flag too. The next pass then skips its
            // sleep, finds nothing due, and the pass after that sleeps until the retry.
            m_wakeRequested = false;
            if (m_stopping)
                return;
        }
        runIfDue();
        firstPass = false;
    }
}

RuleUpdateOutcome RuleUpdateCoordinator::forceUpdate() { return performUpdate(kManual); }

// The first caller publishes a shared future and does the work on its own thread; later callers
// copy that future and wait on it.
RuleUpdateOutcome RuleUpdateCoordinator::performUpdate(const QString& source)
{
    std::promise<RuleUpdateOutcome> promise;
    {
        std::unique_lock lock(m_mutex);
        if (m_updateTask) {
            auto running = *m_updateTask;
            // Waiting with the mutex held would deadlock, since the running update needs it to
            // finish.
            lock.unlock();
            logInfo(QStringLiteral("rule_update_joined_existing_request"), {{QStringLiteral("source"), source}});
            // A joiner only shares the outcome: the run's own caller keeps the schedule, so a
            // transient failure advances the retry series once per run.
            return running.get();
        }
        m_updateTask = promise.get_future().share();
    }
    logInfo(QStringLiteral("rule_update_coordinated_started"), {{QStringLiteral("source"), source}});
    const RuleUpdateOutcome outcome = runBody(source);
    {
        // Clearing the task and updating the schedule under one lock means a new caller either
        // joins this run or starts another with the schedule settled. Joiners hold their own copy
        // of the future, so the reset does not affect them.
        std::lock_guard lock(m_mutex);
        m_updateTask.reset();
        completeSchedule(outcome, source);
    }
    promise.set_value(outcome);
    logInfo(QStringLiteral("rule_update_coordinated_completed"), {{QStringLiteral("source"), source}});
    m_wake.notify_all();
    return outcome;
}

RuleUpdateOutcome RuleUpdateCoordinator::runBody(const QString& source)
{
    // The configuration is refreshed first so that the switch tested below is the latest one
    // available. Manual runs ignore that switch.
    RuntimeConfigUpdater::updateIfAvailable(m_environment.fetch);
    const RuntimeConfig config = RuntimeConfigStore::current();
    if (source == kManual || config.features.automaticRuleUpdates)
        return RuleUpdates::updateAll(source == kAutomatic, m_environment.fetch);
    DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Rules, QStringLiteral("automatic_rule_updates_disabled"));
    // Empty results count as no transient failure, so a disabled run is recorded as an attempt and
    // the next check comes a full interval later.
    return RuleUpdateOutcome{RuleUpdates::currentVersions(), {}};
}

// Called with m_mutex held.
void RuleUpdateCoordinator::completeSchedule(const RuleUpdateOutcome& outcome, const QString& source)
{
    // Success and lasting failures both end the series; only a transient failure is worth retrying
    // before the next daily run.
    if (!outcome.hasTransientNetworkFailure()) {
        m_nextRetryAt.reset();
        m_retryIndex = 0;
        markAttempt(source);
        return;
    }
    // With the default delays, four failures in a row schedule retries after 30, 120, 600 and 3600
    // s; a fifth falls through to the exhausted branch, which returns to the daily schedule.
    if (m_retryIndex < int(retryDelays.size())) {
        const int index = m_retryIndex;
        const double delay = retryDelays[size_t(index)];
        ++m_retryIndex;
        m_nextRetryAt = now() + delay;
        m_wakeRequested = true;
        DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Rules, QStringLiteral("rule_update_retry_scheduled"),
                              {{QStringLiteral("source"), source},
                               {QStringLiteral("delay_seconds"), QString::number(qint64(delay))},
                               {QStringLiteral("retry_index"), QString::number(index)}});
        return;
    }
    m_nextRetryAt.reset();
    m_retryIndex = 0;
    markAttempt(source + QStringLiteral("_retry_exhausted"));
    DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Rules, QStringLiteral("rule_update_retry_exhausted"),
                          {{QStringLiteral("source"), source},
                           {QStringLiteral("retry_count"), QString::number(retryDelays.size())}});
}

void RuleUpdateCoordinator::markAttempt(const QString& source)
{
    // Manual runs write the same key, so they also push the next automatic run back by a full
    // interval. The source goes only to the log.
    defaults().setValue(QLatin1String(lastAttemptKey), now());
    logInfo(QStringLiteral("rule_update_attempt_recorded"), {{QStringLiteral("source"), source}});
}

std::optional<double> RuleUpdateCoordinator::nextRetryAt() const
{
    std::lock_guard lock(m_mutex);
    return m_nextRetryAt;
}

int RuleUpdateCoordinator::retryIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_retryIndex;
}

}  // namespace hl
