// The smart scan's runs: every step that touches the view model's state runs on the main
// thread; building, measuring, cleaning, /proc reads, the Trash setting, the quit wait and the
// activity write run on workers and post their results back in order.
#include "SmartScanViewModel.h"

#include "SmartScanRowModel.h"

#include "shell/AppState.h"
#include "shell/ShellFormat.h"
#include "access/AuthorizedScanScope.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "core/FinderTrashSetting.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "services/TrashFailureAlertModel.h"
#include "core/UserPaths.h"
#include "junk/JunkCatalog.h"
#include "junk/JunkEstimateCoordinator.h"
#include "platform/Reveal.h"
#include "rules/JunkRules.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hl {
namespace {

// The group id that startScan and finishScan compare with: a catalog group with this id gets the
// desktop's Trash setting looked up and published along with the result.
const QString trashGroupId = QStringLiteral("sys_trash");

// Utility priority for the calling worker and the threads it starts (they inherit it): the
// walks give way to the window's threads, so drawing never waits for the disk. The pool's own
// low priority changes nothing for ordinary threads on Linux.
void giveWayToTheWindow()
{
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10);
}

// What a finished scan shows: the groups without their empty entries, and no empty group.
QList<JunkItem> withoutEmptyEntries(const QList<JunkItem>& items)
{
    // The loop takes each group by value, so the caller's list stays as it is. With entries of 0,
    // 40 and 0 bytes a group keeps one entry. Positions shift here, so an index made before this
    // call no longer fits and has to be built anew from the returned list.
    QList<JunkItem> kept;
    for (JunkItem item : items) {
        item.entries.erase(std::remove_if(item.entries.begin(), item.entries.end(),
                                          [](const JunkEntry& entry) { return entry.sizeBytes == 0; }),
                           item.entries.end());
        if (!item.entries.isEmpty())
            kept.append(std::move(item));
    }
    return kept;
}

// What a clean leaves: the entries it did not remove, those it emptied in part with the size
// they still hold.
QList<JunkItem> leftAfterClean(const QList<JunkItem>& items, const SmartClean::Result& result)
{
    // For entries A, B and C, with A in cleanedIDs and B in remainingSizes at 300 bytes, the group
    // comes back as B with 300 bytes and C with the size it had. Something skipped or failed is
    // thus kept as well, since it is in neither set.
    QList<JunkItem> kept;
    for (JunkItem item : items) {
        QList<JunkEntry> entries;
        for (JunkEntry entry : std::as_const(item.entries)) {
            if (result.cleanedIDs.contains(entry.id))
                continue;
            if (const auto it = result.remainingSizes.constFind(entry.id); it != result.remainingSizes.constEnd())
                entry.sizeBytes = *it;
            entries.append(std::move(entry));
        }
        item.entries = std::move(entries);
        // A group whose entries are all gone is dropped, so the list never holds a header for
        // nothing.
        if (!item.entries.isEmpty())
            kept.append(std::move(item));
    }
    return kept;
}

// The catalog has two sources. When folders must be authorised, it is built from the resolved
// roots; otherwise the roots are ignored and the current rules are applied to the home directory,
// with developer tools included as the capabilities say.
QList<JunkItem> buildRealCatalog(const DistributionCapabilities& caps, const QStringList& roots)
{
    if (caps.requiresAuthorizedScanFolders)
        return JunkCatalog::build(roots, true);
    return JunkCatalog::build(JunkRulesStore::current().rules, true, std::nullopt, QDateTime::currentDateTime(),
                              UserPaths::home(), caps.supportsDeveloperToolCleanup);
}

// Fills in each callable a caller left empty, so the rest of the class can call them without a
// check. The exception is `record`, which stays empty and is tested where it is used. The defaults
// look AppState up on every call rather than once here, and each one copes with there being no
// AppState.
SmartScanServices withDefaults(SmartScanServices s)
{
    if (!s.capabilities)
        s.capabilities = [] {
            AppState* app = AppState::shared();
            return app ? app->capabilities() : DistributionCapabilities::direct();
        };
    if (!s.scanScreenShown)
        s.scanScreenShown = [] {
            AppState* app = AppState::shared();
            return app && app->screen() == Screen::scan;
        };
    if (!s.applyDefaultCleanableBytes)
        s.applyDefaultCleanableBytes = [](qint64 bytes, const QString& source) {
            if (AppState* app = AppState::shared())
                app->overviewVM()->applyDefaultCleanableBytes(bytes, source);
        };
    if (!s.activity)
        s.activity = []() -> ActivityStore* {
            AppState* app = AppState::shared();
            return app ? &app->activity() : nullptr;
        };
    if (!s.chooseRecommendedScanFolders)
        s.chooseRecommendedScanFolders = [] {
            AppState* app = AppState::shared();
            ScanDirectoryAccessCenter* centre = app ? app->scanDirectoryAccess() : nullptr;
            return centre ? centre->chooseRecommendedScanFolders() : false;
        };
    if (!s.hasAccessCovering)
        s.hasAccessCovering = [](const QString& path) { return AuthorizedScanScope::hasAccessCovering(path); };
    if (!s.buildCatalog)
        s.buildCatalog = buildRealCatalog;
    if (!s.now)
        s.now = [] { return QDateTime::currentDateTime(); };
    if (!s.openTrash)
        s.openTrash = [] { QDesktopServices::openUrl(QUrl(QStringLiteral("trash:///"))); };
    if (!s.reveal)
        s.reveal = [](const QString& path) { platform::Reveal::reveal(path); };
    if (!s.byteText)
        s.byteText = [](qint64 bytes) {
            return ShellFormat::byteText(bytes, LocalizationManager::shared().effectiveCode());
        };
    return s;
}

// Diagnostic metadata carries strings, so flags are written as fixed words that do not follow the
// interface language.
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// Two pools keep long and short work apart: scans and cleans run on m_pool, while polls, quit
// waits and the freeing of old lists run on m_quickPool. A long walk therefore cannot take the
// threads a poll needs.
SmartScanViewModel::SmartScanViewModel(SmartScanServices services, QObject* parent)
    : QObject(parent),
      m_services(withDefaults(std::move(services))),
      m_pool(std::make_unique<QThreadPool>()),
      m_quickPool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(4);
    m_pool->setThreadPriority(QThread::LowPriority);
    m_quickPool->setMaxThreadCount(4);
    // The row model holds a reference to this object and is also its QObject child, so it is
    // deleted along with it.
    m_rows = new SmartScanRowModel(*this, this);
    // Intervals below 50 ms are raised to 50, so a setting of 0 cannot turn the timer into a loop
    // that fires on every pass of the event loop.
    m_runningAppsTimer.setInterval(std::max(50, m_services.runningAppsPollMs));
    connect(&m_runningAppsTimer, &QTimer::timeout, this, &SmartScanViewModel::pollRunningApps);
    // Texts follow the interface language.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, [this] {
        m_rows->rebuild();
        markDisplayChanged();
        if (m_pendingRisk)
            emit pendingRiskChanged();
    });
}

// The workers capture `this`, so both pools must be finished before any member goes away. The flag
// makes a running scan or clean end early; work on the quick pool has no such flag, so a quit wait
// in progress is waited out. Updates still queued at this point are not applied.
SmartScanViewModel::~SmartScanViewModel()
{
    if (m_taskCancelled)
        m_taskCancelled->store(true);
    m_pool->waitForDone();
    m_quickPool->waitForDone();
}

// ---- updates from the workers ----------------------------------------------------------------

void SmartScanViewModel::publish(std::function<void()> update)
{
    // Callable from any thread. The first update posts one call of drainUpdates and later ones
    // just join the queue: a thousand updates sent before the main thread gets round to them cost
    // one posted event. m_drainPosted is read and written under the same lock as the queue.
    std::lock_guard lock(m_updatesMutex);
    m_updates.push_back(std::move(update));
    if (m_drainPosted)
        return;
    m_drainPosted = true;
    QMetaObject::invokeMethod(this, &SmartScanViewModel::drainUpdates, Qt::QueuedConnection);
}

// Applies the workers' updates in the order they were sent, a slice of a few milliseconds at
// a time: thousands of small entries must not hold the main thread, and the screen's texts
// are worked out once per slice, not once per entry.
void SmartScanViewModel::drainUpdates()
{
    // Runs on the main thread. Each update checks its own run id, so nothing has to be removed
    // from the queue when a run is replaced; outdated updates simply do nothing when their turn
    // comes.
    QElapsedTimer slice;
    slice.start();
    // While this is set, markDisplayChanged only notes that something changed. Without it, a slice
    // that applies 200 sizes would emit displayChanged for each of them.
    m_batching = true;
    for (;;) {
        std::function<void()> update;
        {
            std::lock_guard lock(m_updatesMutex);
            if (m_updates.empty()) {
                // Cleared under the lock that saw the queue empty. If it were cleared after
                // unlocking, a worker could add an update in between, find the flag still set,
                // post nothing, and leave its update waiting for the next one.
                m_drainPosted = false;
                break;
            }
            // The time is checked before an update is taken, so one long update can run past the 8
            // ms. The rest is posted to the back of the event queue, which lets input and drawing
            // in between. m_drainPosted stays true, so publish does not post a second drain.
            if (slice.elapsed() >= 8) {
                QMetaObject::invokeMethod(this, &SmartScanViewModel::drainUpdates, Qt::QueuedConnection);
                break;
            }
            update = std::move(m_updates.front());
            m_updates.pop_front();
        }
        // Run outside the lock: workers can go on publishing meanwhile, and an update that itself
        // calls publish does not deadlock on the non-recursive mutex.
        update();
    }
    m_batching = false;
    if (m_displayDirty) {
        m_displayDirty = false;
        emit displayChanged();
    }
}

// Use this instead of emitting displayChanged directly, so that changes made inside a drain are
// gathered into one signal at its end. Outside a drain the signal goes out at once.
void SmartScanViewModel::markDisplayChanged()
{
    if (m_batching)
        m_displayDirty = true;
    else
        emit displayChanged();
}

// ---- observed state -------------------------------------------------------------------------

QString SmartScanViewModel::phaseId() const
{
    switch (m_phase) {
    case ScanPhase::Scanning:
        return QStringLiteral("scanning");
    case ScanPhase::Ready:
        return QStringLiteral("ready");
    case ScanPhase::Cleaning:
        return QStringLiteral("cleaning");
    case ScanPhase::Done:
        return QStringLiteral("done");
    }
    return {};
}

QVariant SmartScanViewModel::cleanFailureValue() const { return TrashFailureAlertModel::wrap(m_cleanFailure); }

QObject* SmartScanViewModel::rowsObject() const { return m_rows; }

QDateTime SmartScanViewModel::now() const { return m_services.now(); }

DistributionCapabilities SmartScanViewModel::capabilities() const { return m_services.capabilities(); }

void SmartScanViewModel::record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                                const DiagnosticMetadata& metadata) const
{
    // A recorder given by the caller replaces the shared diagnostic log; an entry never goes to
    // both.
    if (m_services.record)
        m_services.record(level, category, event, metadata);
    else
        DiagnosticLog::record(level, category, event, metadata);
}

QString SmartScanViewModel::byteText(qint64 bytes) const { return m_services.byteText(bytes); }

void SmartScanViewModel::setPhase(ScanPhase phase)
{
    m_phase = phase;
    emit phaseChanged();
    markDisplayChanged();
}

void SmartScanViewModel::setProgress(double progress)
{
    m_progress = progress;
    emit progressChanged();
}

void SmartScanViewModel::setCurrentPath(const QString& path)
{
    m_currentPath = path;
    emit currentPathChanged();
    markDisplayChanged();
}

// Pairs the groups with an index from entry id to its position, so the first entry of the second
// group is stored as {1, 0}. It reads no member, which is what lets workers call it. The positions
// hold only as long as no group or entry is added, removed or moved; sizes may change freely. If
// an id occurs twice, the later position wins.
SmartScanViewModel::ShownItems SmartScanViewModel::shownItems(QList<JunkItem> items)
{
    // Lists of its own: the main thread writes sizes into them, and a list still shared with a
    // worker's copy would be copied whole at the first write.
    items.detach();
    for (JunkItem& item : items)
        item.entries.detach();
    ShownItems shown;
    for (int g = 0; g < items.size(); ++g) {
        // as_const picks the const operator[], which does not check for a detach; the loop only
        // reads.
        const QList<JunkEntry>& entries = std::as_const(items)[g].entries;
        for (int e = 0; e < entries.size(); ++e)
            shown.index.insert(entries[e].id, {g, e});
    }
    shown.items = std::move(items);
    return shown;
}

void SmartScanViewModel::setItems(QList<JunkItem> items) { setShownItems(shownItems(std::move(items))); }

// The single place where the list is replaced. Items and index are swapped together, because
// entry() and applySize use a position from the index without checking it against the list. The
// rows hold indexes into the list too, so they are rebuilt before any signal lets a listener read
// them.
void SmartScanViewModel::setShownItems(ShownItems shown)
{
    // Ten thousand entries take a while to free: on a worker, as the lists are made there.
    if (m_items.size() > 0) {
        // The captures are evaluated here on the main thread, so the new list is in place before
        // the worker starts; the worker only gets the old one to release.
        m_quickPool->start([old = std::exchange(m_items, std::move(shown.items)),
                            oldIndex = std::exchange(m_entryIndex, std::move(shown.index))]() mutable {
            old = {};
            oldIndex = {};
        });
    } else {
        m_items = std::move(shown.items);
        m_entryIndex = std::move(shown.index);
    }
    // startClean remembers this number and compares it when the clean ends, to learn whether the
    // list it worked from is still the one shown. Sizes written in place do not raise it.
    ++m_itemsVersion;
    m_rows->rebuild();
    emit itemsChanged();
    markDisplayChanged();
}

// The whole set is replaced and the rows are told first, so a listener to selectedChanged finds
// the check marks already up to date. Callers build their new set on a copy of m_selected.
void SmartScanViewModel::setSelected(QSet<QString> selected)
{
    m_selected = std::move(selected);
    m_rows->selectionChanged();
    emit selectedChanged();
    markDisplayChanged();
}

void SmartScanViewModel::setQuitting(bool quitting)
{
    m_quitting = quitting;
    emit quittingChanged();
    markDisplayChanged();
}

// The pointer leads into m_items and goes stale with the next setShownItems; keep the id rather
// than the pointer across anything that may replace the list. An unknown id gives null.
const JunkItem* SmartScanViewModel::group(const QString& groupId) const
{
    for (const JunkItem& item : m_items) {
        if (item.id == groupId)
            return &item;
    }
    return nullptr;
}

// Looks the id up in the index instead of walking the groups, which matters with thousands of
// entries. The same limit holds as for group(): the pointer does not outlive a replacement of the
// list.
const JunkEntry* SmartScanViewModel::entry(const QString& entryId) const
{
    const auto it = m_entryIndex.constFind(entryId);
    if (it == m_entryIndex.constEnd())
        return nullptr;
    return &m_items[it->first].entries[it->second];
}

QList<JunkEntry> SmartScanViewModel::allEntries() const
{
    QList<JunkEntry> all;
    for (const JunkItem& item : m_items)
        all.append(item.entries);
    return all;
}

// Entries that can only be inspected are left out, so the total never promises bytes the clean
// would not take. categoryTotal follows the same rule, which keeps the category sums in line with
// this one.
qint64 SmartScanViewModel::totalBytes() const
{
    qint64 sum = 0;
    for (const JunkItem& item : m_items)
        for (const JunkEntry& entry : item.entries)
            if (entry.cleanupPolicy != JunkCleanupPolicy::InspectOnly)
                sum += entry.sizeBytes;
    return sum;
}

// Counts what is selected by default, not what the user has ticked now; selectedBytes does that.
// This is the figure handed to the overview after a scan and after a clean.
qint64 SmartScanViewModel::defaultCleanableBytes() const
{
    qint64 sum = 0;
    for (const JunkItem& item : m_items)
        for (const JunkEntry& entry : item.entries)
            if (entry.isDefaultSelected())
                sum += entry.sizeBytes;
    return sum;
}

bool SmartScanViewModel::hasScanned() const
{
    // The phase is tested as well because a clean can leave an empty list, and an outside cleanup
    // may have cleared m_lastScan; the Done phase still proves that a scan took place.
    return m_lastScan.has_value() || !m_items.isEmpty() || m_phase == ScanPhase::Done;
}

// Walks the list rather than the selection, so a selected id that no longer has an entry adds
// nothing.
qint64 SmartScanViewModel::selectedBytes() const
{
    qint64 sum = 0;
    for (const JunkItem& item : m_items)
        for (const JunkEntry& entry : item.entries)
            if (m_selected.contains(entry.id))
                sum += entry.sizeBytes;
    return sum;
}

QList<JunkCategory> SmartScanViewModel::categories() const
{
    QList<JunkCategory> shown;
    // The order comes from JunkCategories::all(), not from the order of the groups, and a category
    // without a group is left out.
    for (JunkCategory category : JunkCategories::all()) {
        if (std::any_of(m_items.begin(), m_items.end(), [&](const JunkItem& item) { return item.category == category; }))
            shown.append(category);
    }
    return shown;
}

QList<JunkItem> SmartScanViewModel::items(JunkCategory category) const
{
    QList<JunkItem> inCategory;
    for (const JunkItem& item : m_items)
        if (item.category == category)
            inCategory.append(item);
    return inCategory;
}

qint64 SmartScanViewModel::categoryTotal(JunkCategory category) const
{
    qint64 sum = 0;
    for (const JunkItem& item : m_items) {
        if (item.category != category)
            continue;
        for (const JunkEntry& entry : item.entries)
            if (entry.cleanupPolicy != JunkCleanupPolicy::InspectOnly)
                sum += entry.sizeBytes;
    }
    return sum;
}

// Returns 0 for none, 1 for some and 2 for all, counting cleanable entries only. With three
// cleanable entries, one chosen gives 1 and three give 2. An inspect-only entry does not hold the
// group back from 2.
int SmartScanViewModel::selectionState(const JunkItem& item) const
{
    int cleanable = 0;
    int chosen = 0;
    for (const JunkEntry& entry : item.entries) {
        if (entry.cleanupPolicy == JunkCleanupPolicy::InspectOnly)
            continue;
        ++cleanable;
        if (m_selected.contains(entry.id))
            ++chosen;
    }
    // Tested first because a group with nothing cleanable has 0 chosen of 0, which the comparison
    // below would report as fully selected.
    if (chosen == 0)
        return 0;
    return chosen == cleanable ? 2 : 1;
}

// Lends the last result to the overview only while no run is active and the scan is recent. The
// age is taken in milliseconds and compared in seconds, and an age equal to the limit already
// counts as too old.
std::optional<qint64> SmartScanViewModel::reusableOverviewJunkBytes() const
{
    if (m_isActive || !m_lastScan)
        return std::nullopt;
    // A finish stamped in the future (the clock was set back) is of unknown age: not lent.
    const qint64 ageMs = m_lastScan->msecsTo(now());
    if (ageMs < 0 || double(ageMs) / 1000.0 >= overviewReuseFreshness)
        return std::nullopt;
    return defaultCleanableBytes();
}

// ---- running applications -------------------------------------------------------------------

void SmartScanViewModel::observeRunningAppsIfNeeded()
{
    // Both startIfNeeded and startScan call this, so the flag keeps the timer from being started
    // again. The first poll is made at once instead of one interval later.
    if (m_observingApps)
        return;
    m_observingApps = true;
    pollRunningApps();
    m_runningAppsTimer.start();
}

// If the previous read is still under way, this tick is dropped rather than queued, so slow reads
// cannot pile up. The flag is set and cleared on the main thread and needs no lock.
void SmartScanViewModel::pollRunningApps()
{
    if (m_pollInFlight)
        return;
    m_pollInFlight = true;
    // Raised before the worker starts and lowered after it has posted its result. waitForIdle
    // relies on that order: a count of zero means the results are already in the event queue.
    ++m_outstanding;
    (void)QtConcurrent::run(m_quickPool.get(), [this] {
        QList<platform::RunningApplication> apps = RunningAppGuard::runningApplications();
        QMetaObject::invokeMethod(this, [this, apps = std::move(apps)] {
            m_pollInFlight = false;
            setRunningApps(apps);
        }, Qt::QueuedConnection);
        --m_outstanding;
    });
}

// Applications without a bundle identifier stay in the list but not in the id set, which is what
// isBlocked compares with.
void SmartScanViewModel::setRunningApps(const QList<platform::RunningApplication>& apps)
{
    QSet<QString> ids;
    for (const platform::RunningApplication& app : apps)
        if (app.bundleIdentifier)
            ids.insert(*app.bundleIdentifier);
    // Stored even when the ids are the same, because a restarted application keeps its id while
    // its process changes, and blockingNames reads this list. Rows and listeners are told only
    // when the set of ids differs, so a quiet poll redraws nothing.
    m_runningApps = apps;
    if (ids == m_runningBundleIDs)
        return;
    m_runningBundleIDs = ids;
    m_rows->runningAppsChanged();
    emit runningBundleIDsChanged();
}

bool SmartScanViewModel::isBlocked(const JunkEntry& entry) const
{
    return RunningAppGuard::isBlocked(entry, m_runningBundleIDs);
}

QStringList SmartScanViewModel::blockingNames(const JunkEntry& entry) const
{
    return RunningAppGuard::displayNames(RunningAppGuard::blockingApps({entry}, m_runningApps));
}

// ---- scan run -------------------------------------------------------------------------------

bool SmartScanViewModel::authorizationMissing(const DistributionCapabilities& caps) const
{
    // The home directory alone decides: access that covers only some folder below it still counts
    // as missing. Without the requirement the access check is not made at all.
    return caps.requiresAuthorizedScanFolders
           && !m_services.hasAccessCovering(QDir::cleanPath(UserPaths::home()));
}

// For showing the screen: scans unless a run is active or the last result is still fresh. When
// access is missing, it sets the screen to ask for it but leaves the list and the last scan time
// alone, whereas startScan clears them.
void SmartScanViewModel::startIfNeeded()
{
    observeRunningAppsIfNeeded();
    if (m_isActive)
        return;
    if (authorizationMissing(capabilities())) {
        m_needsScanFolderAuthorization = true;
        emit needsScanFolderAuthorizationChanged();
        setPhase(ScanPhase::Ready);
        setProgress(0);
        setCurrentPath({});
        m_cleanedBytes = 0;
        m_remainingAfterCleanCount = 0;
        emit resultChanged();
        return;
    }
    if (m_lastScan) {
        // A finish stamped in the future is of unknown age: scan again.
        const qint64 ageMs = m_lastScan->msecsTo(now());
        if (ageMs >= 0 && double(ageMs) / 1000.0 < freshness)
            return;
    }
    startScan();
}

// Asks the running task to stop and does not wait for it. The worker holds its own reference to
// the flag, so dropping ours is fine. Late updates from that task are kept out by the new run ids
// its callers set, not by this flag.
void SmartScanViewModel::cancelTask()
{
    if (m_taskCancelled) {
        m_taskCancelled->store(true);
        m_taskCancelled.reset();
    }
}

// Starts a new run and replaces whatever is running, a clean included. The main thread resets the
// visible state, then one worker builds the catalog, measures it and publishes prepareScan, one
// path and one size per entry, and finally finishScan.
void SmartScanViewModel::startScan()
{
    observeRunningAppsIfNeeded();
    const DistributionCapabilities caps = capabilities();
    if (authorizationMissing(caps)) {
        record(DiagnosticLevel::Notice, DiagnosticCategory::Permission, QStringLiteral("smart_scan_authorization_required"));
        cancelTask();
        // New ids on both sides turn every update still queued from an earlier scan or clean into
        // a no-op, so nothing can refill the list that is cleared below.
        m_scanID = QUuid::createUuid();
        m_cleanID = QUuid::createUuid();
        m_isActive = false;
        m_expanded.clear();
        setItems({});
        setSelected({});
        emit expandedChanged();
        setProgress(0);
        setCurrentPath({});
        m_cleanedBytes = 0;
        m_remainingAfterCleanCount = 0;
        emit resultChanged();
        setPhase(ScanPhase::Ready);
        m_needsScanFolderAuthorization = true;
        emit needsScanFolderAuthorizationChanged();
        m_lastScan.reset();
        markDisplayChanged();
        return;
    }
    cancelTask();
    m_cleanID = QUuid::createUuid();
    m_scanID = QUuid::createUuid();
    // Still set from the run that was just cancelled: finishScan and finishClean clear it, but a
    // replaced run never gets past their id check.
    if (m_isActive)
        record(DiagnosticLevel::Notice, DiagnosticCategory::Scan, QStringLiteral("smart_scan_previous_task_cancelled"));
    m_isActive = true;
    m_scanStartedAt = now();

    m_needsScanFolderAuthorization = false;
    emit needsScanFolderAuthorizationChanged();
    // The previous list stays in place under the new phase until prepareScan swaps in the fresh
    // catalog, so a slow build does not leave the screen empty.
    setPhase(ScanPhase::Scanning);
    setProgress(0);
    m_cleanedBytes = 0;
    m_remainingAfterCleanCount = 0;
    emit resultChanged();
    setCurrentPath({});
    // Cleared before the rebuild, so that the rows are laid out for closed groups and match what
    // expandedChanged then announces.
    m_expanded.clear();
    m_rows->rebuild();
    emit expandedChanged();

    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("smart_scan_started"),
           {{QStringLiteral("authorized_scope"), boolText(caps.requiresAuthorizedScanFolders)}});

    // Each run has a flag of its own. One shared flag reset for the new run would also tell the
    // old worker, which may not have looked at it yet, to carry on.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_taskCancelled = cancelled;
    const QUuid scanID = m_scanID;
    const auto build = m_services.buildCatalog;
    ++m_outstanding;
    (void)QtConcurrent::run(m_pool.get(), [this, caps, cancelled, scanID, build] {
        giveWayToTheWindow();
        const CancelCheck isCancelled = [cancelled] { return cancelled->load(); };
        std::optional<bool> trashSetting;
        std::optional<ShownItems> measuredItems;
        AuthorizedScanScope::withResolvedRootsSync([&](const QStringList& roots) {
            const QList<JunkItem> catalog = build(caps, roots);
            // Copied, indexed and its default selection worked out here: the main thread only
            // takes them over.
            {
                // The default selection is taken from the catalog before anything is measured;
                // finishScan later drops the ids whose entries turned out to be empty.
                QSet<QString> chosen;
                for (const JunkItem& item : catalog)
                    for (const JunkEntry& entry : item.entries)
                        if (entry.isDefaultSelected())
                            chosen.insert(entry.id);
                publish([this, scanID, shown = shownItems(catalog), chosen = std::move(chosen)]() mutable {
                    prepareScan(std::move(shown), std::move(chosen), scanID);
                });
            }
            qsizetype count = 0;
            for (const JunkItem& item : catalog)
                count += item.entries.size();
            // Entries are measured a few at a time (each walk is itself parallel), and their
            // results are published strictly in catalog order: path, then size, entry by entry.
            struct Work {
                const JunkItem* item;
                const JunkEntry* entry;
            };
            // The pointers lead into `catalog`, which is const and lives until the measuring
            // threads are joined at the end of this callback.
            std::vector<Work> work;
            work.reserve(std::size_t(count));
            for (const JunkItem& item : catalog)
                for (const JunkEntry& entry : item.entries)
                    work.push_back({&item, &entry});
            std::vector<qint64> sizes(work.size(), 0);
            // One flag per entry tells a measured size of 0 from one not measured yet. Sizes and
            // flags are written and read under the mutex.
            std::vector<char> measured(work.size(), 0);
            std::mutex mutex;
            std::condition_variable ready;
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> measurers;
            // No more threads than entries. An empty catalog starts none, the loops below do
            // nothing, and since 0 of 0 entries were published the run still ends with a valid
            // empty list.
            const std::size_t parallel = std::min<std::size_t>(work.size(), 4);
            for (std::size_t t = 0; t < parallel; ++t) {
                measurers.emplace_back([&] {
                    // Each thread claims the next index atomically, so no entry is measured twice.
                    // Four threads begin with entries 0 to 3, and the first to finish takes entry
                    // 4; one huge folder holds up a single thread.
                    for (std::size_t k = next++; k < work.size() && !isCancelled(); k = next++) {
                        const qint64 size = JunkCatalog::size(*work[k].entry, isCancelled);
                        std::lock_guard lock(mutex);
                        sizes[k] = size;
                        measured[k] = 1;
                        ready.notify_all();
                    }
                });
            }
            // Publishes in catalog order whatever order the sizes arrive in: if entry 2 is
            // measured before entry 0, its size waits in `sizes` until entries 0 and 1 have been
            // sent.
            bool trashHoldsSomething = false;
            std::size_t published = 0;
            for (std::size_t i = 0; i < work.size(); ++i) {
                if (isCancelled())
                    break;
                const JunkItem& item = *work[i].item;
                const JunkEntry& entry = *work[i].entry;
                // Queued, never awaited: the walks go on while the screen draws.
                publish([this, scanID, path = entry.url] {
                    if (scanID == m_scanID)
                        setCurrentPath(path);
                });
                qint64 size = 0;
                {
                    std::unique_lock lock(mutex);
                    // Cancelling sets a flag but wakes nobody, so the wait is cut into steps of 20
                    // ms after which the flag is looked at again.
                    while (!measured[i] && !isCancelled())
                        ready.wait_for(lock, std::chrono::milliseconds(20));
                    // The wait ended because of a cancel and there is no size for this entry.
                    // Leaving the loop keeps `published` short of the total, so no finished list
                    // is made from incomplete sizes.
                    if (!measured[i])
                        break;
                    size = sizes[i];
                }
                if (item.id == trashGroupId && size > 0)
                    trashHoldsSomething = true;
                // Progress counts entries, not bytes: after the second of four it stands at 0.5.
                // The loop body runs only when there is an entry, so count is not zero here.
                const double fraction = double(i + 1) / double(count);
                publish([this, scanID, groupId = item.id, entryId = entry.id, size, fraction] {
                    applySize(scanID, groupId, entryId, size, fraction);
                });
                ++published;
            }
            // Joined on every way out of the loop, cancelled or not: the threads use locals of
            // this callback by reference, and destroying a std::thread that is still joinable ends
            // the program.
            for (std::thread& measurer : measurers)
                measurer.join();
            // The finished list, made here as the main thread makes it from the sizes it was
            // sent, so that it only takes it over.
            if (published == work.size() && !isCancelled()) {
                ShownItems replayed = shownItems(catalog);
                for (std::size_t i = 0; i < work.size(); ++i) {
                    const auto it = replayed.index.constFind(work[i].entry->id);
                    // The same test on id and group as in applySize, so this list carries exactly
                    // the sizes the main thread has been shown.
                    if (it != replayed.index.constEnd() && replayed.items[it->first].id == work[i].item->id)
                        replayed.items[it->first].entries[it->second].sizeBytes = sizes[i];
                }
                // Indexed again after the empty entries are gone, since their removal moved the
                // positions of those that remain.
                measuredItems = shownItems(withoutEmptyEntries(replayed.items));
            }
            // The desktop's setting costs a child process: asked here, and only when the
            // Trash group will be shown.
            if (trashHoldsSomething && !isCancelled())
                trashSetting = FinderTrashSetting::autoRemovesOldItems();
        });
        // Sent after a cancelled run too. It stands behind all the sizes in the queue, and
        // finishScan itself discards it if the run has been replaced.
        publish([this, scanID, trashSetting, measured = std::move(measuredItems)]() mutable {
            finishScan(scanID, trashSetting, std::move(measured));
        });
        --m_outstanding;
    });
}

// Puts the unmeasured catalog on show, so that the sizes which follow in the queue find their
// entries through the index.
void SmartScanViewModel::prepareScan(ShownItems catalog, QSet<QString> chosen, const QUuid& scanID)
{
    if (scanID != m_scanID)
        return;
    setShownItems(std::move(catalog));
    setSelected(std::move(chosen));
}

void SmartScanViewModel::applySize(const QUuid& scanID, const QString& groupId, const QString& entryId, qint64 size,
                                   double progress)
{
    if (scanID != m_scanID)
        return;
    const auto it = m_entryIndex.constFind(entryId);
    // The index gives the position and the group id confirms it; an entry that is not found there
    // is passed over, while the progress still moves on. The size is written in place, so no
    // position changes and the rows need no rebuild.
    if (it != m_entryIndex.constEnd() && m_items[it->first].id == groupId) {
        m_items[it->first].entries[it->second].sizeBytes = size;
        m_rows->entrySizeChanged(groupId, entryId);
        emit entrySizeChanged(groupId, entryId);
        markDisplayChanged();
    }
    setProgress(progress);
}

void SmartScanViewModel::finishScan(const QUuid& scanID, std::optional<bool> trashSetting,
                                    std::optional<ShownItems> measured)
{
    if (scanID != m_scanID)
        return;
    // Normally the worker has prepared the list. If it did not, the same filter is applied to the
    // sizes collected here, which costs the main thread time but gives the same kind of result.
    ShownItems kept = measured ? std::move(*measured) : shownItems(withoutEmptyEntries(m_items));
    const bool hasTrash = std::any_of(kept.items.begin(), kept.items.end(),
                                      [](const JunkItem& item) { return item.id == trashGroupId; });
    if (hasTrash) {
        // No answer counts as no automatic emptying. The setting is stored before setShownItems
        // because the row rebuild inside it decides on the Trash tip.
        m_finderAutoEmptiesTrash = trashSetting.value_or(false);
        emit finderAutoEmptiesTrashChanged();
    }
    // The rows are built once, with the Trash tip as the setting now says.
    setShownItems(std::move(kept));
    // Selected ids whose entries were dropped as empty are removed, so that a selection of nothing
    // visible cannot keep the clean button enabled. Choices made during the scan are kept.
    QSet<QString> surviving;
    for (const QString& id : std::as_const(m_selected))
        if (m_entryIndex.contains(id))
            surviving.insert(id);
    setSelected(std::move(surviving));

    setProgress(1.0);
    setPhase(ScanPhase::Ready);
    setCurrentPath({});
    m_lastScan = now();
    m_isActive = false;
    // Clamped at zero, as the wall clock may have been set back while the scan ran.
    const qint64 durationMs = m_scanStartedAt ? std::max<qint64>(0, m_scanStartedAt->msecsTo(now())) : 0;
    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("smart_scan_completed"),
           {{QStringLiteral("item_count"), QString::number(m_items.size())},
            {QStringLiteral("entry_count"), QString::number(m_entryIndex.size())},
            {QStringLiteral("total_bytes"), QString::number(totalBytes())},
            {QStringLiteral("default_cleanable_bytes"), QString::number(defaultCleanableBytes())},
            {QStringLiteral("duration_ms"), QString::number(durationMs)}});
    m_scanStartedAt.reset();
    // Said again because the last scan time and the active flag changed after setPhase, and texts
    // such as the rescan title depend on them.
    markDisplayChanged();
    m_services.applyDefaultCleanableBytes(defaultCleanableBytes(), QStringLiteral("smart_scan"));
    JunkCleanableDataNotifier::shared().post();
}

// The sizes shown may no longer be right, so the last scan stops counting as fresh. A visible
// screen scans again at once; otherwise the next startIfNeeded does it. During a clean no scan is
// started, because startScan would cancel the clean.
void SmartScanViewModel::invalidateAfterExternalCleanup()
{
    m_lastScan.reset();
    markDisplayChanged();
    if (m_services.scanScreenShown() && m_phase != ScanPhase::Cleaning)
        startScan();
}

// ---- selection ------------------------------------------------------------------------------

void SmartScanViewModel::toggleItem(const JunkItem& item)
{
    // Inspect-only entries are never touched. A group that is partly selected becomes fully
    // selected: with one of three chosen the state is 1 and all three are inserted; a second call
    // finds state 2 and removes them.
    const QList<JunkEntry> cleanable = item.cleanableEntries();
    if (cleanable.isEmpty())
        return;
    QSet<QString> next = m_selected;
    const bool all = selectionState(item) == 2;
    for (const JunkEntry& entry : cleanable) {
        if (all)
            next.remove(entry.id);
        else
            next.insert(entry.id);
    }
    setSelected(std::move(next));
}

void SmartScanViewModel::toggleEntry(const JunkEntry& entry)
{
    if (entry.cleanupPolicy == JunkCleanupPolicy::InspectOnly)
        return;
    QSet<QString> next = m_selected;
    // remove() reports whether the id was there, so a failed removal means it was not selected and
    // is to be added.
    if (!next.remove(entry.id))
        next.insert(entry.id);
    setSelected(std::move(next));
}

void SmartScanViewModel::toggleExpand(const QString& groupId)
{
    // Being in the set means open. Only this group's rows are laid out again, not the whole list.
    if (!m_expanded.remove(groupId))
        m_expanded.insert(groupId);
    m_rows->groupBlockChanged(groupId);
    emit expandedChanged();
}

void SmartScanViewModel::toggleSizeOrder(const QString& groupId)
{
    const JunkItem* item = group(groupId);
    // With fewer than two entries there is no order to turn round. Being in m_sizeAscending means
    // ascending, so descending is the order a group starts with.
    if (!item || item->entries.size() < 2)
        return;
    if (!m_sizeAscending.remove(groupId))
        m_sizeAscending.insert(groupId);
    m_rows->groupBlockChanged(groupId);
    emit sizeOrderChanged(groupId);
}

// ---- clean run ------------------------------------------------------------------------------

QList<platform::RunningApplication> SmartScanViewModel::runningAppsBlockingSelection() const
{
    QList<JunkEntry> chosen;
    for (const JunkItem& item : m_items)
        for (const JunkEntry& entry : item.entries)
            if (m_selected.contains(entry.id))
                chosen.append(entry);
    return RunningAppGuard::blockingApps(chosen);
}

// Asks the applications to quit on a worker and calls `done` on the main thread with the names of
// those still running. The running list is refreshed first, so `done` already sees the new blocked
// state.
void SmartScanViewModel::quitApps(const QList<platform::RunningApplication>& apps, std::function<void(QStringList)> done)
{
    const double timeout = m_services.quitTimeoutSeconds;
    ++m_outstanding;
    (void)QtConcurrent::run(m_quickPool.get(), [this, apps, timeout, done = std::move(done)] {
        // Each application carries its (pid, start time): one that ended, or whose pid now
        // names another process, is neither asked nor waited for.
        QList<platform::RunningApplication> alive;
        for (const platform::RunningApplication& app : apps)
            if (!app.isTerminated())
                alive.append(app);
        // With nobody left to ask, the empty list is passed on and the wait is skipped.
        const QList<platform::RunningApplication> left = alive.isEmpty() ? alive : RunningAppGuard::quitAndWait(alive, timeout);
        QList<platform::RunningApplication> now = RunningAppGuard::runningApplications();
        QMetaObject::invokeMethod(this, [this, left, now = std::move(now), done] {
            setRunningApps(now);
            // Checked once more on the main thread, since an application may have ended between
            // the end of the wait and this call.
            QList<platform::RunningApplication> still;
            for (const platform::RunningApplication& app : left)
                if (!app.isTerminated())
                    still.append(app);
            done(RunningAppGuard::displayNames(still));
        }, Qt::QueuedConnection);
        --m_outstanding;
    });
}

// Cleans what is selected in the list shown. The worker deletes, writes the activity entry and
// prepares the remaining list; finishClean then takes the outcome over.
void SmartScanViewModel::startClean()
{
    // A clean starts from a shown result only: never over a running scan.
    if (m_phase != ScanPhase::Ready || m_isActive)
        return;
    // Collected from the list rather than from the ids, so a selected id without an entry is
    // ignored and the entries go to the clean in list order.
    QList<JunkEntry> list;
    for (const JunkItem& item : m_items)
        for (const JunkEntry& entry : item.entries)
            if (m_selected.contains(entry.id))
                list.append(entry);
    if (list.isEmpty())
        return;
    cancelTask();
    m_cleanID = QUuid::createUuid();
    // A scan that might still be winding down must not finish into this clean.
    m_scanID = QUuid::createUuid();
    m_isActive = true;
    m_cleanStartedAt = now();
    setPhase(ScanPhase::Cleaning);
    setProgress(0);
    m_movedToTrashBytes = 0;
    m_skippedRunningCount = 0;
    emit resultChanged();
    const DistributionCapabilities caps = capabilities();
    record(DiagnosticLevel::Info, DiagnosticCategory::Cleanup, QStringLiteral("smart_clean_started"),
           {{QStringLiteral("selected_count"), QString::number(list.size())},
            {QStringLiteral("selected_bytes"), QString::number(selectedBytes())},
            {QStringLiteral("authorized_scope"), boolText(caps.requiresAuthorizedScanFolders)}});

    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_taskCancelled = cancelled;
    const QUuid cleanID = m_cleanID;
    // Fetched on the main thread because the lookup goes through AppState. The worker keeps the
    // bare pointer, so the store has to live until the worker is done.
    ActivityStore* activity = m_services.activity();
    const auto byteTextOf = m_services.byteText;
    const QString home = UserPaths::home();
    // Taken together with the version number: the copy is what the worker subtracts the cleaned
    // entries from, and the number tells later whether that still matches the screen.
    const QList<JunkItem> shownNow = m_items;
    const quint64 shownVersion = m_itemsVersion;
    ++m_outstanding;
    (void)QtConcurrent::run(m_pool.get(), [this, list, caps, cancelled, cleanID, activity, byteTextOf, home, shownNow,
                                     shownVersion] {
        giveWayToTheWindow();
        SmartClean::Hooks hooks;
        hooks.home = home;
        hooks.isCancelled = [cancelled] { return cancelled->load(); };
        hooks.progress = [this, cleanID](const QString& path, double fraction) {
            publish([this, cleanID, path, fraction] { applyCleanProgress(cleanID, path, fraction); });
        };
        SmartClean::Result result;
        // The authorised roots are not needed as arguments, but the clean has to run inside this
        // call to work within the resolved scope.
        if (caps.requiresAuthorizedScanFolders)
            result = AuthorizedScanScope::withResolvedRootsSync([&](const QStringList&) { return SmartClean::cleanEntries(list, hooks); });
        else
            result = SmartClean::cleanEntries(list, hooks);
        // What was removed is recorded even when a newer run has replaced this one, or a quit
        // stopped it inside an entry: the deletions happened. Such a run is told as partly done.
        if (SmartClean::removedAnything(result) && activity) {
            QStringList paths;
            for (const QString& id : std::as_const(result.cleanedIDs))
                paths.append(UserPaths::abbreviated(id));
            activity->add(ActivityType::Clean, QStringLiteral("清理系统与应用垃圾"),
                          SmartClean::activityDetail(result, [&](std::int64_t b) { return byteTextOf(b); }),
                          SmartClean::activityStatus(result), paths);
        }
        // What is left to show, worked out here for the list the clean started from; the main
        // thread takes it over unless its list changed meanwhile.
        publish([this, result, cleanID, left = shownItems(leftAfterClean(shownNow, result)), shownVersion]() mutable {
            // The versions are compared when the update runs on the main thread, not when the
            // worker sends it. If the list has been replaced by then, the prepared one is
            // discarded and finishClean works the remainder out from the current list.
            finishClean(result, cleanID, shownVersion == m_itemsVersion ? std::optional(std::move(left)) : std::nullopt);
        });
        --m_outstanding;
    });
}

void SmartScanViewModel::applyCleanProgress(const QUuid& cleanID, const QString& path, double fraction)
{
    // Progress of a replaced clean is dropped, so it cannot overwrite the path or the bar of a
    // newer run.
    if (cleanID != m_cleanID)
        return;
    setCurrentPath(path);
    setProgress(fraction);
}

void SmartScanViewModel::finishClean(const SmartClean::Result& result, const QUuid& cleanID, std::optional<ShownItems> left)
{
    // Only the display is skipped for a replaced run; its activity entry has already been written
    // by the worker.
    if (cleanID != m_cleanID)
        return;
    m_cleanedBytes = result.freedBytes;
    m_movedToTrashBytes = result.movedToTrashBytes;
    m_skippedRunningCount = result.skippedRunningCount;
    m_remainingAfterCleanCount = int(result.remainingSizes.size());
    emit resultChanged();
    // Only permission failures raise the alert, told as a count and the first message. A clean
    // without any clears the alert left by an earlier one.
    if (result.failures.permissionFailedCount >= 1) {
        TrashFailure failure;
        failure.failedCount = result.failures.permissionFailedCount;
        failure.permissionDenied = true;
        failure.firstMessage = result.failures.firstPermissionMessage.value_or(QString());
        failure.permanent = true;
        m_cleanFailure = failure;
    } else {
        m_cleanFailure.reset();
    }
    emit cleanFailureChanged();

    setShownItems(left ? std::move(*left) : shownItems(leftAfterClean(m_items, result)));
    // Only fully cleaned entries lose their tick. One that was emptied in part, or skipped, stays
    // selected along with its row.
    QSet<QString> next = m_selected;
    for (const QString& id : result.cleanedIDs)
        next.remove(id);
    setSelected(std::move(next));

    setProgress(1.0);
    // Done is not Ready, and startClean accepts only Ready, so another clean needs a new scan
    // first.
    setPhase(ScanPhase::Done);
    setCurrentPath({});
    m_isActive = false;
    const QDateTime end = now();
    // A missing start time falls back to the end and gives 0; a clock set back is clamped to 0 as
    // well.
    const qint64 durationMs = std::max<qint64>(0, m_cleanStartedAt.value_or(end).msecsTo(end));
    record(DiagnosticLevel::Info, DiagnosticCategory::Cleanup, QStringLiteral("smart_clean_completed"),
           {{QStringLiteral("cleaned_count"), QString::number(result.cleanedIDs.size())},
            {QStringLiteral("remaining_partial_count"), QString::number(result.remainingSizes.size())},
            {QStringLiteral("freed_bytes"), QString::number(result.freedBytes)},
            {QStringLiteral("moved_to_trash_bytes"), QString::number(result.movedToTrashBytes)},
            {QStringLiteral("skipped_running_count"), QString::number(result.skippedRunningCount)},
            {QStringLiteral("duration_ms"), QString::number(durationMs)}});
    m_cleanStartedAt.reset();
    markDisplayChanged();
    m_services.applyDefaultCleanableBytes(defaultCleanableBytes(), QStringLiteral("smart_clean"));
    JunkCleanableDataNotifier::shared().post();
}

// ---- the screen's decisions -----------------------------------------------------------------

void SmartScanViewModel::scanOrAuthorize()
{
    // The folder chooser opens only when access is missing, and declining it leaves everything as
    // it was. startScan checks the access again, so choosing a folder that does not cover the home
    // directory ends in its authorisation state.
    if (authorizationMissing(capabilities()) && !m_services.chooseRecommendedScanFolders())
        return;
    startScan();
}

void SmartScanViewModel::authorizeAndScan()
{
    if (m_services.chooseRecommendedScanFolders())
        startScan();
}

void SmartScanViewModel::requestToggleItem(const QString& groupId)
{
    const JunkItem* item = group(groupId);
    if (!item || item->cleanableEntries().isEmpty() || m_phase != ScanPhase::Ready)
        return;
    // A question is asked only when the click would select. Clearing a fully selected group goes
    // through at once, even if it holds risky entries.
    const bool selects = selectionState(*item) != 2;
    const bool risky = std::any_of(item->entries.begin(), item->entries.end(),
                                   [](const JunkEntry& entry) { return entry.safety == Safety::Risky; });
    if (selects && risky) {
        // Holds the group's id and texts rather than a pointer, because the list may be replaced
        // while the question is open.
        m_pendingRisk = PendingRisk{item->name, item->desc, true, groupId};
        emit pendingRiskChanged();
        return;
    }
    toggleItem(*item);
}

void SmartScanViewModel::requestToggleEntry(const QString& entryId)
{
    const JunkEntry* found = entry(entryId);
    if (!found || found->cleanupPolicy == JunkCleanupPolicy::InspectOnly || m_phase != ScanPhase::Ready)
        return;
    // Deselecting never asks, and neither does selecting an entry that is not risky.
    if (m_selected.contains(entryId) || found->safety != Safety::Risky) {
        toggleEntry(*found);
        return;
    }
    m_pendingRisk = PendingRisk{found->name, {}, false, entryId};
    emit pendingRiskChanged();
}

void SmartScanViewModel::confirmRisk()
{
    if (!m_pendingRisk)
        return;
    // Copied before the reset, which destroys the original. The question is closed first, so
    // listeners no longer see it when the selection changes.
    const PendingRisk pending = *m_pendingRisk;
    m_pendingRisk.reset();
    emit pendingRiskChanged();
    // The result may have changed under the alert: act on what is there now.
    if (pending.group) {
        if (const JunkItem* item = group(pending.id))
            toggleItem(*item);
    } else if (const JunkEntry* found = entry(pending.id)) {
        toggleEntry(*found);
    }
}

void SmartScanViewModel::cancelRisk()
{
    if (!m_pendingRisk)
        return;
    m_pendingRisk.reset();
    emit pendingRiskChanged();
}

QVariant SmartScanViewModel::pendingRiskValue() const
{
    if (!m_pendingRisk)
        return {};
    const PendingRisk& p = *m_pendingRisk;
    // A group's question carries its description after the warning; an entry's question has none
    // and uses the plain sentence.
    const QString message = p.group
        ? uiFormat(QStringLiteral("此项不可再生，清理将彻底删除、不可恢复。%@"), {ui(p.desc)})
        : ui(QStringLiteral("此项不可再生，清理将彻底删除、不可恢复。"));
    return QVariantMap{{QStringLiteral("title"), uiFormat(QStringLiteral("确认勾选「%@」？"), {ui(p.name)})},
                       {QStringLiteral("message"), message}};
}

QVariant SmartScanViewModel::pendingQuitValue() const
{
    if (!m_pendingQuit)
        return {};
    return QVariantMap{
        {QStringLiteral("title"),
         uiFormat(QStringLiteral("%@ 正在运行"), {RunningAppGuard::displayNames(*m_pendingQuit).join(ui(QStringLiteral("、")))})},
        {QStringLiteral("message"),
         ui(QStringLiteral("部分已勾选的缓存需要先退出对应 App 才能安全清理。Harrowlight 会请求 App 正常退出，不会强制结束；未退出的 App 对应项将被跳过。"))},
    };
}

void SmartScanViewModel::requestClean()
{
    // m_checkingBlockers stops a second click from starting another check, and with it a second
    // clean, while the first is still reading processes.
    if (!cleanEnabled() || m_checkingBlockers)
        return;
    QList<JunkEntry> chosen;
    for (const JunkItem& item : m_items)
        for (const JunkEntry& entry : item.entries)
            if (m_selected.contains(entry.id))
                chosen.append(entry);
    // The /proc listing is read on a worker; the button stays put meanwhile.
    m_checkingBlockers = true;
    ++m_outstanding;
    (void)QtConcurrent::run(m_quickPool.get(), [this, chosen] {
        QList<platform::RunningApplication> apps = RunningAppGuard::blockingApps(chosen);
        QMetaObject::invokeMethod(this, [this, apps = std::move(apps)] {
            m_checkingBlockers = false;
            // Nothing blocks the selection, so no question is needed; beginClean tests the phase
            // and the selection again, as both may have changed during the check.
            if (apps.isEmpty()) {
                beginClean();
                return;
            }
            // If the selection was emptied or a new scan began meanwhile, the question would be
            // about something no longer on offer.
            if (!cleanEnabled())
                return;
            m_pendingQuit = apps;
            emit pendingQuitChanged();
        }, Qt::QueuedConnection);
        --m_outstanding;
    });
}

void SmartScanViewModel::quitAndClean()
{
    if (!m_pendingQuit)
        return;
    // Copied before the reset, since the list is still needed to ask these applications to quit.
    const QList<platform::RunningApplication> apps = *m_pendingQuit;
    m_pendingQuit.reset();
    emit pendingQuitChanged();
    quitThenClean(apps);
}

void SmartScanViewModel::skipBlockedAndClean()
{
    // Acts only on an open question, so a second confirmation does nothing. The blocked entries
    // stay selected and go to the clean with the rest.
    if (!m_pendingQuit)
        return;
    m_pendingQuit.reset();
    emit pendingQuitChanged();
    beginClean();
}

void SmartScanViewModel::cancelQuit()
{
    if (!m_pendingQuit)
        return;
    m_pendingQuit.reset();
    emit pendingQuitChanged();
}

void SmartScanViewModel::quitThenClean(const QList<platform::RunningApplication>& apps)
{
    setQuitting(true);
    // The names of applications that stayed open are ignored: the clean goes ahead either way.
    // Quitting is switched off first, so the button's text goes straight on to the cleaning state.
    quitApps(apps, [this](const QStringList&) {
        setQuitting(false);
        beginClean();
    });
}

void SmartScanViewModel::beginClean()
{
    // The quit wait and the blocker check both take time, so the conditions are tested anew before
    // anything is deleted.
    if (m_phase != ScanPhase::Ready || m_selected.isEmpty())
        return;
    startClean();
}

void SmartScanViewModel::dismissCleanFailure()
{
    if (!m_cleanFailure)
        return;
    m_cleanFailure.reset();
    emit cleanFailureChanged();
}

void SmartScanViewModel::screenHidden()
{
    // Open questions are withdrawn with the screen, so neither can be confirmed later against a
    // changed list. A running scan or clean goes on.
    cancelRisk();
    cancelQuit();
}

void SmartScanViewModel::revealEntry(const QString& entryId)
{
    // A tool's entry without a place (a Docker engine with no Docker Desktop folder) has
    // nothing to show.
    if (const JunkEntry* found = entry(entryId); found && !found->url.isEmpty())
        m_services.reveal(found->url);
}

void SmartScanViewModel::openTrash() { m_services.openTrash(); }

// ---- texts ----------------------------------------------------------------------------------

QString SmartScanViewModel::subtitle() const
{
    switch (m_phase) {
    case ScanPhase::Scanning:
        return ui(QStringLiteral("正在按类别扫描可清理的缓存、日志与残留…"));
    case ScanPhase::Ready:
        return ui(QStringLiteral("可清理项需主动勾选；下载压缩包与截图会移入废纸篓，可恢复。"));
    case ScanPhase::Cleaning:
        return ui(QStringLiteral("正在清理所选项目…"));
    case ScanPhase::Done:
        // One reason is told at a time and skipped applications come first: with 2 skipped and 3
        // left in part, the text mentions the 2. resultLine keeps the same order.
        if (m_skippedRunningCount >= 1)
            return uiFormat(QStringLiteral("本次已清理 %@，另有 %lld 项因 App 正在运行未清理。"),
                            {byteText(m_cleanedBytes), QString::number(m_skippedRunningCount)});
        if (m_remainingAfterCleanCount >= 1)
            return uiFormat(QStringLiteral("本次已清理 %@，另有 %lld 项未能清理。"),
                            {byteText(m_cleanedBytes), QString::number(m_remainingAfterCleanCount)});
        return uiFormat(QStringLiteral("本次已清理 %@，可再次扫描确认。"), {byteText(m_cleanedBytes)});
    }
    return {};
}

QString SmartScanViewModel::barText() const
{
    // Anything but the Cleaning phase gets the scanning prefix. Until the first path arrives, an
    // ellipsis stands in for it.
    const QString prefix = ui(m_phase == ScanPhase::Cleaning ? QStringLiteral("正在清理  ") : QStringLiteral("正在扫描  "));
    return prefix + (m_currentPath.isEmpty() ? QStringLiteral("…") : m_currentPath);
}

QString SmartScanViewModel::footerMain() const
{
    return uiFormat(QStringLiteral("已选 %@ · 共发现 %@"), {byteText(selectedBytes()), byteText(totalBytes())});
}

QString SmartScanViewModel::resultLine() const
{
    if (m_phase != ScanPhase::Done)
        return {};
    if (m_skippedRunningCount >= 1)
        return uiFormat(QStringLiteral("本次已清理 %@ · 另有 %lld 项因 App 正在运行已跳过"),
                        {byteText(m_cleanedBytes), QString::number(m_skippedRunningCount)});
    if (m_remainingAfterCleanCount >= 1)
        return uiFormat(QStringLiteral("本次已清理 %@ · 另有 %lld 项正在使用或受保护，已保留"),
                        {byteText(m_cleanedBytes), QString::number(m_remainingAfterCleanCount)});
    // Reached only when nothing was skipped or left in part, so the bytes moved to the Trash are
    // mentioned for an otherwise complete clean.
    if (m_movedToTrashBytes >= 1)
        return uiFormat(QStringLiteral("本次已清理 %@ · 已移入废纸篓 %@"), {byteText(m_cleanedBytes), byteText(m_movedToTrashBytes)});
    return uiFormat(QStringLiteral("本次已清理 %@ · 磁盘更干净了"), {byteText(m_cleanedBytes)});
}

QString SmartScanViewModel::cleanLabel() const
{
    if (m_quitting)
        return ui(QStringLiteral("正在退出 App…"));
    if (m_phase == ScanPhase::Cleaning)
        return ui(QStringLiteral("正在清理…"));
    return ui(QStringLiteral("立即清理"));
}

bool SmartScanViewModel::cleanEnabled() const
{
    // Quitting is tested separately because the phase is still Ready while applications are asked
    // to quit.
    return m_phase == ScanPhase::Ready && !m_selected.isEmpty() && !m_quitting;
}

QString SmartScanViewModel::rescanTitle() const
{
    // Returned as the source string, without going through ui() as the other labels here do.
    return hasScanned() ? QStringLiteral("重新扫描") : QStringLiteral("扫描");
}

// Call it on the main thread: it runs the event loop itself, so that posted results are applied
// while it waits. Returns false at the timeout, and with a timeout of 0 it returns false without
// looking.
bool SmartScanViewModel::waitForIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (m_outstanding.load() == 0 && !m_pollInFlight && !m_checkingBlockers) {
            // Drain what the workers posted last.
            QCoreApplication::processEvents();
            bool drained = false;
            {
                std::lock_guard lock(m_updatesMutex);
                // An empty queue alone is not enough: a drain that is still posted has yet to run
                // and to announce its changes.
                drained = m_updates.empty() && !m_drainPosted;
            }
            // The counters are read a second time because the events just processed may have
            // started new work, such as a poll or the clean that follows a blocker check.
            if (drained && m_outstanding.load() == 0 && !m_pollInFlight && !m_checkingBlockers)
                return true;
        }
        QThread::msleep(2);
    }
    return false;
}

}  // namespace hl
