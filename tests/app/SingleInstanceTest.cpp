// Claiming the single-instance socket when starts race each other or meet a quitting run.
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

using namespace hl;

namespace {

// Gives back a descriptor holding an exclusive lock, or -1 when the file can't be opened or the
// lock is taken. The caller owns it, and closing it drops the lock. flock ties a lock to one open
// of the file, so a lock held elsewhere in this same process conflicts too, which lets these tests
// probe an instance living beside them.
int lockedFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a held lock fail at once; without it the probe would block until the holder
    // let go.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Tests the lock by taking it and giving it straight back. A file that can't be opened also counts
// as not free, and an absent one is created.
bool lockIsFree(const QString& path)
{
    const int fd = lockedFile(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The socket file appears at bind, which fails if the path already exists. After listen, callers
// can connect even before anyone accepts them. The caller closes the descriptor and unlinks the
// path.
int listeningSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Waits up to 15 seconds for a whole line, but stops early once the process has ended. What comes
// back may then be empty, so the caller's comparison fails instead of the test hanging.
QByteArray readLine(QProcess& process)
{
    QDeadlineTimer deadline(15000);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(100);
    return process.readLine().trimmed();
}

}  // namespace

TEST(SingleInstance, FourSimultaneousStartsMakeOneMainInstance)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.sock");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HL_TEST_HOME"), dir.path());
    // A race may not show in one try. Every round uses the same path, so later ones also meet
    // whatever the earlier ones left there.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 4; ++i) {
            auto start = std::make_unique<QProcess>();
            start->setProcessEnvironment(environment);
            start->setProgram(QStringLiteral(HL_CLAIM_PROBE_PATH));
            start->setArguments({path});
            starts.push_back(std::move(start));
        }
        for (auto& start : starts) {
            start->start();
            // Each probe must be up and waiting before any is told to go, or the time a process
            // takes to start would spread the claims apart.
            ASSERT_EQ(readLine(*start), QByteArray("waiting"));
        }
        // All four claim at the same moment.
        for (auto& start : starts)
            start->write("go\n");
        // No event loop runs here, so the wait is what pushes the buffered line out to each probe.
        for (auto& start : starts)
            start->waitForBytesWritten(1000);
        QStringList roles;
        // All roles are read while the input channels are still open: a main instance ended too
        // early could let a slower start become a second one.
        for (auto& start : starts)
            roles << QString::fromLatin1(readLine(*start));
        EXPECT_EQ(roles.count(QStringLiteral("primary")), 1) << "try " << attempt << ": " << roles.join(u' ').toStdString();
        EXPECT_EQ(roles.count(QStringLiteral("secondary")), 3) << "try " << attempt << ": " << roles.join(u' ').toStdString();
        // The main instances end when their input closes; the others have ended already.
        for (auto& start : starts) {
            start->closeWriteChannel();
            if (!start->waitForFinished(5000)) {
                start->kill();
                start->waitForFinished(2000);
            }
        }
    }
}

TEST(SingleInstance, AStartDuringAQuitWaitsForThatRunToGoAndTakesOver)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.sock");
    SingleInstance start(path);
    // A run on its way out: it holds the lock and still has its socket, but hangs up on every
    // caller without answering; 600 ms later its socket is gone and then its lock.
    const int lock = lockedFile(start.lockPath());
    ASSERT_GE(lock, 0);
    const int listener = listeningSocket(path);
    ASSERT_GE(listener, 0);
    // Started before the quitting run's thread, whose 900 ms count from its own start: however
    // late this thread gets to its claim on a busy machine, the lock is let go no sooner.
    QElapsedTimer waited;
    waited.start();
    std::thread quitting([listener, lock, path] {
        QElapsedTimer clock;
        clock.start();
        // The 20 ms poll limit lets the loop notice its end even when nobody calls.
        while (clock.elapsed() < 600) {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 20) > 0) {
                const int caller = ::accept(listener, nullptr, nullptr);
                if (caller >= 0)
                    ::close(caller);
            }
        }
        ::close(listener);
        ::unlink(QFile::encodeName(path).constData());
        ::usleep(300 * 1000);
        ::close(lock);
    });
    const SingleInstance::Role role = start.claim();
    // Taken before the join, which could otherwise add the thread's remaining time and hide an
    // early takeover.
    const qint64 elapsed = waited.elapsed();
    quitting.join();
    EXPECT_EQ(role, SingleInstance::Role::Primary);
    // The lock goes after 600 + 300 = 900 ms, less 50 ms of slack. Taking over as soon as the
    // socket vanished would give about 600 and fail.
    EXPECT_GE(elapsed, 850) << "took over before the quitting run let go of its lock";
    // The quitting run unlinked its own socket, so this one was made by the claim.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(lockIsFree(start.lockPath())) << "the main instance holds the lock for its run";
}

TEST(SingleInstance, ReleaseDropsTheSocketAtOnceAndTheLockWithTheInstance)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.sock");
    auto instance = std::make_unique<SingleInstance>(path);
    ASSERT_EQ(instance->claim(), SingleInstance::Role::Primary);
    // Copied out because it is still needed after the instance is destroyed.
    const QString lockPath = instance->lockPath();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(lockIsFree(lockPath));

    instance->release();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(lockIsFree(lockPath)) << "a quitting run still counts as running";

    instance.reset();
    EXPECT_TRUE(lockIsFree(lockPath));
    // The next start is the main instance at once.
    SingleInstance next(path);
    EXPECT_EQ(next.claim(), SingleInstance::Role::Primary);
}

// With something else at the lock path, the claim must end as Standalone, leaving no socket and
// creating nothing through a link.
TEST(SingleInstance, ALockPathThatIsNotAPlainFileOfOursIsNotUsed)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.sock");
    const QString target = dir.path() + QStringLiteral("/elsewhere");
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
    };
    const std::vector<Case> cases = {
        {"link to a file", [&target](const QString& lock) {
             QFile file(target);
             return file.open(QIODevice::WriteOnly) && QFile::link(target, lock);
         }},
        {"dangling link", [&target](const QString& lock) { return QFile::link(target + QStringLiteral("-none"), lock); }},
        {"folder", [](const QString& lock) { return QDir().mkpath(lock); }},
    };
    for (const Case& c : cases) {
        SingleInstance instance(path);
        // Clears the previous case: remove takes a link itself and not its target, and the next
        // line takes a folder.
        QFile::remove(instance.lockPath());
        QDir(instance.lockPath()).removeRecursively();
        ASSERT_TRUE(c.make(instance.lockPath())) << c.name;
        EXPECT_EQ(instance.claim(), SingleInstance::Role::Standalone) << c.name;
        EXPECT_FALSE(QFile::exists(path)) << c.name;
        // Only the dangling link can fail this: opening it with a plain O_CREAT would make the
        // file it names.
        EXPECT_FALSE(QFile::exists(target + QStringLiteral("-none"))) << c.name << ": created through the link";
        QFile::remove(instance.lockPath());
        QDir(instance.lockPath()).removeRecursively();
    }
}
