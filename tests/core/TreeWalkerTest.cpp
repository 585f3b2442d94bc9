// The tree walker on real fixtures: checked against find and du, and against the trees that
// break walkers (links put in place of folders, deep chains, huge folders, mounts, names that
// are not text, unreadable folders, entries vanishing, cancellation).
#include "ChildProcess.h"
#include "core/FileSizes.h"
#include "core/TreeWalker.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace hl;

namespace {

using hl::test::inChild;

class TempTree {
public:
    TempTree()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/hl-walk-XXXXXX";
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + '/' + relative; }

private:
    std::string m_path;
};

void writeFile(const std::string& path, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    const std::string bytes(size, 'x');
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::int64_t blocksOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return std::int64_t(st.st_blocks) * 512;
}

std::string capture(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::int64_t findFileBytes(const std::string& root)
{
    std::int64_t blocks = 0;
    const std::string out = capture("find '" + root + "' -type f -printf '%b\\n'");
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        blocks += std::atoll(out.substr(start, end - start).c_str());
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return blocks * 512;
}

std::int64_t du(const std::string& root, const char* flags)
{
    return std::atoll(capture(std::string("du -sB1 ") + flags + " '" + root + "'").c_str());
}

// A mixed tree: files of many sizes, a sparse file, hidden ones, links to outside, an empty
// folder, hard links in two folders.
void buildMixed(const TempTree& t, const std::string& outside)
{
    ::mkdir((t / "mixed").c_str(), 0755);
    ::mkdir((t / "mixed/a").c_str(), 0755);
    ::mkdir((t / "mixed/a/b").c_str(), 0755);
    ::mkdir((t / "mixed/empty").c_str(), 0755);
    ::mkdir((t / "mixed/.hidden").c_str(), 0755);
    for (int i = 0; i < 40; ++i)
        writeFile(t / ("mixed/a/f" + std::to_string(i)), std::size_t(i * 997));
    writeFile(t / "mixed/a/b/big", 300000);
    writeFile(t / "mixed/.hidden/h", 12000);
    writeFile(t / "mixed/.dot", 5000);
    writeFile(t / "mixed/linked", 40000);
    ::link((t / "mixed/linked").c_str(), (t / "mixed/a/b/linked-again").c_str());
    const int fd = ::open((t / "mixed/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ::ftruncate(fd, 50 * 1024 * 1024);
    ::pwrite(fd, "x", 1, 1024 * 1024);
    ::close(fd);
    ::symlink(outside.c_str(), (t / "mixed/a/to-outside").c_str());
    ::symlink((outside + "/payload").c_str(), (t / "mixed/file-link").c_str());
}

}  // namespace

TEST(TreeWalker, TotalsMatchFindAndDuOnAMixedTree)
{
    TempTree t, outside;
    writeFile(outside / "payload", 1 << 20);
    buildMixed(t, outside.path());
    const std::string root = t / "mixed";
    struct Case {
        int threads;
    };
    for (const Case c : {Case{1}, Case{2}, Case{0}}) {
        SCOPED_TRACE(c.threads);
        TreeWalk::Options files;
        files.threads = c.threads;
        const TreeWalk::Totals regular = TreeWalk::measure(root, files);
        EXPECT_TRUE(regular.rootOpened);
        EXPECT_EQ(regular.allocatedBytes, findFileBytes(root));  // every hard link counted
        EXPECT_EQ(regular.files, 46);
        EXPECT_EQ(regular.folders, 4);
        EXPECT_EQ(regular.others, 2);
        EXPECT_EQ(regular.errorCount, 0);

        TreeWalk::Options all = files;
        all.count = TreeWalk::Count::Everything;
        EXPECT_EQ(TreeWalk::measure(root, all).allocatedBytes, du(root, "-l"));
        all.hardLinksOnce = true;
        EXPECT_EQ(TreeWalk::measure(root, all).allocatedBytes, du(root, ""));
        files.hardLinksOnce = true;
        EXPECT_EQ(TreeWalk::measure(root, files).allocatedBytes, regular.allocatedBytes - blocksOf(t / "mixed/linked"));
    }
    // The measuring helpers keep counting every link.
    EXPECT_EQ(FileSizes::allocatedSize(QString::fromStdString(root)), findFileBytes(root));
}

TEST(TreeWalker, VisitorSeesEveryPathOnceWithDepthAndCanSkipAFolder)
{
    TempTree t, outside;
    buildMixed(t, outside.path());
    const std::string root = t / "mixed";
    writeFile(t / "mixed/a/line\nbreak", 10);
    std::mutex mutex;
    std::multiset<std::string> seen;
    TreeWalk::Options options;
    options.threads = 4;
    options.statxMask = STATX_SIZE;
    TreeWalk::walk(root, options, [&](const TreeWalk::Entry& e) {
        const std::string path = e.path();
        std::lock_guard lock(mutex);
        seen.insert(path);
        EXPECT_EQ(std::count(path.begin() + std::ptrdiff_t(root.size()), path.end(), '/'), e.depth) << path;
        EXPECT_TRUE(e.stat != nullptr);
        return TreeWalk::Visit::Continue;
    });
    std::multiset<std::string> expected;
    const std::string listed = capture("find '" + root + "' -mindepth 1 -print0");
    for (std::size_t start = 0; start < listed.size();) {
        const std::size_t end = listed.find('\0', start);
        expected.insert(listed.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(seen, expected);

    seen.clear();
    TreeWalk::walk(root, options, [&](const TreeWalk::Entry& e) {
        std::lock_guard lock(mutex);
        seen.insert(e.path());
        return e.name == "a" ? TreeWalk::Visit::SkipChildren : TreeWalk::Visit::Continue;
    });
    EXPECT_EQ(seen.count(root + "/a"), 1u);
    EXPECT_EQ(seen.count(root + "/a/b"), 0u);
}

// How deep a walk goes and whether it passes over hidden names, against find on a tree four
// folders deep with hidden files and folders at every level: the entries visited and the totals
// counted are those find lists with the same limits, on one thread and on several.
TEST(TreeWalker, DepthLimitAndHiddenNamesAgreeWithFind)
{
    TempTree t;
    const std::string root = t / "deep";
    std::string folder = root;
    ::mkdir(folder.c_str(), 0755);
    for (int level = 1; level <= 4; ++level) {
        writeFile(folder + "/file" + std::to_string(level), std::size_t(level * 1000));
        writeFile(folder + "/.hidden" + std::to_string(level), 700);
        ::mkdir((folder + "/.secret").c_str(), 0755);
        writeFile(folder + "/.secret/inside", 900);
        ::mkdir((folder + "/.secret/deeper").c_str(), 0755);
        writeFile(folder + "/.secret/deeper/more", 300);
        folder += "/level" + std::to_string(level);
        ::mkdir(folder.c_str(), 0755);
    }
    struct Case {
        int maxDepth;
        bool skipHidden;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}, Case{2, true}, Case{-1, true}, Case{5, false}}) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE("maxDepth " + std::to_string(c.maxDepth) + (c.skipHidden ? ", hidden skipped" : "") + ", threads "
                         + std::to_string(threads));
            std::string find = "find '" + root + "' -mindepth 1";
            if (c.maxDepth >= 0)
                find += " -maxdepth " + std::to_string(c.maxDepth);
            if (c.skipHidden)
                find += " -name '.*' -prune -o";
            const std::string listed = capture(find + " -print0");
            std::multiset<std::string> expected;
            for (std::size_t start = 0; start < listed.size();) {
                const std::size_t end = listed.find('\0', start);
                expected.insert(listed.substr(start, end - start));
                start = end + 1;
            }
            const std::int64_t expectedFiles = std::atoll(capture(find + " -type f -print | wc -l").c_str());
            std::mutex mutex;
            std::multiset<std::string> seen;
            TreeWalk::Options options;
            options.threads = threads;
            options.maxDepth = c.maxDepth;
            options.skipHidden = c.skipHidden;
            const TreeWalk::Totals totals = TreeWalk::walk(root, options, [&](const TreeWalk::Entry& e) {
                std::lock_guard lock(mutex);
                seen.insert(e.path());
                if (c.maxDepth >= 0) {
                    EXPECT_LE(e.depth, c.maxDepth) << e.path();
                }
                return TreeWalk::Visit::Continue;
            });
            EXPECT_EQ(seen, expected);
            EXPECT_EQ(totals.files, expectedFiles);
            // The totals alone, without a visitor, count the same.
            EXPECT_EQ(TreeWalk::measure(root, options).files, expectedFiles);
        }
    }
}

// Between listing a folder and opening its child, the child is replaced by a link to a folder
// outside; neither measuring nor removing may reach through it.
TEST(TreeWalker, FolderSwappedForALinkIsNeitherCountedNorFollowed)
{
    TempTree t, outside, parking;
    writeFile(outside / "precious", 1 << 20);
    ::mkdir((outside / "inner").c_str(), 0755);
    writeFile(outside / "inner/also", 4096);
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing);
        ::mkdir((t / "tree").c_str(), 0755);
        ::mkdir((t / "tree/a").c_str(), 0755);
        ::mkdir((t / "tree/a/victim").c_str(), 0755);
        writeFile(t / "tree/a/victim/own", 8192);
        writeFile(t / "tree/a/kept", 8192);
        const std::string victim = t / "tree/a/victim";
        const std::string parked = parking / (removing ? "r" : "m");
        int swaps = 0;
        TreeWalk::setTestHookBeforeDescend([&](const std::string& path) {
            if (path != victim)
                return;
            ASSERT_EQ(::rename(victim.c_str(), parked.c_str()), 0);
            ASSERT_EQ(::symlink(outside.path().c_str(), victim.c_str()), 0);
            ++swaps;
        });
        if (removing) {
            EXPECT_EQ(TreeWalk::removeTree(t / "tree"), 0);
            EXPECT_FALSE(exists(t / "tree"));
        } else {
            std::atomic<int> outsideSeen{0};
            TreeWalk::Options options;
            options.threads = 2;
            const auto totals = TreeWalk::walk(t / "tree", options, [&](const TreeWalk::Entry& e) {
                if (e.name == "precious" || e.name == "also" || e.name == "inner")
                    ++outsideSeen;
                return TreeWalk::Visit::Continue;
            });
            EXPECT_EQ(outsideSeen, 0);
            EXPECT_EQ(totals.allocatedBytes, blocksOf(t / "tree/a/kept"));
            EXPECT_EQ(totals.files, 1);
            EXPECT_GE(totals.errorCount, 1);
        }
        TreeWalk::setTestHookBeforeDescend({});
        EXPECT_EQ(swaps, 1);
        EXPECT_TRUE(exists(outside / "precious"));
        EXPECT_TRUE(exists(outside / "inner/also"));
        EXPECT_TRUE(exists(parked + "/own"));  // moved away before the removal reached it
        std::filesystem::remove_all(t / "tree");
    }
}

// 5,000 folders deep, measured and removed with only 64 descriptors allowed: a walker that
// holds one per level runs out.
TEST(TreeWalker, FiveThousandDeepChainIsMeasuredAndRemovedWithFewDescriptors)
{
    TempTree t;
    ::mkdir((t / "deep").c_str(), 0755);
    int fd = ::open((t / "deep").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        if (i % 1000 == 0)
            ::close(::openat(fd, ("side" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
        ::close(fd);
        fd = next;
    }
    const int leaf = ::openat(fd, "leaf", O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(::write(leaf, std::string(10000, 'x').data(), 10000), 10000);
    ::close(leaf);
    ::close(fd);
    const std::string root = t / "deep";
    const int status = inChild([&] {
        const rlimit few{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
            return 10;
        for (const int threads : {1, 4}) {
            TreeWalk::Options options;
            options.threads = threads;
            const auto totals = TreeWalk::measure(root, options);
            if (totals.folders != 5000 || totals.files != 6 || totals.errorCount != 0 || totals.allocatedBytes <= 0)
                return 11 + threads;
        }
        if (TreeWalk::removeTree(root) != 0)
            return 20;
        return exists(root) ? 21 : 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(TreeWalker, HundredThousandEntryFolderIsMeasuredAndRemoved)
{
    TempTree t;
    ::mkdir((t / "wide").c_str(), 0755);
    const int dir = ::open((t / "wide").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 100000; ++i) {
        const int fd = ::openat(dir, ("entry-" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        if (i % 10000 == 0) {
            ASSERT_EQ(::write(fd, "abc", 3), 3);
        }
        ::close(fd);
    }
    ::close(dir);
    const auto totals = TreeWalk::measure(t / "wide", {});
    EXPECT_EQ(totals.files, 100000);
    EXPECT_EQ(totals.logicalBytes, 30);
    EXPECT_EQ(totals.allocatedBytes, findFileBytes(t / "wide"));
    EXPECT_EQ(TreeWalk::removeTree(t / "wide"), 0);
    EXPECT_FALSE(exists(t / "wide"));
}

// A tmpfs and a bind mount inside the tree: not entered unless asked, and never emptied by a
// removal. Mounting needs a private mount namespace, made in a child.
TEST(TreeWalker, AnotherFileSystemInsideTheTreeIsNotEntered)
{
    TempTree t, elsewhere;
    ::mkdir((t / "tree").c_str(), 0755);
    ::mkdir((t / "tree/tmp").c_str(), 0755);
    ::mkdir((t / "tree/bound").c_str(), 0755);
    writeFile(t / "tree/own", 8192);
    writeFile(elsewhere / "shared", 8192);
    const std::string root = t / "tree";
    const int status = inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 77;
        if (::mount("tmpfs", (root + "/tmp").c_str(), "tmpfs", 0, "size=4m") != 0
            || ::mount(elsewhere.path().c_str(), (root + "/bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return 77;
        const int fd = ::open((root + "/tmp/inside").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0 || ::write(fd, std::string(8192, 'y').data(), 8192) != 8192)
            return 30;
        ::close(fd);
        TreeWalk::Options options;
        const auto kept = TreeWalk::measure(root, options);
        if (kept.files != 1 || kept.folders != 2)
            return 31;
        options.crossDevices = true;
        if (TreeWalk::measure(root, options).files != 3)
            return 32;
        // The mount points cannot go; what is mounted on them is left as it is.
        if (TreeWalk::removeTree(root) != EBUSY)
            return 33;
        if (!exists(root + "/tmp/inside") || !exists(root + "/bound/shared") || exists(root + "/own"))
            return 34;
        ::umount2((root + "/tmp").c_str(), MNT_DETACH);
        ::umount2((root + "/bound").c_str(), MNT_DETACH);
        return 0;
    });
    if (status == 77)
        GTEST_SKIP() << "mounting in a private mount namespace was refused here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exists(elsewhere / "shared"));
}

// A folder mounted at the very place a removal is asked to take: a tmpfs, and a bind mount of a
// folder of the same file system (its device is its parent's; only the mount id tells it). It
// is not entered, whether asked by path, through the folder holding it or to be emptied: every
// file of the mounted tree stays and the removal answers EBUSY. A folder inside the mounted
// tree is no mount point and goes as any other.
TEST(TreeWalker, AFolderMountedAtTheTopIsNotEntered)
{
    enum class Kind { tmpfs, bind };
    for (const Kind kind : {Kind::tmpfs, Kind::bind}) {
        SCOPED_TRACE(kind == Kind::tmpfs ? "tmpfs" : "bind mount");
        TempTree t, elsewhere;
        const std::string top = t / "top";
        ::mkdir(top.c_str(), 0755);
        const int status = inChild([&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return 77;
            const int mounted = kind == Kind::tmpfs ? ::mount("tmpfs", top.c_str(), "tmpfs", 0, "size=4m")
                                                    : ::mount(elsewhere.path().c_str(), top.c_str(), nullptr, MS_BIND, nullptr);
            if (mounted != 0)
                return 77;
            const auto write = [](const std::string& path) {
                const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                const bool written = fd >= 0 && ::write(fd, std::string(8192, 'm').data(), 8192) == 8192;
                if (fd >= 0)
                    ::close(fd);
                return written;
            };
            if (::mkdir((top + "/sub").c_str(), 0755) != 0 || !write(top + "/kept") || !write(top + "/sub/deep")
                || ::mkdir((top + "/plain").c_str(), 0755) != 0 || !write(top + "/plain/goes"))
                return 10;
            struct stat mountedStat {}, parentStat {};
            if (::stat(top.c_str(), &mountedStat) != 0 || ::stat(t.path().c_str(), &parentStat) != 0)
                return 11;
            if (kind == Kind::bind && mountedStat.st_dev != parentStat.st_dev)
                return 12;  // the case the device alone cannot tell
            if (TreeWalk::removeTree(top) != EBUSY)
                return 20;
            const int parent = ::open(t.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int atError = TreeWalk::removeAt(parent, "top");
            ::close(parent);
            if (atError != EBUSY)
                return 21;
            errno = 0;
            const int emptying = TreeWalk::openFolderToEmpty(top, O_RDONLY);
            if (emptying >= 0 || errno != EBUSY)
                return 22;
            if (!exists(top + "/kept") || !exists(top + "/sub/deep") || !exists(top + "/plain/goes"))
                return 23;
            if (TreeWalk::removeTree(top + "/plain") != 0 || exists(top + "/plain"))
                return 24;
            const int inside = TreeWalk::openFolderToEmpty(top + "/sub", O_RDONLY);
            if (inside < 0)
                return 25;
            ::close(inside);
            return ::umount2(top.c_str(), MNT_DETACH) == 0 ? 0 : 26;
        });
        if (status == 77)
            GTEST_SKIP() << "mounting in a private mount namespace was refused here";
        EXPECT_EQ(status, 0);
        if (kind == Kind::bind) {
            EXPECT_TRUE(exists(elsewhere / "kept"));
            EXPECT_TRUE(exists(elsewhere / "sub/deep"));
        }
    }
}

TEST(TreeWalker, NamesThatAreNotTextAreMeasuredAndRemoved)
{
    TempTree t;
    ::mkdir((t / "names").c_str(), 0755);
    const std::vector<std::string> names{"new\nline", "\xff\xfe-latin", "tab\tand space"};
    for (const std::string& name : names) {
        writeFile(t / ("names/" + name), 5000);
    }
    ::mkdir((t / "names/sub\x80").c_str(), 0755);
    ::mkdir((t / "names/sub\x80/dir\xc3\x28").c_str(), 0755);
    writeFile(t / "names/sub\x80/dir\xc3\x28/deep\n", 3000);
    const auto totals = TreeWalk::measure(t / "names", {});
    EXPECT_EQ(totals.files, 4);
    EXPECT_EQ(totals.errorCount, 0);
    EXPECT_EQ(totals.logicalBytes, 3 * 5000 + 3000);
    EXPECT_EQ(totals.allocatedBytes, findFileBytes(t / "names"));

    const int dir = ::open((t / "names").c_str(), O_PATH | O_DIRECTORY);
    EXPECT_EQ(TreeWalk::removeAt(dir, "sub\x80"), 0);
    EXPECT_EQ(TreeWalk::removeAt(dir, "new\nline"), 0);
    EXPECT_EQ(TreeWalk::removeAt(dir, "absent"), ENOENT);
    ::close(dir);
    EXPECT_FALSE(exists(t / "names/sub\x80"));
    EXPECT_EQ(TreeWalk::removeTree(t / "names"), 0);
    EXPECT_FALSE(exists(t / "names"));
}

TEST(TreeWalker, RemoveAtTakesFilesLinksAndFoldersButNeverALinkTarget)
{
    TempTree t, outside;
    writeFile(outside / "target", 100);
    ::mkdir((t / "d").c_str(), 0755);
    writeFile(t / "d/file", 100);
    ::symlink(outside.path().c_str(), (t / "d/dirlink").c_str());
    ::symlink((outside / "target").c_str(), (t / "d/filelink").c_str());
    ::mkdir((t / "d/folder").c_str(), 0755);
    ::symlink(outside.path().c_str(), (t / "d/folder/inner-link").c_str());
    ::mkdir((t / "d/folder/ro").c_str(), 0755);
    writeFile(t / "d/folder/ro/x", 10);
    ::chmod((t / "d/folder/ro").c_str(), 0500);
    const int dir = ::open((t / "d").c_str(), O_RDONLY | O_DIRECTORY);
    for (const char* name : {"file", "dirlink", "filelink", "folder"}) {
        EXPECT_EQ(TreeWalk::removeAt(dir, name), 0) << name;
        EXPECT_FALSE(exists(t / (std::string("d/") + name))) << name;
    }
    EXPECT_EQ(TreeWalk::removeAt(dir, "folder"), ENOENT);
    ::close(dir);
    EXPECT_TRUE(exists(outside / "target"));
    EXPECT_EQ(TreeWalk::removeTree(t / "d/"), 0);
    EXPECT_EQ(TreeWalk::removeTree(t / "d"), ENOENT);
}

// As an ordinary user: a folder of someone else's that cannot be read stays, with EACCES as
// the first error, as the fts removal answered; an unreadable but empty one still goes; the
// user's own read-only folder is made writable and emptied. Measuring skips what it cannot read.
TEST(TreeWalker, UnreadableFoldersForAnUnprivilegedUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a fixture owned by another user";
    TempTree t;
    ::chmod(t.path().c_str(), 0755);
    const std::string root = t / "tree";
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/locked").c_str(), 0755);
    writeFile(root + "/locked/secret", 8192);
    ::chmod((root + "/locked").c_str(), 0);
    ::mkdir((root + "/locked-empty").c_str(), 0);
    ::mkdir((root + "/mine-ro").c_str(), 0755);
    writeFile(root + "/mine-ro/x", 8192);
    writeFile(root + "/plain", 8192);
    for (const char* owned : {"", "/mine-ro", "/mine-ro/x", "/plain"})
        ::chown((root + owned).c_str(), 65534, 65534);
    ::chmod((root + "/mine-ro").c_str(), 0500);
    const std::int64_t plain = blocksOf(root + "/plain");
    const int status = inChild([&] {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            return 3;
        for (const int threads : {1, 3}) {
            TreeWalk::Options options;
            options.threads = threads;
            const auto totals = TreeWalk::measure(root, options);
            if (totals.firstError != EACCES || totals.errorCount != 2 || totals.allocatedBytes != 2 * plain)
                return 40 + threads;
        }
        if (FileSizes::allocatedSize(QString::fromStdString(root)) != 2 * plain)
            return 45;
        if (TreeWalk::removeTree(root) != EACCES)
            return 50;
        if (!exists(root + "/locked/") || exists(root + "/locked-empty") || exists(root + "/mine-ro") || exists(root + "/plain"))
            return 51;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exists(root + "/locked/secret"));
}

// The walk names each folder it could not open once, with its path, whatever the number of
// workers; a root that cannot be opened is named too, and a readable tree names none.
TEST(TreeWalker, UnreadableFoldersAreNamedOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a fixture owned by another user";
    TempTree t;
    ::chmod(t.path().c_str(), 0755);
    const std::string root = t / "tree";
    for (const char* folder : {"", "/a", "/a/locked", "/a/locked/inner", "/b", "/b/locked-empty", "/c"})
        ::mkdir((root + folder).c_str(), 0755);
    writeFile(root + "/c/plain", 10);
    ::chmod((root + "/a/locked").c_str(), 0);
    ::chmod((root + "/b/locked-empty").c_str(), 0);
    const int status = inChild([&] {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            return 3;
        for (const int threads : {1, 4}) {
            std::mutex mutex;
            std::multiset<std::string> named;
            TreeWalk::Options options;
            options.threads = threads;
            options.onUnreadableFolder = [&](const std::string& path, int error) {
                std::lock_guard lock(mutex);
                named.insert(path + (error == EACCES ? "" : "?"));
            };
            TreeWalk::walk(root, options, [](const TreeWalk::Entry&) { return TreeWalk::Visit::Continue; });
            if (named != std::multiset<std::string>{root + "/a/locked", root + "/b/locked-empty"})
                return 40 + threads;
            named.clear();
            TreeWalk::walk(root + "/c", options);
            if (!named.empty())
                return 50 + threads;
            TreeWalk::walk(root + "/a/locked", options);
            if (named != std::multiset<std::string>{root + "/a/locked"})
                return 60 + threads;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// Folders and files vanishing between the listing and the visit are simply not there: no
// error, the rest counted, and a removal still succeeds.
TEST(TreeWalker, EntriesVanishingMidWalk)
{
    TempTree t;
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing);
        const std::string root = t / "tree";
        for (const char* folder : {"", "/a", "/a/gone", "/b"})
            ::mkdir((root + folder).c_str(), 0755);
        writeFile(root + "/a/gone/f", 8192);
        writeFile(root + "/b/later", 8192);
        writeFile(root + "/b/stays", 8192);
        TreeWalk::setTestHookBeforeDescend([&](const std::string& path) {
            if (path == root + "/a/gone")
                std::filesystem::remove_all(path);
            if (path == root + "/b")
                ::unlink((root + "/b/later").c_str());
        });
        if (removing) {
            EXPECT_EQ(TreeWalk::removeTree(root), 0);
            EXPECT_FALSE(exists(root));
        } else {
            TreeWalk::Options options;
            options.threads = 1;
            const auto totals = TreeWalk::measure(root, options);
            EXPECT_EQ(totals.errorCount, 0);
            EXPECT_EQ(totals.files, 1);
            EXPECT_EQ(totals.allocatedBytes, blocksOf(root + "/b/stays"));
            std::filesystem::remove_all(root);
        }
        TreeWalk::setTestHookBeforeDescend({});
    }
}

// Cancelled part way through a big tree, by the flag or by the check: the walk ends, says so,
// and counted only part.
TEST(TreeWalker, CancelMidWalkEndsAndReportsCancelled)
{
    TempTree t;
    const std::string root = t / "big";
    ::mkdir(root.c_str(), 0755);
    for (int d = 0; d < 200; ++d) {
        const std::string folder = root + "/d" + std::to_string(d);
        ::mkdir(folder.c_str(), 0755);
        ::mkdir((folder + "/sub").c_str(), 0755);
        for (int f = 0; f < 100; ++f)
            ::close(::open((folder + "/sub/f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    struct Case {
        int threads;
        bool byFlag;
    };
    for (const Case c : {Case{1, true}, Case{4, true}, Case{1, false}, Case{4, false}}) {
        SCOPED_TRACE(std::to_string(c.threads) + (c.byFlag ? " flag" : " check"));
        std::atomic<bool> cancel{false};
        std::atomic<int> visited{0};
        TreeWalk::Options options;
        options.threads = c.threads;
        if (c.byFlag)
            options.cancelFlag = &cancel;
        else
            options.isCancelled = [&] { return cancel.load(); };
        auto done = std::async(std::launch::async, [&] {
            return TreeWalk::walk(root, options, [&](const TreeWalk::Entry&) {
                if (++visited == 1000)
                    cancel = true;
                return TreeWalk::Visit::Continue;
            });
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const TreeWalk::Totals totals = done.get();
        EXPECT_TRUE(totals.cancelled);
        EXPECT_LT(totals.files + totals.folders, 20400);
        EXPECT_GE(visited.load(), 1000);
    }
    // A visitor's stop is not a cancellation.
    const auto stopped = TreeWalk::walk(root, {}, [](const TreeWalk::Entry&) { return TreeWalk::Visit::Stop; });
    EXPECT_FALSE(stopped.cancelled);
    EXPECT_LE(stopped.files + stopped.folders, 8);
}

// A removal asks its check before each entry, inside a folder as much as between folders: it
// stops right where the check first says so, leaves the rest (and the folders holding it) and
// says it was cancelled; asked again without a stop, it takes what is left.
TEST(TreeWalker, RemovalStopsBetweenTheEntriesOfAFolderWhenCancelled)
{
    TempTree t;
    const auto fill = [&](const std::string& root) {
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/sub").c_str(), 0755);
        for (int f = 0; f < 300; ++f)
            ::close(::open((root + (f % 3 ? "/sub/f" : "/f") + std::to_string(f)).c_str(), O_CREAT | O_WRONLY, 0644));
    };
    const auto count = [](const std::string& root) {
        std::size_t n = 0;
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            ++n;
        return n;
    };
    struct Case {
        const char* how;
        int allowed;  // questions answered "go on" before the stop
    };
    for (const Case c : {Case{"removeAt", 0}, Case{"removeAt", 25}, Case{"removeTree", 1}, Case{"removeTree", 120}}) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.allowed));
        const std::string root = t / "cache";
        fill(root);
        const std::size_t before = count(root);
        ASSERT_EQ(before, 301u);
        int asked = 0;
        const std::function<bool()> stop = [&] { return ++asked > c.allowed; };
        int result = 0;
        if (std::string_view(c.how) == "removeAt") {
            const int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(dir, 0);
            result = TreeWalk::removeAt(dir, "cache", stop);
            ::close(dir);
        } else {
            result = TreeWalk::removeTree(root, {}, stop);
        }
        EXPECT_EQ(result, ECANCELED);
        EXPECT_EQ(asked, c.allowed + 1) << "asked on after the stop";
        ASSERT_TRUE(exists(root));
        // Each "go on" lets at most one entry go.
        EXPECT_GE(count(root), before - std::size_t(c.allowed));
        if (c.allowed >= 3) {  // at most two of the steps are entering the folders
            EXPECT_LT(count(root), before);
        }
        EXPECT_EQ(TreeWalk::removeTree(root), 0);
        EXPECT_FALSE(exists(root));
    }
}

// What a removal counts as it goes is what a measure of the tree drops by: the blocks of the
// regular files it unlinks, each hard link counted, links and folders not. Whole, stopped half
// way (then what it left is not walked to know it), or for a root that is no folder.
TEST(TreeWalker, RemovalCountsTheBytesItUnlinksAsAMeasureCountsThem)
{
    TempTree t;
    writeFile(t / "outside", 9000);
    const auto fill = [&](const std::string& root) {
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/empty").c_str(), 0755);
        for (int d = 0; d < 6; ++d) {
            const std::string folder = root + "/d" + std::to_string(d);
            ::mkdir(folder.c_str(), 0755);
            ::mkdir((folder + "/deep").c_str(), 0755);
            for (int f = 0; f < 8; ++f)
                writeFile(folder + (f % 2 ? "/deep/f" : "/f") + std::to_string(f), std::size_t(f * 3000 + d));
        }
        writeFile(root + "/top", 70000);
        ::link((root + "/top").c_str(), (root + "/d0/second-link").c_str());
        ::link((t / "outside").c_str(), (root + "/d1/link-to-outside").c_str());
        // A link whose target is too long to live in its inode holds a block of its own.
        ::symlink((t / "outside" + std::string(200, '/')).c_str(), (root + "/d2/symlink").c_str());
        ::mkfifo((root + "/d3/fifo").c_str(), 0644);
    };
    struct Case {
        const char* how;
        int allowed;  // questions answered "go on"; -1: never stopped
    };
    for (const Case c : {Case{"removeAt", -1}, Case{"removeTree", -1}, Case{"removeAt", 7}, Case{"removeTree", 30},
                         Case{"removeAt", 55}}) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.allowed));
        const std::string root = t / "cache";
        fill(root);
        const std::int64_t before = TreeWalk::measure(root, {}).allocatedBytes;
        ASSERT_GT(before, 0);
        int asked = 0;
        const std::function<bool()> stop = [&] { return c.allowed >= 0 && ++asked > c.allowed; };
        std::int64_t removed = 0;
        int result = 0;
        if (std::string_view(c.how) == "removeAt") {
            const int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(dir, 0);
            result = TreeWalk::removeAt(dir, "cache", stop, &removed);
            ::close(dir);
        } else {
            result = TreeWalk::removeTree(root, {}, stop, &removed);
        }
        if (c.allowed < 0) {
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(exists(root));
            EXPECT_EQ(removed, before);
        } else {
            EXPECT_EQ(result, ECANCELED);
            const std::int64_t after = TreeWalk::measure(root, {}).allocatedBytes;
            EXPECT_GT(after, 0) << "nothing was left: the stop came too late";
            EXPECT_EQ(removed, before - after);
            EXPECT_EQ(TreeWalk::removeTree(root), 0);
        }
        EXPECT_TRUE(exists(t / "outside"));
    }

    // A root that is no folder: a file counts its blocks, a link nothing.
    writeFile(t / "file", 20000);
    ::symlink((t / "outside").c_str(), (t / "link").c_str());
    const std::int64_t fileBlocks = blocksOf(t / "file");
    ASSERT_GT(fileBlocks, 0);
    std::int64_t removed = 0;
    EXPECT_EQ(TreeWalk::removeTree(t / "file", {}, {}, &removed), 0);
    EXPECT_EQ(removed, fileBlocks);
    removed = 0;
    EXPECT_EQ(TreeWalk::removeTree(t / "link", {}, {}, &removed), 0);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(TreeWalk::removeTree(t / "missing", {}, {}, &removed), ENOENT);
    EXPECT_EQ(removed, 0);
}

TEST(TreeWalker, RootThatIsMissingOrAFileOrALink)
{
    TempTree t;
    writeFile(t / "file", 10);
    ::mkdir((t / "dir").c_str(), 0755);
    writeFile(t / "dir/x", 5000);
    ::symlink((t / "dir").c_str(), (t / "link").c_str());
    EXPECT_FALSE(TreeWalk::measure(t / "absent", {}).rootOpened);
    EXPECT_EQ(TreeWalk::measure(t / "absent", {}).firstError, ENOENT);
    EXPECT_FALSE(TreeWalk::measure(t / "file", {}).rootOpened);
    EXPECT_FALSE(TreeWalk::measure(t / "link", {}).rootOpened);
    TreeWalk::Options follow;
    follow.followRootLink = true;
    EXPECT_EQ(TreeWalk::measure(t / "link", follow).allocatedBytes, blocksOf(t / "dir/x"));
    // Removing the link removes the link only.
    EXPECT_EQ(TreeWalk::removeTree(t / "link"), 0);
    EXPECT_TRUE(exists(t / "dir/x"));
}

// A path is opened one folder at a time and never through a link: below the home from the
// home's real path (the home may itself lie behind a link), elsewhere from "/". A linked folder
// on the way opens and removes nothing; an entry that is itself a link is opened or removed as
// the link.
TEST(TreeWalker, OpensAndRemovesThroughNoLinkOnTheWay)
{
    TempTree t;
    ::mkdir((t / "real").c_str(), 0755);
    ::symlink((t / "real").c_str(), (t / "home").c_str());
    for (const char* folder : {"real/Documents", "real/Library", "real/Library/Caches", "real/Library/Caches/own",
                               "other", "other/dir"})
        ::mkdir((t / folder).c_str(), 0755);
    writeFile(t / "real/Documents/thesis.docx", 3000);
    writeFile(t / "real/Library/Caches/own/blob", 100);
    writeFile(t / "other/dir/file", 10);
    ::symlink((t / "real/Documents").c_str(), (t / "real/Library/Caches/Vendor").c_str());
    ::symlink((t / "other/dir").c_str(), (t / "other/linked").c_str());
    const std::string home = t / "home";

    const struct {
        std::string path;
        int flags;
        std::string home;
        int error;  // 0: opens
    } cases[] = {
        {home + "/Library/Caches/own/blob", O_RDONLY, home, 0},
        {home, O_RDONLY | O_DIRECTORY, home, 0},
        {home + "/", O_RDONLY | O_DIRECTORY, home, 0},
        {home + "/Library/./Caches/own", O_RDONLY | O_DIRECTORY, home, 0},
        {home + "/Library/Caches/Vendor/thesis.docx", O_RDONLY, home, ELOOP},
        {home + "/Library/Caches/Vendor", O_RDONLY | O_DIRECTORY, home, ELOOP},
        {home + "/Library/Caches/Vendor", O_PATH, home, 0},  // the link itself
        {home + "/Library/../Documents", O_RDONLY | O_DIRECTORY, home, EINVAL},
        // The home's own link is trusted only as the home.
        {home + "/Library/Caches/own/blob", O_RDONLY, std::string(), ELOOP},
        {home + "/Library/Caches/own/blob", O_RDONLY, t / "elsewhere", ELOOP},
        {t / "other/dir/file", O_RDONLY, home, 0},
        {t / "other/linked/file", O_RDONLY, home, ELOOP},
        {t / "real/Library/Caches/Vendor/thesis.docx", O_RDONLY, home, ELOOP},
        {t / "real/Documents/absent", O_RDONLY, home, ENOENT},
        {t / "real/Documents/thesis.docx/below", O_RDONLY, home, ENOTDIR},
        {"relative/path", O_RDONLY, home, EINVAL},
    };
    for (const auto& c : cases) {
        errno = 0;
        const int fd = TreeWalk::openWithoutLinks(c.path, c.flags, c.home);
        const int error = fd < 0 ? errno : 0;
        EXPECT_EQ(error, c.error) << c.path << " from " << c.home;
        if (fd >= 0)
            ::close(fd);
    }
    const int link = TreeWalk::openWithoutLinks(home + "/Library/Caches/Vendor", O_PATH, home);
    struct stat st {};
    EXPECT_TRUE(::fstat(link, &st) == 0 && S_ISLNK(st.st_mode));
    ::close(link);

    // Removing below the linked folder removes nothing; removing the link takes the link only;
    // the home's own link is no obstacle.
    EXPECT_EQ(TreeWalk::removeTree(home + "/Library/Caches/Vendor/thesis.docx", home), ELOOP);
    EXPECT_EQ(TreeWalk::removeTree(t / "other/linked/file", home), ELOOP);
    EXPECT_TRUE(exists(t / "real/Documents/thesis.docx"));
    EXPECT_TRUE(exists(t / "other/dir/file"));
    EXPECT_EQ(TreeWalk::removeTree(home + "/Library/Caches/Vendor", home), 0);
    EXPECT_FALSE(exists(t / "real/Library/Caches/Vendor"));
    EXPECT_TRUE(exists(t / "real/Documents/thesis.docx"));
    EXPECT_EQ(TreeWalk::removeTree(home + "/Library/Caches/own", home), 0);
    EXPECT_FALSE(exists(t / "real/Library/Caches/own"));
    EXPECT_TRUE(exists(t / "home"));
}

// A folder held open is walked as itself: a link put in place of its path since it was opened
// redirects nothing, and its entries are named under the path given.
TEST(TreeWalker, WalkAtAHeldFolderIgnoresWhatItsPathNowNames)
{
    TempTree t;
    ::mkdir((t / "held").c_str(), 0755);
    ::mkdir((t / "held/sub").c_str(), 0755);
    writeFile(t / "held/sub/a", 5000);
    ::mkdir((t / "elsewhere").c_str(), 0755);
    writeFile(t / "elsewhere/big", 90000);
    ::symlink((t / "held").c_str(), (t / "link").c_str());

    const int fd = ::open((t / "held").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::rename((t / "held").c_str(), (t / "moved").c_str()), 0);
    ASSERT_EQ(::symlink((t / "elsewhere").c_str(), (t / "held").c_str()), 0);

    std::mutex mutex;
    std::set<std::string> paths;
    const TreeWalk::Totals totals = TreeWalk::walkAt(fd, ".", "/shown", {}, [&](const TreeWalk::Entry& e) {
        std::lock_guard lock(mutex);
        paths.insert(e.path());
        return TreeWalk::Visit::Continue;
    });
    EXPECT_TRUE(totals.rootOpened);
    EXPECT_EQ(totals.allocatedBytes, blocksOf(t / "moved/sub/a"));
    EXPECT_EQ(paths, (std::set<std::string>{"/shown/sub", "/shown/sub/a"}));
    // A child by name, never through a link.
    EXPECT_EQ(TreeWalk::walkAt(fd, "sub", "/shown/sub", {}).allocatedBytes, blocksOf(t / "moved/sub/a"));
    ASSERT_EQ(::symlinkat((t / "elsewhere").c_str(), fd, "linked"), 0);
    const TreeWalk::Totals linked = TreeWalk::walkAt(fd, "linked", "/shown/linked", {});
    EXPECT_FALSE(linked.rootOpened);
    EXPECT_EQ(linked.allocatedBytes, 0);
    ::close(fd);
}
