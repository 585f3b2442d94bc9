// The helper as a program: its command line, and its server on a socket handed over as
// descriptor 3, called by the test client at uid 1000 (and by others it must refuse).
#include "RemovalFixture.h"
#include "helper/Server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <thread>

using namespace hl::test::helper;

namespace {

const QString helperProgram = QStringLiteral(HL_HELPER_PROGRAM);
const QString testDaemon = QStringLiteral(HL_HELPER_TEST_DAEMON);
const QString testClient = QStringLiteral(HL_HELPER_TEST_CLIENT);
constexpr gid_t adminGroup = 4242;

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program as `uid` with `groups` (root stays root when uid is 0).
Outcome runAs(const QString& program, const QStringList& args, uid_t uid, std::vector<gid_t> groups = {})
{
    QProcess p;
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

// A server on a temporary socket: the test daemon with descriptor 3 listening.
class Daemon {
public:
    Daemon(const TempRoot& root, int idleMs, int measureMs = 0)
    {
        m_socket = root.path(QStringLiteral("/helper.sock"));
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
            "HL_HELPER_TEST_IDLE_MS=" + QByteArray::number(idleMs),
            "HL_HELPER_TEST_READ_MS=700",
            "HL_HELPER_TEST_MEASURE_MS=" + QByteArray::number(measureMs),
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
    QByteArray log()
    {
        char buffer[65536];
        pollfd p{m_err, POLLIN, 0};
        while (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(m_err, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_log.append(buffer, n);
        }
        return m_log;
    }

    Outcome call(const QStringList& args, uid_t uid = 1000, std::vector<gid_t> groups = {adminGroup}) const
    {
        return runAs(testClient, QStringList{m_socket} + args, uid, groups);
    }
    Outcome ping(uid_t uid = 1000, std::vector<gid_t> groups = {adminGroup}) const
    {
        return call({QStringLiteral("json"), QStringLiteral("{\"method\":\"ping\"}")}, uid, groups);
    }

private:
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
