// Per-caller work: a caller stuck in one task holds only its own later tasks; every caller's
// tasks run in the order posted; the queues end only after all posted work ran. Behind a task
// held long enough to be a prompt only a few tasks wait and the others are refused, and no task
// waits past its patience; the clock here is moved by hand.
#include "helper/CallerQueues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <vector>

using hl::helper::CallerQueues;
using namespace std::chrono_literals;

namespace {

// A task that only runs: being refused fails the test.
CallerQueues::Task plain(std::function<void()> work)
{
    return {[work = std::move(work)](CallerQueues::TimePoint) { work(); },
            [](CallerQueues::Refusal) { ADD_FAILURE() << "a task was refused"; }};
}

// A clock that moves only when told.
class ManualClock {
public:
    CallerQueues::Clock clock()
    {
        return [this] { return now(); };
    }
    CallerQueues::TimePoint now() const { return CallerQueues::TimePoint(std::chrono::milliseconds(m_ms.load())); }
    void advance(std::chrono::milliseconds by) { m_ms += by.count(); }

private:
    std::atomic<long long> m_ms{1'000'000};
};

// What happened to each numbered task, in the order it happened.
struct Journal {
    std::mutex mutex;
    std::vector<int> ran;
    std::map<int, CallerQueues::Refusal> refused;
    std::map<int, CallerQueues::TimePoint> deadlines;

    CallerQueues::Task task(int number, std::function<void()> before = {})
    {
        return {[this, number, before](CallerQueues::TimePoint deadline) {
                    if (before)
                        before();
                    std::lock_guard lock(mutex);
                    ran.push_back(number);
                    deadlines[number] = deadline;
                },
                [this, number](CallerQueues::Refusal why) {
                    std::lock_guard lock(mutex);
                    refused[number] = why;
                }};
    }
    std::vector<int> ranSoFar()
    {
        std::lock_guard lock(mutex);
        return ran;
    }
    std::map<int, CallerQueues::Refusal> refusedSoFar()
    {
        std::lock_guard lock(mutex);
        return refused;
    }
};

// A first task that signals when it runs and then waits until the test opens it (a minute at
// most, so a failing test still ends).
struct Gate {
    std::promise<void> started;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();

    std::function<void()> hold()
    {
        return [this] {
            started.set_value();
            opened.wait_for(std::chrono::minutes(1));
        };
    }
};

}  // namespace

TEST(CallerQueues, AStuckCallerHoldsOnlyItself)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::promise<void> otherRan;
    std::mutex mutex;
    std::vector<int> first;
    CallerQueues queues;
    queues.post({100, 7}, plain([&] {
        // Held until the test opens it, never longer than a minute.
        opened.wait_for(std::chrono::minutes(1));
        std::lock_guard lock(mutex);
        first.push_back(1);
    }));
    queues.post({100, 7}, plain([&] {
        std::lock_guard lock(mutex);
        first.push_back(2);
    }));
    // The same pid with another start time is another process.
    queues.post({100, 8}, plain([&] { otherRan.set_value(); }));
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
                queues.post({caller, 1}, plain([&, caller, task] {
                    std::lock_guard lock(mutex);
                    seen[caller].push_back(task);
                }));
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

// Behind a question answered at once any number of a caller's tasks wait (a burst of requests
// is served); once it has run as long as a prompt does, the oldest few keep their places, the
// newest are refused, and so is every later one until the lane moves on. Another caller is
// never touched.
TEST(CallerQueues, BehindAHeldTaskOnlyAFewWaitAndTheRestAreRefusedAtOnce)
{
    ManualClock time;
    CallerQueues::Limits limits;
    limits.held = 500ms;
    limits.waitingBehindHeld = 3;
    limits.patience = 5min;
    Journal journal;
    Gate gate;
    CallerQueues queues(limits, time.clock());
    const CallerQueues::Caller flooder{200, 1};
    ASSERT_TRUE(queues.post(flooder, journal.task(0, gate.hold())));
    ASSERT_EQ(gate.started.get_future().wait_for(20s), std::future_status::ready);
    const CallerQueues::TimePoint heldFrom = time.now();
    for (int n = 1; n <= 8; ++n)
        EXPECT_TRUE(queues.post(flooder, journal.task(n))) << n;

    // Not held yet: nothing is refused, and the queues say when to look again.
    time.advance(499ms);
    EXPECT_EQ(queues.sweep(), heldFrom + limits.held);
    EXPECT_TRUE(journal.refusedSoFar().empty());

    time.advance(1ms);
    const std::optional<CallerQueues::TimePoint> next = queues.sweep();
    const std::map<int, CallerQueues::Refusal> swept = journal.refusedSoFar();
    ASSERT_EQ(swept.size(), 5u);
    for (int n = 4; n <= 8; ++n) {
        ASSERT_TRUE(swept.count(n)) << n;
        EXPECT_EQ(swept.at(n), CallerQueues::Refusal::tooManyWaiting) << n;
    }
    // Only the kept ones' patience is left to watch.
    EXPECT_EQ(next, heldFrom + limits.patience);

    // A later request of the same caller is refused on the spot; another caller's runs.
    EXPECT_FALSE(queues.post(flooder, journal.task(9)));
    EXPECT_EQ(journal.refusedSoFar().count(9), 1u);
    std::promise<void> otherRan;
    EXPECT_TRUE(queues.post({201, 1}, {[&](CallerQueues::TimePoint) { otherRan.set_value(); },
                                       [](CallerQueues::Refusal) { ADD_FAILURE() << "another caller was refused"; }}));
    EXPECT_EQ(otherRan.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(journal.ranSoFar(), std::vector<int>{});

    // The prompt answered: the kept ones run in their order, and the lane takes requests again.
    gate.open.set_value();
    queues.drain();
    EXPECT_EQ(journal.ranSoFar(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(queues.post(flooder, journal.task(10)));
    queues.drain();
    EXPECT_EQ(journal.ranSoFar(), (std::vector<int>{0, 1, 2, 3, 10}));
    EXPECT_EQ(journal.refusedSoFar().size(), 6u);
}

// A task is handed the end of its patience; one still waiting then is refused, by the sweep or
// by its worker when its turn comes too late, and never runs.
TEST(CallerQueues, NoTaskWaitsPastItsPatience)
{
    ManualClock time;
    CallerQueues::Limits limits;
    limits.held = 500ms;
    limits.waitingBehindHeld = 4;
    limits.patience = 10s;
    Journal journal;
    Gate gate;
    CallerQueues queues(limits, time.clock());
    const CallerQueues::Caller caller{300, 1};
    const CallerQueues::TimePoint start = time.now();
    ASSERT_TRUE(queues.post(caller, journal.task(0, gate.hold())));
    ASSERT_EQ(gate.started.get_future().wait_for(20s), std::future_status::ready);
    time.advance(1s);
    ASSERT_TRUE(queues.post(caller, journal.task(1)));
    time.advance(1s);
    ASSERT_TRUE(queues.post(caller, journal.task(2)));

    time.advance(9s);  // 11 s after the first, 10 s after the second was posted
    EXPECT_TRUE(journal.refusedSoFar().empty());
    EXPECT_EQ(queues.sweep(), start + 2s + limits.patience);
    std::map<int, CallerQueues::Refusal> refused = journal.refusedSoFar();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[1], CallerQueues::Refusal::outOfTime);

    // The third's patience runs out with nobody sweeping: its worker refuses it.
    time.advance(1s);
    gate.open.set_value();
    queues.drain();
    refused = journal.refusedSoFar();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[2], CallerQueues::Refusal::outOfTime);
    EXPECT_EQ(journal.ranSoFar(), std::vector<int>{0});
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.deadlines[0], start + limits.patience);
}
