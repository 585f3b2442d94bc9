// The size tree against what find and du say of the same tree, and the cases that bend it:
// hard links, clones, folding, packages, odd roots, exclusions, several roots, cancelling,
// and hostile trees (odd names, loops, pipes, deep chains, unreadable folders, mounts).
#include "features/diskmap/DiskMapScanner.h"
#include "core/TreeWalker.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hl::diskmap;

namespace {

// Builds real trees in a temporary folder, scans them with Scanner::scan and compares the node
// tree with what lstat, find or plain arithmetic say. Sizes are allocated blocks, not file
// lengths, so expected values are read back from the disk with allocated where the file system has
// a say. Tests whose outcome depends on the order of work set one thread, and those that collect
// callbacks from several threads guard them with a mutex. The last test skips the disk and feeds
// addingVolumeRemainder a tree made by hand.
struct Tree {
    hl::test::TempDir dir;  // removes names that are not text too
    std::string root() const { return dir.path().toStdString(); }
    std::string path(const std::string& rel) const { return root() + "/" + rel; }
    void mkdir(const std::string& rel) const { QDir().mkpath(QString::fromStdString(path(rel))); }
    // A file of `bytes` real (allocated) bytes.
    void file(const std::string& rel, std::size_t bytes) const
    {
        const std::string p = path(rel);
        QDir().mkpath(QString::fromStdString(p.substr(0, p.rfind('/'))));
        std::ofstream out(p, std::ios::binary);
        // At most 64 KB is held in memory and written repeatedly. For 0 bytes the chunk is empty
        // and the loop below does not run, which leaves an empty file. Real data is written
        // because a file merely extended to a length could be left without blocks.
        std::string chunk(std::min<std::size_t>(bytes, 1 << 16), 'x');
        for (std::size_t left = bytes; left > 0;) {
            const std::size_t n = std::min(left, chunk.size());
            out.write(chunk.data(), std::streamsize(n));
            left -= n;
        }
    }
};

std::int64_t allocated(const std::string& path)
{
    struct stat st {};
    // st_blocks counts units of 512 bytes whatever the block size of the file system, and lstat
    // describes a link rather than its target. A path that cannot be read gives -1, which no
    // node's size should match.
    return ::lstat(path.c_str(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : -1;
}

// Scans a single root with no progress or partial callback, and by default is never cancelled.
// With an empty reader, clones are still found, as the reflink test shows; a reader passed in
// takes over that answer for the test.
ScanResult scanOne(const std::string& root, ScanOptions options = {}, const CloneReader& reader = {},
                   const std::function<bool()>& cancelled = [] { return false; })
{
    return Scanner::scan({root}, QStringLiteral("已授权文件夹"), options, cancelled, {}, {}, reader);
}

// Finds a direct child by its raw bytes, so names that are not valid text can be found too. The
// pointer belongs to the tree and dies with it. A folded child has no node, so it gives null just
// like a missing one.
const Node* child(const Node& node, const std::string& name)
{
    for (const NodePtr& c : node.children)
        if (c->rawName() == name)
            return c.get();
    return nullptr;
}

QString shell(const QString& script)
{
    QProcess p;
    // Only standard output is returned. A script that fails or prints nothing gives an empty
    // string, which toLongLong turns into 0.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Every directory's bytes and counts are its children's sums, folded ones included.
void expectSums(const Node& node)
{
    // A package carries the sums of its contents but has no children, so adding up would fail for
    // it.
    if (node.kind != NodeKind::directory)
        return;
    std::int64_t bytes = node.otherBytes, files = 0, shared = 0;
    for (const NodePtr& c : node.children) {
        bytes += c->bytes;
        files += c->fileCount;
        shared += c->sharedCloneBytes;
        expectSums(*c);
    }
    EXPECT_EQ(node.bytes, bytes) << node.key;
    // For folded children a node keeps their bytes and how many they are, but otherCount does not
    // tell how many files or shared bytes they held. These two sums can be checked only when
    // nothing was folded.
    if (node.otherCount == 0) {
        EXPECT_EQ(node.fileCount, files) << node.key;
        EXPECT_EQ(node.sharedCloneBytes, shared) << node.key;
    }
    // No child may belong before the one ahead of it. Asking it this way round lets equal
    // neighbours pass.
    for (std::size_t i = 1; i < node.children.size(); ++i)
        EXPECT_FALSE(shownBefore(*node.children[i], *node.children[i - 1])) << node.key;
}

}  // namespace

TEST(DiskMapScanner, RootMatchesFindOnAMixedTreeWithHardLinks)
{
    Tree t;
    t.file("a/one.bin", 70000);
    t.file("a/b/two.bin", 5000);
    t.file("a/b/c/three.bin", 123456);
    t.file("d/four", 1);
    t.file("d/empty", 0);
    t.mkdir("e/f/g");
    t.file(".hidden/x", 9000);
    // Three names in three folders now lead to one inode, so its blocks must be counted once
    // across the whole tree and not just within a folder.
    ASSERT_EQ(::link(t.path("a/one.bin").c_str(), t.path("d/one-link").c_str()), 0);
    ASSERT_EQ(::link(t.path("a/one.bin").c_str(), t.path("a/b/one-link2").c_str()), 0);
    ASSERT_EQ(::symlink("a", t.path("link-to-a").c_str()), 0);
    for (int threads : {1, 0}) {
        ScanOptions options;
        options.threads = threads;
        const ScanResult r = scanOne(t.root(), options);
        const QString root = QString::fromStdString(t.root());
        // Prints device, inode and blocks for each name. Hard links give identical lines, so sort
        // -u leaves one of them and awk adds its blocks once.
        const std::int64_t expectedBytes = shell(QStringLiteral(
            "find '%1' -type f -printf '%D:%i %b\\n' | sort -u | awk '{s+=$2*512} END {print s}'").arg(root)).toLongLong();
        // Names are counted here, not inodes: six files and two extra links make 8.
        const std::int64_t expectedFiles = shell(QStringLiteral("find '%1' -type f | wc -l").arg(root)).toLongLong();
        ASSERT_TRUE(r.root);
        EXPECT_EQ(r.root->bytes, expectedBytes) << threads;
        EXPECT_EQ(r.root->fileCount, expectedFiles) << threads;
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.root->key, t.root());
        EXPECT_EQ(r.root->unreadableCount, 0);
        // Which of the three links is met first is left open, so only their total is compared: one
        // has the full size and the other two must have 0.
        expectSums(*r.root);
        // The links of one file: one of the three counts its blocks, each counts as a file.
        const std::int64_t counted = child(*child(*r.root, "a"), "one.bin")->bytes
            + child(*child(*r.root, "d"), "one-link")->bytes
            + child(*child(*child(*r.root, "a"), "b"), "one-link2")->bytes;
        EXPECT_EQ(counted, allocated(t.path("a/one.bin")));
        EXPECT_EQ(child(*r.root, "link-to-a"), nullptr);  // links are never followed nor shown
        EXPECT_NE(child(*r.root, "e"), nullptr);
        // The folders' own blocks are not counted, so a branch of empty folders stays in the tree
        // with 0 bytes.
        EXPECT_EQ(child(*r.root, "e")->bytes, 0);
    }
}

TEST(DiskMapScanner, KeepsTheLargestChildrenAndFoldsTheRest)
{
    Tree t;
    // Sizes rise from 4,096 to 245,760 bytes, and numbering from 100 keeps the names equally long.
    // With 48 kept, f100 to f111 are the twelve that fold.
    for (int i = 0; i < 60; ++i)
        t.file("big/f" + std::to_string(100 + i), std::size_t(4096 * (i + 1)));
    // Equal sizes are shown by name.
    t.file("same/b", 4096);
    t.file("same/a", 4096);
    t.file("same/c", 4096);
    const ScanResult r = scanOne(t.root());
    const Node* big = child(*r.root, "big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->children.size(), 48u);
    EXPECT_EQ(big->otherCount, 12);
    std::int64_t folded = 0;
    for (int i = 0; i < 12; ++i)
        folded += allocated(t.path("big/f" + std::to_string(100 + i)));
    EXPECT_EQ(big->otherBytes, folded);
    // Folded files still count as files of the folder.
    EXPECT_EQ(big->fileCount, 60);
    EXPECT_EQ(big->children.front()->rawName(), "f159");
    expectSums(*r.root);
    const Node* same = child(*r.root, "same");
    ASSERT_EQ(same->children.size(), 3u);
    EXPECT_EQ(same->children[0]->rawName(), "a");
    EXPECT_EQ(same->children[2]->rawName(), "c");
}

TEST(DiskMapScanner, ClonesCountTheirPrivatePartAfterTheFirst)
{
    Tree t;
    t.file("one", 10 << 20);
    t.file("two", 10 << 20);
    t.file("three", 10 << 20);
    t.file("plain", 1 << 20);
    const std::int64_t size = allocated(t.path("one"));
    // Every clone of the set shares id 7; "three" holds 2 MB of its own.
    std::map<std::string, FileCloneInfo> infos{{"one", {7, 3, 0}}, {"two", {7, 3, 0}}, {"three", {7, 3, 2 << 20}}};
    // Stands in for the file system's answer about clones, and checks that the scanner passes the
    // full path along with the bare name. No value means the file is no clone, so plain must count
    // in full.
    CloneReader reader = [&](int, const char* name, std::uint64_t, const std::string& path) -> std::optional<FileCloneInfo> {
        EXPECT_EQ(path, t.path(name));
        const auto it = infos.find(name);
        return it == infos.end() ? std::nullopt : std::optional(it->second);
    };
    ScanOptions options;
    options.threads = 1;  // one worker: the listing order decides which clone is first
    const ScanResult r = scanOne(t.root(), options, reader);
    std::int64_t full = 0, zero = 0, twoMb = 0, shared = 0;
    // The clone met first counts in full, a later one only its private part, and the rest goes to
    // sharedCloneBytes. With 10 MB files, three is counted as 2 MB with 8 MB shared unless it
    // comes first. The listing order is not known, so the loop sorts the nodes into groups instead
    // of expecting a fixed one.
    for (const std::string name : {"one", "two", "three"}) {
        const Node* n = child(*r.root, name);
        shared += n->sharedCloneBytes;
        if (n->bytes == size)
            ++full;
        else if (n->bytes == 0 && n->sharedCloneBytes == size)
            ++zero;
        else if (n->bytes == (2 << 20) && n->sharedCloneBytes == size - (2 << 20))
            ++twoMb;
    }
    EXPECT_EQ(full, 1);
    // Each clone must fall into one of the groups; any other size leaves the sum below 3.
    EXPECT_EQ(full + zero + twoMb, 3);
    EXPECT_EQ(r.root->sharedCloneBytes, shared);
    EXPECT_EQ(child(*r.root, "plain")->bytes, allocated(t.path("plain")));
}

TEST(DiskMapScanner, ARealReflinkCopyCountsOnce)
{
    Tree t;
    t.file("orig", 4 << 20);
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--reflink=always"), QString::fromStdString(t.path("orig")),
                                                 QString::fromStdString(t.path("copy"))}) != 0)
        GTEST_SKIP() << "this file system makes no reflinks";
    ::sync();
    // A file system may put off giving a file its blocks until the data is written out, so the
    // sync comes before the sizes are read.
    const ScanResult r = scanOne(t.root());
    EXPECT_EQ(r.root->bytes, allocated(t.path("orig")));
    EXPECT_EQ(r.root->sharedCloneBytes, allocated(t.path("copy")));
}

TEST(DiskMapScanner, OddRootsGiveOneNode)
{
    Tree t;
    t.file("plain.txt", 5000);
    t.file("Tool.app/Contents/MacOS/tool", 20000);
    t.file("Tool.app/Contents/Info.plist", 3000);
    ASSERT_EQ(::symlink(t.path("Tool.app").c_str(), t.path("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(t.path("pipe").c_str(), 0600), 0);
    struct Case {
        std::string rel;
        NodeKind kind;
        std::int64_t bytes;
        std::int64_t files;
        int unreadable;
    };
    const std::int64_t app = allocated(t.path("Tool.app/Contents/MacOS/tool")) + allocated(t.path("Tool.app/Contents/Info.plist"));
    // A link is not followed even as a root: it leads to Tool.app yet gives an empty node. A link
    // or a pipe is not an error, but a missing path counts as one unreadable item.
    for (const Case& c : {Case{"plain.txt", NodeKind::file, allocated(t.path("plain.txt")), 1, 0},
                          Case{"Tool.app", NodeKind::package, app, 2, 0},
                          Case{"link", NodeKind::directory, 0, 0, 0},
                          Case{"pipe", NodeKind::directory, 0, 0, 0},
                          Case{"missing", NodeKind::directory, 0, 0, 1}}) {
        const ScanResult r = scanOne(t.path(c.rel));
        EXPECT_EQ(r.root->kind, c.kind) << c.rel;
        EXPECT_EQ(r.root->bytes, c.bytes) << c.rel;
        EXPECT_EQ(r.root->fileCount, c.files) << c.rel;
        EXPECT_EQ(r.root->unreadableCount, c.unreadable) << c.rel;
        EXPECT_TRUE(r.root->children.empty()) << c.rel;
        EXPECT_EQ(r.root->key, t.path(c.rel));
    }
    // Inside a folder, a package is one leaf with its sums.
    const ScanResult r = scanOne(t.root());
    const Node* pkg = child(*r.root, "Tool.app");
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(pkg->kind, NodeKind::package);
    EXPECT_EQ(pkg->bytes, app);
    EXPECT_EQ(pkg->fileCount, 2);
    EXPECT_TRUE(pkg->children.empty());
    // As a root the pipe had to give a node; inside a folder it is left out.
    EXPECT_EQ(child(*r.root, "pipe"), nullptr);
}

TEST(DiskMapScanner, StandardizedRoots)
{
    // The dot and the doubled slash go, c is cancelled by the .. after it, and the last slash is
    // dropped. This works on the text alone, as none of these folders need exist.
    EXPECT_EQ(Scanner::standardized("/a/./b//c/../d/"), "/a/b/d");
    EXPECT_EQ(Scanner::standardized("/.."), "/");
}

TEST(DiskMapScanner, NestedRootsAreWalkedOnce)
{
    Tree t;
    t.file("a/b/x", 8000);
    t.file("a/y", 8000);
    // The third path becomes a/b, and a/b lies inside a, so a is the only root left to walk and x
    // is counted once.
    const ScanResult r = Scanner::scan({t.path("a/b"), t.path("a"), t.path("a/./b")}, QStringLiteral("v"), {}, [] { return false; });
    ASSERT_TRUE(r.root);
    EXPECT_EQ(r.root->bytes, allocated(t.path("a/b/x")) + allocated(t.path("a/y")));
}

TEST(DiskMapScanner, ExcludedPathsAreLeftOutButNotTheRoot)
{
    Tree t;
    t.file("Volumes/x", 8000);
    t.file("keep/y", 8000);
    t.file("keep/Volumes/z", 8000);
    ScanOptions options;
    // Exclusion goes by full path, not by name, so each of the two Volumes folders has to be
    // listed. What is left out must not count as unreadable either.
    options.excludedPaths = {t.path("Volumes"), t.path("keep/Volumes")};
    const ScanResult r = scanOne(t.root(), options);
    EXPECT_EQ(child(*r.root, "Volumes"), nullptr);
    EXPECT_EQ(child(*child(*r.root, "keep"), "Volumes"), nullptr);
    EXPECT_EQ(r.root->unreadableCount, 0);
    EXPECT_EQ(r.root->bytes, allocated(t.path("keep/y")));
    // The root itself is scanned even when listed.
    options.excludedPaths = {t.root()};
    EXPECT_GT(scanOne(t.root(), options).root->bytes, 0);
}

TEST(DiskMapScanner, SeveralRootsMakeAVirtualRootWithOnePartialBetween)
{
    Tree t;
    t.file("one/a", 5000);
    t.file("two/b", 50000);
    std::vector<NodePtr> partials;
    // one/inner does not exist, yet one/inner/.. is reduced to one as text and falls together with
    // the first root. Two roots remain, which gives a partial after the first and none after the
    // last.
    const ScanResult r = Scanner::scan({t.path("one"), t.path("two"), t.path("one/inner/..")}, QStringLiteral("已授权文件夹"),
                                       {}, [] { return false; }, {}, [&](const NodePtr& n) { partials.push_back(n); });
    EXPECT_EQ(r.root->key, "");
    EXPECT_TRUE(r.root->isVirtual(r.root->key));
    EXPECT_EQ(r.root->name(), QStringLiteral("已授权文件夹"));
    ASSERT_EQ(r.root->children.size(), 2u);
    // The larger root comes first, whatever the order they were passed in.
    EXPECT_EQ(r.root->children[0]->key, t.path("two"));
    // Below the virtual root a child's id is its own full path, with nothing put in front.
    EXPECT_EQ(childId("", *r.root->children[0]), t.path("two"));
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_EQ(partials[0]->children.size(), 1u);
}

TEST(DiskMapScanner, PartialTreesComeAsTopFoldersFinishAndShareThem)
{
    Tree t;
    t.file("top.bin", 4096);
    for (int i = 0; i < 4; ++i)
        t.file("d" + std::to_string(i) + "/x/y", 4096 * std::size_t(i + 1));
    std::vector<NodePtr> partials;
    std::mutex m;
    ScanOptions options;
    options.threads = 1;
    const ScanResult r = Scanner::scan({t.root()}, {}, options, [] { return false; }, {}, [&](const NodePtr& n) {
        std::lock_guard lock(m);
        partials.push_back(n);
    });
    ASSERT_EQ(partials.size(), 3u);  // the last folder to finish sends none
    for (std::size_t i = 0; i < partials.size(); ++i) {
        // The first partial has top.bin and one folder, which makes 2, and the third has 4. The
        // final tree would have 5.
        EXPECT_EQ(partials[i]->children.size(), i + 2) << i;  // top.bin and the finished folders
        EXPECT_EQ(partials[i]->key, t.root());
    }
    // A finished folder is the same node in the partial and in the final tree.
    const Node* last = partials.back()->children.front().get();
    // Compares addresses, not contents. Since partial and final trees share finished nodes, a
    // change to such a node would show in both.
    bool shared = false;
    for (const NodePtr& c : r.root->children)
        shared = shared || c.get() == last;
    EXPECT_TRUE(shared);
}

TEST(DiskMapScanner, CancelStopsWithTheRootsFilesAndNoUnfinishedFolders)
{
    Tree t;
    for (int i = 0; i < 3000; ++i)
        t.file("f" + std::to_string(i), 0);
    for (int i = 0; i < 5; ++i)
        t.file("sub" + std::to_string(i) + "/x", 100);
    // Written by the progress callback and read by the cancel check, which may run on different
    // threads.
    std::atomic<std::int64_t> seen{0};
    ScanOptions options;
    options.threads = 1;
    // Reports after each item, so the cancel check sees the count pass 1,000 while the root's
    // 3,000 files are still being listed.
    options.progressInterval = 1;
    const ScanResult r = Scanner::scan(
        {t.root()}, {}, options, [&] { return seen.load() >= 1000; }, [&](std::int64_t n) { seen = n; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_GT(r.root->fileCount, 0);
    EXPECT_LT(r.root->fileCount, 3000);
    // Files found before the stop are kept, but a folder not fully walked would show too small a
    // size, so none may appear.
    for (const NodePtr& c : r.root->children)
        EXPECT_EQ(c->kind, NodeKind::file);
}

TEST(DiskMapScanner, ProgressRisesInStepsOfTheInterval)
{
    Tree t;
    for (int i = 0; i < 50; ++i)
        t.file("d" + std::to_string(i % 5) + "/f" + std::to_string(i), 0);
    std::vector<std::int64_t> reports;
    std::mutex m;
    ScanOptions options;
    options.progressInterval = 10;
    Scanner::scan({t.root()}, {}, options, [] { return false; }, [&](std::int64_t n) {
        std::lock_guard lock(m);
        reports.push_back(n);
    });
    ASSERT_FALSE(reports.empty());
    // Several workers may report at once, so calls can arrive out of order. After sorting,
    // neighbouring reports still have to lie a full interval apart.
    std::sort(reports.begin(), reports.end());
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i] - reports[i - 1], 10);
    EXPECT_LE(reports.back(), 56);  // root + 5 folders + 50 files
    // Fewer items than the interval: never called.
    options.progressInterval = 1000;
    bool called = false;
    Scanner::scan({t.root()}, {}, options, [] { return false; }, [&](std::int64_t) { called = true; });
    EXPECT_FALSE(called);
}

TEST(DiskMapScanner, HostileTreesAreCountedWithoutHanging)
{
    Tree t;
    t.file(std::string("new\nline"), 4096);
    t.file(std::string("bad\xff\xfe"), 4096);
    t.mkdir("loop");
    // Followed, this link would lead round the same folder without end, and the next one out of
    // the tree into the whole system.
    ASSERT_EQ(::symlink("../loop", t.path("loop/again").c_str()), 0);
    ASSERT_EQ(::symlink("/", t.path("root-link").c_str()), 0);
    // Opening a pipe for reading waits for a writer, and none ever comes here, so a scanner that
    // opened it would hang.
    ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0600), 0);
    // A chain 5,000 folders deep with a file at the bottom.
    {
        std::string rel = "deep";
        t.mkdir(rel);
        int fd = ::open(t.path(rel).c_str(), O_RDONLY | O_DIRECTORY);
        // Each level is made relative to the open folder above it, because the full path grows to
        // over 10,000 characters, more than Linux accepts in one call. Only the current folder
        // stays open, which keeps descriptors from running out.
        for (int i = 0; i < 5000; ++i) {
            ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        const int f = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(f, "x", 1), 1);
        ::close(f);
        ::close(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    const ScanResult r = scanOne(t.root());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The two oddly named files and the one at the bottom; links and the pipe do not count.
    EXPECT_EQ(r.root->fileCount, 3);
    const Node* bad = child(*r.root, std::string("bad\xff\xfe"));
    ASSERT_NE(bad, nullptr);
    // Each invalid byte is shown as one replacement character, while rawName keeps the original
    // bytes for finding the file again.
    EXPECT_EQ(bad->name(), QStringLiteral("bad\uFFFD\uFFFD"));
    EXPECT_NE(child(*r.root, "new\nline"), nullptr);
    EXPECT_EQ(child(*r.root, "fifo"), nullptr);
    EXPECT_EQ(child(*child(*r.root, "deep"), "d")->fileCount, 1);
    // Nodes own their children, so dropping a chain of 5,000 through plain destructors would nest
    // as many calls. Nothing may use the tree after this, and bad points into it too.
    releaseTree(r.root);
    EXPECT_EQ(hl::TreeWalk::removeTree(t.path("deep")), 0);  // too deep for the temporary folder's own removal
}

TEST(DiskMapScanner, AFolderOfAHundredThousandEntriesKeepsItsLargest)
{
    Tree t;
    t.mkdir("many");
    const int fd = ::open(t.path("many").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 100000; ++i) {
        const int f = ::openat(fd, std::to_string(i).c_str(), O_WRONLY | O_CREAT, 0644);
        // One file gets a byte and so takes up blocks, while the others stay at 0. It must come
        // out first although it lies far into the listing.
        if (i == 77777) {
            ASSERT_EQ(::write(f, "x", 1), 1);
        }
        ::close(f);
    }
    ::close(fd);
    const ScanResult r = scanOne(t.root());
    const Node* many = child(*r.root, "many");
    EXPECT_EQ(many->fileCount, 100000);
    EXPECT_EQ(many->children.size(), 48u);
    EXPECT_EQ(many->otherCount, 100000 - 48);
    EXPECT_EQ(many->children.front()->rawName(), "77777");
}

// As root every folder can be read; an unprivileged child sees the unreadable one.
TEST(DiskMapScanner, UnreadableFoldersCountAndShowEmpty)
{
    Tree t;
    t.file("open/a", 4096);
    t.file("closed/b", 4096);
    // A temporary folder is open to its owner only, so the unprivileged child could not even enter
    // it without this.
    ASSERT_EQ(::chmod(t.dir.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::chmod(t.path("closed").c_str(), 0700), 0);
    ASSERT_EQ(::chown(t.path("closed").c_str(), 0, 0), 0);
    // The forked child has its own copy of memory, so its results come back through a pipe.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // The group goes first, because without user id 0 the process may no longer change it.
        // Setting real, effective and saved ids together leaves no way back to root.
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(2);
        const ScanResult r = scanOne(t.root());
        const Node* closed = nullptr;
        for (const NodePtr& c : r.root->children)
            if (c->rawName() == "closed")
                closed = c.get();
        // One character for each result: unreadable items and the closed folder's bytes, both
        // capped at 9 to stay a single digit, then the files. An x means the closed folder is
        // absent from the tree altogether.
        char out[3] = {char('0' + std::min(r.root->unreadableCount, 9)), char(closed ? '0' + std::min<std::int64_t>(closed->bytes, 9) : 'x'),
                       char('0' + r.root->fileCount)};
        // The child leaves through _exit, so it does not go on to run the remaining tests or the
        // parent's exit handlers.
        if (::write(pipeFds[1], out, 3) != 3)
            ::_exit(3);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char got[3] = {};
    // The parent has closed its own writing end by now. If the child ends without writing, the
    // read therefore returns 0 instead of waiting forever, and the check on n fails.
    const ssize_t n = ::read(pipeFds[0], got, 3);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(got[0], '1');  // the closed folder
    EXPECT_EQ(got[1], '0');  // shown with 0 bytes
    EXPECT_EQ(got[2], '1');  // only the open file
}

TEST(DiskMapScanner, AVolumeMountedInsideIsNotEntered)
{
    Tree t;
    // Makes the folder to mount on. Once the mount is in place, it hides .keep.
    t.file("mnt/.keep", 0);
    t.file("a", 4096);
    if (::mount("tmpfs", t.path("mnt").c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount here";
    {
        // The stream is a temporary that closes at the end of the statement; a file still open
        // would keep the volume from being unmounted.
        std::ofstream(t.path("mnt/inside")) << std::string(8192, 'x');
    }
    const ScanResult r = scanOne(t.root());
    ::umount(t.path("mnt").c_str());
    EXPECT_EQ(child(*r.root, "mnt"), nullptr);
    // Only a is counted, neither the file on the volume nor the hidden .keep.
    EXPECT_EQ(r.root->fileCount, 1);
}

TEST(DiskMapScanner, VolumeRemainderMakesTheRootTheUsedSpace)
{
    auto root = std::make_shared<Node>();
    root->key = "/";
    root->absolute = true;
    root->bytes = 600;
    auto a = std::make_shared<Node>();
    a->key = "a";
    a->bytes = 600;
    root->children = {a};
    struct Case {
        std::int64_t used;
        std::optional<std::int64_t> others;
        std::vector<std::int64_t> childBytes;
        std::int64_t rootBytes;
    };
    // With 1000 used, 600 scanned and 100 for other users, 300 is left for the system. Others
    // missing or 0 gives no node of its own, and the system takes all 400. With 500 used there is
    // less than was scanned, so no system node appears and the root becomes 600 + 50 = 650.
    for (const Case& c : {Case{1000, 100, {600, 300, 100}, 1000}, Case{1000, std::nullopt, {600, 400}, 1000},
                          Case{1000, 0, {600, 400}, 1000}, Case{600, std::nullopt, {600}, 600},
                          Case{500, 50, {600, 50}, 650}}) {
        // The same root goes into each call, so the function has to leave it unchanged; otherwise
        // later cases would start with extra children.
        const NodePtr out = Scanner::addingVolumeRemainder(root, c.used, c.others, QStringLiteral("系统和其他"), QStringLiteral("其他用户"));
        std::vector<std::int64_t> bytes;
        for (const NodePtr& n : out->children)
            bytes.push_back(n->bytes);
        EXPECT_EQ(bytes, c.childBytes) << c.used;
        EXPECT_EQ(out->bytes, c.rootBytes) << c.used;
    }
    const NodePtr out = Scanner::addingVolumeRemainder(root, 1000, 100, QStringLiteral("系统和其他"), QStringLiteral("其他用户"));
    // The system node comes before the one for other users. These ids are the ones by which hints
    // recognise the two aggregates.
    EXPECT_EQ(out->children[1]->key, systemNodeId);
    EXPECT_EQ(out->children[1]->kind, NodeKind::aggregate);
    EXPECT_EQ(out->children[2]->key, otherUsersNodeId);
    EXPECT_EQ(out->children[1]->name(), QStringLiteral("系统和其他"));
}
