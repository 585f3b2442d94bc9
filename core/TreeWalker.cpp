// The tree walker: listing by getdents64 on held descriptors, statx for what is asked, a few
// workers sharing the folders found; and removal relative to held descriptors.
#include "TreeWalker.h"

#include "InodeSet.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hl::TreeWalk {

namespace {

std::mutex hookMutex;
std::function<void(const std::string&)> testHook;
std::atomic<bool> hookSet{false};

void runHook(const std::string& path)
{
    if (!hookSet.load(std::memory_order_relaxed))
        return;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = testHook;
    }
    if (hook)
        hook(path);
}

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Every name of the folder held by `fd` with its d_type; answers 0 or the errno of the listing.
int listAll(int fd, std::vector<std::pair<std::string, unsigned char>>& out)
{
    constexpr std::size_t bufferSize = 64 * 1024;
    std::vector<char> buffer(bufferSize);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        for (long offset = 0; offset < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.data() + offset);
            offset += d->d_reclen;
            if (!isDotOrDotDot(d->d_name))
                out.emplace_back(d->d_name, d->d_type);
        }
    }
}

constexpr unsigned removalFields = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO;
constexpr unsigned folderFields = STATX_TYPE | STATX_INO | STATX_MNT_ID;

bool sameInode(const struct statx& a, const struct statx& b)
{
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor && a.stx_ino == b.stx_ino;
}

// Whether the folder `folder` lies on another file system or mount than `other` (its parent, or
// the root of a walk): another device, or, where statx gave both mount ids, another mount. The
// mount id is what tells a bind mount of a folder of the same file system apart, whose device is
// its parent's. A folder on another mount than its parent is a mount point.
bool onOtherMount(const struct statx& folder, const struct statx& other)
{
    if (folder.stx_dev_major != other.stx_dev_major || folder.stx_dev_minor != other.stx_dev_minor)
        return true;
    return (folder.stx_mask & STATX_MNT_ID) && (other.stx_mask & STATX_MNT_ID) && folder.stx_mnt_id != other.stx_mnt_id;
}

int statAt(int dirFd, const char* name, struct statx& stx, unsigned mask, int flags = 0)
{
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC | flags, mask, &stx) != 0)
        return errno;
    return 0;
}

// Removal of one folder tree, depth first, with a bounded number of descriptors held: the
// deepest few folders keep theirs; going back up past them reopens the parent through "..",
// accepted only when it is the very folder listed before.
class Remover {
public:
    Remover(int baseFd, std::string basePath, const std::function<bool()>& isCancelled, std::int64_t* removedBytes)
        : m_baseFd(baseFd), m_basePath(std::move(basePath)), m_isCancelled(isCancelled), m_removedBytes(removedBytes),
          m_fields(removedBytes ? removalFields | STATX_BLOCKS : removalFields)
    {
    }
    ~Remover()
    {
        for (Frame& f : m_stack)
            if (f.fd >= 0)
                ::close(f.fd);
    }

    int run(std::string_view name)
    {
        const std::string root(name);
        struct statx stx {};
        if (const int error = statAt(m_baseFd, root.c_str(), stx, m_fields))
            return error;
        if (!S_ISDIR(stx.stx_mode)) {
            if (::unlinkat(m_baseFd, root.c_str(), 0) != 0)
                return errno;
            counted(stx);
            return 0;
        }
        if (const int error = enter(m_baseFd, root, stx, /*top=*/true); error == ENOENT && m_stack.empty())
            return ENOENT;
        loop();
        return m_cancelled ? ECANCELED : m_first;
    }

private:
    static constexpr std::size_t heldLimit = 32;

    struct Frame {
        int fd = -1;
        std::string name;
        struct statx stx {};
        std::vector<std::pair<std::string, unsigned char>> children;
        std::size_t next = 0;
    };

    void note(int error)
    {
        if (error && !m_first)
            m_first = error;
    }

    // Adds what an entry just unlinked held, when the caller counts: a regular file's blocks.
    void counted(const struct statx& unlinked)
    {
        if (m_removedBytes && S_ISREG(unlinked.stx_mode))
            *m_removedBytes += std::int64_t(unlinked.stx_blocks) * 512;
    }

    int parentFdOf(std::size_t index) const { return index == 0 ? m_baseFd : m_stack[index - 1].fd; }

    std::string pathOf(const std::string& childName) const
    {
        std::string path = m_basePath;
        for (const Frame& f : m_stack) {
            if (!path.empty() && path.back() != '/')
                path += '/';
            path += f.name;
        }
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += childName;
        return path;
    }

    // Opens the folder `name` of `parentFd`, checked to be the one described by `listed`, made
    // writable when it is ours, and pushes it with its listing. Answers an errno when it
    // could not be entered (the entry is then dealt with here).
    int enter(int parentFd, const std::string& name, const struct statx& listed, bool top = false)
    {
        if (!top && hookSet.load(std::memory_order_relaxed))
            runHook(pathOf(name));
        const int pathFd = ::openat(parentFd, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
        if (pathFd < 0) {
            const int error = errno;
            if (error == ENOENT)
                return top ? ENOENT : 0;
            if (error == ENOTDIR || error == ELOOP) {
                // No longer a folder (a link put in its place): the entry itself goes, never
                // what it points to.
                struct statx now {};
                if (statAt(parentFd, name.c_str(), now, m_fields) == 0 && !S_ISDIR(now.stx_mode)) {
                    if (::unlinkat(parentFd, name.c_str(), 0) == 0)
                        counted(now);
                    else if (errno != ENOENT)
                        note(errno);
                    return 0;
                }
            }
            note(error);
            return error;
        }
        struct statx held {};
        if (const int error = statAt(pathFd, "", held, removalFields | STATX_MNT_ID, AT_EMPTY_PATH)) {
            ::close(pathFd);
            note(error);
            return error;
        }
        if (!sameInode(held, listed)) {
            // Another folder was put in its place since the listing: left alone.
            ::close(pathFd);
            note(ESTALE);
            return ESTALE;
        }
        // The top's parent is the folder the caller holds; below it, the frame that listed it.
        struct statx parent {};
        if (top) {
            if (const int error = statAt(parentFd, "", parent, folderFields, AT_EMPTY_PATH)) {
                ::close(pathFd);
                note(error);
                return error;
            }
        }
        if (onOtherMount(held, top ? parent : m_stack.back().stx)) {
            // A folder mounted here (a network drive, a bind mount of the user's documents) is
            // another tree, not ours to empty, the top of the removal as much as a folder below
            // it: nothing in it is touched, and the mount point cannot go.
            ::close(pathFd);
            note(EBUSY);
            return EBUSY;
        }
        // Read-only folders (package caches often are) cannot be emptied until writable.
        if (held.stx_uid == ::geteuid() && (held.stx_mode & S_IRWXU) != S_IRWXU) {
            const std::string procPath = "/proc/self/fd/" + std::to_string(pathFd);
            ::chmod(procPath.c_str(), (held.stx_mode & 07777) | S_IRWXU);
        }
        const int fd = ::openat(pathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int openError = fd < 0 ? errno : 0;
        ::close(pathFd);
        if (fd < 0) {
            // An unreadable folder may still be empty.
            if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                note(openError);
            return openError;
        }
        Frame frame;
        frame.fd = fd;
        frame.name = name;
        frame.stx = held;
        note(listAll(fd, frame.children));
        m_stack.push_back(std::move(frame));
        ++m_held;
        if (m_held > heldLimit) {
            ::close(m_stack[m_lowestHeld].fd);
            m_stack[m_lowestHeld].fd = -1;
            ++m_lowestHeld;
            --m_held;
        }
        return 0;
    }

    // Gives the frame at `index` its descriptor back, from its child's ".." or, failing that,
    // from the base down by names; each step checked against what was listed.
    bool reopen(std::size_t index, int childFd)
    {
        Frame& f = m_stack[index];
        if (childFd >= 0) {
            const int fd = ::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct statx now {};
            if (fd >= 0 && statAt(fd, "", now, STATX_INO, AT_EMPTY_PATH) == 0 && sameInode(now, f.stx)) {
                f.fd = fd;
                return true;
            }
            if (fd >= 0)
                ::close(fd);
        }
        int parent = m_baseFd;
        std::vector<int> opened;
        bool ok = true;
        for (std::size_t i = 0; i <= index && ok; ++i) {
            const int fd = ::openat(parent, m_stack[i].name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct statx now {};
            ok = fd >= 0 && statAt(fd, "", now, STATX_INO, AT_EMPTY_PATH) == 0 && sameInode(now, m_stack[i].stx);
            if (fd >= 0)
                opened.push_back(fd);
            parent = fd;
        }
        if (ok) {
            f.fd = opened.back();
            opened.pop_back();
        }
        for (int fd : opened)
            ::close(fd);
        return ok;
    }

    void loop()
    {
        while (!m_stack.empty()) {
            // Asked between the entries of a folder, not only between folders: a quit during a
            // cache of a hundred thousand files ends there, not after the last of them.
            if (m_isCancelled && m_isCancelled()) {
                m_cancelled = true;
                return;
            }
            const std::size_t top = m_stack.size() - 1;
            Frame& f = m_stack[top];
            if (f.next < f.children.size()) {
                const std::string& name = f.children[f.next].first;
                const unsigned char type = f.children[f.next].second;
                ++f.next;
                // Without a count to keep, what the listing says is no folder is unlinked
                // unlooked at; counting, a regular file's blocks are read first.
                if (type != DT_DIR && type != DT_UNKNOWN && !(m_removedBytes && type == DT_REG)) {
                    if (::unlinkat(f.fd, name.c_str(), 0) == 0 || errno == ENOENT)
                        continue;
                    if (errno != EISDIR) {
                        note(errno);
                        continue;
                    }
                }
                struct statx stx {};
                if (const int error = statAt(f.fd, name.c_str(), stx, m_fields)) {
                    if (error != ENOENT)
                        note(error);
                    continue;
                }
                if (!S_ISDIR(stx.stx_mode)) {
                    if (::unlinkat(f.fd, name.c_str(), 0) == 0)
                        counted(stx);
                    else if (errno != ENOENT)
                        note(errno);
                    continue;
                }
                const std::string childName = name;  // `f` may move when the stack grows
                enter(f.fd, childName, stx);
                continue;
            }
            // Emptied: the folder itself goes, relative to its parent.
            f.children = {};
            if (top > 0 && m_stack[top - 1].fd < 0) {
                if (!reopen(top - 1, f.fd)) {
                    note(ESTALE);
                    return;
                }
                m_lowestHeld = top - 1;
                ++m_held;
            }
            ::close(f.fd);
            --m_held;
            const std::string name = std::move(f.name);
            m_stack.pop_back();
            if (::unlinkat(parentFdOf(top), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                note(errno);
        }
    }

    int m_baseFd;
    std::string m_basePath;
    const std::function<bool()>& m_isCancelled;
    std::int64_t* m_removedBytes;
    unsigned m_fields;
    bool m_cancelled = false;
    std::vector<Frame> m_stack;
    std::size_t m_lowestHeld = 0;
    std::size_t m_held = 0;
    int m_first = 0;
};


// ---- The parallel walk ----

}  // namespace

// A folder met by the walk: what it takes to open it again relative to its parent, and the
// descriptor it holds while child folders still wait to be opened from it.
struct Node {
    std::shared_ptr<Node> parent;
    std::string name;  // the root's is its path
    int depth = 0;
    std::uint32_t devMajor = 0, devMinor = 0;
    std::uint64_t ino = 0;
    void* data = nullptr;  // the caller's, reported once by Options::folderDone
    std::atomic<int> fd{-1};
    std::atomic<int> pending{0};  // child folders listed but not yet opened
    std::mutex mutex;
};

std::string Entry::path() const
{
    std::vector<const Node*> chain;
    for (const Node* n = parent; n; n = n->parent.get())
        chain.push_back(n);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out += (*it)->name;
        if (out.empty() || out.back() != '/')
            out += '/';
    }
    out += name;
    return out;
}

namespace {

std::string nodePath(const Node* node)
{
    Entry e;
    e.parent = node->parent.get();
    e.name = node->name;
    return node->parent ? e.path() : node->name;
}

class Walk {
public:
    Walk(const Options& options, const Visitor& visitor) : m_options(options), m_visitor(visitor)
    {
        m_statMask = options.statxMask | STATX_TYPE | STATX_BLOCKS | STATX_SIZE
            | (options.hardLinksOnce ? STATX_NLINK | STATX_INO : 0);
        struct rlimit limit {};
        std::uint64_t soft = 1024;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            soft = limit.rlim_cur;
        m_fdBudget = int(std::clamp<std::uint64_t>(soft / 4, 16, 1024));
    }

    Totals run(int dirFd, const std::string& rootName, const std::string& rootPath)
    {
        Totals totals;
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (m_options.followRootLink ? 0 : O_NOFOLLOW);
        const int fd = ::openat(dirFd, rootName.c_str(), flags);
        struct statx stx {};
        if (fd < 0 || statAt(fd, "", stx, m_statMask | folderFields, AT_EMPTY_PATH) != 0) {
            totals.firstError = errno;
            totals.errorCount = 1;
            if (fd >= 0)
                ::close(fd);
            if (m_options.onUnreadableFolder)
                m_options.onUnreadableFolder(rootPath, totals.firstError);
            done(m_options.rootData, totals.firstError ? totals.firstError : EIO);
            return totals;
        }
        totals.rootOpened = true;
        if (m_options.count == Count::Everything) {
            totals.allocatedBytes += std::int64_t(stx.stx_blocks) * 512;
            totals.logicalBytes += std::int64_t(stx.stx_size);
        }
        m_rootStx = stx;
        m_root = std::make_shared<Node>();
        m_root->name = rootPath;
        m_root->devMajor = stx.stx_dev_major;
        m_root->devMinor = stx.stx_dev_minor;
        m_root->ino = stx.stx_ino;
        m_root->data = m_options.rootData;
        m_root->fd = fd;

        int threads = m_options.threads;
        if (threads <= 0)
            threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        m_threads = threads;
        m_outstanding = 1;
        m_queue.push_back(m_root);
        if (threads == 1) {
            worker(totals);
        } else {
            std::mutex partsMutex;
            std::vector<std::thread> pool;
            pool.reserve(std::size_t(threads));
            for (int i = 0; i < threads; ++i)
                pool.emplace_back([this, &partsMutex, &totals] {
                    Totals part;  // each worker counts on its own, merged once at the end
                    worker(part);
                    std::lock_guard lock(partsMutex);
                    merge(totals, part);
                });
            for (std::thread& t : pool)
                t.join();
        }
        totals.cancelled = m_cancelled.load();
        // What the stopped walk left queued still holds descriptors.
        m_queue.clear();
        const int rootFd = m_root->fd.exchange(-1);
        if (rootFd >= 0)
            ::close(rootFd);
        return totals;
    }

private:
    static void merge(Totals& into, const Totals& part)
    {
        into.allocatedBytes += part.allocatedBytes;
        into.logicalBytes += part.logicalBytes;
        into.files += part.files;
        into.folders += part.folders;
        into.others += part.others;
        into.errorCount += part.errorCount;
        if (!into.firstError)
            into.firstError = part.firstError;
    }

    void tellUnreadable(const Node* node, int error) const
    {
        if (m_options.onUnreadableFolder)
            m_options.onUnreadableFolder(nodePath(node), error);
    }

    void done(void* data, int error)
    {
        if (data && m_options.folderDone)
            m_options.folderDone(data, error);
    }

    static void noteError(Totals& t, int error)
    {
        ++t.errorCount;
        if (!t.firstError)
            t.firstError = error;
    }

    void requestStop(bool cancelled)
    {
        if (cancelled)
            m_cancelled = true;
        m_stop = true;
        std::lock_guard lock(m_queueMutex);
        m_queueCv.notify_all();
    }

    bool stopping()
    {
        if (m_stop.load(std::memory_order_relaxed))
            return true;
        if (m_options.cancelFlag && m_options.cancelFlag->load(std::memory_order_relaxed)) {
            requestStop(true);
            return true;
        }
        if (m_options.isCancelled) {
            // Asked once before each entry, one call at a time, and never again once it said yes.
            std::lock_guard lock(m_cancelMutex);
            if (m_stop.load())
                return true;
            if (m_options.isCancelled()) {
                requestStop(true);
                return true;
            }
        }
        return false;
    }

    void worker(Totals& totals)
    {
        std::vector<std::shared_ptr<Node>> local;
        std::vector<std::shared_ptr<Node>> found;
        for (;;) {
            std::shared_ptr<Node> node;
            if (!local.empty() && !m_stop.load(std::memory_order_relaxed)) {
                node = std::move(local.back());
                local.pop_back();
            } else {
                if (!local.empty()) {
                    // Stopped: what is left here is dropped with its descriptors.
                    finish(std::int64_t(local.size()));
                    for (auto& n : local) {
                        releaseParent(n.get());
                        done(n->data, ECANCELED);
                    }
                    local.clear();
                }
                std::unique_lock lock(m_queueMutex);
                ++m_idle;
                m_queueCv.wait(lock, [&] { return !m_queue.empty() || m_done || m_stop.load(); });
                --m_idle;
                if (m_queue.empty() || m_stop.load()) {
                    const auto left = std::int64_t(m_queue.size());
                    std::vector<void*> dropped;
                    for (auto& n : m_queue) {
                        releaseParent(n.get());
                        if (n->data)
                            dropped.push_back(n->data);
                    }
                    m_queue.clear();
                    for (void* data : dropped)
                        done(data, ECANCELED);
                    lock.unlock();
                    if (left)
                        finish(left);
                    return;
                }
                node = std::move(m_queue.front());
                m_queue.pop_front();
            }
            found.clear();
            process(node, totals, found);
            node.reset();
            if (!found.empty()) {
                m_outstanding.fetch_add(std::int64_t(found.size()));
                // Last found, first walked: the folder just listed stays warm in the caches.
                for (auto it = found.rbegin(); it != found.rend(); ++it)
                    local.push_back(std::move(*it));
                found.clear();
            }
            if (local.size() > 1 && m_idle.load(std::memory_order_relaxed) > 0) {
                // Someone waits: the oldest folders here (nearest the top, the biggest
                // branches) go to the shared queue.
                std::lock_guard lock(m_queueMutex);
                const std::size_t give = local.size() / 2;
                for (std::size_t i = 0; i < give; ++i)
                    m_queue.push_back(std::move(local[i]));
                local.erase(local.begin(), local.begin() + std::ptrdiff_t(give));
                m_queueCv.notify_all();
            }
            finish(1);
        }
    }

    void finish(std::int64_t count)
    {
        if (m_outstanding.fetch_sub(count) == count) {
            std::lock_guard lock(m_queueMutex);
            m_done = true;
            m_queueCv.notify_all();
            }
    }

    // A child is opened (or given up): its parent's descriptor is kept no longer than needed.
    void releaseParent(Node* node)
    {
        Node* parent = node->parent.get();
        if (!parent || parent == m_root.get())
            return;
        if (parent->pending.fetch_sub(1) == 1) {
            std::lock_guard lock(parent->mutex);
            const int fd = parent->fd.exchange(-1);
            if (fd >= 0) {
                ::close(fd);
                m_openFds.fetch_sub(1);
            }
        }
    }

    // The descriptor of `node` (which still has child folders waiting, so it is not closed
    // meanwhile), reopened from the nearest ancestor holding one when it was let go.
    int fdOf(Node* node, int& error)
    {
        int fd = node->fd.load(std::memory_order_acquire);
        if (fd >= 0)
            return fd;
        std::lock_guard lock(node->mutex);
        fd = node->fd.load();
        if (fd >= 0)
            return fd;
        std::vector<Node*> chain{node};
        for (Node* up = node->parent.get();; up = up->parent.get()) {
            std::unique_lock upLock(up->mutex, std::defer_lock);
            if (up != m_root.get())
                upLock.lock();
            const int upFd = up->fd.load();
            if (upFd < 0 && up != m_root.get()) {
                chain.push_back(up);
                continue;
            }
            int current = upFd;
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                const int next = ::openat(current, (*it)->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct statx now {};
                const bool same = next >= 0 && statAt(next, "", now, STATX_INO, AT_EMPTY_PATH) == 0
                    && now.stx_ino == (*it)->ino && now.stx_dev_major == (*it)->devMajor && now.stx_dev_minor == (*it)->devMinor;
                if (!same)
                    error = next < 0 ? errno : ESTALE;
                if (current != upFd)
                    ::close(current);
                if (!same) {
                    if (next >= 0)
                        ::close(next);
                    return -1;
                }
                current = next;
            }
            node->fd = current;
            m_openFds.fetch_add(1);
            return current;
        }
    }

    void process(const std::shared_ptr<Node>& node, Totals& totals, std::vector<std::shared_ptr<Node>>& found)
    {
        int fd = -1;
        if (node == m_root) {
            fd = node->fd.load();
        } else {
            if (hookSet.load(std::memory_order_relaxed))
                runHook(nodePath(node.get()));
            int error = 0;
            const int parentFd = fdOf(node->parent.get(), error);
            if (parentFd >= 0) {
                fd = ::openat(parentFd, node->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                error = fd < 0 ? errno : 0;
            }
            releaseParent(node.get());
            if (fd < 0) {
                if (error != ENOENT) {  // gone meanwhile: nothing left to count
                    noteError(totals, error);
                    tellUnreadable(node.get(), error);
                }
                done(node->data, error ? error : EIO);
                return;
            }
            struct statx held {};
            if (statAt(fd, "", held, STATX_INO, AT_EMPTY_PATH) != 0 || held.stx_ino != node->ino
                || held.stx_dev_major != node->devMajor || held.stx_dev_minor != node->devMinor) {
                // Another folder was put in place of the one listed: not ours to count.
                ::close(fd);
                noteError(totals, ESTALE);
                tellUnreadable(node.get(), ESTALE);
                done(node->data, ESTALE);
                return;
            }
        }
        done(node->data, listFolder(node, fd, totals, found));
        if (node == m_root)
            return;
        if (found.empty() || m_openFds.load(std::memory_order_relaxed) >= m_fdBudget) {
            ::close(fd);  // children, if any, reopen it from an ancestor
        } else {
            node->fd.store(fd, std::memory_order_release);
            m_openFds.fetch_add(1);
        }
    }

    // Answers 0 when the whole listing was read, else the errno that ended it (ECANCELED: stopped).
    int listFolder(const std::shared_ptr<Node>& node, int fd, Totals& totals, std::vector<std::shared_ptr<Node>>& found)
    {
        thread_local std::vector<char> buffer(128 * 1024);
        const int depth = node->depth + 1;
        const bool descend = m_options.maxDepth < 0 || depth < m_options.maxDepth;
        const bool everything = m_options.count == Count::Everything;
        Entry entry;
        entry.parentFd = fd;
        entry.depth = depth;
        entry.parent = node.get();
        entry.parentData = node->data;
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                noteError(totals, error);
                tellUnreadable(node.get(), error);
                return error;
            }
            if (n == 0)
                return 0;
            for (long offset = 0; offset < n;) {
                const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.data() + offset);
                offset += d->d_reclen;
                const char* name = d->d_name;
                if (isDotOrDotDot(name))
                    continue;
                if (stopping())
                    return ECANCELED;
                if (m_options.skipHidden && name[0] == '.')
                    continue;
                unsigned char type = d->d_type;
                const bool needStat = m_options.statxMask || type == DT_DIR || type == DT_UNKNOWN
                    || type == DT_REG || everything;
                struct statx stx;
                int statError = 0;
                if (needStat) {
                    statError = statAt(fd, name, stx, type == DT_DIR || type == DT_UNKNOWN ? m_statMask | folderFields : m_statMask);
                    if (statError == ENOENT)
                        continue;  // gone since the listing
                    if (statError)
                        noteError(totals, statError);
                    else
                        type = IFTODT(stx.stx_mode);
                }
                bool enter = type == DT_DIR && descend && !statError;
                void* childData = nullptr;
                if (m_visitor) {
                    entry.name = name;
                    entry.type = type;
                    entry.stat = needStat && !statError ? &stx : nullptr;
                    entry.statError = statError;
                    entry.childData = nullptr;
                    const Visit v = m_visitor(entry);
                    childData = entry.childData;
                    if (v == Visit::Stop) {
                        done(childData, ECANCELED);
                        requestStop(false);
                        return ECANCELED;
                    }
                    if (v == Visit::SkipChildren)
                        enter = false;
                }
                if (type == DT_DIR)
                    ++totals.folders;
                else if (type == DT_REG)
                    ++totals.files;
                else
                    ++totals.others;
                if (!statError && needStat && (everything || type == DT_REG)) {
                    if (!(m_options.hardLinksOnce && type != DT_DIR && stx.stx_nlink > 1
                          && !m_inodes.insert((std::uint64_t(stx.stx_dev_major) << 32) | stx.stx_dev_minor, stx.stx_ino))) {
                        totals.allocatedBytes += std::int64_t(stx.stx_blocks) * 512;
                        totals.logicalBytes += std::int64_t(stx.stx_size);
                    }
                }
                if (!enter) {
                    done(childData, ECANCELED);
                    continue;
                }
                if (!m_options.crossDevices && onOtherMount(stx, m_rootStx)) {
                    done(childData, EXDEV);
                    continue;  // another file system mounted here
                }
                auto child = std::make_shared<Node>();
                child->parent = node;
                child->name = name;
                child->depth = depth;
                child->devMajor = stx.stx_dev_major;
                child->devMinor = stx.stx_dev_minor;
                child->ino = stx.stx_ino;
                child->data = childData;
                if (node != m_root)
                    node->pending.fetch_add(1, std::memory_order_relaxed);
                found.push_back(std::move(child));
            }
        }
    }

    const Options& m_options;
    const Visitor& m_visitor;
    unsigned m_statMask = 0;
    int m_fdBudget = 256;
    int m_threads = 1;
    std::mutex m_cancelMutex;
    struct statx m_rootStx {};
    std::shared_ptr<Node> m_root;
    InodeSet m_inodes;

    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    std::deque<std::shared_ptr<Node>> m_queue;
    bool m_done = false;
    std::atomic<int> m_idle{0};
    std::atomic<std::int64_t> m_outstanding{0};
    std::atomic<int> m_openFds{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cancelled{false};
};

}  // namespace

Totals walk(const std::string& root, const Options& options, const Visitor& visitor)
{
    return Walk(options, visitor).run(AT_FDCWD, root, root);
}

Totals walkAt(int dirFd, const std::string& name, const std::string& path, const Options& options, const Visitor& visitor)
{
    return Walk(options, visitor).run(dirFd, name, path);
}

void setTestHookBeforeDescend(std::function<void(const std::string& path)> hook)
{
    std::lock_guard lock(hookMutex);
    hookSet.store(bool(hook));
    testHook = std::move(hook);
}

int removeAt(int dirFd, std::string_view name, const std::function<bool()>& isCancelled, std::int64_t* removedBytes)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return EINVAL;
    return Remover(dirFd, std::string(), isCancelled, removedBytes).run(name);
}

namespace {

std::mutex realHomesMutex;
std::vector<std::pair<std::string, std::string>> realHomes;  // (home as given, its real path)

// The real path of `home`, resolved once; empty when it cannot be resolved (then not kept, so a
// home made later is still found).
std::string realHomeOf(const std::string& home)
{
    std::lock_guard lock(realHomesMutex);
    for (const auto& [given, real] : realHomes)
        if (given == home)
            return real;
    char* resolved = ::realpath(home.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string real(resolved);
    std::free(resolved);
    realHomes.emplace_back(home, real);
    return real;
}

// `path` below `folder` (both without trailing slash): the rest after it, "" for the folder
// itself; none when it lies elsewhere.
std::optional<std::string_view> below(std::string_view path, std::string_view folder)
{
    if (folder.empty() || folder == "/" || !path.starts_with(folder))
        return std::nullopt;
    if (path.size() == folder.size())
        return std::string_view();
    if (path[folder.size()] != '/')
        return std::nullopt;
    return path.substr(folder.size() + 1);
}

// Splits `relative` into its components, skipping empty and "." ones; false on "..".
bool components(std::string_view relative, std::vector<std::string>& out)
{
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return false;
        out.emplace_back(part);
    }
    return true;
}

// The entry `name` of the folder held by `dirFd`, opened with `flags` | O_NOFOLLOW: a link there
// fails with ELOOP (or with O_PATH alone is opened as the link itself).
int openLast(int dirFd, const std::string& name, int flags)
{
    const int fd = ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    int error = errno;
    struct stat st {};
    // O_PATH | O_DIRECTORY on a link says ENOTDIR; it is the link that stops us.
    if (error == ENOTDIR && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        error = ELOOP;
    errno = error;
    return -1;
}

// From the folder held by `start` (kept by the caller) down `parts`, each a real folder and no
// link; the last one is opened with `lastFlags` | O_NOFOLLOW. No parts: `start` itself again.
int descend(int start, const std::vector<std::string>& parts, int lastFlags)
{
    int current = start;
    const auto fail = [&](int error) {
        if (current != start)
            ::close(current);
        errno = error;
        return -1;
    };
    if (parts.empty()) {
        const int fd = ::openat(start, ".", (lastFlags | O_CLOEXEC) & ~O_NOFOLLOW);
        return fd;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (last) {
            const int fd = openLast(current, parts[i], lastFlags);
            if (fd < 0)
                return fail(errno);
            if (current != start)
                ::close(current);
            return fd;
        }
        const int next = ::openat(current, parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return fail(errno);
        struct stat st {};
        if (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode)) {
            const int error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            ::close(next);
            return fail(error);
        }
        if (current != start)
            ::close(current);
        current = next;
    }
    return current;  // not reached
}

}  // namespace

int openWithoutLinks(const std::string& path, int flags, const std::string& home)
{
    if (path.empty() || path.front() != '/') {
        errno = path.empty() ? ENOENT : EINVAL;
        return -1;
    }
    std::string cleanHome = home;
    while (cleanHome.size() > 1 && cleanHome.back() == '/')
        cleanHome.pop_back();
    std::vector<std::string> parts;
    std::string real;
    const std::optional<std::string_view> rest = below(path, cleanHome);
    if (rest)
        real = realHomeOf(cleanHome);
    if (!real.empty()) {
        // The home's real path, itself walked without links, then the rest below it.
        std::vector<std::string> homeParts;
        if (!components(real, homeParts) || !components(*rest, parts)) {
            errno = EINVAL;
            return -1;
        }
        const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return -1;
        const int homeFd = homeParts.empty() ? ::dup(root) : descend(root, homeParts, O_PATH | O_DIRECTORY);
        int error = errno;
        ::close(root);
        if (homeFd < 0) {
            errno = error;
            return -1;
        }
        const int fd = descend(homeFd, parts, flags);
        error = errno;
        ::close(homeFd);
        errno = error;
        return fd;
    }
    if (!components(path, parts)) {
        errno = EINVAL;
        return -1;
    }
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return -1;
    const int fd = descend(root, parts, flags);
    const int error = errno;
    ::close(root);
    errno = error;
    return fd;
}

int openParentWithoutLinks(const std::string& path, std::string& name, const std::string& home)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    name = trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    return openWithoutLinks(slash == 0 ? std::string("/") : trimmed.substr(0, slash), O_PATH | O_DIRECTORY, home);
}

int openFolderToEmpty(const std::string& path, int flags, const std::string& home)
{
    std::string name;
    const int parentFd = openParentWithoutLinks(path, name, home);
    if (parentFd < 0)
        return -1;
    int fd = openLast(parentFd, name, flags | O_DIRECTORY);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        struct statx folder {};
        struct statx parent {};
        error = statAt(fd, "", folder, folderFields, AT_EMPTY_PATH);
        if (!error)
            error = statAt(parentFd, "", parent, folderFields, AT_EMPTY_PATH);
        if (!error && onOtherMount(folder, parent))
            error = EBUSY;
        if (error) {
            ::close(fd);
            fd = -1;
        }
    }
    ::close(parentFd);
    errno = error;
    return fd;
}

int removeTree(const std::string& path, const std::string& home, const std::function<bool()>& isCancelled,
               std::int64_t* removedBytes)
{
    if (path.empty())
        return ENOENT;  // as lstat("") answers
    if (path.front() != '/')
        return EINVAL;
    std::string name;
    // Only searched, never read: a parent we may pass through but not list still works.
    const int parentFd = openParentWithoutLinks(path, name, home);
    if (parentFd < 0)
        return errno;
    const std::size_t end = path.find_last_not_of('/');
    const std::string parent = path.substr(0, path.rfind('/', end));
    const int result = Remover(parentFd, parent.empty() ? std::string("/") : parent, isCancelled, removedBytes).run(name);
    ::close(parentFd);
    return result;
}

}  // namespace hl::TreeWalk
