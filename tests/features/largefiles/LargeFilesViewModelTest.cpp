// The large-files view model over a fixture home: scan, rescan, freshness, removal to the
// Trash with its records and failures, and freeing local cloud copies with a stand-in drive.
#include "FakeCloudFileState.h"
#include "shell/ShellFormat.h"
#include "QueuedCalls.h"
#include "ScopedLanguage.h"
#include "TestHome.h"
#include "core/ActivityStore.h"
#include "core/DiagnosticLog.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "core/UserPaths.h"
#include "features/largefiles/LargeFileFinder.h"
#include "features/largefiles/LargeFilesViewModel.h"
#include "features/largefiles/ScanRules.h"
#include "GateDeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hl {
namespace {

using test::FakeCloudFileState;
constexpr std::int64_t mb50 = LargeFileFinder::thresholdBytes;

QString sparse(const QString& path, std::int64_t size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_TRUE(f.resize(size));
    return path;
}

// A view model wired as the app wires it, with the app's parts recorded here.
struct Harness {
    QTemporaryDir dir;
    std::unique_ptr<ActivityStore> store;
    std::shared_ptr<FakeCloudFileState> cloud = std::make_shared<FakeCloudFileState>();
    std::optional<std::optional<qint64>> count;  // outer: never set
    QDateTime clock = QDateTime::currentDateTimeUtc();
    bool requiresAuthorized = false;
    bool hasFolder = false;
    LargeFilesServices services;

    Harness()
    {
        store = std::make_unique<ActivityStore>(dir.path() + QStringLiteral("/activity.sqlite"));
        services.cloud = cloud;
        services.activity = [this] { return store.get(); };
        services.setLargeFileCount = [this](std::optional<qint64> n) { count = n; };
        services.sizeText = [](qint64 bytes) { return ShellFormat::byteText(bytes, QStringLiteral("zh-Hans")); };
        services.now = [this] { return clock; };
        services.requiresAuthorizedScanFolders = [this] { return requiresAuthorized; };
        services.hasUserScanFolder = [this] { return hasFolder; };
        services.scanThreads = 1;
    }
    std::unique_ptr<LargeFilesViewModel> make() { return std::make_unique<LargeFilesViewModel>(services); }
};

bool waitScanned(LargeFilesViewModel& vm)
{
    return QTest::qWaitFor([&] { return !vm.scanning(); }, 20000);
}

qint64 await(QFuture<qint64> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
    return future.isFinished() && future.resultCount() > 0 ? future.result() : -1;
}

QStringList names(const QList<LargeFile>& files)
{
    QStringList out;
    for (const LargeFile& f : files)
        out << f.name;
    return out;
}

QString logText()
{
    DiagnosticLog::store().flush();
    QFile f(DiagnosticLog::store().currentFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(LargeFilesViewModel, ScanListsBiggestFirstAndNamesInFileManagerOrderOnScreen)
{
    test::TestHome home;
    Harness h;
    for (const char* name : {"a10.mov", "a2.mov", "b.mov", "A1.mov"})
        sparse(home.file(QStringLiteral("Movies/") + QLatin1String(name)), mb50);
    sparse(home.file(QStringLiteral("Movies/huge.iso")), 4 * mb50);
    sparse(home.file(QStringLiteral("Movies/small.mov")), mb50 - 1);

    // The order the walk finds the equal-sized ones in.
    QStringList foundOrder;
    LargeFileFinder::Request request;
    request.roots = {home.path()};
    request.threads = 1;
    request.deliver = [&](QList<LargeFile> batch) {
        for (const LargeFile& f : batch)
            if (f.sizeBytes == mb50)
                foundOrder << f.name;
    };
    LargeFileFinder::scan(request);

    auto vm = h.make();
    vm->startIfNeeded();
    EXPECT_TRUE(vm->scanning());
    ASSERT_TRUE(waitScanned(*vm));
    const QStringList modelOrder = names(vm->largeFiles());
    EXPECT_EQ(modelOrder, QStringList{QStringLiteral("huge.iso")} + foundOrder);
    EXPECT_EQ(&vm->sortedFiles(false), &vm->sortedFiles(false));  // built once, not per look
    EXPECT_EQ(names(vm->sortedFiles(false)), (QStringList{QStringLiteral("huge.iso"), QStringLiteral("A1.mov"),
                                                          QStringLiteral("a2.mov"), QStringLiteral("a10.mov"),
                                                          QStringLiteral("b.mov")}));
    EXPECT_EQ(names(vm->sortedFiles(true)), (QStringList{QStringLiteral("A1.mov"), QStringLiteral("a2.mov"),
                                                         QStringLiteral("a10.mov"), QStringLiteral("b.mov"),
                                                         QStringLiteral("huge.iso")}));
    EXPECT_EQ(vm->totalBytes(), 8 * mb50);
    EXPECT_EQ(h.count, std::optional<std::optional<qint64>>(std::optional<qint64>(5)));
    EXPECT_TRUE(vm->lastScan().has_value());
    EXPECT_TRUE(logText().contains(QStringLiteral("large_files_scan_completed duration_ms=")));
    EXPECT_TRUE(logText().contains(QStringLiteral("file_count=5")));

    // Within 600 s nothing happens; at 600 s it scans again.
    h.clock = h.clock.addSecs(599);
    vm->startIfNeeded();
    EXPECT_FALSE(vm->scanning());
    h.clock = h.clock.addSecs(1);
    vm->startIfNeeded();
    EXPECT_TRUE(vm->scanning());
    ASSERT_TRUE(waitScanned(*vm));
}

// A rescan in the middle of a scan: the first run's files never show, and its end changes
// nothing.
// The listed rows carry size texts; after a change of language they are made in the new one
// (German writes a decimal comma), in both sort orders, announced, and without a rescan.
TEST(LargeFilesViewModel, ListedSizesFollowTheLanguage)
{
    test::TestHome home;
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Harness h;
    h.services.sizeText = [](qint64 bytes) { return ShellFormat::byteText(bytes, LocalizationManager::shared().effectiveCode()); };
    sparse(home.file(QStringLiteral("Movies/a.mov")), mb50 + 123'456);
    auto vm = h.make();
    vm->startIfNeeded();
    ASSERT_TRUE(waitScanned(*vm));
    auto sizes = [&](bool ascending) {
        const QVariantList rows = ascending ? vm->sortedAscending() : vm->sortedDescending();
        return rows.value(0).toMap().value(QStringLiteral("sizeText")).toString();
    };
    EXPECT_EQ(sizes(false), QStringLiteral("50.1 MB"));
    EXPECT_EQ(sizes(true), QStringLiteral("50.1 MB"));
    const std::optional<QDateTime> scanned = vm->lastScan();
    QSignalSpy announced(vm.get(), &LargeFilesViewModel::filesChanged);
    language.set(QStringLiteral("de"));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(sizes(false), QStringLiteral("50,1 MB"));
    EXPECT_EQ(sizes(true), QStringLiteral("50,1 MB"));
    EXPECT_FALSE(vm->scanning());
    EXPECT_EQ(vm->lastScan(), scanned);
}

TEST(LargeFilesViewModel, RescanMidScanLeavesNothingOfTheFirstRun)
{
    test::TestHome home;
    Harness h;
    const QString first = sparse(home.file(QStringLiteral("Movies/first.mov")), mb50);
    h.cloud->hold(first, /*values=*/true);
    auto vm = h.make();
    // Each run holds the cloud stand-in until its worker is done, after the last thing it sent:
    // back to the owners outside any run, every run has ended.
    const long idle = h.cloud.use_count();
    vm->rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.cloud->waitingOnValues(); }, 10000));
    ASSERT_GT(h.cloud.use_count(), idle);
    QFile::remove(first);
    sparse(home.file(QStringLiteral("Movies/second.mov")), mb50);
    vm->rescan();
    h.cloud->release();
    ASSERT_TRUE(waitScanned(*vm));
    ASSERT_TRUE(test::workersEnded(h.cloud, idle, vm.get()));
    EXPECT_EQ(names(vm->largeFiles()), QStringList{QStringLiteral("second.mov")});
    EXPECT_EQ(h.count, std::optional<std::optional<qint64>>(std::optional<qint64>(1)));
}

TEST(LargeFilesViewModel, EditionWithoutAGrantedFolderAsksForOne)
{
    test::TestHome home;
    Harness h;
    sparse(home.file(QStringLiteral("Movies/a.mov")), mb50);
    h.requiresAuthorized = true;
    auto vm = h.make();
    vm->rescan();
    EXPECT_TRUE(vm->needsScanFolderAuthorization());
    EXPECT_FALSE(vm->scanning());
    EXPECT_EQ(h.count, std::optional<std::optional<qint64>>(std::optional<qint64>()));
    EXPECT_TRUE(vm->largeFiles().isEmpty());
    // Refused folder choice: still nothing; granted: the scan runs.
    bool grant = false;
    h.services.chooseRecommendedScanFolders = [&] { return grant; };
    vm = h.make();
    vm->scanOrAuthorize();
    EXPECT_FALSE(vm->scanning());
    grant = true;
    h.hasFolder = true;
    vm->authorizeAndRescan();
    EXPECT_FALSE(vm->needsScanFolderAuthorization());
    ASSERT_TRUE(waitScanned(*vm));
}

// Three files to the Trash: in the Trash, progress by thirds, one record for the three; then
// one file alone gets a record with its name.
TEST(LargeFilesViewModel, TrashingThreeFilesThenOne)
{
    test::TestHome home;
    Harness h;
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    for (const char* name : {"a.mov", "b.mov", "c.mov", "d\u001Fe.mov", "keep.mov"})
        sparse(home.file(QStringLiteral("Movies/") + QString::fromUtf8(name)), mb50);
    auto vm = h.make();
    vm->rescan();
    ASSERT_TRUE(waitScanned(*vm));
    ASSERT_EQ(vm->largeFiles().size(), 5);
    EXPECT_EQ(await(vm->deleteSelected()), 0);  // nothing selected
    QStringList listOrder;  // the record keeps the list's order
    for (const LargeFile& f : vm->largeFiles()) {
        if (f.name.size() == 5) {  // a.mov, b.mov and c.mov
            vm->toggle(f.path);
            listOrder << QStringLiteral("~/Movies/") + f.name;
        }
    }
    ASSERT_EQ(listOrder.size(), 3);
    EXPECT_EQ(vm->selectedBytes(), 3 * mb50);

    QList<double> progress;
    QObject::connect(vm.get(), &LargeFilesViewModel::trashProgressChanged, [&] { progress << vm->trashProgress(); });
    QFuture<qint64> running = vm->deleteSelected();
    EXPECT_TRUE(vm->trashing());
    EXPECT_EQ(await(vm->deleteSelected()), 0);  // a second run while one runs
    vm->toggle(home.file(QStringLiteral("Movies/keep.mov")));  // no change while moving
    EXPECT_TRUE(vm->selected().size() == 3);
    EXPECT_EQ(await(running), 3 * mb50);
    EXPECT_FALSE(vm->trashing());
    EXPECT_EQ(progress, (QList<double>{1.0 / 3, 2.0 / 3, 1.0}));
    EXPECT_EQ(vm->largeFiles().size(), 2);
    EXPECT_TRUE(vm->selected().isEmpty());
    EXPECT_FALSE(vm->trashFailure().has_value());
    EXPECT_EQ(h.count, std::optional<std::optional<qint64>>(std::optional<qint64>(2)));

    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    list.setProcessEnvironment(env);
    list.start(QStringLiteral("trash-list"), {});
    ASSERT_TRUE(list.waitForFinished(20000));
    const QString trashed = QString::fromUtf8(list.readAllStandardOutput());
    for (const char* name : {"a.mov", "b.mov", "c.mov"})
        EXPECT_TRUE(trashed.contains(home.file(QStringLiteral("Movies/") + QLatin1String(name)))) << trashed.toStdString();

    // Then the one with the separator in its name, alone.
    const QString odd = home.file(QStringLiteral("Movies/d\u001Fe.mov"));
    vm->toggle(odd);
    EXPECT_EQ(await(vm->deleteSelected()), mb50);

    const std::vector<ActivityLog> records = h.store->recent();
    ASSERT_EQ(records.size(), 2u);
    const bool threeFirst = records[0].title.startsWith(QStringLiteral("删除大文件 %@ 项"));
    const ActivityLog& three = records[threeFirst ? 0 : 1];
    EXPECT_EQ(three.type, QStringLiteral("删除"));
    EXPECT_EQ(three.title, QStringLiteral("删除大文件 %@ 项\u001F3"));
    EXPECT_EQ(three.detail, QStringLiteral("%@ 个文件 · 已移入废纸篓 %@\u001F3\u001F150 MB"));
    EXPECT_EQ(three.status, QStringLiteral("已移至废纸篓"));
    EXPECT_EQ(three.pathList(), listOrder);
    const ActivityLog& one = records[threeFirst ? 1 : 0];
    EXPECT_EQ(one.title, QStringLiteral("删除大文件 %@\u001Fd\uFFFDe.mov"));
    EXPECT_EQ(LogText::loc(one.title), QStringLiteral("删除大文件 d\uFFFDe.mov"));
    EXPECT_EQ(one.detail, QStringLiteral("%@ 个文件 · 已移入废纸篓 %@\u001F1\u001F50 MB"));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("large_files_trash_started target_bytes=150000000 target_count=3")));
    EXPECT_TRUE(log.contains(QStringLiteral("large_files_trash_completed failed_count=0 moved_bytes=150000000 removed_count=3 target_count=3")));
}

// Two of three refused: one report with the permission flag, the two stay listed and
// selected, the record names the one that went; a move that leaves the file in place counts
// neither way.
TEST(LargeFilesViewModel, RefusedMovesStaySelectedAndAreReportedOnce)
{
    test::TestHome home;
    Harness h;
    const QString a = sparse(home.file(QStringLiteral("Movies/a.mov")), mb50);
    const QString b = sparse(home.file(QStringLiteral("Movies/b.mov")), mb50 + 1);
    const QString c = sparse(home.file(QStringLiteral("Movies/c.mov")), mb50 + 2);
    const QString stays = sparse(home.file(QStringLiteral("Movies/stays.mov")), mb50 + 3);
    h.services.trash = [&](const QString& path) -> SafeTrash::Result {
        SafeTrash::Result r;
        if (path == b || path == c)
            r.error = FileError::posix(EACCES, path);
        else if (path == a)
            QFile::remove(path);
        return r;  // "stays": reported moved, still there
    };
    auto vm = h.make();
    vm->rescan();
    ASSERT_TRUE(waitScanned(*vm));
    for (const QString& p : {a, b, c, stays})
        vm->toggle(p);
    EXPECT_EQ(await(vm->deleteSelected()), mb50);
    ASSERT_TRUE(vm->trashFailure().has_value());
    EXPECT_EQ(vm->trashFailure()->failedCount, 2);
    EXPECT_TRUE(vm->trashFailure()->permissionDenied);
    EXPECT_FALSE(vm->trashFailure()->permanent);
    EXPECT_EQ(vm->selected(), (QSet<QString>{b, c, stays}));
    EXPECT_EQ(names(vm->largeFiles()), (QStringList{QStringLiteral("stays.mov"), QStringLiteral("c.mov"), QStringLiteral("b.mov")}));
    const std::vector<ActivityLog> records = h.store->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, QStringLiteral("删除大文件 %@\u001Fa.mov"));

    // Every move failing: no record, nothing leaves the list.
    h.services.trash = [](const QString& path) {
        SafeTrash::Result r;
        r.error = FileError::posix(ENOENT, path);
        return r;
    };
    auto second = h.make();
    second->rescan();
    ASSERT_TRUE(waitScanned(*second));
    second->toggle(b);
    EXPECT_EQ(await(second->deleteSelected()), 0);
    EXPECT_EQ(second->trashFailure()->failedCount, 1);
    EXPECT_FALSE(second->trashFailure()->permissionDenied);
    EXPECT_EQ(h.store->recent().size(), 1u);
    EXPECT_TRUE(logText().contains(QStringLiteral("large_file_trash_item_failed error_code=2 error_domain=NSPOSIXErrorDomain")));
}

// The real Trash as an ordinary user: a file in a folder the user may not change is refused
// with a permission error, a file already gone fails too, and the user's own file moves.
TEST(LargeFilesViewModel, RealTrashRefusalsForAnUnprivilegedUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder another user may not change";
    QTemporaryDir dir;
    const QString homePath = dir.path() + QStringLiteral("/home");
    const QString own = sparse(homePath + QStringLiteral("/Movies/own.mov"), mb50);
    const QString locked1 = sparse(dir.path() + QStringLiteral("/shared/one.mov"), mb50);
    const QString locked2 = sparse(dir.path() + QStringLiteral("/shared/two.mov"), mb50);
    ::chmod(dir.path().toUtf8().constData(), 0755);
    for (const QString& p : {homePath, homePath + QStringLiteral("/Movies"), own})
        ::chown(p.toUtf8().constData(), 65534, 65534);
    auto file = [](const QString& path) {
        LargeFile f;
        f.path = path;
        f.sizeBytes = mb50;
        return f;
    };
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        UserPaths::overrideHomeForTesting(homePath);
        const auto result = LargeFilesViewModel::trash(
            {file(own), file(locked1), file(locked2), file(homePath + QStringLiteral("/gone.mov"))}, {});
        const bool ok = result.removed == QSet<QString>{own} && result.movedBytes == mb50
            && result.failures.failedCount == 3 && result.failures.permissionFailedCount == 2
            && result.failures.permissionDenied;
        ::_exit(ok ? 0 : 10);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(QFile::exists(locked1) && QFile::exists(locked2));
    EXPECT_FALSE(QFile::exists(own));
}

// The stand-in cloud drive: only an uploaded local copy is freed, once at a time; success
// makes it cloud-only with a record, failure names the file.
TEST(LargeFilesViewModel, FreeingLocalCloudCopies)
{
    test::TestHome home;
    Harness h;
    using S = FakeCloudFileState::State;
    const QString local = sparse(home.file(QStringLiteral("Movies/local.mov")), mb50);
    const QString uploaded = sparse(home.file(QStringLiteral("Movies/uploaded.mov")), mb50 + 1);
    const QString pending = sparse(home.file(QStringLiteral("Movies/pending.mov")), mb50 + 2);
    const QString remote = sparse(home.file(QStringLiteral("Movies/remote.mov")), mb50 + 3);
    h.cloud->set(uploaded, S::downloadedUploaded);
    h.cloud->set(pending, S::downloadedNotUploaded);
    h.cloud->set(remote, S::cloudOnly);
    auto vm = h.make();
    vm->rescan();
    ASSERT_TRUE(waitScanned(*vm));
    for (const QString& p : {local, pending, remote})
        vm->toggle(p);
    EXPECT_EQ(vm->selectedICloudCount(), 2);

    for (const QString& p : {local, pending, remote}) {
        vm->removeDownload(p);
        EXPECT_TRUE(vm->removingDownload().isEmpty()) << p.toStdString();
    }
    h.cloud->hold(uploaded);
    vm->removeDownload(uploaded);
    vm->removeDownload(uploaded);
    EXPECT_EQ(vm->removingDownload(), QSet<QString>{uploaded});
    h.cloud->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->removingDownload().isEmpty(); }, 10000));
    EXPECT_EQ(h.cloud->evictions(), 1);
    const auto it = std::find_if(vm->largeFiles().begin(), vm->largeFiles().end(),
                                 [&](const LargeFile& f) { return f.path == uploaded; });
    ASSERT_NE(it, vm->largeFiles().end());
    EXPECT_EQ(it->iCloud, ICloudFileState::cloudOnly);
    EXPECT_EQ(it->sizeBytes, mb50 + 1);
    const std::vector<ActivityLog> records = h.store->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, QStringLiteral("清理"));
    EXPECT_EQ(records[0].title, QStringLiteral("移除 iCloud 下载"));
    EXPECT_EQ(records[0].detail, QStringLiteral("%@ · 本机释放 %@，文件仍在 iCloud\u001Fuploaded.mov\u001F50 MB"));
    EXPECT_EQ(records[0].pathList(), QStringList{QStringLiteral("~/Movies/uploaded.mov")});
    EXPECT_FALSE(vm->hasRemoveDownloadFailure());

    // A failure leaves the state as it was and names the file.
    const QString another = sparse(home.file(QStringLiteral("Movies/another.mov")), mb50 + 4);
    h.cloud->set(another, S::downloadedUploaded);
    h.cloud->failEvictionsWith(QStringLiteral("NSCocoaErrorDomain:256"));
    vm->rescan();
    ASSERT_TRUE(waitScanned(*vm));
    vm->removeDownload(another);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasRemoveDownloadFailure(); }, 10000));
    EXPECT_EQ(vm->removeDownloadFailure(), std::optional<QString>(QStringLiteral("another.mov")));
    EXPECT_TRUE(logText().contains(QStringLiteral("icloud_remove_download_failed error=NSCocoaErrorDomain:256")));
    EXPECT_EQ(h.store->recent().size(), 1u);
    vm->clearRemoveDownloadFailure();
    EXPECT_FALSE(vm->hasRemoveDownloadFailure());
}

// The program ends (a quit at logout) while files are being moved: the main thread never takes
// the result, and the view model goes at once. What was moved still gets its record.
TEST(LargeFilesViewModel, AQuitDuringTheMovesKeepsTheirRecord)
{
    test::TestHome home;
    Harness h;
    for (const char* name : {"a.mov", "b.mov"})
        sparse(home.file(QStringLiteral("Movies/") + QLatin1String(name)), mb50);
    QSemaphore entered;
    QSemaphore release;
    h.services.trash = [&](const QString& path) {
        entered.release();
        test::passGate(release);
        return SafeTrash::trash(path);
    };
    auto vm = h.make();
    vm->rescan();
    ASSERT_TRUE(waitScanned(*vm));
    for (const LargeFile& f : vm->largeFiles())
        vm->toggle(f.path);
    vm->deleteSelected();
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    release.release(2);
    vm.reset();  // no turn of the event loop in between

    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("Movies/a.mov"))));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("Movies/b.mov"))));
    const std::vector<ActivityLog> records = h.store->recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, QStringLiteral("删除大文件 %@ 项\u001F2"));
    EXPECT_EQ(records[0].pathList().size(), 2);
}

}  // namespace
}  // namespace hl
