#include "helper/CallerQueues.h"

namespace hl::helper {

CallerQueues::~CallerQueues()
{
    drain();
    std::unique_lock lock(m_mutex);
    // The last workers may still be leaving after having said they are done.
    m_idle.wait(lock, [this] { return m_finished.size() == m_workers.size(); });
    joinFinished(lock);
}

void CallerQueues::post(const Caller& caller, std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    joinFinished(lock);
    auto [lane, fresh] = m_waiting.try_emplace(caller);
    lane->second.push_back(std::move(task));
    if (fresh) {
        std::thread worker([this, caller] { run(caller); });
        const std::thread::id id = worker.get_id();
        m_workers.emplace(id, std::move(worker));
    }
}

void CallerQueues::drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_waiting.empty(); });
}

void CallerQueues::run(Caller caller)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto lane = m_waiting.find(caller);
        if (lane->second.empty()) {
            m_waiting.erase(lane);
            break;
        }
        std::function<void()> task = std::move(lane->second.front());
        lane->second.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes before the next one runs
        lock.lock();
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
