// The helper as a program: its command line, and its server on a socket handed over as
// descriptor 3, called by the test client at uid 1000 (and by others it must refuse), with a
// stand-in for polkit's authority on a private bus.
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "RemovalFixture.h"
#include "helper/Server.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace hl::test::helper;

namespace {

const QString helperProgram = QStringLiteral(HL_HELPER_PROGRAM);
const QString testDaemon = QStringLiteral(HL_HELPER_TEST_DAEMON);
const QString testClient = QStringLiteral(HL_HELPER_TEST_CLIENT);
const QString testForker = QStringLiteral(HL_HELPER_TEST_FORKER);
const QString testPreload = QStringLiteral(HL_HELPER_TEST_PRELOAD);
const QString testAuthority = QStringLiteral(HL_HELPER_TEST_AUTHORITY);
constexpr gid_t adminGroup = 4242;

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program as `uid` with `groups` (root stays root when uid is 0).
Outcome runAs(const QString& program, const QStringList& args, uid_t uid, std::vector<gid_t> groups = {},
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setChildProcessModifier([uid, groups] {
        if (uid == 0)
            return;
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(99);
    });
    p.start(program, args);
    p.waitForFinished(60000);
    return Outcome{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// polkit's stand-in on a private bus, answering from a file the test may rewrite ("yes", "no",
// "dismissed", "error", "shape"); with `serve` false the bus has no authority at all.
class TestAuthority {
public:
    explicit TestAuthority(const QByteArray& word = "yes", bool serve = true)
    {
        answer(word);
        if (!hl::test::startPrivateBus(m_bus, m_dir, &m_address))
            return;
        if (!serve) {
            m_ready = true;
            return;
        }
        m_authority.start(testAuthority, {QString::fromUtf8(m_address), m_dir.filePath(QStringLiteral("answer")),
                                          m_dir.filePath(QStringLiteral("asked"))});
        m_ready = m_authority.waitForReadyRead(10000) && m_authority.readLine().trimmed() == "ready";
    }
    ~TestAuthority()
    {
        for (QProcess* p : {&m_authority, &m_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    bool ready() const { return m_ready; }
    QByteArray address() const { return m_address; }
    // The next question is left unanswered until released (or a minute has passed); true once
    // the authority has said so.
    bool hold() { return tell("hold") == "holding"; }
    // Waits for a question to be held; the pid asking, or 0 when none was within 20 s.
    qint64 waitHeld()
    {
        const QByteArray line = saidLine();
        return line.startsWith("held pid=") ? line.mid(9).toLongLong() : 0;
    }
    void release(const QByteArray& word) { tell("release " + word); }
    // Every later question about the processes of `uid` is left unanswered, as prompts nobody
    // answers, until `releaseAll`; true once the authority has said so.
    bool holdUser(uid_t uid) { return tell("hold-user " + QByteArray::number(uid)) == "holding"; }
    // Answers every held question with `word` and holds nobody's any more.
    void releaseAll(const QByteArray& word) { tell("release-all " + word); }
    // Every later question about the processes of `uid` is answered `word` after `ms`, as by an
    // agent of that user's own; true once the authority has said so.
    bool answerUser(uid_t uid, int ms, const QByteArray& word)
    {
        return tell("answer-user " + QByteArray::number(uid) + ' ' + QByteArray::number(ms) + ' ' + word) == "answering";
    }
    // Every later question takes `ms` to be looked at, one after another, as polkit's own work
    // on each does; true once the authority has said so.
    bool busy(int ms) { return tell("busy " + QByteArray::number(ms)) == "busy"; }
    void answer(const QByteArray& word) const { writeFile(m_dir.filePath(QStringLiteral("answer")), word); }
    // The questions asked so far, oldest first.
    QList<QJsonObject> asked() const
    {
        QFile file(m_dir.filePath(QStringLiteral("asked")));
        QList<QJsonObject> lines;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    lines.append(QJsonDocument::fromJson(line).object());
        return lines;
    }

private:
    QByteArray tell(const QByteArray& command)
    {
        m_authority.write(command + '\n');
        m_authority.waitForBytesWritten(5000);
        const bool says = command == "hold" || command.startsWith("hold-user ") || command.startsWith("answer-user ") || command.startsWith("busy ");
        return says ? saidLine() : QByteArray();
    }
    // The authority's next line on its standard output, waited for up to 20 s.
    QByteArray saidLine()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_authority.canReadLine() && std::chrono::steady_clock::now() < until)
            m_authority.waitForReadyRead(100);
        return m_authority.readLine().trimmed();
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_authority;
    QByteArray m_address;
    bool m_ready = false;
};

struct DaemonSetup {
    int idleMs = 60000;
    int measureMs = 0;
    int readMs = 700;
    // How long a request may wait for the authority in all (0: the helper's own, minutes).
    int patienceMs = 0;
    // A user's share of requests open (0: the helper's own).
    int requestsPerUser = 0;
    // The authority to ask; none: one of its own that allows everything.
    const TestAuthority* authority = nullptr;
    // Descriptor limits set before the daemon starts (0: inherited).
    rlim_t softFiles = 0;
    rlim_t hardFiles = 0;
    // Descriptors left free when it starts serving (-1: all it may have).
    int spareFds = -1;
    // Another bus address than the authority's (one where nothing listens).
    QByteArray bus;
};

DaemonSetup setupOf(int idleMs, int measureMs)
{
    DaemonSetup setup;
    setup.idleMs = idleMs;
    setup.measureMs = measureMs;
    return setup;
}

// A server on a temporary socket: the test daemon with descriptor 3 listening.
class Daemon {
public:
    Daemon(const TempRoot& root, int idleMs, int measureMs = 0) : Daemon(root, setupOf(idleMs, measureMs)) {}
    Daemon(const TempRoot& root, const DaemonSetup& setup)
    {
        if (!setup.authority)
            m_ownAuthority = std::make_unique<TestAuthority>();
        const TestAuthority& authority = setup.authority ? *setup.authority : *m_ownAuthority;
        // Where a socket's path stays far below the 108 bytes an address holds, whatever the
        // temporary folder's own path is.
        ::chmod(QFile::encodeName(m_socketDir.path()).constData(), 0755);
        m_socket = m_socketDir.filePath(QStringLiteral("helper.sock"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(m_socket).constData(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::chmod(QFile::encodeName(m_socket).constData(), 0666);
        EXPECT_EQ(::listen(fd, 16), 0);
        int err[2];
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        const QByteArray program = QFile::encodeName(testDaemon);
        const QByteArray env[] = {
            "HL_HELPER_TEST_ROOT=" + QFile::encodeName(root.root()),
            "HL_HELPER_TEST_CLIENT=" + QFile::encodeName(testClient),
            "HL_HELPER_TEST_GID=" + QByteArray::number(adminGroup),
            "HL_HELPER_TEST_IDLE_MS=" + QByteArray::number(setup.idleMs),
            "HL_HELPER_TEST_READ_MS=" + QByteArray::number(setup.readMs),
            "HL_HELPER_TEST_PATIENCE_MS=" + QByteArray::number(setup.patienceMs),
            "HL_HELPER_TEST_REQUESTS_PER_USER=" + QByteArray::number(setup.requestsPerUser),
            "HL_HELPER_TEST_MEASURE_MS=" + QByteArray::number(setup.measureMs),
            "HL_HELPER_TEST_BUS=" + (setup.bus.isEmpty() ? authority.address() : setup.bus),
            "HL_HELPER_TEST_SPARE_FDS=" + (setup.spareFds >= 0 ? QByteArray::number(setup.spareFds) : QByteArray()),
            "LISTEN_FDS=1",
        };
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fd, 3);
            ::dup2(err[1], 2);
            for (const QByteArray& e : env)
                ::putenv(const_cast<char*>(e.constData()));
            const QByteArray pid = "LISTEN_PID=" + QByteArray::number(::getpid());
            ::putenv(const_cast<char*>(pid.constData()));
            if (setup.hardFiles) {
                const struct rlimit files{setup.softFiles, setup.hardFiles};
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
            ::execl(program.constData(), program.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fd);
        ::close(err[1]);
        m_err = err[0];
    }
    ~Daemon()
    {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_err);
    }

    pid_t pid() const { return m_pid; }
    QString socket() const { return m_socket; }

    // Waits up to `timeout` for the daemon to end; its exit status, or -1 while it runs.
    int waitExit(std::chrono::milliseconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // The log lines so far.
    QByteArray log() { return readLog(50); }
    // What the helper has logged by now, read without waiting for more: a helper logging much
    // would otherwise wait on a full pipe.
    void drainLog() { readLog(0); }

    Outcome call(const QStringList& args, uid_t uid = 1000, std::vector<gid_t> groups = {adminGroup}) const
    {
        return runAs(testClient, QStringList{m_socket} + args, uid, groups);
    }
    // A call of the administrator at uid 1000 that makes the helper log much: its log is read
    // meanwhile, or the helper would wait on a full pipe.
    Outcome callReadingLog(const QStringList& args)
    {
        QProcess p;
        p.setChildProcessModifier([] {
            const gid_t groups[] = {adminGroup};
            if (::setgroups(1, groups) != 0 || ::setresgid(1000, 1000, 1000) != 0 || ::setresuid(1000, 1000, 1000) != 0)
                ::_exit(99);
        });
        p.start(testClient, QStringList{m_socket} + args);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!p.waitForFinished(100) && std::chrono::steady_clock::now() < until)
            log();
        return Outcome{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
    }
    Outcome ping(uid_t uid = 1000, std::vector<gid_t> groups = {adminGroup}) const
    {
        return call({QStringLiteral("json"), QStringLiteral("{\"method\":\"ping\"}")}, uid, groups);
    }

private:
    // Reads until the helper has been quiet for `quietMs`, two seconds at most.
    QByteArray readLog(int quietMs)
    {
        char buffer[65536];
        pollfd p{m_err, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until && ::poll(&p, 1, quietMs) > 0) {
            const ssize_t n = ::read(m_err, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_log.append(buffer, n);
        }
        return m_log;
    }

    std::unique_ptr<TestAuthority> m_ownAuthority;
    QTemporaryDir m_socketDir{QStringLiteral("/tmp/hl-helper-XXXXXX")};
    QString m_socket;
    pid_t m_pid = -1;
    int m_err = -1;
    bool m_exited = false;
    QByteArray m_log;
};

// The helper answers only a program whose folders are root's alone, as an installed bundle's are.
bool clientTrusted()
{
    return ::geteuid() == 0 && hl::helper::trustedExecutable(testClient).has_value();
}

QByteArray frameHex(const QByteArray& body)
{
    const quint32 n = quint32(body.size());
    QByteArray out;
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return (out + body).toHex();
}

}  // namespace

TEST(HelperProgram, CommandLine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch users";
    const QStringList nobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), helperProgram};
    const Outcome version = runAs(QStringLiteral("setpriv"), nobody + QStringList{QStringLiteral("--protocol-version")}, 0);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QByteArray("3\n"));
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("--protocol-version"), QStringLiteral("x")},
                                    QStringList{QStringLiteral("--serve")}}) {
        const Outcome refused = runAs(QStringLiteral("setpriv"), nobody + args, 0);
        EXPECT_EQ(refused.exitCode, 1) << args.join(u' ').toStdString();
        EXPECT_TRUE(refused.out.isEmpty());
        EXPECT_TRUE(refused.err.contains("Privileged helper refused to run without root privileges")) << refused.err.constData();
    }
    // Root, but no socket handed over, or descriptor 3 not a listening socket: nothing is served.
    const Outcome noSocket = runAs(helperProgram, {}, 0);
    EXPECT_EQ(noSocket.exitCode, 1);
    EXPECT_TRUE(noSocket.err.contains("no socket")) << noSocket.err.constData();
    QProcess file;
    file.setChildProcessModifier([] {
        const int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, 3);
        const QByteArray pid = "LISTEN_PID=" + QByteArray::number(::getpid());
        ::setenv("LISTEN_PID", pid.mid(11).constData(), 1);
        ::setenv("LISTEN_FDS", "1", 1);
    });
    file.start(helperProgram, {});
    file.waitForFinished(10000);
    EXPECT_EQ(file.exitCode(), 1);
    EXPECT_TRUE(file.readAllStandardError().contains("descriptor 3 is not a Unix socket"));
}

TEST(HelperProgram, AnswersTheMainProgramOfAnAdministratorOnly)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    Daemon daemon(root, 60000);
    const Outcome ping = daemon.ping();
    EXPECT_EQ(ping.exitCode, 0) << daemon.log().constData();
    EXPECT_EQ(ping.out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
    // Not an administrator, root itself, or another program: closed unanswered.
    EXPECT_EQ(daemon.ping(1000, {}).exitCode, 2);
    EXPECT_EQ(daemon.ping(1001, {1001}).exitCode, 2);
    EXPECT_EQ(daemon.ping(0).exitCode, 2);
    QProcess socat;
    socat.setChildProcessModifier([] {
        const gid_t groups[] = {adminGroup};
        if (::setgroups(1, groups) != 0 || ::setresgid(1000, 1000, 1000) != 0 || ::setresuid(1000, 1000, 1000) != 0)
            ::_exit(99);
    });
    socat.start(QStringLiteral("socat"), {QStringLiteral("-"), QStringLiteral("UNIX-CONNECT:") + daemon.socket()});
    socat.write(QByteArray::fromHex(frameHex("{\"method\":\"ping\"}")));
    socat.closeWriteChannel();
    ASSERT_TRUE(socat.waitForFinished(10000));
    EXPECT_TRUE(socat.readAllStandardOutput().isEmpty());
    const QByteArray log = daemon.log();
    EXPECT_TRUE(log.contains("Rejected root client connection")) << log.constData();
    EXPECT_TRUE(log.contains("reason=not an administrator"));
    EXPECT_TRUE(log.contains("reason=not the main program"));
    EXPECT_EQ(daemon.ping().out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
}

TEST(HelperProgram, BadInputIsClosedAndTheNextPingAnswered)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    Daemon daemon(root, 60000);
    const QByteArray uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"empty frame", {QStringLiteral("raw"), QStringLiteral("00000000")}},
        {"2 MiB", {QStringLiteral("big"), QString::number(2 << 20)}},
        {"256 KiB of blanks", {QStringLiteral("big"), QString::number(256 << 10)}},
        {"cut frame", {QStringLiteral("raw"), QString::fromLatin1(frameHex("{\"method\":\"ping\"}").chopped(6))}},
        {"not json", {QStringLiteral("raw"), QString::fromLatin1(frameHex("method=ping"))}},
        {"unknown method", {QStringLiteral("json"), QStringLiteral("{\"method\":\"format\"}")}},
        {"method not text", {QStringLiteral("json"), QStringLiteral("{\"method\":3}")}},
        {"path not text", {QStringLiteral("json"), QStringLiteral("{\"method\":\"removeApplication\",\"path\":1,\"expectedBundleIdentifier\":\"com.a.b\",\"protectedResidualPaths\":[],\"requestIdentifier\":\"%1\"}").arg(QLatin1String(uuid))}},
        {"residual not text", {QStringLiteral("json"), QStringLiteral("{\"method\":\"removeApplication\",\"path\":\"/Applications/A.app\",\"expectedBundleIdentifier\":\"com.a.b\",\"protectedResidualPaths\":[7],\"requestIdentifier\":\"%1\"}").arg(QLatin1String(uuid))}},
        {"nul in path", {QStringLiteral("raw"), QString::fromLatin1(frameHex("{\"method\":\"removeApplication\",\"path\":\"/Applications/A\\u0000.app\",\"expectedBundleIdentifier\":\"com.a.b\",\"protectedResidualPaths\":[],\"requestIdentifier\":\"" + uuid + "\"}"))}},
        {"bad utf-8", {QStringLiteral("raw"), QString::fromLatin1(frameHex("{\"method\":\"ping\",\"x\":\"\xff\"}"))}},
    };
    for (const auto& c : cases) {
        const Outcome run = daemon.call(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.name << " " << run.out.constData();
    }
    // A silent caller is dropped after the read time (0.7 s here); 500 at once are all served in turn.
    EXPECT_EQ(daemon.call({QStringLiteral("silent"), QStringLiteral("5000")}).exitCode, 2);
    EXPECT_EQ(daemon.call({QStringLiteral("flood"), QStringLiteral("500"), QStringLiteral("{\"method\":\"ping\"}")}).out.trimmed(),
              QByteArray("{\"reply\":\"3\"}"));
    EXPECT_EQ(daemon.ping().out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
}

TEST(HelperProgram, RemovesAndMeasuresForTheCaller)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
    // Leftovers of an interrupted run go when the helper starts.
    const QString staging = root.staging();
    QDir().mkpath(staging);
    writeFile(staging + QStringLiteral("/0f8fad5b-d9cb-469f-a165-70867728950e.app"), "x");
    for (const char* home : {"/home/amy", "/home/bob"}) {
        makeFolder(root.path(QLatin1String(home)));
        writeFile(root.path(QLatin1String(home)) + QStringLiteral("/data"), QByteArray(30000, 'd'));
    }
    ::chown(qPrintable(root.path(QStringLiteral("/home/amy"))), 1000, 1000);
    ::chown(qPrintable(root.path(QStringLiteral("/home/bob"))), 1001, 1001);
    Daemon daemon(root, 60000);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Outcome removal = daemon.call({QStringLiteral("json"),
                                     QStringLiteral("{\"method\":\"removeApplication\",\"path\":\"/Applications/Foo.app\","
                                                    "\"expectedBundleIdentifier\":\"com.example.foo\",\"protectedResidualPaths\":[],"
                                                    "\"requestIdentifier\":\"%1\"}").arg(id)});
    const QJsonObject reply = QJsonDocument::fromJson(removal.out).object();
    EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), QStringLiteral("removed")) << removal.out.constData();
    EXPECT_EQ(reply.value(QStringLiteral("request_id")).toString(), id);
    EXPECT_FALSE(exists(root.path(QStringLiteral("/Applications/Foo.app"))));
    EXPECT_TRUE(daemon.log().contains("Cleaned interrupted removal item name=0f8fad5b-d9cb-469f-a165-70867728950e.app"));

    // uid 1000 is amy: only bob's home is measured.
    const Outcome measured = daemon.call({QStringLiteral("json"), QStringLiteral("{\"method\":\"measureOtherUserHomes\"}")});
    const QJsonObject m = QJsonDocument::fromJson(measured.out).object();
    EXPECT_EQ(m.value(QStringLiteral("status")).toString(), QStringLiteral("ok")) << measured.out.constData();
    EXPECT_EQ(m.value(QStringLiteral("user_count")).toInt(), 1);
    EXPECT_EQ(m.value(QStringLiteral("unreadable_count")).toInt(), 0);
    EXPECT_GE(m.value(QStringLiteral("bytes")).toInteger(), 30000);
    EXPECT_EQ(m.value(QStringLiteral("protocol_version")).toInt(), 3);
}

// The helper ends after its idle period, never while a measurement runs.
TEST(HelperProgram, ExitsWhenIdleButNotMidMeasurement)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    Daemon daemon(root, 800, 2500);
    QProcess measure;
    measure.setChildProcessModifier([] {
        const gid_t groups[] = {adminGroup};
        if (::setgroups(1, groups) != 0 || ::setresgid(1000, 1000, 1000) != 0 || ::setresuid(1000, 1000, 1000) != 0)
            ::_exit(99);
    });
    measure.start(testClient, {daemon.socket(), QStringLiteral("json"), QStringLiteral("{\"method\":\"measureOtherUserHomes\"}")});
    ASSERT_TRUE(measure.waitForStarted());
    // A ping while measuring is answered and does not start the idle period.
    EXPECT_EQ(daemon.ping().out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
    EXPECT_EQ(daemon.waitExit(std::chrono::milliseconds(1500)), -1);
    ASSERT_TRUE(measure.waitForFinished(10000));
    EXPECT_TRUE(measure.readAllStandardOutput().contains("\"status\":\"ok\""));
    EXPECT_EQ(daemon.waitExit(std::chrono::milliseconds(5000)), 0);
    EXPECT_TRUE(daemon.log().contains("Privileged helper exiting after idle period"));
}

// What counts as the main program installed safely: every folder from "/" and the file itself
// root's, nobody else able to write them, no link on the way.
TEST(HelperProgram, TrustedExecutableChain)
{
    QTemporaryDir base(QFileInfo(testClient).absolutePath() + QStringLiteral("/trust-XXXXXX"));
    ::chmod(QFile::encodeName(base.path()).constData(), 0755);
    if (!clientTrusted() || !hl::helper::trustedExecutable(testClient))
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    const QString dir = base.path();
    ASSERT_TRUE(makeFolder(dir + QStringLiteral("/ok")) && makeFolder(dir + QStringLiteral("/open"), 0777)
                && makeFolder(dir + QStringLiteral("/theirs")) && makeFolder(dir + QStringLiteral("/sticky"), 01777)
                && makeFolder(dir + QStringLiteral("/sticky/inner")));
    for (const char* f : {"/ok/prog", "/open/prog", "/theirs/prog", "/ok/group-writable", "/sticky/inner/prog", "/sticky/prog-open"})
        ASSERT_TRUE(writeFile(dir + QLatin1String(f), "x", 0755));
    ::chmod(qPrintable(dir + QStringLiteral("/ok/group-writable")), 0775);
    ::chmod(qPrintable(dir + QStringLiteral("/sticky/prog-open")), 0777);
    ::chown(qPrintable(dir + QStringLiteral("/theirs")), 1000, 1000);
    ::symlink(qPrintable(dir + QStringLiteral("/ok")), qPrintable(dir + QStringLiteral("/link")));
    struct stat st {};
    ::stat(qPrintable(dir + QStringLiteral("/ok/prog")), &st);
    const auto ok = hl::helper::trustedExecutable(dir + QStringLiteral("/ok/prog"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->second, st.st_ino);
    // Root's sticky folder may be open to all (as /tmp is); the program itself may not.
    EXPECT_TRUE(hl::helper::trustedExecutable(dir + QStringLiteral("/sticky/inner/prog")));
    for (const char* bad : {"/open/prog", "/theirs/prog", "/ok/group-writable", "/link/prog", "/ok/../ok/prog", "/ok", "/ok/missing",
                            "/sticky/prog-open"})
        EXPECT_FALSE(hl::helper::trustedExecutable(dir + QLatin1String(bad))) << bad;
    EXPECT_FALSE(hl::helper::trustedExecutable(QStringLiteral("relative/prog")));
}

namespace {

QString removalJson(const QString& path, const QString& identifier, const QString& requestId)
{
    return QStringLiteral("{\"method\":\"removeApplication\",\"path\":\"%1\",\"expectedBundleIdentifier\":\"%2\","
                          "\"protectedResidualPaths\":[],\"requestIdentifier\":\"%3\"}")
        .arg(path, identifier, requestId);
}

const QString measureJson = QStringLiteral("{\"method\":\"measureOtherUserHomes\"}");

QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Starts a program as an administrator: the one the tests call as (uid 1000) unless another
// uid is given, in the admin group.
void startAsAdministrator(QProcess& process, const QString& program, const QStringList& args, uid_t uid = 1000)
{
    process.setChildProcessModifier([uid] {
        const gid_t groups[] = {adminGroup};
        if (::setgroups(1, groups) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(99);
    });
    process.start(program, args);
}

// The connections a process has accepted on the socket at `path` and still holds, told by the
// kernel's socket table (an accepted connection carries the listening socket's path): neither
// the listening socket nor any other socket it has (a bus, a copy left from before its exec)
// is counted, whenever it is looked at.
int connectionsOn(pid_t pid, const QString& path)
{
    QSet<QByteArray> accepted;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QFile::encodeName(path);
    // Num RefCount Protocol Flags Type St Inode Path; a listening socket has flag 00010000.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 8 && fields[7] == wanted && fields[3] != "00010000")
            accepted.insert("socket:[" + fields[6] + "]");
    }
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    int count = 0;
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(folder + u'/' + fd).constData(), target, sizeof target - 1);
        count += n > 0 && accepted.contains(QByteArray(target, int(n)));
    }
    return count;
}

// Asks `done` again and again for up to 20 seconds.
bool waitUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

QJsonObject replyOf(const Outcome& run) { return QJsonDocument::fromJson(run.out.trimmed()).object(); }

// "pid=<pid> start=<ticks>" as the test client prints it about itself.
std::pair<qint64, QString> clientIdentity(const Outcome& run)
{
    const QByteArray line = run.err.left(run.err.indexOf('\n'));
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 2)
        return {};
    return {parts[0].mid(4).toLongLong(), QString::fromLatin1(parts[1].mid(6))};
}

// Two homes of 30 kB and more below the root: amy's (uid 1000, the test client) and bob's.
void makeHomes(const TempRoot& root, int bobsFolders = 0)
{
    for (const char* home : {"/home/amy", "/home/bob"}) {
        makeFolder(root.path(QLatin1String(home)));
        writeFile(root.path(QLatin1String(home)) + QStringLiteral("/data"), QByteArray(30000, 'd'));
    }
    QString nested = root.path(QStringLiteral("/home/bob"));
    for (int i = 0; i < bobsFolders; ++i) {
        nested += QStringLiteral("/d");
        makeFolder(nested);
        writeFile(nested + QStringLiteral("/f"), QByteArray(100, 'f'));
    }
    ::chown(qPrintable(root.path(QStringLiteral("/home/amy"))), 1000, 1000);
    ::chown(qPrintable(root.path(QStringLiteral("/home/bob"))), 1001, 1001);
}

}  // namespace

// Every removal and measurement is the authority's to allow, asked for the calling process
// itself with the password prompt allowed; refused, nothing is touched. A ping asks nothing.
TEST(HelperProgram, TheAuthorityDecidesEveryRemovalAndMeasurement)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TestAuthority authority;
    ASSERT_TRUE(authority.ready()) << "no private bus here";
    TempRoot root;
    makeHomes(root);
    root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
    DaemonSetup setup;
    setup.authority = &authority;
    Daemon daemon(root, setup);

    EXPECT_EQ(daemon.ping().out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
    EXPECT_TRUE(authority.asked().isEmpty());

    const struct {
        const char* word;
        const char* removal;
        const char* domain;  // of a "failed" removal
        const char* measurement;
        const char* logged;
    } cases[] = {
        {"no", "rejected", nullptr, "rejected", "answer=not-authorized"},
        {"dismissed", "rejected", nullptr, "rejected", "answer=dismissed"},
        {"error", "failed", "org.freedesktop.PolicyKit1.Error.Failed", "rejected", "answer=unavailable error=org.freedesktop.PolicyKit1.Error.Failed"},
        {"shape", "failed", "org.freedesktop.DBus.Error.InvalidSignature", "rejected", "answer=unavailable"},
        {"yes", "removed", nullptr, "ok", "answer=authorized"},
    };
    for (const auto& c : cases) {
        authority.answer(c.word);
        const QString id = freshId();
        const Outcome removal = daemon.call({QStringLiteral("json"), removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), id)});
        const QJsonObject reply = replyOf(removal);
        EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), QLatin1String(c.removal)) << c.word << removal.out.constData();
        EXPECT_EQ(reply.value(QStringLiteral("request_id")).toString(), id) << c.word;
        EXPECT_EQ(reply.value(QStringLiteral("protected_removed_count")).toInt(-1), 0) << c.word;
        EXPECT_EQ(reply.value(QStringLiteral("error_domain")).toString(), c.domain ? QLatin1String(c.domain) : QString()) << c.word;
        EXPECT_EQ(exists(root.path(QStringLiteral("/Applications/Foo.app"))), qstrcmp(c.word, "yes") != 0) << c.word;

        const Outcome measured = daemon.call({QStringLiteral("json"), measureJson});
        const QJsonObject m = replyOf(measured);
        EXPECT_EQ(m.value(QStringLiteral("status")).toString(), QLatin1String(c.measurement)) << c.word << measured.out.constData();
        if (qstrcmp(c.measurement, "rejected") == 0) {
            EXPECT_EQ(m.size(), 2) << c.word;
        }

        // The subject is the calling process: its pid and start time, its user; the prompt allowed.
        const QList<QJsonObject> asked = authority.asked();
        ASSERT_GE(asked.size(), 2);
        const QJsonObject removalAsked = asked[asked.size() - 2];
        const QJsonObject measureAsked = asked.last();
        const auto [pid, start] = clientIdentity(removal);
        EXPECT_EQ(removalAsked.value(QStringLiteral("kind")).toString(), QStringLiteral("unix-process"));
        EXPECT_EQ(removalAsked.value(QStringLiteral("pid")).toInteger(), pid) << c.word;
        EXPECT_EQ(removalAsked.value(QStringLiteral("start-time")).toString(), start) << c.word;
        EXPECT_EQ(removalAsked.value(QStringLiteral("uid")).toInt(), 1000);
        EXPECT_EQ(removalAsked.value(QStringLiteral("flags")).toInt(), 1);
        EXPECT_EQ(removalAsked.value(QStringLiteral("action")).toString(),
                  QStringLiteral("net.pellucor.Harrowlight.privileged-helper.remove-application"));
        EXPECT_EQ(measureAsked.value(QStringLiteral("pid")).toInteger(), clientIdentity(measured).first);
        EXPECT_EQ(measureAsked.value(QStringLiteral("action")).toString(),
                  QStringLiteral("net.pellucor.Harrowlight.privileged-helper.measure-other-user-homes"));
        const QByteArray log = daemon.log();
        EXPECT_TRUE(log.contains("Authorization action=net.pellucor.Harrowlight.privileged-helper.remove-application pid="
                                 + QByteArray::number(pid) + " uid=1000 " + c.logged))
            << c.word << "\n" << log.constData();
    }
    // A measurement refused earlier was not kept: the allowed one walked.
    EXPECT_TRUE(daemon.log().contains("Measured other user homes count=1"));
}

// No authority on the bus, or no bus: the removal fails with the bus's error and nothing moves.
TEST(HelperProgram, WithoutAnAuthorityNothingIsTouched)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TestAuthority empty("yes", false);
    ASSERT_TRUE(empty.ready()) << "no private bus here";
    for (const bool noBus : {false, true}) {
        TempRoot root;
        makeHomes(root);
        root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
        DaemonSetup setup;
        setup.authority = &empty;
        if (noBus)
            setup.bus = "unix:path=" + QFile::encodeName(root.path(QStringLiteral("/no-bus-here")));
        Daemon daemon(root, setup);
        const QJsonObject reply = replyOf(daemon.call(
            {QStringLiteral("json"), removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId())}));
        EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), QStringLiteral("failed")) << noBus;
        const QString domain = reply.value(QStringLiteral("error_domain")).toString();
        EXPECT_TRUE(noBus ? domain.startsWith(QStringLiteral("org.freedesktop.DBus.Error."))
                          : domain == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"))
            << domain.toStdString();
        EXPECT_TRUE(reply.contains(QStringLiteral("error_code")));
        EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))));
        EXPECT_EQ(replyOf(daemon.call({QStringLiteral("json"), measureJson})).value(QStringLiteral("status")).toString(),
                  QStringLiteral("rejected"));
        EXPECT_EQ(daemon.ping().out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
        EXPECT_TRUE(daemon.log().contains("answer=unavailable error=org.freedesktop.DBus.Error.")) << daemon.log().constData();
    }
}

// A script connects, forks, and its parent becomes the main program while the child writes
// the request on the shared connection: the bytes are not the accepted process's, so the
// request is closed unanswered and the application stays, even with the authority allowing
// everything. The helper is stopped until the parent has become the main program, so the
// connection is accepted only after the exec, as a patient attacker might arrange by keeping
// the helper busy. Nothing here races a clock: the client names itself once it runs, the child
// writes once its parent is the main program, and the parent stays until the child has said
// what came back.
TEST(HelperProgram, ARequestWrittenByAnotherProcessIsRefused)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Victim.app"), QStringLiteral("com.example.victim"));
    Daemon daemon(root, 60000);
    ASSERT_EQ(daemon.ping().exitCode, 0) << daemon.log().constData();

    ASSERT_EQ(::kill(daemon.pid(), SIGSTOP), 0);
    QProcess forker;
    startAsAdministrator(forker, testForker,
                         {daemon.socket(), testClient, QStringLiteral("fork"),
                          removalJson(QStringLiteral("/Applications/Victim.app"), QStringLiteral("com.example.victim"), freshId())});
    // The client names itself first thing: the parent has become the main program.
    QByteArray identity;
    const bool named = forker.waitForStarted() && waitUntil([&] {
        forker.waitForReadyRead(50);
        identity += forker.readAllStandardError();
        return identity.contains("pid=");
    });
    ASSERT_EQ(::kill(daemon.pid(), SIGCONT), 0);
    ASSERT_TRUE(named) << identity.constData();

    // The child's line: the reply it got, or "closed".
    QByteArray said;
    const bool answered = waitUntil([&] {
        forker.waitForReadyRead(50);
        said += forker.readAllStandardOutput();
        return said.contains('\n');
    });
    forker.kill();
    forker.waitForFinished(10000);
    ASSERT_TRUE(answered) << daemon.log().constData();
    EXPECT_EQ(said.trimmed(), QByteArray("closed")) << daemon.log().constData();
    EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Victim.app/Contents/Info.plist"))));
    EXPECT_TRUE(daemon.log().contains("Refused request frame written by another process")) << daemon.log().constData();
}

// The main program run under a tracer is refused before it can ask anything.
TEST(HelperProgram, ATracedClientIsRefused)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Victim.app"), QStringLiteral("com.example.victim"));
    Daemon daemon(root, 60000);
    const Outcome traced = runAs(testForker,
                                 {daemon.socket(), testClient, QStringLiteral("traced"),
                                  removalJson(QStringLiteral("/Applications/Victim.app"), QStringLiteral("com.example.victim"), freshId())},
                                 1000, {adminGroup});
    EXPECT_EQ(traced.exitCode, 2) << traced.out.constData() << traced.err.constData();
    EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Victim.app/Contents/Info.plist"))));
    EXPECT_TRUE(daemon.log().contains("reason=traced by another process")) << daemon.log().constData();
    EXPECT_EQ(daemon.ping().out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
}

// A library of the user's preloaded into the main program speaks as the main program: the
// helper cannot tell, so what it may do is what the administrator allows that process.
TEST(HelperProgram, APreloadedLibraryGetsNoMoreThanTheAuthorityAllows)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TestAuthority authority("no");
    ASSERT_TRUE(authority.ready()) << "no private bus here";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Victim.app"), QStringLiteral("com.example.victim"));
    DaemonSetup setup;
    setup.authority = &authority;
    Daemon daemon(root, setup);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), testPreload);
    environment.insert(QStringLiteral("HL_PRELOAD_SOCKET"), daemon.socket());
    environment.insert(QStringLiteral("HL_PRELOAD_FRAME"),
                       removalJson(QStringLiteral("/Applications/Victim.app"), QStringLiteral("com.example.victim"), freshId()));
    const Outcome preloaded = runAs(testClient, {daemon.socket(), QStringLiteral("json"), QStringLiteral("{}")}, 1000, {adminGroup}, environment);
    EXPECT_EQ(preloaded.exitCode, 0) << preloaded.err.constData();
    EXPECT_EQ(replyOf(preloaded).value(QStringLiteral("status")).toString(), QStringLiteral("rejected")) << preloaded.out.constData();
    EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Victim.app/Contents/Info.plist"))));
    ASSERT_EQ(authority.asked().size(), 1);
    EXPECT_TRUE(daemon.log().contains("answer=not-authorized"));
}

// One byte after a whole frame makes it no request: closed unanswered, nothing removed.
TEST(HelperProgram, BytesAfterTheFrameCloseItUnanswered)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
    Daemon daemon(root, 60000);
    const QByteArray removal = removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId()).toUtf8();
    for (const QByteArray& body : {QByteArray("{\"method\":\"ping\"}"), removal}) {
        const Outcome run = daemon.call({QStringLiteral("raw"), QString::fromLatin1(frameHex(body) + "00")});
        EXPECT_EQ(run.exitCode, 2) << body.constData() << " " << run.out.constData();
    }
    EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))));
    EXPECT_EQ(daemon.ping().out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
}

// 1,100 measurements at once with few descriptors: the connections open at a time stay
// capped, so the walk has descriptors and its total is right; every caller is answered, measured
// or turned away as over its user's share of requests open, and a ping and a removal of a real
// client are still served. The soft limit is raised to the hard one.
TEST(HelperProgram, ElevenHundredMeasurementsUnderALowDescriptorLimit)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    makeHomes(root, 40);
    root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
    DaemonSetup setup;
    setup.measureMs = 1500;
    setup.softFiles = 64;
    setup.hardFiles = 256;
    Daemon daemon(root, setup);
    ASSERT_EQ(daemon.ping().exitCode, 0);
    QFile limits(QStringLiteral("/proc/%1/limits").arg(daemon.pid()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const QByteArray table = limits.readAll();
    const QByteArray files = table.mid(table.indexOf("Max open files")).left(80).simplified();
    EXPECT_TRUE(files.startsWith("Max open files 256 256")) << files.constData();

    const Outcome many = daemon.callReadingLog({QStringLiteral("many"), QStringLiteral("1100"), measureJson});
    const QList<QByteArray> lines = many.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1100) << many.out.left(400).constData();
    QSet<QByteArray> distinct(lines.begin(), lines.end());
    distinct.remove("{\"protocol_version\":3,\"status\":\"rejected\"}");
    ASSERT_EQ(distinct.size(), 1) << QList<QByteArray>(distinct.begin(), distinct.end()).join('\n').left(2000).constData();
    const QJsonObject answer = QJsonDocument::fromJson(*distinct.begin()).object();
    EXPECT_EQ(answer.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(answer.value(QStringLiteral("unreadable_count")).toInt(-1), 0);
    EXPECT_EQ(answer.value(QStringLiteral("user_count")).toInt(), 1);
    EXPECT_EQ(daemon.ping().out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
    EXPECT_EQ(replyOf(daemon.call({QStringLiteral("json"), removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId())}))
                  .value(QStringLiteral("status")).toString(),
              QStringLiteral("removed"));
    EXPECT_FALSE(daemon.log().contains("not installed safely")) << daemon.log().right(2000).constData();
}

// With no descriptor left to accept a waiting caller, the server waits instead of asking again
// and again: over a second and a half it takes a small part of a processor.
TEST(HelperProgram, NoDescriptorLeftToAcceptDoesNotSpin)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    DaemonSetup setup;
    setup.softFiles = 40;
    setup.hardFiles = 40;
    setup.spareFds = 2;  // the root folder and the wake-up event take them
    Daemon daemon(root, setup);
    QProcess waiting;
    startAsAdministrator(waiting, testClient, {daemon.socket(), QStringLiteral("silent"), QStringLiteral("3000")});
    ASSERT_TRUE(waiting.waitForStarted());
    // The caller waits in the queue and the server has found it cannot take it.
    ASSERT_TRUE(waitUntil([&] { return daemon.log().contains("Cannot accept a connection now errno=24"); }))
        << daemon.log().constData();
    const auto cpuTicks = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(daemon.pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1LL;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1LL;
    };
    const long long before = cpuTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long long after = cpuTicks();
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, ::sysconf(_SC_CLK_TCK) * 3 / 10) << "ticks used: " << (after - before);
    waiting.kill();
    waiting.waitForFinished();
}

// An administrator's prompt left open for one caller holds that caller's later requests, in the
// order they came, and nobody else's: another caller is asked, and its removal done, meanwhile.
TEST(HelperProgram, AnUnansweredPromptHoldsOnlyItsOwnCaller)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TestAuthority authority("yes");
    ASSERT_TRUE(authority.ready()) << "no private bus here";
    TempRoot root;
    makeHomes(root);
    root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
    root.makeApp(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"));
    DaemonSetup setup;
    setup.authority = &authority;
    Daemon daemon(root, setup);

    ASSERT_TRUE(authority.hold());
    QProcess waiting;
    startAsAdministrator(waiting, testClient,
                         {daemon.socket(), QStringLiteral("each"),
                          removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId()), measureJson});
    ASSERT_TRUE(waiting.waitForStarted());
    const qint64 held = authority.waitHeld();
    ASSERT_GT(held, 0) << daemon.log().constData();

    QProcess other;
    startAsAdministrator(other, testClient,
                         {daemon.socket(), QStringLiteral("json"),
                          removalJson(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"), freshId())});
    const bool otherDone = other.waitForFinished(20000);
    const QJsonObject otherReply = QJsonDocument::fromJson(other.readAllStandardOutput().trimmed()).object();
    EXPECT_TRUE(otherDone) << "another caller waited on the prompt left open\n" << daemon.log().constData();
    EXPECT_EQ(otherReply.value(QStringLiteral("status")).toString(), QStringLiteral("removed"));
    EXPECT_FALSE(exists(root.path(QStringLiteral("/Applications/Bar.app"))));
    // The waiting caller's removal is not done, and its measurement has not been asked about.
    EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))));
    const auto questionsOf = [&](qint64 pid) {
        QStringList actions;
        for (const QJsonObject& q : authority.asked())
            if (q.value(QStringLiteral("pid")).toInteger() == pid)
                actions.append(q.value(QStringLiteral("action")).toString());
        return actions;
    };
    EXPECT_EQ(questionsOf(held), QStringList{QStringLiteral("net.pellucor.Harrowlight.privileged-helper.remove-application")});

    authority.release("yes");
    ASSERT_TRUE(waiting.waitForFinished(20000)) << daemon.log().constData();
    const QList<QByteArray> replies = waiting.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(replies[0]).object().value(QStringLiteral("status")).toString(), QStringLiteral("removed"));
    EXPECT_EQ(QJsonDocument::fromJson(replies[1]).object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    EXPECT_FALSE(exists(root.path(QStringLiteral("/Applications/Foo.app"))));
    // Its second request was asked only once the first was answered.
    EXPECT_EQ(questionsOf(held), (QStringList{QStringLiteral("net.pellucor.Harrowlight.privileged-helper.remove-application"),
                                              QStringLiteral("net.pellucor.Harrowlight.privileged-helper.measure-other-user-homes")}));
}

namespace {

// The actions a process was asked about, oldest first.
QStringList questionsOf(const TestAuthority& authority, qint64 pid)
{
    QStringList actions;
    for (const QJsonObject& q : authority.asked())
        if (q.value(QStringLiteral("pid")).toInteger() == pid)
            actions.append(q.value(QStringLiteral("action")).toString());
    return actions;
}

// Reads a process's standard error until it holds `word` (20 s at most).
bool waitSaid(QProcess& process, const QByteArray& word)
{
    QByteArray said;
    return waitUntil([&] {
        process.waitForReadyRead(50);
        said += process.readAllStandardError();
        return said.contains(word);
    });
}

}  // namespace

// A caller whose first removal waits on a prompt nobody answers sends 64 more, as many as the
// helper has connections: only a few wait behind the prompt, the others are answered at once
// without asking anybody, and another caller is asked and answered while that prompt is still
// open. (Before, the flood kept every connection until the prompt ended, minutes later.)
TEST(HelperProgram, AFloodBehindItsOwnUnansweredPromptHoldsNoOtherCaller)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TestAuthority authority("yes");
    ASSERT_TRUE(authority.ready()) << "no private bus here";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
    root.makeApp(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"));
    DaemonSetup setup;
    setup.authority = &authority;
    Daemon daemon(root, setup);

    ASSERT_TRUE(authority.hold());
    constexpr int flood = 64;
    QStringList ids;
    QStringList args{daemon.socket(), QStringLiteral("each")};
    for (int i = 0; i <= flood; ++i) {
        ids.append(freshId());
        args.append(removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), ids.last()));
    }
    QProcess flooder;
    startAsAdministrator(flooder, testClient, args);
    ASSERT_TRUE(flooder.waitForStarted());
    const qint64 held = authority.waitHeld();
    ASSERT_GT(held, 0) << daemon.log().constData();
    ASSERT_TRUE(waitSaid(flooder, "sent")) << daemon.log().constData();

    const auto asked = std::chrono::steady_clock::now();
    QProcess other;
    startAsAdministrator(other, testClient,
                         {daemon.socket(), QStringLiteral("json"),
                          removalJson(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"), freshId())});
    // Generous: the prompt stays open for a minute, and the other caller must be done before.
    const bool otherDone = other.waitForFinished(30000);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_TRUE(otherDone) << "another caller waited on the flood behind the prompt\n" << daemon.log().right(3000).constData();
    RecordProperty("other_caller_ms", int(waited.count()));
    EXPECT_EQ(replyOf(Outcome{other.exitCode(), other.readAllStandardOutput(), {}}).value(QStringLiteral("status")).toString(),
              QStringLiteral("removed"));
    EXPECT_FALSE(exists(root.path(QStringLiteral("/Applications/Bar.app"))));

    // Only now is the prompt answered: it was open while the other caller was served (left
    // alone for a minute the authority would have said no, and the first removal be refused).
    authority.release("yes");
    ASSERT_TRUE(flooder.waitForFinished(30000)) << daemon.log().right(3000).constData();
    const QList<QByteArray> lines = flooder.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), flood + 1);
    const std::size_t kept = hl::helper::CallerQueues::Limits().waitingPerCaller;
    for (int i = 0; i <= flood; ++i) {
        const QJsonObject reply = QJsonDocument::fromJson(lines[i]).object();
        EXPECT_EQ(reply.value(QStringLiteral("request_id")).toString(), ids[i]) << i;
        EXPECT_EQ(reply.value(QStringLiteral("protocol_version")).toInt(), 3) << i;
        if (i == 0) {
            EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), QStringLiteral("removed")) << lines[i].constData();
        } else if (std::size_t(i) <= kept) {
            // The oldest few waited their turn and were asked.
            EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), QStringLiteral("alreadyAbsent")) << i << lines[i].constData();
        } else {
            // Turned away unasked: "try again".
            EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), QStringLiteral("failed")) << i << lines[i].constData();
            EXPECT_EQ(reply.value(QStringLiteral("error_domain")).toString(), QStringLiteral("NSPOSIXErrorDomain")) << i;
            EXPECT_EQ(reply.value(QStringLiteral("error_code")).toInt(), EAGAIN) << i;
        }
    }
    EXPECT_EQ(questionsOf(authority, held).size(), qsizetype(1 + kept));
    EXPECT_TRUE(daemon.log().contains("Refused request without asking the authority pid=" + QByteArray::number(held)))
        << daemon.log().right(3000).constData();
}

// No request waits for the authority longer than its patience, in its caller's lane and asking
// together: a question left open is withdrawn then and its removal fails, and the request behind
// it fails too, however the patience ran out, long before the prompt would have ended.
TEST(HelperProgram, NoRequestWaitsForTheAuthorityPastItsPatience)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TestAuthority authority("yes");
    ASSERT_TRUE(authority.ready()) << "no private bus here";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
    DaemonSetup setup;
    setup.authority = &authority;
    setup.patienceMs = 2000;
    Daemon daemon(root, setup);

    // Both questions, should both be asked, are left open (each for a minute).
    ASSERT_TRUE(authority.hold());
    ASSERT_TRUE(authority.hold());
    const QStringList ids{freshId(), freshId()};
    QProcess caller;
    startAsAdministrator(caller, testClient,
                         {daemon.socket(), QStringLiteral("each"),
                          removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), ids[0]),
                          removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), ids[1])});
    ASSERT_TRUE(caller.waitForStarted());
    ASSERT_TRUE(caller.waitForFinished(30000)) << daemon.log().constData();
    const QList<QByteArray> lines = caller.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(first.value(QStringLiteral("status")).toString(), QStringLiteral("failed")) << lines[0].constData();
    EXPECT_EQ(first.value(QStringLiteral("request_id")).toString(), ids[0]);
    EXPECT_EQ(first.value(QStringLiteral("error_domain")).toString(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    EXPECT_EQ(second.value(QStringLiteral("status")).toString(), QStringLiteral("failed")) << lines[1].constData();
    EXPECT_EQ(second.value(QStringLiteral("request_id")).toString(), ids[1]);
    // Out of patience in the lane (never asked), or asked with what was left and withdrawn.
    const QString domain = second.value(QStringLiteral("error_domain")).toString();
    EXPECT_TRUE((domain == QStringLiteral("NSPOSIXErrorDomain") && second.value(QStringLiteral("error_code")).toInt() == ETIMEDOUT)
                || domain == QStringLiteral("org.freedesktop.DBus.Error.NoReply"))
        << lines[1].constData();
    EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))));
    // The first question was withdrawn from the authority.
    const QList<QJsonObject> asked = authority.asked();
    ASSERT_FALSE(asked.isEmpty());
    const QString cancellation = asked.first().value(QStringLiteral("cancellation")).toString();
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const QJsonObject& line) {
        return line.value(QStringLiteral("cancelled")).toString() == cancellation;
    })) << "the open question was not withdrawn";
}

namespace {

// How long another user's removal may take while one user floods the helper. Unhindered it takes
// a fraction of a second (a client started, a question answered, a bundle staged and deleted);
// the rest is room for a loaded machine. Held by a flood, it waited as long as the flood's
// prompts stayed open or its silent connections were let be.
constexpr std::chrono::milliseconds promptly{2000};

// Reads a process's standard error until `word` has come `times` times (20 s at most), and the
// helper's log meanwhile when given.
bool waitSaidTimes(QProcess& process, const QByteArray& word, int times, Daemon* daemon = nullptr)
{
    QByteArray said;
    return waitUntil([&] {
        if (daemon)
            daemon->drainLog();
        process.waitForReadyRead(daemon ? 20 : 50);
        said += process.readAllStandardError();
        return said.count(word) >= times;
    });
}

// Another administrator (uid 1001) removes /Applications/Bar.app while one floods the helper:
// answered within `promptly` and done. Timed from its start to its answer, recorded under
// `property`; one not answered within ten seconds is ended there. The helper's log is read
// meanwhile, so a flood it logs cannot stop it on a full pipe.
void expectAnotherUserServedPromptly(Daemon& daemon, const TempRoot& root, const std::string& property, const char* flood)
{
    QProcess other;
    const auto started = std::chrono::steady_clock::now();
    startAsAdministrator(other, testClient,
                         {daemon.socket(), QStringLiteral("json"),
                          removalJson(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"), freshId())},
                         1001);
    bool answered = false;
    const auto until = started + std::chrono::seconds(10);
    while (!(answered = other.waitForFinished(20)) && std::chrono::steady_clock::now() < until)
        daemon.drainLog();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (!answered) {
        other.kill();
        other.waitForFinished(10000);
    }
    testing::Test::RecordProperty(property, int(took.count()));
    EXPECT_TRUE(answered && took < promptly)
        << "another user waited " << took.count() << " ms on " << flood << "\n" << daemon.log().right(3000).constData();
    EXPECT_EQ(replyOf(Outcome{other.exitCode(), other.readAllStandardOutput(), {}}).value(QStringLiteral("status")).toString(),
              QStringLiteral("removed"));
    EXPECT_FALSE(exists(root.path(QStringLiteral("/Applications/Bar.app"))));
}

DaemonSetup askingWith(const TestAuthority& authority, int readMs)
{
    DaemonSetup setup;
    setup.authority = &authority;
    setup.readMs = readMs;
    return setup;
}

// A helper asking `authority`, its root holding /Applications/Foo.app, which a flood asks to
// remove, and Bar.app, which another user removes meanwhile.
struct FloodScene {
    explicit FloodScene(const TestAuthority& authority, int readMs = DaemonSetup().readMs)
        : daemon(root, askingWith(authority, readMs))
    {
        root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
        root.makeApp(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"));
    }
    TempRoot root;
    Daemon daemon;
};

}  // namespace

// One administrator's many processes, each with its removals behind a prompt of its own that
// nobody answers, hold no other user: meanwhile another administrator's removal is asked and
// done at once. The flooding user has only a few questions before the authority at a time, and
// its requests beyond its share are answered at once ("try again") without being asked.
// (Before, the flood took every connection and the other user waited until the prompts ended.)
TEST(HelperProgram, ManyProcessesOfOneUserBehindTheirPromptsHoldNoOtherUser)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    const struct {
        int processes;
        int requests;  // each
    } floods[] = {{16, 4}, {64, 1}};
    for (const auto& flood : floods) {
        SCOPED_TRACE(testing::Message() << flood.processes << " processes of " << flood.requests);
        TestAuthority authority("yes");
        ASSERT_TRUE(authority.ready()) << "no private bus here";
        FloodScene scene(authority);
        const TempRoot& root = scene.root;
        Daemon& daemon = scene.daemon;

        ASSERT_TRUE(authority.holdUser(1000));
        QStringList args{daemon.socket(), QStringLiteral("procs"), QString::number(flood.processes), QStringLiteral("each")};
        for (int i = 0; i < flood.requests; ++i)
            args.append(removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId()));
        QProcess flooder;
        startAsAdministrator(flooder, testClient, args);
        ASSERT_TRUE(flooder.waitForStarted());
        // Every process has written its requests, and the authority holds the first question.
        ASSERT_TRUE(waitSaidTimes(flooder, "sent", flood.processes)) << daemon.log().right(3000).constData();
        ASSERT_TRUE(waitUntil([&] { return !authority.asked().isEmpty(); })) << daemon.log().right(3000).constData();

        expectAnotherUserServedPromptly(
            daemon, root, QStringLiteral("other_user_ms_%1x%2").arg(flood.processes).arg(flood.requests).toStdString(), "the flood");
        // Every question about the flooding user is still open: it never had more than its few.
        qsizetype flooding = 0;
        for (const QJsonObject& q : authority.asked())
            flooding += q.value(QStringLiteral("uid")).toInt() == 1000;
        EXPECT_LE(flooding, qsizetype(hl::helper::CallerQueues::Limits().runningPerUser));

        // The prompts refused at last: nothing of the flood was done, every request of it was
        // answered, asked and refused or turned away unasked.
        authority.answer("no");
        authority.releaseAll("no");
        ASSERT_TRUE(flooder.waitForFinished(30000)) << daemon.log().right(3000).constData();
        const QList<QByteArray> lines = flooder.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(lines.size(), flood.processes * flood.requests);
        int turnedAway = 0;
        for (const QByteArray& line : lines) {
            const QJsonObject reply = QJsonDocument::fromJson(line).object();
            const QString status = reply.value(QStringLiteral("status")).toString();
            if (status == QStringLiteral("failed")) {
                EXPECT_EQ(reply.value(QStringLiteral("error_domain")).toString(), QStringLiteral("NSPOSIXErrorDomain")) << line.constData();
                EXPECT_EQ(reply.value(QStringLiteral("error_code")).toInt(), EAGAIN) << line.constData();
                ++turnedAway;
            } else {
                EXPECT_EQ(status, QStringLiteral("rejected")) << line.constData();
            }
        }
        EXPECT_GT(turnedAway, 0);
        EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))));
    }
}

// One administrator's program keeps 64 connections open without writing a request, and makes
// each one the helper closes again at once: another administrator's removal is still answered at
// once. Only a few silent connections of one user are kept; the others are closed as they come.
// (Before, the silent ones took every connection until each was dropped for its silence.)
TEST(HelperProgram, SilentConnectionsOfOneUserDialledAgainHoldNoOtherUser)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"));
    DaemonSetup setup;
    setup.readMs = 30000;
    Daemon daemon(root, setup);

    QProcess flooder;
    startAsAdministrator(flooder, testClient, {daemon.socket(), QStringLiteral("redial"), QStringLiteral("64"), QStringLiteral("60000")});
    ASSERT_TRUE(flooder.waitForStarted());
    ASSERT_TRUE(waitSaidTimes(flooder, "dialled", 1));
    // The helper holds as many of them as it lets one user keep silent, or more.
    const int kept = hl::helper::ServerOptions().shares.silent;
    ASSERT_TRUE(waitUntil([&] { return connectionsOn(daemon.pid(), daemon.socket()) >= kept; }))
        << connectionsOn(daemon.pid(), daemon.socket());

    expectAnotherUserServedPromptly(daemon, root, "other_user_ms", "the silent connections");
    // Only those are kept (one dialled again may be looked at the moment this looks).
    EXPECT_TRUE(waitUntil([&] { return connectionsOn(daemon.pid(), daemon.socket()) <= kept; }))
        << connectionsOn(daemon.pid(), daemon.socket());

    flooder.kill();
    flooder.waitForFinished(10000);
    EXPECT_EQ(daemon.ping().out.trimmed(), QByteArray("{\"reply\":\"3\"}"));
    EXPECT_TRUE(daemon.log().contains("Refused connection over the user's share uid=1000")) << daemon.log().right(3000).constData();
}

// A removal whose turn comes late, behind its caller's earlier one held by a prompt until that
// one's patience ran out, is asked with what is left of its own patience: its answer comes that
// long after it was sent, not a whole patience after it was asked.
TEST(HelperProgram, ARequestAskedLateWaitsOnlyWhatIsLeftOfItsPatience)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TestAuthority authority("yes");
    ASSERT_TRUE(authority.ready()) << "no private bus here";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
    DaemonSetup setup;
    setup.authority = &authority;
    setup.patienceMs = 4000;
    Daemon daemon(root, setup);

    ASSERT_TRUE(authority.holdUser(1000));
    // The second is sent a second after the first: its turn comes with a second left.
    QProcess caller;
    startAsAdministrator(caller, testClient,
                         {daemon.socket(), QStringLiteral("stagger"), QStringLiteral("1000"),
                          removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId()),
                          removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId())});
    ASSERT_TRUE(caller.waitForStarted());
    ASSERT_TRUE(caller.waitForFinished(30000)) << daemon.log().constData();
    const QByteArray said = caller.readAllStandardError();
    const QList<QByteArray> lines = caller.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << said.constData();
    // Both were asked, and both questions withdrawn when their patience ended.
    const qint64 pid = said.mid(4, said.indexOf(' ') - 4).toLongLong();
    EXPECT_EQ(questionsOf(authority, pid).size(), 2) << said.constData();
    for (const QByteArray& line : lines) {
        const QJsonObject reply = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), QStringLiteral("failed")) << line.constData();
        EXPECT_EQ(reply.value(QStringLiteral("error_domain")).toString(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"))
            << line.constData();
    }
    EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))));
    // Each answered within its own patience after it was sent; had the late one been given a
    // whole patience when asked, it would have waited 7 s.
    const std::chrono::milliseconds patience(setup.patienceMs), slack(1500);
    for (int i = 0; i < 2; ++i) {
        const QByteArray tag = "answered " + QByteArray::number(i) + " after ";
        const qsizetype at = said.indexOf(tag);
        ASSERT_GE(at, 0) << said.constData();
        const qint64 waited = said.mid(at + tag.size(), said.indexOf('\n', at) - at - tag.size()).toLongLong();
        RecordProperty(("request_" + std::to_string(i) + "_ms").c_str(), int(waited));
        EXPECT_GE(waited, patience.count() - 500) << i;
        EXPECT_LE(waited, (patience + slack).count()) << i << "\n" << daemon.log().constData();
    }
}

// A removal held by a prompt for longer than the idle period keeps the helper running, and
// once it is answered the helper stays the whole idle period more, however the answer came:
// allowed and done, refused by the authority, or given up when the prompt outlasted the
// request's patience. (Before, an answer the authority refused or never gave left the period
// started long before, and the helper ended the moment that answer went out.)
TEST(HelperProgram, AHeldRequestKeepsTheHelperAndItsAnswerStartsTheIdlePeriod)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    constexpr std::chrono::milliseconds idle(1000);
    // Timers may end a little early; a helper ending as its last answer goes out misses the
    // period by nearly all of it.
    constexpr std::chrono::milliseconds early(250);
    const struct {
        const char* word;  // the prompt's answer; none: left open past the patience
        int patienceMs;
        const char* status;
    } cases[] = {
        {"yes", 0, "removed"},
        {"no", 0, "rejected"},
        {nullptr, 3000, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word ? c.word : "patience");
        TestAuthority authority("yes");
        ASSERT_TRUE(authority.ready()) << "no private bus here";
        TempRoot root;
        root.makeApp(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"));
        DaemonSetup setup;
        setup.authority = &authority;
        setup.idleMs = int(idle.count());
        setup.patienceMs = c.patienceMs;
        Daemon daemon(root, setup);

        ASSERT_TRUE(authority.hold());
        QProcess caller;
        auto since = std::chrono::steady_clock::now();
        startAsAdministrator(caller, testClient,
                             {daemon.socket(), QStringLiteral("json"),
                              removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId())});
        ASSERT_TRUE(caller.waitForStarted());
        ASSERT_GT(authority.waitHeld(), 0) << daemon.log().constData();
        // Twice the idle period with the request unanswered: the helper is still there.
        EXPECT_EQ(daemon.waitExit(2 * idle), -1) << daemon.log().constData();
        auto answeredNoEarlier = std::chrono::milliseconds(c.patienceMs);
        if (c.word) {
            since = std::chrono::steady_clock::now();
            answeredNoEarlier = std::chrono::milliseconds(0);
            authority.release(c.word);
        }
        ASSERT_TRUE(caller.waitForFinished(30000)) << daemon.log().constData();
        const QJsonObject reply = replyOf(Outcome{caller.exitCode(), caller.readAllStandardOutput(), {}});
        EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), QLatin1String(c.status));

        EXPECT_EQ(daemon.waitExit(idle + std::chrono::seconds(20)), 0) << daemon.log().constData();
        const auto lived = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
        RecordProperty(std::string("lived_ms_") + (c.word ? c.word : "patience"), int(lived.count()));
        EXPECT_GE(lived, answeredNoEarlier + idle - early) << daemon.log().constData();
        EXPECT_TRUE(daemon.log().contains("Privileged helper exiting after idle period"));
    }
}

// Connections a user has closed hold nothing of its share, also while the helper has not yet
// read that they closed: a user whose silent connections just ended is answered on its next one.
// The helper is stopped while the caller closes its connections and dials again, so it finds the
// new connection and the closed ones at the same time. (Before, the new one was refused as one
// too many without a request.)
TEST(HelperProgram, ConnectionsAUserClosedHoldNothingOfItsShare)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    DaemonSetup setup;
    setup.readMs = 60000;
    Daemon daemon(root, setup);
    const int share = hl::helper::ServerOptions().shares.silent;
    QProcess caller;
    startAsAdministrator(caller, testClient,
                         {daemon.socket(), QStringLiteral("flood"), QString::number(share), QStringLiteral("{\"method\":\"ping\"}"),
                          QStringLiteral("wait")});
    ASSERT_TRUE(caller.waitForStarted());
    ASSERT_TRUE(waitSaid(caller, "dialled"));
    ASSERT_TRUE(waitUntil([&] { return connectionsOn(daemon.pid(), daemon.socket()) == share; }))
        << connectionsOn(daemon.pid(), daemon.socket());
    ASSERT_EQ(::kill(daemon.pid(), SIGSTOP), 0);
    caller.write("go\n");
    const bool sent = waitSaid(caller, "sent");
    ASSERT_EQ(::kill(daemon.pid(), SIGCONT), 0);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(caller.waitForFinished(30000));
    EXPECT_EQ(caller.exitCode(), 0) << daemon.log().constData();
    EXPECT_EQ(caller.readAllStandardOutput().trimmed(), QByteArray("{\"reply\":\"3\"}"));
    EXPECT_FALSE(daemon.log().contains("over the user's share")) << daemon.log().constData();
}

// Requests the authority allows at once, sent one after another by one program, are never
// turned away however many they are: the shares bound what is open at a time, not how much
// is asked over time.
TEST(HelperProgram, RequestsAnsweredAtOnceOneAfterAnotherAreNeverTurnedAway)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    makeHomes(root);
    Daemon daemon(root, 60000);
    const int count = 3 * hl::helper::ServerOptions().shares.requests;
    const struct {
        QString request;
        const char* status;
    } cases[] = {
        {removalJson(QStringLiteral("/Applications/Gone.app"), QStringLiteral("com.example.gone"), freshId()), "alreadyAbsent"},
        {measureJson, "ok"},
    };
    for (const auto& c : cases) {
        const Outcome run = daemon.call({QStringLiteral("series"), QString::number(count), c.request});
        EXPECT_EQ(run.exitCode, 0) << c.status << "\n" << run.out.constData();
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), count) << run.out.constData();
        for (const QByteArray& line : lines)
            EXPECT_EQ(QJsonDocument::fromJson(line).object().value(QStringLiteral("status")).toString(), QLatin1String(c.status))
                << line.constData();
    }
    EXPECT_FALSE(daemon.log().contains("Refused")) << daemon.log().constData();
}

namespace {

// Ends a flood started through "procs": its processes go with it.
void endFlood(QProcess& flooder)
{
    flooder.kill();
    flooder.waitForFinished(10000);
}

}  // namespace

// One administrator's 8 processes keep 120 removals each before the helper, every one answered
// sent again at once, while the user's own agent answers each prompt "dismissed" after 300 ms,
// or none answers and every question is refused at once (polkit's own work taking 8 ms a
// question, one after another): another user's removal is answered promptly meanwhile. The
// flood never counts as held, its questions being answered within the half second a prompt is
// taken for; the helper takes no more of its requests than the user's share, turns the others
// away as they come and keeps taking new connections, so the queue of connections waiting to be
// taken moves at once. (Before, the flood took every connection the
// helper holds and the queue filled with its connections ahead of the other user's, who waited
// until hundreds of them had been asked.)
TEST(HelperProgram, AFloodOfOneUserAnsweredQuicklyOrAtOnceHoldsNoOtherUser)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    const struct {
        int answerMs;
        const char* word;
    } agents[] = {{300, "dismissed"}, {0, "no"}};
    for (const auto& agent : agents) {
        SCOPED_TRACE(testing::Message() << "answered " << agent.word << " after " << agent.answerMs << " ms");
        TestAuthority authority("yes");
        ASSERT_TRUE(authority.ready()) << "no private bus here";
        FloodScene scene(authority);
        const TempRoot& root = scene.root;
        Daemon& daemon = scene.daemon;
        ASSERT_TRUE(authority.busy(8));
        ASSERT_TRUE(authority.answerUser(1000, agent.answerMs, agent.word));

        QProcess flooder;
        startAsAdministrator(flooder, testClient,
                             {daemon.socket(), QStringLiteral("procs"), QStringLiteral("8"), QStringLiteral("keep"), QStringLiteral("120"),
                              QStringLiteral("60000"),
                              removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId())});
        ASSERT_TRUE(flooder.waitForStarted());
        // All 960 are sent, and the flood's questions are being asked.
        ASSERT_TRUE(waitSaidTimes(flooder, "dialled", 8, &daemon)) << daemon.log().right(3000).constData();
        ASSERT_TRUE(waitUntil([&] {
            daemon.drainLog();
            return authority.asked().size() >= 4;
        })) << daemon.log().right(3000).constData();

        expectAnotherUserServedPromptly(daemon, root, QStringLiteral("other_user_ms_%1").arg(agent.word).toStdString(),
                                        "the flood");
        endFlood(flooder);
        EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))));
    }
}

// Many processes of one administrator keep 8 connections each without a request, each one the
// helper closes made again at once: the user's silent connections are counted together, so
// another administrator's removal is answered at once.
TEST(HelperProgram, SilentConnectionsOfManyProcessesOfOneUserHoldNoOtherUser)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"));
    DaemonSetup setup;
    setup.readMs = 30000;
    Daemon daemon(root, setup);

    constexpr int processes = 16;
    QProcess flooder;
    startAsAdministrator(flooder, testClient,
                         {daemon.socket(), QStringLiteral("procs"), QString::number(processes), QStringLiteral("redial"),
                          QStringLiteral("8"), QStringLiteral("60000")});
    ASSERT_TRUE(flooder.waitForStarted());
    ASSERT_TRUE(waitSaidTimes(flooder, "dialled", processes, &daemon)) << daemon.log().right(3000).constData();
    const int kept = hl::helper::ServerOptions().shares.silent;
    ASSERT_TRUE(waitUntil([&] { return connectionsOn(daemon.pid(), daemon.socket()) >= kept; }))
        << connectionsOn(daemon.pid(), daemon.socket());

    expectAnotherUserServedPromptly(daemon, root, "other_user_ms", "the silent connections");
    EXPECT_TRUE(waitUntil([&] { return connectionsOn(daemon.pid(), daemon.socket()) <= kept; }))
        << connectionsOn(daemon.pid(), daemon.socket());
    endFlood(flooder);
}

// Several administrators each have removals waiting on prompts nobody answers and keep
// connections without a request, made again as the helper closes them: between them they would
// take every connection the helper holds, but the last ones are kept for users with few open,
// and another administrator's removal is answered at once.
TEST(HelperProgram, SeveralAdministratorsHoldingPromptsAndSilentConnectionsHoldNoOtherUser)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TestAuthority authority("yes");
    ASSERT_TRUE(authority.ready()) << "no private bus here";
    FloodScene scene(authority, 30000);
    const TempRoot& root = scene.root;
    Daemon& daemon = scene.daemon;

    // Each holds its share: 8 removals of 8 processes before the authority or waiting for their
    // turn, and 8 connections without a request; four of them would hold all 64.
    std::vector<std::unique_ptr<QProcess>> floods;
    for (uid_t uid = 2000; uid < 2004; ++uid) {
        SCOPED_TRACE(uid);
        ASSERT_TRUE(authority.holdUser(uid));
        floods.push_back(std::make_unique<QProcess>());
        startAsAdministrator(*floods.back(), testClient,
                             {daemon.socket(), QStringLiteral("procs"), QStringLiteral("8"), QStringLiteral("json"),
                              removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId())},
                             uid);
        ASSERT_TRUE(floods.back()->waitForStarted());
        // Its prompts are open, and have been as long as a prompt is taken for.
        ASSERT_TRUE(waitUntil([&] {
            const QList<QJsonObject> asked = authority.asked();
            return std::any_of(asked.begin(), asked.end(), [uid](const QJsonObject& q) { return q.value(QStringLiteral("uid")).toInt() == int(uid); });
        })) << daemon.log().right(3000).constData();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        floods.push_back(std::make_unique<QProcess>());
        startAsAdministrator(*floods.back(), testClient, {daemon.socket(), QStringLiteral("redial"), QStringLiteral("8"), QStringLiteral("60000")},
                             uid);
        ASSERT_TRUE(floods.back()->waitForStarted());
        ASSERT_TRUE(waitSaidTimes(*floods.back(), "dialled", 1, &daemon));
    }
    const hl::helper::UserShares::Limits shares = hl::helper::ServerOptions().shares;
    const int reserved = shares.connections - shares.kept;
    ASSERT_TRUE(waitUntil([&] { return connectionsOn(daemon.pid(), daemon.socket()) >= reserved; }))
        << connectionsOn(daemon.pid(), daemon.socket());

    expectAnotherUserServedPromptly(daemon, root, "other_user_ms", "the administrators");

    authority.answer("no");
    authority.releaseAll("no");
    for (const auto& flood : floods)
        endFlood(*flood);
    EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))));
}

// While a user has its share of requests open, a connection of its is looked at only once its
// request comes: one that comes meanwhile is turned away ("try again") with no look at who
// sent it, and one that comes after the share has room again is looked at then, so a program
// that is not the main program is closed unanswered and asks nothing.
TEST(HelperProgram, AConnectionTakenWhileItsUserHasItsShareIsLookedAtWhenItsRequestComes)
{
    if (!clientTrusted())
        GTEST_SKIP() << "needs root, and a build folder only root can write";
    TestAuthority authority("yes");
    ASSERT_TRUE(authority.ready()) << "no private bus here";
    TempRoot root;
    root.makeApp(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"));
    DaemonSetup setup = askingWith(authority, 60000);  // silent ones let be far longer than any run takes
    setup.requestsPerUser = 2;
    Daemon daemon(root, setup);
    // Two removals of two processes, held by prompts nobody answers: the user's share.
    ASSERT_TRUE(authority.holdUser(1000));
    QProcess flood;
    startAsAdministrator(flood, testClient,
                         {daemon.socket(), QStringLiteral("procs"), QStringLiteral("2"), QStringLiteral("json"),
                          removalJson(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), freshId())});
    ASSERT_TRUE(flood.waitForStarted());
    const int share = setup.requestsPerUser;
    ASSERT_TRUE(waitUntil([&] { return authority.asked().size() == share; })) << daemon.log().constData();

    // Another program of the user: its request now is turned away unasked.
    const QByteArray removal = removalJson(QStringLiteral("/Applications/Bar.app"), QStringLiteral("com.example.bar"), freshId()).toUtf8();
    const auto startOther = [&](QProcess& other) {
        startAsAdministrator(other, QStringLiteral("socat"), {QStringLiteral("-"), QStringLiteral("UNIX-CONNECT:") + daemon.socket()});
        return other.waitForStarted();
    };
    QProcess early;
    ASSERT_TRUE(startOther(early));
    early.write(QByteArray::fromHex(frameHex(removal)));
    ASSERT_TRUE(early.waitForReadyRead(20000)) << daemon.log().constData();
    const QJsonObject refused = QJsonDocument::fromJson(early.readAllStandardOutput().mid(4)).object();
    EXPECT_EQ(refused.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(refused.value(QStringLiteral("error_code")).toInt(), EAGAIN);
    early.closeWriteChannel();
    early.waitForFinished(10000);

    // Another connects and says nothing until the share has room again.
    QProcess late;
    ASSERT_TRUE(startOther(late));
    ASSERT_TRUE(waitUntil([&] { return connectionsOn(daemon.pid(), daemon.socket()) == share + 1; }))
        << connectionsOn(daemon.pid(), daemon.socket());
    authority.answer("no");
    authority.releaseAll("no");
    ASSERT_TRUE(flood.waitForFinished(30000)) << daemon.log().constData();
    ASSERT_TRUE(waitUntil([&] { return connectionsOn(daemon.pid(), daemon.socket()) == 1; }))
        << connectionsOn(daemon.pid(), daemon.socket());
    authority.answer("yes");
    late.write(QByteArray::fromHex(frameHex(removal)));
    late.closeWriteChannel();
    ASSERT_TRUE(late.waitForFinished(20000));
    EXPECT_TRUE(late.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(daemon.log().contains("reason=not the main program")) << daemon.log().constData();
    EXPECT_TRUE(exists(root.path(QStringLiteral("/Applications/Bar.app/Contents/Info.plist"))));
}
