// The shared junk estimate: caching per scope, joining, forcing, stale and future figures.
#include "junk/JunkEstimateCoordinator.h"
#include "junk/JunkEstimates.h"
#include "GateDeadline.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

using namespace hl;
using Scope = JunkEstimateCoordinator::Scope;

namespace {

// A clock the test moves by hand.
struct ManualClock {
    // Held through a shared pointer, so that advancing it is seen by clocks already handed to a
    // coordinator.
    std::shared_ptr<QDateTime> now =
        std::make_shared<QDateTime>(QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00Z"), Qt::ISODate));
    JunkEstimateCoordinator::Clock clock() const
    {
        // Captures the pointer and not this struct, so the returned clock stays valid on its own.
        auto shared = now;
        return [shared] { return *shared; };
    }
    // Moves the shared time in whole milliseconds. A negative value sets the clock back.
    void advance(double seconds) const { *now = now->addMSecs(qint64(seconds * 1000)); }
};

// An operation that blocks until released, counting how often it ran.
struct GatedOperation {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    // Copied when operation() is called, so it must be set before that. A later change does not
    // reach an operation already made.
    std::int64_t value = 0;
    JunkEstimateCoordinator::Operation operation() const
    {
        auto g = gate;
        auto r = runs;
        auto v = value;
        return [g, r, v] {
            // Counted before the gate, so a run that is still blocked shows up too.
            ++*r;
            test::passGate(*g);
            return v;
        };
    }
    // Hands out 100 permits instead of one, leaving room for more runs than a test expects.
    void release() const { gate->release(100); }
};

// An operation that returns at once. Tests give each call its own value, so the figure received
// tells which operation produced it.
JunkEstimateCoordinator::Operation counting(std::shared_ptr<std::atomic<int>> runs, std::int64_t value)
{
    return [runs, value] {
        ++*runs;
        return value;
    };
}

std::int64_t wait(QFuture<std::int64_t> future)
{
    future.waitForFinished();
    return future.result();
}

}  // namespace

TEST(JunkEstimateCoordinator, ConcurrentCallsShareOneComputation)
{
    ManualClock clock;
    JunkEstimateCoordinator coordinator(clock.clock());
    GatedOperation op;
    op.value = 4096;
    // The gate is still shut, so this computation is unfinished when the next two calls arrive.
    auto first = coordinator.estimate(Scope::FullDisk, false, op.operation());
    auto second = coordinator.estimate(Scope::FullDisk, false, op.operation());
    // Forcing skips a stored figure but not a running computation: this call joins it as well.
    auto forced = coordinator.estimate(Scope::FullDisk, true, op.operation());
    // Must follow all three calls. Released earlier, the first could finish and the forced call
    // would then start a second run.
    op.release();
    EXPECT_EQ(wait(first), 4096);
    EXPECT_EQ(wait(second), 4096);
    EXPECT_EQ(wait(forced), 4096);
    EXPECT_EQ(op.runs->load(), 1);
}

TEST(JunkEstimateCoordinator, ScopesComputeIndependently)
{
    JunkEstimateCoordinator coordinator;
    GatedOperation shallow;
    shallow.value = 1;
    auto a = coordinator.estimate(Scope::AuthorizedShallow, false, shallow.operation());
    auto runs = std::make_shared<std::atomic<int>>(0);
    // The full-disk figure arrives while the shallow one is still blocked.
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 2))), 2);
    EXPECT_EQ(runs->load(), 1);
    // Released only after the full-disk figure has been received. Any earlier and the test would
    // not show that one scope can finish while the other is blocked.
    shallow.release();
    EXPECT_EQ(wait(a), 1);
}

TEST(JunkEstimateCoordinator, FreshnessBoundaries)
{
    struct Case {
        double age;
        bool reused;
    };
    // 59 s is fresh, 60 s is stale; a figure from the future (clock set back) is stale too.
    const Case cases[] = {{0, true}, {59, true}, {59.999, true}, {60, false}, {3600, false}, {-1, false}, {-86400, false}};
    for (const Case& c : cases) {
        // A new clock and coordinator for each case, so no figure carries over from the one
        // before.
        ManualClock clock;
        JunkEstimateCoordinator coordinator(clock.clock());
        auto runs = std::make_shared<std::atomic<int>>(0);
        EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 10))), 10);
        clock.advance(c.age);
        // The value and the run count must agree: at age 59 the answer is 10 after one run, at age
        // 60 it is 20 after two.
        const std::int64_t second = wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 20)));
        EXPECT_EQ(second, c.reused ? 10 : 20) << "age " << c.age;
        EXPECT_EQ(runs->load(), c.reused ? 1 : 2) << "age " << c.age;
    }
}

TEST(JunkEstimateCoordinator, ForcedCallWithFreshFigureComputesAgain)
{
    JunkEstimateCoordinator coordinator;
    auto runs = std::make_shared<std::atomic<int>>(0);
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 1))), 1);
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, true, counting(runs, 2))), 2);
    // The forced figure replaced the stored one, so this call gets 2 without running its own
    // operation, which would have given 3.
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 3))), 2);
    EXPECT_EQ(runs->load(), 2);
}

TEST(JunkEstimateCoordinator, ClearCacheDuringComputationJoinsAndThenStores)
{
    JunkEstimateCoordinator coordinator;
    auto runs = std::make_shared<std::atomic<int>>(0);
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 5))), 5);
    // With nothing running, clearing makes the next unforced call compute, giving 6 instead of the
    // stored 5.
    coordinator.clearCache();
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 6))), 6);

    GatedOperation slow;
    slow.value = 7;
    // Forced because 6 is stored and fresh: an unforced call would return it and never start the
    // slow operation.
    auto running = coordinator.estimate(Scope::FullDisk, true, slow.operation());
    coordinator.clearCache();
    // The cache is empty here, yet the call joins the running computation instead of starting one,
    // so 99 never appears.
    auto joined = coordinator.estimate(Scope::FullDisk, false, counting(runs, 99));
    slow.release();
    EXPECT_EQ(wait(running), 7);
    EXPECT_EQ(wait(joined), 7);
    // The joined computation's figure was stored although the cache was emptied meanwhile.
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 100))), 7);
    // Counts only the runs that gave 5 and 6, as the slow operation keeps its own counter.
    EXPECT_EQ(runs->load(), 2);
}

TEST(JunkEstimateCoordinator, RemovingOneScopesFigureLeavesTheOther)
{
    JunkEstimateCoordinator coordinator;
    auto runs = std::make_shared<std::atomic<int>>(0);
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 5))), 5);
    EXPECT_EQ(wait(coordinator.estimate(Scope::AuthorizedShallow, false, counting(runs, 3))), 3);
    coordinator.removeCachedValue(Scope::FullDisk);
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 8))), 8);
    // The shallow figure is still 3, so its 99 is not computed. The three runs are those that gave
    // 5, 3 and 8.
    EXPECT_EQ(wait(coordinator.estimate(Scope::AuthorizedShallow, false, counting(runs, 99))), 3);
    EXPECT_EQ(runs->load(), 3);

    // Through the estimate seam, by the shell's scope names.
    auto measured = std::make_shared<std::atomic<int>>(0);
    // Each measurement returns its own ordinal, so a repeated 1 means reuse and a 2 means a second
    // measurement.
    CoordinatedJunkEstimates estimates({}, [measured](JunkEstimateScope) -> std::int64_t { return ++*measured; });
    EXPECT_EQ(estimates.estimateDefaultCleanable(JunkEstimateScope::fullDisk, false).result(), 1);
    // Dropping the other scope must leave the full-disk figure in place.
    estimates.dropCache(JunkEstimateScope::authorizedShallow);
    EXPECT_EQ(estimates.estimateDefaultCleanable(JunkEstimateScope::fullDisk, false).result(), 1);
    estimates.dropCache(JunkEstimateScope::fullDisk);
    EXPECT_EQ(estimates.estimateDefaultCleanable(JunkEstimateScope::fullDisk, false).result(), 2);
}

TEST(JunkEstimateCoordinator, NegativeFigureBecomesZeroForEveryCaller)
{
    JunkEstimateCoordinator coordinator;
    GatedOperation op;
    op.value = -5;
    auto starter = coordinator.estimate(Scope::FullDisk, false, op.operation());
    auto joiner = coordinator.estimate(Scope::FullDisk, false, op.operation());
    op.release();
    // The -5 is raised to zero before delivery, so the call that started the computation and the
    // one that joined it agree.
    EXPECT_EQ(wait(starter), 0);
    EXPECT_EQ(wait(joiner), 0);
    auto runs = std::make_shared<std::atomic<int>>(0);
    // Zero is stored like any other figure and is not taken for "nothing cached", so this
    // operation does not run.
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 1))), 0);
    EXPECT_EQ(runs->load(), 0);
}

TEST(JunkEstimateCoordinator, DestroyedWhileComputingWaitsForTheComputation)
{
    GatedOperation op;
    op.value = 3;
    // Declared outside the block so that it outlives the coordinator and can be read afterwards.
    QFuture<std::int64_t> pending;
    {
        JunkEstimateCoordinator coordinator;
        pending = coordinator.estimate(Scope::FullDisk, false, op.operation());
        // Has to come before the block ends: a destructor that waits for the computation would
        // otherwise wait at a shut gate.
        op.release();
    }
    EXPECT_EQ(wait(pending), 3);
}

TEST(JunkEstimateCoordinator, CancelStopsTheRunningWalkAndItsPartialFigureIsNotKept)
{
    ManualClock clock;
    JunkEstimateCoordinator coordinator(clock.clock());
    // Taken before the walk is built, because the walk captures it to learn of a cancellation.
    const JunkEstimateCoordinator::CancelCheck cancelled = coordinator.cancelCheck();
    auto started = std::make_shared<QSemaphore>(0);
    auto items = std::make_shared<std::atomic<int>>(0);
    // A walk of 100000 items of 1 ms that polls between them, as a measurement does.
    auto walk = [started, items, cancelled]() -> std::int64_t {
        // Tells the test that the walk is under way, so the cancellation lands in the middle of it
        // and not before its start.
        started->release();
        for (int item = 0; item < 100000 && !cancelled(); ++item) {
            QThread::msleep(1);
            ++*items;
        }
        return std::int64_t(items->load()) * 10;
    };
    QFuture<std::int64_t> running = coordinator.estimate(Scope::FullDisk, false, walk);
    ASSERT_TRUE(started->tryAcquire(1, 5000));
    EXPECT_FALSE(cancelled());
    coordinator.cancelAll();
    EXPECT_TRUE(cancelled());

    // Its callers still get an answer, long before the walk's end.
    running.waitForFinished();
    // The full walk would sleep for at least 100 seconds. A count below 100000 shows that it left
    // the loop early.
    EXPECT_LT(items->load(), 100000);
    EXPECT_EQ(running.result(), std::int64_t(items->load()) * 10);

    // A part of a walk is no figure for the next minute: an unforced call measures again.
    auto runs = std::make_shared<std::atomic<int>>(0);
    // The manual clock has not moved, so a stored partial figure would have age zero and be
    // returned here instead of 7.
    EXPECT_EQ(wait(coordinator.estimate(Scope::FullDisk, false, counting(runs, 7))), 7);
    EXPECT_EQ(runs->load(), 1);
}
