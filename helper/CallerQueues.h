// Work kept in order per caller, with different callers side by side: each caller with work
// waiting has a worker thread of its own, which ends once that caller's work is done. One
// caller left waiting on an administrator's prompt thus holds nobody else.
//
// Nor does it keep much of its own waiting: only a few of its tasks may wait behind the one
// running and the others are refused at once, so a caller cannot fill the helper's connections
// with requests queued behind its own prompt, nor behind questions answered so quickly that
// they never count as one. And no task waits past its patience: one not started by then is
// refused, one started is told how much of it is left.
//
// A user's processes are many callers, and any of its programs can start more: what one user
// may hold is bounded too. Only a few of its tasks run at once (each is a question to the
// authority), only a few more wait for one of those to end and later ones are refused at once;
// once one of its tasks has run as long as a prompt, only a few of its tasks wait in all.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace hl::helper {

class CallerQueues {
public:
    // A calling process: its pid and start time, so a pid taken over later is another caller,
    // and the user it runs as.
    struct Caller {
        pid_t pid = 0;
        std::uint64_t startTime = 0;
        uid_t user = 0;
        auto operator<=>(const Caller&) const = default;
    };
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    struct Limits {
        // A task running this long waits on a person: polkit answers a question it needs
        // nobody for within milliseconds.
        std::chrono::steady_clock::duration held = std::chrono::milliseconds(500);
        // Tasks of the caller that may wait behind its running one (the main program has at
        // most a removal, its retry and a measurement out at once).
        std::size_t waitingPerCaller = 4;
        // From posting to the end of the task.
        std::chrono::steady_clock::duration patience = std::chrono::minutes(5);
        // Tasks of one user running at once, in as many of its processes: its questions open to
        // the authority together. One process asks one question at a time, so this many of the
        // user's programs may wait on prompts side by side.
        std::size_t runningPerUser = 4;
        // Callers of one user whose turn has come while that many of its tasks run, waiting for
        // one of them to end; a later one's turn is refused at once. Like the caller's own limit
        // these two bind from the first request, before any prompt shows: in use a user runs
        // one main program, whose requests are one caller's, asked one at a time.
        std::size_t waitingToRunPerUser = 4;
        // Tasks of one user that may wait, in all its callers, once one of its tasks is held:
        // twice what one caller may keep waiting.
        std::size_t waitingPerUserBehindHeld = 8;
    };

    enum class Refusal {
        tooManyWaiting,    // the caller already has its few waiting
        outOfTime,         // it waited its whole patience without starting
        tooManyOfTheUser,  // the user's few run and its few wait already, or it is held with its few waiting
    };

    struct Task {
        // Runs in turn, with the time by which it must be done.
        std::function<void(TimePoint deadline)> run;
        // Instead of `run`, from whichever thread turned it away.
        std::function<void(Refusal)> refuse;
    };

    CallerQueues();  // the helper's limits, the steady clock
    explicit CallerQueues(Limits limits, Clock clock = {});
    ~CallerQueues();  // runs what is posted, then joins every worker
    CallerQueues(const CallerQueues&) = delete;
    CallerQueues& operator=(const CallerQueues&) = delete;

    // Queues `task` behind the tasks posted before for the same caller. False when it was
    // refused at once (its `refuse` has then been called).
    bool post(const Caller& caller, Task task);
    // Refuses the waiting tasks that may wait no longer: the newest beyond the few behind a
    // held user, and those out of patience. Answers when to call it again (none:
    // nothing to watch until something is posted).
    std::optional<TimePoint> sweep();
    // Blocks until every task posted before has run or been refused (tests).
    void drain();

private:
    struct Waiting {
        Task task;
        std::uint64_t order = 0;  // of posting, over all callers
        TimePoint deadline;
    };
    struct Lane {
        std::deque<Waiting> waiting;
        std::optional<TimePoint> runningSince;  // none between two tasks
        // The front task's turn has come and it waits for room among the user's few running:
        // its place among the user's callers so waiting, by the order tasks were posted.
        std::optional<std::uint64_t> turn;
    };
    // What one user has in all its lanes.
    struct UserLoad {
        std::size_t running = 0;
        std::size_t waitingToRun = 0;
        std::size_t waiting = 0;
        std::optional<TimePoint> heldFrom;  // when its longest-running task is or was held
    };

    TimePoint now() const;
    UserLoad loadOf(uid_t user) const;
    // The front task of `caller`, whose turn has come, may start now: the user has room among
    // its few running that no caller of the user with an earlier turn will take.
    bool mayRun(const Caller& caller, const Lane& lane, const UserLoad& load) const;
    // The user has its few running and its few more waiting for them: a new turn is refused.
    bool full(const UserLoad& load) const;
    void run(Caller caller);
    void joinFinished(std::unique_lock<std::mutex>& lock);

    Limits m_limits;
    Clock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    // Woken when a task ends or a waiting task is taken away: callers waiting for their turn
    // look again.
    std::condition_variable m_turnFreed;
    std::map<Caller, Lane> m_lanes;  // callers with a worker
    std::uint64_t m_posted = 0;      // tasks posted so far
    std::map<std::thread::id, std::thread> m_workers;
    std::vector<std::thread::id> m_finished;  // workers that returned, to be joined
};

}  // namespace hl::helper
