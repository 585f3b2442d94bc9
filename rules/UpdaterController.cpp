// The update feed reader, version comparison and the two update badges.
#include "UpdaterController.h"

#include "core/NaturalCompare.h"

#include "HttpsDownload.h"
#include "RuntimeConfig.h"

#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "platform/UserDefaults.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QXmlStreamReader>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace hl {
namespace {

void logUpdate(const QString& event, const DiagnosticMetadata& metadata = {})
{
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Update, event, metadata);
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The blocking download runs on a pool thread and its answer is queued to the thread of context,
// because the callback touches controller state and emits signals. A URL that isn't HTTPS is
// answered at once, inside this call, so callers must be ready for done to run before the function
// returns.
void loadFeedOverHttps(const QUrl& url, std::function<void(std::optional<QByteArray>)> done, QObject* context)
{
    if (!HttpsDownload::isHttps(url)) {
        done(std::nullopt);
        return;
    }
    QPointer<QObject> guard(context);
    (void)QtConcurrent::run([url, done, guard] {
        // Created inside the task because a QNetworkAccessManager must be used on the thread it
        // belongs to.
        QNetworkAccessManager network;
        const auto response = HttpsDownload::get(network, url, 30'000, UpdateFeed::byteLimit);
        std::optional<QByteArray> body;
        // Every result other than Ok leaves body empty, which check reports as Unreachable.
        if (response.kind == HttpsDownload::Response::Kind::Ok)
            body = response.body;
        if (guard)
            QMetaObject::invokeMethod(guard, [done, body] { done(body); }, Qt::QueuedConnection);
    });
}

}  // namespace

namespace UpdateFeed {

int compareVersions(const QString& a, const QString& b)
{
    return naturalCompare(a, b, Qt::CaseSensitive);
}

std::optional<UpdateFeedItem> newestItem(const QByteArray& feed, bool* malformed)
{
    QXmlStreamReader xml(feed);
    std::optional<UpdateFeedItem> best;
    // Set only between an item's start and end tags, so a link or version at channel level is
    // ignored.
    std::optional<UpdateFeedItem> current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("item")) {
                current = UpdateFeedItem{};
            } else if (current && name == QLatin1String("version")) {
                // readElementText expects plain text: a nested element raises a reader error,
                // which makes the whole feed malformed. If the element is repeated within an item,
                // the last one counts.
                current->buildVersion = xml.readElementText().trimmed();
            } else if (current && name == QLatin1String("shortVersionString")) {
                current->displayVersion = xml.readElementText().trimmed();
            } else if (current && name == QLatin1String("link")) {
                current->downloadPage = QUrl(xml.readElementText().trimmed(), QUrl::StrictMode);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item") && current) {
            // Only a page on HTTPS is ever handed to the browser.
            const bool usable = !current->buildVersion.isEmpty() && current->downloadPage.isValid()
                && current->downloadPage.scheme() == QLatin1String("https") && !current->downloadPage.host().isEmpty();
            // An item without a build, or without an HTTPS page with a host, is passed over
            // without failing the feed.
            if (usable) {
                if (current->displayVersion.isEmpty())
                    current->displayVersion = current->buildVersion;
                // The strict comparison keeps the first of two equal builds: 99, 100, 100 yields
                // the first 100. Feed order doesn't matter otherwise.
                if (!best || compareVersions(best->buildVersion, current->buildVersion) < 0)
                    best = current;
            }
            current.reset();
        }
    }
    if (malformed)
        *malformed = xml.hasError();
    // An error drops even a good item read earlier. A feed cut off after a complete build 100
    // returns nothing, since the lost remainder might have held a newer one.
    if (xml.hasError())
        return std::nullopt;
    return best;
}

}  // namespace UpdateFeed

UpdaterController::UpdaterController(QObject* parent)
    : UpdaterController(Environment{}, parent)
{
}

UpdaterController::UpdaterController(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // Brings back the update remembered from the last run before any network access. Nothing can
    // be connected to the signals yet, so users of the class have to read the initial state
    // through the getters.
    restoreAvailableUpdate();
    m_startupTimer.setSingleShot(true);
    m_startupTimer.setInterval(m_environment.automaticStartDelayMs);
    connect(&m_startupTimer, &QTimer::timeout, this, [this] { startUpdater(QStringLiteral("automatic")); });
    m_startupTimer.start();

    m_acknowledgementTimer.setSingleShot(true);
    m_acknowledgementTimer.setInterval(m_environment.acknowledgementWindowMs);
    // Ends the two-minute window (120,000 ms) in which a found update counts as already seen by
    // the user who asked.
    connect(&m_acknowledgementTimer, &QTimer::timeout, this, [this] { m_acknowledgeNextFoundUpdate = false; });

    // Repeats every 24 hours (86,400,000 ms) by default, but only once startUpdater has started
    // it.
    m_scheduleTimer.setInterval(m_environment.scheduledCheckIntervalMs);
    connect(&m_scheduleTimer, &QTimer::timeout, this, [this] { check(false); });

    logUpdate(QStringLiteral("updater_controller_initialized"),
              {{QStringLiteral("automatic_start_delay_seconds"),
                QString::number(m_environment.automaticStartDelayMs / 1000)}});
}

// An injected defaults object is borrowed, not owned, and is used on later calls too, so it must
// outlive the controller.
platform::UserDefaults& UpdaterController::defaults() const
{
    return m_environment.defaults ? *m_environment.defaults : platform::UserDefaults::standard();
}

QString UpdaterController::feedURL() { return RuntimeConfigStore::current().urls.appcast; }

bool UpdaterController::isNewerThanInstalled(const QString& buildVersion) const
{
    QString installed;
    if (m_environment.installedBuild) {
        installed = m_environment.installedBuild();
    } else {
        const QVariant value = Bundle::infoValue(QStringLiteral("CFBundleVersion"));
        // Without a string version in the bundle the installed build counts as "0", so build "1"
        // is newer. An equal build is never newer.
        installed = value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("0");
    }
    return UpdateFeed::compareVersions(installed, buildVersion) < 0;
}

// Both flags are set before the single signal, so a listener never sees one new and one old value.
// Unchanged flags emit nothing.
void UpdaterController::setBadges(bool settings, bool currentVersion)
{
    if (settings == m_showsSettingsUpdateBadge && currentVersion == m_showsCurrentVersionUpdateBadge)
        return;
    m_showsSettingsUpdateBadge = settings;
    m_showsCurrentVersionUpdateBadge = currentVersion;
    emit badgesChanged();
}

// Each badge lights unless its stored identity equals this update's. After "2.1|210" was seen,
// "2.1|211" lights both again, because the build is part of the identity.
void UpdaterController::applyAvailableUpdate(const AvailableAppUpdate& update)
{
    const bool changed = m_availableUpdate != update;
    m_availableUpdate = update;
    const QString identity = update.identity();
    const QVariant settingsSeen = defaults().value(QLatin1String(settingsSeenIdentityKey));
    const QVariant currentSeen = defaults().value(QLatin1String(currentVersionSeenIdentityKey));
    setBadges(!settingsSeen.isValid() || settingsSeen.toString() != identity,
              !currentSeen.isValid() || currentSeen.toString() != identity);
    if (changed)
        emit availableUpdateChanged();
}

// The two seen identities stay stored, so an update that is found again after being cleared
// doesn't relight a badge the user has already dismissed.
void UpdaterController::clearAvailableUpdate()
{
    const bool changed = m_availableUpdate.has_value();
    m_availableUpdate.reset();
    m_downloadPage.clear();
    setBadges(false, false);
    defaults().remove(QLatin1String(availableDisplayVersionKey));
    defaults().remove(QLatin1String(availableBuildVersionKey));
    if (changed)
        emit availableUpdateChanged();
}

void UpdaterController::recordAvailableUpdate(const QString& displayVersion, const QString& buildVersion)
{
    if (!isNewerThanInstalled(buildVersion)) {
        clearAvailableUpdate();
        return;
    }
    defaults().setValue(QLatin1String(availableDisplayVersionKey), displayVersion);
    defaults().setValue(QLatin1String(availableBuildVersionKey), buildVersion);
    applyAvailableUpdate({displayVersion, buildVersion});
    logUpdate(QStringLiteral("updater_available_update_recorded"),
              {{QStringLiteral("version"), displayVersion},
               {QStringLiteral("build"), buildVersion},
               {QStringLiteral("settings_badge"), boolText(m_showsSettingsUpdateBadge)},
               {QStringLiteral("current_version_badge"), boolText(m_showsCurrentVersionUpdateBadge)}});
}

void UpdaterController::restoreAvailableUpdate()
{
    const QVariant display = defaults().value(QLatin1String(availableDisplayVersionKey));
    const QVariant build = defaults().value(QLatin1String(availableBuildVersionKey));
    // The comparison is repeated at start because the remembered build may have been installed
    // since the last run; in that case the stored entry is removed.
    if (display.typeId() == QMetaType::QString && build.typeId() == QMetaType::QString
        && isNewerThanInstalled(build.toString()))
        applyAvailableUpdate({display.toString(), build.toString()});
    else
        clearAvailableUpdate();
}

// The identity is saved, not just the flag, so the badge stays off after a restart for this update
// but returns for another. The other badge keeps its state.
void UpdaterController::markSettingsBadgeSeen()
{
    if (!m_availableUpdate)
        return;
    defaults().setValue(QLatin1String(settingsSeenIdentityKey), m_availableUpdate->identity());
    setBadges(false, m_showsCurrentVersionUpdateBadge);
}

void UpdaterController::markCurrentVersionBadgeSeen()
{
    if (!m_availableUpdate)
        return;
    defaults().setValue(QLatin1String(currentVersionSeenIdentityKey), m_availableUpdate->identity());
    setBadges(m_showsSettingsUpdateBadge, false);
}

void UpdaterController::startUpdater(const QString& source)
{
    // Only the first start counts, whether it comes from the timer or the user, so the schedule is
    // never restarted by a later manual check.
    if (m_updaterStarted)
        return;
    m_updaterStarted = true;
    emit updaterStateChanged();
    logUpdate(QStringLiteral("updater_started"), {{QStringLiteral("source"), source}});
    m_scheduleTimer.start();
    // An automatic start looks at the feed once right away: a program that never runs a
    // whole day would otherwise never hear of an update.
    if (source == QLatin1String("automatic"))
        QTimer::singleShot(0, this, [this] { check(false); });
}

void UpdaterController::checkForUpdates()
{
    const bool hadUpdate = m_availableUpdate.has_value();
    markCurrentVersionBadgeSeen();
    m_acknowledgementTimer.stop();
    // Armed only when no update was known before the click: whatever turns up is then the answer
    // to the user's own question and needs no badge. An update already known keeps its settings
    // badge.
    m_acknowledgeNextFoundUpdate = !hadUpdate;
    if (m_acknowledgeNextFoundUpdate)
        m_acknowledgementTimer.start();
    m_startupTimer.stop();
    // Starts the schedule if the user was quicker than the start delay. A "manual" start queues no
    // check of its own, because check(true) follows below.
    startUpdater(QStringLiteral("manual"));
    logUpdate(QStringLiteral("updater_manual_check_requested"), {{QStringLiteral("can_check"), boolText(canCheckForUpdates())}});
    check(true);
}

void UpdaterController::check(bool userInitiated)
{
    if (m_checkInProgress) {
        // The check under way answers the user as well; it has not failed.
        if (userInitiated)
            m_userWaiting = true;
        return;
    }
    // Set before the loader is called, since the loader may answer within the call and done resets
    // the flag.
    m_checkInProgress = true;
    emit updaterStateChanged();
    const QUrl url(feedURL(), QUrl::StrictMode);
    auto done = [this, userInitiated](std::optional<QByteArray> body) {
        m_checkInProgress = false;
        // The exchange stands first on purpose: with userInitiated in front, || would skip it and
        // a waiting flag could survive into the next scheduled check.
        const bool user = std::exchange(m_userWaiting, false) || userInitiated;
        emit updaterStateChanged();
        bool malformed = false;
        const auto item = body ? UpdateFeed::newestItem(*body, &malformed) : std::nullopt;
        // A feed that does not parse (an error page, a cut transfer) is a failed check, not "no update".
        const bool failed = !body || malformed;
        const bool found = item && isNewerThanInstalled(item->buildVersion);
        // Runs before userCheckFinished, so a listener told UpdateFound can already read the
        // update and call installUpdate.
        if (found)
            didFindValidUpdate(*item, user);
        if (failed)
            logUpdate(QStringLiteral("updater_feed_unavailable"), {{QStringLiteral("user_initiated"), boolText(user)}});
        if (user) {
            // Order matters: a missing body and a malformed feed both leave found false and would
            // otherwise be reported as UpToDate.
            const CheckOutcome outcome = !body ? CheckOutcome::Unreachable
                : malformed                    ? CheckOutcome::UnreadableFeed
                : found                        ? CheckOutcome::UpdateFound
                                               : CheckOutcome::UpToDate;
            emit userCheckFinished(outcome);
        }
    };
    // done holds a plain this, so an injected loader must answer on the controller's thread and
    // not after the controller is gone.
    if (m_environment.loadFeed)
        m_environment.loadFeed(url, done);
    else
        loadFeedOverHttps(url, done, this);
}

void UpdaterController::didFindValidUpdate(const UpdateFeedItem& item, bool userInitiated)
{
    recordAvailableUpdate(item.displayVersion, item.buildVersion);
    // Assigned after recording, because recordAvailableUpdate can go through clearAvailableUpdate,
    // which empties the page.
    m_downloadPage = item.downloadPage;
    // Works once per manual request. The marking has to follow the recording, since both mark
    // methods do nothing without an available update. A failed check doesn't get here, so the flag
    // then stays armed until the window closes.
    if (m_acknowledgeNextFoundUpdate) {
        m_acknowledgeNextFoundUpdate = false;
        m_acknowledgementTimer.stop();
        markSettingsBadgeSeen();
        markCurrentVersionBadgeSeen();
    }
    // A scheduled check never interrupts: the badges are its gentle reminder.
    if (!userInitiated)
        logUpdate(QStringLiteral("updater_scheduled_update_deferred"),
                  {{QStringLiteral("version"), item.displayVersion}, {QStringLiteral("build"), item.buildVersion}});
}

bool UpdaterController::installUpdate()
{
    // The page is not stored between runs: an update restored at start has none, and this returns
    // false until a check finds its item again.
    if (!m_availableUpdate || !m_downloadPage.isValid())
        return false;
    logUpdate(QStringLiteral("updater_download_page_opened"), {{QStringLiteral("version"), m_availableUpdate->displayVersion}});
    return m_environment.openURL ? m_environment.openURL(m_downloadPage) : QDesktopServices::openUrl(m_downloadPage);
}

}  // namespace hl
