// The overview's junk figure through the estimate seam: a real measurement of a fixture home,
// reused for 60 s and measured again afterwards or when forced.
#include "junk/JunkEstimates.h"

#include "junk/JunkCatalog.h"

#include "JunkTestSupport.h"
#include "ScopedEnvironment.h"
#include "TestHome.h"

#include <memory>

#include <gtest/gtest.h>

using namespace hl;

namespace {

qint64 wait(QFuture<qint64> future)
{
    future.waitForFinished();
    return future.result();
}

// The expected figure, measured directly and without any cache. It reflects the files present at
// the moment of the call.
std::int64_t defaultTotal()
{
    return JunkEstimator::measure(JunkEstimator::entries(std::nullopt, true, true));
}

}  // namespace

TEST(JunkEstimates, HomeFigureIsTheDefaultEntriesRefreshedAtMostEveryMinute)
{
    test::TestHome home;
    // Leaves XDG_DATA_HOME without a value, so that a setting inherited from the environment
    // cannot lead the measurement out of the fixture home.
    const test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::writeFile(home.file(QStringLiteral("Library/Caches/org.example.plain/blob")), QByteArray(40000, 'c'));
    test::writeFile(home.file(QStringLiteral("Library/Logs/app.log")), QByteArray(20000, 'l'));
    test::writeFile(home.file(QStringLiteral("Downloads/setup.dmg")), QByteArray(90000, 'd'));  // never default
    test::writeFile(home.file(QStringLiteral(".gradle/caches/dep.jar")), QByteArray(90000, 'g'));  // caution

    // Shared with the clock passed below, so the test ages the stored figure without waiting.
    auto now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
    CoordinatedJunkEstimates estimates({}, {}, [now] { return *now; });

    const qint64 first = wait(estimates.estimateDefaultCleanable(JunkEstimateScope::fullDisk, false));
    EXPECT_EQ(first, defaultTotal());
    // The two default files hold 40000 + 20000 bytes. Counting either 90000-byte file as well
    // would reach 150000, so the upper bound rules out both, while the range tolerates a figure
    // somewhat above the bytes written.
    EXPECT_GE(first, 60000);
    EXPECT_LT(first, 60000 + 90000);

    // Written after the first figure was stored, so at 59 s the answer is still the old total. One
    // second more makes the age 60 and the new 80000 bytes appear.
    test::writeFile(home.file(QStringLiteral("Library/Caches/org.example.plain/more")), QByteArray(80000, 'm'));
    *now = now->addSecs(59);
    EXPECT_EQ(wait(estimates.estimateDefaultCleanable(JunkEstimateScope::fullDisk, false)), first);
    *now = now->addSecs(1);
    const qint64 second = wait(estimates.estimateDefaultCleanable(JunkEstimateScope::fullDisk, false));
    EXPECT_GE(second, first + 80000);

    test::writeFile(home.file(QStringLiteral("Library/Logs/more.log")), QByteArray(30000, 'x'));
    // The clock has not moved since the second figure, so only forcing can bring in the new log.
    EXPECT_GE(wait(estimates.estimateDefaultCleanable(JunkEstimateScope::fullDisk, true)), second + 30000);
}

TEST(JunkEstimates, AuthorizedScopeMeasuresOnlyInsideItsRoots)
{
    test::TestHome home;
    test::writeFile(home.file(QStringLiteral("Library/Caches/org.example.plain/blob")), QByteArray(40000, 'c'));
    test::writeFile(home.file(QStringLiteral("Library/Logs/app.log")), QByteArray(20000, 'l'));
    // The provider reads this list at each call, so the roots can change after the estimates
    // object is built.
    auto roots = std::make_shared<QStringList>();
    CoordinatedJunkEstimates estimates([roots] { return *roots; });
    // Without roots the scope covers nothing, and the files in the home do not count.
    EXPECT_EQ(wait(estimates.estimateDefaultCleanable(JunkEstimateScope::authorizedShallow, false)), 0);
    *roots = {home.file(QStringLiteral("Library/Logs"))};
    // The zero above is now stored and fresh. Without clearing, the next call would return it
    // despite the new root.
    estimates.coordinator().clearCache();
    const qint64 logs = wait(estimates.estimateDefaultCleanable(JunkEstimateScope::authorizedShallow, false));
    EXPECT_GE(logs, 20000);
    // The cache file alone holds 40000 bytes, so a figure below that shows it was left out.
    EXPECT_LT(logs, 40000);
}

TEST(JunkEstimates, AQuitStopsTheMeasurementAtTheNextEntry)
{
    test::TestHome home;
    const test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::writeFile(home.file(QStringLiteral("Library/Caches/org.example.one/blob")), QByteArray(40000, 'c'));
    test::writeFile(home.file(QStringLiteral("Library/Caches/org.example.two/blob")), QByteArray(30000, 'c'));
    test::writeFile(home.file(QStringLiteral("Library/Logs/app.log")), QByteArray(20000, 'l'));
    const std::int64_t whole = CoordinatedJunkEstimates::measureDefaultCleanable(JunkEstimateScope::fullDisk, {});
    ASSERT_GE(whole, 90000);

    // Cancelled once under way: the rest is not measured.
    auto polls = std::make_shared<int>(0);
    // The first poll answers no and every later one yes, which cancels the measurement once it has
    // begun.
    const std::int64_t part = CoordinatedJunkEstimates::measureDefaultCleanable(
        JunkEstimateScope::fullDisk, {}, [polls] { return ++*polls > 1; });
    EXPECT_LT(part, whole);

    // Through the seam: after the quit nothing is measured any more, and nothing is kept.
    CoordinatedJunkEstimates estimates;
    estimates.cancel();
    // The home still holds at least 90000 bytes of default junk, so zero can only come from the
    // cancellation.
    EXPECT_EQ(wait(estimates.estimateDefaultCleanable(JunkEstimateScope::fullDisk, false)), 0);
}
