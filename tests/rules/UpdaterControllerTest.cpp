// In-app updater: version order, feed parsing, badges and their seen identities, the delayed
// and the manual start, and acknowledgement of an update found by a manual check.
#include "RulesTestSupport.h"

#include "platform/UserDefaults.h"
#include "rules/UpdaterController.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace hl;

namespace {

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
    UpdaterController::Environment environment(int startDelayMs = 3000)
    {
        UpdaterController::Environment e;
        e.defaults = &m_defaults;
        e.installedBuild = [this] { return m_installed; };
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
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("99"), QStringLiteral("100")), 0);
    EXPECT_GT(UpdateFeed::compareVersions(QStringLiteral("100"), QStringLiteral("99")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("1.9"), QStringLiteral("1.10")), 0);
    EXPECT_EQ(UpdateFeed::compareVersions(QStringLiteral("1.010"), QStringLiteral("1.10")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("1.2"), QStringLiteral("1.2.1")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("0"), QStringLiteral("1")), 0);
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
    EXPECT_EQ(plain->buildVersion, QStringLiteral("1"));
    EXPECT_FALSE(UpdateFeed::newestItem("<rss><item>"));
}

TEST_F(UpdaterTest, ScheduledFindRaisesBothBadgesAndSeenClearsThem)
{
    test::LogCapture log;
    UpdaterController automatic(environment(10));
    EXPECT_FALSE(automatic.updaterStarted());
    QTRY_VERIFY_WITH_TIMEOUT(automatic.hasAvailableUpdate(), 2000);
    EXPECT_EQ(log.count({QStringLiteral("updater_started"), QStringLiteral("source=automatic")}), 1);
    EXPECT_TRUE(automatic.showsSettingsUpdateBadge());
    EXPECT_TRUE(automatic.showsCurrentVersionUpdateBadge());
    m_defaults.remove(QString::fromLatin1(UpdaterController::availableBuildVersionKey));

    // A manual check while nothing is known acknowledges what it finds.
    UpdaterController c(environment(60'000));
    EXPECT_FALSE(c.hasAvailableUpdate());
    c.checkForUpdates();
    EXPECT_TRUE(c.hasAvailableUpdate());
    EXPECT_FALSE(c.showsSettingsUpdateBadge());
    EXPECT_FALSE(c.showsCurrentVersionUpdateBadge());
    EXPECT_EQ(m_defaults.stringValue(QString::fromLatin1(UpdaterController::availableBuildVersionKey)), QStringLiteral("100"));

    // A newer update (new identity) found later, outside the window, raises both again.
    QTest::qWait(300);
    m_feed = feed(QStringLiteral("101"), QStringLiteral("1.2"));
    UpdaterController later(environment(60'000));
    EXPECT_TRUE(later.hasAvailableUpdate());  // restored: build 100 is still newer than 99
    EXPECT_FALSE(later.showsSettingsUpdateBadge());
    later.checkForUpdates();  // an update was known: no acknowledgement
    EXPECT_EQ(later.availableBuildVersion(), QStringLiteral("101"));
    EXPECT_TRUE(later.showsSettingsUpdateBadge());
    EXPECT_TRUE(later.showsCurrentVersionUpdateBadge());
    later.markSettingsBadgeSeen();
    EXPECT_FALSE(later.showsSettingsUpdateBadge());
    EXPECT_TRUE(later.showsCurrentVersionUpdateBadge());
    later.checkForUpdates();  // same update again: the dot stays down, the badge is cleared first
    EXPECT_FALSE(later.showsSettingsUpdateBadge());
    EXPECT_FALSE(later.showsCurrentVersionUpdateBadge());

    EXPECT_TRUE(later.installUpdate());
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first(), QUrl(QStringLiteral("https://example.com/download")));
}

TEST_F(UpdaterTest, ManualCheckBeforeDelayStartsOnce)
{
    test::LogCapture log;
    UpdaterController c(environment(1000));
    c.checkForUpdates();
    QTest::qWait(1200);
    EXPECT_EQ(log.count({QStringLiteral("updater_started"), QStringLiteral("source=manual")}), 1);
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
    c.markSettingsBadgeSeen();
    c.markCurrentVersionBadgeSeen();
    EXPECT_FALSE(m_defaults.contains(QString::fromLatin1(UpdaterController::settingsSeenIdentityKey)));
    QSignalSpy finished(&c, &UpdaterController::userCheckFinished);
    c.checkForUpdates();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.first().at(0).toBool());
    EXPECT_TRUE(finished.first().at(1).toBool());
}

TEST_F(UpdaterTest, FeedUrlComesFromRuntimeConfiguration)
{
    test::ScopedSupportDir support;
    EXPECT_EQ(UpdaterController::feedURL(), QStringLiteral("https://downloads.example.com/harrowlight/appcast.xml"));
    UpdaterController c(environment(60'000));
    c.checkForUpdates();
    ASSERT_EQ(m_requested.size(), 1);
    EXPECT_EQ(m_requested.first(), QUrl(QStringLiteral("https://downloads.example.com/harrowlight/appcast.xml")));
}

TEST_F(UpdaterTest, ScheduledCheckRaisesBadgesWithoutInterrupting)
{
    test::LogCapture log;
    auto env = environment(10);
    env.scheduledCheckIntervalMs = 50;
    UpdaterController c(env);
    QTRY_VERIFY_WITH_TIMEOUT(c.hasAvailableUpdate(), 3000);
    EXPECT_TRUE(c.showsSettingsUpdateBadge());
    EXPECT_TRUE(c.showsCurrentVersionUpdateBadge());
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_GE(log.count({QStringLiteral("updater_scheduled_update_deferred"), QStringLiteral("build=100")}), 1);
    EXPECT_GE(log.count({QStringLiteral("updater_available_update_recorded"), QStringLiteral("settings_badge=true")}), 1);
}
