// The smart clean's loop over real fixture folders: what each entry leaves, what is counted,
// what is skipped, and that nothing outside an entry is touched.
#include "features/smartscan/SmartCleanRun.h"

#include "ChildProcess.h"
#include "TestHome.h"
#include "WorkingTool.h"
#include "services/LogText.h"
#include "core/TreeWalker.h"
#include "platform/FreedesktopTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hl {
namespace {

using hl::test::inChild;

JunkEntry folderEntry(const QString& path, JunkCleanupPolicy policy = JunkCleanupPolicy::Permanent,
                      QStringList quitIDs = {}, bool whole = false)
{
    return JunkEntry(path, path, QStringLiteral("缓存"), Safety::Safe, policy, whole, std::nullopt, std::move(quitIDs),
                     std::nullopt, std::nullopt, false);
}

TEST(SmartCleanRun, LeftoverAtTellsGoneEmptyHoldingAndLinks)
{
    test::TestHome home;
    home.mkdir(QStringLiteral("empty"));
    home.write(QStringLiteral("hidden/.DS_Store"), "x");
    home.write(QStringLiteral("file"), "x");
    home.mkdir(QStringLiteral("target"));
    QFile::link(home.file(QStringLiteral("target")), home.file(QStringLiteral("link")));
    struct Case {
        const char* name;
        SmartClean::Leftover expected;
    } const cases[] = {
        {"missing", SmartClean::Leftover::Gone},
        {"missing/below", SmartClean::Leftover::Gone},
        {"empty", SmartClean::Leftover::Gone},
        {"hidden", SmartClean::Leftover::Holds},
        {"file", SmartClean::Leftover::Holds},
        {"link", SmartClean::Leftover::Holds},  // a link left in place is something left
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmartClean::leftoverAt(home.file(QString::fromUtf8(c.name))), c.expected) << c.name;
}

TEST(SmartCleanRun, CleansByPolicyCountsBytesAndReportsProgressInOrder)
{
    test::TestHome home;
    const QString caches = home.mkdir(QStringLiteral("Library/Caches/com.example"));
    home.write(QStringLiteral("Library/Caches/com.example/blob"), QByteArray(64 * 1024, 'a'));
    home.write(QStringLiteral("Library/Caches/com.example/.hidden"), QByteArray(8192, 'h'));
    // Odd names must not trip the removal: a newline, a leading dash.
    home.write(QStringLiteral("Library/Caches/com.example/-rf\nname"), QByteArray(4096, 'n'));
    home.write(QStringLiteral("Library/Caches/com.example/-"), QByteArray(4096, 'd'));
    const QString download = home.write(QStringLiteral("Downloads/setup.zip"), QByteArray(32 * 1024, 'z'));
    const QString vanished = home.file(QStringLiteral("Library/Logs/gone"));

    const QList<JunkEntry> entries{folderEntry(caches), folderEntry(download, JunkCleanupPolicy::Trash, {}, true),
                                   folderEntry(vanished)};
    QList<std::pair<QString, double>> reports;
    SmartClean::Hooks hooks;
    hooks.home = home.path();
    hooks.isBlocked = [](const JunkEntry&) { return false; };
    hooks.progress = [&](const QString& path, double fraction) { reports.append({path, fraction}); };
    const SmartClean::Result result = SmartClean::cleanEntries(entries, hooks);

    EXPECT_TRUE(QDir(caches).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo::exists(caches));  // a folder entry is cleaned by its contents
    EXPECT_FALSE(QFileInfo::exists(download));
    EXPECT_EQ(result.cleanedIDs, (QSet<QString>{caches, download, vanished}));
    EXPECT_TRUE(result.remainingSizes.isEmpty());
    EXPECT_GE(result.freedBytes, 64 * 1024 + 8192);
    EXPECT_GE(result.movedToTrashBytes, 32 * 1024);
    EXPECT_LT(result.freedBytes, 64 * 1024 + 8192 + 4096 * 8);  // the trashed file is not counted as freed
    EXPECT_EQ(result.failures.failedCount, 0) << result.failures.firstMessage.value_or(QString()).toStdString();
    const QDir trashFiles(platform::FreedesktopTrash().homeTrashPath() + QStringLiteral("/files"));
    EXPECT_TRUE(trashFiles.exists(QStringLiteral("setup.zip")));

    const QList<std::pair<QString, double>> expected{{caches, 0.0},         {caches, 1.0 / 3},   {download, 1.0 / 3},
                                                     {download, 2.0 / 3},   {vanished, 2.0 / 3}, {vanished, 1.0}};
    ASSERT_EQ(reports.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reports[i].first, expected[i].first) << i;
        EXPECT_DOUBLE_EQ(reports[i].second, expected[i].second) << i;
    }
}

// A child whose name is no text is deleted for good like any other (removal goes by the
// folder's descriptor). Only the Trash needs a name as text: there the child stays, and the
// entry is reported as still holding data (with the failure counted), never as cleaned.
TEST(SmartCleanRun, NameThatIsNoTextIsDeletedButNotTrashed)
{
    for (const JunkCleanupPolicy policy : {JunkCleanupPolicy::Permanent, JunkCleanupPolicy::Trash}) {
        const bool permanent = policy == JunkCleanupPolicy::Permanent;
        SCOPED_TRACE(permanent ? "permanent" : "trash");
        test::TestHome home;
        const QString folder = home.mkdir(QStringLiteral("Library/Caches/odd"));
        home.write(QStringLiteral("Library/Caches/odd/plain"), QByteArray(4096, 'p'));
        const QByteArray raw = QFile::encodeName(folder) + "/bad-\xff\xfe";
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, QByteArray(4096, 'b').constData(), 4096), 4096);
        ::close(fd);

        SmartClean::Hooks hooks;
        hooks.home = home.path();
        hooks.isBlocked = [](const JunkEntry&) { return false; };
        const SmartClean::Result result = SmartClean::cleanEntries({folderEntry(folder, policy)}, hooks);
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/plain")));
        struct stat st {};
        EXPECT_EQ(::lstat(raw.constData(), &st) == 0, !permanent);
        EXPECT_EQ(result.cleanedIDs.contains(folder), permanent);
        EXPECT_EQ(result.remainingSizes.value(folder) > 0, !permanent);
        EXPECT_EQ(result.failures.failedCount, permanent ? 0 : 1);
        EXPECT_EQ(result.failures.permissionFailedCount, 0);
        if (permanent) {
            EXPECT_GE(result.freedBytes, 2 * 4096);
        }
        ::unlink(raw.constData());  // the temporary folder's own removal cannot name it either
    }
}

// An entry whose folder was swapped for a link to somewhere else is removed as the link: what
// the link pointed to stays whole.
TEST(SmartCleanRun, EntryReplacedByLinkRemovesNothingOutsideIt)
{
    test::TestHome home;
    QTemporaryDir outside;
    QFile precious(outside.path() + QStringLiteral("/precious"));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write(QByteArray(4096, 'p'));
    precious.close();
    const QString entryPath = home.file(QStringLiteral("Library/Caches/swapped"));
    QDir().mkpath(home.file(QStringLiteral("Library/Caches")));
    ASSERT_TRUE(QFile::link(outside.path(), entryPath));

    SmartClean::Hooks hooks;
    hooks.home = home.path();
    hooks.isBlocked = [](const JunkEntry&) { return false; };
    const SmartClean::Result result = SmartClean::cleanEntries({folderEntry(entryPath)}, hooks);
    EXPECT_TRUE(QFileInfo::exists(outside.path() + QStringLiteral("/precious")));
    EXPECT_EQ(QFileInfo(outside.path() + QStringLiteral("/precious")).size(), 4096);
    EXPECT_EQ(result.cleanedIDs.size() + result.remainingSizes.size(), 1);
}

TEST(SmartCleanRun, BlockedEntriesAreSkippedAndCancellationStopsBeforeTheNextEntry)
{
    test::TestHome home;
    const QString a = home.write(QStringLiteral("a/file"), "a");
    const QString b = home.write(QStringLiteral("b/file"), "b");
    const QString c = home.write(QStringLiteral("c/file"), "c");
    const QList<JunkEntry> entries{folderEntry(home.file(QStringLiteral("a")), JunkCleanupPolicy::Permanent, {QStringLiteral("com.example.app")}),
                                   folderEntry(home.file(QStringLiteral("b"))), folderEntry(home.file(QStringLiteral("c")))};
    int turns = 0;
    SmartClean::Hooks hooks;
    hooks.home = home.path();
    hooks.isBlocked = [](const JunkEntry& entry) { return !entry.quitBundleIDs.isEmpty(); };
    hooks.progress = [&](const QString&, double fraction) {
        if (fraction > 0)
            ++turns;
    };
    // Progress comes at each entry's start and end: the third report with a share done is b's
    // end, so the quit comes between b and c.
    hooks.isCancelled = [&] { return turns >= 3; };
    const SmartClean::Result result = SmartClean::cleanEntries(entries, hooks);
    EXPECT_EQ(result.skippedRunningCount, 1);
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(c));  // cancelled before its turn
    EXPECT_EQ(result.cleanedIDs, QSet<QString>{home.file(QStringLiteral("b"))});
}

// A quit while one big entry is being removed is noticed inside that entry, between its files,
// not after its last one: the entry keeps what was not reached yet, the next entry is not
// touched, and the bytes that did go are counted. Both ways of removing: emptying a folder, and
// deleting an item whole.
TEST(SmartCleanRun, CancellationIsNoticedInsideAnEntrysRemoval)
{
    constexpr int files = 200;
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole item" : "emptied folder");
        test::TestHome home;
        const QString big = home.mkdir(QStringLiteral("Library/Caches/big"));
        const QString blobs = home.mkdir(QStringLiteral("Library/Caches/big/blobs"));
        for (int n = 0; n < files; ++n)
            home.write(QStringLiteral("Library/Caches/big/blobs/blob%1").arg(n), QByteArray(4096, 'b'));
        const QString next = home.write(QStringLiteral("Library/Caches/next/file"), QByteArray(4096, 'n'));
        const auto held = [&] { return int(QDir(blobs).entryList(QDir::Files | QDir::Hidden).size()); };

        SmartClean::Hooks hooks;
        hooks.home = home.path();
        hooks.isBlocked = [](const JunkEntry&) { return false; };
        // The quit comes as soon as the first file of the big cache has gone.
        hooks.isCancelled = [&] { return held() < files; };
        const SmartClean::Result result = SmartClean::cleanEntries(
            {folderEntry(big, JunkCleanupPolicy::Permanent, {}, whole), folderEntry(home.file(QStringLiteral("Library/Caches/next")))},
            hooks);

        EXPECT_GT(held(), 0) << "the entry under way ran to its end";
        EXPECT_LT(held(), files);
        EXPECT_TRUE(QFileInfo::exists(next));
        EXPECT_TRUE(result.cleanedIDs.isEmpty());
        EXPECT_TRUE(result.remainingSizes.contains(big));
        // What went is counted: whole blocks of the files removed, nothing more.
        const std::int64_t gone = std::int64_t(files - held());
        EXPECT_GT(result.freedBytes, 0);
        EXPECT_LE(result.freedBytes, gone * 8192);
        EXPECT_TRUE(SmartClean::removedAnything(result));
        EXPECT_EQ(result.failures.failedCount, 0);
    }
}

// A quit while a developer tool's clean-up runs stops the tool and ends the run: what the
// tool left is not measured again (for the simulators, a walk of every device folder).
TEST(SmartCleanRun, AStopInsideAToolsCleanUpMeasuresNothingAgain)
{
    test::TestHome home;
    const test::WorkingTool simctl(QStringLiteral("simctl"));
    ASSERT_TRUE(simctl.ready());
    QStringList devices;
    for (int d = 0; d < 3; ++d) {
        devices << home.file(QStringLiteral("Library/Developer/CoreSimulator/Devices/D%1").arg(d));
        for (int f = 0; f < 4; ++f)
            home.write(QStringLiteral("Library/Developer/CoreSimulator/Devices/D%1/data/f%2").arg(d).arg(f), QByteArray(4096, 's'));
    }
    const QString id = QStringLiteral("tool:simctl-unavailable");
    const JunkEntry entry(id, home.file(QStringLiteral("Library/Developer/CoreSimulator/Devices")), QStringLiteral("模拟器"),
                          Safety::Safe, JunkCleanupPolicy::Permanent, false, std::nullopt, {}, std::nullopt,
                          ToolCleanup(ToolCleanupKind::UnavailableSimulators{simctl.path(), devices}), false);
    const QString next = home.write(QStringLiteral("Library/Caches/next/file"), QByteArray(4096, 'n'));

    std::atomic<bool> stopped{false};
    std::atomic<int> enteredAfterStop{0};
    SmartClean::Hooks hooks;
    hooks.home = home.path();
    hooks.isBlocked = [](const JunkEntry&) { return false; };
    hooks.isCancelled = [&] {
        if (simctl.started())
            stopped = true;
        return stopped.load();
    };
    TreeWalk::setTestHookBeforeDescend([&](const std::string&) {
        if (stopped)
            ++enteredAfterStop;
    });
    const SmartClean::Result result = SmartClean::cleanEntries({entry, folderEntry(home.file(QStringLiteral("Library/Caches/next")))}, hooks);
    TreeWalk::setTestHookBeforeDescend({});

    ASSERT_TRUE(stopped) << "the tool never started";
    EXPECT_EQ(enteredAfterStop, 0) << "the device folders were walked again after the stop";
    EXPECT_TRUE(result.cleanedIDs.isEmpty());
    EXPECT_TRUE(result.remainingSizes.contains(id));
    EXPECT_TRUE(QFileInfo::exists(next));
    for (const QString& device : devices)
        EXPECT_TRUE(QFileInfo::exists(device));
}

// A folder that can no longer be listed after its clean is not known to be empty: it stays in
// the result with its measured size instead of being reported (and recorded) as cleaned.
TEST(SmartCleanRun, FolderWhoseListingFailsIsNotCountedAsCleaned)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the fixture to uid 65534";
    QTemporaryDir dir;
    ::chmod(dir.path().toUtf8().constData(), 0755);
    const QString entryPath = dir.path() + QStringLiteral("/locked");
    QDir().mkpath(entryPath + QStringLiteral("/inner"));
    QFile file(entryPath + QStringLiteral("/inner/data"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'd'));
    file.close();
    for (const QString& p : {entryPath, entryPath + QStringLiteral("/inner"), entryPath + QStringLiteral("/inner/data")})
        ASSERT_EQ(::chown(p.toUtf8().constData(), 65534, 65534), 0);
    // Searchable but not listable: the clean cannot see what is inside.
    ::chmod(entryPath.toUtf8().constData(), 0300);
    const int status = inChild([&] {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            return 3;
        SmartClean::Hooks hooks;
        hooks.home = dir.path();
        hooks.isBlocked = [](const JunkEntry&) { return false; };
        const SmartClean::Result result = SmartClean::cleanEntries({folderEntry(entryPath)}, hooks);
        if (result.cleanedIDs.contains(entryPath))
            return 10;
        if (!result.remainingSizes.contains(entryPath))
            return 11;
        return 0;
    });
    ::chmod(entryPath.toUtf8().constData(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(QFileInfo::exists(entryPath + QStringLiteral("/inner/data")));
}

// One record of what went: whole entries, or bytes of an entry a quit stopped inside.
TEST(SmartCleanRun, AnythingRemovedIsWorthARecord)
{
    struct Case {
        QSet<QString> cleaned;
        std::int64_t freed, trashed;
        bool recorded;
    } const cases[] = {
        {{}, 0, 0, false},
        {{QStringLiteral("a")}, 0, 0, true},  // an empty folder, or a log of no blocks
        {{}, 4096, 0, true},                   // part of a cache, cut short
        {{}, 0, 4096, true},
    };
    for (const Case& c : cases) {
        SmartClean::Result result;
        result.cleanedIDs = c.cleaned;
        result.freedBytes = c.freed;
        result.movedToTrashBytes = c.trashed;
        EXPECT_EQ(SmartClean::removedAnything(result), c.recorded) << c.freed << " " << c.trashed;
    }
}

TEST(SmartCleanRun, ActivityDetailNamesTheTrashOnlyWhenSomethingWentThere)
{
    const auto bytes = [](std::int64_t b) { return b < 1 ? QStringLiteral("0 KB") : QStringLiteral("%1 B").arg(b); };
    struct Case {
        std::int64_t freed;
        std::int64_t trashed;
        QString expected;
    };
    const QChar sep(0x1F);
    const Case cases[] = {
        {5000, 0, QStringLiteral("%@ 项 · 释放 %@") + sep + u'2' + sep + QStringLiteral("5000 B")},
        {0, 1, QStringLiteral("%@ 项 · 释放 %@ · 已移入废纸篓 %@") + sep + u'2' + sep + QStringLiteral("0 KB") + sep + QStringLiteral("1 B")},
        {0, 0, QStringLiteral("%@ 项 · 释放 %@") + sep + u'2' + sep + QStringLiteral("0 KB")},
    };
    for (const Case& c : cases) {
        SmartClean::Result result;
        result.cleanedIDs = {QStringLiteral("a"), QStringLiteral("b")};
        result.freedBytes = c.freed;
        result.movedToTrashBytes = c.trashed;
        EXPECT_EQ(SmartClean::activityDetail(result, bytes), c.expected);
    }
}

// A run that did not go through every entry, stopped (a quit, a newer run) before an entry's
// turn or inside its removal, is recorded as partly done; a run that went through every entry
// is done, also when the stop comes only after its last entry.
TEST(SmartCleanRun, ARunStoppedBeforeItsEndIsToldAsPartlyDone)
{
    constexpr int files = 40;
    const struct {
        const char* name;
        // Whether the stop has come, by the progress reports so far (each entry reports at its
        // start and its end) and the files the first entry still holds.
        std::function<bool(int reports, int held)> stop;
        bool stopped;
    } cases[] = {
        {"no stop", [](int, int) { return false; }, false},
        {"inside the first entry", [](int, int held) { return held < files; }, true},
        {"between the entries", [](int reports, int) { return reports >= 2; }, true},
        {"after the last entry", [](int reports, int) { return reports >= 4; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        const QString big = home.mkdir(QStringLiteral("Library/Caches/big"));
        for (int n = 0; n < files; ++n)
            home.write(QStringLiteral("Library/Caches/big/blob%1").arg(n), QByteArray(4096, 'b'));
        const QString next = home.write(QStringLiteral("Library/Caches/next/file"), QByteArray(4096, 'n'));
        const auto held = [&] { return int(QDir(big).entryList(QDir::Files | QDir::Hidden).size()); };

        int reports = 0;
        SmartClean::Hooks hooks;
        hooks.home = home.path();
        hooks.isBlocked = [](const JunkEntry&) { return false; };
        hooks.progress = [&](const QString&, double) { ++reports; };
        hooks.isCancelled = [&] { return c.stop(reports, held()); };
        const SmartClean::Result result =
            SmartClean::cleanEntries({folderEntry(big), folderEntry(home.file(QStringLiteral("Library/Caches/next")))}, hooks);

        EXPECT_EQ(result.stopped, c.stopped);
        EXPECT_EQ(SmartClean::activityStatus(result), c.stopped ? QStringLiteral("部分完成") : QStringLiteral("已完成"));
        // The fixture stopped where it says: something went, and the second entry went only
        // when the run reached it.
        EXPECT_TRUE(SmartClean::removedAnything(result));
        EXPECT_EQ(QFileInfo::exists(next), c.stopped);
    }
}

}  // namespace
}  // namespace hl
