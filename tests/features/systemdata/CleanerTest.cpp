// Emptying a fixture home's DerivedData: what is refused, what goes and what stays, the size
// reported, links, odd names, a child another user owns, cancellation, and a folder swapped for
// a link while the cleanup runs.
#include "features/systemdata/SystemDataCleaner.h"

#include "ChildProcess.h"
#include "MountedFolder.h"
#include "TestHome.h"
#include "QtPrinters.h"
#include "core/TreeWalker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace hl;

namespace {

// Relative to the home. Tests append child names to it for home.write and pass it through
// home.file when they need the absolute path.
const char* derived = "Library/Developer/Xcode/DerivedData";

// Only the path varies between tests; the kind is the same throughout, so a refusal is down to the
// path, the home or what is on disk.
SystemDataCleanupTarget targetAt(const QString& url)
{
    return SystemDataCleanupTarget{SystemDataCleanupKind::xcodeDerivedData, url};
}

// Space taken on disk, not file length: st_blocks counts units of 512 bytes whatever the file
// system's block size, so 8 blocks give 4096. lstat measures a link itself instead of its target.
// A path that cannot be read counts as 0.
std::int64_t allocated(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : 0;
}

// What the cleanup should report for a child: its files and links, never its folders.
std::int64_t filesAndLinks(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // A child that is itself a file or a link is its own total, and a link to a folder also ends
    // here because lstat does not follow it.
    if (!S_ISDIR(st.st_mode))
        return std::int64_t(st.st_blocks) * 512;
    std::int64_t sum = 0;
    // Hidden and System are needed to see dot files and broken links, which QDir otherwise leaves
    // out. Subdirectories without FollowSymlinks descends into real folders only, so a linked tree
    // is never added to the sum.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        ::lstat(QFile::encodeName(p).constData(), &st);
        // Folders occupy blocks too, but the cleanup does not report them, so adding them would
        // make the expected size too large.
        if (!S_ISDIR(st.st_mode))
            sum += std::int64_t(st.st_blocks) * 512;
    }
    return sum;
}

// Sorted by name, so tests can compare the result with a literal list. Hidden entries are
// included, so an empty result is not just a folder with dot files left in it.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(SystemDataCleaner, TwoProjectsAndAHiddenFileGoTheFolderStays)
{
    test::TestHome home;
    const QString root = home.file(QString::fromLatin1(derived));
    home.write(QString::fromLatin1(derived) + QStringLiteral("/App-abc/Build/Products/App.app/App"), QByteArray(120000, 'a'));
    home.write(QString::fromLatin1(derived) + QStringLiteral("/App-abc/info.plist"), QByteArray(900, 'i'));
    home.write(QString::fromLatin1(derived) + QStringLiteral("/Tool-def/Index.noindex/store"), QByteArray(64000, 't'));
    home.write(QString::fromLatin1(derived) + QStringLiteral("/.DS_Store"), QByteArray(6148, 'd'));
    // Has to be measured before the cleanup, since afterwards nothing is left to measure.
    const std::int64_t expected = filesAndLinks(root + QStringLiteral("/App-abc")) + filesAndLinks(root + QStringLiteral("/Tool-def"))
                                  + allocated(root + QStringLiteral("/.DS_Store"));

    const SystemDataCleanupResult r = SystemDataCleaner::clean(targetAt(root), home.path());
    // The fields are bytes removed, items removed, items failed and whether it was cancelled.
    // Items are direct children of DerivedData: four files were written, but they sit in two
    // folders and one loose file, so the count is 3.
    EXPECT_EQ(r, (SystemDataCleanupResult{expected, 3, 0, false}));
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_TRUE(entries(root).isEmpty());
    // An empty folder: nothing to do, nothing failed.
    EXPECT_EQ(SystemDataCleaner::clean(targetAt(root + u'/'), home.path()), (SystemDataCleanupResult{0, 0, 0, false}));
}

TEST(SystemDataCleaner, RefusedTargetsRemoveNothing)
{
    test::TestHome home;
    const QString root = home.file(QString::fromLatin1(derived));
    // The Keep files are witnesses: each lies where a cleanup that followed a link or accepted a
    // foreign path would delete it.
    home.write(QStringLiteral("real-derived/Keep-1/x"), QByteArray(5000, 'k'));
    home.write(QStringLiteral("other/Library/Developer/Xcode/DerivedData/Keep-2/x"), QByteArray(5000, 'k'));
    const QString otherHome = home.file(QStringLiteral("other"));
    // The cases share one home and run in order, each prepare starting from what the previous one
    // left on disk. Reordering or removing a case changes what the later ones test.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString url;
        QString homeGiven;
    } cases[] = {
        {"missing", [] {}, root, home.path()},
        {"another user's folder", [] {}, otherHome + QStringLiteral("/Library/Developer/Xcode/DerivedData"), home.path()},
        {"a link to a real folder",
         [&] {
             // Only the parent folders are made, so that DerivedData itself can be the link.
             home.mkdir(QStringLiteral("Library/Developer/Xcode"));
             QFile::link(home.file(QStringLiteral("real-derived")), root);
         },
         root, home.path()},
        {"a subfolder as target",
         [&] {
             // Removes the link, not the folder it names. Without this step Keep-3 would be
             // written through the link into real-derived, and root would still not be a real
             // folder.
             QFile::remove(root);
             home.write(QString::fromLatin1(derived) + QStringLiteral("/Keep-3/x"), QByteArray(5000, 'k'));
         },
         root + QStringLiteral("/Keep-3"), home.path()},
        {"the same path under another home", [] {}, root, otherHome},
        {"reached through a linked folder",
         [&] {
             // The real tree is replaced by a link one level higher up. The last part of root is
             // then a genuine folder, so looking at that part alone would not reveal the link on
             // the way to it.
             QDir(home.file(QStringLiteral("Library/Developer"))).removeRecursively();
             home.write(QStringLiteral("elsewhere/Xcode/DerivedData/Keep-4/x"), QByteArray(5000, 'k'));
             QFile::link(home.file(QStringLiteral("elsewhere")), home.file(QStringLiteral("Library/Developer")));
         },
         root, home.path()},
        {"a file",
         [&] {
             // Again only the link goes, leaving elsewhere untouched; the write then creates a
             // plain file where the folder is expected.
             QFile::remove(home.file(QStringLiteral("Library/Developer")));
             home.write(QString::fromLatin1(derived), QByteArray(10, 'f'));
         },
         root, home.path()},
    };
    for (const Case& c : cases) {
        c.prepare();
        const QStringList before = QDir(home.path()).entryList();
        // A refusal is reported as one failed item with nothing removed. That sets it apart from
        // an empty but valid folder, which gives zero failures.
        EXPECT_EQ(SystemDataCleaner::clean(targetAt(c.url), c.homeGiven), (SystemDataCleanupResult{0, 0, 1, false})) << c.name;
        // The check on its own must refuse too, so the failure above comes from validation and not
        // from a deletion that went wrong.
        EXPECT_FALSE(SystemDataCleaner::validatedRoot(targetAt(c.url), c.homeGiven)) << c.name;
        EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("real-derived/Keep-1/x")))) << c.name;
        EXPECT_TRUE(QFile::exists(otherHome + QStringLiteral("/Library/Developer/Xcode/DerivedData/Keep-2/x"))) << c.name;
    }
    // Checked after the loop because this file exists only from the linked folder case onwards.
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("elsewhere/Xcode/DerivedData/Keep-4/x"))));
    EXPECT_TRUE(QFile::exists(home.file(QString::fromLatin1(derived))));
}

// A mount point (a build disk, a bind mount of the documents) at DerivedData itself or at one of
// its children: not entered. The folder mounted at DerivedData refuses the whole cleanup; a child
// mounted there fails alone while its siblings go. Every file of the mounted tree stays.
TEST(SystemDataCleaner, AMountPointIsNeverEmptied)
{
    // An empty mountedAt puts the mount on DerivedData itself; otherwise it is the child's path
    // below it. The expected size cannot be a constant, because it depends on the blocks the file
    // system allocates, so -1 marks it for filling in later.
    const struct {
        const char* mountedAt;
        SystemDataCleanupResult expected;
    } rows[] = {
        {"", {0, 0, 1, false}},
        {"/Mounted-abc", {-1, 1, 1, false}},  // -1: the sibling's size
    };
    for (const test::MountKind kind : {test::MountKind::tmpfs, test::MountKind::bind}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(test::mountKindName(kind)) + " at DerivedData" + row.mountedAt);
            // A new home for each combination, since the second row's cleanup really deletes
            // App-def.
            test::TestHome home;
            const QString root = home.file(QString::fromLatin1(derived));
            const QString documents = home.mkdir(QStringLiteral("Documents"));
            home.write(QString::fromLatin1(derived) + QStringLiteral("/App-def/Build/x.o"), QByteArray(5000, 'x'));
            const QString place = root + QString::fromLatin1(row.mountedAt);
            // The callback's return value comes back as the status: 0 for the expected result and
            // 1 for any other. The details go to stderr, and the assertions run outside once the
            // status is known.
            const int status = test::withMountedFolder(kind, place, documents, [&] {
                SystemDataCleanupResult expected = row.expected;
                // Measured inside the callback, just before the cleanup removes the sibling.
                if (expected.removedBytes < 0)
                    expected.removedBytes = filesAndLinks(root + QStringLiteral("/App-def"));
                const SystemDataCleanupResult r = SystemDataCleaner::clean(targetAt(root), home.path());
                if (r != expected) {
                    std::fprintf(stderr, "removed %lld bytes, %lld items; %lld failed\n", (long long)r.removedBytes,
                                 (long long)r.removedItemCount, (long long)r.failedItemCount);
                    return 1;
                }
                return 0;
            });
            // GTEST_SKIP returns from the test function, so one refused mount ends all remaining
            // combinations, not just this one.
            if (status == test::mountRefused)
                GTEST_SKIP() << "mounting in a mount namespace of its own was refused here";
            EXPECT_EQ(status, 0);
            // The comparison is true only for the empty mountedAt. App-def must survive when the
            // whole cleanup is refused and must be gone when only its mounted sibling failed.
            EXPECT_EQ(QFile::exists(root + QStringLiteral("/App-def")), *row.mountedAt == 0);
            // Only the bind mount shows the documents folder at the mount point, so only then
            // could emptying the mount have reached these files.
            if (kind == test::MountKind::bind)
                EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/sub/deep")));
        }
    }
}

TEST(SystemDataCleaner, LinksGoAsLinksAndOddNamesGoToo)
{
    test::TestHome home;
    const QString root = home.file(QString::fromLatin1(derived));
    // Far larger than a link, so counting the target by mistake would clearly change the reported
    // size.
    home.write(QStringLiteral("Projects/App/main.swift"), QByteArray(40000, 's'));
    home.mkdir(QString::fromLatin1(derived));
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("Projects")), root + QStringLiteral("/linked")));
    home.write(QString::fromLatin1(derived) + QStringLiteral("/App\nwith a line break/x.o"), QByteArray(3000, 'o'));
    // A name that is not text in any encoding.
    const QByteArray raw = QFile::encodeName(root) + "/bad-\xff\xfe";
    // Made with the system call from raw bytes, because 0xff and 0xfe are not valid UTF-8 and
    // would not survive a trip through QString. The folder is empty: it adds nothing to the
    // expected bytes but is the third removed item.
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    // The link by its own size, never what it points to.
    const std::int64_t expected =
        allocated(root + QStringLiteral("/linked")) + filesAndLinks(root + QStringLiteral("/App\nwith a line break"));

    const SystemDataCleanupResult r = SystemDataCleaner::clean(targetAt(root), home.path());
    EXPECT_EQ(r, (SystemDataCleanupResult{expected, 3, 0, false}));
    EXPECT_TRUE(entries(root).isEmpty());
    // The link was removed without following it, so the project it pointed to is intact.
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("Projects/App/main.swift"))));
}

TEST(SystemDataCleaner, AChildThatCannotBeDeletedFailsAloneForAnUnprivilegedUser)
{
    // Root is needed twice: to give files to another user with chown, and to become that user
    // afterwards.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    // In the run's temporary folder, which the user the test drops to may pass through.
    test::TempDir dir(QStringLiteral("hl-systemdata-clean"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString home = dir.path();
    const QString root = home + QStringLiteral("/Library/Developer/Xcode/DerivedData");
    QDir().mkpath(root + QStringLiteral("/Mine-1/Build"));
    QDir().mkpath(root + QStringLiteral("/Mine-2"));
    QDir().mkpath(root + QStringLiteral("/Locked"));
    for (const QString& file : {QStringLiteral("/Mine-1/Build/a.o"), QStringLiteral("/Mine-2/b.o"), QStringLiteral("/Locked/c.o")}) {
        QFile f(root + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'x'));
    }
    // Everything the user's but the locked folder, which stays root's.
    for (const QString& p : {home + QStringLiteral("/Library"), home + QStringLiteral("/Library/Developer"),
                             home + QStringLiteral("/Library/Developer/Xcode"), root, root + QStringLiteral("/Mine-1"),
                             root + QStringLiteral("/Mine-1/Build"), root + QStringLiteral("/Mine-1/Build/a.o"),
                             root + QStringLiteral("/Mine-2"), root + QStringLiteral("/Mine-2/b.o")})
        ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
    // Giving up root by setting all three ids cannot be undone, so it happens in a child process;
    // the parent keeps its rights for the checks and for clearing up.
    const int status = test::inChild([&] {
        // The group has to change first: once the user id is no longer root, the process may not
        // switch groups. 100 marks a failed drop and cannot be mistaken for the expected 21.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            return 100;
        const SystemDataCleanupResult r = SystemDataCleaner::clean(targetAt(root), home);
        // Packs both counts into the single number a child can return: two removed and one failed
        // give 2 * 10 + 1 = 21.
        return int(r.removedItemCount * 10 + r.failedItemCount);
    });
    EXPECT_EQ(status, 21);
    // Deleting c.o needs write permission on Locked, which belongs to root. Owning DerivedData
    // does not help, because a folder that is not empty cannot be removed.
    EXPECT_EQ(entries(root), QStringList{QStringLiteral("Locked")});
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/Locked/c.o")));
}

TEST(SystemDataCleaner, CancellationBeforeTheFirstChildAndWhileOneIsMeasured)
{
    test::TestHome home;
    const QString root = home.file(QString::fromLatin1(derived));
    // Three children with identical contents, so one that is still there can later stand in for
    // the size of one that is gone.
    for (const char* name : {"A-1", "B-2", "C-3"})
        for (int i = 0; i < 20; ++i)
            home.write(QString::fromLatin1(derived) + u'/' + QLatin1String(name) + QStringLiteral("/f%1").arg(i), QByteArray(5000, 'x'));

    // Stopping at the very first question is not a failure: all counts stay zero and only the
    // cancelled flag is set.
    EXPECT_EQ(SystemDataCleaner::clean(targetAt(root), home.path(), [] { return true; }),
              (SystemDataCleanupResult{0, 0, 0, true}));
    EXPECT_EQ(entries(root).size(), 3);

    // Let the first check pass; every later one (the first entry of the walk) says stop.
    std::atomic<int> calls{0};
    // The counter is raised before comparing: the first call gives 1 > 1, false, and the second 2
    // > 1, true. It is atomic so that the count holds whichever thread asks.
    const SystemDataCleanupResult r = SystemDataCleaner::clean(targetAt(root), home.path(), [&] { return ++calls > 1; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.removedItemCount, 1);  // the child being measured still goes
    // Measuring stopped early, so the reported bytes fall short of the child's full size. B-2
    // serves as the yardstick because A-1 has been deleted and held the same 20 files.
    EXPECT_LT(r.removedBytes, filesAndLinks(root + QStringLiteral("/B-2")));
    // Children are taken in name order, and none is started after the cancellation.
    EXPECT_EQ(entries(root), (QStringList{QStringLiteral("B-2"), QStringLiteral("C-3")}));
}

// The folder is opened once: put a link to another folder in its place mid-run, and the
// cleanup goes on in the folder it opened, never in the one the link names.
TEST(SystemDataCleaner, ASwapForALinkMidRunDeletesNothingElsewhere)
{
    test::TestHome home;
    const QString root = home.file(QString::fromLatin1(derived));
    home.write(QString::fromLatin1(derived) + QStringLiteral("/A-1/sub/x"), QByteArray(3000, 'x'));
    home.write(QString::fromLatin1(derived) + QStringLiteral("/B-2/y"), QByteArray(3000, 'y'));
    // Documents repeats the child names and inner paths of DerivedData, so a cleanup that resolved
    // paths again after the swap would find matching entries and delete them.
    home.write(QStringLiteral("Documents/A-1/sub/thesis.docx"), QByteArray(3000, 'd'));
    home.write(QStringLiteral("Documents/B-2/y"), QByteArray(3000, 'd'));
    std::atomic<bool> swapped{false};
    TreeWalk::setTestHookBeforeDescend([&](const std::string&) {
        // The hook can run for several folders, but exchange lets only the first call through. A
        // second swap would move the link itself.
        if (swapped.exchange(true))
            return;
        // The rename must come first, as the link can be created only once the name is free. An
        // open descriptor follows the folder to its new name.
        QDir().rename(root, root + QStringLiteral(".moved"));
        QFile::link(home.file(QStringLiteral("Documents")), root);
    });
    const SystemDataCleanupResult r = SystemDataCleaner::clean(targetAt(root), home.path());
    // The hook is shared state and holds references to this test's locals, so it must be cleared
    // before they go out of scope.
    TreeWalk::setTestHookBeforeDescend({});
    // Without this check the test could pass with no swap having taken place.
    EXPECT_TRUE(swapped);
    // Both children are still removed, now from the folder under its .moved name, so the swap
    // neither stops the cleanup nor redirects it.
    EXPECT_EQ(r.removedItemCount, 2);
    EXPECT_TRUE(entries(root + QStringLiteral(".moved")).isEmpty());
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("Documents/A-1/sub/thesis.docx"))));
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("Documents/B-2/y"))));
}
