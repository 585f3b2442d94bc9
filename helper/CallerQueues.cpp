#include "helper/CallerQueues.h"

#include <algorithm>

namespace hl::helper {

CallerQueues::CallerQueues() : CallerQueues(Limits()) {}

CallerQueues::CallerQueues(Limits limits, Clock clock) : m_limits(limits), m_clock(std::move(clock)) {}

CallerQueues::~CallerQueues()
{
    drain();
    std::unique_lock lock(m_mutex);
    // The last workers may still be leaving after having said they are done.
    m_idle.wait(lock, [this] { return m_finished.size() == m_workers.size(); });
    joinFinished(lock);
}

CallerQueues::TimePoint CallerQueues::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

bool CallerQueues::held(const Lane& lane, TimePoint at) const
{
    return lane.runningSince && at - *lane.runningSince >= m_limits.held;
}

bool CallerQueues::post(const Caller& caller, Task task)
{
    std::unique_lock lock(m_mutex);
    joinFinished(lock);
    const TimePoint at = now();
    auto [lane, fresh] = m_lanes.try_emplace(caller);
    if (!fresh && held(lane->second, at) && lane->second.waiting.size() >= m_limits.waitingBehindHeld) {
        lock.unlock();
        task.refuse(Refusal::tooManyWaiting);
        return false;
    }
    lane->second.waiting.push_back({std::move(task), at + m_limits.patience});
    if (fresh) {
        std::thread worker([this, caller] { run(caller); });
        const std::thread::id id = worker.get_id();
        m_workers.emplace(id, std::move(worker));
    }
    return true;
}

std::optional<CallerQueues::TimePoint> CallerQueues::sweep()
{
    std::vector<std::pair<Task, Refusal>> refused;
    std::optional<TimePoint> next;
    const auto watch = [&next](TimePoint at) { next = next ? std::min(*next, at) : at; };
    {
        std::lock_guard lock(m_mutex);
        const TimePoint at = now();
        for (auto& [caller, lane] : m_lanes) {
            for (auto it = lane.waiting.begin(); it != lane.waiting.end();) {
                if (at >= it->deadline) {
                    refused.emplace_back(std::move(it->task), Refusal::outOfTime);
                    it = lane.waiting.erase(it);
                } else {
                    watch(it->deadline);
                    ++it;
                }
            }
            if (lane.waiting.size() <= m_limits.waitingBehindHeld || !lane.runningSince)
                continue;
            if (!held(lane, at)) {
                watch(*lane.runningSince + m_limits.held);
                continue;
            }
            // The oldest keep their places; the newest go.
            while (lane.waiting.size() > m_limits.waitingBehindHeld) {
                refused.emplace_back(std::move(lane.waiting.back().task), Refusal::tooManyWaiting);
                lane.waiting.pop_back();
            }
        }
    }
    for (auto& [task, why] : refused)
        task.refuse(why);
    return next;
}

void CallerQueues::drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_lanes.empty(); });
}

void CallerQueues::run(Caller caller)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto lane = m_lanes.find(caller);
        if (lane->second.waiting.empty()) {
            m_lanes.erase(lane);
            break;
        }
        Waiting next = std::move(lane->second.waiting.front());
        lane->second.waiting.pop_front();
        const TimePoint at = now();
        lane->second.runningSince = at;
        lock.unlock();
        if (at >= next.deadline)
            next.task.refuse(Refusal::outOfTime);
        else
            next.task.run(next.deadline);
        next = {};  // what it holds goes before the next one runs
        lock.lock();
        m_lanes.find(caller)->second.runningSince.reset();
    }
    m_finished.push_back(std::this_thread::get_id());
    m_idle.notify_all();
}

void CallerQueues::joinFinished(std::unique_lock<std::mutex>& lock)
{
    std::vector<std::thread> done;
    for (const std::thread::id id : m_finished) {
        const auto worker = m_workers.find(id);
        done.push_back(std::move(worker->second));
        m_workers.erase(worker);
    }
    m_finished.clear();
    // Joined outside the lock: a finished worker may still need it on its way out.
    lock.unlock();
    for (std::thread& t : done)
        t.join();
    lock.lock();
}

}  // namespace hl::helper
