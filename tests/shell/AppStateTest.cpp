// Navigation under the edition's flags, its events, onboarding, and view models made once.
#include "ShellTestSupport.h"
#include "shell/AppState.h"
#include "core/UserPaths.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace hl;
using hl::test::EventLog;

namespace {

// Builds an AppState on fake services and checks navigation, logged events, onboarding, view
// models and teardown. Fixture gathers the events and counts probes and created models through
// closures that hold its address, so it is declared before the app and must stay in place while
// the app lives. Tests adjust the services or capabilities before construction, and clear the log
// where earlier moves would blur a count. AppState::shared() gives the live instance, which the
// workers further down still need while the app is being destroyed.
struct Fixture {
    EventLog events;
    std::array<int, viewModelSlotCount> made{};
    int probes = 0;
    bool granted = true;

    AppStateServices services()
    {
        AppStateServices s;
        s.record = events.recorder();
        // The overview gets the same recorder, so its refresh events land in the log where the
        // navigation events are counted.
        s.overview.record = events.recorder();
        // Reads granted on each call, so a test can grant access after the app has been built.
        s.fullDiskAccessGranted = [this] {
            ++probes;
            return granted;
        };
        for (int i = 0; i < viewModelSlotCount; ++i)
            s.viewModels[i] = [this, i] {
                ++made[i];
                return new QObject;
            };
        return s;
    }
};

}  // namespace

TEST(AppState, StartsOnTheOverviewWithUnknownCountersAndLogsItsStart)
{
    Fixture f;
    AppState app(f.services());
    EXPECT_EQ(app.screen(), Screen::overview);
    EXPECT_EQ(app.screenId(), QStringLiteral("overview"));
    EXPECT_EQ(app.channel(), DistributionChannel::direct);
    EXPECT_EQ(app.capabilities(), DistributionCapabilities::direct());
    EXPECT_FALSE(app.largeFileCount() || app.duplicateFileCount() || app.riskCount());
    EXPECT_TRUE(app.systemDataGrowthSummary().isNull());
    EXPECT_FALSE(app.showOnboarding());
    EXPECT_EQ(AppState::shared(), &app);
    const auto started = f.events.named("app_state_initialized");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].category, DiagnosticCategory::Lifecycle);
    EXPECT_EQ(started[0].metadata.at("channel"), QStringLiteral("direct_xq"));
    EXPECT_EQ(started[0].metadata.at("full_disk_access"), QStringLiteral("true"));
    // Construction probes twice: the first answer decides onboarding, the second goes into the
    // start event. InitializedEventCarriesTheSecondProbe tells them apart.
    EXPECT_EQ(f.probes, 2);
    EXPECT_EQ(app.activity().databasePath(), ActivityStore::defaultDatabasePath());
    EXPECT_TRUE(app.activity().databasePath().startsWith(hl::UserPaths::home()));
    for (int n : f.made)
        EXPECT_EQ(n, 0) << "view models are made on first read only";
}

// The inner scope ends the app while the fixture is still alive, and shared() must then be null,
// not a pointer to a dead object.
TEST(AppState, SharedIsClearedWhenTheInstanceGoes)
{
    Fixture f;
    {
        AppState app(f.services());
        EXPECT_EQ(AppState::shared(), &app);
    }
    EXPECT_EQ(AppState::shared(), nullptr);
}

TEST(AppState, InitializedEventCarriesTheSecondProbe)
{
    Fixture f;
    f.granted = false;
    auto services = f.services();
    int calls = 0;
    // Access arrives between the two probes of construction.
    services.fullDiskAccessGranted = [&calls] { return ++calls > 1; };
    AppState app(services);
    EXPECT_TRUE(app.showOnboarding());
    EXPECT_EQ(f.events.named("app_state_initialized").at(0).metadata.at("full_disk_access"), QStringLiteral("true"));
}

TEST(AppState, EveryFlagOffRefusesGatedScreensWithoutScreenChanged)
{
    Fixture f;
    AppState app(f.services(), DistributionCapabilities::nothing());
    // The large files screen opens even with every flag off, so it serves as the place from which
    // a refusal is a real move.
    app.go(Screen::large);
    ASSERT_EQ(app.screen(), Screen::large);
    for (Screen target : {Screen::uninstall, Screen::advanced, Screen::security, Screen::privacy, Screen::startup,
                          Screen::systemData, Screen::diskMap, Screen::performance, Screen::accessDiagnostics}) {
        // Each refusal ends on the overview, so every pass goes back first. The log is then
        // cleared and the spy made afterwards, to leave that move out of the counts.
        app.go(Screen::large);
        f.events.clear();
        QSignalSpy spy(&app, &AppState::screenChanged);
        app.go(target);
        EXPECT_EQ(app.screen(), Screen::overview) << Screens::id(target).toStdString();
        // The Qt signal fires because the shown screen did change, while the log carries
        // screen_not_available in place of screen_changed.
        EXPECT_EQ(spy.count(), 1);
        const auto refused = f.events.named("screen_not_available");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].level, DiagnosticLevel::Notice);
        EXPECT_EQ(refused[0].category, DiagnosticCategory::Navigation);
        EXPECT_EQ(refused[0].metadata.at("target"), Screens::id(target));
        EXPECT_EQ(f.events.count("screen_changed"), 0);
        EXPECT_EQ(f.events.count("overview_refresh_started"), 0) << "a refusal asks for no junk refresh";
    }
}

TEST(AppState, OpenSendsARefusedScreenToTheOverviewAsAnOrdinaryMove)
{
    Fixture f;
    // Only one flag is switched off, so the uninstall screen is refused in an otherwise full
    // edition.
    auto caps = DistributionCapabilities::direct();
    caps.supportsAppRemoval = false;
    AppState app(f.services(), caps);
    app.go(Screen::large);
    f.events.clear();
    // Unlike go(), open() swaps the refused screen for the overview before moving. The log shows a
    // plain move from large to overview, and the overview refresh that go() leaves out on a
    // refusal.
    app.open(Screen::uninstall);
    EXPECT_EQ(app.screen(), Screen::overview);
    EXPECT_EQ(f.events.count("screen_not_available"), 0);
    const auto changed = f.events.named("screen_changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].metadata.at("from"), QStringLiteral("large"));
    EXPECT_EQ(changed[0].metadata.at("to"), QStringLiteral("overview"));
    EXPECT_EQ(f.events.count("overview_refresh_started"), 1);
}

TEST(AppState, GoToTheShownScreenWritesNothing)
{
    Fixture f;
    AppState app(f.services());
    app.go(Screen::diskMap);
    f.events.clear();
    QSignalSpy spy(&app, &AppState::screenChanged);
    app.go(Screen::diskMap);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(f.events.count("screen_changed"), 0);
}

TEST(AppState, GoToTheOverviewWhileShownStillAsksForAnUnforcedRefresh)
{
    Fixture f;
    // The overview reads this clock, so the test crosses its 60 second limit without waiting. It
    // is declared before the app that uses it.
    hl::test::FakeClock clock;
    auto services = f.services();
    services.overview.now = clock.function();
    AppState app(services);
    // The screen does not change, but the overview is still asked to refresh. With no refresh
    // before it the first request starts one, the second comes 0 seconds later and is skipped, and
    // the third comes after 61 seconds and starts another.
    app.go(Screen::overview);
    EXPECT_EQ(f.events.count("screen_changed"), 0);
    EXPECT_EQ(f.events.count("overview_refresh_started"), 1);
    // The overview's own 60 s rule then skips a second one.
    app.go(Screen::overview);
    EXPECT_EQ(f.events.count("overview_refresh_started"), 1);
    clock.advance(61);
    app.go(Screen::overview);
    EXPECT_EQ(f.events.count("overview_refresh_started"), 2);
}

TEST(AppState, ScreenChangedNamesBothScreens)
{
    Fixture f;
    AppState app(f.services());
    app.go(Screen::scan);
    const auto changed = f.events.named("screen_changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].level, DiagnosticLevel::Debug);
    EXPECT_EQ(changed[0].metadata.at("from"), QStringLiteral("overview"));
    EXPECT_EQ(changed[0].metadata.at("to"), QStringLiteral("scan"));
}

TEST(AppState, QmlIdsThatNameNoScreenAreRefused)
{
    Fixture f;
    AppState app(f.services());
    app.go(QStringLiteral("log"));
    EXPECT_EQ(app.screen(), Screen::log);
    // The text matches no screen id, so the app goes to the overview and logs the target exactly
    // as it was given.
    app.go(QStringLiteral("Settings"));
    EXPECT_EQ(app.screen(), Screen::overview);
    EXPECT_EQ(f.events.named("screen_not_available").at(0).metadata.at("target"), QStringLiteral("Settings"));
    EXPECT_FALSE(app.isOffered(QStringLiteral("nowhere")));
    EXPECT_EQ(app.screenTitle(QStringLiteral("dup")), QStringLiteral("重复文件"));
}

TEST(AppState, EachViewModelIsMadeOnceAndKept)
{
    Fixture f;
    AppState app(f.services());
    for (int i = 0; i < viewModelSlotCount; ++i) {
        QObject* first = app.viewModel(static_cast<ViewModelSlot>(i));
        ASSERT_NE(first, nullptr);
        // The app is the parent of each model, so it owns the model and deletes it.
        EXPECT_EQ(first->parent(), &app);
        EXPECT_EQ(app.viewModel(static_cast<ViewModelSlot>(i)), first);
    }
    // The named accessor reads the same slot, so it creates nothing and the counts below stay at
    // one.
    EXPECT_EQ(app.smartScanVM(), app.viewModel(ViewModelSlot::smartScan));
    for (int n : f.made)
        EXPECT_EQ(n, 1);
    OverviewViewModel* overview = app.overviewVM();
    EXPECT_EQ(app.overviewVM(), overview);
}

TEST(AppState, UnwiredSlotsStayEmptyAndAReentrantReadMakesNoSecondModel)
{
    Fixture f;
    auto services = f.services();
    services.viewModels[int(ViewModelSlot::diskMap)] = nullptr;
    // Filled in after construction. That is early enough because factories run on the first read
    // of their slot, not while the app is being built.
    AppState* appPtr = nullptr;
    int made = 0;
    // A non-null value that is never dereferenced, so finding null later proves that the nested
    // read really returned null.
    QObject* inner = reinterpret_cast<QObject*>(1);
    services.viewModels[int(ViewModelSlot::security)] = [&] {
        ++made;
        // The slot is still being filled here, so the nested read returns null and does not run
        // the factory again, which would recurse without end. made therefore stays at 1.
        inner = appPtr->securityVM();  // a constructor that asks for itself
        return new QObject;
    };
    AppState app(services);
    appPtr = &app;
    EXPECT_EQ(app.diskMapVM(), nullptr);
    EXPECT_EQ(app.diskMapVM(), nullptr);
    QObject* security = app.securityVM();
    EXPECT_NE(security, nullptr);
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(app.securityVM(), security);
    EXPECT_EQ(made, 1);
}

namespace {
// A view model with a worker, as the features have: its destructor stops the worker and waits
// for it, and the worker, stopped in the middle of a clean, records what it removed through the
// app state, as the features' workers do.
class WorkingViewModel : public QObject {
public:
    // The worker starts in the initializer list, before the factory has named the object. It reads
    // objectName() only after seeing m_stop set, and the atomic store and load make the earlier
    // naming visible to it.
    explicit WorkingViewModel(QStringList* ended)
        : m_ended(ended)
        , m_worker([this] {
            while (!m_stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // What a quit in the middle of a clean must not lose.
            if (AppState* state = AppState::shared())
                state->activity().add(ActivityType::Clean, QStringLiteral("清理系统与应用垃圾"), objectName(),
                                      QStringLiteral("已完成"));
        })
    {
    }
    // The join comes before the members are destroyed, since destroying a joinable std::thread
    // terminates the program. The name is added after the join, so an entry in the list means that
    // the worker has finished, and the list needs no lock.
    ~WorkingViewModel() override
    {
        m_stop.store(true);
        m_worker.join();
        m_ended->append(objectName());
    }

private:
    QStringList* m_ended;
    // Must stay above m_worker: members are initialised in declaration order, and the thread reads
    // this flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};
}  // namespace

TEST(AppState, ViewModelsAndTheirWorkersEndBeforeTheServicesTheyUse)
{
    test::TestHome home;
    Fixture f;
    QStringList ended;
    auto services = f.services();
    for (const auto slot : {ViewModelSlot::largeFiles, ViewModelSlot::smartScan, ViewModelSlot::diskMap}) {
        services.viewModels[int(slot)] = [&ended, slot] {
            auto* vm = new WorkingViewModel(&ended);
            // The slot number becomes the object name, which the worker stores as the record's
            // detail, so each record can be traced to its model.
            vm->setObjectName(QString::number(int(slot)));
            return vm;
        };
    }
    // The activity history is the app state's own, as in the program: nothing else keeps it.
    ASSERT_FALSE(services.activity);
    {
        AppState app(services);
        // Reading the accessors is what creates the models and starts their workers. The closing
        // brace then destroys the app with all three still running.
        app.largeFilesVM();
        app.smartScanVM();
        app.diskMapVM();
        app.overviewVM();
    }
    EXPECT_EQ(ended.size(), 3);
    // Opens the default database again after the app and its own store are gone. A record is
    // missing here if a worker found shared() null or could no longer write to the store.
    ActivityStore history;
    const std::vector<ActivityLog> records = history.recent();
    QStringList recorded;
    for (const ActivityLog& record : records)
        recorded << record.detail;
    // Sorting makes the result independent of the order in which the workers ended. It compares
    // text, where "10" comes before "2", so the expected list has to be in that order too.
    recorded.sort();
    EXPECT_EQ(recorded, (QStringList{QString::number(int(ViewModelSlot::largeFiles)),
                                     QString::number(int(ViewModelSlot::smartScan)),
                                     QString::number(int(ViewModelSlot::diskMap))}));
    EXPECT_EQ(AppState::shared(), nullptr);
}

TEST(AppState, RecheckWithoutAccessKeepsOnboarding)
{
    Fixture f;
    f.granted = false;
    AppState app(f.services());
    ASSERT_TRUE(app.showOnboarding());
    app.recheckFullDiskAccess();
    EXPECT_TRUE(app.showOnboarding());
    const auto checked = f.events.named("full_disk_access_checked");
    // The log was not cleared after construction, so a count of one also shows that the two
    // construction probes do not write this event.
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].category, DiagnosticCategory::Permission);
    EXPECT_EQ(checked[0].metadata.at("granted"), QStringLiteral("false"));

    f.granted = true;
    QSignalSpy spy(&app, &AppState::showOnboardingChanged);
    app.recheckFullDiskAccess();
    EXPECT_FALSE(app.showOnboarding());
    EXPECT_EQ(spy.count(), 1);
}

TEST(AppState, EditionWithoutFullDiskFeaturesClosesOnboardingWithoutProbing)
{
    Fixture f;
    f.granted = false;
    AppState app(f.services(), DistributionCapabilities::nothing());
    // Onboarding shows at the start even in this edition, because construction goes by the probe
    // alone. The recheck then closes it although access is still refused.
    ASSERT_TRUE(app.showOnboarding());
    // Taken after construction, which probes as well, so the later comparison covers the recheck
    // alone.
    const int probes = f.probes;
    app.recheckFullDiskAccess();
    EXPECT_FALSE(app.showOnboarding());
    EXPECT_EQ(f.probes, probes);
    EXPECT_EQ(f.events.count("full_disk_access_checked"), 0);
}

TEST(AppState, RuleUpdatesStartAfterConstructionAndGrowthSummaryIsReadOnce)
{
    Fixture f;
    auto services = f.services();
    int started = 0;
    int summaries = 0;
    services.startAutomaticRuleUpdates = [&started] { ++started; };
    services.readSystemDataGrowthSummary = [&summaries] {
        ++summaries;
        return QVariant(QVariantMap{{QStringLiteral("totalDeltaBytes"), qint64(-4096)}});
    };
    AppState app(services);
    EXPECT_EQ(started, 0) << "construction does not wait for the rule updates";
    // The growth summary, unlike the rule updates, is read during construction; the getter below
    // hands out the kept value.
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(app.systemDataGrowthSummary().toMap().value("totalDeltaBytes").toLongLong(), -4096);
    // The start of the rule updates waits for the event loop, and one turn of it is enough to run
    // it.
    QCoreApplication::processEvents();
    EXPECT_EQ(started, 1);
}

TEST(AppState, CountersNotifyOnlyOnChange)
{
    Fixture f;
    AppState app(f.services());
    QSignalSpy spy(&app, &AppState::riskCountChanged);
    app.setRiskCount(3);
    // The same value again is no change, so the spy stays at one signal.
    app.setRiskCount(3);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(app.riskCountValue().toLongLong(), 3);
    // Setting no value returns the counter to unknown, which QML sees as null and not as 0.
    app.setRiskCount(std::nullopt);
    EXPECT_TRUE(app.riskCountValue().isNull());
}

TEST(AppState, QmlSingletonIsTheLiveInstance)
{
    Fixture f;
    // Declared before the engine and the QML object, so both are gone before the instance they
    // refer to.
    AppState app(f.services(), DistributionCapabilities::nothing());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Harrowlight
        QtObject {
            property bool diskMapOffered: AppState.capabilities.supportsDiskMap
            property var junk: AppState.overviewVM.junkBytes
            property string title: AppState.screenTitle("log")
            property var sidebar: AppState.sidebarPrimary
            Component.onCompleted: AppState.go("log")
        })", QUrl::fromLocalFile(QStringLiteral("/nonexistent/appstate.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    // Component.onCompleted has run by the time create() returns, so the move to the log screen is
    // already visible here.
    EXPECT_EQ(app.screen(), Screen::log);
    EXPECT_FALSE(object->property("diskMapOffered").toBool());
    // The junk size is not known yet, and QML may hold that as null or as undefined, so either is
    // accepted.
    EXPECT_TRUE(object->property("junk").isNull() || !object->property("junk").isValid());
    EXPECT_EQ(object->property("title").toString(), QStringLiteral("操作记录"));
    EXPECT_EQ(object->property("sidebar").toStringList(), (QStringList{"overview", "scan", "large", "dup"}));
}
