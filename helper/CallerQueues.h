// Work kept in order per caller, with different callers side by side: each caller with work
// waiting has a worker thread of its own, which ends once that caller's work is done. One
// caller left waiting on an administrator's prompt thus holds nobody else.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace hl::helper {

class CallerQueues {
public:
    // A calling process: its pid and start time, so a pid taken over later is another caller.
    using Caller = std::pair<pid_t, std::uint64_t>;

    CallerQueues() = default;
    ~CallerQueues();  // runs what is posted, then joins every worker
    CallerQueues(const CallerQueues&) = delete;
    CallerQueues& operator=(const CallerQueues&) = delete;

    // Runs `task` after the tasks posted before for the same caller.
    void post(const Caller& caller, std::function<void()> task);
    // Blocks until every task posted before has run (tests).
    void drain();

private:
    void run(Caller caller);
    void joinFinished(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<Caller, std::deque<std::function<void()>>> m_waiting;  // callers with a worker
    std::map<std::thread::id, std::thread> m_workers;
    std::vector<std::thread::id> m_finished;  // workers that returned, to be joined
};

}  // namespace hl::helper
