// Per-caller work: a caller stuck in one task holds only its own later tasks; every caller's
// tasks run in the order posted; the queues end only after all posted work ran.
#include "helper/CallerQueues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <vector>

using hl::helper::CallerQueues;

TEST(CallerQueues, AStuckCallerHoldsOnlyItself)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::promise<void> otherRan;
    std::mutex mutex;
    std::vector<int> first;
    CallerQueues queues;
    queues.post({100, 7}, [&] {
        // Held until the test opens it, never longer than a minute.
        opened.wait_for(std::chrono::minutes(1));
        std::lock_guard lock(mutex);
        first.push_back(1);
    });
    queues.post({100, 7}, [&] {
        std::lock_guard lock(mutex);
        first.push_back(2);
    });
    // The same pid with another start time is another process.
    queues.post({100, 8}, [&] { otherRan.set_value(); });
    EXPECT_EQ(otherRan.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(first.empty());
    }
    gate.set_value();
    queues.drain();
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
}

TEST(CallerQueues, ManyCallersEachInOrderAndAllRunBeforeTheEnd)
{
    std::mutex mutex;
    std::map<int, std::vector<int>> seen;
    {
        CallerQueues queues;
        for (int task = 0; task < 40; ++task) {
            for (int caller = 0; caller < 30; ++caller) {
                queues.post({caller, 1}, [&, caller, task] {
                    std::lock_guard lock(mutex);
                    seen[caller].push_back(task);
                });
            }
        }
    }
    ASSERT_EQ(seen.size(), 30u);
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i)
        expected[std::size_t(i)] = i;
    for (const auto& [caller, tasks] : seen)
        EXPECT_EQ(tasks, expected) << caller;
}
