/*
 * Runs each scan on its own thread and brings what it finds to the main thread, where the members
 * are read and written. A rescan makes a new Run and a new scan ID, and progress, partial trees
 * and the finished result come back as queued calls that are dropped once their ID is no longer
 * the current one. For the whole disk the tree as scanned is kept as a base, so a later answer
 * about the other accounts can rebuild the shown tree without another walk. The drill path holds
 * ids, not nodes, and has to be trimmed or cleared after the tree is replaced.
 */
#include "DiskMapViewModel.h"

#include "access/AuthorizedScanScope.h"
#include "access/FullDiskAccess.h"
#include "shell/ShellFormat.h"
#include "core/DiskInfo.h"
#include "services/InterfaceNumbers.h"
#include "services/LocalizationManager.h"
#include "core/UserPaths.h"
#include "platform/Reveal.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hl {

using namespace diskmap;

// Flags shared by the main thread and one scan thread. `cancelled` asks the walk to stop, `done`
// tells reapThreads that joining will hardly wait. The view model and the thread both hold it by
// shared pointer, so neither can outlive the flags it reads.
struct DiskMapViewModel::Run {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
};

namespace {

QString loc(const char* text)
{
    return LocalizationManager::shared().localized(QString::fromUtf8(text));
}

// "/srv/data" gives "data". "/" is returned as it is, because the part after its last slash would
// be an empty name.
QString lastComponent(const QString& path)
{
    if (path == QLatin1String("/"))
        return path;
    return path.section(u'/', -1);
}

// A failed stat gives 0, so a path that cannot be read compares as lying on another volume than
// "/". Links are followed, so a linked path gives the device of its target.
std::uint64_t deviceOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? std::uint64_t(st.st_dev) : 0;
}

// Runs on the scan thread. No value when "/" cannot be read, and finish then shows the tree
// without the remainder. With 200 GB used on "/" and 300 GB on a separate home volume the answer
// is 500 GB; a home volume that cannot be read adds nothing.
std::optional<std::int64_t> defaultUsedBytes(const QString& home)
{
    const auto root = DiskInfo::current();
    if (!root)
        return std::nullopt;
    std::int64_t used = root->usedBytes();
    // A home on its own volume is scanned with the disk, so its volume's use counts too.
    if (deviceOf(home) != deviceOf(QStringLiteral("/")))
        if (const auto own = DiskInfo::forPath(home))
            used += own->usedBytes();
    return std::max<std::int64_t>(used, 0);
}

// Links are resolved here because rescan passes the home path to the scan as it stands, while a
// chosen folder is resolved there. A path that does not exist has an empty canonical form, and
// then the given path is kept.
QString realHome()
{
    const QString home = UserPaths::home();
    const QString real = QFileInfo(home).canonicalFilePath();
    return real.isEmpty() ? home : real;
}

}  // namespace

// Fills the unset services so that later code can call them without a check. The exceptions are
// requiresAuthorizedFolders, hasFullDiskFeatures and the picker, which are tested where they are
// used.
DiskMapViewModel::DiskMapViewModel(DiskMapServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    m_home = m_services.home.isEmpty() ? realHome() : m_services.home;
    // The texts are looked up when read: a new language only has to be announced.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, &DiskMapViewModel::changed);
    if (!m_services.scan)
        m_services.scan = [](const std::vector<std::string>& roots, const QString& name, const ScanOptions& options,
                             const std::function<bool()>& cancelled, const Scanner::Progress& progress,
                             const Scanner::Partial& partial) {
            return Scanner::scan(roots, name, options, cancelled, progress, partial);
        };
    if (!m_services.now)
        m_services.now = [] { return QDateTime::currentDateTime(); };
    // The home path is copied into the function, since rescan hands it to the scan thread, which
    // must not read members. m_home therefore has to be set before this point.
    if (!m_services.volumeUsedBytes)
        m_services.volumeUsedBytes = [home = m_home] { return defaultUsedBytes(home); };
    if (!m_services.measureOtherUsers)
        // Until the helper's client is wired, the other accounts cannot be measured.
        m_services.measureOtherUsers = [](bool, std::function<void(OtherUsersOutcome)> done) {
            // Answers from the event loop and not from inside the call, so the status is first
            // seen as measuring, as with an answer that takes time.
            QTimer::singleShot(0, [done = std::move(done)] { done(OtherUsersOutcome{}); });
        };
    if (!m_services.otherUserHomes)
        m_services.otherUserHomes = [] { return QStringList(); };
    if (!m_services.fullDiskAccessGranted)
        m_services.fullDiskAccessGranted = [] { return true; };
    if (!m_services.openFullDiskSettings)
        m_services.openFullDiskSettings = [] { FullDiskAccess::openSystemSettings(); };
    if (!m_services.openLoginItems)
        m_services.openLoginItems = [] {};
    if (!m_services.authorizedRoots)
        m_services.authorizedRoots = [] { return AuthorizedScanScope::resolvedRoots(); };
    if (!m_services.chooseAuthorizedFolders)
        m_services.chooseAuthorizedFolders = [] { return false; };
    if (!m_services.reveal)
        m_services.reveal = [](const QString& path) { platform::Reveal::reveal(path); };
    if (!m_services.openFolder)
        m_services.openFolder = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    if (!m_services.record)
        m_services.record = [](DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                               const DiagnosticMetadata& metadata) { DiagnosticLog::record(level, category, event, metadata); };
}

// The scan threads hold a plain `this`, so they must be joined before any member goes. Once they
// have ended nothing new can be posted, and Qt drops the calls still queued for a destroyed
// object. Cancelling the newest run first lets it wind down while older ones are joined.
DiskMapViewModel::~DiskMapViewModel()
{
    if (m_run)
        m_run->cancelled = true;
    reapThreads(true);
    releaseTree(std::move(m_result.root));
}

// Without `all`, threads that have set `done` are joined and the rest left running, so the main
// thread hardly waits. With `all`, each run is cancelled and joined, which lasts until its walk
// notices the flag.
void DiskMapViewModel::reapThreads(bool all)
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (all || it->first->done.load()) {
            if (all)
                it->first->cancelled = true;
            // A std::thread destroyed while still joinable ends the program, so the join has to
            // come before the erase.
            if (it->second.joinable())
                it->second.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

QDateTime DiskMapViewModel::now() const
{
    return m_services.now();
}

void DiskMapViewModel::record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                              const DiagnosticMetadata& metadata) const
{
    m_services.record(level, category, event, metadata);
}

bool DiskMapViewModel::requiresAuthorizedFolders() const
{
    return m_services.requiresAuthorizedFolders && m_services.requiresAuthorizedFolders();
}

bool DiskMapViewModel::hasFullDiskFeatures() const
{
    return !m_services.hasFullDiskFeatures || m_services.hasFullDiskFeatures();
}

// These words serve both the `scope` property and the diagnostic records, so changing one changes
// what the screen compares and what the log says.
QString DiskMapViewModel::scopeName() const
{
    switch (m_scope) {
    case Scope::folder: return QStringLiteral("custom_folder");
    case Scope::home: return QStringLiteral("home");
    case Scope::authorized: return QStringLiteral("authorized");
    case Scope::wholeDisk: return QStringLiteral("whole_disk");
    }
    return {};
}

QString DiskMapViewModel::otherUsersName() const
{
    switch (m_otherUsers) {
    case OtherUsers::measured: return QStringLiteral("measured");
    case OtherUsers::notApplicable: return QStringLiteral("notApplicable");
    case OtherUsers::measuring: return QStringLiteral("measuring");
    case OtherUsers::needsApproval: return QStringLiteral("needsApproval");
    case OtherUsers::unavailable: return QStringLiteral("unavailable");
    }
    return {};
}

QString DiskMapViewModel::shownName(const Node& node)
{
    return node.labelIsKey ? LocalizationManager::shared().localized(node.name()) : node.name();
}

QString DiskMapViewModel::rootDisplayName() const
{
    switch (m_scope) {
    case Scope::home: return lastComponent(m_home);
    case Scope::authorized: return loc("已授权文件夹");
    case Scope::wholeDisk: {
        // Looked up at the first call and kept for the life of the process, so reading the name
        // again does not query the disk.
        static const QString name = [] {
            const auto disk = DiskInfo::current();
            return disk ? disk->volumeName : QStringLiteral("/");
        }();
        return name;
    }
    case Scope::folder: return lastComponent(m_folder);
    }
    return {};
}

// Starts no scan; startIfNeeded notices the difference later. The folder is emptied for the other
// scopes because scope and folder are compared as a pair with those of the last finished scan.
void DiskMapViewModel::setScope(Scope scope, const QString& folder)
{
    m_scope = scope;
    m_folder = scope == Scope::folder ? folder : QString();
    emit changed();
}

void DiskMapViewModel::setOtherUsers(OtherUsers status)
{
    m_otherUsers = status;
    emit changed();
}

// The scope is forced before the comparison, so that the pair compared is the one rescan would
// use. A running scan is left alone.
void DiskMapViewModel::startIfNeeded()
{
    if (requiresAuthorizedFolders())
        m_scope = Scope::authorized;
    if (m_scanning)
        return;
    const bool sameScope = m_scannedScope && *m_scannedScope == std::make_pair(m_scope, m_folder);
    // m_lastScan is set when a scan finishes, not when it starts. A result 599 seconds old is
    // kept, one of 600 seconds is scanned again.
    if (!m_lastScan || !sameScope || m_lastScan->secsTo(now()) >= 600)
        rescan();
}

// Leaves the drill path and m_resultIsPartial as they were: each caller has to bring them in line
// with the new tree. The detached thread owns just the old root and touches no member, so it may
// outlive the view model.
void DiskMapViewModel::setResult(ScanResult result)
{
    if (m_result.root && m_result.root != result.root) {
        // A big tree takes a while to free: not on the main thread.
        std::thread([old = std::move(m_result.root)]() mutable { releaseTree(std::move(old)); }).detach();
    }
    m_result = std::move(result);
}

// Cancels the run in progress, decides whether the shown tree may stay, collects the roots and
// options for the scope and starts the thread. It returns at once; the result arrives through
// showPartial and finish.
void DiskMapViewModel::rescan()
{
    if (requiresAuthorizedFolders()) {
        m_scope = Scope::authorized;
        // With no folder to scan, the state goes back to never scanned. cancel comes first, so
        // that a result of the old run still in the queue cannot fill the emptied state again.
        if (m_services.authorizedRoots().isEmpty()) {
            cancel();
            setResult({});
            m_resultIsPartial = false;
            m_scannedScope.reset();
            m_drillPath.clear();
            m_lastScan.reset();
            m_needsAuthorization = true;
            emit changed();
            return;
        }
    }
    // The old run is told to stop but not waited for, so two walks can overlap for a moment. Its
    // thread stays in m_threads until a later rescan or the destructor joins it.
    if (m_run)
        m_run->cancelled = true;
    reapThreads(false);
    // The cancel flag cannot call back what the old thread has already posted. The new ID does:
    // those calls carry the old one and are ignored on arrival.
    m_scanID = QUuid::createUuid();
    m_scanStartedAt = now();
    m_scanning = true;
    m_needsAuthorization = false;
    m_processedCount = 0;
    // A finished tree of the same scope and folder stays on screen during the new scan, and
    // showPartial leaves it there. In other cases the tree is cleared, which lets partial trees
    // appear.
    const bool keep = m_scannedScope && *m_scannedScope == std::make_pair(m_scope, m_folder) && !m_resultIsPartial;
    if (!keep) {
        setResult({});
        m_resultIsPartial = false;
        m_drillPath.clear();
    }
    const QString virtualName = QString::fromUtf8("已授权文件夹");
    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("disk_map_scan_started"),
           {{QStringLiteral("scope"), scopeName()}});

    // What the scan thread needs, taken here.
    const Scope scope = m_scope;
    std::vector<std::string> roots;
    ScanOptions options;
    bool authorized = false;
    bool homeApart = false;
    switch (scope) {
    case Scope::folder: {
        // The real path: a folder reached through a link is measured as itself.
        const QString real = QFileInfo(m_folder).canonicalFilePath();
        roots.push_back((real.isEmpty() ? m_folder : real).toStdString());
        break;
    }
    case Scope::home: roots.push_back(m_home.toStdString()); break;
    case Scope::authorized: authorized = true; break;
    case Scope::wholeDisk:
        roots.push_back("/");
        options.excludedPaths = Scanner::wholeDiskExclusions();
        // The other accounts' homes are left out of the walk because their bytes come in as one
        // node added by augmented; walking them as well would count them twice.
        for (const QString& other : m_services.otherUserHomes())
            options.excludedPaths.insert(other.toStdString());
        // The walk of "/" does not enter other volumes, so a home folder on its own volume needs a
        // second scan.
        homeApart = deviceOf(m_home) != deviceOf(QStringLiteral("/"));
        break;
    }
    // Each scan has its own flags, so starting a new one cannot revive a cancelled one. The
    // service functions are copied below for the same kind of reason: the thread works on its own
    // copies.
    auto run = std::make_shared<Run>();
    m_run = run;
    const QUuid id = m_scanID;
    const std::string home = m_home.toStdString();
    DiskMapServices::Scan scan = m_services.scan;
    auto usedBytes = m_services.volumeUsedBytes;
    auto authorizedRoots = m_services.authorizedRoots;
    std::thread thread([this, run, id, scope, roots, options, authorized, homeApart, home, virtualName, scan, usedBytes,
                        authorizedRoots]() {
        // Utility priority: the walk and the workers it starts (they inherit it) give way to the
        // window's threads, so drawing never waits for the disk.
        ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10);
        // Relaxed order is enough, as no other data depends on this flag; seeing it late costs a
        // little more walking.
        auto cancelled = [run] { return run->cancelled.load(std::memory_order_relaxed); };
        auto progress = [this, run, id](std::int64_t count) {
            if (run->cancelled)
                return;
            // The checks run on delivery, since a cancel or a new scan can come between posting
            // and arrival. Lower counts are ignored: 4000 arriving after 6000 leaves 6000, so the
            // number does not fall back when the separate home scan reports through the same
            // function.
            QMetaObject::invokeMethod(this, [this, id, count] {
                if (id == m_scanID && m_scanning && count > m_processedCount) {
                    m_processedCount = count;
                    emit changed();
                }
            }, Qt::QueuedConnection);
        };
        auto partial = [this, run, id](const NodePtr& node) {
            if (run->cancelled)
                return;
            QMetaObject::invokeMethod(this, [this, id, node] { showPartial(node, id); }, Qt::QueuedConnection);
        };
        ScanResult result;
        if (authorized) {
            // The list handed in is not used. The roots come from the service that rescan asked
            // before starting, so a replaced service decides both.
            result = AuthorizedScanScope::withResolvedRootsSync([&](const QStringList&) {
                std::vector<std::string> list;
                for (const QString& r : authorizedRoots())
                    list.push_back(r.toStdString());
                return scan(list, virtualName, options, cancelled, progress, partial);
            });
        } else {
            result = scan(roots, virtualName, options, cancelled, progress, partial);
            if (homeApart && !run->cancelled) {
                // The home folder on its own volume belongs to the disk too: grafted below "/".
                ScanOptions homeOptions;
                // No partial callback here: showPartial takes any tree as the whole result, so a
                // partial home tree would replace the disk on screen.
                ScanResult homeResult = scan({home}, virtualName, homeOptions, cancelled, progress, {});
                // The changes go into copies of the two top nodes, leaving the nodes returned by
                // the scans as they were. The copies share the children below them.
                auto root = std::make_shared<Node>(*result.root);
                auto homeNode = std::make_shared<Node>(*homeResult.root);
                // The node hangs directly below "/" whatever its depth on disk, so its id cannot
                // be built from its parent's. Marked absolute, it uses its full path as id.
                homeNode->absolute = true;
                homeNode->key = home;
                root->children.push_back(homeNode);
                std::sort(root->children.begin(), root->children.end(),
                          [](const NodePtr& a, const NodePtr& b) { return shownBefore(*a, *b); });
                // The root's totals must grow with the grafted child, or the parts would exceed
                // the whole: 40 GB on "/" and 60 GB of home make 100 GB.
                root->bytes += homeNode->bytes;
                root->fileCount += homeNode->fileCount;
                root->unreadableCount += homeNode->unreadableCount;
                root->sharedCloneBytes += homeNode->sharedCloneBytes;
                result.root = root;
            }
        }
        // A cancelled run posts no result but still sets `done`, so that the next reapThreads can
        // join it.
        if (run->cancelled) {
            run->done = true;
            return;
        }
        std::optional<std::int64_t> used;
        if (scope == Scope::wholeDisk)
            used = usedBytes();
        QMetaObject::invokeMethod(this, [this, result = std::move(result), scope, id, used]() mutable {
            finish(std::move(result), scope, id, used);
        }, Qt::QueuedConnection);
        // Set last, after the result is posted: reapThreads joins as soon as it sees the flag, and
        // by then little but the thread's exit is left.
        run->done = true;
    });
    m_threads.emplace_back(run, std::move(thread));

    if (scope == Scope::wholeDisk) {
        m_fullDiskAccessGranted = m_services.fullDiskAccessGranted();
        // A measurement still under way is not asked for twice. `false` marks a request the user
        // did not make, which must not open the login items.
        if (m_otherUsers != OtherUsers::measuring)
            measureOtherUsers(false);
    }
    emit changed();
}

void DiskMapViewModel::showPartial(const NodePtr& node, const QUuid& id)
{
    if (id != m_scanID || !m_scanning)
        return;
    if (m_result.root && !m_resultIsPartial)
        return;  // the kept finished tree stays until the new one is done
    ScanResult partial;
    partial.root = node;
    partial.scannedAt = now();
    setResult(std::move(partial));
    m_resultIsPartial = true;
    trimDrillPath();
    emit changed();
}

// `root` must be the tree as scanned, not one already augmented, or the added nodes would come in
// twice. The other accounts' bytes are passed on only while their status is measured, so an old
// number is not used after the status changes.
NodePtr DiskMapViewModel::augmented(const NodePtr& root, std::int64_t usedBytes) const
{
    std::optional<std::int64_t> others;
    if (m_otherUsers == OtherUsers::measured)
        others = m_otherUsersBytes;
    return Scanner::addingVolumeRemainder(root, usedBytes, others, QString::fromUtf8("系统和其他"),
                                          QString::fromUtf8("其他用户"));
}

void DiskMapViewModel::finish(ScanResult result, Scope scope, const QUuid& id, std::optional<std::int64_t> usedBytes)
{
    if (id != m_scanID)
        return;
    const NodePtr scanned = result.root;
    // Stamped with the service's clock, the one updatedText and startIfNeeded measure the age
    // against.
    result.scannedAt = now();
    if (scope == Scope::wholeDisk && usedBytes) {
        // Kept apart from the shown tree for rebuildWholeDiskResult. When the used bytes are
        // unknown there is no base, and the scanned tree is shown as it is.
        m_wholeDiskBase = std::make_pair(scanned, *usedBytes);
        result.root = augmented(scanned, *usedBytes);
    } else {
        m_wholeDiskBase.reset();
    }
    setResult(std::move(result));
    m_resultIsPartial = false;
    m_scanning = false;
    trimDrillPath();
    m_scannedScope = std::make_pair(scope, m_folder);
    m_lastScan = m_result.scannedAt;
    // A clock set back during the scan would give a negative duration, which is recorded as 0.
    const qint64 ms = m_scanStartedAt ? std::max<qint64>(m_scanStartedAt->msecsTo(now()), 0) : 0;
    record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("disk_map_scan_completed"),
           {{QStringLiteral("scope"), scopeName()},
            {QStringLiteral("file_count"), QString::number(scanned ? scanned->fileCount : 0)},
            {QStringLiteral("unreadable_count"), QString::number(scanned ? scanned->unreadableCount : 0)},
            {QStringLiteral("duration_ms"), QString::number(ms)}});
    m_scanStartedAt.reset();
    emit changed();
}

// Applies a measurement that arrives after the scan has finished. If it arrives earlier this
// returns without effect, and finish picks the bytes up through augmented. The scan time is kept,
// and the caller emits `changed`.
void DiskMapViewModel::rebuildWholeDiskResult()
{
    const bool scannedWhole = m_scannedScope && m_scannedScope->first == Scope::wholeDisk;
    if (m_scope != Scope::wholeDisk || !scannedWhole || m_resultIsPartial || !m_wholeDiskBase || !m_result.root)
        return;
    ScanResult rebuilt = m_result;
    rebuilt.root = augmented(m_wholeDiskBase->first, m_wholeDiskBase->second);
    setResult(std::move(rebuilt));
    trimDrillPath();
}

std::optional<std::int64_t> DiskMapViewModel::wholeDiskUsedBytes() const
{
    const bool scannedWhole = m_scannedScope && m_scannedScope->first == Scope::wholeDisk;
    if (m_scope == Scope::wholeDisk && scannedWhole && m_wholeDiskBase)
        return m_wholeDiskBase->second;
    return std::nullopt;
}

QVariant DiskMapViewModel::wholeDiskUsedBytesValue() const
{
    const auto used = wholeDiskUsedBytes();
    return used ? QVariant::fromValue<qint64>(*used) : QVariant();
}

// How far the counted bytes exceed the used ones: 180 GB scanned and 30 GB of other accounts
// against 200 GB used gives 10 GB. Zero when the sum fits, or when the whole disk is not both
// chosen and scanned.
qint64 DiskMapViewModel::wholeDiskOvercount() const
{
    const bool scannedWhole = m_scannedScope && m_scannedScope->first == Scope::wholeDisk;
    if (!m_wholeDiskBase || m_scope != Scope::wholeDisk || !scannedWhole)
        return 0;
    const std::int64_t others = m_otherUsers == OtherUsers::measured ? m_otherUsersBytes : 0;
    const std::int64_t over = m_wholeDiskBase->first->bytes + others - m_wholeDiskBase->second;
    return over < 1 ? 0 : over;
}

void DiskMapViewModel::measureOtherUsers(bool registerIfNeeded)
{
    m_otherUsers = OtherUsers::measuring;
    emit changed();
    // The answer may come after the view model is gone; the guarded pointer is then null and the
    // answer is dropped.
    QPointer<DiskMapViewModel> self(this);
    m_services.measureOtherUsers(registerIfNeeded, [self, registerIfNeeded](OtherUsersOutcome outcome) {
        if (!self)
            return;
        using K = OtherUsersOutcome::Kind;
        switch (outcome.kind) {
        case K::measured:
            self->m_otherUsers = OtherUsers::measured;
            self->m_otherUsersBytes = outcome.bytes;
            self->m_otherUsersCount = outcome.userCount;
            self->rebuildWholeDiskResult();
            break;
        case K::approvalRequired:
            self->m_otherUsers = OtherUsers::needsApproval;
            if (registerIfNeeded) {
                self->record(DiagnosticLevel::Info, DiagnosticCategory::Permission,
                             QStringLiteral("privileged_helper_settings_opened"));
                self->m_services.openLoginItems();
            }
            break;
        case K::applicationLocationRequired: self->m_otherUsers = OtherUsers::unavailable; break;
        case K::updateRequired:
        case K::unavailable:
            // An automatic request that finds no helper shows needsApproval, which leaves the user
            // a step to take; the same answer to the user's own request shows unavailable. The
            // default service, asked by rescan, therefore ends in needsApproval.
            self->m_otherUsers = registerIfNeeded ? OtherUsers::unavailable : OtherUsers::needsApproval;
            break;
        }
        emit self->changed();
    });
}

// m_run stays set after a finished scan, so a call then still gets past the first check, but a
// cancellation is recorded only if a scan was running. A partial tree is dropped, a finished one
// stays.
void DiskMapViewModel::cancel()
{
    if (!m_scanning && !m_run)
        return;
    if (m_run) {
        m_run->cancelled = true;
        m_run.reset();
    }
    m_scanID = QUuid::createUuid();
    if (m_scanning)
        record(DiagnosticLevel::Notice, DiagnosticCategory::Scan, QStringLiteral("disk_map_scan_cancelled"),
               {{QStringLiteral("scope"), scopeName()}});
    m_scanning = false;
    if (m_resultIsPartial) {
        setResult({});
        m_resultIsPartial = false;
        m_drillPath.clear();
    }
    emit changed();
}

void DiskMapViewModel::chooseFolder()
{
    FolderPicker::Request request;
    request.startFolder = UserPaths::home();
    request.prompt = loc("查看占用");
    request.message = loc("选择要查看空间占用的文件夹。Harrowlight 只读取占用大小，不会修改任何文件。");
    request.multiple = false;
    FolderPicker::Result answer;
    if (m_services.picker) {
        answer = m_services.picker->pick(request);
    } else {
        DialogFolderPicker dialog;
        answer = dialog.pick(request);
    }
    if (!answer.confirmed || answer.folders.isEmpty())
        return;
    // One spelling for each folder: "/srv//data/" becomes "/srv/data", so it matches the scanned
    // scope when chosen again and its last component is not empty.
    const QString chosen = QString::fromStdString(Scanner::standardized(answer.folders.front().toStdString()));
    m_scope = Scope::folder;
    m_folder = chosen;
    m_otherUsers = OtherUsers::notApplicable;
    rescan();
}

void DiskMapViewModel::chooseHome()
{
    m_scope = Scope::home;
    m_folder.clear();
    m_otherUsers = OtherUsers::notApplicable;
    rescan();
}

// The other accounts' status is left alone, unlike in chooseHome, because rescan asks for a
// measurement itself unless one is pending.
void DiskMapViewModel::chooseWholeDisk()
{
    if (!hasFullDiskFeatures())
        return;
    m_scope = Scope::wholeDisk;
    m_folder.clear();
    rescan();
}

void DiskMapViewModel::addAuthorizedFolders()
{
    // Scans even when the chooser adds nothing, as long as some authorized folder is already
    // there.
    if (m_services.chooseAuthorizedFolders() || !m_services.authorizedRoots().isEmpty())
        rescan();
}

// Follows the drill path through the current tree and stops at the first id with no matching
// child, so the crumbs stay valid for any tree. With "/srv" and "/srv/data" in the path and no
// "/srv/data" in the tree, the crumbs are "/" and "/srv".
std::vector<DiskMapViewModel::Crumb> DiskMapViewModel::breadcrumbs() const
{
    std::vector<Crumb> crumbs;
    if (!m_result.root)
        return crumbs;
    crumbs.push_back({m_result.root, m_result.root->key});
    for (const std::string& want : m_drillPath) {
        // Taken anew in each round, because the push_back at the end of the loop can move the
        // crumbs and leave this reference dangling.
        const Crumb& last = crumbs.back();
        if (last.node->children.empty())
            break;
        const Crumb* found = nullptr;
        Crumb next;
        for (const NodePtr& c : last.node->children) {
            std::string id = childId(last.id, *c);
            if (id == want) {
                next = {c, std::move(id)};
                found = &next;
                break;
            }
        }
        if (!found)
            break;
        crumbs.push_back(std::move(next));
    }
    return crumbs;
}

QVariantList DiskMapViewModel::breadcrumbList() const
{
    QVariantList list;
    for (const Crumb& c : breadcrumbs())
        list.append(QVariantMap{{QStringLiteral("name"), shownName(*c.node)},
                                {QStringLiteral("bytes"), QVariant::fromValue<qint64>(c.node->bytes)},
                                {QStringLiteral("isVirtual"), c.node->isVirtual(c.id)}});
    return list;
}

NodePtr DiskMapViewModel::currentNode() const
{
    const auto crumbs = breadcrumbs();
    return crumbs.empty() ? NodePtr() : crumbs.back().node;
}

std::string DiskMapViewModel::currentId() const
{
    const auto crumbs = breadcrumbs();
    return crumbs.empty() ? std::string() : crumbs.back().id;
}

// The crumbs are the root plus the ids found. With three ids of which two are found there are 3
// crumbs, so the path is cut to 2. Without a tree there are none, and the path is emptied.
void DiskMapViewModel::trimDrillPath()
{
    const std::size_t n = breadcrumbs().size();
    if (m_drillPath.size() >= n)
        m_drillPath.resize(n == 0 ? 0 : n - 1);
}

void DiskMapViewModel::goUp()
{
    if (m_drillPath.empty())
        return;
    m_drillPath.pop_back();
    emit changed();
}

void DiskMapViewModel::cutDrillPath(int count)
{
    // Three crumbs allow 0 to 2, where 0 goes back to the root. A larger count would make resize
    // add empty ids instead of cutting.
    if (count < 0 || count >= int(breadcrumbs().size()))
        return;
    m_drillPath.resize(std::size_t(count));
    emit changed();
}

// The ids must lead on from the shown folder, each a child of the one before. This is not checked
// here; breadcrumbs stops at the first that does not fit. Several levels are entered with one
// `changed`.
void DiskMapViewModel::appendToDrillPath(const std::vector<std::string>& ids)
{
    if (ids.empty())
        return;
    m_drillPath.insert(m_drillPath.end(), ids.begin(), ids.end());
    emit changed();
}

void DiskMapViewModel::openInFinder(const Node& node, const std::string& id)
{
    if (id.empty() || node.kind != NodeKind::directory)
        return;
    // Only a folder that is still one: a file or link put in its place is never opened.
    struct stat st {};
    // lstat does not follow links, so a link to a folder is refused too. An id starting with a
    // zero byte reads as an empty path here and fails.
    if (::lstat(id.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    m_services.openFolder(QString::fromStdString(id));
}

void DiskMapViewModel::openCurrentInFinder()
{
    const auto crumbs = breadcrumbs();
    if (!crumbs.empty())
        openInFinder(*crumbs.back().node, crumbs.back().id);
}

void DiskMapViewModel::reveal(const std::string& id)
{
    // An id starting with a zero byte cannot be a path on disk, so there is nothing to reveal.
    if (id.empty() || id.front() == '\0')
        return;
    m_services.reveal(QString::fromStdString(id));
}

void DiskMapViewModel::openFullDiskSettings()
{
    m_services.openFullDiskSettings();
}

QString DiskMapViewModel::updatedText() const
{
    if (!m_result.root)
        return {};
    // A scan time ahead of the clock counts as 0 seconds. The divisions below round down: 59
    // seconds is still "just now", 119 is one minute and 7199 is one hour.
    const qint64 secs = std::max<qint64>(m_result.scannedAt.secsTo(now()), 0);
    QString phrase;
    auto counted = [](const char* text, qint64 n) {
        return LocalizationManager::shared().format(QString::fromUtf8(text), {InterfaceNumbers::count(n)});
    };
    if (secs < 60)
        phrase = loc("刚刚");
    else if (secs < 3600)
        phrase = counted("%lld 分钟前", secs / 60);
    else if (secs < 86400)
        phrase = counted("%lld 小时前", secs / 3600);
    else
        phrase = counted("%lld 天前", secs / 86400);
    return LocalizationManager::shared().format(QStringLiteral("更新于 %@"), {phrase});
}

QString DiskMapViewModel::byteText(qint64 bytes) const
{
    return ShellFormat::byteText(bytes, LocalizationManager::shared().effectiveCode());
}

QString DiskMapViewModel::countText(qint64 count) const
{
    return InterfaceNumbers::count(count);
}

}  // namespace hl
