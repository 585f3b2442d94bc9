/*
 * Measures system data on a pool thread, compares it with stored snapshots and turns the result
 * into rows for the interface. rescan hands the work to the pool, and the answer comes back as a
 * queued call to finish, which takes over the groups, records the snapshot and then updates trends
 * and growth summary. The clean methods accept just a target that the current groups offer, and
 * finishCleanup starts a new scan so the sizes match the disk again. The two jobs keep apart
 * through state held by the main thread: rescan returns while m_cleaningTarget is set, and clean
 * returns while m_scanning is. Outside effects go through the functions in m_services, which the
 * constructor completes.
 */
#include "SystemDataViewModel.h"

#include "SystemDataCatalog.h"
#include "SystemDataCleaner.h"
#include "SystemDataScanner.h"
#include "SystemDataSnapshotStore.h"
#include "access/AuthorizedScanScope.h"
#include "access/FullDiskAccess.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "core/UserPaths.h"
#include "junk/RunningAppGuard.h"
#include "platform/Reveal.h"
#include "platform/UserDefaults.h"
#include "services/InterfaceNumbers.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "shell/AppState.h"
#include "shell/ShellFormat.h"

#include <QDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

namespace hl {

// One cleanup on its worker: what it answered, and whether the view model took it. A quit
// while it runs asks it to stop before its next item, and the view model, ending, records
// what was removed itself.
struct SystemDataViewModel::CleanupRun {
    SystemDataCleanupTarget target;
    // Set by the destructor and polled by the worker through the cancel check, hence atomic.
    std::atomic<bool> quitting{false};
    // Guards result, which the worker writes and the destructor reads.
    std::mutex mutex;
    // Empty until the clean function has returned.
    std::optional<SystemDataCleanupResult> result;
    // Set by whichever comes first, the queued delivery or the destructor, so that one run is not
    // recorded twice.
    bool delivered = false;  // main thread only
};

namespace {

QString languageCode()
{
    return LocalizationManager::shared().effectiveCode();
}

QString count(std::int64_t n, const QString& localeCode)
{
    return InterfaceNumbers::count(n, localeCode);
}

// Absolute value without overflow. The smallest 64-bit number has no positive counterpart and
// negating it is undefined, so it maps to the largest one, which is one less than its true
// magnitude.
std::int64_t magnitude(std::int64_t value)
{
    return value == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                              : (value < 0 ? -value : value);
}

struct ManagingApp {
    const char* title;
    const char* bundleID;
};

// Categories without an entry give nullopt, which groupList turns into an empty title and an empty
// bundle ID.
std::optional<ManagingApp> managingApp(SystemDataCategory category)
{
    switch (category) {
    case SystemDataCategory::photosLibrary: return ManagingApp{"打开「照片」", "com.apple.Photos"};
    case SystemDataCategory::messagesAttachments: return ManagingApp{"打开「信息」", "com.apple.MobileSMS"};
    default: return std::nullopt;
    }
}

}  // namespace

// Gives each unset function a default, so the other methods call them without testing for empty. A
// new function member needs a default here too, since calling an empty std::function throws. The
// defaults pointer is the exception: it may stay null and is resolved in defaults().
SystemDataViewModel::SystemDataViewModel(SystemDataServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    SystemDataServices& s = m_services;
    if (!s.now)
        s.now = [] { return QDateTime::currentDateTime(); };
    if (!s.home)
        s.home = [] { return UserPaths::home(); };
    if (!s.protectedDataAccess)
        s.protectedDataAccess = [] { return ProtectedDataAccess::isGranted(); };
    if (!s.requiresAuthorizedFolders)
        s.requiresAuthorizedFolders = [] {
            // The app state may be null. The edition then counts as one that needs no authorized
            // folders.
            const AppState* state = AppState::shared();
            return state && state->capabilities().requiresAuthorizedScanFolders;
        };
    if (!s.scan)
        s.scan = [](const QList<SystemDataCandidate>& candidates, bool scopeLimited, const SystemDataServices::CancelCheck& c) {
            return SystemDataScanner::scan(candidates, scopeLimited, c);
        };
    if (!s.clean)
        s.clean = [](const SystemDataCleanupTarget& target, const QString& home, const SystemDataServices::CancelCheck& c) {
            return SystemDataCleaner::clean(target, home, c);
        };
    if (!s.withAuthorizedRoots)
        s.withAuthorizedRoots = [](const std::function<SystemDataScanResult(const QStringList&)>& body) {
            return AuthorizedScanScope::withResolvedRootsSync(body);
        };
    if (!s.authorizedRoots)
        s.authorizedRoots = [] { return AuthorizedScanScope::resolvedRoots(); };
    if (!s.hasUserScanFolder)
        s.hasUserScanFolder = [] { return AuthorizedScanScope::hasUserScanFolder(); };
    if (!s.hasAccessCovering)
        s.hasAccessCovering = [](const QString& path) { return AuthorizedScanScope::hasAccessCovering(path); };
    if (!s.contentScanRoots)
        s.contentScanRoots = [](const QStringList& roots) { return AuthorizedScanScope::contentScanRoots(roots); };
    if (!s.chooseUserLibraryFolder)
        s.chooseUserLibraryFolder = [] {
            const AppState* state = AppState::shared();
            // The tests short-circuit, so without an app state or a chooser centre the answer is
            // false, the same as a choice that was not made, and no scan follows.
            return state && state->scanDirectoryAccess() && state->scanDirectoryAccess()->chooseUserLibraryFolderForSystemData();
        };
    if (!s.chooseHomeFolder)
        s.chooseHomeFolder = [] {
            const AppState* state = AppState::shared();
            return state && state->scanDirectoryAccess() && state->scanDirectoryAccess()->chooseHomeFolder();
        };
    if (!s.runningBundleIDs)
        s.runningBundleIDs = [] { return RunningAppGuard::runningBundleIDs(); };
    if (!s.reveal)
        s.reveal = [](const QString& path) { platform::Reveal::reveal(path); };
    if (!s.openManagingApp)
        s.openManagingApp = [](const QString&) {};
    if (!s.setGrowthSummary)
        s.setGrowthSummary = [](const QVariant& summary) {
            if (AppState* state = AppState::shared())
                state->setSystemDataGrowthSummary(summary);
        };
    if (!s.addActivity)
        s.addActivity = [](ActivityType type, const QString& title, const QString& detail, const QString& status,
                           const QStringList& paths) {
            if (AppState* state = AppState::shared())
                state->activity().add(type, title, detail, status, paths);
        };
    if (!s.record)
        s.record = [](DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                      const DiagnosticMetadata& metadata) { DiagnosticLog::record(level, category, event, metadata); };

    // One scan and one cleanup at a time, each below the window's threads.
    m_pool.setMaxThreadCount(2);
    m_pool.setThreadPriority(QThread::LowPriority);
    // A baseline stored in an earlier session is selected at once, so the first trends are already
    // measured against it.
    m_hasCustomTrendBaseline = SystemDataSnapshotStore::customBaseline(defaults()).has_value();
    m_usesCustomTrendBaseline = m_hasCustomTrendBaseline;
}

SystemDataViewModel::~SystemDataViewModel()
{
    // The workers report to this object: they end before it goes. A cleanup cut short by the
    // quit is still recorded with what it removed.
    stopScanTask();
    // Must come before the wait below, otherwise the wait would last until the cleanup had gone
    // through all its items.
    if (m_cleanup)
        m_cleanup->quitting = true;
    // The workers hold a bare this for their queued calls, so none may still be running once the
    // members are destroyed.
    m_pool.waitForDone();
    // A finished worker may have queued its delivery, but that call cannot run any more once this
    // object is gone. The result is therefore taken from the run itself.
    if (m_cleanup && !m_cleanup->delivered) {
        std::optional<SystemDataCleanupResult> result;
        {
            std::lock_guard lock(m_cleanup->mutex);
            result = m_cleanup->result;
        }
        m_cleanup->delivered = true;
        if (result)
            recordCleanup(*result, m_cleanup->target);
    }
}

QDateTime SystemDataViewModel::now() const
{
    return m_services.now();
}

platform::UserDefaults& SystemDataViewModel::defaults() const
{
    return m_services.defaults ? *m_services.defaults : platform::UserDefaults::standard();
}

void SystemDataViewModel::record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                                 const DiagnosticMetadata& metadata) const
{
    m_services.record(level, category, event, metadata);
}

bool SystemDataViewModel::requiresAuthorizedFolders() const
{
    return m_services.requiresAuthorizedFolders();
}

// Adds the allocated size where it is known and the logical size otherwise, and skips groups whose
// size is unavailable. A group with 40 allocated and 100 logical plus one with just 10 logical
// gives 50.
qint64 SystemDataViewModel::totalDiskUsage() const
{
    qint64 sum = 0;
    for (const SystemDataGroup& group : m_groups)
        if (group.sizeAvailable)
            sum += group.allocatedSize ? *group.allocatedSize : group.logicalSize;
    return sum;
}

QString SystemDataViewModel::byteText(qint64 bytes) const
{
    return ShellFormat::byteText(bytes, languageCode());
}

QString SystemDataViewModel::totalText() const
{
    return byteText(totalDiskUsage());
}

// Puts the sign in front itself and formats the magnitude: -1500 becomes U+2212, the true minus
// sign, followed by the text for 1500. Zero takes the plus branch.
QString SystemDataViewModel::deltaText(std::int64_t bytes, const QString& localeCode)
{
    if (bytes < 0)
        return QString(QChar(0x2212)) + ShellFormat::byteText(magnitude(bytes), localeCode);
    return u'+' + ShellFormat::byteText(bytes, localeCode);
}

// The order of the tests matters. Nothing removed and cancelled is how clean reports its refusal
// while Xcode runs, so that comes first. After it, 0 removed with 2 failed is a failure, 3 removed
// with 1 failed is a partial success, and 0 removed with 0 failed falls through to the plain
// success text.
QString SystemDataViewModel::cleanupMessage(const SystemDataCleanupResult& r, const QString& localeCode)
{
    if (r.removedItemCount == 0 && r.cancelled)
        return ui(QStringLiteral("请先退出 Xcode，再清理构建缓存。"));
    // A run that removed nothing because nothing was there is no failure: it takes the last row.
    if (r.removedItemCount < 1 && r.failedItemCount > 0)
        return ui(QStringLiteral("未能清理构建缓存，请确认目录仍可访问后重试。"));
    if (r.failedItemCount != 0)
        return uiFormat(QStringLiteral("已清理 %@ 项，另有 %@ 项未能删除。"), {count(r.removedItemCount, localeCode), count(r.failedItemCount, localeCode)});
    return uiFormat(QStringLiteral("已清理 %@ 项构建缓存，释放 %@。"),
                    {count(r.removedItemCount, localeCode), ShellFormat::byteText(r.removedBytes, localeCode)});
}

QVariantList SystemDataViewModel::groupList() const
{
    // Summed once for all rows, as each share below is a part of this same total.
    const qint64 total = totalDiskUsage();
    QVariantList out;
    for (const SystemDataGroup& g : m_groups) {
        QVariantMap row;
        const QString raw = SystemDataCategories::rawValue(g.category);
        row.insert(QStringLiteral("category"), raw);
        row.insert(QStringLiteral("title"), SystemDataCategories::title(g.category));
        row.insert(QStringLiteral("symbol"), SystemDataCategories::symbol(g.category));
        row.insert(QStringLiteral("explanation"), g.explanation);
        row.insert(QStringLiteral("consequence"), g.consequence.value_or(QString()));
        row.insert(QStringLiteral("sizeAvailable"), g.sizeAvailable);
        // The same choice between allocated and logical size as in totalDiskUsage. If the two
        // differed, the shares would no longer add up to the whole.
        const qint64 shown = g.allocatedSize ? *g.allocatedSize : g.logicalSize;
        row.insert(QStringLiteral("sizeText"), g.sizeAvailable ? byteText(shown) : QString());
        QString share;
        // Leaves the share empty when there is nothing to divide by. With 30 shown out of a total
        // of 120, the formatter receives 25.0.
        if (g.sizeAvailable && total >= 1)
            share = InterfaceNumbers::percent(double(shown) / double(total) * 100.0, 1, languageCode());
        row.insert(QStringLiteral("shareText"), share);
        // Both sizes are worth showing when the allocated one is known and differs from the
        // logical one.
        const bool compare = g.allocatedSize && *g.allocatedSize != g.logicalSize;
        row.insert(QStringLiteral("showsSizeComparison"), compare);
        row.insert(QStringLiteral("allocatedText"), g.allocatedSize ? byteText(*g.allocatedSize) : QString());
        row.insert(QStringLiteral("logicalText"), byteText(g.logicalSize));
        row.insert(QStringLiteral("expanded"), m_expanded.count(g.category) > 0);
        const auto app = managingApp(g.category);
        row.insert(QStringLiteral("managingAppTitle"), app ? QString::fromUtf8(app->title) : QString());
        row.insert(QStringLiteral("managingAppBundleID"), app ? QString::fromLatin1(app->bundleID) : QString());
        QVariantList locations;
        for (const QString& url : g.urls) {
            QVariantMap location;
            location.insert(QStringLiteral("path"), url);
            location.insert(QStringLiteral("display"), UserPaths::abbreviated(url));
            QString kind;
            // Finds the cleanup offered for this very path. An empty kind tells the interface that
            // the location has none. A kind given here is the string that clean(kind, url) expects
            // back.
            for (const SystemDataCleanupTarget& target : g.cleanupTargets)
                if (target.url == url) {
                    kind = cleanupKindRawValue(target.kind);
                    break;
                }
            location.insert(QStringLiteral("cleanupKind"), kind);
            locations << location;
        }
        row.insert(QStringLiteral("locations"), locations);
        out << row;
    }
    return out;
}

QVariantList SystemDataViewModel::trendList() const
{
    const QString code = languageCode();
    QVariantList out;
    for (const SystemDataTrend& t : m_trends) {
        QVariantMap row;
        row.insert(QStringLiteral("category"), SystemDataCategories::rawValue(t.category));
        row.insert(QStringLiteral("title"), SystemDataCategories::title(t.category));
        row.insert(QStringLiteral("symbol"), SystemDataCategories::symbol(t.category));
        row.insert(QStringLiteral("deltaText"), deltaText(t.deltaBytes, code));
        row.insert(QStringLiteral("shrinking"), t.deltaBytes < 1);
        out << row;
    }
    return out;
}

QVariant SystemDataViewModel::lastScanValue() const
{
    return m_lastScan ? QVariant(*m_lastScan) : QVariant();
}

QVariant SystemDataViewModel::trendBaselineDayValue() const
{
    return m_trendBaselineDay ? QVariant(*m_trendBaselineDay) : QVariant();
}

QString SystemDataViewModel::baselineText() const
{
    if (!m_trendBaselineDay)
        return {};
    // Converted to local time before the date is taken, because the calendar day can differ: 23:00
    // UTC is already the next day in a zone eight hours ahead.
    const QString date = ShellFormat::trendDate(m_trendBaselineDay->toLocalTime().date(), languageCode());
    return uiFormat(m_usesCustomTrendBaseline ? QStringLiteral("自 %@ 设定基准以来") : QStringLiteral("与 %@ 的记录相比"),
                    {date});
}

QString SystemDataViewModel::cleaningTargetName() const
{
    return m_cleaningTarget ? cleanupKindRawValue(*m_cleaningTarget) : QString();
}

// The message is composed on each read, so it follows the current language. The id is new for each
// request, which lets the interface tell two requests with equal results apart.
QVariant SystemDataViewModel::cleanupFeedbackValue() const
{
    if (!m_cleanupFeedback)
        return {};
    QVariantMap map;
    map.insert(QStringLiteral("id"), m_cleanupFeedback->id.toString(QUuid::WithoutBraces));
    map.insert(QStringLiteral("message"), cleanupMessage(m_cleanupFeedback->result, languageCode()));
    map.insert(QStringLiteral("removedItemCount"), qint64(m_cleanupFeedback->result.removedItemCount));
    return map;
}

// ---- Scanning ----

void SystemDataViewModel::startIfNeeded()
{
    if (m_scanning)
        return;
    // A result 599 seconds old is kept, one of 600 seconds is measured again. Without any
    // completed scan m_lastScan is empty and the scan starts.
    if (m_lastScan && m_lastScan->secsTo(now()) < freshnessSeconds)
        return;
    rescan();
}

// Only asks the worker to stop and does not wait for it. The worker shares ownership of the flag,
// so dropping it here is harmless to a run still reading it. A result that is already queued is
// not stopped by this, which is why rescan and cancel also renew m_scanID.
void SystemDataViewModel::stopScanTask()
{
    if (m_scanCancel) {
        m_scanCancel->store(true);
        m_scanCancel.reset();
    }
}

void SystemDataViewModel::rescan()
{
    // finishCleanup clears m_cleaningTarget before it calls this method, otherwise the scan that
    // follows a cleanup would end here.
    if (m_cleaningTarget)
        return;
    const bool authorizedEdition = requiresAuthorizedFolders();
    // Without a granted folder there is nothing to measure, so the old figures go too. Resetting
    // m_lastScan keeps startIfNeeded from taking the emptied state for a fresh result, and the new
    // m_scanID turns away a result still on its way.
    if (authorizedEdition && !m_services.hasUserScanFolder()) {
        stopScanTask();
        m_scanID = QUuid::createUuid();
        m_groups.clear();
        m_trends.clear();
        m_trendBaselineDay.reset();
        m_scanning = false;
        m_needsAuthorization = true;
        m_authorizedLocationCount = 0;
        m_hasAppDataCoverage = false;
        m_lastScan.reset();
        emit changed();
        return;
    }
    stopScanTask();
    m_scanID = QUuid::createUuid();
    m_scanning = true;
    m_needsAuthorization = false;
    // The old groups and trends stay in place until finish replaces them, so the screen has
    // something to show during the scan.
    m_inaccessiblePathCount = 0;
    m_scopeLimited = authorizedEdition;
    const QString home = m_services.home();
    if (authorizedEdition) {
        m_authorizedLocationCount = int(m_services.authorizedRoots().size());
        // cleanPath removes a trailing slash, so that a home of "/Users/a/" gives
        // "/Users/a/Library" and not a doubled separator.
        m_hasAppDataCoverage = m_services.hasAccessCovering(QDir::cleanPath(home) + QStringLiteral("/Library"));
    } else {
        m_authorizedLocationCount = 0;
        m_hasAppDataCoverage = true;
    }

    // Each run gets a flag of its own. With a shared one, starting a new run would have to clear
    // it and could revive the run just told to stop.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_scanCancel = cancel;
    const QUuid scanID = m_scanID;
    // The services are copied into the task so that the worker does not touch m_services or other
    // members. The functions captured here run on the pool thread and must be able to do so.
    m_pool.start([this, cancel, scanID, authorizedEdition, home, scan = m_services.scan,
                  access = m_services.protectedDataAccess, scoped = m_services.withAuthorizedRoots,
                  contentRoots = m_services.contentScanRoots, clock = m_services.now] {
        const SystemDataServices::CancelCheck isCancelled = [cancel] { return cancel->load(std::memory_order_relaxed); };
        SystemDataScanResult result;
        if (authorizedEdition) {
            // Both the candidate list and the scan are made inside the body, since the granted
            // folders are open to it only there. The result leaves through the return value.
            result = scoped([&](const QStringList& roots) {
                const QList<SystemDataCandidate> candidates =
                    SystemDataCatalog::authorizedCandidates(roots, contentRoots(roots), home, access());
                return scan(candidates, true, isCancelled);
            });
        } else {
            result = scan(SystemDataCatalog::directCandidates(home, access()), false, isCancelled);
        }
        if (cancel->load())
            return;  // a newer run or a cancel owns the state
        // The view model's clock stamps the run, so that the day it is recorded under is the one
        // its trends are computed for.
        result.scannedAt = clock();
        // Queued, so finish runs on this object's thread and may change its state without locks. A
        // cancel that comes after the check above is caught there by the scan ID.
        QMetaObject::invokeMethod(this, [this, result, scanID] { finish(result, scanID); }, Qt::QueuedConnection);
    });
    emit changed();
}

void SystemDataViewModel::finish(const SystemDataScanResult& result, const QUuid& scanID)
{
    // rescan and cancel renew m_scanID, so a result from a run they replaced no longer matches and
    // must not overwrite the newer state.
    if (scanID != m_scanID)
        return;
    m_scanCancel.reset();
    m_groups = result.groups;
    m_inaccessiblePathCount = result.inaccessiblePathCount;
    m_scopeLimited = result.scopeLimited;
    m_lastScan = result.scannedAt;
    m_scanning = false;
    // Recorded before the trends and the summary are worked out from the same store. refreshTrends
    // also reads m_groups, so the new groups have to be in place by now.
    SystemDataSnapshotStore::record(result.groups, result.scannedAt, defaults());
    refreshTrends();
    publishGrowthSummary();
    emit changed();
}

// Keeps the groups, trends and time of the last completed scan. The new ID drops a result that was
// queued just before the flag was set. A running cleanup is not affected.
void SystemDataViewModel::cancel()
{
    stopScanTask();
    m_scanID = QUuid::createUuid();
    m_scanning = false;
    emit changed();
}

// ---- Trends ----

void SystemDataViewModel::refreshTrends()
{
    // Read once and used for both calls, so that the baseline day and the trends cannot fall on
    // different days when midnight passes between them.
    const QDateTime moment = now();
    m_trendBaselineDay =
        SystemDataSnapshotStore::trendBaselineDay(m_trendDays, m_usesCustomTrendBaseline, moment, defaults());
    m_trends = SystemDataSnapshotStore::trends(m_groups, m_trendDays, m_usesCustomTrendBaseline, moment, defaults());
    emit changed();
}

void SystemDataViewModel::publishGrowthSummary()
{
    // Always the 7-day figure, whatever period the screen shows.
    m_services.setGrowthSummary(
        SystemDataSnapshotStore::summaryMap(SystemDataSnapshotStore::latestGrowthSummary(7, true, now(), defaults())));
}

// Stores the period and notifies, but leaves the trends as they were computed before. They follow
// with the next refreshTrends, which choosePeriod calls itself.
void SystemDataViewModel::setTrendDays(int days)
{
    m_trendDays = days;
    emit changed();
}

void SystemDataViewModel::setUsesCustomTrendBaseline(bool uses)
{
    m_usesCustomTrendBaseline = uses;
    emit changed();
}

void SystemDataViewModel::choosePeriod(int days)
{
    m_trendDays = days;
    m_usesCustomTrendBaseline = false;
    refreshTrends();
}

void SystemDataViewModel::chooseCustomBaseline()
{
    if (!m_hasCustomTrendBaseline)
        return;
    m_usesCustomTrendBaseline = true;
    refreshTrends();
}

void SystemDataViewModel::setCurrentAsTrendBaseline()
{
    // A baseline needs measured groups. During a scan the ones at hand are about to be replaced.
    if (m_scanning || m_groups.isEmpty())
        return;
    SystemDataSnapshotStore::setCustomBaseline(m_groups, now(), defaults());
    m_hasCustomTrendBaseline = true;
    m_usesCustomTrendBaseline = true;
    refreshTrends();
    publishGrowthSummary();
}

void SystemDataViewModel::clearCustomTrendBaseline()
{
    // Trends return to the automatic baseline with the period still held in m_trendDays. The
    // summary is published again because the stored baseline it may rest on has changed.
    SystemDataSnapshotStore::clearCustomBaseline(defaults());
    m_hasCustomTrendBaseline = false;
    m_usesCustomTrendBaseline = false;
    refreshTrends();
    publishGrowthSummary();
}

// ---- Authorization ----

void SystemDataViewModel::authorizeMoreAppDataAndScan()
{
    const QString library = QDir::cleanPath(m_services.home()) + QStringLiteral("/Library");
    // The chooser opens only if the Library folder is not covered yet. Access that already exists
    // leads straight to a scan, and a declined choice leaves everything as it is.
    if (m_services.hasAccessCovering(library) || m_services.chooseUserLibraryFolder())
        rescan();
}

void SystemDataViewModel::authorizeHomeAndScan()
{
    if (m_services.chooseHomeFolder())
        rescan();
}

// ---- Cleanup ----

void SystemDataViewModel::clean(const QString& kind, const QString& url)
{
    // The kind arrives as text from the interface, and any other kind is ignored. The path is not
    // checked here but in the overload below, against the targets of the last scan.
    if (kind != cleanupKindRawValue(SystemDataCleanupKind::xcodeDerivedData))
        return;
    clean(SystemDataCleanupTarget{SystemDataCleanupKind::xcodeDerivedData, url});
}

void SystemDataViewModel::clean(const SystemDataCleanupTarget& target)
{
    if (m_scanning || m_cleaningTarget)
        return;
    // Only a scan makes a folder cleanable.
    const bool offered = std::any_of(m_groups.begin(), m_groups.end(), [&](const SystemDataGroup& g) {
        // Compares the whole target, so the path alone is not enough: a location that was listed
        // without a cleanup is refused.
        return g.cleanupTargets.contains(target);
    });
    if (!offered)
        return;
    // Checked before any work is queued. The refusal is an ordinary result with cancelled set and
    // nothing removed, which cleanupMessage turns into the request to quit Xcode. m_cleaningTarget
    // stays empty, so the user can try again at once.
    if (m_services.runningBundleIDs().contains(xcodeBundleID)) {
        SystemDataCleanupResult refused;
        refused.cancelled = true;
        m_cleanupFeedback = Feedback{QUuid::createUuid(), refused};
        emit changed();
        return;
    }
    m_cleaningTarget = target.kind;
    m_cleanupFeedback.reset();
    auto run = std::make_shared<CleanupRun>();
    run->target = target;
    // Kept so that the destructor can reach the run. Replacing the former one loses nothing:
    // m_cleaningTarget has been cleared, which happens only after that run was delivered.
    m_cleanup = run;
    const QString home = m_services.home();
    m_pool.start([this, run, home, clean = m_services.clean] {
        const SystemDataCleanupResult result =
            clean(run->target, home, [run] { return run->quitting.load(std::memory_order_relaxed); });
        {
            // Stored before the delivery is queued, so the destructor finds the result even if the
            // queued call never gets its turn.
            std::lock_guard lock(run->mutex);
            run->result = result;
        }
        QMetaObject::invokeMethod(this, [this, run, result] {
            if (run->delivered)
                return;
            run->delivered = true;
            finishCleanup(result, run->target);
        }, Qt::QueuedConnection);
    });
    emit changed();
}

void SystemDataViewModel::finishCleanup(const SystemDataCleanupResult& result, const SystemDataCleanupTarget& target)
{
    if (!m_cleaningTarget)
        return;
    // Has to be empty before rescan at the end, which otherwise returns without scanning. The
    // feedback set next survives that scan, as rescan does not touch it.
    m_cleaningTarget.reset();
    m_cleanupFeedback = Feedback{QUuid::createUuid(), result};
    recordCleanup(result, target);
    emit changed();
    rescan();
}

// Called from finishCleanup and also from the destructor, so addActivity and record must still be
// usable while the view model is ending.
void SystemDataViewModel::recordCleanup(const SystemDataCleanupResult& result, const SystemDataCleanupTarget& target)
{
    // A run that removed nothing leaves no entry in the activity history, while the diagnostic
    // record below is written in either case.
    if (result.removedItemCount > 0) {
        // Stored untranslated: the history shows them in the language of the day.
        m_services.addActivity(
            ActivityType::Clean, LogText::make(QStringLiteral("清理 Xcode 构建缓存")),
            LogText::make(QStringLiteral("%@ 项 · 释放 %@"),
                          {QString::number(result.removedItemCount), ShellFormat::byteText(result.removedBytes, languageCode())}),
            // A cleanup the quit stopped before its last item is partly done too.
            LogText::make(result.failedItemCount != 0 || result.cancelled ? QStringLiteral("部分完成") : QStringLiteral("已完成")),
            {UserPaths::abbreviated(target.url)});
    }
    record(DiagnosticLevel::Info, DiagnosticCategory::Cleanup, QStringLiteral("system_data_cleanup_completed"),
           {{QStringLiteral("cleanup_kind"), cleanupKindRawValue(target.kind)},
            {QStringLiteral("removed_count"), QString::number(result.removedItemCount)},
            {QStringLiteral("failed_count"), QString::number(result.failedItemCount)},
            {QStringLiteral("removed_bytes"), QString::number(result.removedBytes)}});
}

// ---- Rows ----

void SystemDataViewModel::toggle(const QString& category)
{
    // A name that matches no category is ignored.
    if (const auto c = SystemDataCategories::fromRawValue(category))
        toggle(*c);
}

void SystemDataViewModel::toggle(SystemDataCategory category)
{
    // erase returns the number of elements removed. Zero means the row was closed, so it is opened
    // by inserting it. Scans leave this set alone, so open rows stay open when the groups are
    // replaced.
    if (!m_expanded.erase(category))
        m_expanded.insert(category);
    emit changed();
}

void SystemDataViewModel::openManagingApp(const QString& bundleID)
{
    m_services.openManagingApp(bundleID);
}

void SystemDataViewModel::reveal(const QString& path)
{
    m_services.reveal(path);
}

}  // namespace hl
