// The login agent's program, run from fixture bundles whose main program is a small compiled
// stand-in: what the main program receives, how long the agent stays, its messages (standard
// error carries the system log's lines) and its exit status. The program is the test build of
// the agent (the same code, its delays shortened: a second's stay, retries 200 ms apart), so a
// run takes a second or two rather than ten.
#include "AgentFixture.h"
#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using hl::test::AgentBundle;

namespace {

// The stay and the retry delay the runs are given; the watchdog stays at its 35 s.
constexpr qint64 kStayMs = 1000;
constexpr qint64 kRetryMs = 200;

struct Line {
    qint64 at;  // ms from the agent's start to its writing of the line
    QString text;
};

struct AgentRun {
    int status = -1;
    qint64 elapsed = 0;
    QList<Line> lines;

    QStringList texts() const
    {
        QStringList out;
        for (const Line& line : lines)
            out << line.text;
        return out;
    }
};

qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Runs `program` to its end with the fake main's record in `record`.
// Its standard error is a datagram socket whose every message the kernel stamps with the time it
// was written: the system log writes each line at once, so a line's time is when the agent wrote
// it, however late this busy test gets round to reading it (lines read together from a pipe
// would all seem to arrive at once).
AgentRun runAgent(const QString& program, const QString& record, const QProcessEnvironment& extra = {})
{
    AgentRun run;
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, channel) != 0) {
        ADD_FAILURE() << "no socket pair";
        return run;
    }
    const int on = 1;
    if (::setsockopt(channel[0], SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        ADD_FAILURE() << "no time stamps";
        ::close(channel[0]);
        ::close(channel[1]);
        return run;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HL_FAKE_MAIN_RECORD"), record);
    env.remove(QStringLiteral("HARROWLIGHT_BACKGROUND_LAUNCH"));
    env.insert(QStringLiteral("HL_TEST_AGENT_TIMING"), QStringLiteral("%1,%2,35000").arg(kStayMs).arg(kRetryMs));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setStandardErrorFile(QProcess::nullDevice());
    const int writer = channel[1];
    // After QProcess has set up the child's channels: dup2 leaves the copy open across exec.
    process.setChildProcessModifier([writer] { ::dup2(writer, STDERR_FILENO); });
    QElapsedTimer clock;
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);  // the clock of the kernel's stamps
    clock.start();
    process.start();
    ::close(writer);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << "the agent did not start";
        ::close(channel[0]);
        return run;
    }
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the agent did not end";
    }
    run.elapsed = clock.elapsed();
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Everything the agent wrote waits in the socket, each write with its stamp.
    QByteArray pending;
    for (;;) {
        char data[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        iovec part{data, sizeof data};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(channel[0], &message, MSG_DONTWAIT);
        if (got <= 0)
            break;
        qint64 at = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp;
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                at = (nanoseconds(stamp) - nanoseconds(started)) / 1'000'000;
            }
        EXPECT_GE(at, 0) << "a message without its time";
        pending.append(data, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            // "app.qtz.Harrowlight.agent[pid]: [launch] message"
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const qsizetype tag = line.indexOf(QLatin1String(": [launch] "));
            run.lines << Line{at, tag >= 0 ? line.mid(tag + 11) : line};
        }
    }
    ::close(channel[0]);
    return run;
}

QStringList records(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A bundle with the agent and the stand-in main program. The agent starts a main program only
// where one may be named for later (nothing below /tmp): a bundle whose main program is to start
// lies in a LaterDir, one whose main program never starts may lie in a plain temporary folder.
template <class Dir = hl::test::LaterDir>
struct Installed : hl::test::BasicAgentBundle<Dir> {
    explicit Installed(const QString& name = QStringLiteral("Fix $ture \"q\" 'a' %d.app"))
        : hl::test::BasicAgentBundle<Dir>(name)
    {
        EXPECT_TRUE(this->writeInfoPlist(this->uniqueIdentifier()));
        EXPECT_TRUE(this->install(QStringLiteral(HL_TEST_AGENT_PATH), agent()));
        EXPECT_TRUE(this->install(QStringLiteral(HL_FAKE_MAIN_PATH), this->macos(QStringLiteral("harrowlight"))));
    }
    QString agent() const { return this->macos(QStringLiteral("harrowlight-agent")); }
    QString record() const { return this->dir.filePath(QStringLiteral("record.txt")); }
};
// A bundle whose main program the agent does not start (it runs already, it is gone, the agent
// lies outside the bundle).
using Unopened = Installed<hl::test::TempDir>;

// Without a LaterDir (not root, and the temporary folder below /tmp) the test cannot run.
#define REQUIRE_LATER_PLACE()                                                                      \
    if (!hl::test::laterPlaceMissing().isEmpty())                                                  \
    GTEST_SKIP() << "needs root to mount a place for programs named for later: "                  \
                 << qPrintable(hl::test::laterPlaceMissing())

}  // namespace

TEST(AgentProgram, OpensItsBundlesMainProgramInTheBackgroundAndStaysItsMinimum)
{
    REQUIRE_LATER_PLACE();
    Installed<> fixture;
    // Started through a link from elsewhere, as a desktop entry might: the link is resolved
    // before the bundle is looked for.
    const QString link = fixture.dir.filePath(QStringLiteral("agent-link"));
    ASSERT_TRUE(QFile::link(fixture.agent(), link));

    const AgentRun run = runAgent(link, fixture.record());
    EXPECT_EQ(run.status, 0);
    EXPECT_GE(run.elapsed, kStayMs);
    EXPECT_EQ(run.texts(), QStringList{QStringLiteral("Harrowlight opened in background mode")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !records(fixture.record()).isEmpty(); }, 5000));
    EXPECT_EQ(records(fixture.record()), QStringList{QStringLiteral("start arg=--harrowlight-background-agent env=1")});
}

TEST(AgentProgram, LeavesARunningMainProgramAlone)
{
    Unopened fixture;
    QProcess main;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HL_FAKE_MAIN_RECORD"), fixture.record());
    env.insert(QStringLiteral("HL_FAKE_MAIN_STAY_MS"), QStringLiteral("60000"));
    main.setProcessEnvironment(env);
    main.start(fixture.macos(QStringLiteral("harrowlight")), {});
    ASSERT_TRUE(main.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return records(fixture.record()).size() == 1; }, 5000));

    const AgentRun run = runAgent(fixture.agent(), fixture.record());
    main.kill();
    main.waitForFinished();
    EXPECT_EQ(run.status, 0);
    EXPECT_GE(run.elapsed, kStayMs);
    EXPECT_EQ(run.texts(), QStringList{QStringLiteral("Harrowlight is already running")});
    // Only the start the test made.
    EXPECT_EQ(records(fixture.record()), QStringList{QStringLiteral("start env=<unset>")});
}

TEST(AgentProgram, OutsideABundleItExitsOne)
{
    for (const char* place : {"Contents", "Contents/MacOS/sub"}) {
        SCOPED_TRACE(place);
        Unopened fixture;
        const QString agent = fixture.bundle + u'/' + QLatin1String(place) + QStringLiteral("/harrowlight-agent");
        ASSERT_TRUE(AgentBundle::install(QStringLiteral(HL_TEST_AGENT_PATH), agent));
        const AgentRun run = runAgent(agent, fixture.record());
        EXPECT_EQ(run.status, 1);
        EXPECT_GE(run.elapsed, kStayMs);
        EXPECT_EQ(run.texts(), QStringList{QStringLiteral("Cannot resolve the containing Harrowlight application")});
        EXPECT_TRUE(records(fixture.record()).isEmpty());
    }
}

TEST(AgentProgram, AMainProgramThatCannotStartIsTriedFiveTimesADelayApart)
{
    // Would start but for what each case does to it: in a LaterDir, so the reason is the case's.
    REQUIRE_LATER_PLACE();
    const struct {
        const char* name;
        std::function<bool(const Installed<>&, const QString& main)> arrange;
        const char* reason;  // in the last line, when given
    } cases[] = {
        {"missing", [](const Installed<>&, const QString& main) { return QFile::remove(main); }, nullptr},
        {"not executable",
         [](const Installed<>&, const QString& main) {
             return QFile::setPermissions(main, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         },
         nullptr},
        // Anybody could have put that program there: it would run with the user's rights.
        {"in a folder others can write",
         [](const Installed<>& fixture, const QString&) {
             return ::chmod(QFile::encodeName(fixture.bundle + QStringLiteral("/Contents")).constData(), 0777) == 0;
         },
         "/Contents writable by others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installed<> fixture;
        const QString main = fixture.macos(QStringLiteral("harrowlight"));
        ASSERT_TRUE(c.arrange(fixture, main));
        const AgentRun run = runAgent(fixture.agent(), fixture.record());
        EXPECT_EQ(run.status, 1);
        EXPECT_GE(run.elapsed, kStayMs);
        ASSERT_EQ(run.lines.size(), 5) << run.texts().join(u'\n').toStdString();
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(run.lines[i].text.startsWith(QStringLiteral("Open attempt %1 failed: ").arg(i + 1)))
                << run.lines[i].text.toStdString();
        EXPECT_TRUE(run.lines[4].text.startsWith(QStringLiteral("Unable to open Harrowlight: ")));
        if (c.reason) {
            EXPECT_TRUE(run.lines[4].text.endsWith(QLatin1String(c.reason))) << run.lines[4].text.toStdString();
        }
        for (int i = 1; i < 5; ++i)
            EXPECT_GE(run.lines[i].at - run.lines[i - 1].at, kRetryMs - 20) << "retry " << i;
        EXPECT_TRUE(records(fixture.record()).isEmpty());
    }
}

TEST(AgentProgram, TheWatchdogExitsOneWithoutWaitingOutTheMinimumLifetime)
{
    Unopened fixture;
    ASSERT_TRUE(QFile::remove(fixture.macos(QStringLiteral("harrowlight"))));
    // A minute of minimum lifetime, the watchdog after 1.5 s.
    QProcessEnvironment timing;
    timing.insert(QStringLiteral("HL_TEST_AGENT_TIMING"), QStringLiteral("60000,2000,1500"));
    const AgentRun run = runAgent(fixture.agent(), fixture.record(), timing);
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(run.elapsed, 60'000);
    ASSERT_FALSE(run.lines.isEmpty());
    EXPECT_EQ(run.lines.back().text, QStringLiteral("Timed out while opening Harrowlight"));
    EXPECT_EQ(run.lines.front().text.left(17), QStringLiteral("Open attempt 1 fa"));
}

// The agent starts at login what lies in its bundle by then. A bundle below a sticky folder
// anybody can write (a download in /tmp) may hold another user's program once the user's copy
// went: it is never started, though nobody else could have changed it while it was there.
TEST(AgentProgram, AMainProgramBelowAStickyFolderIsNotStarted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a root-owned sticky folder";
    REQUIRE_LATER_PLACE();
    Installed<> fixture;
    const QString sticky = QFileInfo(fixture.bundle).path();
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const AgentRun run = runAgent(fixture.agent(), fixture.record());
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.lines.isEmpty());
    EXPECT_EQ(run.lines.back().text,
              QStringLiteral("Unable to open Harrowlight: not started, %1 writable by others").arg(sticky))
        << run.texts().join(u'\n').toStdString();
    EXPECT_TRUE(records(fixture.record()).isEmpty());
}
