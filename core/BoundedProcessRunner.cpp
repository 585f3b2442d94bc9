// posix_spawn-based runner for external tools: own process group, capped pipes drained with
// poll, deadline and cancellation checked every 20 ms, terminate then kill.
#include "BoundedProcessRunner.h"

#include "TrustedProgram.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hl {

QString outcomeName(BoundedProcessResult::Outcome outcome)
{
    using O = BoundedProcessResult::Outcome;
    switch (outcome) {
    case O::Succeeded: return QStringLiteral("succeeded");
    case O::Failed: return QStringLiteral("failed");
    case O::LaunchFailed: return QStringLiteral("launchFailed");
    case O::TimedOut: return QStringLiteral("timedOut");
    case O::Cancelled: return QStringLiteral("cancelled");
    }
    return QStringLiteral("failed");
}

namespace BoundedProcessRunner {

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// After the kill, how long a pipe still held open (by a process that left the group) may
// keep the run waiting before its output is collected as it stands.
constexpr double kAfterKillDrain = 0.25;
// Bytes read from one pipe per wake-up, so a tool that writes without pause cannot keep the
// loop from looking at the clock.
constexpr std::size_t kReadBurst = 1 << 20;

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// One output stream of the child: the reading end of its pipe and the bytes kept so far.
struct Capture {
    FileDescriptor readEnd;
    std::int64_t limit = 0;
    QByteArray data;
    bool truncated = false;

    void append(const char* bytes, std::size_t count)
    {
        const std::int64_t room = std::max<std::int64_t>(0, limit - data.size());
        const std::size_t take = std::min<std::size_t>(count, std::size_t(room));
        if (take > 0)
            data.append(bytes, qsizetype(take));
        if (take < count)
            truncated = true;  // the rest is read and dropped, so the child never blocks
    }

    // Reads what the pipe holds now; closes the reading end at the end of the stream.
    void readAvailable()
    {
        char buffer[65536];
        std::size_t total = 0;
        while (readEnd.isOpen() && total < kReadBurst) {
            const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
            if (n > 0) {
                append(buffer, std::size_t(n));
                total += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            readEnd.reset();  // end of stream, or an error that ends it just the same
        }
    }
};

// The child, reaped only at the very end: until then its pid (and so its process group id)
// cannot be reused, which makes signalling the group safe even after it exited.
class Child {
public:
    pid_t pid = -1;
    FileDescriptor exitFd;  // pidfd, readable once the child exited; absent on old kernels

    bool hasExited()
    {
        if (m_exited)
            return true;
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        const int rc = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0 && info.si_pid != 0)
            m_exited = true;
        else if (rc < 0 && errno == ECHILD)
            m_exited = true;  // reaped elsewhere (SIGCHLD ignored); nothing left to wait for
        return m_exited;
    }

    // Signals the child and its process group; a child that moved to another group still
    // gets it directly. False when neither could be signalled: a child that became another
    // user (the administrator launcher runs its script as root) is out of this program's reach.
    bool signal(int sig) const
    {
        const bool direct = ::kill(pid, sig) == 0;
        const bool group = ::kill(-pid, sig) == 0;
        return direct || group;
    }

    std::optional<std::int32_t> reap()
    {
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(pid, &status, 0);
        } while (rc < 0 && errno == EINTR);
        if (rc != pid)
            return std::nullopt;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return WTERMSIG(status);
        return std::nullopt;
    }

private:
    bool m_exited = false;
};

// Waits up to `seconds` for output or the child's exit, draining whatever arrives; returns
// early once the child has exited.
void pump(Capture& out, Capture& err, Child& child, double seconds)
{
    const auto end = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                              std::chrono::duration<double>(seconds));
    while (true) {
        const auto now = SteadyClock::now();
        if (now >= end)
            return;
        const int waitMs = std::max(1, int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()));
        pollfd fds[3];
        nfds_t count = 0;
        Capture* owners[3] = {nullptr, nullptr, nullptr};
        for (Capture* capture : {&out, &err}) {
            if (capture->readEnd.isOpen()) {
                fds[count] = {capture->readEnd.get(), POLLIN, 0};
                owners[count++] = capture;
            }
        }
        const bool watchExit = child.exitFd.isOpen();
        if (watchExit)
            fds[count++] = {child.exitFd.get(), POLLIN, 0};
        if (count == 0) {
            ::usleep(useconds_t(waitMs) * 1000);
            return;
        }
        const int ready = ::poll(fds, count, waitMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        bool exited = false;
        for (nfds_t i = 0; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            if (owners[i])
                owners[i]->readAvailable();
            else
                exited = true;
        }
        if (exited) {
            child.exitFd.reset();  // stays readable from now on; polling it again would spin
            return;
        }
    }
}

bool containsNul(const QString& text) { return text.contains(QChar(0)); }

std::vector<QByteArray> buildEnvironment(const std::optional<Environment>& overrides)
{
    std::vector<QByteArray> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        if (overrides) {
            const qsizetype eq = line.indexOf('=');
            const QString key = QString::fromLocal8Bit(eq < 0 ? line : line.left(eq));
            if (overrides->count(key))
                continue;
        }
        entries.push_back(line);
    }
    if (overrides)
        for (const auto& [key, value] : *overrides)
            entries.push_back(key.toLocal8Bit() + '=' + value.toLocal8Bit());
    return entries;
}

std::vector<char*> pointers(std::vector<QByteArray>& storage)
{
    std::vector<char*> list;
    list.reserve(storage.size() + 1);
    for (QByteArray& item : storage)
        list.push_back(item.data());
    list.push_back(nullptr);
    return list;
}

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#endif
    return -1;
}

}  // namespace

QString decodeOutput(const QByteArray& bytes, bool truncated)
{
    QByteArray text = bytes;
    if (truncated) {
        // Walk back over at most three continuation bytes to the lead byte of the last
        // character and drop that character when the cap cut it short.
        const qsizetype size = text.size();
        for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
            const auto c = static_cast<unsigned char>(text.at(size - back));
            if ((c & 0xC0) == 0x80)
                continue;
            const int needed = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            if (needed > back)
                text.truncate(size - back);
            break;
        }
    }
    return QString::fromUtf8(text);
}

BoundedProcessResult run(const QString& path, const QStringList& arguments, double timeout, std::int64_t outputLimit,
                         const std::optional<Environment>& environment, const CancelCheck& isCancelled)
{
    using Outcome = BoundedProcessResult::Outcome;
    const auto started = SteadyClock::now();
    if (!(timeout >= minimumTimeout))
        timeout = minimumTimeout;  // also catches NaN
    const std::int64_t limit = std::max<std::int64_t>(0, outputLimit);

    BoundedProcessResult result;
    auto finish = [&] {
        result.duration = secondsBetween(started, SteadyClock::now());
        return result;
    };

    // A NUL would silently cut an argument short in the child; an '=' in a variable name
    // would set a different variable. Either refuses the launch.
    bool malformed = containsNul(path);
    for (const QString& argument : arguments)
        malformed = malformed || containsNul(argument);
    if (environment)
        for (const auto& [key, value] : *environment)
            malformed = malformed || key.isEmpty() || key.contains(u'=') || containsNul(key) || containsNul(value);
    // Another user's program (or one in a folder others can write) is never started with this
    // user's rights: to the caller it is as if the tool were absent.
    if (malformed || !TrustedProgram::mayRun(path))
        return finish();

    Capture out;
    Capture err;
    out.limit = err.limit = limit;
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return finish();
    out.readEnd.reset(outPipe[0]);
    FileDescriptor outWrite(outPipe[1]);
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return finish();
    err.readEnd.reset(errPipe[0]);
    FileDescriptor errWrite(errPipe[1]);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);

    // Own process group, so stopping the run reaches whatever the tool started; a clean
    // signal mask and default dispositions, whatever this program's threads use.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attributes, &empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    QByteArray program = QFile::encodeName(path);
    std::vector<QByteArray> argumentStorage{program};
    for (const QString& argument : arguments)
        argumentStorage.push_back(argument.toUtf8());
    std::vector<char*> argv = pointers(argumentStorage);
    std::vector<QByteArray> environmentStorage = buildEnvironment(environment);
    std::vector<char*> envp = pointers(environmentStorage);

    Child child;
    const int spawnError = ::posix_spawn(&child.pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's copies of the writing ends are all that keep the pipes open from now on.
    outWrite.reset();
    errWrite.reset();
    if (spawnError != 0)
        return finish();

    const auto launched = SteadyClock::now();
    child.exitFd.reset(openPidFd(child.pid));
    auto sinceLaunch = [&] { return secondsBetween(launched, SteadyClock::now()); };

    std::optional<Outcome> decided;
    while (!child.hasExited()) {
        if (isCancelled && isCancelled()) {
            decided = Outcome::Cancelled;
            break;
        }
        if (sinceLaunch() >= timeout) {
            decided = Outcome::TimedOut;
            break;
        }
        pump(out, err, child, pollInterval);
    }

    bool termSent = false;
    bool killSent = false;
    bool killRefused = false;
    SteadyClock::time_point termAt;
    SteadyClock::time_point killAt;
    auto terminate = [&] {
        child.signal(SIGTERM);
        termSent = true;
        termAt = SteadyClock::now();
    };
    auto forceKill = [&] {
        killRefused = !child.signal(SIGKILL);
        killSent = true;
        killAt = SteadyClock::now();
    };

    if (decided && !child.hasExited()) {
        terminate();
        while (!child.hasExited() && secondsBetween(termAt, SteadyClock::now()) < terminateGrace)
            pump(out, err, child, pollInterval);
        if (!child.hasExited())
            forceKill();
        // A child that refused the kill would keep the caller waiting for as long as it
        // likes; past the drain time the run ends without it.
        while (!child.hasExited() && !(killRefused && secondsBetween(killAt, SteadyClock::now()) >= kAfterKillDrain))
            pump(out, err, child, pollInterval);
    }

    // The child is gone, but something it started may still hold a pipe. Collect until both
    // streams end, and past the deadline (or on cancellation) stop that group the same way,
    // so no leftover process can keep the caller waiting.
    while (out.readEnd.isOpen() || err.readEnd.isOpen()) {
        const auto now = SteadyClock::now();
        if (!termSent && (decided || sinceLaunch() >= timeout || (isCancelled && isCancelled())))
            terminate();
        if (termSent && !killSent && secondsBetween(termAt, now) >= terminateGrace)
            forceKill();
        if (killSent && secondsBetween(killAt, now) >= kAfterKillDrain)
            break;
        pump(out, err, child, pollInterval);
    }
    out.readEnd.reset();
    err.readEnd.reset();

    if (child.hasExited()) {
        result.terminationStatus = child.reap();
    } else {
        // Still running beyond reach: reaped in the background once it ends, so it never
        // lingers as a zombie; its status is unknown to this run.
        std::thread([pid = child.pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    if (decided)
        result.outcome = *decided;
    else
        result.outcome = result.terminationStatus == 0 ? Outcome::Succeeded : Outcome::Failed;
    result.standardOutput = decodeOutput(out.data, out.truncated);
    result.standardError = decodeOutput(err.data, err.truncated);
    return finish();
}

}  // namespace BoundedProcessRunner
}  // namespace hl
