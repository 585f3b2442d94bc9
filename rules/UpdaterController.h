// The in-app updater: reads the update feed named by the runtime configuration, remembers the
// newest build newer than the installed one, and keeps two badges (sidebar dot, current-version
// badge) until the user has seen that update. Installing opens the update's download page; it
// never downloads or runs code. Lives on the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

namespace hl {
namespace platform {
class UserDefaults;
}

struct AvailableAppUpdate {
    QString displayVersion;
    QString buildVersion;
    bool operator==(const AvailableAppUpdate&) const = default;
    QString identity() const { return displayVersion + u'|' + buildVersion; }
};

// One entry of the update feed.
struct UpdateFeedItem {
    QString displayVersion;
    QString buildVersion;
    QUrl downloadPage;
};

namespace UpdateFeed {
// The feed download stops here; a real feed is a few kilobytes.
inline constexpr qint64 byteLimit = 1'048'576;
// Digit runs compare as numbers ("99" < "100"); <0, 0, >0.
int compareVersions(const QString& a, const QString& b);
// RSS items with <version> (build), <shortVersionString> (display) and <link> (an https page),
// matched by local name so a namespace prefix does not matter. The highest build wins.
// `malformed` tells a feed that is not well-formed XML from one without a usable item.
std::optional<UpdateFeedItem> newestItem(const QByteArray& feed, bool* malformed = nullptr);
}  // namespace UpdateFeed

class UpdaterController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAvailableUpdate READ hasAvailableUpdate NOTIFY availableUpdateChanged)
    Q_PROPERTY(QString availableDisplayVersion READ availableDisplayVersion NOTIFY availableUpdateChanged)
    Q_PROPERTY(QString availableBuildVersion READ availableBuildVersion NOTIFY availableUpdateChanged)
    Q_PROPERTY(bool showsSettingsUpdateBadge READ showsSettingsUpdateBadge NOTIFY badgesChanged)
    Q_PROPERTY(bool showsCurrentVersionUpdateBadge READ showsCurrentVersionUpdateBadge NOTIFY badgesChanged)
    Q_PROPERTY(bool updaterStarted READ updaterStarted NOTIFY updaterStateChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY updaterStateChanged)
public:
    // How a check the user asked for ended.
    enum class CheckOutcome {
        UpToDate,        // the feed was read and holds nothing newer than this build
        UpdateFound,     // the feed holds a newer build (availableUpdate, installUpdate())
        Unreachable,     // no feed came back (no connection, an error status, too big)
        UnreadableFeed,  // what came back is no feed (an error page, a cut transfer)
    };
    Q_ENUM(CheckOutcome)

    // Fetches a feed and answers on the main thread with its bytes, or nothing on failure.
    using FeedLoader = std::function<void(const QUrl&, std::function<void(std::optional<QByteArray>)>)>;

    struct Environment {
        platform::UserDefaults* defaults = nullptr;     // the standard defaults when null
        FeedLoader loadFeed;                            // HTTPS with a byte cap when empty
        std::function<QString()> installedBuild;        // CFBundleVersion when empty
        std::function<bool(const QUrl&)> openURL;       // the desktop's browser when empty
        int automaticStartDelayMs = 3000;
        int acknowledgementWindowMs = 120'000;
        int scheduledCheckIntervalMs = 86'400'000;
    };

    static constexpr const char* availableDisplayVersionKey = "updaterAvailableDisplayVersion.v1";
    static constexpr const char* availableBuildVersionKey = "updaterAvailableBuildVersion.v1";
    static constexpr const char* settingsSeenIdentityKey = "updaterSettingsSeenIdentity.v1";
    static constexpr const char* currentVersionSeenIdentityKey = "updaterCurrentVersionSeenIdentity.v1";

    explicit UpdaterController(QObject* parent = nullptr);
    UpdaterController(Environment environment, QObject* parent = nullptr);

    std::optional<AvailableAppUpdate> availableUpdate() const { return m_availableUpdate; }
    bool hasAvailableUpdate() const { return m_availableUpdate.has_value(); }
    QString availableDisplayVersion() const { return m_availableUpdate ? m_availableUpdate->displayVersion : QString(); }
    QString availableBuildVersion() const { return m_availableUpdate ? m_availableUpdate->buildVersion : QString(); }
    bool showsSettingsUpdateBadge() const { return m_showsSettingsUpdateBadge; }
    bool showsCurrentVersionUpdateBadge() const { return m_showsCurrentVersionUpdateBadge; }
    bool updaterStarted() const { return m_updaterStarted; }
    bool canCheckForUpdates() const { return m_updaterStarted && !m_checkInProgress; }

    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void markSettingsBadgeSeen();
    Q_INVOKABLE void markCurrentVersionBadgeSeen();
    // Opens the download page of the newest update found in the browser.
    Q_INVOKABLE bool installUpdate();

    bool isNewerThanInstalled(const QString& buildVersion) const;
    // The feed URL the next check uses: the runtime configuration's, read anew each time.
    static QString feedURL();

signals:
    void availableUpdateChanged();
    void badgesChanged();
    void updaterStateChanged();
    // A check the user asked for has ended.
    void userCheckFinished(hl::UpdaterController::CheckOutcome outcome);

private:
    void startUpdater(const QString& source);
    void check(bool userInitiated);
    void didFindValidUpdate(const UpdateFeedItem& item, bool userInitiated);
    void restoreAvailableUpdate();
    void recordAvailableUpdate(const QString& displayVersion, const QString& buildVersion);
    void applyAvailableUpdate(const AvailableAppUpdate& update);
    void clearAvailableUpdate();
    platform::UserDefaults& defaults() const;
    void setBadges(bool settings, bool currentVersion);

    Environment m_environment;
    std::optional<AvailableAppUpdate> m_availableUpdate;
    QUrl m_downloadPage;
    bool m_showsSettingsUpdateBadge = false;
    bool m_showsCurrentVersionUpdateBadge = false;
    bool m_updaterStarted = false;
    bool m_checkInProgress = false;
    bool m_userWaiting = false;  // the user asked while a scheduled check was under way
    bool m_acknowledgeNextFoundUpdate = false;
    QTimer m_startupTimer;
    QTimer m_acknowledgementTimer;
    QTimer m_scheduleTimer;
};

}  // namespace hl
