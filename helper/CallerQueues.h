// Work kept in order per caller, with different callers side by side: each caller with work
// waiting has a worker thread of its own, which ends once that caller's work is done. One
// caller left waiting on an administrator's prompt thus holds nobody else.
//
// Nor does it keep much of its own waiting: once its running task has taken long enough to be
// a person's answer awaited, only a few of its tasks may wait behind it and the others are
// refused at once, so a caller cannot fill the helper's connections with requests queued
// behind its own prompt. And no task waits past its patience: one not started by then is
// refused, one started is told how much of it is left.
#pragma once

#include <sys/types.h>

#include <chrono>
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
    // A calling process: its pid and start time, so a pid taken over later is another caller.
    using Caller = std::pair<pid_t, std::uint64_t>;
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    struct Limits {
        // A task running this long waits on a person: polkit answers a question it needs
        // nobody for within milliseconds.
        std::chrono::steady_clock::duration held = std::chrono::milliseconds(500);
        // Tasks of the caller that may wait behind a held one (the main program has at most a
        // removal, its retry and a measurement out at once).
        std::size_t waitingBehindHeld = 4;
        // From posting to the end of the task.
        std::chrono::steady_clock::duration patience = std::chrono::minutes(5);
    };

    enum class Refusal {
        tooManyWaiting,  // the caller's lane is held and already has its few waiting
        outOfTime,       // it waited its whole patience without starting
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
    // held task, and those out of patience. Answers when to call it again (none: nothing to
    // watch until something is posted).
    std::optional<TimePoint> sweep();
    // Blocks until every task posted before has run or been refused (tests).
    void drain();

private:
    struct Waiting {
        Task task;
        TimePoint deadline;
    };
    struct Lane {
        std::deque<Waiting> waiting;
        std::optional<TimePoint> runningSince;  // none between two tasks
    };

    TimePoint now() const;
    bool held(const Lane& lane, TimePoint at) const;
    void run(Caller caller);
    void joinFinished(std::unique_lock<std::mutex>& lock);

    Limits m_limits;
    Clock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<Caller, Lane> m_lanes;  // callers with a worker
    std::map<std::thread::id, std::thread> m_workers;
    std::vector<std::thread::id> m_finished;  // workers that returned, to be joined
};

}  // namespace hl::helper
