// The duplicates screen's state: runs, ordered groups, selection with one copy kept, deletion.
#include "DuplicatesViewModel.h"

#include "access/AuthorizedScanScope.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "shell/AppState.h"
#include "shell/ShellFormat.h"
#include "core/ActivityStore.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "services/TrashFailureAlertModel.h"
#include "core/UserPaths.h"
#include "platform/Reveal.h"

#include <QFile>
#include <QPromise>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace hl {

namespace {

const QString changedKey = QStringLiteral("「%@」在扫描后已改变，未移入废纸篓。请重新扫描。");

// QString::number writes plain digits without digit grouping, whatever the locale, so a value of
// 1000000 reaches texts and diagnostics as "1000000".
QString decimal(std::int64_t value) { return QString::number(value); }

}  // namespace

// ---- the list model ----

DuplicateGroupListModel::DuplicateGroupListModel(DuplicatesViewModel* owner)
    : QAbstractListModel(nullptr), m_owner(owner)
{
}

// The model holds no rows of its own: it reads the owner's group list live. Any code that adds or
// removes groups must therefore wrap the change in the matching begin/end calls of this model.
int DuplicateGroupListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for the children of a row, and a flat list has none.
    return parent.isValid() ? 0 : int(m_owner->m_groups.size());
}

// Texts are built afresh on each call in the language in force, so a language change needs a
// dataChanged signal and no stored text to rebuild.
QVariant DuplicateGroupListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_owner->m_groups.size())
        return {};
    const DuplicateGroup& group = m_owner->m_groups.at(index.row());
    switch (role) {
    case GroupIdRole:
        return group.id;
    case NameRole:
        return group.name();
    case CopiesRole:
        return int(group.files.size());
    case PerFileTextRole:
        return uiFormat(QStringLiteral("每份 %@ · 共 %lld 份"),
                        {m_owner->sizeText(group.perFileBytes), decimal(group.files.size())});
    case ReclaimTextRole:
        return uiFormat(QStringLiteral("可移入废纸篓 %@"), {m_owner->sizeText(group.reclaimableBytes())});
    case ExpandedRole:
        return m_owner->m_expanded.contains(group.id);
    case FilesRole: {
        QVariantList files;
        for (const DuplicateFileRef& f : group.files) {
            files << QVariantMap{{QStringLiteral("url"), f.url}, {QStringLiteral("tildePath"), f.tildePath}};
        }
        return files;
    }
    default:
        return {};
    }
}

// These names are what QML delegates bind to, so renaming one here breaks the delegates that use
// it.
QHash<int, QByteArray> DuplicateGroupListModel::roleNames() const
{
    return {
        {GroupIdRole, "groupId"},       {NameRole, "name"},         {CopiesRole, "copies"},
        {PerFileTextRole, "perFileText"}, {ReclaimTextRole, "reclaimText"}, {ExpandedRole, "expanded"},
        {FilesRole, "files"},
    };
}

// ---- the view model ----

DuplicatesViewModel::DuplicatesViewModel(DuplicatesServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_model(this)
{
    // The model is a member, not a heap object. Members are destroyed before the QObject base
    // deletes its children, so the model has already left the child list by then and is not
    // deleted twice.
    m_model.setParent(this);
    // With more than one thread, a new scan can start while a cancelled one is still winding down.
    m_pool.setMaxThreadCount(4);
    // Scans and moves run at utility priority.
    m_pool.setThreadPriority(QThread::LowPriority);
    // Texts follow the language in force.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, [this] {
        // The model's signal below names no roles, which tells views to read all of them again;
        // the per-file and reclaim texts both depend on the language.
        emit textsChanged();
        if (m_trashFailure)
            emit trashFailureChanged();
        if (!m_groups.isEmpty())
            emit m_model.dataChanged(m_model.index(0), m_model.index(int(m_groups.size()) - 1));
    });
}

// Workers capture this, so the pool must be empty before the members go. A running scan is told to
// stop first; a running move to the Trash has no cancel flag and is waited for until its last
// target.
DuplicatesViewModel::~DuplicatesViewModel()
{
    if (m_scanCancel)
        m_scanCancel->store(true);
    m_pool.waitForDone();
}

std::optional<TrashFailure> DuplicatesViewModel::trashFailure() const
{
    // The message is filled in on a copy, so the stored form stays translatable for the next read.
    // The separator is what marks a message as a stored one.
    std::optional<TrashFailure> failure = m_trashFailure;
    // The program's own message is kept in its stored form; the system's as it came.
    if (failure && failure->firstMessage.contains(LogText::sep))
        failure->firstMessage = LogText::loc(failure->firstMessage);
    return failure;
}

QVariant DuplicatesViewModel::trashFailureValue() const
{
    return TrashFailureAlertModel::wrap(trashFailure());
}

std::int64_t DuplicatesViewModel::selectedReclaimBytes() const
{
    // Walks the groups and not the selection, because the selection holds paths without sizes.
    std::int64_t sum = 0;
    for (const DuplicateGroup& g : m_groups)
        for (const DuplicateFileRef& f : g.files)
            if (m_selected.contains(f.url))
                sum += f.sizeBytes;
    return sum;
}

std::int64_t DuplicatesViewModel::totalReclaimBytes() const
{
    std::int64_t sum = 0;
    for (const DuplicateGroup& g : m_groups)
        sum += g.reclaimableBytes();
    return sum;
}

qint64 DuplicatesViewModel::totalDuplicateFiles() const
{
    qint64 sum = 0;
    for (const DuplicateGroup& g : m_groups)
        sum += g.files.size();
    return sum;
}

int DuplicatesViewModel::unselectedCount(const DuplicateGroup& group) const
{
    // Counts by path against the current selection. Both the lock rule and toggle rest on this
    // number.
    return int(std::count_if(group.files.begin(), group.files.end(),
                             [this](const DuplicateFileRef& f) { return !m_selected.contains(f.url); }));
}

// With three copies and two ticked, the third sees a count of 1 and is locked, while the two
// ticked ones stay free so that they can be unticked.
bool DuplicatesViewModel::isLocked(const DuplicateFileRef& file, const DuplicateGroup& group) const
{
    if (m_selected.contains(file.url))
        return false;
    return unselectedCount(group) < 2;
}

// An unknown group or path answers locked, so a row that has just left the list cannot offer a box
// to tick.
bool DuplicatesViewModel::isLocked(const QString& groupId, const QString& url) const
{
    const int row = rowOf(groupId);
    if (row < 0)
        return true;
    const DuplicateGroup& group = m_groups.at(row);
    for (const DuplicateFileRef& f : group.files)
        if (f.url == url)
            return isLocked(f, group);
    return true;
}

QString DuplicatesViewModel::sizeText(std::int64_t bytes) const
{
    return ShellFormat::byteText(bytes, LocalizationManager::shared().effectiveCode());
}

QString DuplicatesViewModel::subtitle() const
{
    if (m_scanning)
        return uiFormat(QStringLiteral("正在按内容比对…已找到 %lld 组重复，清空废纸篓后可释放 %@。"),
                        {decimal(m_groups.size()), sizeText(totalReclaimBytes())});
    return ui(QStringLiteral("按文件内容比对（非文件名）。同一文件的多个副本可能分散在不同目录，点击任意一组可展开查看具体位置。"));
}

QString DuplicatesViewModel::summary() const
{
    // Progress runs from 0 to 1 and is rounded to the nearest whole percent: 3 of 8 targets is
    // 0.375, times 100 is 37.5, shown as 38.
    if (m_trashing)
        return uiFormat(QStringLiteral("正在移入废纸篓… %lld%%"), {decimal(std::llround(m_trashProgress * 100))});
    return uiFormat(QStringLiteral("已选 %lld 个副本 · 移入废纸篓 %@"),
                    {decimal(m_selected.size()), sizeText(selectedReclaimBytes())});
}

QString DuplicatesViewModel::confirmTitle() const
{
    return uiFormat(QStringLiteral("确认删除 %lld 个重复副本？"), {decimal(m_selected.size())});
}

// Also called on the pool's thread, when a move fails, so an injected recorder must accept calls
// from outside the main thread.
void DuplicatesViewModel::record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                                 const DiagnosticMetadata& metadata) const
{
    if (m_services.record)
        m_services.record(level, category, event, metadata);
    else
        DiagnosticLog::record(level, category, event, metadata);
}

bool DuplicatesViewModel::requiresAuthorizedScanFolders() const
{
    if (m_services.requiresAuthorizedScanFolders)
        return m_services.requiresAuthorizedScanFolders();
    // Without an app state the answer is false, and the scan then runs without a root list.
    AppState* app = AppState::shared();
    return app && app->capabilities().requiresAuthorizedScanFolders;
}

QDateTime DuplicatesViewModel::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

// An empty value means there is no count to show, as when authorization is missing; a finished
// scan that found nothing passes 0 instead.
void DuplicatesViewModel::setDuplicateFileCount(std::optional<qint64> count) const
{
    if (m_services.setDuplicateFileCount)
        m_services.setDuplicateFileCount(count);
    else if (AppState* app = AppState::shared())
        app->setDuplicateFileCount(count);
}

// Does nothing when the value is unchanged, so a rescan during a scan raises no second signal. The
// texts follow because the subtitle differs while scanning.
void DuplicatesViewModel::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
    emit textsChanged();
}

// The summary switches between the selection and the progress text on this flag, hence the second
// signal.
void DuplicatesViewModel::setTrashing(bool trashing)
{
    if (m_trashing == trashing)
        return;
    m_trashing = trashing;
    emit trashingChanged();
    emit textsChanged();
}

void DuplicatesViewModel::setTrashProgress(double progress)
{
    if (m_trashProgress == progress)
        return;
    m_trashProgress = progress;
    emit trashProgressChanged();
    emit textsChanged();
}

void DuplicatesViewModel::setUnreadable(int count)
{
    if (m_unreadableDirectoryCount == count)
        return;
    m_unreadableDirectoryCount = count;
    emit unreadableDirectoryCountChanged();
}

void DuplicatesViewModel::setNeedsAuthorization(bool needs)
{
    if (m_needsScanFolderAuthorization == needs)
        return;
    m_needsScanFolderAuthorization = needs;
    emit needsScanFolderAuthorizationChanged();
}

// The flag is set before the pointer is dropped; the worker holds its own share, so it can still
// read it. The run id is left alone here, so a caller must also replace it, or groups already
// queued by the old run would still be accepted.
void DuplicatesViewModel::cancelRunningScan()
{
    if (m_scanCancel)
        m_scanCancel->store(true);
    m_scanCancel.reset();
}

// Groups, open rows and ticks go together, since the last two refer to the groups by id and path.
// The clearing of the groups sits between the begin and end calls because the model reads that
// list directly.
void DuplicatesViewModel::resetResults()
{
    m_model.beginResetModel();
    m_groups.clear();
    m_expanded.clear();
    m_model.endResetModel();
    m_selected.clear();
    emit groupsChanged();
    // Raised before the signal, so bindings that read the revision when the signal arrives see a
    // new number.
    ++m_selectionRevision;
    emit selectionChanged();
    emit expandedChanged();
    emit textsChanged();
}

void DuplicatesViewModel::startIfNeeded()
{
    if (m_scanning || m_trashing)
        return;
    // Only a finished scan sets this time, so a cancelled one does not count as fresh. 599 seconds
    // after a finish the results are kept; at 600 a new scan starts.
    if (m_lastScan && m_lastScan->secsTo(now()) < freshnessSeconds)
        return;
    rescan();
}

// May be called during a scan, which is then cancelled and replaced. The new run id makes append
// and finish ignore whatever the old run still has queued.
void DuplicatesViewModel::rescan()
{
    // A reset now would empty the groups and ticks that applyDeleteResult still has to update when
    // the move ends.
    if (m_trashing)
        return;
    const bool authorizedScope = requiresAuthorizedScanFolders();
    if (authorizedScope) {
        const bool covered = m_services.hasUserScanFolder ? m_services.hasUserScanFolder()
                                                          : AuthorizedScanScope::hasUserScanFolder();
        if (!covered) {
            record(DiagnosticLevel::Notice, DiagnosticCategory::Permission, QStringLiteral("duplicates_authorization_required"));
            // The old run is stopped and its id retired as in a normal restart, but no new scan
            // follows, so the screen shows the authorization prompt with an empty list.
            cancelRunningScan();
            m_scanID = QUuid::createUuid();
            resetResults();
            setScanning(false);
            setUnreadable(0);
            setNeedsAuthorization(true);
            // Forgetting the last scan lets the next startIfNeeded try again at once, without
            // waiting out the freshness period.
            m_lastScan.reset();
            setDuplicateFileCount(std::nullopt);
            return;
        }
    }
    cancelRunningScan();
    m_scanID = QUuid::createUuid();
    const QUuid scanID = m_scanID;
    m_scanStartedAt = now();
    resetResults();
    setScanning(true);
    setUnreadable(0);
    setNeedsAuthorization(false);
    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("duplicates_scan_started"),
           {{QStringLiteral("authorized_scope"), authorizedScope ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("minimum_bytes"), decimal(minimumBytes)}});
    // Loaded on the calling thread and captured by value, so the whole run works with one set of
    // rules.
    const ScanRules rules = m_services.loadRules ? m_services.loadRules() : ScanRules::load();

    // Each run gets its own flag. Reusing one and setting it back to false would let a cancelled
    // scan that has not yet looked at it carry on.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_scanCancel = cancel;
    // Copied out so that the worker does not reach into the services. The default wraps the
    // finder, which takes the flag as a pointer in its options; the worker's share of the flag
    // keeps that pointer valid for the whole scan.
    auto scan = m_services.scan;
    if (!scan) {
        scan = [](const ScanRules& r, const std::optional<QStringList>& roots, std::int64_t minSize,
                  const DuplicateFinder::Emit& onGroup, const std::atomic<bool>& flag) {
            DuplicateFinder::Options options;
            options.cancelFlag = &flag;
            return DuplicateFinder::scan(r, roots, minSize, onGroup, options);
        };
    }
    m_pool.start([this, scanID, cancel, scan, rules, authorizedScope] {
        // Called away from the main thread, so the group is copied into a queued call; the list
        // and model are changed only on the view model's own thread.
        const DuplicateFinder::Emit onGroup = [this, scanID](const DuplicateGroup& group) {
            QMetaObject::invokeMethod(this, [this, scanID, group] { append(group, scanID); }, Qt::QueuedConnection);
        };
        DuplicateFinder::ScanResult result;
        if (authorizedScope) {
            // The scan runs inside the callback, where the resolved roots are at hand, and its
            // result is passed back out through it.
            result = AuthorizedScanScope::withResolvedRootsSync([&](const QStringList& roots) {
                return scan(rules, roots, minimumBytes, onGroup, *cancel);
            });
        } else {
            result = scan(rules, std::nullopt, minimumBytes, onGroup, *cancel);
        }
        // Posted once the scan has returned, so groups queued during it are appended first and
        // finish can total a complete list.
        QMetaObject::invokeMethod(this, [this, scanID, result] { finish(scanID, result); }, Qt::QueuedConnection);
    });
}

// Asks for folders only when they are required and none covers the user's files. A refusal leaves
// the present results untouched. After a grant, rescan checks the coverage again for itself.
void DuplicatesViewModel::scanOrAuthorize()
{
    const bool covered = m_services.hasUserScanFolder ? m_services.hasUserScanFolder()
                                                      : AuthorizedScanScope::hasUserScanFolder();
    if (requiresAuthorizedScanFolders() && !covered) {
        bool granted = false;
        if (m_services.chooseRecommendedScanFolders)
            granted = m_services.chooseRecommendedScanFolders();
        else if (AppState* app = AppState::shared(); app && app->scanDirectoryAccess())
            granted = app->scanDirectoryAccess()->chooseRecommendedScanFolders();
        if (!granted)
            return;
    }
    rescan();
}

// Unlike scanOrAuthorize, this opens the chooser without looking at the coverage first. With
// neither an injected chooser nor an app state, nothing counts as granted and no scan starts.
void DuplicatesViewModel::authorizeAndRescan()
{
    bool granted = false;
    if (m_services.chooseRecommendedScanFolders)
        granted = m_services.chooseRecommendedScanFolders();
    else if (AppState* app = AppState::shared(); app && app->scanDirectoryAccess())
        granted = app->scanDirectoryAccess()->chooseRecommendedScanFolders();
    if (granted)
        rescan();
}

void DuplicatesViewModel::append(const DuplicateGroup& group, const QUuid& scanID)
{
    // A group may have been queued just before its run was replaced; the id is compared on
    // arrival, since cancelling cannot take back a queued call.
    if (scanID != m_scanID)
        return;
    // Largest reclaimable first; a group equal to earlier ones goes after them.
    const std::int64_t reclaim = group.reclaimableBytes();
    // Finds the first group that frees strictly less. With 90, 50, 50, 10 in the list, a new 50
    // passes both equal groups and lands at row 3, before the 10.
    const auto at = std::upper_bound(m_groups.begin(), m_groups.end(), reclaim,
                                     [](std::int64_t value, const DuplicateGroup& g) { return value > g.reclaimableBytes(); });
    const int row = int(at - m_groups.begin());
    // The model must announce the row before the list grows, and the row number must be the one
    // where the group really goes.
    m_model.beginInsertRows({}, row, row);
    m_groups.insert(row, group);
    m_model.endInsertRows();
    emit groupsChanged();
    emit textsChanged();
}

// Ends the current run only: a result with an older id would otherwise switch off the scanning
// state of the run that replaced it.
void DuplicatesViewModel::finish(const QUuid& scanID, const DuplicateFinder::ScanResult& result)
{
    if (scanID != m_scanID)
        return;
    m_scanCancel.reset();
    setScanning(false);
    setUnreadable(result.unreadableDirectoryCount);
    const QDateTime end = now();
    m_lastScan = end;
    setDuplicateFileCount(totalDuplicateFiles());
    const QDateTime started = m_scanStartedAt.value_or(end);
    // The duration is held at 0 or above, because the wall clock may have been set back during the
    // scan.
    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("duplicates_scan_completed"),
           {{QStringLiteral("group_count"), decimal(m_groups.size())},
            {QStringLiteral("file_count"), decimal(totalDuplicateFiles())},
            {QStringLiteral("reclaim_bytes"), decimal(totalReclaimBytes())},
            {QStringLiteral("unreadable_directory_count"), decimal(result.unreadableDirectoryCount)},
            {QStringLiteral("skipped_hard_link_count"), decimal(result.skippedHardLinkCount)},
            {QStringLiteral("duration_ms"), decimal(std::max<qint64>(0, started.msecsTo(end)))}});
    m_scanStartedAt.reset();
}

// Rows shift as groups are added and removed, so they are looked up by id each time and not
// stored. The result is -1 for an id not in the list.
int DuplicatesViewModel::rowOf(const QString& groupId) const
{
    for (int i = 0; i < m_groups.size(); ++i)
        if (m_groups[i].id == groupId)
            return i;
    return -1;
}

// Naming the one role spares views from reading the texts and file lists again. A row of -1 from
// rowOf is ignored.
void DuplicatesViewModel::groupRowChanged(int row)
{
    if (row >= 0)
        emit m_model.dataChanged(m_model.index(row), m_model.index(row), {DuplicateGroupListModel::ExpandedRole});
}

void DuplicatesViewModel::toggle(const DuplicateFileRef& file, const DuplicateGroup& group)
{
    // The targets of a running move were taken when it started, so a tick changed now could not
    // affect it.
    if (m_trashing)
        return;
    // Unticking is allowed whatever the rest of the group looks like, since it can only raise the
    // number of copies kept.
    if (m_selected.contains(file.url)) {
        m_selected.remove(file.url);
    } else {
        // The last unselected copy of a group can never be chosen.
        if (unselectedCount(group) <= 1)
            return;
        m_selected.insert(file.url);
    }
    ++m_selectionRevision;
    emit selectionChanged();
    emit textsChanged();
}

void DuplicatesViewModel::toggle(const QString& groupId, const QString& url)
{
    const int row = rowOf(groupId);
    if (row < 0)
        return;
    // Taken by value, so the group and copy passed on stay valid whatever the handlers of the
    // selection signals do to the list. QList shares its data, which makes the copy cheap.
    const DuplicateGroup group = m_groups.at(row);
    for (const DuplicateFileRef& f : group.files)
        if (f.url == url) {
            toggle(f, group);
            return;
        }
}

void DuplicatesViewModel::toggleExpand(const QString& groupId)
{
    if (m_expanded.contains(groupId))
        m_expanded.remove(groupId);
    else
        m_expanded.insert(groupId);
    emit expandedChanged();
    groupRowChanged(rowOf(groupId));
}

void DuplicatesViewModel::clearTrashFailure()
{
    if (!m_trashFailure)
        return;
    m_trashFailure.reset();
    emit trashFailureChanged();
}

void DuplicatesViewModel::reveal(const QString& url)
{
    if (m_services.reveal)
        m_services.reveal(url);
    else
        platform::Reveal::reveal(url);
}

bool DuplicatesViewModel::isUnchanged(const DuplicateFileRef& ref)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link now standing at the path fails the
    // regular-file test even if it points to the same content. A missing or unreachable file also
    // counts as changed.
    if (::lstat(QFile::encodeName(ref.url).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Seconds are widened to 64 bits before the multiplication: 12 s and 5 ns become 12000000005.
    const std::int64_t mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    // The change time too: the modification time can be put back after an edit, this cannot.
    const std::int64_t ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    // Device and inode catch another file put in place under the same name; size and times catch
    // edits in place. The change time also moves on a permission change or a new hard link, so
    // those count as changed too.
    return std::uint64_t(st.st_dev) == ref.device && std::uint64_t(st.st_ino) == ref.inode
        && std::int64_t(st.st_size) == ref.sizeBytes && mtimeNs == ref.mtimeNs && ctimeNs == ref.ctimeNs;
}

// Static and without access to the view model, so it can run on a worker. One failed target does
// not stop the rest, and an empty list returns an empty result without a progress call.
DuplicatesViewModel::DeleteResult DuplicatesViewModel::trash(const QList<Target>& targets,
                                                             const std::function<void(double)>& progress,
                                                             const TrashFunction& trashFunction,
                                                             const FailureRecorder& onFailure)
{
    DeleteResult result;
    const qsizetype n = targets.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Target& target = targets.at(i);
        // The scan's word is old by now: a copy edited or replaced since, or a group whose
        // kept copy is gone, must not lose what may be its only copy.
        const bool keptOne = std::any_of(target.kept.begin(), target.kept.end(),
                                         [](const DuplicateFileRef& k) { return isUnchanged(k); });
        if (!isUnchanged(target.file) || !keptOne) {
            FileError error;
            error.domain = posixErrorDomain;
            error.code = ESTALE;
            // Stored, not filled: the report that shows it may be read in another language.
            error.message = LogText::make(changedKey, {target.file.tildePath});
            result.failures.record(error);
            if (onFailure)
                onFailure(error);
        } else {
            const SafeTrash::Result moved = trashFunction ? trashFunction(target.file.url) : SafeTrash::trash(target.file.url);
            if (moved.ok()) {
                struct stat st {};
                // A reported success is counted only once the path is really gone. If something
                // still stands there, the copy is neither removed nor failed, and so keeps its
                // place in its group.
                if (::lstat(QFile::encodeName(target.file.url).constData(), &st) != 0 && errno == ENOENT) {
                    result.movedBytes += target.file.sizeBytes;
                    result.removed.insert(target.file.url);
                }
            } else {
                result.failures.record(*moved.error);
                if (onFailure)
                    onFailure(*moved.error);
            }
        }
        // Reported for failed targets as well, so four targets give 0.25, 0.5, 0.75 and 1 whatever
        // their outcome.
        if (progress)
            progress(double(i + 1) / double(n));
    }
    return result;
}

QFuture<void> DuplicatesViewModel::deleteSelected()
{
    // QPromise cannot be copied, while the worker and the queued call that follows it both need
    // it, so it is shared. The early exits finish it at once, so a caller waiting on the future is
    // not left hanging.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (m_trashing) {
        promise->finish();
        return future;
    }
    QList<Target> targets;
    std::int64_t targetBytes = 0;
    for (const DuplicateGroup& g : m_groups) {
        // Built for each group and handed to each of its targets: with copies A, B, C and A and B
        // ticked, the targets are A keeping C and B keeping C.
        QList<DuplicateFileRef> kept;
        for (const DuplicateFileRef& f : g.files)
            if (!m_selected.contains(f.url))
                kept << f;
        for (const DuplicateFileRef& f : g.files)
            if (m_selected.contains(f.url)) {
                targets.push_back({f, kept});
                targetBytes += f.sizeBytes;
            }
    }
    if (targets.isEmpty()) {
        promise->finish();
        return future;
    }
    // Set back before the flag goes up, because the last run left it at 1 and the summary would
    // otherwise open at 100 percent.
    setTrashProgress(0);
    setTrashing(true);
    record(DiagnosticLevel::Info, DiagnosticCategory::Cleanup, QStringLiteral("duplicates_trash_started"),
           {{QStringLiteral("target_count"), decimal(targets.size())}, {QStringLiteral("target_bytes"), decimal(targetBytes)}});

    // This and the trash function are read before the worker starts, so the run keeps to what was
    // in force when it was asked for.
    const bool authorizedScope = requiresAuthorizedScanFolders();
    const TrashFunction trashFunction = m_services.trash;
    m_pool.start([this, targets, authorizedScope, trashFunction, promise] {
        auto progress = [this](double p) {
            QMetaObject::invokeMethod(this, [this, p] { setTrashProgress(p); }, Qt::QueuedConnection);
        };
        // Runs on the worker for each failure as it happens. The stored message is filled in here
        // because the diagnostic log takes plain text.
        auto onFailure = [this](const FileError& error) {
            DiagnosticMetadata metadata;
            addErrorMetadata(metadata, error.domain, error.code, LogText::loc(error.message));
            record(DiagnosticLevel::Error, DiagnosticCategory::Cleanup, QStringLiteral("duplicate_trash_item_failed"), metadata);
        };
        DeleteResult result;
        if (authorizedScope)
            result = AuthorizedScanScope::withResolvedRootsSync(
                [&](const QStringList&) { return trash(targets, progress, trashFunction, onFailure); });
        else
            result = trash(targets, progress, trashFunction, onFailure);
        // Recorded here, where the moves happened: a quit before the main thread takes the
        // result (at logout, say) must not leave moved copies without their record.
        recordDeletion(result);
        // Queued after the progress calls, so none of them arrives late and lowers the final
        // value. The promise ends after the state is updated, which is what callers of the future
        // rely on.
        QMetaObject::invokeMethod(this, [this, targets, result, promise] {
            applyDeleteResult(targets, result);
            promise->finish();
        }, Qt::QueuedConnection);
    });
    return future;
}

// Matches copies by path and not by row, because a scan still running may have added groups since
// the targets were taken.
void DuplicatesViewModel::applyDeleteResult(const QList<Target>& targets, const DeleteResult& result)
{
    // Each run replaces the report of the one before, and a run without failures clears it.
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
    emit trashFailureChanged();

    // Trashed copies leave their groups; a group left with one copy goes. The rest keep their
    // places, not sorted again.
    for (int row = int(m_groups.size()) - 1; row >= 0; --row) {
        // Rows are visited from last to first, so removing one does not shift those still to come.
        DuplicateGroup& g = m_groups[row];
        const qsizetype before = g.files.size();
        g.files.removeIf([&](const DuplicateFileRef& f) { return result.removed.contains(f.url); });
        if (g.files.size() == before)
            continue;
        // A single remaining copy is no longer a duplicate: a pair that loses one leaves the list,
        // while three that lose one stay as a pair. The reference to the group must not be used
        // after the removal.
        if (g.files.size() < 2) {
            m_model.beginRemoveRows({}, row, row);
            m_groups.removeAt(row);
            m_model.endRemoveRows();
        } else {
            // No roles are named because the copy count, both size texts and the file list may all
            // have changed.
            emit m_model.dataChanged(m_model.index(row), m_model.index(row));
        }
    }
    // Copies that failed keep their ticks, so the user can try them again without choosing them
    // anew.
    for (const QString& url : result.removed)
        m_selected.remove(url);
    emit groupsChanged();
    ++m_selectionRevision;
    emit selectionChanged();
    // Progress is completed before the flag drops, while the summary still shows it.
    setTrashProgress(1);
    setTrashing(false);
    emit textsChanged();
    setDuplicateFileCount(totalDuplicateFiles());
    record(DiagnosticLevel::Info, DiagnosticCategory::Cleanup, QStringLiteral("duplicates_trash_completed"),
           {{QStringLiteral("target_count"), decimal(targets.size())},
            {QStringLiteral("removed_count"), decimal(result.removed.size())},
            {QStringLiteral("failed_count"), decimal(result.failures.failedCount)},
            {QStringLiteral("moved_bytes"), decimal(result.movedBytes)}});
}

void DuplicatesViewModel::recordDeletion(const DeleteResult& result) const
{
    // A run in which nothing left its place makes no activity entry; its failures are reported
    // separately.
    if (result.removed.isEmpty())
        return;
    ActivityStore* store = m_services.activity ? m_services.activity()
                                               : (AppState::shared() ? &AppState::shared()->activity() : nullptr);
    if (!store)
        return;
    // The removed paths come from a set, so their order in the record is not fixed.
    QStringList paths;
    for (const QString& url : result.removed)
        paths << UserPaths::abbreviated(url);
    // The sentences are stored as a key with arguments, so they can be read later in another
    // language; the size inside is already formatted in the language in force now.
    store->add(ActivityType::Delete, LogText::make(QStringLiteral("删除重复文件 %@ 个副本"), {decimal(result.removed.size())}),
               LogText::make(QStringLiteral("已移入废纸篓 %@"),
                             {ShellFormat::byteText(result.movedBytes, LocalizationManager::shared().effectiveCode())}),
               QStringLiteral("已移至废纸篓"), paths);
}

}  // namespace hl
