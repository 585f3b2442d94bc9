// Loading, throttling and adopting the overview's figures. Measuring never happens here: the
// junk total comes from the shared estimate (or a recent smart scan), the app count from a
// pool thread, and late results of superseded loads are dropped by their load id.
#include "OverviewViewModel.h"

#include "AppState.h"
#include "core/InstalledApps.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>

namespace hl {

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

qint64 elapsedMs(const QDateTime& from, const QDateTime& to) { return from.msecsTo(to); }
}  // namespace

OverviewViewModel::OverviewViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

OverviewViewModel::~OverviewViewModel() { cancelJunkTask(); }

QDateTime OverviewViewModel::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTimeUtc();
}

double OverviewViewModel::ageSeconds(const std::optional<QDateTime>& since) const
{
    return since ? since->msecsTo(now()) / 1000.0 : 0.0;
}

void OverviewViewModel::record(DiagnosticLevel level, const QString& event, const DiagnosticMetadata& metadata) const
{
    if (m_deps.record)
        m_deps.record(level, DiagnosticCategory::Scan, event, metadata);
    else
        DiagnosticLog::record(level, DiagnosticCategory::Scan, event, metadata);
}

QVariant OverviewViewModel::diskValue() const
{
    if (!m_disk)
        return {};
    return QVariantMap{{QStringLiteral("volumeName"), m_disk->volumeName},
                       {QStringLiteral("totalBytes"), qint64(m_disk->totalBytes)},
                       {QStringLiteral("availableBytes"), qint64(m_disk->availableBytes)},
                       {QStringLiteral("usedBytes"), qint64(m_disk->usedBytes())}};
}

QVariant OverviewViewModel::junkBytesValue() const
{
    return m_junkBytes ? QVariant::fromValue(*m_junkBytes) : QVariant();
}

QVariant OverviewViewModel::installedAppsValue() const
{
    return m_installedApps ? QVariant(*m_installedApps) : QVariant();
}

void OverviewViewModel::setDisk(std::optional<DiskInfo> disk)
{
    m_disk = std::move(disk);
    emit diskChanged();
}

void OverviewViewModel::setJunkBytes(std::optional<qint64> bytes)
{
    if (bytes == m_junkBytes)
        return;
    m_junkBytes = bytes;
    emit junkBytesChanged();
}

void OverviewViewModel::setInstalledApps(std::optional<int> count)
{
    if (count == m_installedApps)
        return;
    m_installedApps = count;
    emit installedAppsChanged();
}

void OverviewViewModel::readDisk()
{
    setDisk(m_deps.readDisk ? m_deps.readDisk() : DiskInfo::current());
}

void OverviewViewModel::loadIfNeeded(AppState* app)
{
    if (m_lastLoad && ageSeconds(m_lastLoad) < freshnessSeconds)
        return;
    m_lastLoad = now();
    const QUuid junkLoad = QUuid::createUuid();
    const QUuid appsLoad = QUuid::createUuid();
    m_installedAppsLoadID = appsLoad;
    readDisk();
    refreshJunk(app, true, junkLoad);
    countInstalledApps(appsLoad);
}

void OverviewViewModel::countInstalledApps(const QUuid& loadID)
{
    QPointer<OverviewViewModel> self(this);
    std::function<int()> counter = m_deps.countInstalledApps;
    if (!counter)
        counter = [] { return InstalledApps::count(); };
    auto clock = m_deps.now;
    auto recorder = m_deps.record;
    // Listing three folders is light; the shared pool keeps it off the main thread.
    QThreadPool::globalInstance()->start([self, loadID, counter, clock, recorder] {
        auto clockNow = [&clock] { return clock ? clock() : QDateTime::currentDateTimeUtc(); };
        const QDateTime start = clockNow();
        const int count = counter();
        // The model is touched only on its own thread; a model gone meanwhile takes nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, loadID, count] {
                if (self && self->m_installedAppsLoadID == loadID)
                    self->setInstalledApps(count);
            },
            Qt::QueuedConnection);
        const DiagnosticMetadata metadata{{QStringLiteral("count"), QString::number(count)},
                                          {QStringLiteral("duration_ms"), QString::number(elapsedMs(start, clockNow()))}};
        const QString event = QStringLiteral("overview_installed_apps_count_completed");
        if (recorder)
            recorder(DiagnosticLevel::Info, DiagnosticCategory::Scan, event, metadata);
        else
            DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Scan, event, metadata);
    });
}

void OverviewViewModel::refresh(AppState* app)
{
    setJunkBytes(std::nullopt);
    setInstalledApps(std::nullopt);
    m_lastLoad.reset();
    m_lastJunkRefresh.reset();
    m_junkLoadID = QUuid::createUuid();
    m_junkRefreshInProgress = false;
    cancelJunkTask();
    loadIfNeeded(app);
}

void OverviewViewModel::refreshJunk(AppState* app, bool force, const QUuid& loadID)
{
    if (m_junkRefreshInProgress)
        return;
    if (!force && m_lastJunkRefresh && ageSeconds(m_lastJunkRefresh) < junkFreshnessSeconds)
        return;
    m_junkRefreshInProgress = true;
    m_lastJunkRefresh = now();
    m_junkLoadID = loadID;
    readDisk();
    const bool authorizedScope = app && app->capabilities().requiresAuthorizedScanFolders;
    record(DiagnosticLevel::Info, QStringLiteral("overview_refresh_started"),
           {{QStringLiteral("authorized_scope"), boolText(authorizedScope)},
            {QStringLiteral("disk_info_available"), boolText(m_disk.has_value())}});

    if (app) {
        if (const auto reusable = app->reusableSmartScanJunkBytes()) {
            applyDefaultCleanableBytes(*reusable, QStringLiteral("smart_scan"));
            return;
        }
    }

    setJunkBytes(std::nullopt);
    JunkEstimateService* estimates = app ? app->junkEstimateCoordinator() : nullptr;
    if (!estimates) {
        // No estimate source is wired (or the app state is gone): nothing is outstanding, and
        // the figure stays unknown until a total is adopted.
        m_junkRefreshInProgress = false;
        return;
    }

    JunkTask task{std::make_shared<std::atomic<bool>>(false)};
    m_junkTask = task;  // an earlier handle is let go, not cancelled
    const QDateTime start = now();
    const auto scope = authorizedScope ? JunkEstimateScope::authorizedShallow : JunkEstimateScope::fullDisk;
    auto adopt = [this, task, loadID, start](qint64 total) {
        if (task.cancelled->load())
            return;
        setJunk(total, loadID);
        record(DiagnosticLevel::Info, QStringLiteral("overview_junk_estimate_completed"),
               {{QStringLiteral("bytes"), QString::number(total)},
                {QStringLiteral("duration_ms"), QString::number(elapsedMs(start, now()))}});
    };
    const QFuture<qint64> estimate = estimates->estimateDefaultCleanable(scope, force);
    if (estimate.isFinished()) {
        // A cached figure is taken at once, as it was asked for.
        if (estimate.resultCount() > 0)
            adopt(estimate.result());
        return;
    }
    // The estimate is shared and may end after this model is gone (at quit, say), on the
    // estimate's own thread. Its end is watched by a child of this model, which goes with
    // the model and takes its pending call with it; a continuation bound to the model
    // instead would still be asked to run for it.
    auto* watcher = new QFutureWatcher<qint64>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, adopt] {
        watcher->deleteLater();
        // A cancelled estimate brings no figure.
        if (watcher->future().resultCount() > 0)
            adopt(watcher->result());
    });
    watcher->setFuture(estimate);
}

void OverviewViewModel::setJunk(qint64 total, const QUuid& loadID)
{
    if (loadID != m_junkLoadID)
        return;
    setJunkBytes(total);
    m_junkRefreshInProgress = false;
    m_lastJunkRefresh = now();
}

void OverviewViewModel::cancelJunkTask()
{
    if (m_junkTask) {
        m_junkTask->cancelled->store(true);
        m_junkTask.reset();
    }
}

void OverviewViewModel::applyDefaultCleanableBytes(qint64 total, const QString& source)
{
    cancelJunkTask();
    m_junkLoadID = QUuid::createUuid();
    m_junkRefreshInProgress = false;
    m_lastJunkRefresh = now();
    const qint64 clamped = total < 1 ? 0 : total;
    setJunkBytes(clamped);
    record(DiagnosticLevel::Debug, QStringLiteral("overview_junk_cache_updated"),
           {{QStringLiteral("bytes"), QString::number(clamped)}, {QStringLiteral("source"), source}});
}

}  // namespace hl
