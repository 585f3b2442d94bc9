/*
 * Holds the large-file list, its selection and the progress of scans, trash moves and cloud
 * evictions, and signals each change to the screen. Slow work runs on two thread pools, while the
 * state changes in queued calls on this object's thread, so the members need no lock. A scan
 * carries an ID, and batches or results whose ID is no longer current are dropped. While a trash
 * run is going on, new scans, selection toggles and evictions are refused, because its result is
 * applied to the list it started from.
 */
#include "LargeFilesViewModel.h"

#include "LargeFileFinder.h"
#include "ScanRules.h"
#include "access/AuthorizedScanScope.h"
#include "core/ActivityStore.h"
#include "core/DiagnosticLog.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "core/UserPaths.h"
#include "platform/Reveal.h"

#include <QCollator>
#include <QFile>
#include <QPromise>

#include <algorithm>

#include <sys/stat.h>

namespace hl {

namespace {

void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
            const DiagnosticMetadata& metadata = {})
{
    DiagnosticLog::record(level, category, event, metadata);
}

// Uses lstat, so a dangling symlink still counts as something there. Only ENOENT means gone; with
// another error, such as a denied folder, the answer is false and the file stays listed.
bool nothingAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

}  // namespace

LargeFilesViewModel::LargeFilesViewModel(LargeFilesServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Filled in once here, because the scan and eviction workers use the pointer without a null
    // check.
    if (!m_services.cloud)
        m_services.cloud = platform::systemCloudFileState();
    m_pool.setMaxThreadCount(3);  // a removal never waits behind a scan
    m_pool.setThreadPriority(QThread::LowPriority);
    // Evictions have their own pool, so a row of them takes no thread from scans or trash moves; a
    // fifth request waits for one of four to end.
    m_evictPool.setMaxThreadCount(4);
    // The listed maps carry size texts in the language they were made in: a new language
    // makes them again.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, [this] {
        // Only the maps hold translated size texts. The sorted lists depend on sizes and names and
        // stay valid.
        for (auto& c : m_sortedMaps)
            c.reset();
        emit filesChanged();
    });
}

LargeFilesViewModel::~LargeFilesViewModel()
{
    // The workers hand their results to this object: they end before it goes.
    cancelRunningScan();
    // The scan was told to stop and ends early, but trash moves and evictions already started or
    // queued run to their end here, so destruction can take a while.
    m_pool.waitForDone();
    m_evictPool.waitForDone();
}

// ---- Reading ----

qint64 LargeFilesViewModel::totalBytes() const
{
    qint64 sum = 0;
    for (const LargeFile& f : m_files)
        sum += f.sizeBytes;
    return sum;
}

// Adds up listed files, not selected paths, so a selected path that is no longer in the list
// counts for nothing.
qint64 LargeFilesViewModel::selectedBytes() const
{
    qint64 sum = 0;
    for (const LargeFile& f : m_files)
        if (m_selected.contains(f.path))
            sum += f.sizeBytes;
    return sum;
}

int LargeFilesViewModel::selectedICloudCount() const
{
    int count = 0;
    for (const LargeFile& f : m_files)
        if (m_selected.contains(f.path) && f.iCloud != ICloudFileState::notInICloud)
            ++count;
    return count;
}

QVariantMap LargeFilesViewModel::selectedMap() const
{
    QVariantMap map;
    for (const QString& path : m_selected)
        map.insert(path, true);
    return map;
}

QVariantMap LargeFilesViewModel::removingDownloadMap() const
{
    QVariantMap map;
    for (const QString& path : m_removingDownload)
        map.insert(path, true);
    return map;
}

// An invalid QVariant stands for "no failure".
QVariant LargeFilesViewModel::trashFailureValue() const
{
    return m_trashFailure ? QVariant::fromValue(*m_trashFailure) : QVariant();
}

// Without a formatter the plain byte count is shown.
QString LargeFilesViewModel::sizeText(qint64 bytes) const
{
    return m_services.sizeText ? m_services.sizeText(bytes) : QString::number(bytes);
}

QVariantMap LargeFilesViewModel::mapOf(const LargeFile& file) const
{
    return {
        {QStringLiteral("path"), file.path},
        {QStringLiteral("name"), file.name},
        {QStringLiteral("parentDisplay"), file.parentDisplay},
        {QStringLiteral("sizeBytes"), qint64(file.sizeBytes)},
        {QStringLiteral("sizeText"), sizeText(file.sizeBytes)},
        {QStringLiteral("kind"), file.kind},
        {QStringLiteral("iCloud"), ICloudFileStates::rawValue(file.iCloud)},
    };
}

// Follows the order of m_files and is built anew on each call, unlike sortedMaps, which caches.
QVariantList LargeFilesViewModel::fileMaps() const
{
    QVariantList list;
    list.reserve(m_files.size());
    for (const LargeFile& f : m_files)
        list.append(mapOf(f));
    return list;
}

// Returns a reference into the cache, slot 1 for ascending and 0 for descending. The next setFiles
// resets that slot, so a caller must not keep the reference across a change of the list.
const QList<LargeFile>& LargeFilesViewModel::sortedFiles(bool ascending)
{
    std::optional<QList<LargeFile>>& cached = m_sorted[ascending ? 1 : 0];
    if (!cached) {
        // Equal sizes by name as the file manager lists them (digits by value), in both
        // directions; built once per change of the list, not per look at it.
        // The "C" locale of a bare session compares code points whatever the mode asked, so
        // it falls back to a real language's order.
        const QLocale system = QLocale::system();
        QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QList<LargeFile> sorted = m_files;
        // With two files of the same size, "clip2" comes before "clip10" in both directions. The
        // sort is stable, so names that compare equal keep their order from m_files.
        std::stable_sort(sorted.begin(), sorted.end(), [&](const LargeFile& a, const LargeFile& b) {
            if (a.sizeBytes != b.sizeBytes)
                return ascending ? a.sizeBytes < b.sizeBytes : a.sizeBytes > b.sizeBytes;
            return collator.compare(a.name, b.name) < 0;
        });
        cached = std::move(sorted);
    }
    return *cached;
}

// A second cache on top of sortedFiles: a new language rebuilds these maps without sorting again.
QVariantList LargeFilesViewModel::sortedMaps(bool ascending)
{
    std::optional<QVariantList>& cached = m_sortedMaps[ascending ? 1 : 0];
    if (!cached) {
        QVariantList list;
        for (const LargeFile& f : sortedFiles(ascending))
            list.append(mapOf(f));
        cached = std::move(list);
    }
    return *cached;
}

// ---- Setters ----

void LargeFilesViewModel::setFiles(QList<LargeFile> files)
{
    // Changes to the list go through here, because both caches must be dropped before filesChanged
    // is emitted: a listener may ask for the sorted maps at once and would otherwise get the old
    // ones.
    m_files = std::move(files);
    for (auto& c : m_sorted)
        c.reset();
    for (auto& c : m_sortedMaps)
        c.reset();
    emit filesChanged();
    emit selectionChanged();  // the selection totals read the list
}

void LargeFilesViewModel::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
}

void LargeFilesViewModel::setSelected(QSet<QString> selected)
{
    // Silent when nothing changes, as in the setters below, so callers may set a value without
    // checking it first.
    if (m_selected == selected)
        return;
    m_selected = std::move(selected);
    emit selectionChanged();
}

void LargeFilesViewModel::setUnreadable(qint64 count)
{
    if (m_unreadableDirectoryCount == count)
        return;
    m_unreadableDirectoryCount = count;
    emit unreadableDirectoryCountChanged();
}

void LargeFilesViewModel::setNeedsAuthorization(bool needs)
{
    if (m_needsScanFolderAuthorization == needs)
        return;
    m_needsScanFolderAuthorization = needs;
    emit needsScanFolderAuthorizationChanged();
}

void LargeFilesViewModel::setTrashProgress(double progress)
{
    if (m_trashProgress == progress)
        return;
    m_trashProgress = progress;
    emit trashProgressChanged();
}

// A missing hook means that no granted folders are needed and the scan rules pick the roots
// themselves.
bool LargeFilesViewModel::requiresAuthorizedScanFolders() const
{
    return m_services.requiresAuthorizedScanFolders && m_services.requiresAuthorizedScanFolders();
}

QDateTime LargeFilesViewModel::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

ActivityStore* LargeFilesViewModel::activity() const
{
    return m_services.activity ? m_services.activity() : nullptr;
}

// nullopt means that no count is known, which differs from a finished scan that found 0 files.
void LargeFilesViewModel::setLargeFileCount(std::optional<qint64> count) const
{
    if (m_services.setLargeFileCount)
        m_services.setLargeFileCount(count);
}

// ---- Scanning ----

void LargeFilesViewModel::cancelRunningScan()
{
    // The worker owns a share of the flag, so dropping ours is fine while it still reads it. The
    // worker isn't waited for; whatever it has already queued is turned away by the scan ID.
    if (m_scanCancel)
        m_scanCancel->store(true);
    m_scanCancel.reset();
}

void LargeFilesViewModel::startIfNeeded()
{
    if (m_scanning || m_trashing)
        return;
    // A list younger than freshnessSeconds is kept. Only finish sets m_lastScan, so without a
    // completed scan this always goes on to rescan.
    if (m_lastScan && m_lastScan->secsTo(now()) < freshnessSeconds)
        return;
    rescan();
}

void LargeFilesViewModel::rescan()
{
    // Clearing the list now would take away the entries that the running trash job is about to
    // update.
    if (m_trashing)
        return;
    const bool authorizedScope = requiresAuthorizedScanFolders();
    const bool hasFolder = !authorizedScope
        || (m_services.hasUserScanFolder ? m_services.hasUserScanFolder() : AuthorizedScanScope::hasUserScanFolder());
    if (!hasFolder) {
        record(DiagnosticLevel::Notice, DiagnosticCategory::Permission, QStringLiteral("large_files_authorization_required"));
        cancelRunningScan();
        // No run starts here, yet a new ID is needed: batches the cancelled scan has already
        // queued would otherwise refill the emptied list.
        m_scanID = QUuid::createUuid();
        setFiles({});
        setSelected({});
        setScanning(false);
        setUnreadable(0);
        setNeedsAuthorization(true);
        m_lastScan.reset();
        setLargeFileCount(std::nullopt);
        return;
    }

    cancelRunningScan();
    // The old run must lose its claim before the list is emptied: from here on append and finish
    // ignore what it still sends.
    m_scanID = QUuid::createUuid();
    m_scanStartedAt = now();
    setFiles({});
    setSelected({});
    setScanning(true);
    setUnreadable(0);
    setNeedsAuthorization(false);
    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("large_files_scan_started"),
           {{QStringLiteral("authorized_scope"), authorizedScope ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("threshold_bytes"), QString::number(LargeFileFinder::thresholdBytes)}});

    // Rules, cloud access and thread count are read on this thread and captured by value, so the
    // worker doesn't touch members that may change meanwhile.
    const ScanRules rules = ScanRules::load();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_scanCancel = cancel;
    const QUuid scanID = m_scanID;
    const auto cloud = m_services.cloud;
    const int threads = m_services.scanThreads;
    m_pool.start([this, rules, cancel, scanID, cloud, threads, authorizedScope] {
        const std::int64_t unreadable = AuthorizedScanScope::withResolvedRootsSync([&](const QStringList& granted) {
            LargeFileFinder::Request request;
            // The granted folders limit the roots only under the authorized scope; nullopt leaves
            // the choice to the rules.
            request.roots = rules.roots(ScanFeature::largeFiles,
                                        authorizedScope ? std::optional<QStringList>(granted) : std::nullopt);
            request.home = UserPaths::home();
            request.noiseDirNames = ScanRules::builtinLargeNoiseDirs();
            request.excludedPathPrefixes = rules.excludedPathPrefixes(ScanFeature::largeFiles);
            request.cloud = cloud;
            // A raw pointer is enough, since the worker's lambda holds the shared flag until the
            // scan has returned.
            request.cancelled = cancel.get();
            request.threads = threads;
            request.deliver = [this, scanID](QList<LargeFile> batch) {
                // deliver may run on a walker thread, so the batch crosses to this object's thread
                // as a queued call. The ID travels with it, because a rescan can happen between
                // posting and running.
                QMetaObject::invokeMethod(this, [this, scanID, batch = std::move(batch)] { append(batch, scanID); },
                                          Qt::QueuedConnection);
            };
            return LargeFileFinder::scan(request);
        });
        if (cancel->load())
            return;  // a newer run owns the state
        // Posted after scan has returned, hence after its last batch. Qt runs queued calls to one
        // object in the order posted, so finish sees the complete list.
        QMetaObject::invokeMethod(this, [this, scanID, unreadable] { finish(scanID, unreadable); }, Qt::QueuedConnection);
    });
}

void LargeFilesViewModel::append(const QList<LargeFile>& batch, const QUuid& scanID)
{
    if (scanID != m_scanID || batch.isEmpty())
        return;
    QList<LargeFile> files = m_files;
    files.append(batch);
    // Keeps the list largest first as batches come in. The sort is stable and new files were added
    // at the end, so among equal sizes the earlier find stays ahead.
    std::stable_sort(files.begin(), files.end(),
                     [](const LargeFile& a, const LargeFile& b) { return a.sizeBytes > b.sizeBytes; });
    setFiles(std::move(files));
}

void LargeFilesViewModel::finish(const QUuid& scanID, std::int64_t unreadableCount)
{
    // A cancel can come after the worker's own check, so the ID is compared again before the state
    // is touched.
    if (scanID != m_scanID)
        return;
    m_scanCancel.reset();
    setScanning(false);
    setUnreadable(unreadableCount);
    const QDateTime end = now();
    m_lastScan = end;
    setLargeFileCount(qint64(m_files.size()));
    const QDateTime started = m_scanStartedAt.value_or(end);
    // The duration is held at 0 or above, as the wall clock may be set back during a scan. A
    // missing start time also gives 0, because end then stands in for it.
    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("large_files_scan_completed"),
           {{QStringLiteral("file_count"), QString::number(m_files.size())},
            {QStringLiteral("total_bytes"), QString::number(totalBytes())},
            {QStringLiteral("unreadable_directory_count"), QString::number(unreadableCount)},
            {QStringLiteral("duration_ms"), QString::number(std::max<qint64>(0, started.msecsTo(end)))}});
    m_scanStartedAt.reset();
}

// Asks for folders only when they are required and none has been granted. A declined or missing
// chooser ends here, leaving the list as it is.
void LargeFilesViewModel::scanOrAuthorize()
{
    if (requiresAuthorizedScanFolders()
        && !(m_services.hasUserScanFolder ? m_services.hasUserScanFolder() : AuthorizedScanScope::hasUserScanFolder())) {
        if (!(m_services.chooseRecommendedScanFolders && m_services.chooseRecommendedScanFolders()))
            return;
    }
    rescan();
}

// Asks in any case, even when folders are already granted, and scans only if the chooser reports
// success.
void LargeFilesViewModel::authorizeAndRescan()
{
    if (m_services.chooseRecommendedScanFolders && m_services.chooseRecommendedScanFolders())
        rescan();
}

// ---- Selection and removal ----

void LargeFilesViewModel::toggle(const QString& path)
{
    // The selection stays as it was when the removal began, so applyDeleteResult can take the
    // removed paths out of it.
    if (m_trashing)
        return;
    QSet<QString> selected = m_selected;
    // remove returns false when the path wasn't selected, which is the case for adding it.
    if (!selected.remove(path))
        selected.insert(path);
    setSelected(std::move(selected));
}

// Runs on a worker and works only from its arguments. A failure doesn't stop the loop: with files
// of 60, 70 and 80 MB of which the second fails, movedBytes is 140 MB, removed holds two paths,
// and progress still goes 1/3, 2/3, 1.
LargeFilesViewModel::DeleteResult LargeFilesViewModel::trash(const QList<LargeFile>& files,
                                                             const std::function<void(double)>& progress,
                                                             const TrashFunction& trashFunction)
{
    DeleteResult result;
    const qsizetype n = files.size();
    for (qsizetype i = 0; i < n; ++i) {
        const LargeFile& file = files[i];
        const SafeTrash::Result moved = trashFunction ? trashFunction(file.path) : SafeTrash::trash(file.path);
        if (!moved.ok()) {
            result.failures.record(*moved.error);
            DiagnosticMetadata metadata;
            addErrorMetadata(metadata, moved.error->domain, moved.error->code, moved.error->message);
            record(DiagnosticLevel::Error, DiagnosticCategory::Cleanup, QStringLiteral("large_file_trash_item_failed"), metadata);
        } else if (nothingAt(file.path)) {
            // Counted only once the path is empty. If the move reports success but something still
            // exists there, the file is neither removed nor failed, and it stays in the list.
            result.movedBytes += file.sizeBytes;
            result.removed.insert(file.path);
        }
        if (progress)
            progress(double(i + 1) / double(n));
    }
    return result;
}

QFuture<qint64> LargeFilesViewModel::deleteSelected()
{
    if (m_trashing)
        return QtFuture::makeReadyFuture(qint64(0));
    QList<LargeFile> targets;
    qint64 targetBytes = 0;
    // Targets are copied from the list, so later changes to m_files or the selection don't affect
    // the run.
    for (const LargeFile& f : m_files)
        if (m_selected.contains(f.path)) {
            targets.append(f);
            targetBytes += f.sizeBytes;
        }
    // Must return before m_trashing is set: with no worker started, nothing would clear the flag
    // again.
    if (targets.isEmpty())
        return QtFuture::makeReadyFuture(qint64(0));

    m_trashing = true;
    emit trashingChanged();
    setTrashProgress(0);
    record(DiagnosticLevel::Info, DiagnosticCategory::Cleanup, QStringLiteral("large_files_trash_started"),
           {{QStringLiteral("target_count"), QString::number(targets.size())},
            {QStringLiteral("target_bytes"), QString::number(targetBytes)}});

    // A QPromise can't be copied, so the worker and the queued call share it. The future finishes
    // on this object's thread; blocking that thread to wait for it would deadlock.
    auto promise = std::make_shared<QPromise<qint64>>();
    promise->start();
    QFuture<qint64> future = promise->future();
    // The hooks are read here, on the caller's thread; the worker gets only the results.
    const bool authorizedScope = requiresAuthorizedScanFolders();
    const TrashFunction trashFunction = m_services.trash;
    m_pool.start([this, targets, promise, authorizedScope, trashFunction] {
        auto progress = [this](double value) {
            QMetaObject::invokeMethod(this, [this, value] { setTrashProgress(value); }, Qt::QueuedConnection);
        };
        // The granted folders are opened around the moves where the edition needs them.
        const DeleteResult result = authorizedScope
            ? AuthorizedScanScope::withResolvedRootsSync(
                  [&](const QStringList&) { return trash(targets, progress, trashFunction); })
            : trash(targets, progress, trashFunction);
        // Recorded here, where the moves happened: a quit before the main thread takes the
        // result (at logout, say) must not leave moved files without their record.
        recordDeletion(targets, result);
        // The state is applied before the promise finishes, so whoever waits for the future finds
        // the list already updated.
        QMetaObject::invokeMethod(
            this,
            [this, targets, result, promise] {
                const qint64 moved = applyDeleteResult(targets, result);
                promise->addResult(moved);
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return future;
}

void LargeFilesViewModel::confirmDeleteSelected()
{
    deleteSelected();
}

// Runs on this object's thread after the moves. A partial failure takes both branches: the failure
// is stored for the screen, and the files that did move still leave the list.
qint64 LargeFilesViewModel::applyDeleteResult(const QList<LargeFile>& targets, const DeleteResult& result)
{
    if (result.failures.failedCount > 0) {
        TrashFailure failure;
        failure.failedCount = result.failures.failedCount;
        failure.permissionDenied = result.failures.permissionDenied;
        failure.firstMessage = result.failures.firstMessage.value_or(QString());
        failure.permanent = false;
        m_trashFailure = failure;
    } else {
        m_trashFailure.reset();
    }
    // Emitted on success too, as an earlier failure may just have been cleared.
    emit trashFailureChanged();

    if (!result.removed.isEmpty()) {
        QList<LargeFile> kept;
        for (const LargeFile& f : m_files)
            if (!result.removed.contains(f.path))
                kept.append(f);
        // Only removed paths lose their selection; failed files stay selected and can be tried
        // again.
        QSet<QString> selected = m_selected;
        for (const QString& path : result.removed)
            selected.remove(path);
        setFiles(std::move(kept));
        setSelected(std::move(selected));
    }
    setTrashProgress(1);
    // Cleared after the list and selection are updated, so no scan, toggle or eviction can start
    // from the old state.
    m_trashing = false;
    emit trashingChanged();
    setLargeFileCount(qint64(m_files.size()));
    record(DiagnosticLevel::Info, DiagnosticCategory::Cleanup, QStringLiteral("large_files_trash_completed"),
           {{QStringLiteral("target_count"), QString::number(targets.size())},
            {QStringLiteral("removed_count"), QString::number(result.removed.size())},
            {QStringLiteral("failed_count"), QString::number(result.failures.failedCount)},
            {QStringLiteral("moved_bytes"), QString::number(result.movedBytes)}});
    return result.movedBytes;
}

// Called on the worker thread, so it works from the run's own targets and result and leaves
// m_files alone.
void LargeFilesViewModel::recordDeletion(const QList<LargeFile>& targets, const DeleteResult& result) const
{
    if (result.removed.isEmpty())
        return;
    QStringList paths;
    QString onlyName;
    // Goes through the targets rather than the removed set, because a QSet has no fixed order and
    // the record should list paths as the screen did.
    for (const LargeFile& f : targets)
        if (result.removed.contains(f.path)) {
            paths.append(UserPaths::abbreviated(f.path));
            onlyName = f.name;
        }
    const QString count = QString::number(paths.size());
    // onlyName holds the last match, which is the right one only when there is a single path; with
    // more, the title gives the count.
    const QString title = paths.size() == 1 ? LogText::make(QStringLiteral("删除大文件 %@"), {onlyName})
                                            : LogText::make(QStringLiteral("删除大文件 %@ 项"), {count});
    const QString detail = LogText::make(QStringLiteral("%@ 个文件 · 已移入废纸篓 %@"), {count, sizeText(result.movedBytes)});
    if (ActivityStore* store = activity())
        store->add(ActivityType::Delete, title, detail, QStringLiteral("已移至废纸篓"), paths);
}

// ---- Local cloud copies ----

void LargeFilesViewModel::removeDownload(const QString& path)
{
    const auto it = std::find_if(m_files.cbegin(), m_files.cend(), [&](const LargeFile& f) { return f.path == path; });
    // Only a copy the cloud also holds may go. A local file, one still waiting for upload and one
    // without a local copy are all passed over.
    if (it == m_files.cend() || it->iCloud != ICloudFileState::downloadedUploaded)
        return;
    // Stops a second request for the same path while the first is running; other paths may be
    // evicted side by side.
    if (m_removingDownload.contains(path) || m_trashing)
        return;
    m_removingDownload.insert(path);
    emit removingDownloadChanged();
    // Copied because a scan batch can replace m_files before the worker runs, which would leave
    // the iterator dangling.
    const LargeFile file = *it;
    const auto cloud = m_services.cloud;
    m_evictPool.start([this, file, cloud] {
        // Stays empty on success; otherwise it holds the text that goes to the diagnostic log,
        // while the screen gets the file's name.
        std::optional<QString> failure;
        // Read again: a file changed since the scan (no longer uploaded, no longer here) is
        // refused rather than evicted.
        const auto values = cloud->values(file.path);
        if (!values || ICloudFileStates::from(*values) != ICloudFileState::downloadedUploaded)
            failure = QStringLiteral("not_uploaded");
        else
            failure = cloud->evict(file.path);
        QMetaObject::invokeMethod(this, [this, file, failure] { finishRemoveDownload(file, failure); },
                                  Qt::QueuedConnection);
    });
}

void LargeFilesViewModel::finishRemoveDownload(const LargeFile& file, const std::optional<QString>& failure)
{
    // Done for both outcomes, otherwise the path would stay marked as busy and could never be
    // tried again.
    m_removingDownload.remove(file.path);
    emit removingDownloadChanged();
    if (failure) {
        record(DiagnosticLevel::Notice, DiagnosticCategory::Cleanup, QStringLiteral("icloud_remove_download_failed"),
               {{QStringLiteral("error"), *failure}});
        m_removeDownloadFailure = file.name;
        emit removeDownloadFailureChanged();
        return;
    }
    // The file may have left the list through a new scan in the meantime. The loop then changes
    // nothing, but the activity is still recorded, since the local copy is gone.
    QList<LargeFile> files = m_files;
    for (LargeFile& f : files)
        if (f.path == file.path) {
            // The entry stays listed with its logical size; only its state changes, so
            // removeDownload will pass it over from now on.
            f.iCloud = ICloudFileState::cloudOnly;
            break;
        }
    setFiles(std::move(files));
    if (ActivityStore* store = activity())
        store->add(ActivityType::Clean, QStringLiteral("移除 iCloud 下载"),
                   LogText::make(QStringLiteral("%@ · 本机释放 %@，文件仍在 iCloud"), {file.name, sizeText(file.sizeBytes)}),
                   QStringLiteral("已完成"), {UserPaths::abbreviated(file.path)});
}

void LargeFilesViewModel::clearRemoveDownloadFailure()
{
    // Nothing is emitted when no failure is stored, so the screen may call this freely.
    if (!m_removeDownloadFailure)
        return;
    m_removeDownloadFailure.reset();
    emit removeDownloadFailureChanged();
}

void LargeFilesViewModel::clearTrashFailure()
{
    if (!m_trashFailure)
        return;
    m_trashFailure.reset();
    emit trashFailureChanged();
}

void LargeFilesViewModel::reveal(const QString& path)
{
    // A hook from the services takes the place of the platform's own reveal.
    if (m_services.reveal)
        m_services.reveal(path);
    else
        platform::Reveal::reveal(path);
}

}  // namespace hl
