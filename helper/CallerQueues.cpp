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

CallerQueues::UserLoad CallerQueues::loadOf(uid_t user) const
{
    UserLoad load;
    for (const auto& [caller, lane] : m_lanes) {
        if (caller.user != user)
            continue;
        load.waiting += lane.waiting.size();
        load.waitingToRun += lane.turn ? 1 : 0;
        if (lane.runningSince) {
            ++load.running;
            const TimePoint from = *lane.runningSince + m_limits.held;
            load.heldFrom = load.heldFrom ? std::min(*load.heldFrom, from) : from;
        }
    }
    return load;
}

bool CallerQueues::mayRun(const Caller& caller, const Lane& lane, const UserLoad& load) const
{
    if (!lane.turn || load.running >= m_limits.runningPerUser)
        return false;
    std::size_t before = 0;
    for (const auto& [other, otherLane] : m_lanes)
        before += other.user == caller.user && otherLane.turn && *otherLane.turn < *lane.turn;
    return before < m_limits.runningPerUser - load.running;
}

bool CallerQueues::full(const UserLoad& load) const
{
    return load.running + load.waitingToRun >= m_limits.runningPerUser + m_limits.waitingToRunPerUser;
}

bool CallerQueues::post(const Caller& caller, Task task)
{
    std::unique_lock lock(m_mutex);
    joinFinished(lock);
    const TimePoint at = now();
    auto lane = m_lanes.find(caller);
    const bool fresh = lane == m_lanes.end();
    std::optional<Refusal> refusal;
    // Counted with the task in front, whether it runs already or its worker has yet to take it.
    if (!fresh && lane->second.waiting.size() + (lane->second.runningSince ? 1 : 0) > m_limits.waitingPerCaller) {
        refusal = Refusal::tooManyWaiting;
    } else {
        const UserLoad load = loadOf(caller.user);
        if ((load.heldFrom && at >= *load.heldFrom && load.waiting >= m_limits.waitingPerUserBehindHeld) || (fresh && full(load)))
            refusal = Refusal::tooManyOfTheUser;
    }
    if (refusal) {
        lock.unlock();
        task.refuse(*refusal);
        return false;
    }
    if (fresh)
        lane = m_lanes.try_emplace(caller).first;
    lane->second.waiting.push_back({std::move(task), ++m_posted, at + m_limits.patience});
    if (fresh) {
        // Its turn has come: it runs when the user has room, in the order the turns came.
        lane->second.turn = m_posted;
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
        std::vector<uid_t> users;
        for (auto& [caller, lane] : m_lanes) {
            users.push_back(caller.user);
            for (auto it = lane.waiting.begin(); it != lane.waiting.end();) {
                if (at >= it->deadline) {
                    refused.emplace_back(std::move(it->task), Refusal::outOfTime);
                    it = lane.waiting.erase(it);
                } else {
                    watch(it->deadline);
                    ++it;
                }
            }
        }
        // Each user over all its callers, once one of its tasks is held: the oldest keep their
        // places, the newest go.
        std::sort(users.begin(), users.end());
        users.erase(std::unique(users.begin(), users.end()), users.end());
        for (const uid_t user : users) {
            const UserLoad load = loadOf(user);
            if (load.waiting <= m_limits.waitingPerUserBehindHeld || !load.heldFrom)
                continue;
            if (at < *load.heldFrom) {
                watch(*load.heldFrom);
                continue;
            }
            std::vector<std::pair<std::uint64_t, std::deque<Waiting>*>> newest;
            for (auto& [caller, lane] : m_lanes) {
                if (caller.user == user)
                    for (const Waiting& w : lane.waiting)
                        newest.emplace_back(w.order, &lane.waiting);
            }
            std::sort(newest.begin(), newest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            newest.resize(load.waiting - m_limits.waitingPerUserBehindHeld);
            for (const auto& entry : newest) {
                const std::uint64_t order = entry.first;
                std::deque<Waiting>* waiting = entry.second;
                const auto it = std::find_if(waiting->begin(), waiting->end(), [order](const Waiting& w) { return w.order == order; });
                refused.emplace_back(std::move(it->task), Refusal::tooManyOfTheUser);
                waiting->erase(it);
            }
        }
    }
    if (!refused.empty())
        m_turnFreed.notify_all();  // a caller waiting for its turn may have lost its task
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
            const bool hadTurn = lane->second.turn.has_value();
            m_lanes.erase(lane);
            if (hadTurn)
                m_turnFreed.notify_all();
            break;
        }
        // Takes the front task away and refuses it; the refusal answers its caller, so outside
        // the lock, and what the task holds goes before the lane is looked at again.
        const auto refuseFront = [&](Refusal why) {
            Waiting front = std::move(lane->second.waiting.front());
            lane->second.waiting.pop_front();
            lock.unlock();
            front.task.refuse(why);
            front = {};
            lock.lock();
        };
        const TimePoint at = now();
        if (at >= lane->second.waiting.front().deadline) {
            refuseFront(Refusal::outOfTime);
            continue;
        }
        UserLoad load = loadOf(caller.user);
        if (!lane->second.turn) {
            if (full(load)) {
                // The user has its few running and its few waiting for them already.
                refuseFront(Refusal::tooManyOfTheUser);
                continue;
            }
            lane->second.turn = lane->second.waiting.front().order;
            ++load.waitingToRun;
        }
        if (!mayRun(caller, lane->second, load)) {
            // Woken when a task of any caller ends or a waiting one is taken away; the sweep
            // takes away those out of patience.
            m_turnFreed.wait(lock);
            continue;
        }
        lane->second.turn.reset();
        Waiting next = std::move(lane->second.waiting.front());
        lane->second.waiting.pop_front();
        lane->second.runningSince = at;
        lock.unlock();
        next.task.run(next.deadline);
        next = {};  // what it holds goes before the next one runs
        lock.lock();
        m_lanes.find(caller)->second.runningSince.reset();
        m_turnFreed.notify_all();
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
