// The overview's junk figure in an edition that reads only granted folders: measured inside
// them, and measured anew once the granted folders change.
#include "AccessTestSupport.h"
#include "ScopedEnvironment.h"

#include "access/ScanDirectoryAccessCenter.h"
#include "shell/AppState.h"
#include "junk/JunkCatalog.h"
#include "junk/JunkEstimates.h"
#include "platform/SecurityBookmark.h"
#include "tests/shell/OverviewWait.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using namespace hl;
using namespace hl::test;

namespace {

// Polls instead of blocking on result(), because work queued to this thread, which the estimate
// may depend on, runs only while events are processed. There is no time limit, so a future that
// never finishes hangs the test.
qint64 wait(QFuture<qint64> future)
{
    while (!future.isFinished()) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return future.result();
}

}  // namespace

TEST(AuthorizedJunkEstimate, MeasuresInsideTheGrantedFolderAndAgainAfterItIsRemoved)
{
    AccessHome h;
    const test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    h.home.write(QStringLiteral("Library/Caches/org.example.plain/blob"), QByteArray(40000, 'c'));
    h.home.write(QStringLiteral("Library/Logs/app.log"), QByteArray(20000, 'l'));
    h.home.write(QStringLiteral("Downloads/setup.dmg"), QByteArray(90000, 'd'));

    // Every computation of the authorized figure runs inside an opened scope.
    std::atomic<int> opened{0};
    // The hook adds to a local counter, so the former hooks must be back in place before that
    // counter goes out of scope.
    const auto previous = platform::SecurityBookmark::setAccessHooksForTesting(
        {[&opened](const QString&) { ++opened; return true; }, {}});

    auto panel = std::make_shared<FakePicker::Shared>();
    panel->answers = {chosen({h.home.path()})};
    ScanDirectoryAccessCenter centre(std::make_unique<FakePicker>(panel));
    ASSERT_TRUE(centre.chooseHomeFolder());

    AppStateServices services;
    services.junkEstimates = makeJunkEstimateService();
    AppState app(services, DistributionCapabilities::nothing());
    // The coordinator is looked up at each call rather than captured, so a folder change arriving
    // when no app state exists gets a null pointer instead of a dangling one.
    connectAuthorizedFolderChanges(centre, [] {
        AppState* state = AppState::shared();
        return state ? state->junkEstimateCoordinator() : nullptr;
    });

    app.overviewVM()->loadIfNeeded(&app);
    const auto shown = test::waitForJunk(app.overviewVM());
    ASSERT_TRUE(shown.has_value());
    const qint64 expected = JunkEstimator::measure(JunkEstimator::entries(QStringList{h.home.path()}, false, true));
    EXPECT_EQ(*shown, expected);
    // The cache file and the log give 40000 + 20000 = 60000 bytes at least. With the 90000 bytes
    // of the disk image the figure would reach 150000, so the upper bound shows that the download
    // is left out.
    EXPECT_GE(*shown, 60000);
    EXPECT_LT(*shown, 60000 + 90000);
    EXPECT_EQ(opened.load(), 1);

    QSignalSpy notices(&JunkCleanableDataNotifier::shared(), &JunkCleanableDataNotifier::junkCleanableDataDidChange);
    centre.remove(centre.folders().first());
    // Counted before any events are processed: the notice must go out within remove() itself.
    EXPECT_EQ(notices.count(), 1);
    QCoreApplication::processEvents();  // the queued emptying of the cache

    EXPECT_EQ(wait(app.junkEstimateCoordinator()->estimateDefaultCleanable(JunkEstimateScope::authorizedShallow, false)), 0);
    EXPECT_EQ(opened.load(), 1);  // nothing granted any more: no access opened

    platform::SecurityBookmark::setAccessHooksForTesting(previous);
}
