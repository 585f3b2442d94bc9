// The residual monitor over a temporary user defaults file, home and system root: offers after
// an app vanished, kept user data across monitors, hostile stored values, and remembering the
// applications that run.
#include "ScopedEnvironment.h"
#include "UninstallFixture.h"
#include "core/DiagnosticLog.h"
#include "platform/UserDefaults.h"
#include "features/uninstall/ResidualMonitor.h"
#include "features/uninstall/UninstallFlow.h"
#include "rules/RuleResource.h"

#include "LogTail.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hl {
namespace {

using test::UninstallFixture;
namespace Store = ResidualMonitorStore;

// The one instant every monitor built from the options below takes as now, so a test can compare
// detectedAt for equality rather than within a tolerance.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Adds to the uninstall fixture a defaults file of its own and options tied to it. Monitors built
// one after another from the same fixture share that file, which is how the tests play a restart:
// what the first one stored is what the next one starts with.
struct MonitorFixture : UninstallFixture {
    MonitorFixture()
        : defaults(prefs.path() + QStringLiteral("/defaults.plist"))
    {
    }

    // Replaces what would tie a monitor to this machine: the clock, the process list, the access
    // check and its own bundle's place. A test that needs another answer changes its copy before
    // building a monitor from it.
    UninstallResidualMonitor::Options options() const
    {
        UninstallResidualMonitor::Options o;
        // The helpers are const, yet the monitor needs a pointer it can write through. The cast is
        // defined behaviour because the tests' fixtures are not const objects; a fixture declared
        // const would break that.
        o.defaults = const_cast<platform::UserDefaults*>(&defaults);
        o.environment = environment;
        // An empty list keeps applications that happen to run on the test machine out of the
        // stored snapshots, whose number and content the tests compare exactly.
        o.runningApplications = [] { return QList<platform::RunningApplication>{}; };
        o.ownBundlePath = at(QStringLiteral("/Applications/Harrowlight.app"));
        o.launchPollMilliseconds = 0;
        o.now = [] { return kNow; };
        o.hasAccessCovering = [](const QString&) { return true; };
        return o;
    }

    // Builds a new monitor over the defaults as they stand at this moment. Tests call it a second
    // time to see what was stored, as opposed to what the first monitor merely holds in memory.
    std::unique_ptr<UninstallResidualMonitor> monitor() const
    {
        return std::make_unique<UninstallResidualMonitor>(options());
    }

    // Decodes the stored value itself instead of asking a monitor, so a test sees what was written
    // to the defaults.
    QList<ResidualSnapshot> snapshots() const { return Store::snapshotsFromStored(defaults.value(QLatin1String(Store::snapshotKey))); }

    // An app in ~/Applications with a cache (automatic), support data (asked) and a group
    // container (kept).
    InstalledAppInfo appWithLeftovers(const QString& name, const QString& id) const
    {
        const QString path = bundle(QStringLiteral("~/Applications/") + name + QStringLiteral(".app"), id);
        file(QStringLiteral("~/Library/Caches/") + id + QStringLiteral("/cache.db"), 4096);
        // Larger than the cache above (65536 against 4096 bytes), so in an offer sorted by size
        // the support folder comes before the cache and the expected order is fixed.
        file(QStringLiteral("~/Library/Application Support/") + id + QStringLiteral("/data"), 65536);
        folder(QStringLiteral("~/Library/Group Containers/TEAM.") + id);
        return {path, name, id};
    }

    // Has to stay declared before defaults: members are initialised in declaration order, and the
    // constructor builds the path of defaults from this folder. Destruction runs the other way, so
    // the folder is removed last of the two.
    QTemporaryDir prefs;
    platform::UserDefaults defaults;
};

using hl::test::logSince;
using hl::test::logSize;

// Keeps the order of the files, so comparing the result with a list also checks the sorting. Where
// the order does not matter, the caller sorts both sides first.
QStringList urls(const QList<AssociatedFile>& files)
{
    QStringList result;
    for (const AssociatedFile& file : files)
        result.append(file.url);
    return result;
}

TEST(ResidualMonitor, AnAppDeletedOutsideGivesOneOfferAndOneEvent)
{
    MonitorFixture f;
    const InstalledAppInfo tool = f.appWithLeftovers(QStringLiteral("Tool"), QStringLiteral("com.example.tool"));
    const InstalledAppInfo other = f.appWithLeftovers(QStringLiteral("Other"), QStringLiteral("com.example.other"));
    auto monitor = f.monitor();

    // The first observation only sets the baseline: with nothing remembered there is nothing that
    // could have vanished, so both apps are stored and no offer is made.
    monitor->observe({other, tool}, ResidualCleanupScope::full, false);
    EXPECT_TRUE(monitor->candidates().isEmpty());
    ASSERT_EQ(f.snapshots().size(), 2);

    // Both signs of a removal are given: the bundle leaves the disk here and the list handed to
    // observe below. Missing from the list alone is not enough, as the test of still present apps
    // shows.
    ASSERT_TRUE(QDir(tool.url).removeRecursively());
    // Taken just before the observation, so that the log lines counted afterwards are this call's
    // and not those of the baseline or of earlier tests.
    const qint64 start = logSize();
    monitor->observe({other}, ResidualCleanupScope::full, false);
    ASSERT_EQ(monitor->candidates().size(), 1);
    const UninstallResidualCandidate& offer = monitor->candidates().first();
    EXPECT_EQ(offer.app, tool);
    EXPECT_EQ(offer.origin, UninstallResidualOrigin::externalUninstall);
    EXPECT_EQ(offer.detectedAt, kNow);
    // Without the bundle and without what is kept; largest first.
    EXPECT_EQ(urls(offer.files), (QStringList{f.at(QStringLiteral("~/Library/Application Support/com.example.tool")),
                                             f.at(QStringLiteral("~/Library/Caches/com.example.tool"))}));
    const QString log = logSince(start);
    EXPECT_EQ(log.count(QStringLiteral("external_uninstall_residuals_detected")), 1) << log.toStdString();
    // Two files out of what the helper made: the bundle is already gone and the group container is
    // kept, which leaves the support folder and the cache.
    EXPECT_TRUE(log.contains(QStringLiteral("candidate_count=1 file_count=2"))) << log.toStdString();

    // Reported once; the offer stays while its files do, and shrinks with them.
    const qint64 again = logSize();
    // With the cache gone, the next observation has to drop it from the offer made earlier, going
    // from two files to one, without reporting the app a second time.
    QDir(f.at(QStringLiteral("~/Library/Caches/com.example.tool"))).removeRecursively();
    monitor->observe({other}, ResidualCleanupScope::full, false);
    EXPECT_FALSE(logSince(again).contains(QStringLiteral("external_uninstall_residuals_detected")));
    ASSERT_EQ(monitor->candidates().size(), 1);
    EXPECT_EQ(monitor->candidates().first().files.size(), 1);
    EXPECT_EQ(monitor->candidates().first().detectedAt, kNow);

    // The external offer lives in memory only.
    EXPECT_TRUE(Store::retainedFromStored(f.defaults.value(QLatin1String(Store::retainedKey))).isEmpty());
    // The line above checks the stored value, this one what a new monitor makes of the same
    // defaults: after a restart the offer is gone.
    EXPECT_TRUE(f.monitor()->candidates().isEmpty());
}

// PyCharm deleted outside the uninstaller: the built-in pack's JetBrains folder in Application
// Support, settings by the pack's word, holds the user's scratch files and is offered as the
// user's data; its caches as what goes. The offer's clean-up moves the folder to the Trash and
// deletes only the caches for good.
TEST(ResidualMonitor, AVanishedAppsFolderThePackCallsSettingsIsOfferedAsTheUsersData)
{
    MonitorFixture f;
    // With the variable unset, the user's data home is the default .local/share below the home,
    // and that is where the Trash is looked for at the end of this test.
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    // Has to come before f.monitor(), because the options take the environment over as it is when
    // they are built.
    ASSERT_TRUE(f.useBuiltInVendorRules());
    const InstalledAppInfo app{f.bundle(QStringLiteral("~/Applications/PyCharm.app"), QStringLiteral("com.jetbrains.pycharm")),
                               QStringLiteral("PyCharm"), QStringLiteral("com.jetbrains.pycharm")};
    const QString settings = f.folder(QStringLiteral("~/Library/Application Support/JetBrains/PyCharm2024.1"));
    f.file(QStringLiteral("~/Library/Application Support/JetBrains/PyCharm2024.1/scratches/scratch.py"), 100);
    const QString cache = f.folder(QStringLiteral("~/Library/Caches/JetBrains/PyCharm2024.1"));
    f.file(QStringLiteral("~/Library/Caches/JetBrains/PyCharm2024.1/index.bin"), 4096);
    auto monitor = f.monitor();
    monitor->observe({app}, ResidualCleanupScope::full, false);
    ASSERT_TRUE(QDir(app.url).removeRecursively());
    monitor->observe({}, ResidualCleanupScope::full, false);
    ASSERT_EQ(monitor->candidates().size(), 1);
    // A copy, not a reference: the clean-up below works from this list, and the checks after it
    // must not depend on what the monitor holds by then.
    const UninstallResidualCandidate offer = monitor->candidates().first();
    ASSERT_EQ(offer.files.size(), 2);
    // Each file is recognised by its path, so the test does not depend on the order in which the
    // two are offered.
    for (const AssociatedFile& file : offer.files) {
        ASSERT_TRUE(file.url == cache || file.url == settings) << file.url.toStdString();
        const bool data = file.url == settings;
        EXPECT_EQ(file.dataRisk, data ? ResidualDataRisk::userData : ResidualDataRisk::recreatable) << file.url.toStdString();
        EXPECT_EQ(file.disposition, data ? ResidualRemovalDisposition::askForUserData : ResidualRemovalDisposition::automatic)
            << file.url.toStdString();
    }

    // The files go in just as they were offered. The disposition set by the monitor decides what
    // happens to each: although the strategy given is the Trash, the cache, being automatic, is
    // deleted and does not turn up there.
    const AppUninstallResult r =
        AppUninstall::removeNow(offer.files, AppRemovalStrategy::trash, false, AppUninstall::RemovalContext{f.environment, nullptr});
    EXPECT_EQ(r.failed, 0) << r.firstError.value_or(QString()).toStdString();
    EXPECT_EQ(r.userDataMovedToTrash, 1);
    EXPECT_FALSE(QFileInfo::exists(settings));
    EXPECT_FALSE(QFileInfo::exists(cache));
    const QString trashed = f.at(QStringLiteral("~/.local/share/Trash/files/"));
    // Both folders are called PyCharm2024.1, so the name in the Trash does not tell which one
    // arrived. The file inside does: the scratch file belongs to the settings folder, index.bin to
    // the cache.
    EXPECT_TRUE(QFileInfo::exists(trashed + QStringLiteral("PyCharm2024.1/scratches/scratch.py")));
    EXPECT_FALSE(QFileInfo::exists(trashed + QStringLiteral("PyCharm2024.1/index.bin")));
}

// PyCharm CE deleted outside the program under a pack whose one JetBrains rule names every
// tool's prefix. While IntelliJ IDEA CE is installed, whose rule is the same, nothing that rule
// finds is offered: it is IDEA's too. An offer made while PyCharm CE was the vendor's only app,
// and kept user data, lose those folders once IDEA is installed, as a search then would; what
// was found by the identifier stays offered.
TEST(ResidualMonitor, FoldersAnotherInstalledAppsVendorRuleTakesAreNotOffered)
{
    // One rule matches the identifiers of both apps and lists both product prefixes. For either
    // app alone it therefore finds all four folders made below, two products under two roots,
    // including those named after the other product.
    const auto pack = VendorRules::decode(R"({"rules":[{"match":"com.jetbrains","vendorDir":"JetBrains",
        "productPrefixes":["IdeaIC","PyCharmCE"],"locations":[{"root":"applicationSupport","risk":"settings"},
        {"root":"caches","risk":"recreatable"}]}]})");
    ASSERT_TRUE(pack);
    // Both orders end in the same state, but the first must never offer the shared folders, while
    // the second must take them back out of an offer already made.
    for (const bool ideaFirst : {true, false}) {
        SCOPED_TRACE(ideaFirst ? "IDEA installed when PyCharm CE goes" : "IDEA installed after");
        MonitorFixture f;
        f.environment.vendorRules = *pack;
        const InstalledAppInfo pycharm = f.app(QStringLiteral("~/Applications/PyCharm CE.app"), QStringLiteral("com.jetbrains.pycharm.ce"));
        const InstalledAppInfo idea = f.app(QStringLiteral("~/Applications/IntelliJ IDEA CE.app"), QStringLiteral("com.jetbrains.intellij.ce"));
        // The helper returns the file's path, while leftovers are listed as folders; hence the
        // step up to the parent here and for the vendor folders.
        const QString ownCache = QFileInfo(f.file(QStringLiteral("~/Library/Caches/com.jetbrains.pycharm.ce/c"), 4096)).path();
        QStringList vendorFolders;
        for (const char* root : {"Application Support", "Caches"})
            for (const char* product : {"PyCharmCE2023.2", "IdeaIC2023.2"})
                vendorFolders << QFileInfo(f.file(QStringLiteral("~/Library/") + QLatin1String(root) + QStringLiteral("/JetBrains/")
                                                      + QLatin1String(product) + QStringLiteral("/f"), 100))
                                     .path();
        // Sorted by path to match the offered list, which is sorted the same way before the
        // comparison. The monitor's own order goes by size, and the vendor folders are all equally
        // large.
        vendorFolders.sort();
        auto monitor = f.monitor();
        // Installed means here what is handed to observe. In the second round IDEA is therefore
        // left out of both lists, and PyCharm CE counts as the vendor's only app although IDEA's
        // entry was already created above.
        const QList<InstalledAppInfo> before = ideaFirst ? QList<InstalledAppInfo>{pycharm, idea} : QList<InstalledAppInfo>{pycharm};
        const QList<InstalledAppInfo> after = ideaFirst ? QList<InstalledAppInfo>{idea} : QList<InstalledAppInfo>{};
        monitor->observe(before, ResidualCleanupScope::full, false);
        ASSERT_TRUE(QDir(pycharm.url).removeRecursively());
        monitor->observe(after, ResidualCleanupScope::full, false);
        ASSERT_EQ(monitor->candidates().size(), 1);
        QStringList offered = urls(monitor->candidates().first().files);
        offered.sort();
        // With IDEA listed, only the folder named by the identifier is expected. Without it the
        // four vendor folders join, five paths in all.
        QStringList expected{ownCache};
        if (!ideaFirst)
            expected += vendorFolders;
        expected.sort();
        EXPECT_EQ(offered, expected);

        // Kept user data of another copy: the product folders and the identifier's own folder.
        const InstalledAppInfo copy{f.at(QStringLiteral("/Applications/PyCharm CE.app")), QStringLiteral("PyCharm CE"),
                                    QStringLiteral("com.jetbrains.pycharm.ce")};
        const QString ownData = QFileInfo(f.file(QStringLiteral("~/Library/Application Support/com.jetbrains.pycharm.ce/d"), 100)).path();
        // The list starts with one folder found by the identifier; the loop below adds the four
        // found by the vendor rule. Only the attribution and the path set them apart, as kind,
        // risk, size and disposition are the same.
        QList<AssociatedFile> kept{{ownData, AssociatedKind::userData, 100, ResidualAttribution::exactBundleID,
                                    ResidualDataRisk::userData, ResidualRemovalDisposition::askForUserData}};
        for (const QString& folder : std::as_const(vendorFolders))
            kept.append({folder, AssociatedKind::userData, 100, ResidualAttribution::vendorProductRule, ResidualDataRisk::userData,
                         ResidualRemovalDisposition::askForUserData});
        monitor->retainUserData(copy, kept);

        // IDEA is now listed in both rounds. In the second one the external offer shrinks from
        // five folders to one, and in both the kept offer shrinks from five to one.
        monitor->observe({idea}, ResidualCleanupScope::full, false);
        ASSERT_EQ(monitor->candidates().size(), 2);
        // The origin tells the two offers apart, so their order is not assumed.
        for (const UninstallResidualCandidate& offer : monitor->candidates()) {
            const bool retained = offer.origin == UninstallResidualOrigin::retainedUserData;
            EXPECT_EQ(urls(offer.files), QStringList{retained ? ownData : ownCache}) << offer.app.url.toStdString();
        }
        // The smaller list has to reach the defaults as well. If it changed in memory only, the
        // next monitor would offer the shared folders again.
        const auto stored = Store::retainedFromStored(f.defaults.value(QLatin1String(Store::retainedKey)));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(urls(stored.first().files), QStringList{ownData});
        // Leaving an offer must not touch the disk: the folders that were dropped still belong to
        // the installed IDEA.
        for (const QString& folder : std::as_const(vendorFolders))
            EXPECT_TRUE(QFileInfo::exists(folder)) << folder.toStdString();
    }
}

// Three apps that are missing from their old place in the list, each held back for a different
// reason: one is listed elsewhere under the same identifier, one still lies on the disk though no
// longer listed, and one is really gone but has no identifier.
TEST(ResidualMonitor, MovedStillPresentOrUnidentifiedAppsGiveNoOffer)
{
    MonitorFixture f;
    const InstalledAppInfo moved = f.appWithLeftovers(QStringLiteral("Moved"), QStringLiteral("com.example.moved"));
    const InstalledAppInfo unlisted = f.appWithLeftovers(QStringLiteral("Unlisted"), QStringLiteral("com.example.unlisted"));
    const InstalledAppInfo anonymous{f.bundle(QStringLiteral("~/Applications/Anon.app"), QString()), QStringLiteral("Anon"), std::nullopt};
    // Gives a search by the app's name something to find. Without this folder an empty result
    // would say nothing about the missing identifier.
    f.folder(QStringLiteral("~/Library/Caches/Anon"));
    auto monitor = f.monitor();
    monitor->observe({moved, unlisted, anonymous}, ResidualCleanupScope::full, false);

    const QString newPlace = f.at(QStringLiteral("~/Downloads/Moved.app"));
    QDir().mkpath(f.at(QStringLiteral("~/Downloads")));
    ASSERT_TRUE(QDir().rename(moved.url, newPlace));
    ASSERT_TRUE(QDir(anonymous.url).removeRecursively());
    // Only the path differs from the remembered app; the identifier is the same, and that marks
    // this as a move rather than a removal.
    const InstalledAppInfo movedNow{newPlace, QStringLiteral("Moved"), moved.bundleID};
    monitor->observe({movedNow}, ResidualCleanupScope::full, false);
    EXPECT_TRUE(monitor->candidates().isEmpty());
}

// Here observe is called with true as its last argument, which makes the monitor ask
// hasAccessCovering before it searches for a vanished app's leftovers.
TEST(ResidualMonitor, WithAuthorizedFoldersOnlyACoveredAppIsSearched)
{
    for (const bool covered : {false, true}) {
        MonitorFixture f;
        const InstalledAppInfo tool = f.appWithLeftovers(QStringLiteral("Tool"), QStringLiteral("com.example.tool"));
        UninstallResidualMonitor::Options options = f.options();
        QStringList asked;
        // Records each question along with answering it. The lambda holds references to locals,
        // which works because the monitor is declared after them and so is destroyed first.
        options.hasAccessCovering = [&](const QString& path) {
            asked.append(path);
            return covered;
        };
        UninstallResidualMonitor monitor(options);
        monitor.observe({tool}, ResidualCleanupScope::full, true);
        ASSERT_TRUE(QDir(tool.url).removeRecursively());
        monitor.observe({}, ResidualCleanupScope::full, true);
        // Exactly one question is expected, about the vanished bundle's path: none during the
        // baseline and none for the single leftovers, whatever the answer was.
        EXPECT_EQ(asked, QStringList{tool.url});
        EXPECT_EQ(monitor.candidates().size(), covered ? 1 : 0) << covered;
    }
}

// Looking up a path below a folder without search permission fails, just as it does for a path
// that does not exist. Two remembered apps, one for each case, check that only the truly missing
// one is taken as vanished.
TEST(ResidualMonitor, AnAppInAFolderWeCannotReadHasNotVanished)
{
    MonitorFixture f;
    const QString locked = f.bundle(QStringLiteral("~/Applications/Locked/Tool.app"), QStringLiteral("com.example.locked"));
    f.file(QStringLiteral("~/Library/Caches/com.example.locked/c"), 4096);
    f.file(QStringLiteral("~/Library/Caches/com.example.gone/c"), 4096);
    const QString gone = f.at(QStringLiteral("~/Applications/Gone.app"));
    // Stored directly instead of through a first observation, so that the monitor in the child
    // process starts out remembering both apps, the second of which never had a bundle.
    f.defaults.setValue(QLatin1String(Store::snapshotKey),
                        Store::encodeSnapshots({{locked, QStringLiteral("Tool"), QStringLiteral("com.example.locked")},
                                                {gone, QStringLiteral("Gone"), QStringLiteral("com.example.gone")}}));
    const QString lockedFolder = f.at(QStringLiteral("~/Applications/Locked"));
    ASSERT_EQ(::chmod(QFile::encodeName(lockedFolder).constData(), 0), 0);
    // The temporary folders belong to the user who runs the test. The child changes to another
    // user and must still reach the home and read and write the defaults file, so both are opened
    // up here.
    for (const QString& path : {f.home.path(), f.prefs.path()})
        ::chmod(QFile::encodeName(path).constData(), 0777);
    ::chmod(QFile::encodeName(f.defaults.filePath()).constData(), 0666);

    // Root sees through mode 000, so the check runs as the unprivileged user.
    const pid_t child = ::fork();
    // The child reports through its exit status: 0 for the expected offer, 1 for any other result,
    // 3 if the user could not be changed, 4 if the folder turned out to be readable. It leaves by
    // _exit, so it neither runs the fixture's destructors, which would act on folders the parent
    // still uses, nor goes on with the test run.
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group ids to these values any more.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        struct stat st {};
        if (::lstat(QFile::encodeName(locked).constData(), &st) == 0)
            _exit(4);  // the folder is readable after all: nothing would be shown
        // A defaults object of the child's own, opened after the change of user, in place of the
        // one inherited from the parent.
        platform::UserDefaults defaults(f.defaults.filePath());
        UninstallResidualMonitor::Options options = f.options();
        options.defaults = &defaults;
        UninstallResidualMonitor monitor(options);
        monitor.observe({}, ResidualCleanupScope::full, false);
        const auto& offers = monitor.candidates();
        _exit(offers.size() == 1 && offers.first().app.url == gone ? 0 : 1);
    }
    // The order here matters. The parent waits before giving the folder its mode back, or the
    // child might see it readable; and it restores the mode before the assertions, so that a
    // failing one does not leave behind a folder that cannot be entered.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(QFile::encodeName(lockedFolder).constData(), 0755);
    // The exit status only has a meaning if the child ended by itself, not if a signal killed it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ResidualMonitor, KeptUserDataOutlivesTheMonitorUntilItsAppReturns)
{
    MonitorFixture f;
    // A value under the former key, put there so that its removal by the next monitor's
    // constructor can be seen.
    f.defaults.setValue(QLatin1String(Store::obsoleteSnapshotKey), QByteArray("[]"));
    const InstalledAppInfo app{f.at(QStringLiteral("~/Applications/Café Tool.app")), QStringLiteral("Café Tool"),
                               QStringLiteral("com.example.cafe")};
    // The path is that of a file; the entry built from it names the folder around it, the form in
    // which leftovers are listed.
    const QString data = f.file(QStringLiteral("~/Library/Application Support/com.example.cafe/db"), 8192);
    const QString container = f.folder(QStringLiteral("~/Library/Containers/com.example.cafe"));
    const AssociatedFile dataFile{QFileInfo(data).path(), AssociatedKind::userData, 8192, ResidualAttribution::exactBundleID,
                                  ResidualDataRisk::userData, ResidualRemovalDisposition::askForUserData};
    // Its size is 0, yet it is expected among the kept files below: an entry's size does not
    // decide whether it is kept.
    const AssociatedFile containerFile{container, AssociatedKind::userData, 0, ResidualAttribution::exactBundleID,
                                       ResidualDataRisk::userData, ResidualRemovalDisposition::askForUserData};
    const AssociatedFile cacheFile{f.folder(QStringLiteral("~/Library/Caches/com.example.cafe")), AssociatedKind::caches, 0,
                                   ResidualAttribution::exactBundleID, ResidualDataRisk::recreatable,
                                   ResidualRemovalDisposition::automatic};
    // A path that is never created. It stands for data that was already gone when the app's
    // removal was recorded.
    const AssociatedFile missing{f.at(QStringLiteral("~/Library/Application Support/gone")), AssociatedKind::userData, 1,
                                 ResidualAttribution::exactAppName, ResidualDataRisk::userData,
                                 ResidualRemovalDisposition::askForUserData};
    {
        auto monitor = f.monitor();
        EXPECT_FALSE(f.defaults.contains(QLatin1String(Store::obsoleteSnapshotKey)));
        // The cache is not the user's data and the other path does not exist, so nothing is left
        // to keep, and no offer is made rather than an empty one.
        monitor->retainUserData(app, {cacheFile, missing});
        EXPECT_TRUE(monitor->candidates().isEmpty());
        // Of four entries two remain, and they keep the order in which they were given, which is
        // also that of their sizes, 8192 and 0.
        monitor->retainUserData(app, {cacheFile, dataFile, missing, containerFile});
        ASSERT_EQ(monitor->candidates().size(), 1);
        EXPECT_EQ(monitor->candidates().first().files, (QList<AssociatedFile>{dataFile, containerFile}));
        // A second call replaces the offer rather than adding one.
        monitor->retainUserData(app, {dataFile});
        ASSERT_EQ(monitor->candidates().size(), 1);
        EXPECT_EQ(monitor->candidates().first().files, QList<AssociatedFile>{dataFile});
    }

    // The first monitor was destroyed at the end of the block above, so all that this one knows
    // comes from the defaults.
    auto later = f.monitor();
    ASSERT_EQ(later->candidates().size(), 1);
    const UninstallResidualCandidate kept = later->candidates().first();
    EXPECT_EQ(kept.app, app);
    EXPECT_EQ(kept.origin, UninstallResidualOrigin::retainedUserData);
    EXPECT_EQ(kept.detectedAt, kNow);
    EXPECT_EQ(kept.files, QList<AssociatedFile>{dataFile});

    // The app is absent from the list, which is the normal state for kept data, so the offer has
    // to survive.
    later->observe({}, ResidualCleanupScope::full, false);
    EXPECT_EQ(later->candidates().size(), 1);
    // Path and identifier both differ from the kept app's; only the name links the two. The match
    // has to hold across case, accent and separator, as "Café Tool" and "cafe-tool" are to count
    // as the same app.
    const InstalledAppInfo back{f.at(QStringLiteral("~/Downloads/cafe-tool.app")), QStringLiteral("cafe-tool"), QStringLiteral("org.other")};
    // The static check is asked first, with and without the returned app; observe must then come
    // to the same answer and drop the offer.
    EXPECT_FALSE(UninstallResidualMonitor::isStillSafeToOffer(kept, {back}));
    EXPECT_TRUE(UninstallResidualMonitor::isStillSafeToOffer(kept, {}));
    later->observe({back}, ResidualCleanupScope::full, false);
    EXPECT_TRUE(later->candidates().isEmpty());
    // The offer must be gone from the defaults too, or it would come back with the next start.
    EXPECT_TRUE(f.monitor()->candidates().isEmpty());
}

TEST(ResidualMonitor, CleanupReconcilesAndOffersStayLargestFirst)
{
    MonitorFixture f;
    // Each file is written with 10 bytes while the entry claims the size passed in. The order of
    // the offers checked below thus follows the recorded sizes, not those on the disk.
    auto userFile = [&](const QString& relative, qint64 size) {
        return AssociatedFile{f.file(relative, 10), AssociatedKind::userData, size, ResidualAttribution::exactBundleID,
                              ResidualDataRisk::userData, ResidualRemovalDisposition::askForUserData};
    };
    const AssociatedFile a1 = userFile(QStringLiteral("~/a/1"), 100);
    const AssociatedFile a2 = userFile(QStringLiteral("~/a/2"), 100);
    const AssociatedFile b1 = userFile(QStringLiteral("~/b/1"), 150);
    const InstalledAppInfo a{f.at(QStringLiteral("~/Applications/A.app")), QStringLiteral("A"), QStringLiteral("com.example.a")};
    const InstalledAppInfo b{f.at(QStringLiteral("~/Applications/B.app")), QStringLiteral("B"), QStringLiteral("com.example.b")};
    auto monitor = f.monitor();
    monitor->retainUserData(a, {a1, a2});
    monitor->retainUserData(b, {b1});
    ASSERT_EQ(monitor->candidates().size(), 2);
    // A comes first with 100 + 100 = 200 against B's 150.
    EXPECT_EQ(monitor->candidates()[0].app, a);

    // The file is deleted behind the monitor's back, as a clean-up would do. Reconciling then
    // leaves A with 100, less than B's 150, so the two offers change places, which is why A is
    // found at index 1 from here on.
    QFile::remove(a1.url);
    monitor->reconcileAfterCleanup(monitor->candidates()[0]);
    ASSERT_EQ(monitor->candidates().size(), 2);
    EXPECT_EQ(monitor->candidates()[0].app, b);
    EXPECT_EQ(monitor->candidates()[1].files, QList<AssociatedFile>{a2});
    EXPECT_EQ(monitor->candidates()[1].origin, UninstallResidualOrigin::retainedUserData);

    QFile::remove(a2.url);
    // A's last file is gone, so the whole offer goes instead of staying behind empty, and a new
    // monitor finds only B's.
    monitor->reconcileAfterCleanup(monitor->candidates()[1]);
    ASSERT_EQ(monitor->candidates().size(), 1);
    EXPECT_EQ(f.monitor()->candidates().size(), 1);

    monitor->removeCandidate(monitor->candidates()[0]);
    EXPECT_TRUE(monitor->candidates().isEmpty());
    // Removing the last offer stores an empty list; the key itself stays in the defaults.
    EXPECT_EQ(f.defaults.value(QLatin1String(Store::retainedKey)).toByteArray(), QByteArray("[]"));
}

TEST(ResidualMonitor, HostileStoredValuesReadAsEmpty)
{
    // A complete, valid entry. The variants below are made from it with a single replacement each,
    // so that just one thing is wrong in each of them.
    const QByteArray goodFile =
        R"({"url":"file:///home/u/Library/Caches/x","kind":"缓存文件","sizeBytes":1,"attribution":"exactBundleID","dataRisk":"userData","disposition":"askForUserData"})";
    // Wraps a file entry into a list with one offer. The time is inserted as it is, so a case can
    // pass a number or, with its own quotes, a text.
    auto candidate = [&](const QByteArray& file, const QByteArray& detectedAt) {
        return QByteArray(R"([{"appPath":"/Applications/X.app","appName":"X","files":[)") + file + "],\"detectedAt\":" + detectedAt + "}]";
    };
    QByteArray unknownDisposition = goodFile;
    unknownDisposition.replace("askForUserData", "erase");
    QByteArray relativeUrl = goodFile;
    relativeUrl.replace("file:///home", "home");
    QByteArray otherScheme = goodFile;
    otherScheme.replace("file:///home", "https://example.com");

    // Shows first that the pieces decode when nothing is wrong with them. Otherwise a slip in the
    // template would make all the cases below read as empty for the wrong reason.
    ASSERT_EQ(Store::decodeRetained(candidate(goodFile, "800000000")).value_or(QList<UninstallResidualCandidate>{}).size(), 1);
    const struct {
        const char* what;
        QVariant value;
    } cases[] = {
        {"text instead of data", QString::fromUtf8(candidate(goodFile, "1"))},
        {"a number", 7},
        {"truncated JSON", candidate(goodFile, "1").left(60)},
        {"an object", QByteArray("{}")},
        {"unknown disposition", candidate(unknownDisposition, "1")},
        {"relative url", candidate(relativeUrl, "1")},
        {"url of another scheme", candidate(otherScheme, "1")},
        {"detectedAt as text", candidate(goodFile, "\"2026-03-01\"")},
        {"detectedAt out of range", candidate(goodFile, "1e300")},
        {"appPath missing", QByteArray(R"([{"appName":"X","files":[],"detectedAt":1}])")},
        {"bundleID not text", QByteArray(R"([{"appPath":"/A.app","appName":"X","bundleID":5,"files":[],"detectedAt":1}])")},
    };
    // The same value is put under both keys, so the decoding of offers and that of snapshots each
    // have to cope with it. The observation afterwards checks that no vanished app is made up from
    // it either.
    for (const auto& c : cases) {
        MonitorFixture f;
        f.defaults.setValue(QLatin1String(Store::retainedKey), c.value);
        f.defaults.setValue(QLatin1String(Store::snapshotKey), c.value);
        auto monitor = f.monitor();
        EXPECT_TRUE(monitor->candidates().isEmpty()) << c.what;
        monitor->observe({}, ResidualCleanupScope::full, false);
        EXPECT_TRUE(monitor->candidates().isEmpty()) << c.what;
    }

    // Snapshots: the later of two entries for a path stands; a wrong type spoils the list.
    const auto twice = Store::decodeSnapshots(R"([{"path":"/A.app","name":"A"},{"path":"/A.app","name":"B","bundleID":"b"}])");
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, (QList<ResidualSnapshot>{{QStringLiteral("/A.app"), QStringLiteral("B"), QStringLiteral("b")}}));
    // The first entry is valid, but the second lacks its name, and the whole list is refused
    // instead of being read in part.
    EXPECT_FALSE(Store::decodeSnapshots(R"([{"path":"/A.app","name":"A"},{"path":"/B.app"}])"));
    EXPECT_FALSE(Store::decodeSnapshots(R"([{"path":"/A.app","name":1}])"));
}

TEST(ResidualMonitor, StoredFormsKeepFieldOrderAndCountSecondsFromTwoThousandOne)
{
    const AssociatedFile file{QStringLiteral("/home/u/Library/Containers/x"), AssociatedKind::userData, 1,
                              ResidualAttribution::exactBundleID, ResidualDataRisk::userData,
                              ResidualRemovalDisposition::askForUserData};
    // One minute and 500 milliseconds after the start of 2001 in UTC, which has to be stored as
    // 60.5. The half second shows that fractions are kept.
    UninstallResidualCandidate candidate{{QStringLiteral("/Applications/X.app"), QStringLiteral("X"), std::nullopt},
                                         {file},
                                         QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0, 500), Qt::UTC),
                                         UninstallResidualOrigin::retainedUserData};
    const QByteArray encoded = Store::encodeRetained({candidate});
    const QJsonObject object = QJsonDocument::fromJson(encoded).array().first().toObject();
    EXPECT_DOUBLE_EQ(object.value(QStringLiteral("detectedAt")).toDouble(), 60.5);
    // An app without an identifier is stored without the key, not with a null.
    EXPECT_FALSE(object.contains(QStringLiteral("bundleID")));
    EXPECT_EQ(Store::decodeRetained(encoded), QList<UninstallResidualCandidate>{candidate});
    // The order is matched on the raw text because a parsed QJsonObject sorts its keys and so
    // could not show how they were written.
    const QRegularExpression order(QStringLiteral(
        R"(^\[\{"appPath":.*,"appName":.*,"files":\[\{"url":.*,"kind":.*,"sizeBytes":1,"attribution":.*,"dataRisk":.*,"disposition":.*\}\],"detectedAt":60.5\}\]$)"));
    EXPECT_TRUE(order.match(QString::fromUtf8(encoded)).hasMatch()) << encoded.toStdString();
    EXPECT_EQ(Store::encodeSnapshots({{QStringLiteral("/A.app"), QStringLiteral("A"), QStringLiteral("a")}}),
              QByteArray(R"([{"path":"/A.app","name":"A","bundleID":"a"}])"));
}

TEST(ResidualMonitor, CanonicalUserApplicationLocation)
{
    UninstallFixture f;
    const struct {
        QString path;
        std::optional<QString> expected;
    } cases[] = {
        {f.at(QStringLiteral("/Applications/Tool.app/Contents/MacOS/Tool")), f.at(QStringLiteral("/Applications/Tool.app"))},
        {f.at(QStringLiteral("/Applications/Utilities/Term.app")), f.at(QStringLiteral("/Applications/Utilities/Term.app"))},
        {f.at(QStringLiteral("~/Downloads/Kit/Tool.app/Contents/Library/Agent.app")), f.at(QStringLiteral("~/Downloads/Kit/Tool.app"))},
        {f.at(QStringLiteral("~/Desktop/X.APP")), f.at(QStringLiteral("~/Desktop/X.APP"))},
        {f.at(QStringLiteral("/System/Applications/Mail.app")), std::nullopt},
        {f.at(QStringLiteral("~/Documents/Tool.app")), std::nullopt},
        {f.at(QStringLiteral("~/Applications")), std::nullopt},
        {f.at(QStringLiteral("~/ApplicationsX/Tool.app")), std::nullopt},
        {f.at(QStringLiteral("~/Applications/Kit/bin")), std::nullopt},
        {QStringLiteral("/mnt/other/Tool.app"), std::nullopt},
    };
    // None of these bundles is created by the test, so the expected answers rest on the paths
    // alone.
    for (const auto& c : cases)
        EXPECT_EQ(UninstallResidualMonitor::canonicalUserApplicationURL(c.path, f.environment), c.expected) << c.path.toStdString();
}

// The Desktop and the Downloads folders the home's user-dirs.dirs names are user application
// roots beside the English-named ones, by place alone; one named as the home itself, as a way
// out of it, or outside it makes no bundle anywhere in the home, or out of it, a user one.
TEST(ResidualMonitor, CanonicalUserApplicationLocationInTheFoldersTheHomeNames)
{
    // With the variable unset, user-dirs.dirs is looked for in the home's own .config, where the
    // test writes it.
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    UninstallFixture f;
    QTemporaryDir outside;
    const QString far = outside.path() + QStringLiteral("/Far.app");
    const auto canonical = [&](const QString& path) {
        return UninstallResidualMonitor::canonicalUserApplicationURL(path, f.environment);
    };
    f.home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    EXPECT_EQ(canonical(f.at(QStringLiteral("~/下载/Kit/Tool.app/Contents/MacOS/Tool"))), f.at(QStringLiteral("~/下载/Kit/Tool.app")));
    EXPECT_EQ(canonical(f.at(QStringLiteral("~/桌面/X.app"))), f.at(QStringLiteral("~/桌面/X.app")));
    EXPECT_EQ(canonical(f.at(QStringLiteral("~/Downloads/Y.app"))), f.at(QStringLiteral("~/Downloads/Y.app")));
    // The named folder itself is only a root and not a bundle, and the folder in the next check is
    // not named in the file at all, so neither gives a location.
    EXPECT_EQ(canonical(f.at(QStringLiteral("~/下载"))), std::nullopt);
    EXPECT_EQ(canonical(f.at(QStringLiteral("~/文档/Z.app"))), std::nullopt);

    // Four values that must not become a root: the home itself, a path that leads back to it, one
    // that climbs above it, and an absolute path outside it.
    for (const QByteArray& folder :
         {QByteArray("$HOME/"), QByteArray("$HOME/下载/.."), QByteArray("$HOME/../.."), QFile::encodeName(outside.path())}) {
        f.home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + folder + "\"\n");
        // This bundle lies directly in the home, so it would count as a user application if the
        // home were accepted as a root. The next check does the same for the outside folder.
        EXPECT_EQ(canonical(f.at(QStringLiteral("~/Loose.app/Contents/MacOS/Loose"))), std::nullopt) << folder.constData();
        EXPECT_EQ(canonical(far), std::nullopt) << folder.constData();
        // A refused entry must not take the English-named folder with it.
        EXPECT_EQ(canonical(f.at(QStringLiteral("~/Downloads/Y.app"))), f.at(QStringLiteral("~/Downloads/Y.app")))
            << folder.constData();
    }
}

// Works with a real process and the real process list: the path of the running executable has to
// be traced back to the bundle around it.
TEST(ResidualMonitor, ARunningChildIsRememberedByItsBundle)
{
    MonitorFixture f;
    const QString bundle = f.bundle(QStringLiteral("~/Downloads/Kit/Tool.app"), QStringLiteral("com.example.kit"),
                                    {{QStringLiteral("CFBundleExecutable"), QStringLiteral("Tool")}});
    const QString executable = bundle + QStringLiteral("/Contents/MacOS/Tool");
    // A copied binary runs as the bundle's own file. A script would run as its interpreter, whose
    // executable lies outside the bundle.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), executable));
    QFile::setPermissions(executable, QFile::permissions(executable) | QFileDevice::ExeOwner);
    QProcess child;
    // The minute only has to outlast the building of the monitor; the child is killed straight
    // afterwards. Waiting for the start makes sure it is in the process list by then.
    child.start(executable, {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());

    UninstallResidualMonitor::Options options = f.options();
    options.runningApplications = {};  // the real process list
    // Nothing is observed in this test and the child is killed next, so the app must already be
    // remembered when the constructor returns.
    UninstallResidualMonitor monitor(options);
    child.kill();
    child.waitForFinished();

    const QList<ResidualSnapshot> remembered = f.snapshots();
    const ResidualSnapshot expected{bundle, QStringLiteral("Tool"), QStringLiteral("com.example.kit")};
    // Checked by containment, because the real process list may hold other applications of the
    // machine as well.
    EXPECT_TRUE(remembered.contains(expected)) << remembered.size();
}

// Of the four bundles only Fresh may be remembered. The others are left out for being the program
// itself, for lying in the system's folder, or for having a package type other than an
// application's.
TEST(ResidualMonitor, ALaunchSeenByTheWatchIsRemembered)
{
    MonitorFixture f;
    const QString fresh = f.bundle(QStringLiteral("~/Applications/Fresh.app"), QStringLiteral("com.example.fresh"));
    const QString own = f.bundle(QStringLiteral("/Applications/Harrowlight.app"), QStringLiteral("app.qtz.Harrowlight"));
    const QString system = f.bundle(QStringLiteral("/System/Applications/Mail.app"), QStringLiteral("com.example.mail"));
    const QString plugin = f.bundle(QStringLiteral("~/Applications/Plugin.app"), QStringLiteral("com.example.plugin"),
                                    {{QStringLiteral("CFBundlePackageType"), QStringLiteral("BNDL")}});

    // The monitor may call the process list from another thread, hence the lock. The lambda holds
    // the shared pointers by value, so both objects live as long as the callback does.
    auto mutex = std::make_shared<std::mutex>();
    auto running = std::make_shared<QList<platform::RunningApplication>>();
    auto process = [](pid_t pid, const QString& bundlePath) {
        platform::RunningApplication app;
        app.pid = pid;
        app.startTime = 100;
        app.bundlePath = bundlePath;
        return app;
    };
    // The program itself runs before the monitor is built, and the snapshots must still be empty
    // right after.
    running->append(process(10, own));
    UninstallResidualMonitor::Options options = f.options();
    options.runningApplications = [mutex, running] {
        std::lock_guard lock(*mutex);
        return *running;
    };
    options.launchPollMilliseconds = 20;
    UninstallResidualMonitor monitor(options);
    EXPECT_TRUE(f.snapshots().isEmpty());

    {
        // The three processes are added under one lock, so a poll sees either none or all of them.
        // The first snapshot that is not empty is therefore already the final one. The block ends
        // before the wait, since holding the lock would stall the poll.
        std::lock_guard lock(*mutex);
        running->append({process(11, system), process(12, plugin), process(13, fresh + QStringLiteral("/Contents/MacOS/Main"))});
    }
    // Waits while handling events, so timers and queued calls in this thread can run, and returns
    // as soon as something is stored. The 5000 milliseconds are only the limit, against a poll
    // every 20.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.snapshots().isEmpty(); }, 5000));
    // The process was given by its executable inside the bundle, while the snapshot has to name
    // the bundle. Comparing the entire list also shows that the system's app and the plugin were
    // left out.
    EXPECT_EQ(f.snapshots(), (QList<ResidualSnapshot>{{fresh, QStringLiteral("Fresh"), QStringLiteral("com.example.fresh")}}));
}

}  // namespace
}  // namespace hl
