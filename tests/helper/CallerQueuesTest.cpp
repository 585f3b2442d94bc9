// Per-caller work: a caller stuck in one task holds only its own later tasks; every caller's
// tasks run in the order posted; the queues end only after all posted work ran. Behind a
// caller's running task only a few of its tasks wait and the others are refused, and no task
// waits past its patience. A user's many callers run only a few tasks at once and keep only a
// few waiting; the clock here is moved by hand.
#include "helper/CallerQueues.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        // Every task of a caller may wait: here it is the order that counts.
        CallerQueues::Limits limits;
        limits.waitingPerCaller = 40;
        CallerQueues queues(limits);
        for (int task = 0; task < 40; ++task) {
            for (int caller = 0; caller < 30; ++caller) {
                // Each the process of a user of its own: one user's processes are bounded (below).
                queues.post({caller, 1, uid_t(1000 + caller)}, plain([&, caller, task] {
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

// Behind a caller's running task only a few of its tasks wait, whether that task is a prompt
// or a question answered at once: the newest beyond them are refused on the spot, and so is
// every later one until the lane moves on. Another caller is never touched.
TEST(CallerQueues, BehindAHeldTaskOnlyAFewWaitAndTheRestAreRefusedAtOnce)
{
    ManualClock time;
    CallerQueues::Limits limits;
    limits.waitingPerCaller = 3;
    limits.patience = 5min;
    Journal journal;
    Gate gate;
    CallerQueues queues(limits, time.clock());
    const CallerQueues::Caller flooder{200, 1};
    const CallerQueues::TimePoint start = time.now();
    ASSERT_TRUE(queues.post(flooder, journal.task(0, gate.hold())));
    ASSERT_EQ(gate.started.get_future().wait_for(20s), std::future_status::ready);
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(queues.post(flooder, journal.task(n)), n <= 3) << n;

    // Refused as they came, long before the first task would count as a prompt; only the kept
    // ones' patience is left to watch.
    const std::map<int, CallerQueues::Refusal> refused = journal.refusedSoFar();
    ASSERT_EQ(refused.size(), 5u);
    for (int n = 4; n <= 8; ++n) {
        ASSERT_TRUE(refused.count(n)) << n;
        EXPECT_EQ(refused.at(n), CallerQueues::Refusal::tooManyWaiting) << n;
    }
    time.advance(1s);
    EXPECT_EQ(queues.sweep(), start + limits.patience);
    EXPECT_EQ(journal.refusedSoFar().size(), 5u);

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
    limits.waitingPerCaller = 4;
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

namespace {

// Gates for tasks that run until the test opens them, one per task number.
struct Gates {
    std::map<int, Gate> gates;
    std::map<int, std::shared_future<void>> starts;

    std::function<void()> hold(int number)
    {
        starts[number] = gates[number].started.get_future().share();
        return gates[number].hold();
    }
    // The task has started, or does within `within`.
    bool started(int number, std::chrono::milliseconds within = 20s)
    {
        return starts[number].wait_for(within) == std::future_status::ready;
    }
    void open(int number) { gates[number].open.set_value(); }
};

}  // namespace

// One user's processes run only its few tasks at once, however many they are; a few more wait
// for one of those to end, taking their turns in the order they came, and the next one is
// refused at once. Another user's task runs meanwhile.
TEST(CallerQueues, AUsersProcessesRunOnlyAFewAtOnceAndAFewMoreWait)
{
    ManualClock time;
    CallerQueues::Limits limits;
    limits.runningPerUser = 2;
    limits.waitingToRunPerUser = 2;
    Journal journal;
    Gates gates;
    CallerQueues queues(limits, time.clock());
    const uid_t user = 1000;
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(queues.post({100 + n, 1, user}, journal.task(n, gates.hold(n))));
        ASSERT_TRUE(gates.started(n));
    }
    // Their turn comes while two run: two wait, in order; the fifth is refused on the spot.
    ASSERT_TRUE(queues.post({102, 1, user}, journal.task(2, gates.hold(2))));
    ASSERT_TRUE(queues.post({103, 1, user}, journal.task(3, gates.hold(3))));
    EXPECT_FALSE(queues.post({104, 1, user}, journal.task(4)));
    EXPECT_EQ(journal.refusedSoFar(), (std::map<int, CallerQueues::Refusal>{{4, CallerQueues::Refusal::tooManyOfTheUser}}));

    std::promise<void> otherRan;
    EXPECT_TRUE(queues.post({200, 1, 1001}, {[&](CallerQueues::TimePoint) { otherRan.set_value(); },
                                             [](CallerQueues::Refusal) { ADD_FAILURE() << "another user was refused"; }}));
    EXPECT_EQ(otherRan.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(gates.started(2, 0ms));

    // One ends: the one waiting longest starts, and the other still waits for room.
    gates.open(0);
    ASSERT_TRUE(gates.started(2));
    EXPECT_FALSE(gates.started(3, 0ms));
    gates.open(1);
    ASSERT_TRUE(gates.started(3));
    gates.open(2);
    gates.open(3);
    queues.drain();
    std::vector<int> ran = journal.ranSoFar();
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(journal.refusedSoFar().size(), 1u);
}

// Once one of a user's tasks has run as long as a prompt, only a few of its tasks wait in all
// its processes: the newest beyond them are refused, and so is every later one, while the
// oldest keep their places and run in their callers' order once the prompt is answered.
TEST(CallerQueues, BehindAUsersHeldTaskOnlyAFewOfItsTasksWaitInAll)
{
    ManualClock time;
    CallerQueues::Limits limits;
    limits.held = 500ms;
    limits.waitingPerCaller = 4;
    limits.runningPerUser = 1;
    limits.waitingToRunPerUser = 4;
    limits.waitingPerUserBehindHeld = 3;
    Journal journal;
    Gates gates;
    CallerQueues queues(limits, time.clock());
    const uid_t user = 1000;
    const CallerQueues::TimePoint heldFrom = time.now();
    ASSERT_TRUE(queues.post({100, 1, user}, journal.task(0, gates.hold(0))));
    ASSERT_TRUE(gates.started(0));
    // Two behind it in its own process, two in another process, one in a third.
    const std::pair<pid_t, int> posts[] = {{100, 1}, {101, 2}, {100, 3}, {101, 4}, {102, 5}};
    for (const auto& [pid, n] : posts) {
        time.advance(1ms);
        ASSERT_TRUE(queues.post({pid, 1, user}, journal.task(n))) << n;
    }
    time.advance(400ms);
    EXPECT_EQ(queues.sweep(), heldFrom + limits.held);
    EXPECT_TRUE(journal.refusedSoFar().empty());

    time.advance(100ms);
    queues.sweep();
    std::map<int, CallerQueues::Refusal> refused = journal.refusedSoFar();
    EXPECT_EQ(refused, (std::map<int, CallerQueues::Refusal>{{4, CallerQueues::Refusal::tooManyOfTheUser},
                                                            {5, CallerQueues::Refusal::tooManyOfTheUser}}));
    // A new process of the user is refused on the spot; another user's task runs.
    EXPECT_FALSE(queues.post({103, 1, user}, journal.task(6)));
    EXPECT_EQ(journal.refusedSoFar().count(6), 1u);
    std::promise<void> otherRan;
    EXPECT_TRUE(queues.post({200, 1, 1001}, {[&](CallerQueues::TimePoint) { otherRan.set_value(); },
                                             [](CallerQueues::Refusal) { ADD_FAILURE() << "another user was refused"; }}));
    EXPECT_EQ(otherRan.get_future().wait_for(20s), std::future_status::ready);

    // Answered: the kept ones run one at a time, in the order they came.
    gates.open(0);
    queues.drain();
    EXPECT_EQ(journal.ranSoFar(), (std::vector<int>{0, 1, 2, 3}));
}

// A task waiting for its user's turn keeps its own patience: it is handed the end of the
// patience it has had since it was posted, and one whose patience ends before its turn comes is
// refused then and never runs.
TEST(CallerQueues, ATaskWaitingForItsUsersTurnKeepsItsOwnPatience)
{
    ManualClock time;
    CallerQueues::Limits limits;
    limits.runningPerUser = 1;
    limits.patience = 10s;
    Journal journal;
    Gates gates;
    CallerQueues queues(limits, time.clock());
    const uid_t user = 1000;
    ASSERT_TRUE(queues.post({100, 1, user}, journal.task(0, gates.hold(0))));
    ASSERT_TRUE(gates.started(0));
    time.advance(1s);
    ASSERT_TRUE(queues.post({101, 1, user}, journal.task(1)));
    time.advance(4s);
    const CallerQueues::TimePoint secondPosted = time.now();
    ASSERT_TRUE(queues.post({102, 1, user}, journal.task(2)));

    time.advance(6s);  // the first of them has waited its whole patience for its turn
    EXPECT_EQ(queues.sweep(), secondPosted + limits.patience);
    EXPECT_EQ(journal.refusedSoFar(), (std::map<int, CallerQueues::Refusal>{{1, CallerQueues::Refusal::outOfTime}}));

    gates.open(0);
    queues.drain();
    EXPECT_EQ(journal.ranSoFar(), (std::vector<int>{0, 2}));
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.deadlines[2], secondPosted + limits.patience);
}
