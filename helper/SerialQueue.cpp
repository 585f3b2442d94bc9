/*
 * Tasks go into a deque under the mutex, and one worker takes them from the front, first in first
 * out. Destruction sets the stop flag, and the worker leaves only once the deque is empty.
 */
#include "helper/SerialQueue.h"

#include <future>

namespace hl::helper {

// m_thread is declared last, so the members run() uses exist before it starts.
SerialQueue::SerialQueue() : m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void SerialQueue::drain()
{
    std::promise<void> done;
    post([&done] { done.set_value(); });
    // Calling this from a task would block the worker on itself.
    done.get_future().wait();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Run without the lock, so a task may post another.
        task();
    }
}

}  // namespace hl::helper
