// The overview wired to the junk engine: it shows the real default-cleanable total of the
// user's home, and arriving at the overview again within a minute measures nothing anew.
#include "junk/JunkCatalog.h"
#include "junk/JunkEstimates.h"

#include "JunkTestSupport.h"
#include "ScopedEnvironment.h"
#include "TestHome.h"

#include "shell/AppState.h"
#include "tests/shell/OverviewWait.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

using namespace hl;

TEST(OverviewJunkEstimate, ShowsTheHomeFigureAndReusesItWithinAMinute)
{
    test::TestHome home;
    const test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::writeFile(home.file(QStringLiteral("Library/Caches/org.example.plain/blob")), QByteArray(40000, 'c'));
    test::writeFile(home.file(QStringLiteral("Library/Logs/app.log")), QByteArray(20000, 'l'));
    test::writeFile(home.file(QStringLiteral("Downloads/setup.dmg")), QByteArray(90000, 'd'));

    // Shared with the measuring function, so the test can tell a reused figure from a second
    // measurement that gives the same total.
    auto measurements = std::make_shared<std::atomic<int>>(0);
    AppStateServices services;
    // Counts each call and then measures for real, so the figure shown is that of the fixture
    // home. The roots provider is left empty.
    services.junkEstimates = std::make_shared<CoordinatedJunkEstimates>(
        CoordinatedJunkEstimates::RootsProvider{}, [measurements](JunkEstimateScope scope) {
            ++*measurements;
            return CoordinatedJunkEstimates::measureDefaultCleanable(scope, {});
        });
    AppState app(services);

    app.overviewVM()->loadIfNeeded(&app);
    const auto shown = test::waitForJunk(app.overviewVM());
    ASSERT_TRUE(shown.has_value());
    // The view's figure must equal a direct measurement of the same home. The bounds below then
    // show that the 90000-byte download is not in it.
    EXPECT_EQ(*shown, JunkEstimator::measure(JunkEstimator::entries(std::nullopt, true, true)));
    EXPECT_GE(*shown, 60000);
    EXPECT_LT(*shown, 60000 + 90000);
    EXPECT_EQ(measurements->load(), 1);

    app.go(Screen::settings);
    app.go(Screen::overview);
    // Runs events queued by the return to the overview, so that a reload they set off has a chance
    // to show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(app.overviewVM()->junkBytes(), shown);
    // The same figure could also come from measuring again, so the count has to be checked too.
    EXPECT_EQ(measurements->load(), 1);
}
