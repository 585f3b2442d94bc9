// Measuring a fixture home's system data with a fake tmutil: which groups appear, in which
// order, with which sizes; the app containers' twelve largest; what counts as unreadable; and
// tmutil failing, hanging, flooding or writing bytes that are not text.
#include "features/systemdata/SystemDataCatalog.h"
#include "features/systemdata/SystemDataScanner.h"

#include "ChildProcess.h"
#include "TestHome.h"
#include "QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace hl;
using C = SystemDataCategory;

namespace {

// Gives the space a file takes on disk, since st_blocks counts units of 512 bytes, so expectations
// follow the file system's own rounding instead of a fixed number. lstat describes a link itself
// and not its target, and a path that cannot be read gives 0.
std::int64_t allocated(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : 0;
}

// A fake tmutil in a folder of its own; restores the real path when it goes.
struct FakeTool {
    // Removed with the script and the marker in it once the destructor body has put the old path
    // back.
    QTemporaryDir dir;
    // What setTmutilPath handed back on the switch, so a fake set up on top of another would
    // return to that one.
    QString previous;
    explicit FakeTool(const QByteArray& script)
    {
        const QString path = dir.path() + QStringLiteral("/tmutil");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + script);
        // The script must be written out in full and no longer open for writing before anything
        // tries to run it.
        f.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        previous = SystemDataScanner::setTmutilPath(path);
    }
    ~FakeTool() { SystemDataScanner::setTmutilPath(previous); }
    // Written by the twoSnapshots script and not by the other scripts here. Its existence shows
    // that the fake ran, and its text which arguments it got.
    QString ranMarker() const { return dir.path() + QStringLiteral("/ran"); }
};

// Leaves its arguments in the marker beside itself, then prints a heading and two snapshot names.
// The heading lacks the com.apple.TimeMachine prefix, so a correct count is 2 and not 3.
const QByteArray twoSnapshots =
    "echo \"$@\" > \"$(dirname \"$0\")/ran\"\n"
    "echo 'Snapshots for disk /:'\n"
    "echo 'com.apple.TimeMachine.2026-03-17-101500.local'\n"
    "echo 'com.apple.TimeMachine.2026-03-18-101500.local'\n";

// The pointer leads into r.groups, so the result must outlive it. Callers that pass a temporary
// may compare the pointer with nullptr but must not read through it afterwards.
const SystemDataGroup* groupOf(const SystemDataScanResult& r, C category)
{
    for (const SystemDataGroup& g : r.groups)
        if (g.category == category)
            return &g;
    return nullptr;
}

struct FixtureHome {
    test::TestHome home;
    QStringList containerSizes;  // path of each non-empty container, by its size rank

    FixtureHome()
    {
        // Thirty app containers of different sizes, one empty, one hidden, and the four that
        // belong to other rows.
        for (int i = 0; i < 30; ++i)
            home.write(QStringLiteral("Library/Containers/com.example.app%1/Data/blob").arg(i, 2, 10, QChar(u'0')),
                       QByteArray(4096 * (i + 1), 'c'));
        // Holds folders but no file, so there is nothing in it to measure.
        home.mkdir(QStringLiteral("Library/Containers/com.example.empty/Data"));
        // At 900000 bytes this would lead the container list, whose largest app holds 30 * 4096 =
        // 122880 bytes, if dot folders were listed.
        home.write(QStringLiteral("Library/Containers/.hidden/blob"), QByteArray(900000, 'h'));
        // Docker, Mail and UTM are each far larger than the largest example app, so counting one
        // of them among the app containers would show at once in the top twelve.
        home.write(QStringLiteral("Library/Containers/com.docker.docker/Data/vms/0/disk.raw"), QByteArray(800000, 'd'));
        home.write(QStringLiteral("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/a.pdf"), QByteArray(700000, 'm'));
        home.write(QStringLiteral("Library/Containers/com.utmapp.UTM/Data/Documents/vm.utm"), QByteArray(600000, 'u'));
        home.write(QStringLiteral("Library/Group Containers/group.com.docker/settings.json"), QByteArray(5000, 's'));
        home.write(QStringLiteral("Library/Group Containers/group.com.example.shared/db"), QByteArray(60000, 'g'));
        // Developer data: build folders, an archive.
        home.write(QStringLiteral("Library/Developer/Xcode/DerivedData/App-abc/Build/x.o"), QByteArray(300000, 'o'));
        // Far smaller than DerivedData, so the order of the two locations in the result cannot
        // come from their sizes.
        home.write(QStringLiteral("Library/Developer/Xcode/Archives/2026/App.xcarchive/Info.plist"), QByteArray(20000, 'a'));
        // Models, with a link inside to a big folder that is not theirs.
        home.write(QStringLiteral(".ollama/models/blobs/sha256-1"), QByteArray(250000, 'w'));
        // Larger than any other file here. If the link below were followed, the models would grow
        // from 250000 to 2250000 bytes and move to the front of the groups.
        home.write(QStringLiteral("Elsewhere/huge"), QByteArray(2000000, 'e'));
        QFile::link(home.file(QStringLiteral("Elsewhere")), home.file(QStringLiteral(".ollama/models/link")));
    }
};

}  // namespace

TEST(SystemDataScanner, FixtureHomeGroupsLargestFirstWithSnapshotsLast)
{
    FixtureHome f;
    FakeTool tmutil(twoSnapshots);
    const SystemDataScanResult r =
        SystemDataScanner::scan(SystemDataCatalog::directCandidates(f.home.path(), true), false, {});

    QList<C> order;
    for (const SystemDataGroup& g : r.groups)
        order << g.category;
    // The order follows from the fixture's bytes: virtual machines at least 1400000, the twelve
    // largest apps 4096 * (19 + ... + 30) = 1204224, mail 700000, developer data 320000, models
    // 250000. Changing a fixture size can change this list.
    EXPECT_EQ(order, (QList<C>{C::virtualMachines, C::appContainers, C::mailData, C::developerData, C::aiModels,
                               C::localSnapshots}));
    for (int i = 1; i < r.groups.size(); ++i)
        EXPECT_GE(r.groups[i - 1].orderingSize(), r.groups[i].orderingSize());
    // The link in the models' folder is met during the walk, yet it must not be reported as
    // unreadable.
    EXPECT_EQ(r.inaccessiblePathCount, 0);
    EXPECT_FALSE(r.scopeLimited);
    EXPECT_TRUE(r.scannedAt.isValid());

    // The twelve largest containers, largest first, summed alone.
    const SystemDataGroup* apps = groupOf(r, C::appContainers);
    ASSERT_TRUE(apps);
    ASSERT_EQ(apps->urls.size(), 12);
    EXPECT_EQ(apps->itemCount, 12);
    std::int64_t sum = 0;
    for (int rank = 0; rank < 12; ++rank) {
        // Rank 0 is app29 and rank 11 is app18. These numbers have two digits already, so the zero
        // padding used by the fixture is not needed here.
        const QString expected = f.home.file(QStringLiteral("Library/Containers/com.example.app%1").arg(29 - rank));
        EXPECT_EQ(apps->urls[rank], expected);
        // Adding up the blob files alone must give the group's size, so the blocks of the folders
        // around them are not part of it.
        sum += allocated(expected + QStringLiteral("/Data/blob"));
    }
    EXPECT_EQ(apps->allocatedSize, sum);
    for (const QString& url : apps->urls)
        for (const char* other : {"docker", "mail", "UTM", "empty", "hidden", "shared"})
            EXPECT_FALSE(url.contains(QLatin1String(other))) << url.toStdString();

    // The link inside the models' folder is neither followed nor counted.
    const SystemDataGroup* models = groupOf(r, C::aiModels);
    ASSERT_TRUE(models);
    EXPECT_EQ(models->allocatedSize, allocated(f.home.file(QStringLiteral(".ollama/models/blobs/sha256-1"))));
    // The logical size is the exact byte count written, while the allocated size above is rounded
    // to whole blocks.
    EXPECT_EQ(models->logicalSize, 250000);

    const SystemDataGroup* developer = groupOf(r, C::developerData);
    ASSERT_TRUE(developer);
    // The existing locations, shortest path first.
    EXPECT_EQ(developer->urls, (QStringList{f.home.file(QStringLiteral("Library/Developer/Xcode/Archives")),
                                            f.home.file(QStringLiteral("Library/Developer/Xcode/DerivedData"))}));
    // Both locations are measured, but cleaning is offered for DerivedData alone: urls[1] is that
    // folder, and the archives must stay out of the targets.
    ASSERT_EQ(developer->cleanupTargets.size(), 1);
    EXPECT_EQ(developer->cleanupTargets[0].url, developer->urls[1]);

    const SystemDataGroup* snapshots = groupOf(r, C::localSnapshots);
    ASSERT_TRUE(snapshots);
    // Two names were printed under the heading. Listing snapshots gives a count but no bytes,
    // hence the missing size and the empty list of paths below.
    EXPECT_EQ(snapshots->itemCount, 2);
    EXPECT_FALSE(snapshots->sizeAvailable);
    EXPECT_FALSE(snapshots->allocatedSize);
    EXPECT_TRUE(snapshots->urls.isEmpty());
    QFile ran(tmutil.ranMarker());
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // The exact arguments the scanner passed, with the newline that echo adds.
    EXPECT_EQ(ran.readAll(), QByteArray("listlocalsnapshots /\n"));
}

TEST(SystemDataScanner, NestedLocationsAreMeasuredOnceAndAFileByItself)
{
    test::TestHome home;
    home.write(QStringLiteral("A/sub/x"), QByteArray(50000, 'x'));
    home.write(QStringLiteral("A/y"), QByteArray(7000, 'y'));
    home.write(QStringLiteral("lone.bin"), QByteArray(12345, 'z'));
    SystemDataCandidate nested;
    nested.category = C::aiModels;
    // The second path cleans to A, which already contains A/sub, so the two collapse into one
    // location. The third does not exist and drops out.
    nested.urls = {home.file(QStringLiteral("A/sub")), home.file(QStringLiteral("A/./")), home.file(QStringLiteral("missing"))};
    SystemDataCandidate file;
    file.category = C::mailData;
    file.urls = {home.file(QStringLiteral("lone.bin"))};
    SystemDataCandidate absent;
    absent.category = C::deviceBackups;
    absent.urls = {home.file(QStringLiteral("nothing/here"))};
    // With the scope limited no snapshot group is added, which leaves the groups of the two
    // candidates that exist.
    const SystemDataScanResult r = SystemDataScanner::scan({nested, file, absent}, true, {});
    ASSERT_EQ(r.groups.size(), 2);
    EXPECT_EQ(r.groups[0].urls, QStringList{home.file(QStringLiteral("A"))});
    // Counts locations left after merging, not the two files inside.
    EXPECT_EQ(r.groups[0].itemCount, 1);
    // 50000 + 7000. Walking A/sub a second time would give 107000.
    EXPECT_EQ(r.groups[0].logicalSize, 57000);
    EXPECT_EQ(r.groups[0].allocatedSize,
              allocated(home.file(QStringLiteral("A/sub/x"))) + allocated(home.file(QStringLiteral("A/y"))));
    // A candidate may name a file directly, and it is then measured without a walk.
    EXPECT_EQ(r.groups[1].logicalSize, 12345);
    EXPECT_EQ(r.groups[1].allocatedSize, allocated(home.file(QStringLiteral("lone.bin"))));
}

// What cannot be walked is counted, and a special file never holds the scan up.
TEST(SystemDataScanner, UnwalkableLocationsCountAsUnreadable)
{
    test::TestHome home;
    // Opening a pipe for reading blocks until a writer comes, and none does here, so the scanner
    // has to recognise it without opening it.
    const QString fifo = home.file(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    home.write(QStringLiteral("real/x"), QByteArray(5000, 'x'));
    QFile::link(home.file(QStringLiteral("real")), home.file(QStringLiteral("linked")));
    // A folder reached through a linked folder of the home is not measured either.
    home.write(QStringLiteral("other/inside/y"), QByteArray(9000, 'y'));
    // Here the link is a parent of the requested location and not its last part, so checking the
    // last part alone would miss it.
    QFile::link(home.file(QStringLiteral("other")), home.file(QStringLiteral("via")));
    SystemDataCandidate c;
    c.category = C::logsAndDiagnostics;
    c.urls = {fifo, home.file(QStringLiteral("linked")), home.file(QStringLiteral("via/inside"))};
    const SystemDataScanResult r = SystemDataScanner::scan({c}, true, {});
    // The group is still made although nothing could be measured, and one path is counted for each
    // of the three locations.
    ASSERT_EQ(r.groups.size(), 1);
    EXPECT_EQ(r.inaccessiblePathCount, 3);
    EXPECT_EQ(r.groups[0].allocatedSize, 0);
}

TEST(SystemDataScanner, UnreadableFoldersForAnUnprivilegedUser)
{
    // Root is needed to change the user, and the child must give it up because mode 0700 does not
    // keep root out.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    // A tree another user can reach: the run's temporary folder is open to the users a test
    // drops to.
    test::TempDir dir(QStringLiteral("hl-systemdata"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString root = dir.path() + QStringLiteral("/Logs");
    QDir().mkpath(root + QStringLiteral("/open"));
    // The inner folder cannot be seen once its parent is closed, so it must not add to the count.
    QDir().mkpath(root + QStringLiteral("/closed/deeper"));
    QDir().mkpath(root + QStringLiteral("/also-closed"));
    QFile f(root + QStringLiteral("/open/a.log"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3000, 'l'));
    f.close();
    ::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0700);
    ::chmod(QFile::encodeName(root + QStringLiteral("/also-closed")).constData(), 0700);
    // Giving up root cannot be undone, so it happens in a child process and the result comes back
    // as its status.
    const int status = test::inChild([&] {
        // The group has to change first, since after the user change the process may no longer set
        // it.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            return 100;
        SystemDataCandidate c;
        c.category = C::logsAndDiagnostics;
        c.urls = {root};
        const SystemDataScanResult r = SystemDataScanner::scan({c}, true, {});
        // The readable log must still be measured in full. 99 marks a wrong result and 100 a
        // failed change of user, both well away from the expected count.
        return r.groups.size() == 1 && r.groups[0].logicalSize == 3000 ? int(r.inaccessiblePathCount) : 99;
    });
    // The folders closed and also-closed.
    EXPECT_EQ(status, 2);
}

// Folders without a file in them have no size to rank. This differs from a plain candidate that is
// an empty folder, which still gives a group of size 0.
TEST(SystemDataScanner, AppContainersWithOnlyEmptyChildrenMakeNoGroup)
{
    test::TestHome home;
    home.mkdir(QStringLiteral("Library/Containers/com.a/Data"));
    home.mkdir(QStringLiteral("Library/Containers/com.b"));
    const QList<SystemDataCandidate> rows = SystemDataCatalog::directCandidates(home.path(), false);
    const SystemDataScanResult r = SystemDataScanner::scan(rows, true, {});
    EXPECT_EQ(groupOf(r, C::appContainers), nullptr);
}

TEST(SystemDataScanner, SnapshotListingThatFailsGivesNoGroup)
{
    // 110000 lines of 46 bytes make 5060000 bytes, well over the limit on what is read.
    QByteArray flood = "i=0; while [ $i -lt 110000 ]; do echo 'com.apple.TimeMachine.2026-03-18-000000.local'; i=$((i+1)); done\n";
    struct Case {
        const char* name;
        QByteArray script;
        // No value means that no group is expected. In the failing case a valid name is printed
        // first, so the exit status must outweigh the output. The undecodable case counts its two
        // prefixed lines and not the stray byte.
        std::optional<std::int64_t> count;
    } cases[] = {
        {"exit status 1", "echo com.apple.TimeMachine.x\nexit 1\n", std::nullopt},
        {"no snapshot lines", "echo 'Snapshots for disk /:'\necho\n", std::nullopt},
        {"bytes that are not text", "printf 'com.apple.TimeMachine.\\377\\376a\\ncom.apple.TimeMachine.b\\n\\377\\n'\n", 2},
        // Only the first 1,000,000 bytes are read: 21,739 lines of 46 bytes and 6 bytes cut short.
        {"5 MB of output", flood, 21739},
    };
    for (const Case& c : cases) {
        FakeTool tmutil(c.script);
        const auto group = SystemDataScanner::localSnapshotGroup(SystemDataScanner::CancelCheck{});
        EXPECT_EQ(group.has_value(), c.count.has_value()) << c.name;
        // A mismatch was already reported above, so this guard just keeps the test from reading an
        // empty optional.
        if (group && c.count) {
            EXPECT_EQ(group->itemCount, *c.count) << c.name;
        }
    }
    // Missing: the launch fails.
    const QString previous = SystemDataScanner::setTmutilPath(QStringLiteral("/nonexistent/tmutil"));
    EXPECT_FALSE(SystemDataScanner::localSnapshotGroup(SystemDataScanner::CancelCheck{}));
    // Reached even after a failed check, because EXPECT does not leave the test. No FakeTool is
    // there to restore the path.
    SystemDataScanner::setTmutilPath(previous);
}

TEST(SystemDataScanner, HangingTmutilIsStoppedAfterFiveSeconds)
{
    // A valid name comes out before the hang, so output gathered up to the time limit must not be
    // taken as a result. The sleep can also keep the output pipe open after the shell itself has
    // been stopped.
    FakeTool tmutil("echo com.apple.TimeMachine.a\nsleep 10\n");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(SystemDataScanner::localSnapshotGroup(SystemDataScanner::CancelCheck{}));
    // Well below the script's ten seconds, so waiting for it to end by itself would fail here. The
    // lower bound shows that it did get its five seconds.
    EXPECT_LT(timer.elapsed(), 7000);
    EXPECT_GE(timer.elapsed(), 4900);
}

TEST(SystemDataScanner, ScopeLimitedOrCancelledScansNeverRunTmutil)
{
    FakeTool tmutil(twoSnapshots);
    EXPECT_EQ(groupOf(SystemDataScanner::scan({}, true, {}), C::localSnapshots), nullptr);
    EXPECT_FALSE(QFile::exists(tmutil.ranMarker()));
    EXPECT_EQ(groupOf(SystemDataScanner::scan({}, false, [] { return true; }), C::localSnapshots), nullptr);
    EXPECT_FALSE(QFile::exists(tmutil.ranMarker()));
    // Run last because it creates the marker. It shows that the same fake does give a group when
    // nothing prevents the call.
    EXPECT_NE(groupOf(SystemDataScanner::scan({}, false, {}), C::localSnapshots), nullptr);
}

TEST(SystemDataScanner, CancelledBeforeTheFirstCandidateMeasuresNothing)
{
    FixtureHome f;
    FakeTool tmutil(twoSnapshots);
    const SystemDataScanResult r =
        SystemDataScanner::scan(SystemDataCatalog::directCandidates(f.home.path(), true), false, [] { return true; });
    // Neither the folders nor the snapshots give a group when the check already says stop at the
    // start.
    EXPECT_TRUE(r.groups.isEmpty());
}

TEST(SystemDataScanner, SnapshotGroupOfSizeZeroStaysAfterPositiveOnes)
{
    test::TestHome home;
    home.write(QStringLiteral("m/x"), QByteArray(100, 'x'));
    SystemDataCandidate c;
    c.category = C::aiModels;
    c.urls = {home.file(QStringLiteral("m"))};
    SystemDataCandidate empty;
    empty.category = C::mailData;
    // The folder exists, so it gives a group of size 0 and not none.
    empty.urls = {home.mkdir(QStringLiteral("empty"))};
    FakeTool tmutil(twoSnapshots);
    // The empty candidate comes first on purpose: sorting must move the models ahead of it, while
    // the snapshots stay behind both.
    const SystemDataScanResult r = SystemDataScanner::scan({empty, c}, false, {});
    ASSERT_EQ(r.groups.size(), 3);
    EXPECT_EQ(r.groups[0].category, C::aiModels);
    EXPECT_EQ(r.groups[1].category, C::mailData);  // size 0, met first
    EXPECT_EQ(r.groups[2].category, C::localSnapshots);
}
