// The tree walker: listing by getdents64 on held descriptors, statx for what is asked, a few
// workers sharing the folders found; and removal relative to held descriptors.
#include "TreeWalker.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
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

bool sameInode(const struct statx& a, const struct statx& b)
{
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor && a.stx_ino == b.stx_ino;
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
    Remover(int baseFd, std::string basePath) : m_baseFd(baseFd), m_basePath(std::move(basePath)) {}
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
        if (const int error = statAt(m_baseFd, root.c_str(), stx, removalFields))
            return error;
        if (!S_ISDIR(stx.stx_mode))
            return ::unlinkat(m_baseFd, root.c_str(), 0) == 0 ? 0 : errno;
        if (const int error = enter(m_baseFd, root, stx, /*top=*/true); error == ENOENT && m_stack.empty())
            return ENOENT;
        loop();
        return m_first;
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
                if (statAt(parentFd, name.c_str(), now, STATX_TYPE) == 0 && !S_ISDIR(now.stx_mode)) {
                    if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT)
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
        if (!m_stack.empty() && !sameDevice(held)) {
            // A file system mounted here is not ours to empty; removing the mount point fails
            // as it should.
            ::close(pathFd);
            if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                note(errno);
            return 0;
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
        if (m_stack.empty())
            m_rootStx = held;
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

    bool sameDevice(const struct statx& stx) const
    {
        if (stx.stx_dev_major != m_rootStx.stx_dev_major || stx.stx_dev_minor != m_rootStx.stx_dev_minor)
            return false;
        if ((stx.stx_mask & STATX_MNT_ID) && (m_rootStx.stx_mask & STATX_MNT_ID))
            return stx.stx_mnt_id == m_rootStx.stx_mnt_id;
        return true;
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
            const std::size_t top = m_stack.size() - 1;
            Frame& f = m_stack[top];
            if (f.next < f.children.size()) {
                const std::string& name = f.children[f.next].first;
                const unsigned char type = f.children[f.next].second;
                ++f.next;
                if (type != DT_DIR && type != DT_UNKNOWN) {
                    if (::unlinkat(f.fd, name.c_str(), 0) == 0 || errno == ENOENT)
                        continue;
                    if (errno != EISDIR) {
                        note(errno);
                        continue;
                    }
                }
                struct statx stx {};
                if (const int error = statAt(f.fd, name.c_str(), stx, removalFields)) {
                    if (error != ENOENT)
                        note(error);
                    continue;
                }
                if (!S_ISDIR(stx.stx_mode)) {
                    if (::unlinkat(f.fd, name.c_str(), 0) != 0 && errno != ENOENT)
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
    std::vector<Frame> m_stack;
    std::size_t m_lowestHeld = 0;
    std::size_t m_held = 0;
    struct statx m_rootStx {};
    int m_first = 0;
};

}  // namespace

void setTestHookBeforeDescend(std::function<void(const std::string& path)> hook)
{
    std::lock_guard lock(hookMutex);
    hookSet.store(bool(hook));
    testHook = std::move(hook);
}

int removeAt(int dirFd, std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return EINVAL;
    return Remover(dirFd, std::string()).run(name);
}

int removeTree(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : trimmed.substr(0, slash);
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return EINVAL;
    // Only searched, never read: a parent we may pass through but not list still works.
    const int parentFd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errno;
    const int result = Remover(parentFd, parent).run(name);
    ::close(parentFd);
    return result;
}

}  // namespace hl::TreeWalk
