// Developer-tool cleanups against fake tools written by the test: discovery, measuring,
// running, and tools that fail, hang, talk too much or print nonsense.
#include "junk/JunkCatalog.h"
#include "junk/ToolCleanups.h"

#include "JunkTestSupport.h"
#include "LogTail.h"
#include "QtPrinters.h"
#include "TestHome.h"

#include "core/DiagnosticLog.h"
#include "core/FileSizes.h"
#include "services/LocalizationManager.h"
#include "services/TrashFailure.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

using namespace hl;
using namespace hl::ToolCleanups;

namespace {

// Redirects the lookup of every tool to a temporary folder for one test and puts the previous
// locations back at the end. A test changes `locations` and then calls `apply()`; until that call
// the change has no effect.
struct Tools {
    QTemporaryDir dir;
    ToolLocations previous;
    ToolLocations locations;
    Tools()
    {
        // The defaults point to files that do not exist, so a tool installed on the machine cannot
        // slip into a test that did not set one up.
        locations.xcodeSelect = dir.path() + QStringLiteral("/missing-xcode-select");
        locations.brewCandidates = {dir.path() + QStringLiteral("/missing-brew")};
        locations.dockerCandidates = {dir.path() + QStringLiteral("/missing-docker")};
        // The setter returns the locations it replaces. Only this first call keeps them; `apply()`
        // drops its return value, so the destructor restores the state from before the test and
        // not an intermediate one.
        previous = setLocationsForTesting(locations);
    }
    ~Tools() { setLocationsForTesting(previous); }
    void apply() { setLocationsForTesting(locations); }
    // The name may contain folders, as in "own/bin/brew", which lets a test give the folders above
    // a tool their own rights.
    QString script(const QString& name, const QByteArray& body) const
    {
        return test::writeScript(dir.path() + u'/' + name, body);
    }
    QString path(const QString& name) const { return dir.path() + u'/' + name; }
};

using hl::test::logSince;
using hl::test::logSize;

QStringList ids(const QList<JunkEntry>& entries)
{
    QStringList result;
    for (const JunkEntry& e : entries)
        result << e.id;
    return result;
}

// Stands in for a docker client with a running engine and answers by its first two arguments. Any
// other command exits with 9, so a call the code should not make shows up as a failure. The image
// list has a blank line and a line without a size on purpose; the sum has to pass over both.
const QByteArray kDocker = R"sh(
case "$1 $2" in
  "version --format") echo 24.0.7 ;;
  "system df") echo '{"Type":"Images","Reclaimable":"2GB (40%)"}'; echo '{"Type":"Build Cache","Reclaimable":"1.2GB (50%)"}' ;;
  "image ls") printf '1.5kB\n\n12.3MB\nweird\n' ;;
  "builder prune") printf 'Deleted build cache objects:\nabc\n\nTotal reclaimed space: 3.4MB\n' ;;
  "image prune") printf 'Total reclaimed space: 0B\n' ;;
  *) exit 9 ;;
esac)sh";

}  // namespace

// All the tool locations lead to missing files and the home is a fresh test one, so both lists
// must stay empty without an error.
TEST(ToolCleanups, NothingInstalledMeansNoEntries)
{
    test::TestHome home;
    Tools tools;
    const Discovered found = discover(home.path());
    EXPECT_TRUE(found.simulatorEntries.isEmpty());
    EXPECT_TRUE(found.otherEntries.isEmpty());
}

TEST(ToolCleanups, DockerWithRunningEngine)
{
    test::TestHome home;
    Tools tools;
    // The first candidate does not exist, so the search has to go on, and the "~" of the second
    // has to be resolved against the home passed to `discover()`, since the script is written
    // there.
    tools.locations.dockerCandidates = {tools.path(QStringLiteral("absent")), QStringLiteral("~/.docker/bin/docker")};
    tools.apply();
    test::writeScript(home.file(QStringLiteral(".docker/bin/docker")), kDocker);
    // Docker Desktop's folder is there (the rows name it only then).
    home.mkdir(QStringLiteral("Library/Containers/com.docker.docker"));

    const Discovered found = discover(home.path());
    ASSERT_EQ(ids(found.otherEntries),
              (QStringList{QStringLiteral("tool:docker-build-cache"), QStringLiteral("tool:docker-dangling-images")}));
    const JunkEntry& cache = found.otherEntries[0];
    EXPECT_EQ(cache.name, QStringLiteral("Docker 构建缓存"));
    EXPECT_EQ(cache.safety, Safety::Caution);
    EXPECT_EQ(cache.url, home.file(QStringLiteral("Library/Containers/com.docker.docker")));
    // The size comes from the Build Cache line of "system df"; the 2GB of the Images line must not
    // get into it.
    EXPECT_EQ(JunkCatalog::size(cache), 1'200'000'000);
    // The two readable lines of "image ls" add up to 1500 + 12,300,000 = 12,301,500 bytes.
    EXPECT_EQ(JunkCatalog::size(found.otherEntries[1]), 1500 + 12'300'000);

    // Remembers where the log ends, so that the checks below see only lines written by the two
    // cleanups of this test.
    const qint64 start = logSize();
    TrashFailureCollector failures;
    // What counts as freed is the tool's own closing figure, 3.4MB, and not the 1.2GB estimated
    // before the run.
    EXPECT_EQ(JunkCatalog::clean(cache, true, failures), 3'400'000);
    const RunResult images = run(*found.otherEntries[1].tool, home.path());
    // "0B" is a valid result: nothing was released, yet the run counts as completed and is logged
    // as succeeded.
    EXPECT_EQ(images.released, 0);
    EXPECT_TRUE(images.completed);
    const QString log = logSince(start);
    EXPECT_TRUE(log.contains(QStringLiteral("[INFO] [cleanup] tool_cleanup_docker_build_cache outcome=succeeded")));
    EXPECT_TRUE(log.contains(QStringLiteral("tool_cleanup_docker_images outcome=succeeded")));
}

// A Docker engine without Docker Desktop has no folder under the Library: its rows then name
// no place (the screen writes none and offers nothing to reveal) and are cleaned all the same.
TEST(ToolCleanups, DockerRowsNameDockerDesktopsFolderOnlyWhereItIs)
{
    const struct {
        const char* name;
        // Prepares the home before discovery. The four cases differ in what stands at the path of
        // Docker Desktop's folder, and `named` says whether the entries may then point to it.
        std::function<void(const test::TestHome&)> place;
        bool named;
    } cases[] = {
        {"no folder", [](const test::TestHome&) {}, false},
        {"a folder", [](const test::TestHome& h) { h.mkdir(QStringLiteral("Library/Containers/com.docker.docker")); }, true},
        {"a file in its place", [](const test::TestHome& h) { h.write(QStringLiteral("Library/Containers/com.docker.docker")); },
         false},
        {"a link to a folder elsewhere",
         [](const test::TestHome& h) {
             // A link that leads to a folder is as good as the folder. The entry keeps the path of
             // the link and does not switch to "elsewhere", as the comparison of `entry.url` below
             // requires.
             h.mkdir(QStringLiteral("elsewhere"));
             h.mkdir(QStringLiteral("Library/Containers"));
             ASSERT_TRUE(QFile::link(h.file(QStringLiteral("elsewhere")), h.file(QStringLiteral("Library/Containers/com.docker.docker"))));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        Tools tools;
        tools.locations.dockerCandidates = {QStringLiteral("~/.docker/bin/docker")};
        tools.apply();
        test::writeScript(home.file(QStringLiteral(".docker/bin/docker")), kDocker);
        c.place(home);
        const Discovered found = discover(home.path());
        ASSERT_EQ(found.otherEntries.size(), 2);
        for (const JunkEntry& entry : found.otherEntries) {
            // An empty path is how an entry says that it has no place to show.
            EXPECT_EQ(entry.url, c.named ? home.file(QStringLiteral("Library/Containers/com.docker.docker")) : QString())
                << entry.id.toStdString();
        }
        // Size and cleanup are checked in each of the four cases, because they go through the
        // docker client and must not depend on the folder.
        EXPECT_EQ(JunkCatalog::size(found.otherEntries[0]), 1'200'000'000);
        TrashFailureCollector failures;
        EXPECT_EQ(JunkCatalog::clean(found.otherEntries[0], true, failures), 3'400'000);
    }
}

TEST(ToolCleanups, DockerEngineStoppedGivesNoEntries)
{
    test::TestHome home;
    Tools tools;
    tools.locations.dockerCandidates = {tools.script(
        QStringLiteral("docker"), "echo 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock.' >&2; exit 1")};
    tools.apply();
    EXPECT_TRUE(discover(home.path()).otherEntries.isEmpty());
    // No entry exists to clean, so the cleanup is built by hand. It stands for an engine that
    // stopped after the scan: the run ends as not completed and releases nothing.
    const RunResult failed = run(ToolCleanupKind::DockerBuildCache{tools.locations.dockerCandidates.first()}, home.path());
    EXPECT_EQ(failed.released, 0);
    EXPECT_FALSE(failed.completed);
}

namespace {

// A tool is started with this user's rights, so one that another user put in place or could
// change is passed over as if absent (with a log line), and the next candidate is used.
void expectOnlyTrustedToolsRun(Tools& tools, const QString& home, const QString& badBrew, const QString& badDocker,
                               const QString& marker)
{
    // First half: the rejected tools are the only candidates, so each lookup must come back empty
    // instead of settling for one of them.
    tools.locations.brewCandidates = {badBrew};
    tools.locations.dockerCandidates = {badDocker};
    tools.apply();
    const qint64 start = logSize();
    EXPECT_EQ(brewPath(), std::nullopt);
    EXPECT_EQ(dockerPath(home), std::nullopt);
    EXPECT_TRUE(discover(home).otherEntries.isEmpty());
    // Entries found before the place changed hands run nothing either.
    EXPECT_EQ(ToolCleanups::size(ToolCleanupKind::Homebrew{badBrew}, home), 0);
    // `run()` judges the program again at the time of the start, whatever path it is given. A
    // rejected program is reported as a failed launch, the same outcome type that process failures
    // use.
    EXPECT_EQ(run(ToolCleanupKind::DockerBuildCache{badDocker}, home).outcome, BoundedProcessResult::Outcome::LaunchFailed);
    // The tools passed in write this file as their first act, so its absence proves that none of
    // the calls above started one.
    EXPECT_FALSE(QFile::exists(marker));
    const QString log = logSince(start);
    for (const QString& tool : {badBrew, badDocker}) {
        EXPECT_TRUE(log.contains(QStringLiteral("Untrusted program not run path=%1 reason=").arg(tool))) << log.toStdString();
    }

    // Second half: the rejected tools stay first in the lists and acceptable ones follow. This
    // shows that a rejection means going on to the next candidate and does not end the search.
    tools.locations.brewCandidates = {badBrew, tools.script(QStringLiteral("own/bin/brew"), "exit 0")};
    tools.locations.dockerCandidates = {badDocker, tools.script(QStringLiteral("own/bin/docker"), kDocker)};
    tools.apply();
    EXPECT_EQ(brewPath(), tools.locations.brewCandidates.last());
    EXPECT_EQ(dockerPath(home), tools.locations.dockerCandidates.last());
    // The brew script prints nothing at all and still gets its entry, so an empty preview does not
    // hide Homebrew; its row follows the two docker rows.
    EXPECT_EQ(ids(discover(home).otherEntries),
              (QStringList{QStringLiteral("tool:docker-build-cache"), QStringLiteral("tool:docker-dangling-images"),
                           QStringLiteral("tool:brew-cleanup")}));
    EXPECT_FALSE(QFile::exists(marker));
}

// Each tool writes who ran it to `marker` when it runs.
QByteArray spy(const QString& marker, const QByteArray& rest = {})
{
    // The marker is written before `rest` runs. With `kDocker` as the rest, the rejected client
    // would answer like a live engine, so only the refusal to start it can keep its entries away.
    return "id > '" + marker.toUtf8() + "'\n" + rest;
}

}  // namespace

TEST(ToolCleanups, ToolsInAFolderOthersCanWriteAreAbsent)
{
    // The three modes cover write access for group and others together (0777), for the group alone
    // (0775) and for others alone (0757). The trace prints them in decimal, as 511, 509 and 495.
    for (const mode_t mode : {mode_t(0777), mode_t(0775), mode_t(0757)}) {
        SCOPED_TRACE(mode);
        test::TestHome home;
        Tools tools;
        const QString marker = tools.path(QStringLiteral("ran"));
        const QString brew = tools.script(QStringLiteral("shared/bin/brew"), spy(marker));
        const QString docker = tools.script(QStringLiteral("shared/bin/docker"), spy(marker, kDocker));
        // The rights are loosened on "shared", two levels above the scripts, while "bin" and the
        // files keep theirs. Whoever can write there could swap the whole "bin" folder, so the
        // check has to cover the folders above a tool as well.
        ASSERT_EQ(::chmod(QFile::encodeName(tools.path(QStringLiteral("shared"))).constData(), mode), 0);
        expectOnlyTrustedToolsRun(tools, home.path(), brew, docker, marker);
    }
}

// Homebrew on Linux lives in its own user's home: another user's `brew` would run with the rights
// of whoever opens the scan.
TEST(ToolCleanups, AnotherUsersToolsAreAbsent)
{
    // Giving a file to another user needs root. The effective user id is checked because that is
    // the one the system applies to `lchown`.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    constexpr uid_t kOtherUser = 54321;
    // A group id of -1 leaves the group unchanged, so the owner is the only thing that differs.
    auto own = [](const QString& path) { return ::lchown(QFile::encodeName(path).constData(), kOtherUser, gid_t(-1)) == 0; };
    for (const char* layout : {"the other user's own prefix", "a folder writable by all"}) {
        SCOPED_TRACE(layout);
        test::TestHome home;
        Tools tools;
        const QString marker = tools.path(QStringLiteral("ran"));
        const QString prefix = tools.path(QStringLiteral("linuxbrew"));
        const QString brew = tools.script(QStringLiteral("linuxbrew/bin/brew"), spy(marker));
        const QString docker = tools.script(QStringLiteral("linuxbrew/bin/docker"), spy(marker, kDocker));
        // The scripts belong to the other user in both layouts. In the first the prefix and its
        // "bin" do too; in the second the folders stay with the current user but "bin" is open to
        // all.
        QStringList owned{brew, docker};
        if (std::string_view(layout) == "a folder writable by all")
            ASSERT_EQ(::chmod(QFile::encodeName(prefix + QStringLiteral("/bin")).constData(), 0777), 0);
        else
            owned << prefix << prefix + QStringLiteral("/bin");
        for (const QString& path : owned)
            ASSERT_TRUE(own(path)) << path.toStdString();
        expectOnlyTrustedToolsRun(tools, home.path(), brew, docker, marker);
    }
}

// Linux packages put the client in the system's program folders; the snap's is a link to snap
// itself, judged where it leads.
TEST(ToolCleanups, DockerIsAlsoLookedForWhereLinuxPackagesPutIt)
{
    // Reads the built-in locations and not the redirected ones, so no `Tools` object may be needed
    // for this part; it checks the list itself and starts nothing.
    const QStringList defaults = defaultLocations().dockerCandidates;
    for (const QString& place : {QStringLiteral("/usr/local/bin/docker"), QStringLiteral("/usr/bin/docker"),
                                 QStringLiteral("/snap/bin/docker")}) {
        EXPECT_TRUE(defaults.contains(place)) << place.toStdString();
    }
    // The home platform's places keep their order ahead of them.
    EXPECT_EQ(defaults.mid(0, 5), (QStringList{QStringLiteral("/usr/local/bin/docker"), QStringLiteral("/opt/homebrew/bin/docker"),
                                               QStringLiteral("/Applications/Docker.app/Contents/Resources/bin/docker"),
                                               QStringLiteral("~/.docker/bin/docker"),
                                               QStringLiteral("/Applications/OrbStack.app/Contents/MacOS/xbin/docker")}));

    test::TestHome home;
    Tools tools;
    const QString marker = tools.path(QStringLiteral("ran"));
    tools.script(QStringLiteral("usr/bin/snap"), kDocker);
    // This client would answer correctly and leave the marker, but it lies in a folder that
    // everyone can write to. It is reached through a link in a folder that is in order, so judging
    // the place of the link alone would let it run.
    const QString loose = tools.script(QStringLiteral("loose/snap"), spy(marker, kDocker));
    ASSERT_EQ(::chmod(QFile::encodeName(tools.path(QStringLiteral("loose"))).constData(), 0777), 0);
    QDir().mkpath(tools.path(QStringLiteral("snap/bin")));
    const QString intoLoose = tools.path(QStringLiteral("snap/bin/docker-loose"));
    const QString intoSnap = tools.path(QStringLiteral("snap/bin/docker"));
    ASSERT_TRUE(QFile::link(loose, intoLoose));
    // A relative target is resolved from the folder of the link: from snap/bin two levels up and
    // then into usr/bin/snap.
    ASSERT_EQ(::symlink("../../usr/bin/snap", QFile::encodeName(intoSnap).constData()), 0);
    // The link into the open folder comes first, so the second one is reached only if the first is
    // refused.
    tools.locations.dockerCandidates = {intoLoose, intoSnap};
    tools.apply();
    // The path of the link is returned and not the file it leads to. This matters for a snap,
    // because the snap program tells by the name it was called under which application to start.
    EXPECT_EQ(dockerPath(home.path()), intoSnap);
    EXPECT_EQ(ids(discover(home.path()).otherEntries),
              (QStringList{QStringLiteral("tool:docker-build-cache"), QStringLiteral("tool:docker-dangling-images")}));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ToolCleanups, RealDockerClientWithoutEngine)
{
    // Uses a docker client installed on the machine, if there is one, to check that the real
    // program without an engine behaves like the fake one that exits with an error.
    const QString real = QStringLiteral("/usr/local/bin/docker");
    if (!QFileInfo(real).isExecutable())
        GTEST_SKIP() << "no docker client here";
    QProcess probe;
    probe.start(real, {QStringLiteral("version"), QStringLiteral("--format"), QStringLiteral("{{.Server.Version}}")});
    // A normal exit with 0 means that a server answered the version query. Entries would then be
    // right, and the expectation below would not apply.
    if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        GTEST_SKIP() << "a Docker engine runs here";
    test::TestHome home;
    Tools tools;
    tools.locations.dockerCandidates = {real};
    tools.apply();
    EXPECT_TRUE(discover(home.path()).otherEntries.isEmpty());
}

TEST(ToolCleanups, HomebrewPreviewCleanupAndEnvironment)
{
    test::TestHome home;
    Tools tools;
    const QString prefix = tools.path(QStringLiteral("brew-prefix"));
    // The file contents are tens of kilobytes so that each version takes up a clearly measurable
    // amount of disk space, different for the two.
    const QString oldNode = test::writeFile(prefix + QStringLiteral("/Cellar/node/20.1.0/bin/node"), QByteArray(50000, 'n'));
    const QString oldGit = test::writeFile(prefix + QStringLiteral("/Cellar/git/2.40/bin/git"), QByteArray(30000, 'g'));
    const QString download = test::writeFile(home.file(QStringLiteral("Library/Caches/Homebrew/downloads/x.tar.gz")));
    const QString envLog = tools.path(QStringLiteral("env.log"));
    // The fake brew records its environment on each run and lists three paths in the dry run. The
    // real cleanup removes only the node version and then fails. The three values are filled in by
    // a single `arg` call, so a percent sign inside one of the paths is not replaced again.
    const QByteArray body = QStringLiteral(R"sh(
env | grep '^HOMEBREW_' | sort > '%1'
if [ "$2" = "--dry-run" ]; then
  echo "==> This operation would free approximately 80KB of disk space."
  echo "Would remove: %2/Cellar/node/20.1.0 (1 file, 50KB)"
  echo "Would remove: %2/Cellar/git/2.40 (1 file, 30KB)"
  echo "Would remove: %3 (30KB)"
  exit 0
fi
rm -rf '%2/Cellar/node/20.1.0'
exit 1)sh")
                               .arg(envLog, prefix, download)
                               .toUtf8();
    tools.locations.brewCandidates = {tools.path(QStringLiteral("absent")),
                                      tools.script(QStringLiteral("brew-prefix/bin/brew"), body)};
    tools.apply();

    const Discovered found = discover(home.path());
    ASSERT_EQ(ids(found.otherEntries), QStringList{QStringLiteral("tool:brew-cleanup")});
    const JunkEntry& brew = found.otherEntries.first();
    // The folder shown is derived from the place of the tool: brew-prefix/bin/brew leads to
    // brew-prefix/Cellar.
    EXPECT_EQ(brew.url, prefix + QStringLiteral("/Cellar"));
    // Sizes are measured on disk, not taken from the "50KB" that brew prints. They have to be read
    // before the cleanup runs, because the node folder is gone afterwards.
    const std::int64_t nodeSize = FileSizes::allocatedSize(prefix + QStringLiteral("/Cellar/node/20.1.0"));
    const std::int64_t gitSize = FileSizes::allocatedSize(prefix + QStringLiteral("/Cellar/git/2.40"));
    // The download in the user's Caches folder is left to the cache cleaning.
    EXPECT_EQ(JunkCatalog::size(brew), nodeSize + gitSize);
    QFile env(envLog);
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    // The comparison is exact, so it would also fail on a further HOMEBREW_ variable. The script
    // sorts the lines, which makes the order independent of how the environment was built.
    EXPECT_EQ(env.readAll(), QByteArray("HOMEBREW_NO_ANALYTICS=1\nHOMEBREW_NO_AUTO_UPDATE=1\nHOMEBREW_NO_COLOR=1\n"
                                        "HOMEBREW_NO_ENV_HINTS=1\n"));

    const qint64 start = logSize();
    // The released amount is worked out by looking at which of the listed paths have disappeared,
    // which is why a run that exits with 1 can still report node's size.
    const RunResult result = run(*brew.tool, home.path());
    // The cleanup failed after removing one version: that one still counts.
    EXPECT_EQ(result.released, nodeSize);
    EXPECT_FALSE(result.completed);
    EXPECT_FALSE(QFile::exists(oldNode));
    EXPECT_TRUE(QFile::exists(oldGit));
    EXPECT_TRUE(QFile::exists(download));
    // The total is 2 and not 3 because the download in the user's Caches folder is not part of
    // this cleanup, although brew listed it.
    EXPECT_TRUE(logSince(start).contains(QStringLiteral("tool_cleanup_homebrew outcome=failed removed=1 total=2")));
}

TEST(ToolCleanups, SimulatorsThroughTheirOwnTool)
{
    test::TestHome home;
    Tools tools;
    // The folder has to exist for the simulator entries, and the path goes into the fake's JSON,
    // so the device folders it names are the ones created here.
    const QString devices = home.mkdir(QStringLiteral("Library/Developer/CoreSimulator/Devices"));
    test::writeFile(devices + QStringLiteral("/AAA/data/f"), QByteArray(20000, 'a'));
    test::writeFile(devices + QStringLiteral("/BBB/data/f"), QByteArray(20000, 'b'));
    const QString developer = tools.path(QStringLiteral("Xcode.app/Contents/Developer"));
    // The fake prints a developer folder, and simctl is then expected at usr/bin/simctl below it,
    // where the script is written further down.
    tools.locations.xcodeSelect = tools.script(QStringLiteral("xcode-select"), "echo '" + developer.toUtf8() + "'");
    // "delete unavailable" removes AAA but leaves BBB and still exits with 0, so the exit status
    // alone looks like success. "runtime delete" succeeds only for exactly the identifier that was
    // listed, so any other argument would turn into a failure.
    const QByteArray simctl = QStringLiteral(R"sh(
case "$1 $2" in
  "list devices") cat <<'JSON'
{"devices":{"r1":[{"isAvailable":false,"dataPath":"%1/AAA/data"},{"isAvailable":false,"dataPath":"%1/BBB/data"},
{"isAvailable":true,"dataPath":"%1/CCC/data"}]}}
JSON
  ;;
  "runtime list") cat <<'JSON'
{"x":{"identifier":"1A2B-3C","deletable":true,"state":"Ready","sizeBytes":5000000,"platformIdentifier":"com.apple.platform.iphonesimulator","version":"17.5","build":"21F79"},
 "y":{"identifier":"rm -rf /","deletable":true,"sizeBytes":5}}
JSON
  ;;
  "delete unavailable") rm -rf '%1/AAA' ;;
  "runtime delete") [ "$3" = "1A2B-3C" ] ;;
  *) exit 3 ;;
esac)sh")
                                 .arg(devices)
                                 .toUtf8();
    const QString simctlPath = test::writeScript(developer + QStringLiteral("/usr/bin/simctl"), simctl);
    tools.apply();

    const Discovered found = discover(home.path());
    // The available device CCC plays no part in the first entry, and the second runtime gives none
    // because its identifier is not hexadecimal. The id of a runtime entry carries the identifier,
    // which keeps several runtimes apart.
    ASSERT_EQ(ids(found.simulatorEntries),
              (QStringList{QStringLiteral("tool:simctl-unavailable"), QStringLiteral("tool:simctl-runtime:1A2B-3C")}));
    const JunkEntry& unavailable = found.simulatorEntries[0];
    EXPECT_EQ(unavailable.name, QStringLiteral("不可用的模拟器"));
    EXPECT_EQ(unavailable.url, devices);
    const JunkEntry& runtime = found.simulatorEntries[1];
    EXPECT_EQ(runtime.name, QStringLiteral("iOS 17.5 (21F79)"));
    // The listing gives no path for this runtime, and the entry then points to the general
    // CoreSimulator folder.
    EXPECT_EQ(runtime.url, QStringLiteral("/Library/Developer/CoreSimulator"));
    EXPECT_EQ(JunkCatalog::size(runtime), 5'000'000);

    // Measured before the run, since AAA is deleted by it and could not be measured later.
    const std::int64_t aSize = FileSizes::allocatedSize(devices + QStringLiteral("/AAA"));
    EXPECT_EQ(JunkCatalog::size(unavailable), aSize + FileSizes::allocatedSize(devices + QStringLiteral("/BBB")));
    const RunResult deleted = run(*unavailable.tool, home.path());
    // Counts AAA, which is gone, and not BBB, which was left behind. The run is therefore not
    // completed even though simctl reported success.
    EXPECT_EQ(deleted.released, aSize);
    EXPECT_FALSE(deleted.completed);  // one folder survived

    const RunResult runtimeRun = run(*runtime.tool, home.path());
    // For a runtime, the amount is the size from the listing, because the fake deletes nothing
    // that could be measured.
    EXPECT_EQ(runtimeRun.released, 5'000'000);
    EXPECT_TRUE(runtimeRun.completed);
    // Something that is not a runtime identifier never reaches the command line.
    const RunResult refused = run(ToolCleanupKind::SimulatorRuntime{simctlPath, QStringLiteral("--all"), 10}, home.path());
    EXPECT_EQ(refused.released, 0);
    EXPECT_FALSE(refused.completed);
}

TEST(ToolCleanups, NoDevicesFolderMeansNoSimulatorEntries)
{
    test::TestHome home;
    Tools tools;
    // The selected developer folder does not exist and the test home has no Devices folder, so
    // neither source can supply a simulator entry.
    tools.locations.xcodeSelect = tools.script(QStringLiteral("xcode-select"), "echo /nonexistent");
    tools.apply();
    EXPECT_TRUE(discover(home.path()).simulatorEntries.isEmpty());
}

TEST(ToolCleanups, HangingToolIsCancelledOrTimedOut)
{
    test::TestHome home;
    Tools tools;
    // `exec` replaces the shell with sleep, so stopping the started process stops the sleeper
    // itself and leaves no grandchild running for ten minutes.
    const QString hang = tools.script(QStringLiteral("hang"), "exec sleep 600");
    QElapsedTimer clock;
    clock.start();
    int polls = 0;
    // The callback is asked repeatedly while the tool runs and answers true from the eleventh time
    // on. The measurement then gives up with 0 instead of waiting for the tool's own time-out.
    EXPECT_EQ(size(ToolCleanupKind::Homebrew{hang}, home.path(), [&] { return ++polls > 10; }), 0);
    EXPECT_LT(clock.elapsed(), 5000);

    // The engine check gives up after its 8 s time-out.
    tools.locations.dockerCandidates = {hang};
    tools.apply();
    clock.restart();
    EXPECT_TRUE(discover(home.path()).otherEntries.isEmpty());
    // The lower bound shows that the wait really went up to the time-out and did not fail at once,
    // for example because the script could not be started.
    EXPECT_GE(clock.elapsed(), 7500);
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST(ToolCleanups, TalkativeAndNonsenseOutput)
{
    test::TestHome home;
    Tools tools;
    // Five megabytes of sizes: only the first million bytes are read.
    const QString talkative = tools.script(QStringLiteral("talkative"), "yes 1MB | head -c 5000000");
    const std::int64_t sum = size(ToolCleanupKind::DockerDanglingImages{talkative}, home.path());
    EXPECT_GT(sum, 0);
    // Each line "1MB" takes four bytes with its line end, so a million bytes hold 250,000 lines;
    // one more allows for a line cut off at the end. The sum can therefore be at most 250,001 ×
    // 1,000,000, while all five million bytes would give about five times as much.
    EXPECT_LE(sum, std::int64_t(1'000'000 / 4 + 1) * 1'000'000);

    // Starts with two bytes that are not valid UTF-8 and goes on with random data, so decoding,
    // splitting into lines and JSON parsing all meet input they cannot use.
    const QString nonsense =
        tools.script(QStringLiteral("nonsense"), "printf '\\377\\376 not json {{{\\n'; head -c 3000 /dev/urandom");
    EXPECT_EQ(size(ToolCleanupKind::DockerBuildCache{nonsense}, home.path()), 0);
    EXPECT_EQ(size(ToolCleanupKind::DockerDanglingImages{nonsense}, home.path()), 0);
    EXPECT_TRUE(runtimeEntries(nonsense).isEmpty());
    EXPECT_EQ(size(ToolCleanupKind::Homebrew{nonsense}, home.path()), 0);
    const RunResult pruned = run(ToolCleanupKind::DockerDanglingImages{nonsense}, home.path());
    EXPECT_EQ(pruned.released, 0);
    // Completion follows the exit status, which is 0 here, and not the output. A total that cannot
    // be read only makes the released amount 0.
    EXPECT_TRUE(pruned.completed);
}

namespace {

// Shortens every tool time-out for one test.
struct TimeoutCap {
    double previous;
    // The setter returns the cap it replaces, which the destructor puts back so that later tests
    // run with the time-outs they expect.
    explicit TimeoutCap(double seconds) : previous(setTimeoutCapForTesting(seconds)) {}
    ~TimeoutCap() { setTimeoutCapForTesting(previous); }
};

}  // namespace

TEST(ToolCleanups, HomebrewThatFailsHangsOrIsGoneIsAFailureOfItsEntry)
{
    // With the cap, a hanging tool is given up after half a second. It also covers `discover()`,
    // so it has to be in place before the first tool is started.
    const TimeoutCap cap(0.5);
    struct Case {
        const char* name;
        QByteArray dryRun;   // what `brew cleanup --dry-run` does after listing
        QByteArray cleanup;  // what `brew cleanup` does
        bool toolRemoved;    // brew was uninstalled after the scan found it
        bool removesOld;     // the cleanup removed the old version before failing
        // Null where the cleanup command is never reached: when the dry run fails or hangs, or
        // when brew is gone, there is no outcome of the cleanup to log.
        const char* event;   // the diagnostic line, when the cleanup itself ran
    };
    const QList<Case> cases = {
        {"cleanup exits 1", "exit 0", "exit 1", false, false, "tool_cleanup_homebrew outcome=failed removed=0 total=1"},
        {"cleanup removes then exits 1", "exit 0", "rm -rf \"$OLD\"; exit 1", false, true,
         "tool_cleanup_homebrew outcome=failed removed=1 total=1"},
        {"cleanup hangs", "exit 0", "exec sleep 600", false, false,
         "tool_cleanup_homebrew outcome=timedOut removed=0 total=1"},
        {"dry run exits 1", "exit 1", "exit 0", false, false, nullptr},
        {"dry run hangs", "exec sleep 600", "exit 0", false, false, nullptr},
        {"brew no longer there", "exit 0", "exit 0", true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        Tools tools;
        const QString prefix = tools.path(QStringLiteral("brew-prefix"));
        const QString old = prefix + QStringLiteral("/Cellar/node/20.1.0");
        test::writeFile(old + QStringLiteral("/bin/node"), QByteArray(50000, 'n'));
        // The dry run first prints its line and then does what the case asks, so a failing preview
        // has already listed a path. In these cases `dryRun` ends the script inside the "if";
        // otherwise it would fall through into the cleanup.
        const QByteArray body = "OLD='" + old.toUtf8() + "'\n"
                                "if [ \"$2\" = \"--dry-run\" ]; then\n"
                                "  echo \"Would remove: $OLD (1 file, 50KB)\"\n"
                                "  " + c.dryRun + "\n"
                                "fi\n" + c.cleanup;
        const QString brewTool = tools.script(QStringLiteral("brew-prefix/bin/brew"), body);
        tools.locations.brewCandidates = {brewTool};
        tools.apply();
        const Discovered found = discover(home.path());
        ASSERT_EQ(ids(found.otherEntries), QStringList{QStringLiteral("tool:brew-cleanup")});
        const JunkEntry& brew = found.otherEntries.first();
        const std::int64_t oldSize = FileSizes::allocatedSize(old);
        // Happens after discovery and after measuring, so the entry is genuine and only the
        // program behind it has disappeared.
        if (c.toolRemoved)
            QFile::remove(brewTool);

        const qint64 start = logSize();
        TrashFailureCollector failures;
        const std::int64_t freed = JunkCatalog::clean(brew, true, failures);
        // What the tool removed before failing still counts; the entry failed all the same.
        EXPECT_EQ(freed, c.removesOld ? oldSize : 0);
        EXPECT_EQ(QFile::exists(old), !c.removesOld);
        // Exactly one failure per entry, also in the case where the old version was removed, so a
        // partial success neither hides the failure nor counts it twice.
        EXPECT_EQ(failures.failedCount, 1);
        EXPECT_FALSE(failures.permissionDenied);
        ASSERT_TRUE(failures.firstMessage.has_value());
        // The message has to name the entry in the language of the interface, hence the name is
        // passed through `ui()` before the comparison.
        EXPECT_TRUE(failures.firstMessage->contains(ui(brew.name))) << failures.firstMessage->toStdString();
        if (c.event) {
            EXPECT_TRUE(logSince(start).contains(QString::fromLatin1(c.event))) << logSince(start).toStdString();
        }
    }
}

TEST(ToolCleanups, DockerPruneThatFailsOrHangsIsAFailureOfItsEntry)
{
    const TimeoutCap cap(0.5);
    struct Case {
        const char* name;
        QByteArray prune;  // what both prune commands do
        // The sum over both entries. Both prune commands print 2MB, so the good case gives 2 ×
        // 2,000,000 bytes.
        std::int64_t expectedFreed;
        int expectedFailures;  // over both entries
    };
    const QList<Case> cases = {
        {"prunes", "echo 'Total reclaimed space: 2MB'", 2 * 2'000'000, 0},
        {"exits 1", "echo 'Error response from daemon: a prune operation is already running' >&2; exit 1", 0, 2},
        {"hangs", "exec sleep 600", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        Tools tools;
        // There is no branch for "system df" or "image ls", which end with 9. The entries still
        // appear, so discovery needs no more than the answer to the version query, and cleaning
        // does not depend on a size measured before.
        const QByteArray body = "case \"$1 $2\" in\n"
                                "  \"version --format\") echo 24.0.7 ;;\n"
                                "  \"builder prune\"|\"image prune\") " + c.prune + " ;;\n"
                                "  *) exit 9 ;;\n"
                                "esac";
        tools.locations.dockerCandidates = {tools.script(QStringLiteral("docker"), body)};
        tools.apply();
        const Discovered found = discover(home.path());
        ASSERT_EQ(found.otherEntries.size(), 2);
        TrashFailureCollector failures;
        std::int64_t freed = 0;
        // Both entries report to the same collector, so the loop also checks that a failure of the
        // first does not keep the second from being tried.
        for (const JunkEntry& entry : found.otherEntries)
            freed += JunkCatalog::clean(entry, true, failures);
        EXPECT_EQ(freed, c.expectedFreed);
        EXPECT_EQ(failures.failedCount, c.expectedFailures);
        EXPECT_FALSE(failures.permissionDenied);
        if (c.expectedFailures > 0) {
            ASSERT_TRUE(failures.firstMessage.has_value());
            // The collector keeps the first message, so with two failures it must be the one that
            // names the first entry cleaned.
            EXPECT_TRUE(failures.firstMessage->contains(ui(found.otherEntries.first().name)));
        }
    }
}
