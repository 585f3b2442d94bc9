/*
 * Measures how many bytes folders take on disk and returns them as a tree of nodes. scan() cleans
 * the root paths and hands each to scanRoot(), which measures a lone file directly or runs a
 * TreeScan over a folder. The walk calls visit() for entries and folderDone() for finished
 * listings; the sums gather in DirRec records, and release() turns a record into a node for its
 * parent once its last part has ended, so the tree grows from the leaves up. Shared holds the
 * progress, the cancel flag and the sets that keep hard links and clones from counting twice
 * across roots.
 */
#include "DiskMapScanner.h"

#include "core/DiskInfo.h"
#include "core/InodeSet.h"
#include "core/OutermostPaths.h"
#include "core/PackageExtensions.h"
#include "core/TreeWalker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace hl::diskmap {

namespace {

#ifndef XFS_SUPER_MAGIC
#define XFS_SUPER_MAGIC 0x58465342
#endif

std::uint64_t deviceOf(const struct statx& stx)
{
    return makedev(stx.stx_dev_major, stx.stx_dev_minor);
}

// One scan's shared state, across all its roots.
struct Shared {
    const ScanOptions& options;
    const std::function<bool()>& isCancelled;
    const Scanner::Progress& progress;
    CloneReader cloneReader;
    InodeSet hardLinks;
    InodeSet clones;
    std::atomic<std::int64_t> processed{0};
    std::atomic<std::int64_t> lastReported{0};
    std::atomic<bool> cancelled{false};
    std::mutex cancelMutex;

    Shared(const ScanOptions& o, const std::function<bool()>& c, const Scanner::Progress& p)
        : options(o), isCancelled(c), progress(p)
    {
    }

    // Once true it stays true, and the callback is not asked again from here. Walker threads share
    // this, so isCancelled must stand being called from several threads at once.
    bool stopping()
    {
        if (cancelled.load(std::memory_order_relaxed))
            return true;
        if (isCancelled && isCancelled()) {
            cancelled = true;
            return true;
        }
        return false;
    }

    // The caller's test is asked every few hundred entries per worker; the walk itself reads
    // the flag before every entry.
    void poll()
    {
        thread_local unsigned calls = 0;
        if (++calls % 256 == 0)
            stopping();
    }

    // Adds to the tally and lets one thread report each step. If two threads see 1500 and 1501
    // with a last report of 1000 and an interval of 500, the first swaps in 1500; the other's swap
    // fails and reloads last, finds a difference of 1 and leaves. The callback runs without a
    // lock, so calls may overlap.
    void count(std::int64_t n = 1)
    {
        const std::int64_t now = processed.fetch_add(n, std::memory_order_relaxed) + n;
        if (!progress)
            return;
        std::int64_t last = lastReported.load(std::memory_order_relaxed);
        while (now - last >= options.progressInterval) {
            if (lastReported.compare_exchange_weak(last, now)) {
                progress(now);
                return;
            }
        }
    }

    // Counted and shared bytes of a regular file.
    std::pair<std::int64_t, std::int64_t> fileBytes(const struct statx& stx, int dirFd, const char* name,
                                                    const std::function<std::string()>& path)
    {
        // stx_blocks counts units of 512 bytes whatever the file system's block size, so this is
        // allocated space and not file length.
        const std::int64_t size = std::int64_t(stx.stx_blocks) * 512;
        if (stx.stx_nlink >= 2 && !hardLinks.insert(deviceOf(stx), stx.stx_ino))
            return {0, 0};  // another link of the same file was counted
        if (size <= 0 || !cloneReader)
            return {size, 0};
        const std::optional<FileCloneInfo> info = cloneReader(dirFd, name, deviceOf(stx), path());
        if (!info || info->cloneID == 0 || info->cloneReferenceCount < 2)
            return {size, 0};
        // The device is passed as 0, so cloneID alone has to tell volumes apart;
        // FileCloneInfo::read() mixes the device in.
        if (clones.insert(0, info->cloneID))
            return {size, 0};  // the first clone of a set counts in full
        // A later clone adds only its private part: size 12288 with 4096 private gives 4096
        // counted and 8192 shared. The clamp keeps both between 0 and size.
        const std::int64_t counted = std::min(std::max<std::int64_t>(info->privateSize, 0), size);
        return {counted, size - counted};
    }
};

// A folder being measured. Lives from its listing until it and all its subfolders are done,
// then hands its node (or, inside a package, nothing) to its parent.
struct DirRec {
    DirRec* parent = nullptr;
    DirRec* owner = nullptr;  // the package whose leaf sums this folder's content; null outside
    std::string name;         // last component; the root's is its whole path
    int depth = 0;
    bool excludedBelow = false;  // some excluded path lies below: children's paths are checked
    // One share for the folder's own listing plus one per subfolder not yet released.
    std::atomic<int> pending{1};
    std::mutex mutex;
    // 0 for none, -1 to leave the folder out of its parent, else the errno, which makeNode()
    // counts as one unreadable.
    int error = 0;
    std::vector<NodePtr> kept;  // a heap by shown order, the last shown on top
    std::int64_t bytes = 0, files = 0, shared = 0, otherBytes = 0;
    std::int32_t unreadable = 0, otherCount = 0;

    std::string path() const
    {
        if (!parent)
            return name;
        std::string p = parent->path();
        if (p.empty() || p.back() != '/')
            p.push_back('/');
        p += name;
        return p;
    }
};

// Standard heaps put the element that sorts last at the front. With shown order as the comparison
// that is the smallest child, the one to evict; std::sort with the same function gives largest
// first.
bool heapOrder(const NodePtr& a, const NodePtr& b)
{
    return shownBefore(*a, *b);
}

// Walks one root. run() and visit() create the records, release() frees them, and in between the
// raw pointers travel through the walker as folder data.
class TreeScan {
public:
    TreeScan(Shared& shared, const Scanner::Partial& partial) : m_shared(shared), m_partial(partial) {}

    NodePtr run(const std::string& rootPath, const struct statx& rootStat, bool package)
    {
        m_rootDevice = deviceOf(rootStat);
        auto* root = new DirRec;
        root->name = rootPath;
        // A root that is a package owns itself: everything below is summed into it and no child
        // nodes appear.
        root->owner = package ? root : nullptr;
        root->excludedBelow = excludedBelow(rootPath);
        m_root = root;
        m_shared.count();

        TreeWalk::Options walk;
        walk.threads = m_shared.options.threads;
        walk.statxMask = STATX_TYPE | STATX_BLOCKS | STATX_NLINK | STATX_INO;
        walk.cancelFlag = &m_shared.cancelled;
        walk.rootData = root;
        walk.folderDone = [this](void* data, int error) { folderDone(static_cast<DirRec*>(data), error); };
        TreeWalk::walk(rootPath, walk, [this](const TreeWalk::Entry& e) { return visit(e); });
        NodePtr node = std::move(m_result);
        return node;
    }

private:
    // Tells whether an excluded path lies strictly below this one, so that visit() builds full
    // paths for comparison only where one can match. For "/run" the prefix is "/run/": "/run/user"
    // matches, "/runtime" and "/run" itself do not.
    bool excludedBelow(const std::string& path) const
    {
        const auto& excluded = m_shared.options.excludedPaths;
        if (excluded.empty())
            return false;
        const std::string prefix = path == "/" ? path : path + '/';
        for (const std::string& e : excluded)
            if (e.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    // Decides what one entry adds and whether the walk goes into it. Progress is counted after the
    // exclusion and status tests, so entries dropped there do not show in it. A regular file is
    // summed into the package that owns its folder or, outside packages, becomes a node of its
    // parent.
    TreeWalk::Visit visit(const TreeWalk::Entry& e)
    {
        auto* parent = static_cast<DirRec*>(e.parentData);
        if (!parent)
            return TreeWalk::Visit::SkipChildren;
        m_shared.poll();
        std::string path;
        if (parent->excludedBelow && !parent->owner) {
            path = parent->path();
            if (path.empty() || path.back() != '/')
                path.push_back('/');
            path.append(e.name);
            if (m_shared.options.excludedPaths.count(path))
                return TreeWalk::Visit::SkipChildren;
        }
        if (!e.stat) {
            // Status unreadable: counted, never entered.
            DirRec* into = parent->owner ? parent->owner : parent;
            std::lock_guard lock(into->mutex);
            ++into->unreadable;
            return TreeWalk::Visit::SkipChildren;
        }
        m_shared.count();
        const struct statx& stx = *e.stat;
        if (e.type == DT_LNK)
            return TreeWalk::Visit::SkipChildren;
        if (deviceOf(stx) != m_rootDevice)
            return TreeWalk::Visit::SkipChildren;  // another volume mounted here
        if (e.type == DT_DIR) {
            auto* child = new DirRec;
            child->parent = parent;
            child->name.assign(e.name);
            child->depth = parent->depth + 1;
            if (parent->owner)
                child->owner = parent->owner;
            else if (PackageExtensions::isPackageName(e.name))
                child->owner = child;
            else if (parent->excludedBelow)
                child->excludedBelow = excludedBelow(path.empty() ? child->path() : path);
            // Raised while the parent's own listing still holds a share, so the count cannot reach
            // zero before this child is added.
            parent->pending.fetch_add(1, std::memory_order_relaxed);
            e.childData = child;
            return TreeWalk::Visit::Continue;
        }
        if (e.type != DT_REG)
            return TreeWalk::Visit::SkipChildren;
        const std::string nameCopy(e.name);
        const auto [counted, shared] = m_shared.fileBytes(stx, e.parentFd, nameCopy.c_str(), [&] {
            if (!path.empty())
                return path;
            std::string p = parent->path();
            if (p.empty() || p.back() != '/')
                p.push_back('/');
            return p + nameCopy;
        });
        if (DirRec* owner = parent->owner) {
            std::lock_guard lock(owner->mutex);
            owner->bytes += counted;
            owner->shared += shared;
            ++owner->files;
            return TreeWalk::Visit::Continue;
        }
        auto node = std::make_shared<Node>();
        node->key = nameCopy;
        node->kind = NodeKind::file;
        node->bytes = counted;
        node->fileCount = 1;
        node->sharedCloneBytes = shared;
        add(parent, std::move(node));
        return TreeWalk::Visit::Continue;
    }

    void add(DirRec* into, NodePtr node)
    {
        std::lock_guard lock(into->mutex);
        addLocked(into, std::move(node));
    }

    // The caller holds the mutex of into. The sums take in each child, evicted or not, so bytes
    // stays equal to the kept children plus otherBytes. With a limit of 2 and children of 50 and
    // 30 kept, adding 40 evicts 30: bytes is 120, otherBytes 30, otherCount 1.
    void addLocked(DirRec* into, NodePtr node)
    {
        into->bytes += node->bytes;
        into->files += node->fileCount;
        into->shared += node->sharedCloneBytes;
        into->unreadable += node->unreadableCount;
        into->kept.push_back(std::move(node));
        std::push_heap(into->kept.begin(), into->kept.end(), heapOrder);
        if (int(into->kept.size()) > m_shared.options.maxChildrenPerDirectory) {
            std::pop_heap(into->kept.begin(), into->kept.end(), heapOrder);
            into->otherBytes += into->kept.back()->bytes;
            ++into->otherCount;
            into->kept.pop_back();
        }
    }

    // The node of a finished (or, for a partial tree, unfinished) folder; called under its lock.
    NodePtr makeNode(DirRec* rec, bool keep) const
    {
        auto node = std::make_shared<Node>();
        node->key = rec->name;
        node->absolute = rec == m_root;
        node->unreadableCount = rec->unreadable + (rec->error ? 1 : 0);
        node->bytes = rec->bytes;
        node->fileCount = rec->files;
        node->sharedCloneBytes = rec->shared;
        if (rec->owner == rec) {
            node->kind = NodeKind::package;
            return node;
        }
        node->otherBytes = rec->otherBytes;
        node->otherCount = rec->otherCount;
        // A partial tree copies the list, since the record goes on collecting; a finished record
        // gives it away.
        node->children = keep ? rec->kept : std::move(rec->kept);
        std::sort(node->children.begin(), node->children.end(), heapOrder);
        return node;
    }

    // A folder's listing ended, with 0 or an errno. ENOENT leaves no mark: the folder vanished
    // during the scan. A cancelled root keeps what it has gathered, while other folders reported
    // as cancelled are dropped.
    void folderDone(DirRec* rec, int error)
    {
        m_shared.poll();
        if (error == ECANCELED && rec != m_root) {
            rec->error = -1;  // dropped: never listed before the walk stopped
        } else if (error == EXDEV) {
            rec->error = -1;  // another volume: gives nothing
        } else if (error && error != ENOENT && error != ECANCELED) {
            std::lock_guard lock(rec->mutex);
            // A folder inside a package has no node to carry the error, so the package counts it.
            if (rec->owner && rec->owner != rec) {
                std::lock_guard ownerLock(rec->owner->mutex);
                ++rec->owner->unreadable;
            } else {
                rec->error = error;
            }
        }
        release(rec);
    }

    // One of the folder's outstanding parts (its listing or a subfolder) ended.
    void release(DirRec* rec)
    {
        // A return of 1 from fetch_sub means this was the last share, so one thread alone closes
        // the record, and acq_rel lets it see what the others wrote. The loop climbs to the parent
        // without recursion, so a deep chain costs no stack here.
        while (rec && rec->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            DirRec* parent = rec->parent;
            if (!parent) {
                std::lock_guard lock(rec->mutex);
                m_result = makeNode(rec, false);
                delete rec;
                return;
            }
            if (rec->error != -1 && (!rec->owner || rec->owner == rec)) {
                NodePtr node;
                {
                    std::lock_guard lock(rec->mutex);
                    node = makeNode(rec, false);
                }
                std::lock_guard lock(parent->mutex);
                addLocked(parent, std::move(node));
                // A partial tree appears when a direct child of the root is done. That child still
                // holds its share, so a count above 1 means other parts are outstanding. The
                // callback runs under the root's mutex and holds up threads that add to the root.
                if (parent == m_root && m_partial && !m_root->owner && parent->pending.load() > 1
                    && !m_shared.stopping())
                    m_partial(makeNode(parent, true));
            }
            delete rec;
            // The parent's share is given up in the next round, after the node was added, so the
            // parent cannot close without it.
            rec = parent;
        }
    }

    Shared& m_shared;
    const Scanner::Partial& m_partial;
    std::uint64_t m_rootDevice = 0;
    DirRec* m_root = nullptr;
    NodePtr m_result;
};

NodePtr emptyRoot(const std::string& path, int unreadable)
{
    auto node = std::make_shared<Node>();
    node->key = path;
    node->absolute = true;
    node->unreadableCount = unreadable;
    return node;
}

NodePtr scanRoot(Shared& shared, const std::string& path, const Scanner::Partial& partial)
{
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_BLOCKS | STATX_NLINK | STATX_INO, &stx) != 0)
        return emptyRoot(path, 1);
    if (S_ISREG(stx.stx_mode)) {
        shared.count();
        // "/a.iso" has its last slash at 0 and keeps one character, "/"; "/data/a.iso" gives
        // "/data".
        const std::string parent = path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/'));
        const int dirFd = ::open(parent.empty() ? "/" : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const std::string name = path.substr(path.rfind('/') + 1);
        const auto [counted, sharedBytes] = shared.fileBytes(stx, dirFd, name.c_str(), [&] { return path; });
        if (dirFd >= 0)
            ::close(dirFd);
        auto node = std::make_shared<Node>();
        node->key = path;
        node->absolute = true;
        node->kind = NodeKind::file;
        node->bytes = counted;
        node->fileCount = 1;
        node->sharedCloneBytes = sharedBytes;
        return node;
    }
    if (!S_ISDIR(stx.stx_mode))
        return emptyRoot(path, 0);  // a link, a device, a pipe: nothing of its own
    const std::string last = path.substr(path.rfind('/') + 1);
    TreeScan tree(shared, partial);
    NodePtr node = tree.run(path, stx, PackageExtensions::isPackageName(last));
    if (!node)
        return emptyRoot(path, 1);
    if (path == "/") {
        if (const auto disk = DiskInfo::current()) {
            auto named = std::make_shared<Node>(*node);
            named->label = disk->volumeName;
            return named;
        }
    }
    return node;
}

// Asks only about the root's own file system, which is enough because visit() skips other devices.
// A failed call means no clone lookups.
bool onCloneFileSystem(const std::string& path)
{
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    return fs.f_type == BTRFS_SUPER_MAGIC || std::uint32_t(fs.f_type) == XFS_SUPER_MAGIC;
}

}  // namespace

// Reads the file's extent map and sums the extents not shared with others. Gives nullopt when the
// file cannot be opened or mapped or shares nothing; fileBytes() then counts it in full.
std::optional<FileCloneInfo> FileCloneInfo::read(int dirFd, const char* name, std::uint64_t device)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    constexpr unsigned batch = 64;
    std::vector<char> buffer(sizeof(struct fiemap) + batch * sizeof(struct fiemap_extent));
    auto* map = reinterpret_cast<struct fiemap*>(buffer.data());
    std::uint64_t start = 0;
    std::int64_t privateBytes = 0;
    std::optional<std::uint64_t> firstShared;
    bool last = false;
    bool ok = true;
    while (!last) {
        std::memset(buffer.data(), 0, buffer.size());
        // Each round goes on where the last extent ended: 150 extents take rounds of 64, 64 and
        // 22.
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        // No FIEMAP_FLAG_SYNC: a measurement must not force the owner's unwritten data to disk.
        // Data not yet written has no extent shared with anything, so nothing is miscounted.
        map->fm_flags = 0;
        map->fm_extent_count = batch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            ok = false;
            break;
        }
        if (map->fm_mapped_extents == 0)
            break;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const struct fiemap_extent& ext = map->fm_extents[i];
            if (ext.fe_flags & FIEMAP_EXTENT_SHARED) {
                // The disk position of the first shared extent stands for the clone set. Files
                // that share data but differ in that first extent count as different sets.
                if (!firstShared)
                    firstShared = ext.fe_physical;
            } else {
                privateBytes += std::int64_t(ext.fe_length);
            }
            start = ext.fe_logical + ext.fe_length;
            if (ext.fe_flags & FIEMAP_EXTENT_LAST)
                last = true;
        }
    }
    ::close(fd);
    if (!ok || !firstShared)
        return std::nullopt;
    FileCloneInfo info;
    // The device goes in because equal positions on two volumes are unrelated.
    info.cloneID = (device * 0x9E3779B97F4A7C15ull) ^ (*firstShared + 0x632BE59BD9B4E019ull);
    // fileBytes() reads 0 as no clone.
    if (info.cloneID == 0)
        info.cloneID = 1;
    info.cloneReferenceCount = 2;  // the extent map tells shared, not by how many
    info.privateSize = privateBytes;
    return info;
}

namespace Scanner {

// Works on the text alone, without resolving links: "/a/./b//../c/" gives "/a/c". A ".." at the
// top is ignored, a relative path gets a leading slash and an empty one becomes "/".
std::string standardized(const std::string& path)
{
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view p : parts) {
        out.push_back('/');
        out.append(p);
    }
    return out.empty() ? std::string("/") : out;
}

const std::set<std::string>& wholeDiskExclusions()
{
    static const std::set<std::string> paths{"/System/Volumes", "/Volumes", "/dev", "/Network", "/.nofollow",
                                             "/.resolve", "/.vol", "/.file", "/proc", "/sys", "/run"};
    return paths;
}

ScanResult scan(const std::vector<std::string>& roots, const QString& virtualRootName, const ScanOptions& options,
                const std::function<bool()>& isCancelled, const Progress& progress, const Partial& partial,
                const CloneReader& cloneReader)
{
    std::vector<std::string> standard;
    standard.reserve(roots.size());
    for (const std::string& r : roots)
        standard.push_back(standardized(r));
    standard = OutermostPaths::outermost(std::move(standard));

    Shared shared(options, isCancelled, progress);
    // The caller's reader wins. Otherwise files are queried only on Btrfs and XFS, where extents
    // can be shared, which spares an open and an ioctl per file elsewhere.
    auto readerFor = [&](const std::string& root) -> CloneReader {
        if (cloneReader)
            return cloneReader;
        if (!onCloneFileSystem(root))
            return {};
        return [](int dirFd, const char* name, std::uint64_t device, const std::string&) {
            return FileCloneInfo::read(dirFd, name, device);
        };
    };

    ScanResult result;
    if (standard.size() == 1) {
        shared.cloneReader = readerFor(standard.front());
        result.root = scanRoot(shared, standard.front(), partial);
    } else {
        // Also serves for partial results, so it sorts a copy. The empty key gives the virtual
        // root its empty id; roots over the child limit are folded but still counted in the sums.
        // No roots at all give an empty node.
        auto makeVirtual = [&](const std::vector<NodePtr>& nodes) {
            auto node = std::make_shared<Node>();
            node->absolute = true;
            node->label = virtualRootName;
            node->labelIsKey = true;
            std::vector<NodePtr> sorted = nodes;
            std::sort(sorted.begin(), sorted.end(), heapOrder);
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                const Node& c = *sorted[i];
                node->bytes += c.bytes;
                node->fileCount += c.fileCount;
                node->sharedCloneBytes += c.sharedCloneBytes;
                node->unreadableCount += c.unreadableCount;
                if (int(i) < options.maxChildrenPerDirectory) {
                    node->children.push_back(sorted[i]);
                } else {
                    node->otherBytes += c.bytes;
                    ++node->otherCount;
                }
            }
            return NodePtr(node);
        };
        std::vector<NodePtr> nodes;
        for (std::size_t i = 0; i < standard.size(); ++i) {
            // After a cancel the remaining roots are left out and the result covers those measured
            // so far.
            if (shared.stopping())
                break;
            shared.cloneReader = readerFor(standard[i]);
            nodes.push_back(scanRoot(shared, standard[i], {}));
            if (i + 1 < standard.size() && partial)
                partial(makeVirtual(nodes));
        }
        result.root = makeVirtual(nodes);
    }
    result.scannedAt = QDateTime::currentDateTime();
    // Asked afresh, so the callback has to keep answering true once it has done so.
    result.cancelled = isCancelled ? isCancelled() : false;
    return result;
}

// Adds nodes for used space the tree does not account for. With 500 used, 300 in root and 50 for
// other users, the remainder is 150 and the new root holds 500. root must not be null; it is left
// unchanged, and returned as it is when nothing is added.
NodePtr addingVolumeRemainder(const NodePtr& root, std::int64_t usedBytes, std::optional<std::int64_t> otherUsersBytes,
                              const QString& systemName, const QString& otherUsersName)
{
    std::vector<NodePtr> synthetic;
    std::int64_t others = 0;
    if (otherUsersBytes && *otherUsersBytes >= 1) {
        auto node = std::make_shared<Node>();
        // The key starts with a NUL byte, so it cannot clash with a path, and absolute makes
        // childId() return it as it stands.
        node->key = otherUsersNodeId;
        node->absolute = true;
        node->label = otherUsersName;
        node->labelIsKey = true;
        node->kind = NodeKind::aggregate;
        node->bytes = *otherUsersBytes;
        others = *otherUsersBytes;
        synthetic.push_back(node);
    }
    const std::int64_t remainder = usedBytes - root->bytes - others;
    if (remainder >= 1) {
        auto node = std::make_shared<Node>();
        node->key = systemNodeId;
        node->absolute = true;
        node->label = systemName;
        node->labelIsKey = true;
        node->kind = NodeKind::aggregate;
        node->bytes = remainder;
        synthetic.push_back(node);
    }
    if (synthetic.empty())
        return root;
    auto out = std::make_shared<Node>(*root);
    out->children = synthetic;
    out->children.insert(out->children.end(), root->children.begin(), root->children.end());
    std::stable_sort(out->children.begin(), out->children.end(), [](const NodePtr& a, const NodePtr& b) {
        if (a->bytes != b->bytes)
            return a->bytes > b->bytes;
        return a->name() < b->name();
    });
    for (const NodePtr& s : synthetic)
        out->bytes += s->bytes;
    return out;
}

}  // namespace Scanner
}  // namespace hl::diskmap
