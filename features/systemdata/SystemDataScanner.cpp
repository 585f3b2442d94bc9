// Measuring the catalog through the one tree walker, and asking tmutil for local snapshots.
#include "SystemDataScanner.h"

#include "core/BoundedProcessRunner.h"
#include "core/OutermostPaths.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::SystemDataScanner {

namespace {

// Guards g_tmutilPath. Both accessors take the lock and return a copy, so a scan on one thread can
// read the path while another thread replaces it.
QMutex g_toolMutex;
QString g_tmutilPath = QStringLiteral("/usr/bin/tmutil");

// An empty callback means "never cancelled". The check comes first because calling an empty
// std::function throws std::bad_function_call.
bool cancelled(const CancelCheck& isCancelled)
{
    return isCancelled && isCancelled();
}

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A location opened one folder at a time, no link followed on the way: a linked folder in the
// home can never make the scan measure (or list) something else. -1 with errno when it cannot.
int openLocation(const QString& path, int flags)
{
    // cleanPath removes doubled slashes and ".." before the path is opened folder by folder.
    // O_CLOEXEC keeps the descriptor out of child processes such as tmutil.
    return TreeWalk::openWithoutLinks(encoded(QDir::cleanPath(path)), flags | O_CLOEXEC, encoded(UserPaths::home()));
}

// Containers that belong to the virtual machine and mail rows, never listed as app data.
bool belongsToAnotherRow(const QString& name)
{
    // Whole names are compared, case included, so "com.docker.docker.helper" would still be
    // listed. largestChildren() applies this to every row with a children limit.
    return name == QLatin1String("com.docker.docker") || name == QLatin1String("group.com.docker")
        || name == QLatin1String("com.apple.mail") || name == QLatin1String("com.utmapp.UTM");
}

}  // namespace

QString setTmutilPath(const QString& path)
{
    QMutexLocker lock(&g_toolMutex);
    // Swaps under one lock and hands back the old path, so a caller can restore it afterwards.
    return std::exchange(g_tmutilPath, path);
}

QString tmutilPath()
{
    QMutexLocker lock(&g_toolMutex);
    return g_tmutilPath;
}

QStringList existingRoots(const QStringList& urls)
{
    QStringList present;
    for (const QString& url : urls) {
        // Whatever a link names counts as there; it is measured (or not) as the link it is.
        struct stat st {};
        // stat() follows links, so a link whose target is gone is left out. A location that fails
        // here is skipped without raising the inaccessible count.
        if (!url.isEmpty() && ::stat(QFile::encodeName(url).constData(), &st) == 0)
            present << QDir::cleanPath(url);
    }
    // Dropping nested locations keeps bytes from being counted twice: of /a and /a/b only /a
    // stays, and its walk already covers /a/b.
    return OutermostPaths::outermost(present);
}

Usage usage(const QString& location, const CancelCheck& isCancelled)
{
    Usage result;
    // O_PATH needs no read permission on the object itself and does not block on a pipe. The statx
    // below asks this descriptor, not the path again, so type and sizes belong to the object that
    // was opened.
    const int fd = openLocation(location, O_PATH);
    struct statx stx {};
    if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_BLOCKS, &stx) != 0) {
        if (fd >= 0)
            ::close(fd);
        result.inaccessible = 1;
        return result;
    }
    if (S_ISREG(stx.stx_mode)) {
        ::close(fd);
        result.logical = std::int64_t(stx.stx_size);
        // stx_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are
        // 4096 bytes. A sparse file can therefore have far less allocated than logical size.
        result.allocated = std::int64_t(stx.stx_blocks) * 512;
        return result;
    }
    // A folder is walked from the descriptor just opened; anything else (a link, a pipe) cannot
    // be walked and counts as one unreadable entry.
    TreeWalk::Options options;
    options.crossDevices = true;  // a disk image or volume mounted inside still holds the data
    options.isCancelled = isCancelled;
    // "." is resolved against fd, so the descriptor has to stay open until the walk has returned.
    const TreeWalk::Totals totals = S_ISDIR(stx.stx_mode) ? TreeWalk::walkAt(fd, ".", encoded(location), options)
                                                          : TreeWalk::Totals{};
    ::close(fd);
    if (!totals.rootOpened) {
        result.inaccessible = 1;
        return result;
    }
    result.logical = totals.logicalBytes;
    result.allocated = totals.allocatedBytes;
    // Errors below the root are only counted; the sizes of what could be read still stand.
    result.inaccessible = totals.errorCount;
    return result;
}

LargestChildren largestChildren(const QStringList& roots, int limit, const CancelCheck& isCancelled)
{
    LargestChildren result;
    QList<Child> measured;
    // The break below leaves only the inner loop. This flag carries the stop over to later roots,
    // which are still listed but have none of their children measured.
    bool stopped = false;
    for (const QString& root : roots) {
        // The direct children, hidden ones left out; a folder that cannot be listed has none.
        QList<QByteArray> names;
        TreeWalk::Options listing;
        // The visitor appends to names without a lock, so the listing has to stay on one thread.
        listing.threads = 1;
        listing.maxDepth = 1;
        listing.skipHidden = true;
        const int fd = openLocation(root, O_PATH | O_DIRECTORY);
        if (fd >= 0) {
            TreeWalk::walkAt(fd, ".", encoded(root), listing, [&](const TreeWalk::Entry& entry) {
                names.append(QByteArray(entry.name.data(), qsizetype(entry.name.size())));
                return TreeWalk::Visit::SkipChildren;
            });
            ::close(fd);
        }
        // The walk reports names in no dependable order. Sorting them, together with the stable
        // sort below, makes children of equal size come out the same way in each scan.
        std::sort(names.begin(), names.end());
        for (const QByteArray& raw : names) {
            if (stopped || cancelled(isCancelled)) {
                stopped = true;
                break;
            }
            const QString name = QFile::decodeName(raw);
            if (belongsToAnotherRow(name))
                continue;
            const QString url = root + u'/' + name;
            const Usage u = usage(url, isCancelled);
            // Added before the size test, so a child that could not be read still counts although
            // it is dropped from the list.
            result.inaccessible += u.inaccessible;
            if (u.logical > 0)
                measured.append({url, u});
        }
    }
    std::stable_sort(measured.begin(), measured.end(),
                     [](const Child& a, const Child& b) { return a.usage.allocated > b.usage.allocated; });
    // The limit covers the children of all roots together, not each root. A negative limit keeps
    // everything; 0 keeps nothing, and scan() then leaves the row out.
    if (limit >= 0 && measured.size() > limit)
        measured.resize(limit);
    // Summed after the cut: allocated sizes 50, 30 and 20 with a limit of 2 give 80, while
    // result.inaccessible covers all three.
    for (const Child& child : measured) {
        result.kept.logical += child.usage.logical;
        result.kept.allocated += child.usage.allocated;
        result.kept.inaccessible += child.usage.inaccessible;
    }
    result.items = std::move(measured);
    return result;
}

std::int64_t countLocalSnapshots(const QString& output)
{
    // Matches the name anywhere in a line, so a heading and blank lines do not count: a heading
    // followed by two snapshot lines gives 2.
    std::int64_t count = 0;
    for (QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts))
        if (line.contains(QLatin1String("com.apple.TimeMachine")))
            ++count;
    return count;
}

std::optional<SystemDataGroup> localSnapshotGroup(std::int64_t count)
{
    if (count <= 0)
        return std::nullopt;
    SystemDataGroup group;
    group.category = SystemDataCategory::localSnapshots;
    group.logicalSize = 0;
    group.policy = SystemDataActionPolicy::inspectOnly;
    group.explanation = QStringLiteral("本地快照由 APFS 和 Time Machine 自动管理，实际占用会随磁盘压力变化。");
    group.consequence = QStringLiteral("本阶段不提供删除，也不把快照容量计入可清理空间。");
    group.itemCount = count;
    // With no size the group orders as 0, and aggregate() in the snapshot store skips it, so it
    // never enters the recorded totals or the trends.
    group.sizeAvailable = false;
    return group;
}

std::optional<SystemDataGroup> localSnapshotGroup(const CancelCheck& isCancelled)
{
    const BoundedProcessResult run =
        BoundedProcessRunner::run(tmutilPath(), {QStringLiteral("listlocalsnapshots"), QStringLiteral("/")}, tmutilTimeout,
                                  tmutilOutputLimit, std::nullopt, isCancelled);
    // Failure, timeout or cancellation just means no snapshot row; the rest of the scan is
    // unaffected.
    if (run.outcome != BoundedProcessResult::Outcome::Succeeded)
        return std::nullopt;
    return localSnapshotGroup(countLocalSnapshots(run.standardOutput));
}

SystemDataScanResult scan(const QList<SystemDataCandidate>& candidates, bool scopeLimited, const CancelCheck& isCancelled)
{
    SystemDataScanResult result;
    result.scopeLimited = scopeLimited;
    for (const SystemDataCandidate& candidate : candidates) {
        // Leaves only the loop: groups gathered so far are still sorted and stamped with a time.
        if (cancelled(isCancelled))
            break;
        const QStringList roots = existingRoots(candidate.urls);
        if (roots.isEmpty())
            continue;
        SystemDataGroup group;
        group.category = candidate.category;
        group.policy = candidate.policy;
        group.explanation = candidate.explanation;
        group.consequence = candidate.consequence;
        if (!candidate.largestChildrenLimit) {
            Usage sum;
            for (const QString& root : roots) {
                if (cancelled(isCancelled))
                    break;
                const Usage u = usage(root, isCancelled);
                sum.logical += u.logical;
                sum.allocated += u.allocated;
                sum.inaccessible += u.inaccessible;
            }
            result.inaccessiblePathCount += sum.inaccessible;
            group.urls = roots;
            group.logicalSize = sum.logical;
            group.allocatedSize = sum.allocated;
            group.itemCount = roots.size();
        } else {
            const LargestChildren children = largestChildren(roots, *candidate.largestChildrenLimit, isCancelled);
            // Counted before the empty check, so a row that disappears still reports what could
            // not be read.
            result.inaccessiblePathCount += children.inaccessible;
            if (children.items.isEmpty())
                continue;
            for (const Child& child : children.items)
                group.urls << child.url;
            group.logicalSize = children.kept.logical;
            group.allocatedSize = children.kept.allocated;
            group.itemCount = children.items.size();
        }
        // A cleanup is offered only when its path equals a listed one, character by character. A
        // target inside a root, one cut off by the limit, or one written with a trailing slash
        // gets no offer.
        for (const SystemDataCleanupTarget& target : candidate.cleanupTargets)
            if (group.urls.contains(target.url))
                group.cleanupTargets << target;
        result.groups << group;
    }
    // The second cancel check avoids starting tmutil after a cancelled measurement. The group is
    // added before the sort so that it takes part in it.
    if (!scopeLimited && !cancelled(isCancelled))
        if (auto snapshots = localSnapshotGroup(isCancelled))
            result.groups << *snapshots;
    // Groups of equal size keep the catalog's order. The snapshot group, ordering as 0 and
    // appended last, ends up at the bottom.
    std::stable_sort(result.groups.begin(), result.groups.end(), [](const SystemDataGroup& a, const SystemDataGroup& b) {
        return a.orderingSize() > b.orderingSize();
    });
    result.scannedAt = QDateTime::currentDateTime();
    return result;
}

}  // namespace hl::SystemDataScanner
