#include "features/largefiles/DuplicateFinder.h"

#include "ChildProcess.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "core/TreeWalker.h"
#include "TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

using namespace hl;

namespace {

using hl::test::inChild;

// Content of `size` bytes from a seed; `tail` changes the last byte only.
QByteArray content(qsizetype size, char seed, char tail = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7) & 0xff);
    if (size > 0 && tail)
        bytes[size - 1] = tail;
    return bytes;
}

struct Found {
    std::vector<DuplicateGroup> groups;
    DuplicateFinder::ScanResult result;
};

Found scanWith(const ScanRules& rules, std::int64_t minSize, const DuplicateFinder::Options& options = {})
{
    Found run;
    run.result = DuplicateFinder::scan(rules, std::nullopt, minSize,
                                       [&](const DuplicateGroup& g) { run.groups.push_back(g); }, options);
    return run;
}

std::set<std::set<QString>> pathSets(const std::vector<DuplicateGroup>& groups)
{
    std::set<std::set<QString>> out;
    for (const DuplicateGroup& g : groups) {
        std::set<QString> paths;
        for (const DuplicateFileRef& f : g.files)
            paths.insert(f.url);
        out.insert(paths);
    }
    return out;
}

}  // namespace

// The groups over a mixed tree are those fdupes finds, ordered by path, with the whole
// content's SHA-256 as id as sha256sum prints it.
TEST(DuplicateFinder, GroupsEqualThoseOfFdupes)
{
    test::TestHome home;
    const QByteArray a = content(70'000, 1), b = content(3'000, 2), c = content(150'000, 3);
    home.write("Documents/report.pdf", a);
    home.write("Downloads/report.pdf", a);
    home.write("Desktop/copy of report.pdf", a);
    home.write("Pictures/one.jpg", b);
    home.write("Pictures/sub/two.jpg", b);
    home.write("Music/track.mp3", c);
    home.write("Music/same-size.mp3", content(150'000, 4));         // same size, other head
    home.write("Music/same-head.mp3", content(150'000, 3, 'x'));    // same head, last byte differs
    home.write("Movies/alone.mov", content(9'999, 5));
    home.write("Documents/tiny-a", "abc");
    home.write("Documents/tiny-b", "abc");

    const Found run = scanWith(ScanRules(), 1);
    EXPECT_EQ(run.result.unreadableDirectoryCount, 0);
    EXPECT_EQ(run.result.skippedHardLinkCount, 0);

    QStringList args{QStringLiteral("-r"), QStringLiteral("-q")};
    args << ScanRules::contentDirectories();
    QProcess fdupes;
    fdupes.start(QStringLiteral("fdupes"), args);
    if (!fdupes.waitForFinished(30000) || fdupes.exitStatus() != QProcess::NormalExit)
        GTEST_SKIP() << "fdupes is not installed";
    std::set<std::set<QString>> theirs;
    std::set<QString> current;
    for (const QString& line : QString::fromUtf8(fdupes.readAllStandardOutput()).split(u'\n')) {
        if (line.isEmpty()) {
            if (!current.empty())
                theirs.insert(current);
            current.clear();
        } else {
            current.insert(line);
        }
    }
    if (!current.empty())
        theirs.insert(current);
    EXPECT_EQ(pathSets(run.groups), theirs);
    ASSERT_EQ(theirs.size(), 3u);

    for (const DuplicateGroup& g : run.groups) {
        EXPECT_TRUE(std::is_sorted(g.files.begin(), g.files.end(),
                                   [](const DuplicateFileRef& x, const DuplicateFileRef& y) { return x.url < y.url; }));
        if (g.perFileBytes == a.size()) {
            EXPECT_EQ(g.id, QString::fromLatin1(QCryptographicHash::hash(a, QCryptographicHash::Sha256).toHex()));
            EXPECT_EQ(g.name(), QStringLiteral("copy of report.pdf"));
            ASSERT_EQ(g.files.size(), 3);
            EXPECT_EQ(g.files[0].tildePath, QStringLiteral("~/Desktop/copy of report.pdf"));
            EXPECT_EQ(g.files[1].tildePath, QStringLiteral("~/Documents/report.pdf"));
            EXPECT_EQ(g.reclaimableBytes(), 2 * a.size());
        }
    }
}

// Near misses give nothing: twins below the threshold, equal heads with different tails;
// twins of exactly the threshold form a group.
TEST(DuplicateFinder, ThresholdAndTailDecideWhatIsAGroup)
{
    struct Case {
        const char* name;
        QByteArray first, second;
        bool grouped;
    };
    const std::vector<Case> cases{
        {"twins of 999,999 bytes", content(999'999, 1), content(999'999, 1), false},
        {"twins of 1,000,000 bytes", content(1'000'000, 1), content(1'000'000, 1), true},
        {"equal heads, last byte differs", content(1'000'000, 2), content(1'000'000, 2, 'z'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        home.write("Documents/a.bin", c.first);
        home.write("Downloads/a.bin", c.second);
        const Found run = scanWith(ScanRules(), 1'000'000);
        ASSERT_EQ(run.groups.size(), c.grouped ? 1u : 0u);
        if (c.grouped) {
            EXPECT_EQ(run.groups[0].files[0].url, home.file("Documents/a.bin"));
            EXPECT_EQ(run.groups[0].name(), QStringLiteral("a.bin"));
        }
    }
}

// Files whose size no other file shares are never opened; files of a shared size whose heads
// differ are opened once (the head only).
TEST(DuplicateFinder, UniqueSizesAreNeverOpened)
{
    test::TestHome home;
    home.write("Documents/unique-1", content(1000, 1));
    home.write("Documents/unique-2", content(2000, 1));
    home.write("Documents/pair-a", content(3000, 1));
    home.write("Documents/pair-b", content(3000, 2));
    home.write("Documents/twin-a", content(200'000, 3));
    home.write("Documents/twin-b", content(200'000, 3));
    std::mutex mutex;
    QMap<QString, int> opened;
    DuplicateFinder::Options options;
    options.open = [&](const char* path, int flags) {
        std::lock_guard lock(mutex);
        opened[QFileInfo(QString::fromUtf8(path)).fileName()] += 1;
        return ::open(path, flags);
    };
    const Found run = scanWith(ScanRules(), 1, options);
    ASSERT_EQ(run.groups.size(), 1u);
    const QMap<QString, int> expected{{"pair-a", 1}, {"pair-b", 1}, {"twin-a", 2}, {"twin-b", 2}};
    EXPECT_EQ(opened, expected);
}

// Three identical files, two of them links of one inode: both links are passed over (the
// counter rises by 2), and the third is left alone.
TEST(DuplicateFinder, HardLinksArePassedOverAndCounted)
{
    test::TestHome home;
    const QByteArray data = content(50'000, 7);
    home.write("Documents/original", data);
    home.mkdir("Downloads");
    ASSERT_EQ(::link(home.file("Documents/original").toUtf8(), home.file("Downloads/link").toUtf8()), 0);
    home.write("Desktop/third", data);
    const Found run = scanWith(ScanRules(), 1);
    EXPECT_TRUE(run.groups.empty());
    EXPECT_EQ(run.result.skippedHardLinkCount, 2);
}

// One file seen through two roots (a Documents folder that links into the Desktop) is one file,
// not two copies; links inside are never followed (one loops, one leads back up); a dangling
// or looping link given as a root counts as unreadable.
TEST(DuplicateFinder, OneInodeThroughTwoRootsIsNoGroup)
{
    test::TestHome home;
    const QByteArray data = content(40'000, 9);
    home.write("Desktop/docs/only.bin", data);
    home.write("Desktop/real-copy.bin", content(41'000, 9));
    ASSERT_EQ(::symlink(home.file("Desktop/docs").toUtf8(), home.file("Documents").toUtf8()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target", home.file("Downloads").toUtf8()), 0);
    ASSERT_EQ(::symlink(home.file("loop").toUtf8(), home.file("loop").toUtf8()), 0);
    ASSERT_EQ(::symlink(home.file("Desktop").toUtf8(), home.file("Desktop/docs/up").toUtf8()), 0);

    Found run = scanWith(ScanRules(), 1);
    EXPECT_TRUE(run.groups.empty());
    EXPECT_EQ(run.result.unreadableDirectoryCount, 0);  // a dangling content folder is no root

    // Granted folders may name the dangling link itself.
    run = {};
    run.result = DuplicateFinder::scan(ScanRules(), QStringList{home.path() + "/Documents", home.path() + "/Desktop", "/nonexistent/granted",
                                                                home.path() + "/loop"}, 1,
                                       [&](const DuplicateGroup& g) { run.groups.push_back(g); });
    EXPECT_TRUE(run.groups.empty());
    EXPECT_EQ(run.result.unreadableDirectoryCount, 2);  // the missing folder and the looping link
}

// A bind mount shows the Documents folder a second time inside the Desktop: the same inode
// under two paths must not become a group. Runs in a private mount namespace.
TEST(DuplicateFinder, ABindMountedFolderIsNoGroup)
{
    test::TestHome home;
    home.write("Documents/only.bin", content(40'000, 11));
    home.mkdir("Desktop/mirror");
    const QByteArray source = home.file("Documents").toUtf8();
    const QByteArray target = home.file("Desktop/mirror").toUtf8();
    const int status = inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 77;
        if (::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
            return 77;
        if (!QFile::exists(home.file("Desktop/mirror/only.bin")))
            return 10;
        const Found run = scanWith(ScanRules(), 1);
        return run.groups.empty() ? 0 : 20;
    });
    if (status == 77)
        GTEST_SKIP() << "mount namespaces are refused here";
    EXPECT_EQ(status, 0);
}

// A copy replaced between the walk and its reading — by a pipe, a link to an identical file or
// another identical file — takes no part, and a pipe cannot hang the scan.
TEST(DuplicateFinder, FilesSwappedAfterTheWalkTakeNoPart)
{
    const QByteArray data = content(80'000, 4);
    struct Case {
        const char* name;
        std::function<void(const QString& path, const QString& spare)> swap;
    };
    const std::vector<Case> cases{
        {"a pipe", [](const QString& path, const QString&) {
             QFile::remove(path);
             ::mkfifo(path.toUtf8(), 0644);
         }},
        {"a link to an identical file", [](const QString& path, const QString& spare) {
             QFile::remove(path);
             ::symlink(spare.toUtf8(), path.toUtf8());
         }},
        {"another identical file", [](const QString& path, const QString& spare) {
             // Made before the old one goes, so it cannot reuse the old inode number.
             QFile::copy(spare, path + ".new");
             ::rename((path + ".new").toUtf8(), path.toUtf8());
         }},
        {"a file that grew", [](const QString& path, const QString&) {
             QFile f(path);
             f.open(QIODevice::Append);
             f.write("more");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        home.write("Documents/a", data);
        const QString victim = home.write("Downloads/b", data);
        const QString spare = home.write("spare", data);  // outside the roots
        bool swapped = false;
        DuplicateFinder::Options options;
        options.open = [&](const char* path, int flags) {
            if (!swapped && QString::fromUtf8(path) == victim) {
                swapped = true;
                c.swap(victim, spare);
            }
            return ::open(path, flags);
        };
        options.threads = 1;
        const Found run = scanWith(ScanRules(), 1, options);
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(run.groups.empty());
    }
}

// What the walk leaves out: hidden items, package contents, excluded folder names and paths,
// names that are not text; a file named like an excluded folder is examined.
TEST(DuplicateFinder, WalkHonoursTheExclusions)
{
    test::TestHome home;
    const QByteArray data = content(30'000, 6);
    home.write("Documents/keep.bin", data);
    home.write("Documents/node_modules", data);                 // a file: examined
    home.write("Documents/node_modules-dir/x", content(1, 1));  // not the excluded name
    home.write("Documents/project/node_modules/dep.bin", data);
    home.write("Documents/Build/b.bin", data);                  // case differs from "build"
    home.write("Documents/.hidden/h.bin", data);
    home.write("Documents/.h.bin", data);
    home.write("Documents/Tool.app/Contents/c.bin", data);
    home.write("Documents/Archive/old.bin", data);
    const QByteArray badName = home.file("Documents/").toUtf8() + QByteArray("bad\xff.bin");
    {
        const int fd = ::open(badName.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
        ::close(fd);
    }
    ScanRules rules;
    rules.customExcludePaths = {QStringLiteral("~/Documents/Archive")};
    const Found run = scanWith(rules, 1);
    ASSERT_EQ(run.groups.size(), 1u);
    QStringList names;
    for (const DuplicateFileRef& f : run.groups[0].files)
        names << f.tildePath;
    EXPECT_EQ(names, (QStringList{"~/Documents/Build/b.bin", "~/Documents/keep.bin", "~/Documents/node_modules"}));

    // With the built-in names off, a "node_modules" folder is walked.
    rules.useBuiltinDevDirs = false;
    const Found relaxed = scanWith(rules, 1);
    ASSERT_EQ(relaxed.groups.size(), 1u);
    EXPECT_EQ(relaxed.groups[0].files.size(), 4);

    // "~" excludes every folder below the roots: only the files lying in them are compared.
    rules.customExcludePaths = {QStringLiteral("~")};
    const Found shallow = scanWith(rules, 1);
    ASSERT_EQ(shallow.groups.size(), 1u);
    EXPECT_EQ(shallow.groups[0].files.size(), 2);
    ::unlink(badName.constData());  // the temporary folder's removal cannot name it
}

// Folders an ordinary user cannot read are counted once each; the rest is still compared.
TEST(DuplicateFinder, UnreadableFoldersAreCountedOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a fixture owned by another user";
    test::TestHome home;
    ::chmod(home.path().toUtf8(), 0755);
    const QByteArray data = content(20'000, 8);
    home.write("Documents/a", data);
    home.write("Downloads/a", data);
    home.write("Documents/locked/inner/x", data);
    home.write("Downloads/also-locked/y", data);
    for (const char* dir : {"Documents", "Downloads", "Documents/locked", "Documents/locked/inner", "Downloads/also-locked"})
        ::chmod(home.file(QString::fromUtf8(dir)).toUtf8(), 0755);
    ::chmod(home.file("Documents/locked").toUtf8(), 0);
    ::chmod(home.file("Downloads/also-locked").toUtf8(), 0);
    const int status = inChild([&] {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            return 10;
        const Found run = scanWith(ScanRules(), 1);
        if (run.result.unreadableDirectoryCount != 2)
            return 20 + run.result.unreadableDirectoryCount;
        return run.groups.size() == 1 && run.groups[0].files.size() == 2 ? 0 : 30;
    });
    EXPECT_EQ(status, 0);
    ::chmod(home.file("Documents/locked").toUtf8(), 0755);
    ::chmod(home.file("Downloads/also-locked").toUtf8(), 0755);
}

// Twenty thousand candidates of one size: heads are grouped by digest, not compared in pairs.
// Twenty thousand files of one size, two of them equal: grouped by digest, each file is read for
// its head once, and only the two whose heads agree are read again (comparing the files pair by
// pair would read each of them thousands of times).
TEST(DuplicateFinder, ManyCandidatesOfOneSize)
{
    test::TestHome home;
    QDir().mkpath(home.file("Documents/many"));
    for (int i = 0; i < 20'000; ++i) {
        const QByteArray bytes = QByteArray::number(100'000 + i);  // six digits, all different
        const int fd = ::open(home.file(QStringLiteral("Documents/many/%1").arg(i)).toUtf8(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(fd, bytes.constData(), 6), 6);
        ::close(fd);
    }
    home.write("Downloads/dup-of-7", QByteArray::number(100'007));
    std::mutex mutex;
    std::map<std::string, int> reads;
    DuplicateFinder::Options options;
    options.open = [&](const char* path, int flags) {
        std::lock_guard lock(mutex);
        ++reads[path];
        return ::open(path, flags);
    };
    const Found run = scanWith(ScanRules(), 1, options);
    ASSERT_EQ(run.groups.size(), 1u);
    EXPECT_EQ(run.groups[0].files.size(), 2);

    EXPECT_EQ(reads.size(), 20'001u);
    std::set<std::string> readAgain;
    int most = 0;
    for (const auto& [path, count] : reads) {
        most = std::max(most, count);
        if (count > 1)
            readAgain.insert(path);
    }
    EXPECT_LE(most, 2);
    EXPECT_EQ(readAgain, (std::set<std::string>{home.file("Documents/many/7").toStdString(),
                                                home.file("Downloads/dup-of-7").toStdString()}));
}

// Cancelled in each stage of a scan that would find three groups: nothing is emitted, and
// nothing more is read once the flag is up.
TEST(DuplicateFinder, CancelledScanEmitsNothing)
{
    enum class Stage { walk, heads, contents };
    struct Case {
        const char* name;
        Stage stage;
    };
    const Case cases[] = {{"while walking", Stage::walk}, {"while reading heads", Stage::heads},
                          {"while reading whole files", Stage::contents}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        for (int i = 1; i <= 3; ++i) {
            const QByteArray bytes = content(5000 * i, char(i));
            home.write(QStringLiteral("Documents/sub/%1.bin").arg(i), bytes);
            home.write(QStringLiteral("Downloads/%1.bin").arg(i), bytes);
        }
        const int files = 6;
        std::atomic<bool> cancel{false};
        std::atomic<int> reads{0};
        DuplicateFinder::Options options;
        options.threads = 1;
        options.cancelFlag = &cancel;
        options.open = [&](const char* path, int flags) {
            const int n = ++reads;
            // The heads are read first, one per file; the whole contents after them.
            if ((c.stage == Stage::heads && n == 1) || (c.stage == Stage::contents && n == files + 1))
                cancel = true;
            return ::open(path, flags);
        };
        const std::string sub = home.file("Documents/sub").toStdString();
        TreeWalk::setTestHookBeforeDescend([&](const std::string& path) {
            if (c.stage == Stage::walk && path == sub)
                cancel = true;
        });
        const Found run = scanWith(ScanRules(), 1, options);
        TreeWalk::setTestHookBeforeDescend({});
        EXPECT_TRUE(cancel.load());
        EXPECT_TRUE(run.groups.empty());
        switch (c.stage) {
        case Stage::walk:
            EXPECT_EQ(reads.load(), 0);
            break;
        case Stage::heads:
            EXPECT_EQ(reads.load(), 1);
            break;
        case Stage::contents:
            EXPECT_EQ(reads.load(), files + 1);
            break;
        }
    }
}

// No content folder: no group and both counters 0.
TEST(DuplicateFinder, NoRootsFindNothing)
{
    test::TestHome home;
    home.write("loose.bin", content(5000, 1));
    home.write("loose2.bin", content(5000, 1));
    const Found run = scanWith(ScanRules(), 1);
    EXPECT_TRUE(run.groups.empty());
    EXPECT_EQ(run.result.unreadableDirectoryCount, 0);
    EXPECT_EQ(run.result.skippedHardLinkCount, 0);
}

// A home whose desktop names its folders in Chinese: the copies in 文档, 下载 and 桌面 are
// found, and those in an English-named folder beside them too; a folder named outside the home,
// one never made and the English name kept as a link to the local folder add no root, no
// unreadable folder and no file twice; a folder outside the content folders is not looked in.
TEST(DuplicateFinder, FindsTheCopiesInTheFoldersTheDesktopNames)
{
    test::TestHome home;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    QTemporaryDir outside;
    home.write(".config/user-dirs.dirs",
               "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"
               "XDG_PICTURES_DIR=\"$HOME/图片\"\nXDG_VIDEOS_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\""
                   + QFile::encodeName(outside.path()) + "\"\n");
    const QByteArray a = content(70'000, 1), b = content(30'000, 2), c = content(5'000, 3), d = content(6'000, 4);
    home.write("文档/合同.pdf", a);
    home.write("下载/合同.pdf", a);
    home.write("桌面/照片.jpg", b);
    home.write("文档/相册/照片.jpg", b);
    home.write("下载/setup.tar.gz", c);
    home.write("桌面/setup.tar.gz", c);
    home.write("Documents/notes.txt", d);  // the English folder is the user's too
    home.write("文档/notes.txt", d);
    home.write("项目/a.bin", content(8'000, 5));  // no content folder
    home.write("项目/b.bin", content(8'000, 5));
    QFile::copy(home.file("项目/a.bin"), outside.path() + "/a.bin");
    QFile::copy(home.file("项目/a.bin"), outside.path() + "/b.bin");
    ASSERT_EQ(::symlink(home.file("下载").toUtf8(), home.file("Downloads").toUtf8()), 0);

    const Found run = scanWith(ScanRules(), 1);
    EXPECT_EQ(run.result.unreadableDirectoryCount, 0);
    const QString h = home.path();
    EXPECT_EQ(pathSets(run.groups), (std::set<std::set<QString>>{
                                        {h + "/文档/合同.pdf", h + "/下载/合同.pdf"},
                                        {h + "/桌面/照片.jpg", h + "/文档/相册/照片.jpg"},
                                        {h + "/下载/setup.tar.gz", h + "/桌面/setup.tar.gz"},
                                        {h + "/Documents/notes.txt", h + "/文档/notes.txt"},
                                    }));
    for (const DuplicateGroup& g : run.groups) {
        if (g.perFileBytes == a.size()) {
            EXPECT_EQ(g.files[0].tildePath, QStringLiteral("~/下载/合同.pdf"));
        }
    }

    // Granted the home, the scan looks in the same folders.
    Found granted;
    granted.result = DuplicateFinder::scan(ScanRules(), QStringList{h}, 1,
                                           [&](const DuplicateGroup& g) { granted.groups.push_back(g); });
    EXPECT_EQ(pathSets(granted.groups), pathSets(run.groups));
    EXPECT_EQ(granted.result.unreadableDirectoryCount, 0);
}
