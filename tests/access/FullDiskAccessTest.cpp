// The Full Disk Access probe: the platform answer, a swapped probe file, and the logged events.
#include "access/FullDiskAccess.h"
#include "services/TrashFailure.h"

#include "core/DiagnosticLog.h"

#include "QtPrinters.h"
#include "TempTree.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hl;

namespace {

// Lines the process-wide log gained since construction.
struct LogTail {
    // Measured when the object is made, so place it directly before the calls whose lines are
    // wanted. Later lines keep counting until the object is replaced by a new one.
    qint64 start = size();
    static qint64 size()
    {
        // Lines may still be waiting in the logger. Without the flush an earlier line could reach
        // the file after the size was taken and be counted as new.
        DiagnosticLog::store().flush();
        return QFile(DiagnosticLog::store().currentFilePath()).size();
    }
    QString lines() const
    {
        DiagnosticLog::store().flush();
        QFile f(DiagnosticLog::store().currentFilePath());
        // A log that cannot be opened reads as no new lines.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(start);
        return QString::fromUtf8(f.readAll());
    }
};

// Restores the platform environment after each test.
struct EnvironmentGuard {
    // Keeps the environment from before the test. A test may install further ones while the guard
    // lives, and the destructor still returns to this first one.
    FullDiskAccess::Environment previous;
    explicit EnvironmentGuard(FullDiskAccess::Environment e) : previous(FullDiskAccess::setEnvironmentForTesting(std::move(e))) {}
    ~EnvironmentGuard() { FullDiskAccess::setEnvironmentForTesting(previous); }
};

// Starts from the default environment and changes only the probe path, so the other behaviour
// stays as the platform defines it.
FullDiskAccess::Environment withProbe(const QString& path)
{
    FullDiskAccess::Environment e = FullDiskAccess::defaultEnvironment();
    e.probePath = path;
    return e;
}

}  // namespace

TEST(FullDiskAccess, LinuxHasNoGateAndReportsGranted)
{
    EnvironmentGuard guard(FullDiskAccess::defaultEnvironment());
    LogTail tail;
    EXPECT_TRUE(FullDiskAccess::isGranted());
    // Both entry points give the same answer, but only the first writes to the log; the missing
    // file test below shows the second one staying silent.
    EXPECT_TRUE(ProtectedDataAccess::isGranted());
    EXPECT_TRUE(tail.lines().contains(QStringLiteral("[DEBUG] [permission] full_disk_access_checked granted=true")));
}

TEST(FullDiskAccess, ReadableProbeFileIsGranted)
{
    QTemporaryDir dir;
    QFile probe(dir.filePath(QStringLiteral("TCC.db")));
    // Opening for writing creates the file, and its zero bytes are enough: being able to open it
    // is what counts, not what it holds.
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.close();
    EnvironmentGuard guard(withProbe(probe.fileName()));
    EXPECT_TRUE(FullDiskAccess::isGranted());
    EXPECT_TRUE(ProtectedDataAccess::isGranted());
}

TEST(FullDiskAccess, MissingProbeFileIsNotGrantedAndLoggedOnlyByTheLoudProbe)
{
    QTemporaryDir dir;
    EnvironmentGuard guard(withProbe(dir.filePath(QStringLiteral("absent.db"))));
    LogTail tail;
    EXPECT_FALSE(FullDiskAccess::isGranted());
    QString lines = tail.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("[ERROR] [permission] full_disk_access_probe_missing")));
    // A missing file is reported by its own event, in place of the usual one that carries the
    // answer.
    EXPECT_FALSE(lines.contains(QStringLiteral("full_disk_access_checked")));

    // A fresh tail starts after the lines of the loud probe, so anything it sees would come from
    // the silent one.
    LogTail silent;
    EXPECT_FALSE(ProtectedDataAccess::isGranted());
    EXPECT_TRUE(silent.lines().isEmpty());
}

TEST(FullDiskAccess, UnreadableProbeFileIsNotGrantedWithErrorCode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TCC.db"));
    QFile probe(path);
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    // A temporary folder is created closed to other users. Opening it up lets the child reach the
    // file, so that the refusal comes from the file's own 0600 mode.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    // Installed before the fork, so the child inherits the swapped path in its copy of the memory.
    EnvironmentGuard guard(withProbe(path));
    // As root every file is readable; the unprivileged child sees what a denied user sees.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to be changed first: once the user is no longer root, the process may not
        // change its group. Status 3 means the drop failed, 1 that access was reported as granted
        // and 0 that it was denied. Ending through _exit keeps the child out of the parent's
        // cleanup and the rest of the test run.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // Only the silent probe here: the logger's worker thread does not exist in a child.
        ::_exit(ProtectedDataAccess::isGranted() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only when the child ended normally, not when a signal killed
    // it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FullDiskAccess, FailedOpenLogsDomainAndCode)
{
    // A path below a regular file exists for no one: the open fails with ENOTDIR.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The probe path runs through "plain" as if it were a folder. Unlike a file that is merely
    // absent, this is logged as a check with an error.
    EnvironmentGuard guard(withProbe(file.fileName() + QStringLiteral("/TCC.db")));
    LogTail tail;
    EXPECT_FALSE(FullDiskAccess::isGranted());
    // The match covers the order of the fields as well as their values. On Linux ENOTDIR is 20, so
    // the line holds error_code=20 followed by the domain and the answer.
    EXPECT_TRUE(tail.lines().contains(
        QStringLiteral("full_disk_access_checked error_code=%1 error_domain=NSPOSIXErrorDomain granted=false").arg(ENOTDIR)));
}

TEST(FullDiskAccess, InjectedAnswerIsSeenAtOnce)
{
    FullDiskAccess::Environment e = FullDiskAccess::defaultEnvironment();
    // A fixed answer stands in for the probe and reaches both entry points. The logged line then
    // has no error fields, only the answer.
    e.answer = false;
    EnvironmentGuard guard(e);
    LogTail tail;
    EXPECT_FALSE(FullDiskAccess::isGranted());
    EXPECT_FALSE(ProtectedDataAccess::isGranted());
    EXPECT_TRUE(tail.lines().contains(QStringLiteral("full_disk_access_checked granted=false")));
    e.answer = true;  // a grant made meanwhile shows on the next call: nothing is cached
    FullDiskAccess::setEnvironmentForTesting(e);
    EXPECT_TRUE(FullDiskAccess::isGranted());
}

TEST(FullDiskAccess, SettingsPaneTriesBothUrlsAndLogsTheOutcome)
{
    // The hook writes here by reference, so the list is declared before the guard and is still
    // alive until the hook has been taken out again.
    QStringList tried;
    FullDiskAccess::Environment e = FullDiskAccess::defaultEnvironment();
    // Refusing every address makes the code go on to the next, so two attempts are recorded before
    // the failure is logged.
    e.openUrl = [&](const QUrl& url) {
        tried << url.toString();
        return false;
    };
    EnvironmentGuard guard(e);
    LogTail tail;
    FullDiskAccess::openSystemSettings();
    EXPECT_EQ(tried.size(), 2);
    const QString lines = tail.lines();
    EXPECT_LT(lines.indexOf(QStringLiteral("full_disk_access_settings_requested")),
              lines.indexOf(QStringLiteral("full_disk_access_settings_open_failed")));
    EXPECT_FALSE(lines.contains(QStringLiteral("full_disk_access_settings_opened")));

    tried.clear();
    e.openUrl = [&](const QUrl& url) {
        tried << url.toString();
        return true;
    };
    // The guard was given a copy of the environment, so changing the local one has no effect until
    // it is installed again.
    FullDiskAccess::setEnvironmentForTesting(e);
    LogTail second;
    FullDiskAccess::openSystemSettings();
    // An address that opens ends the attempts, so only the first of the list is tried.
    EXPECT_EQ(tried, QStringList{FullDiskAccessSettings::urls.first()});
    EXPECT_EQ(second.lines().count(QStringLiteral("full_disk_access_settings_opened")), 1);
}

TEST(FullDiskAccess, RelaunchTerminatesEvenWhenTheNewInstanceFailed)
{
    int terminated = 0;
    FullDiskAccess::Environment e = FullDiskAccess::defaultEnvironment();
    e.launchNewInstance = [](QString* message) {
        *message = QStringLiteral("no such program");
        return false;
    };
    // Counts the request instead of ending the process, which would take the test program with it.
    e.terminate = [&] { ++terminated; };
    EnvironmentGuard guard(e);
    LogTail tail;
    FullDiskAccess::relaunch();
    // A launch that fails is logged as an error, but the running program is still asked to end.
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(tail.lines().contains(QStringLiteral("[ERROR] [lifecycle] application_relaunch_failed")));

    e.launchNewInstance = [](QString*) { return true; };
    FullDiskAccess::setEnvironmentForTesting(e);
    LogTail ok;
    FullDiskAccess::relaunch();
    // The counter was not reset, so two means one termination for each of the two relaunches.
    EXPECT_EQ(terminated, 2);
    EXPECT_TRUE(ok.lines().contains(QStringLiteral("[NOTICE] [lifecycle] application_relaunch_requested")));
}

// The relaunch starts whatever lies at the program's path by then: only when nobody but root and
// the user could have put it there.
TEST(FullDiskAccess, RelaunchStartsOnlyAProgramNobodyElseCouldHavePlaced)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The two rounds differ in the mode of the folder around the program. The private folder comes
    // first and shows that the driver can be relaunched at all, which gives the refusal in the
    // second round its meaning.
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "in a folder others can write" : "in the user's own folder");
        const QString name = QLatin1String(open ? "open" : "own");
        const QString folder = dir.filePath(name);
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
        const QString driver = folder + QStringLiteral("/relaunch_driver");
        // Each round runs its own copy, since the folder being judged is the one the running
        // program lies in.
        ASSERT_TRUE(QFile::copy(QStringLiteral(HL_RELAUNCH_DRIVER), driver));
        ASSERT_EQ(::chmod(QFile::encodeName(driver).constData(), 0755), 0);
        if (open) {
            // Set by chmod because mkdir has its mode cut by the process's mask: with a mask of
            // 022, asking for 0777 would give 0755, and the folder would not be open to others.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        }
        const QString home = dir.filePath(QStringLiteral("home-") + name);
        ASSERT_EQ(::mkdir(QFile::encodeName(home).constData(), 0700), 0);
        // A separate mark for each round, so one left by the first round cannot be mistaken for a
        // start in the second.
        const QString mark = dir.filePath(QStringLiteral("relaunched-") + name);

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Passed through the environment, which the driver receives here and the copy it starts
        // can inherit, so that copy knows where to leave its mark.
        environment.insert(QStringLiteral("HL_RELAUNCH_MARK"), mark);
        process.setProcessEnvironment(environment);
        process.start(driver, {QStringLiteral("relaunch"), home});
        ASSERT_TRUE(process.waitForFinished(30000));
        // The driver reports on its standard output whether the new copy was started or refused.
        // Trimming removes the line end before the exact comparison.
        const QString answer = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        if (answer == u"started") {
            // The new copy writes its mark and ends by itself; waited for also when it should
            // not have started, so it is gone before its folder is.
            QDeadlineTimer deadline(30000);
            while (!QFile::exists(mark) && !deadline.hasExpired())
                QThread::msleep(20);
        }
        if (open) {
            EXPECT_EQ(answer, QStringLiteral("refused: could not start ") + driver);
            // The answer alone is the driver's word. The absent mark shows that no copy ran.
            EXPECT_FALSE(QFile::exists(mark));
        } else {
            EXPECT_EQ(answer, QStringLiteral("started"));
            EXPECT_TRUE(QFile::exists(mark));
        }
    }
}
