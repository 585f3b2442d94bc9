// The large-file finder's walk over a fixture home: the threshold, what it leaves out, the
// folder shown, the cloud states, unreadable folders, batches and cancellation.
#include "FakeCloudFileState.h"
#include "ChildProcess.h"
#include "ScopedEnvironment.h"
#include "TestHome.h"
#include "core/FileKind.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"
#include "features/largefiles/LargeFileFinder.h"
#include "features/largefiles/ScanRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hl {
namespace {

using hl::test::inChild;

using test::FakeCloudFileState;

// Taken from the finder itself, so the fixtures move with the limit: a file of mb50 bytes has to
// be listed and one of mb50 - 1 must not be.
constexpr std::int64_t mb50 = LargeFileFinder::thresholdBytes;

// A sparse file of `size` bytes (nothing is written, nothing needs reading).
QString sparse(const QString& path, std::int64_t size)
{
    // QFile::open() creates the file but no missing parent, so the folders come first; callers can
    // then name paths as deep as they like.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // Growing an empty file sets its length without writing data. That is what makes the terabyte
    // case below possible, and it means the sizes expected are file lengths, not blocks used on
    // disk.
    EXPECT_TRUE(f.resize(size));
    return path;
}

// What one scan delivered. byPath sorts by path and so hides the order of arrival; batchSizes
// keeps that order, one entry for each call of deliver.
struct Found {
    std::map<QString, LargeFile> byPath;
    std::vector<int> batchSizes;
    std::int64_t unreadable = 0;
};

// Runs one scan to its end and gathers the result. The callback writes into the local found
// without a lock, so this relies on scan() making its deliver calls one at a time, even with
// several threads, and making none after it returns.
Found scanRoots(const QStringList& roots, std::shared_ptr<platform::CloudFileState> cloud = {}, int threads = 0)
{
    Found found;
    LargeFileFinder::Request request;
    request.roots = roots;
    request.home = UserPaths::home();
    request.noiseDirNames = ScanRules::builtinLargeNoiseDirs();
    request.cloud = std::move(cloud);
    request.threads = threads;
    request.deliver = [&](QList<LargeFile> batch) {
        found.batchSizes.push_back(int(batch.size()));
        // emplace keeps the first entry when a path comes twice, so a file delivered twice leaves
        // byPath unchanged and shows up only in the sum of batchSizes.
        for (const LargeFile& f : batch)
            found.byPath.emplace(f.path, f);
    };
    found.unreadable = LargeFileFinder::scan(request);
    return found;
}

// Takes its roots from the loaded rules instead of a fixed list, so tests through here cover the
// choice of roots as well as the walk. The rules are loaded on each call: a fixture that
// influences them must be in place before.
Found scanHome(std::shared_ptr<platform::CloudFileState> cloud = {})
{
    return scanRoots(ScanRules::load().roots(ScanFeature::largeFiles), std::move(cloud));
}

// One table drives both the fixture and the expectation, and the result is compared both ways:
// each listed case must be found with equal values, and nothing else may turn up.
TEST(LargeFileFinder, ListsWhatReachesTheThresholdAndLeavesOutWhatItShouldNot)
{
    test::TestHome home;
    QTemporaryDir outside;
    struct Case {
        const char* relative;
        std::int64_t size;
        bool listed;
        const char* parentDisplay;
    };
    // The last column is read for listed cases only. Near misses stand side by side: a file called
    // node_modules is listed while a folder of that name hides its content, and Library/Caches
    // stays out while Library/Mobile Documents is walked.
    const Case cases[] = {
        {"Movies/exact.mov", mb50, true, "~/Movies"},
        {"Movies/below.mov", mb50 - 1, false, ""},
        {"top.iso", mb50, true, "~"},
        {"Documents/deep/er/disk.dmg", 3 * mb50, true, "~/Documents/deep/er"},
        {"Documents/sparse-terabyte.img", 1'000'000'000'000, true, "~/Documents"},
        {"Documents/line\nbreak.mp4", mb50, true, "~/Documents"},
        {"Documents/x/node_modules", mb50, true, "~/Documents/x"},  // a file by a noise name is a file
        {".hidden.mov", 2 * mb50, false, ""},
        {".config/inside.bin", 2 * mb50, false, ""},
        {"Documents/node_modules/pkg/blob.bin", 2 * mb50, false, ""},
        {"Code/Pods/Lib/big.a", 2 * mb50, false, ""},
        {"Code/.git/objects/pack.pack", 2 * mb50, false, ""},
        {"Applications/X.app/Contents/Resources/big.dat", 2 * mb50, false, ""},
        {"Applications/Y.APP/big.dat", 2 * mb50, false, ""},
        {"Library/Caches/huge.cache", 2 * mb50, false, ""},
        {".Trash/old.mov", 2 * mb50, false, ""},
        {"Library/Mobile Documents/com~apple~CloudDocs/Shared/cloud.mov", mb50, true,
         "~/Library/Mobile Documents/com~apple~CloudDocs/Shared"},
    };
    for (const Case& c : cases)
        sparse(home.file(QString::fromUtf8(c.relative)), c.size);
    // Links are never followed: a loop, and a link to a big file.
    ::symlink(".", home.file(QStringLiteral("Documents/loop")).toUtf8().constData());
    ::symlink(home.file(QStringLiteral("top.iso")).toUtf8().constData(),
              home.file(QStringLiteral("Documents/link.iso")).toUtf8().constData());
    // A name that is not UTF-8 takes no part, nor what lies below such a folder.
    const QByteArray badFile = home.file(QStringLiteral("Documents/")).toUtf8() + "bad\xff.bin";
    const QByteArray badFolder = home.file(QStringLiteral("Documents/")).toUtf8() + "dir\xfe";
    // The comma expression creates the file, closes it and hands the same path to truncate(),
    // which grows it to the threshold. Plain system calls on bytes are used because the name is
    // not valid UTF-8 and would not survive a trip through QString.
    ASSERT_EQ(::truncate((::close(::open(badFile.constData(), O_CREAT | O_WRONLY, 0644)), badFile.constData()), mb50), 0);
    ASSERT_EQ(::mkdir(badFolder.constData(), 0755), 0);
    const QByteArray inBad = badFolder + "/inside.bin";
    // This file's own name is plain ASCII and its size reaches the threshold, so the name of the
    // folder above is what has to keep it out.
    ASSERT_EQ(::truncate((::close(::open(inBad.constData(), O_CREAT | O_WRONLY, 0644)), inBad.constData()), mb50), 0);

    const Found found = scanHome();
    // Links and names that are not UTF-8 are passed over without being counted as unreadable
    // folders.
    EXPECT_EQ(found.unreadable, 0);
    std::map<QString, LargeFile> expected;
    for (const Case& c : cases) {
        const QString path = home.file(QString::fromUtf8(c.relative));
        if (!c.listed)
            continue;
        // Fields not set here keep their defaults, among them the cloud state, since scanHome()
        // was given no cloud drive.
        LargeFile f;
        f.path = path;
        f.name = QFileInfo(path).fileName();
        f.parentDisplay = QString::fromUtf8(c.parentDisplay);
        f.sizeBytes = c.size;
        // The label comes from the same function for fixture and result; this checks that the
        // finder labels by path, not what the labels say.
        f.kind = FileKind::label(path);
        expected.emplace(path, f);
    }
    EXPECT_EQ(found.byPath.size(), expected.size());
    for (const auto& [path, file] : expected) {
        SCOPED_TRACE(path.toStdString());
        // An assertion, because at() on the next line throws for a path that is not there.
        ASSERT_TRUE(found.byPath.count(path));
        EXPECT_EQ(found.byPath.at(path), file);
    }
    // The size comparison above only tells that something is extra; this loop names the path.
    for (const auto& [path, file] : found.byPath)
        EXPECT_TRUE(expected.count(path)) << "listed unexpectedly: " << path.toStdString();
}

TEST(LargeFileFinder, AFolderOutsideHomeIsShownInFullAndFilesComeInBatchesOfFive)
{
    test::TestHome home;
    QTemporaryDir outside;
    // The files share one folder, so whichever comes first in the map has the parent to check.
    // Their sizes differ by a byte each, from mb50 to mb50 + 11.
    for (int i = 0; i < 12; ++i)
        sparse(outside.path() + QStringLiteral("/v/f%1.mkv").arg(i), mb50 + i);
    const Found found = scanRoots({outside.path()}, {}, 3);
    ASSERT_EQ(found.byPath.size(), 12u);
    EXPECT_EQ(found.byPath.begin()->second.parentDisplay, outside.path() + QStringLiteral("/v"));
    // 12 files make two full batches of five and a remainder of two, which is handed over when the
    // walk ends. Three threads must not change that split.
    EXPECT_EQ(found.batchSizes, (std::vector<int>{5, 5, 2}));
}

TEST(LargeFileFinder, CloudStatesComeFromTheItemsValues)
{
    test::TestHome home;
    auto cloud = std::make_shared<FakeCloudFileState>();
    const std::pair<const char*, FakeCloudFileState::State> states[] = {
        {"Movies/local.mov", FakeCloudFileState::State::notInICloud},
        {"Movies/uploaded.mov", FakeCloudFileState::State::downloadedUploaded},
        {"Movies/pending.mov", FakeCloudFileState::State::downloadedNotUploaded},
        {"Movies/remote.mov", FakeCloudFileState::State::cloudOnly},
    };
    // Matched to states by index, so the two lists have to keep the same order.
    const ICloudFileState expected[] = {ICloudFileState::notInICloud, ICloudFileState::downloadedUploaded,
                                        ICloudFileState::downloadedNotUploaded, ICloudFileState::cloudOnly};
    // sparse() returns the path it made, which serves as the key for the fake drive. The states
    // are set before the scan because the walk asks for them while it runs.
    for (const auto& [relative, state] : states)
        cloud->set(sparse(home.file(QString::fromUtf8(relative)), mb50), state);
    const Found found = scanHome(cloud);
    for (std::size_t i = 0; i < std::size(states); ++i)
        EXPECT_EQ(found.byPath.at(home.file(QString::fromUtf8(states[i].first))).iCloud, expected[i]) << states[i].first;

    // The rule itself, value by value: an older local copy is no current one, and a missing
    // upload flag is not uploaded.
    using S = platform::CloudDownloadingStatus;
    // The values are tried in order: not being a cloud item settles it whatever follows, then any
    // status but current means cloud-only, and the upload flag counts only for a current copy. So
    // {true, downloaded, true} is cloud-only in spite of its upload flag.
    const std::pair<platform::CloudItemValues, ICloudFileState> rules[] = {
        {{false, S::current, true}, ICloudFileState::notInICloud},
        {{true, std::nullopt, true}, ICloudFileState::cloudOnly},
        {{true, S::downloaded, true}, ICloudFileState::cloudOnly},
        {{true, S::notDownloaded, std::nullopt}, ICloudFileState::cloudOnly},
        {{true, S::current, std::nullopt}, ICloudFileState::downloadedNotUploaded},
        {{true, S::current, false}, ICloudFileState::downloadedNotUploaded},
        {{true, S::current, true}, ICloudFileState::downloadedUploaded},
    };
    for (const auto& [values, state] : rules)
        EXPECT_EQ(ICloudFileStates::from(values), state);
    // This desktop has no cloud drive.
    EXPECT_EQ(ICloudFileStates::from(*platform::systemCloudFileState()->values(home.file(QStringLiteral("Movies/uploaded.mov")))),
              ICloudFileState::notInICloud);
    // evict() answers with a failure text, or with nothing on success, so a platform without a
    // cloud drive must return a text here and not an empty optional.
    EXPECT_EQ(platform::systemCloudFileState()->evict(home.file(QStringLiteral("Movies/uploaded.mov"))),
              std::optional<QString>(QStringLiteral("unsupported")));
}

// As an ordinary user: each folder that cannot be read counts once, the root included, and a
// missing root is one unreadable folder with no files.
TEST(LargeFileFinder, UnreadableFoldersAndRootsCountOnce)
{
    // Permission bits do not stop root from reading, so the scan must run as another user, and
    // switching to one takes root to begin with.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a fixture another user cannot read";
    // QTemporaryDir makes its folder for the owner alone. Opening it to 0755 lets the other user
    // reach the fixture, so that the folders locked below are what stops the walk.
    QTemporaryDir dir;
    ::chmod(dir.path().toUtf8().constData(), 0755);
    const QString root = dir.path() + QStringLiteral("/root");
    sparse(root + QStringLiteral("/open/seen.mov"), mb50);
    sparse(root + QStringLiteral("/locked/hidden.mov"), mb50);
    sparse(root + QStringLiteral("/locked/deeper/more.mov"), mb50);
    sparse(root + QStringLiteral("/a/locked-too/x.mov"), mb50);
    sparse(dir.path() + QStringLiteral("/closed/y.mov"), mb50);
    for (const char* locked : {"/root/locked", "/root/a/locked-too", "/closed"})
        ::chmod((dir.path() + QString::fromUtf8(locked)).toUtf8().constData(), 0);
    // The change of user cannot be undone, so it happens in a child. The checks there return a
    // number of their own instead of using EXPECT, and the parent compares it with 0.
    const int status = inChild([&] {
        // The group goes first: once the user id is dropped, the process no longer has the right
        // to change its group.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            return 3;
        for (const int threads : {1, 4}) {
            // Two folders count, locked and a/locked-too. The folder locked/deeper adds nothing,
            // because the walk cannot see it. The result must be the same with one thread and with
            // four; a failure returns 11 or 14.
            const Found found = scanRoots({root}, {}, threads);
            if (found.unreadable != 2 || found.byPath.size() != 1 || !found.byPath.count(root + QStringLiteral("/open/seen.mov")))
                return 10 + threads;
        }
        const Found closed = scanRoots({dir.path() + QStringLiteral("/closed")});
        if (closed.unreadable != 1 || !closed.byPath.empty())
            return 20;
        // The missing root counts one and the other root its two locked folders, which makes 3;
        // the readable file is still found beside the missing root.
        const Found missing = scanRoots({dir.path() + QStringLiteral("/missing"), root});
        if (missing.unreadable != 3 || missing.byPath.size() != 1)
            return 21;
        return 0;
    });
    // Other values tell which check failed: 3 for the change of user, 11 or 14 for the walk with
    // one or four threads, 20 for the closed root, 21 for the missing one.
    EXPECT_EQ(status, 0);
}

// Folders gone and files turned into folders while the walk runs are passed over quietly.
TEST(LargeFileFinder, TreeChangingMidWalk)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    sparse(root + QStringLiteral("/gone/a.mov"), mb50);
    sparse(root + QStringLiteral("/changing/was-a-file.mov"), mb50);
    sparse(root + QStringLiteral("/stays/b.mov"), mb50);
    // The hook gets the path of a folder the walk is about to enter. Changing the tree there puts
    // the change at a fixed point of the walk, without a race between threads.
    TreeWalk::setTestHookBeforeDescend([&](const std::string& path) {
        if (path == (root + QStringLiteral("/gone")).toStdString())
            QDir(root + QStringLiteral("/gone")).removeRecursively();
        if (path == (root + QStringLiteral("/changing")).toStdString()) {
            // The file is replaced by an empty folder of the same name before the walk reads its
            // parent, so there is nothing large left in it.
            QFile::remove(root + QStringLiteral("/changing/was-a-file.mov"));
            QDir().mkdir(root + QStringLiteral("/changing/was-a-file.mov"));
        }
    });
    const Found found = scanRoots({root}, {}, 1);
    // The hook is shared by later walks and refers to this test's root, so it must be cleared
    // before the test ends.
    TreeWalk::setTestHookBeforeDescend({});
    EXPECT_EQ(found.unreadable, 0);
    ASSERT_EQ(found.byPath.size(), 1u);
    EXPECT_TRUE(found.byPath.count(root + QStringLiteral("/stays/b.mov")));
}

// Once cancelled, nothing more is delivered: not the pending batch, not the rest.
TEST(LargeFileFinder, CancelledScanDeliversNothingMore)
{
    QTemporaryDir dir;
    // One file in each of 23 folders, which uncancelled would be four batches of five and one of
    // three.
    for (int i = 0; i < 23; ++i)
        sparse(dir.path() + QStringLiteral("/d%1/f.mov").arg(i), mb50);
    std::atomic<bool> cancelled{false};
    int delivered = 0;
    int batches = 0;
    LargeFileFinder::Request request;
    request.roots = {dir.path()};
    request.cancelled = &cancelled;
    request.deliver = [&](QList<LargeFile> batch) {
        delivered += int(batch.size());
        // The flag is raised inside the second delivery, when 2 x 5 = 10 files have come. The
        // other 13 must stay away, including those found but still short of a batch.
        if (++batches == 2)
            cancelled = true;
    };
    LargeFileFinder::scan(request);
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(delivered, 10);
}

// A home whose desktop names its folders in Chinese: what is large in 文档, 下载 and 桌面 is
// listed, shown under those folders, as in the English-named ones.
TEST(LargeFileFinder, ListsWhatIsLargeInTheFoldersTheDesktopNames)
{
    test::TestHome home;
    // With the variable unset, the desktop's folder file is looked for under .config in the home
    // folder, where the next line writes it. The file has to exist before scanHome() loads the
    // rules.
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    home.write(QStringLiteral(".config/user-dirs.dirs"),
               "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    sparse(home.file(QStringLiteral("文档/论文/数据.bin")), mb50);
    sparse(home.file(QStringLiteral("下载/installer.iso")), 2 * mb50);
    sparse(home.file(QStringLiteral("桌面/clip.mov")), mb50);
    // An English-named folder beside the one the desktop names for documents; what is in it is
    // listed as well.
    sparse(home.file(QStringLiteral("Documents/old.bin")), mb50);
    const Found found = scanHome();
    EXPECT_EQ(found.unreadable, 0);
    std::map<QString, QString> shown;
    // Cuts the home path and the slash after it, so the keys below are relative to the home
    // folder.
    for (const auto& [path, file] : found.byPath)
        shown.emplace(path.mid(home.path().size() + 1), file.parentDisplay);
    EXPECT_EQ(shown, (std::map<QString, QString>{{QStringLiteral("文档/论文/数据.bin"), QStringLiteral("~/文档/论文")},
                                                 {QStringLiteral("下载/installer.iso"), QStringLiteral("~/下载")},
                                                 {QStringLiteral("桌面/clip.mov"), QStringLiteral("~/桌面")},
                                                 {QStringLiteral("Documents/old.bin"), QStringLiteral("~/Documents")}}));
}

}  // namespace
}  // namespace hl
