// The onboarding's relaunch with the real program: the running copy ends and exactly one new
// copy runs as the main instance, with and without a tray that would keep a quit in the menu bar.
#include "tests/app/ChildProgram.h"
#include "tests/app/TrayHostFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using hl::test::ChildProgram;
using hl::test::hasEvent;

namespace {

// The pid of the process listening on the program's single-instance socket in `runtime`, or
// -1 when nobody listens there.
pid_t listenerPid(const QString& runtime)
{
    const QStringList sockets =
        QDir(runtime).entryList({QStringLiteral("harrowlight-*.sock")}, QDir::System | QDir::Files | QDir::Hidden);
    if (sockets.size() != 1)
        return -1;
    const QByteArray path = QFile::encodeName(runtime + u'/' + sockets.first());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    pid_t pid = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
            pid = credentials.pid;
    }
    ::close(fd);
    return pid;
}

pid_t waitForListenerOtherThan(const QString& runtime, pid_t old, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const pid_t pid = listenerPid(runtime);
        if (pid > 0 && pid != old)
            return pid;
        QThread::msleep(50);
    }
    return -1;
}

// The relaunched copy is started detached; as the subreaper of this test it becomes our child,
// so it can be ended by its pid and reaped.
class RelaunchedCopy {
public:
    RelaunchedCopy() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~RelaunchedCopy()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    void adopt(pid_t pid) { m_pid = pid; }
    // SIGTERM, then the exit status within `timeoutMs`; false when it did not end.
    bool terminate(int timeoutMs = 8000)
    {
        if (m_pid <= 0 || ::kill(m_pid, SIGTERM) != 0)
            return false;
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

private:
    pid_t m_pid = -1;
};

// Relaunches `program` and checks that it ended and exactly one new main instance runs.
void expectOneRelaunchedProgram(ChildProgram& program, RelaunchedCopy& relaunched,
                                const QByteArray& command = "relaunch")
{
    const QString runtime = program.environmentValue(QStringLiteral("XDG_RUNTIME_DIR"));
    const pid_t old = pid_t(program.pid());
    ASSERT_EQ(listenerPid(runtime), old);
    ASSERT_EQ(program.command(command), QByteArray("relaunch-requested"));

    // The running copy really ends (no menu-bar-only mode) ...
    ASSERT_TRUE(program.waitForExit(10000)) << "the relaunching copy kept running";
    EXPECT_EQ(program.exitCode(), 0);
    // ... and the new one takes over the socket instead of handing over to the old one.
    const pid_t fresh = waitForListenerOtherThan(runtime, old, 15000);
    ASSERT_GT(fresh, 0) << "nothing runs after the relaunch";
    relaunched.adopt(fresh);
    EXPECT_EQ(::kill(fresh, 0), 0);
    // The new copy listens before its launch line reaches the shared log.
    QStringList events = program.events();
    for (QDeadlineTimer launched(5000);
         events.filter(QStringLiteral("application_launched")).size() < 2 && !launched.hasExpired();
         events = program.events())
        QThread::msleep(50);
    EXPECT_TRUE(hasEvent(events, QStringLiteral("application_relaunch_requested")));
    EXPECT_EQ(events.filter(QStringLiteral("application_launched")).size(), 2);

    // It is the one main instance: a further start hands over to it and ends.
    const qsizetype shown = events.filter(QStringLiteral("main_window_requested")).size();
    EXPECT_EQ(program.runSecondCopy(), 0);
    QDeadlineTimer deadline(5000);
    while (program.events().filter(QStringLiteral("main_window_requested")).size() == shown && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(program.events().filter(QStringLiteral("main_window_requested")).size(), shown + 1);
    EXPECT_EQ(listenerPid(runtime), fresh);
    EXPECT_EQ(program.events().filter(QStringLiteral("application_launched")).size(), 2);

    EXPECT_TRUE(relaunched.terminate());
}

}  // namespace

TEST(Relaunch, WithoutATrayTheNewCopyBecomesTheMainInstance)
{
    RelaunchedCopy relaunched;
    ChildProgram program;
    ASSERT_TRUE(program.start());
    expectOneRelaunchedProgram(program, relaunched);
}

// The new copy starts while the old one is still at work: it must wait for it to go, not hand
// over to it and end.
TEST(Relaunch, ANewCopyMeetingTheBusyOldOneTakesOverOnceItIsGone)
{
    RelaunchedCopy relaunched;
    ChildProgram program;
    ASSERT_TRUE(program.start());
    expectOneRelaunchedProgram(program, relaunched, "relaunch-busy");
}

namespace {

class RelaunchWithTray : public hl::test::TrayHostFixture {};

}  // namespace

// With the menu-bar icon on, a plain quit only hides the program in the tray: the relaunch
// must end it all the same, or the old copy stays beside (or instead of) the new one.
TEST_F(RelaunchWithTray, TheOldCopyEndsAndTheNewOneIsTheMainInstance)
{
    RelaunchedCopy relaunched;
    ChildProgram program(QStringLiteral("xcb"));
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.command("state").startsWith("state visible=1 tray=1"));
    expectOneRelaunchedProgram(program, relaunched);
}
