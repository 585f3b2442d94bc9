// The one place rule updates start from: a daily automatic schedule with a short grace after
// launch, a bounded retry series after passing network failures, and manual runs from settings.
// A caller that arrives while a run is in progress waits for it and gets its outcome.
#pragma once

#include "RuleUpdateStatus.h"
#include "SignedFetch.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace hl {
namespace platform {
class UserDefaults;
}

class RuleUpdateCoordinator {
public:
    struct Environment {
        // Seconds since 1970; the system clock when empty.
        std::function<double()> now;
        SignedFetch::Fetcher fetch;
        platform::UserDefaults* defaults = nullptr;  // the standard defaults when null
    };

    static constexpr const char* lastAttemptKey = "ruleUpdateAutomaticLastAttempt.v1";

    RuleUpdateCoordinator();
    explicit RuleUpdateCoordinator(Environment environment);
    ~RuleUpdateCoordinator();
    RuleUpdateCoordinator(const RuleUpdateCoordinator&) = delete;
    RuleUpdateCoordinator& operator=(const RuleUpdateCoordinator&) = delete;

    static RuleUpdateCoordinator& shared();

    double interval = 86'400;
    double startupGrace = 3;
    std::vector<double> retryDelays{30, 120, 600, 3600};

    // Starts the scheduler thread once; later calls do nothing.
    void startAutomaticUpdates();
    // The settings screen's manual run. Blocks until the outcome is known: call it off the
    // main thread.
    RuleUpdateOutcome forceUpdate();

    // The scheduler's steps, one pass at a time (the loop calls them; tests drive them with
    // their own clock).
    double sleepBeforePass(bool firstPass);
    bool isDue();
    // Runs an automatic update when one is due; true when it ran.
    bool runIfDue();

    std::optional<double> nextRetryAt() const;
    int retryIndex() const;

private:
    RuleUpdateOutcome performUpdate(const QString& source);
    RuleUpdateOutcome runBody(const QString& source);
    void completeSchedule(const RuleUpdateOutcome& outcome, const QString& source);
    void markAttempt(const QString& source);
    double now() const;
    double lastAttempt() const;
    platform::UserDefaults& defaults() const;
    void schedulerLoop();

    Environment m_environment;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wakeRequested = false;
    bool m_stopping = false;
    QThread* m_scheduler = nullptr;
    std::optional<std::shared_future<RuleUpdateOutcome>> m_updateTask;
    std::optional<double> m_nextRetryAt;
    int m_retryIndex = 0;
};

}  // namespace hl
