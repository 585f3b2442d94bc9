// Programs the running-browser tests start: a copy of the stand-in browser in a folder of its
// own with a desktop entry that names it Chrome, and a headless chromium mapped as Chrome.
#pragma once

#include "PrivacyFixtures.h"

#include "features/privacy/BrowserRunning.h"
#include "platform/RunningApplications.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace hl::test {

inline const char* chromiumProgram() { return "/usr/lib/chromium/chromium"; }

// Starts `program` with `arguments` (and `environment`, "NAME=value" each, set over the test's
// own), output to /dev/null. `inherit`, when given, is a descriptor the program keeps (the
// test's are closed on exec).
inline pid_t launch(const QString& program, const QStringList& arguments, const QStringList& environment = {}, int inherit = -1)
{
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    // Replaced, not appended: with a name twice the child's getenv sees the first one.
    QProcessEnvironment combined = QProcessEnvironment::systemEnvironment();
    for (const QString& e : environment) {
        const qsizetype equals = e.indexOf(u'=');
        combined.insert(e.left(equals), e.mid(equals + 1));
    }
    std::vector<QByteArray> env;
    for (const QString& e : combined.toStringList())
        env.push_back(e.toLocal8Bit());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (inherit >= 0)
            ::fcntl(inherit, F_SETFD, 0);
        std::vector<char*> argv, envp;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (QByteArray& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// A process is gone: ended, or a zombie nobody reaped yet (ours are reaped here).
inline bool gone(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The stand-in browser copied to <root>/opt/chrome/chrome, and a desktop entry that makes it
// Chrome in <root>/applications; the environment the browser functions are given.
struct StubChrome {
    QTemporaryDir root;
    QString program = root.path() + QStringLiteral("/opt/chrome/chrome");
    QList<pid_t> started;

    explicit StubChrome(const QString& entryProgram = {})
    {
        QDir().mkpath(root.path() + QStringLiteral("/opt/chrome"));
        QFile::copy(QStringLiteral(HL_BROWSER_STUB), program);
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(root.path() + QStringLiteral("/applications/google-chrome.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Google Chrome\nIcon=chromium\nExec="
                      + QFile::encodeName(entryProgram.isEmpty() ? program : entryProgram) + " %U\n");
    }
    ~StubChrome()
    {
        // Each was started in a process group of its own, with its helpers.
        for (pid_t pid : started) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Starts the stand-in and returns once it (and its helper, if asked for one) has its
    // signal handling in place: listed as running before that, a quit request would end even
    // one that is to ignore it.
    pid_t start(const QStringList& arguments)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe for the stand-in browser's readiness";
            return -1;
        }
        const pid_t pid = launch(program, QStringList(arguments) << QStringLiteral("--ready-fd=%1").arg(ready[1]), {}, ready[1]);
        ::close(ready[1]);
        started << pid;
        // Each process writes one line and closes its end: the pipe ends when all have.
        const int expected = arguments.filter(QStringLiteral("--helper=")).isEmpty() ? 1 : 2;
        QByteArray told;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd wait{ready[0], POLLIN, 0};
            const int polled = ::poll(&wait, 1, int(left.count()));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                break;
            char buffer[64];
            const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            told.append(buffer, n);
        }
        ::close(ready[0]);
        if (told.count("ready\n") != expected)
            ADD_FAILURE() << "the stand-in browser told " << told.count("ready\n") << " of " << expected << " processes ready";
        return pid;
    }
    BrowserRunning::Environment environment() const
    {
        BrowserRunning::Environment environment;
        environment.locations = {
            {QStringLiteral("chrome"), root.path() + QStringLiteral("/google-chrome"), QStringLiteral("google-chrome.desktop"),
             QStringLiteral("com.google.Chrome")},
            {QStringLiteral("edge"), root.path() + QStringLiteral("/edge"), QStringLiteral("microsoft-edge.desktop"),
             QStringLiteral("com.microsoft.edgemac")},
            {QStringLiteral("brave"), root.path() + QStringLiteral("/brave"), QStringLiteral("brave-browser.desktop"),
             QStringLiteral("com.brave.Browser")},
            {QStringLiteral("safari"), root.path() + QStringLiteral("/Library/Safari"), QString(), QStringLiteral("com.apple.Safari")},
        };
        environment.sources.applicationFolders = QStringList{root.path() + QStringLiteral("/applications")};
        return environment;
    }
    // Waits until the listing shows Chrome running (or not).
    bool waitRunning(bool running, int ms = 10000) const
    {
        return QTest::qWaitFor([&] { return BrowserRunning::running({Browser::chrome}, environment()).isEmpty() != running; }, ms);
    }
};

// The pids of the stub's helpers (children started with --type=).
inline QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> out;
    QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = name.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent && fields[0] != "Z")
            out << pid;
    }
    return out;
}

}  // namespace hl::test
