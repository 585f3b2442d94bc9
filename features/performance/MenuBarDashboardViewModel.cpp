// The tray popover's state: gauges, the cleanable figure and the quick clean.
#include "MenuBarDashboardViewModel.h"

#include "access/AuthorizedScanScope.h"
#include "junk/JunkEstimateCoordinator.h"
#include "junk/RunningAppGuard.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "shell/AppState.h"
#include "shell/ShellFormat.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace hl {
namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// Fills most unset services with defaults here, so later code calls them unchecked. The clock, the
// recorder and invalidateSmartScan may stay empty and are tested where they are used.
MenuBarDashboardViewModel::MenuBarDashboardViewModel(MenuBarDashboardServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_sampler(std::make_shared<SystemStatsSampler>())
    , m_pool(std::make_unique<QThreadPool>())
{
    if (!m_services.disk)
        m_services.disk = [] { return DiskInfo::current(); };
    // The lambda shares ownership of the sampler instead of capturing this, because clean() copies
    // the whole services struct to a worker. The CPU default below uses the same sampler.
    if (!m_services.sampleMemory)
        m_services.sampleMemory = [sampler = m_sampler] { return sampler->sampleMemory(); };
    if (!m_services.sampleCPU)
        m_services.sampleCPU = [sampler = m_sampler] { return sampler->sampleCPU(); };
    if (!m_services.runningBundleIDs)
        m_services.runningBundleIDs = [] { return RunningAppGuard::runningBundleIDs(); };
    if (!m_services.quickClean) {
        m_services.quickClean = [](const std::optional<QStringList>& roots, bool deep, const QSet<QString>& running) {
            return QuickClean::clean(roots, deep, running);
        };
    }
    if (!m_services.insideAuthorizedScope) {
        m_services.insideAuthorizedScope = [](const std::function<QuickClean::Result(const QStringList&)>& body) {
            return AuthorizedScanScope::withResolvedRootsSync(body);
        };
    }
    if (!m_services.byteText) {
        m_services.byteText = [](qint64 bytes) {
            return ShellFormat::byteText(bytes, LocalizationManager::shared().effectiveCode());
        };
    }
    // The quick clean is work the user waits for.
    m_pool->setMaxThreadCount(1);
    // An interval of 0 would make the timer fire on each pass of the event loop, so at least 1 ms
    // is kept.
    m_timer.setInterval(std::max(1, m_services.tickMilliseconds));
    // Also while a menu is open or a view scrolls: a plain timer of the main loop fires then too.
    connect(&m_timer, &QTimer::timeout, this, &MenuBarDashboardViewModel::tick);
    // The figure and the outcome are made when read, in the language in force.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, [this] {
        emit figureChanged();
        emit resultChanged();
    });
}

MenuBarDashboardViewModel::~MenuBarDashboardViewModel() { waitForClean(); }

// Blocks the calling thread until the worker function has returned. It does not run finishClean(),
// which is queued to the event loop, so m_cleaning can still be true afterwards.
void MenuBarDashboardViewModel::waitForClean() { m_pool->waitForDone(); }

QDateTime MenuBarDashboardViewModel::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTime();
}

void MenuBarDashboardViewModel::record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                                       const DiagnosticMetadata& metadata) const
{
    if (m_services.record)
        m_services.record(level, category, event, metadata);
    else
        DiagnosticLog::record(level, category, event, metadata);
}

QString MenuBarDashboardViewModel::cleanableText() const
{
    // While an estimate runs the old number is hidden behind a dash, though cleanableBytes() still
    // returns it.
    return m_scanning ? QStringLiteral("—") : m_services.byteText(m_cleanableBytes);
}

QString MenuBarDashboardViewModel::resultName() const
{
    switch (m_result) {
    case Result::cleaned: return QStringLiteral("cleaned");
    case Result::allClean: return QStringLiteral("allClean");
    case Result::none: break;
    }
    return QStringLiteral("none");
}

QString MenuBarDashboardViewModel::resultTitle() const
{
    switch (m_result) {
    case Result::cleaned: return uiFormat(QStringLiteral("已清理 %@"), {m_services.byteText(m_cleanedBytes)});
    case Result::allClean: return ui(QStringLiteral("您的电脑很干净 ✨"));
    case Result::none: break;
    }
    return {};
}

QString MenuBarDashboardViewModel::resultSubtitle() const
{
    switch (m_result) {
    case Result::cleaned: return ui(QStringLiteral("空间已释放"));
    case Result::allClean: return ui(QStringLiteral("暂无可清理的垃圾"));
    case Result::none: break;
    }
    return {};
}

void MenuBarDashboardViewModel::setResult(Result result, qint64 bytes)
{
    // Both values are compared, so a second clean that frees another amount still notifies the
    // view although the result stays "cleaned".
    if (m_result == result && m_cleanedBytes == bytes)
        return;
    m_result = result;
    m_cleanedBytes = bytes;
    emit resultChanged();
}

void MenuBarDashboardViewModel::tick()
{
    // A disk that cannot be read shows as an empty gauge (0.0) and does not stop the memory and
    // CPU readings.
    const auto info = m_services.disk();
    const double disk = info ? info->usedFraction() : 0.0;
    const SystemUsage next{disk, m_services.sampleMemory(), m_services.sampleCPU()};
    // Equal readings emit nothing, which spares the view a needless update on each tick.
    if (next == m_usage)
        return;
    m_usage = next;
    emit usageChanged();
}

void MenuBarDashboardViewModel::onAppear(AppState* app)
{
    // The app is stored first because estimateJunk() returns at once without it. tick() is called
    // by hand since the timer first fires only after a full interval. The observer is connected
    // before the estimate starts, so a change arriving meanwhile is remembered as a pending forced
    // estimate.
    m_app = app;
    tick();
    m_timer.start();
    observeJunkChanges();
    estimateJunk(false);
}

void MenuBarDashboardViewModel::onDisappear()
{
    // shown() reads this timer's state, so stopping it also marks the popover as closed.
    m_timer.stop();
    QObject::disconnect(m_changeObserver);
    // Cleared so that observeJunkChanges() connects again at the next opening.
    m_changeObserver = {};
    setResult(Result::none);
    // A running estimate's answer will find another identity and be dropped.
    m_estimateID = QUuid::createUuid();
    // finishEstimate() drops an outdated answer before it resets m_scanning, so the flag must be
    // cleared here. Otherwise estimateJunk() would take the next opening for one with an estimate
    // still running and return early.
    if (m_scanning) {
        m_scanning = false;
        emit figureChanged();
    }
}

void MenuBarDashboardViewModel::observeJunkChanges()
{
    // A second onAppear() without an onDisappear() between them must not add a second connection,
    // which would handle each change twice.
    if (m_changeObserver)
        return;
    m_changeObserver = connect(&JunkCleanableDataNotifier::shared(), &JunkCleanableDataNotifier::junkCleanableDataDidChange,
                               this, [this] {
                                   // Changes reported during the quick clean are ignored, because
                                   // finishClean() posts its own notice once the clean is over.
                                   if (!m_cleaning)
                                       estimateJunk(true);
                               },
                               Qt::QueuedConnection);
}

void MenuBarDashboardViewModel::estimateJunk(bool force)
{
    // One estimate runs at a time. A plain request is answered by the running one; forced
    // requests, however many, collapse into a single rerun that finishEstimate() starts.
    if (m_scanning) {
        if (force)
            m_pendingForcedEstimate = true;
        return;
    }
    AppState* app = m_app;
    if (!app)
        return;
    const bool authorized = app->capabilities().requiresAuthorizedScanFolders;
    // The smart scan's fresh total serves as it is, forced or not.
    if (const auto reusable = app->reusableSmartScanJunkBytes()) {
        // The scan's total replaces both figures at once, without going through the scanning
        // state, and the clean may then include the deep caches. It also settles a waiting forced
        // estimate.
        m_estimateID = QUuid::createUuid();
        m_cleanableBytes = *reusable;
        m_quickCleanableBytes = *reusable;
        m_quickCleanIncludesDeepUserCaches = true;
        m_scanning = false;
        m_pendingForcedEstimate = false;
        emit figureChanged();
        record(DiagnosticLevel::Debug, DiagnosticCategory::Scan, QStringLiteral("menu_bar_junk_cache_updated"),
               {{QStringLiteral("bytes"), QString::number(*reusable)}, {QStringLiteral("source"), QStringLiteral("smart_scan")}});
        return;
    }
    JunkEstimateService* estimates = app->junkEstimateCoordinator();
    if (!estimates)
        return;
    // The identity travels with the answer. onDisappear() or a later estimate replaces
    // m_estimateID, and finishEstimate() then recognises the answer as outdated.
    const QUuid id = QUuid::createUuid();
    m_estimateID = id;
    m_scanning = true;
    m_estimateStartedAt = now();
    emit figureChanged();
    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("menu_bar_junk_estimate_started"),
           {{QStringLiteral("authorized_scope"), boolText(authorized)}});
    // The scope must match what clean() will remove: the shallow scope goes with deep = false,
    // which finishEstimate() sets, so the figure does not promise deep caches that stay.
    const JunkEstimateScope scope = authorized ? JunkEstimateScope::authorizedShallow : JunkEstimateScope::fullDisk;
    auto* watcher = new QFutureWatcher<qint64>(this);
    // Connected before setFuture(), so that a future which has already finished is still reported.
    // The watcher is deleted later, not at once, because this runs inside its own signal.
    connect(watcher, &QFutureWatcher<qint64>::finished, this, [this, watcher, id, authorized] {
        watcher->deleteLater();
        // A future that ended without a result, for example a cancelled one, counts as 0 bytes;
        // asking it for a result would not be valid.
        finishEstimate(id, authorized, watcher->future().isValid() && watcher->future().resultCount() > 0 ? watcher->result() : 0);
    });
    watcher->setFuture(estimates->estimateDefaultCleanable(scope, force));
}

void MenuBarDashboardViewModel::finishEstimate(const QUuid& id, bool authorized, qint64 bytes)
{
    AppState* app = m_app;
    // An outdated answer changes nothing, not even m_scanning, which may by now belong to a newer
    // estimate.
    if (id != m_estimateID || !app)
        return;
    m_cleanableBytes = bytes;
    m_quickCleanableBytes = bytes;
    m_quickCleanIncludesDeepUserCaches = !authorized;
    // Only the full-disk figure is handed to the overview; one limited to the authorized folders
    // stays in the popover.
    if (!authorized)
        app->overviewVM()->applyDefaultCleanableBytes(bytes, QStringLiteral("menu_bar"));
    m_scanning = false;
    emit figureChanged();
    // A clock set back between start and end would give a negative duration, so it is held at 0.
    const qint64 durationMs = m_estimateStartedAt ? std::max<qint64>(0, m_estimateStartedAt->msecsTo(now())) : 0;
    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("menu_bar_junk_estimate_completed"),
           {{QStringLiteral("display_bytes"), QString::number(bytes)},
            {QStringLiteral("quick_bytes"), QString::number(bytes)},
            {QStringLiteral("duration_ms"), QString::number(durationMs)}});
    // The data changed while this estimate ran, so its answer may already be stale: the cached
    // value for the scope is dropped and the estimate repeated. m_scanning must be false by now,
    // or estimateJunk() would only set the pending flag again.
    if (m_pendingForcedEstimate) {
        m_pendingForcedEstimate = false;
        if (JunkEstimateService* estimates = app->junkEstimateCoordinator())
            estimates->dropCache(authorized ? JunkEstimateScope::authorizedShallow : JunkEstimateScope::fullDisk);
        estimateJunk(true);
    }
}

void MenuBarDashboardViewModel::clean()
{
    AppState* app = m_app;
    if (m_cleaning || !app)
        return;
    // Below the threshold no worker is started: 4,999,999 bytes reports a clean machine, 5,000,000
    // starts the clean.
    if (m_quickCleanableBytes < cleanThreshold) {
        setResult(Result::allClean);
        return;
    }
    // Set before the worker starts, so a second press returns above and junk notices are ignored
    // until finishClean().
    m_cleaning = true;
    m_cleanStartedAt = now();
    setResult(Result::none);
    emit cleaningChanged();
    const bool authorized = app->capabilities().requiresAuthorizedScanFolders;
    record(DiagnosticLevel::Notice, DiagnosticCategory::Cleanup, QStringLiteral("menu_bar_cleanup_started"),
           {{QStringLiteral("authorized_scope"), boolText(authorized)}});
    // Everything the worker needs is copied here on the main thread, so it reads none of the
    // model's members while the popover goes on changing them.
    const bool deep = m_quickCleanIncludesDeepUserCaches;
    const MenuBarDashboardServices services = m_services;
    // The worker writes the record itself, right after the files went: at a quit the result
    // below is never delivered. The store stays until waitForClean() has returned.
    ActivityStore* activity = &app->activity();
    QPointer<MenuBarDashboardViewModel> self(this);
    (void)QtConcurrent::run(m_pool.get(), [self, services, authorized, deep, activity] {
        // Asked right before the clean, so an application started since the estimate is counted as
        // running.
        const QSet<QString> running = services.runningBundleIDs();
        QuickClean::Result result;
        // With authorized folders the clean runs inside the callback, which is where the resolved
        // roots are handed out. Otherwise no roots are passed, meaning the whole catalog, and deep
        // caches are included.
        if (authorized) {
            result = services.insideAuthorizedScope(
                [&](const QStringList& roots) { return services.quickClean(roots, deep, running); });
        } else {
            result = services.quickClean(std::nullopt, true, running);
        }
        // A clean that freed nothing leaves no entry in the history.
        if (result.freedBytes > 0) {
            activity->add(ActivityType::Clean, QStringLiteral("菜单栏一键清理"),
                          LogText::make(QStringLiteral("释放 %@"), {services.byteText(result.freedBytes)}),
                          QStringLiteral("已完成"), result.cleanedPaths);
        }
        // finishClean() changes state that the view reads, so it is queued to the model's thread,
        // where the pointer is tested again before use.
        QMetaObject::invokeMethod(
            self.data(), [self, result] {
                if (self)
                    self->finishClean(result);
            },
            Qt::QueuedConnection);
    });
}

void MenuBarDashboardViewModel::finishClean(const QuickClean::Result& result)
{
    const qint64 freed = result.freedBytes;
    m_cleaning = false;
    emit cleaningChanged();
    AppState* app = m_app;
    if (app) {
        if (m_services.invalidateSmartScan)
            m_services.invalidateSmartScan(app);
        app->overviewVM()->refresh(app);
    }
    // The estimate can be lower than what was really freed: 40 MB estimated and 55 MB freed gives
    // 0, not a negative figure. The values bridge the time until a new estimate arrives.
    m_cleanableBytes = std::max<qint64>(m_cleanableBytes - freed, 0);
    m_quickCleanableBytes = std::max<qint64>(m_quickCleanableBytes - freed, 0);
    emit figureChanged();
    // Nothing freed because entries were left (their application runs) or failed is no clean
    // machine: the clean row stays, and the figure is estimated anew through the notice below.
    const bool leftSomething = result.skippedRunningCount > 0 || result.failedCount > 0;
    if (freed > 0)
        setResult(Result::cleaned, freed);
    else
        setResult(leftSomething ? Result::none : Result::allClean);
    // This model's own observer gets the notice queued, after this method has returned with
    // m_cleaning false, and so starts a forced estimate. If the popover has closed there is no
    // observer, and the next onAppear() estimates instead.
    JunkCleanableDataNotifier::shared().post();
    const qint64 durationMs = m_cleanStartedAt ? std::max<qint64>(0, m_cleanStartedAt->msecsTo(now())) : 0;
    record(DiagnosticLevel::Notice, DiagnosticCategory::Cleanup, QStringLiteral("menu_bar_cleanup_completed"),
           {{QStringLiteral("freed_bytes"), QString::number(freed)},
            {QStringLiteral("cleaned_path_count"), QString::number(result.cleanedPaths.size())},
            {QStringLiteral("skipped_running_count"), QString::number(result.skippedRunningCount)},
            {QStringLiteral("failed_count"), QString::number(result.failedCount)},
            {QStringLiteral("duration_ms"), QString::number(durationMs)}});
    m_cleanStartedAt.reset();
    emit cleanFinished();
}

}  // namespace hl
