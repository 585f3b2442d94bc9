// In-app updater: version order, feed parsing, badges and their seen identities, the delayed
// and the manual start, and acknowledgement of an update found by a manual check.
#include "RulesTestSupport.h"

#include "platform/UserDefaults.h"
#include "rules/UpdaterController.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace hl;

namespace {

// Builds a feed of two items. The first carries the given build, display version and link; the
// second is always build 1 on an HTTPS page, so a test can tell "the first item was skipped" from
// "nothing was read". The three-argument arg() fills all places in one pass, so a percent sign in
// one value is not taken for a place of the next.
QByteArray feed(const QString& build, const QString& display, const QString& link = QStringLiteral("https://example.com/download"))
{
    return QStringLiteral(
               "<?xml version=\"1.0\"?><rss xmlns:u=\"urn:x\"><channel><item><title>Harrowlight</title>"
               "<u:version>%1</u:version><u:shortVersionString>%2</u:shortVersionString><link>%3</link></item>"
               "<item><u:version>1</u:version><link>https://example.com/old</link></item></channel></rss>")
        .arg(build, display, link)
        .toUtf8();
}

class UpdaterTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, so a controller must not outlive it; the tests keep
    // theirs as locals of the test body. A start delay of 60'000 ms keeps the automatic start out
    // of a test that never waits that long, while 10 ms lets it happen almost at once.
    UpdaterController::Environment environment(int startDelayMs = 3000)
    {
        UpdaterController::Environment e;
        e.defaults = &m_defaults;
        e.installedBuild = [this] { return m_installed; };
        // Answers before it returns, so a check started with checkForUpdates() is complete on the
        // next line and the tests need no waiting. The feed is read at the moment of the call:
        // changing m_feed affects the next check even of a controller that already exists.
        e.loadFeed = [this](const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
            m_requested.append(url);
            done(m_feed);
        };
        e.openURL = [this](const QUrl& url) {
            m_opened.append(url);
            return true;
        };
        e.automaticStartDelayMs = startDelayMs;
        e.acknowledgementWindowMs = 200;
        return e;
    }

    // Declared before m_defaults, whose file path is taken from it while the fixture is being
    // built, and destroyed after it.
    QTemporaryDir m_dir;
    platform::UserDefaults m_defaults{m_dir.filePath(QStringLiteral("d.plist"))};
    QString m_installed = QStringLiteral("99");
    std::optional<QByteArray> m_feed = feed(QStringLiteral("100"), QStringLiteral("1.1"));
    QList<QUrl> m_requested;
    QList<QUrl> m_opened;
};

}  // namespace

TEST(UpdateFeed, NumericVersionOrder)
{
    // As text "99" sorts after "100"; the order wanted here is by number, piece by piece. By the
    // same rule 1.9 comes before 1.10, leading zeros do not count, and a version that goes on
    // after an equal beginning is the later one.
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("99"), QStringLiteral("100")), 0);
    EXPECT_GT(UpdateFeed::compareVersions(QStringLiteral("100"), QStringLiteral("99")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("1.9"), QStringLiteral("1.10")), 0);
    EXPECT_EQ(UpdateFeed::compareVersions(QStringLiteral("1.010"), QStringLiteral("1.10")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("1.2"), QStringLiteral("1.2.1")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("0"), QStringLiteral("1")), 0);
    // Both numbers are beyond 64 bits, whose largest unsigned value is about 1.8 * 10^19, so the
    // order must not depend on converting a piece to an integer.
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("99999999999999999999"), QStringLiteral("100000000000000000000")), 0);
}

TEST(UpdateFeed, NewestHttpsItem)
{
    const auto item = UpdateFeed::newestItem(feed(QStringLiteral("100"), QStringLiteral("1.1")));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->buildVersion, QStringLiteral("100"));
    EXPECT_EQ(item->displayVersion, QStringLiteral("1.1"));
    // An item whose page is not on HTTPS is never offered.
    const auto plain = UpdateFeed::newestItem(feed(QStringLiteral("100"), QStringLiteral("1.1"), QStringLiteral("http://example.com/x")));
    ASSERT_TRUE(plain);
    // Build 100 has a plain HTTP page, so the older item on HTTPS is the answer rather than no
    // item at all.
    EXPECT_EQ(plain->buildVersion, QStringLiteral("1"));
    bool malformed = false;
    EXPECT_FALSE(UpdateFeed::newestItem("<rss><item>", &malformed));
    EXPECT_TRUE(malformed);
    // The flag still holds true from the call before. A well-formed feed without items has to set
    // it back to false, which is how a caller tells an empty feed from a broken one when both
    // return nothing.
    EXPECT_FALSE(UpdateFeed::newestItem("<rss><channel></channel></rss>", &malformed));
    EXPECT_FALSE(malformed);
}

TEST_F(UpdaterTest, AUserCheckEndsInOneOutcomeAndTellsAnUnreadableFeedFromNoAnswer)
{
    using Outcome = UpdaterController::CheckOutcome;
    struct Case {
        const char* name;
        std::optional<QByteArray> body;
        Outcome outcome;
    };
    // The cut feed ends after 120 bytes, inside the opening tag of the display version and behind
    // a complete build 100: a build already read must not count when the rest is missing. The case
    // that finds an update stands last, because what it stores in m_defaults would be restored by
    // the controller of a following case.
    const Case cases[] = {
        {"no answer", std::nullopt, Outcome::Unreachable},
        {"an error page instead of a feed", QByteArray("<html><body><p>Sign in to the network<br></body></html>"),
         Outcome::UnreadableFeed},
        {"a feed cut short", feed(QStringLiteral("100"), QStringLiteral("1.1")).left(120), Outcome::UnreadableFeed},
        {"a feed without items", QByteArray("<rss><channel></channel></rss>"), Outcome::UpToDate},
        {"a feed whose newest build is this one", feed(QStringLiteral("99"), QStringLiteral("1.0")), Outcome::UpToDate},
        {"a feed with a newer build", feed(QStringLiteral("100"), QStringLiteral("1.1")), Outcome::UpdateFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_feed = c.body;
        UpdaterController u(environment(60'000));
        QSignalSpy finished(&u, &UpdaterController::userCheckFinished);
        u.checkForUpdates();
        // Stops here when the signal did not come, since first() below needs an entry. A count
        // above one would mean that a single check reported two outcomes.
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.first().at(0).value<Outcome>(), c.outcome);
    }
}

TEST_F(UpdaterTest, ScheduledFindRaisesBothBadgesAndSeenClearsThem)
{
    test::LogCapture log;
    UpdaterController automatic(environment(10));
    // The delay runs on the event loop, which has not turned yet, so the start cannot have
    // happened however short the delay is. The wait below turns it.
    EXPECT_FALSE(automatic.updaterStarted());
    QTRY_VERIFY_WITH_TIMEOUT(automatic.hasAvailableUpdate(), 2000);
    EXPECT_EQ(log.count({QStringLiteral("updater_started"), QStringLiteral("source=automatic")}), 1);
    EXPECT_TRUE(automatic.showsSettingsUpdateBadge());
    EXPECT_TRUE(automatic.showsCurrentVersionUpdateBadge());
    // Without the stored build the next controller starts with no known update, although the first
    // one, still alive, has found it. That is the state in which a manual check acknowledges.
    m_defaults.remove(QString::fromLatin1(UpdaterController::availableBuildVersionKey));

    // A manual check while nothing is known acknowledges what it finds.
    UpdaterController c(environment(60'000));
    EXPECT_FALSE(c.hasAvailableUpdate());
    c.checkForUpdates();
    EXPECT_TRUE(c.hasAvailableUpdate());
    EXPECT_FALSE(c.showsSettingsUpdateBadge());
    EXPECT_FALSE(c.showsCurrentVersionUpdateBadge());
    EXPECT_EQ(m_defaults.stringValue(QString::fromLatin1(UpdaterController::availableBuildVersionKey)), QStringLiteral("100"));

    // A newer update (new identity) raises both again.
    m_feed = feed(QStringLiteral("101"), QStringLiteral("1.2"));
    UpdaterController later(environment(60'000));
    EXPECT_TRUE(later.hasAvailableUpdate());  // restored: build 100 is still newer than 99
    EXPECT_FALSE(later.showsSettingsUpdateBadge());
    later.checkForUpdates();  // an update was known: no acknowledgement
    EXPECT_EQ(later.availableBuildVersion(), QStringLiteral("101"));
    EXPECT_TRUE(later.showsSettingsUpdateBadge());
    EXPECT_TRUE(later.showsCurrentVersionUpdateBadge());
    // The two badges keep separate seen identities: looking at the settings takes down that dot
    // and leaves the badge at the current version standing.
    later.markSettingsBadgeSeen();
    EXPECT_FALSE(later.showsSettingsUpdateBadge());
    EXPECT_TRUE(later.showsCurrentVersionUpdateBadge());
    later.checkForUpdates();  // same update again: the dot stays down, the badge is cleared first
    EXPECT_FALSE(later.showsSettingsUpdateBadge());
    EXPECT_FALSE(later.showsCurrentVersionUpdateBadge());

    // The one page opened in the whole test is the one opened here, at the link of the found item.
    // The checks before it opened nothing.
    EXPECT_TRUE(later.installUpdate());
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first(), QUrl(QStringLiteral("https://example.com/download")));
}

TEST_F(UpdaterTest, ManualCheckBeforeDelayStartsOnce)
{
    test::LogCapture log;
    UpdaterController c(environment(100));
    // Due after the delayed start, this timer fires after it: Qt runs due timers in the order of
    // their deadlines, and a coarse timer of 100 ms is at most 5 ms late.
    QTimer pastTheDelay;
    pastTheDelay.setTimerType(Qt::PreciseTimer);
    pastTheDelay.setSingleShot(true);
    QSignalSpy past(&pastTheDelay, &QTimer::timeout);
    pastTheDelay.start(150);
    // Comes before the delay of 100 ms has run out, so this check has to start the updater itself,
    // and the delayed start must then find it started. The wait below turns the event loop past
    // that moment.
    c.checkForUpdates();
    ASSERT_TRUE(past.wait(10000));
    EXPECT_EQ(log.count({QStringLiteral("updater_started"), QStringLiteral("source=manual")}), 1);
    // Leaves the source out, so a later automatic start would raise this count to 2 while the
    // count above stayed at 1.
    EXPECT_EQ(log.count({QStringLiteral("updater_started")}), 1);
    EXPECT_EQ(log.count({QStringLiteral("updater_manual_check_requested"), QStringLiteral("can_check=true")}), 1);
}

TEST_F(UpdaterTest, InstalledBuildDecides)
{
    m_installed = QStringLiteral("100");
    m_feed = feed(QStringLiteral("99"), QStringLiteral("0.9"));
    UpdaterController c(environment(60'000));
    c.checkForUpdates();
    EXPECT_FALSE(c.hasAvailableUpdate());
    EXPECT_FALSE(c.installUpdate());

    // A stored update that is no longer newer is dropped at launch; seen identities stay.
    m_defaults.setValue(QString::fromLatin1(UpdaterController::availableDisplayVersionKey), QStringLiteral("1.0"));
    m_defaults.setValue(QString::fromLatin1(UpdaterController::availableBuildVersionKey), QStringLiteral("100"));
    m_defaults.setValue(QString::fromLatin1(UpdaterController::settingsSeenIdentityKey), QStringLiteral("1.0|100"));
    UpdaterController restarted(environment(60'000));
    EXPECT_FALSE(restarted.hasAvailableUpdate());
    EXPECT_FALSE(m_defaults.contains(QString::fromLatin1(UpdaterController::availableBuildVersionKey)));
    EXPECT_TRUE(m_defaults.contains(QString::fromLatin1(UpdaterController::settingsSeenIdentityKey)));
}

TEST_F(UpdaterTest, SeenWithoutUpdateStoresNothing)
{
    m_feed = std::nullopt;
    UpdaterController c(environment(60'000));
    // With no update there is no identity to remember. Storing one anyway would leave a value
    // behind that belongs to no version.
    c.markSettingsBadgeSeen();
    c.markCurrentVersionBadgeSeen();
    EXPECT_FALSE(m_defaults.contains(QString::fromLatin1(UpdaterController::settingsSeenIdentityKey)));
    QSignalSpy finished(&c, &UpdaterController::userCheckFinished);
    c.checkForUpdates();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(0).value<UpdaterController::CheckOutcome>(), UpdaterController::CheckOutcome::Unreachable);
}

TEST_F(UpdaterTest, FeedUrlComesFromRuntimeConfiguration)
{
    test::ScopedSupportDir support;
    EXPECT_EQ(UpdaterController::feedURL(), QStringLiteral("https://downloads.example.com/harrowlight/appcast.xml"));
    UpdaterController c(environment(60'000));
    c.checkForUpdates();
    // Looks at the address handed to the loader, not only at what feedURL() returns, and shows
    // that one manual check makes one request.
    ASSERT_EQ(m_requested.size(), 1);
    EXPECT_EQ(m_requested.first(), QUrl(QStringLiteral("https://downloads.example.com/harrowlight/appcast.xml")));
}

TEST_F(UpdaterTest, ScheduledCheckRaisesBadgesWithoutInterrupting)
{
    test::LogCapture log;
    auto env = environment(10);
    // Short enough for several checks to run while the test waits, hence the log counts below are
    // lower bounds.
    env.scheduledCheckIntervalMs = 50;
    UpdaterController c(env);
    QTRY_VERIFY_WITH_TIMEOUT(c.hasAvailableUpdate(), 3000);
    EXPECT_TRUE(c.showsSettingsUpdateBadge());
    EXPECT_TRUE(c.showsCurrentVersionUpdateBadge());
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_GE(log.count({QStringLiteral("updater_scheduled_update_deferred"), QStringLiteral("build=100")}), 1);
    EXPECT_GE(log.count({QStringLiteral("updater_available_update_recorded"), QStringLiteral("settings_badge=true")}), 1);
}

TEST_F(UpdaterTest, ManualCheckAcknowledgesOnlyWithinItsWindow)
{
    // A manual check finds nothing; the update turns up at the next scheduled check (400 ms).
    struct Case {
        const char* name;
        int windowMs;
        bool badgesRaised;
    };
    // The manual check comes at 0 ms and the update is found at about 400 ms. A window of 100 ms
    // is over by then and the badges go up; one of 5000 ms is still open and outlasts even the
    // 3000 ms limit of the wait, so a slow machine does not change the result.
    const Case cases[] = {{"found after the window", 100, true}, {"found inside the window", 5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases find the same build. Left in place, the stored update of the first would be
        // restored by the second controller and fail the check that nothing is known, and a seen
        // identity would hide badges whatever the window.
        m_defaults.remove(QString::fromLatin1(UpdaterController::availableBuildVersionKey));
        m_defaults.remove(QString::fromLatin1(UpdaterController::settingsSeenIdentityKey));
        m_defaults.remove(QString::fromLatin1(UpdaterController::currentVersionSeenIdentityKey));
        m_feed = std::nullopt;
        auto env = environment(60'000);
        env.acknowledgementWindowMs = c.windowMs;
        env.scheduledCheckIntervalMs = 400;
        UpdaterController u(env);
        u.checkForUpdates();
        ASSERT_FALSE(u.hasAvailableUpdate());
        m_feed = feed(QStringLiteral("100"), QStringLiteral("1.1"));
        QTRY_VERIFY_WITH_TIMEOUT(u.hasAvailableUpdate(), 3000);
        EXPECT_EQ(u.showsSettingsUpdateBadge(), c.badgesRaised);
        EXPECT_EQ(u.showsCurrentVersionUpdateBadge(), c.badgesRaised);
    }
}

TEST_F(UpdaterTest, ManualCheckDuringScheduledCheckGetsItsResult)
{
    // Holds the controller's callback so that the test decides when the feed arrives. It is
    // declared before the controller and captured by reference, so it outlives it.
    std::function<void(std::optional<QByteArray>)> pending;
    auto env = environment(10);
    env.loadFeed = [&](const QUrl&, std::function<void(std::optional<QByteArray>)> done) { pending = done; };
    UpdaterController c(env);
    QTRY_VERIFY_WITH_TIMEOUT(bool(pending), 2000);  // the automatic start's check is under way
    QSignalSpy finished(&c, &UpdaterController::userCheckFinished);
    c.checkForUpdates();
    EXPECT_EQ(finished.size(), 0);  // not reported as a failure while the feed is still coming
    // Empties pending before the callback runs, so a new load started from within it could store
    // its own callback without overwriting the one being executed.
    std::exchange(pending, {})(m_feed);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(0).value<UpdaterController::CheckOutcome>(), UpdaterController::CheckOutcome::UpdateFound);
    // The user asked before it was found: acknowledged, no badges.
    EXPECT_FALSE(c.showsSettingsUpdateBadge());
    EXPECT_FALSE(c.showsCurrentVersionUpdateBadge());
}
