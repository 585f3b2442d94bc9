#include "helper/Server.h"

#include "helper/HelperLog.h"
#include "helper/IdlePolicy.h"
#include "helper/Service.h"
#include "platform/HelperWire.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace hl::helper {

namespace Wire = platform::HelperWire;
using PosixIO::UniqueFd;

std::optional<std::pair<dev_t, ino_t>> trustedExecutable(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (!bytes.startsWith('/'))
        return std::nullopt;
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    // A root-owned sticky folder (/tmp) may be writable by all: nobody but root can rename or
    // remove root's entries in it, so the path below it still cannot be swapped.
    const auto rootsOnly = [](const struct stat& s) {
        if (s.st_uid != 0)
            return false;
        return (s.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (S_ISDIR(s.st_mode) && (s.st_mode & S_ISVTX));
    };
    if (!current.valid() || ::fstat(current.get(), &st) != 0 || !rootsOnly(st))
        return std::nullopt;
    const QList<QByteArray> parts = bytes.mid(1).split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        if (part.isEmpty() || part == "." || part == "..")
            return std::nullopt;
        UniqueFd next(::openat(current.get(), part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() || ::fstat(next.get(), &st) != 0 || !rootsOnly(st))
            return std::nullopt;
        const bool last = i == parts.size() - 1;
        if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))
            return std::nullopt;
        current = std::move(next);
    }
    return std::pair{st.st_dev, st.st_ino};
}

std::optional<Peer> checkPeer(int connectionFd, const HelperPaths& paths, QString* refusal)
{
    const auto refuse = [&](const QString& why) -> std::optional<Peer> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(connectionFd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return refuse(QStringLiteral("no peer credentials"));
    if (cred.uid == 0)
        return refuse(QStringLiteral("root"));
    bool member = paths.allowedGroup != gid_t(-1) && cred.gid == paths.allowedGroup;
    if (!member && paths.allowedGroup != gid_t(-1)) {
        std::vector<gid_t> groups(64);
        socklen_t size = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(connectionFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0 && errno == ERANGE) {
            groups.resize(size / sizeof(gid_t) + 1);
            size = socklen_t(groups.size() * sizeof(gid_t));
            if (::getsockopt(connectionFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0)
                size = 0;
        }
        for (std::size_t i = 0; i < size / sizeof(gid_t); ++i)
            member = member || groups[i] == paths.allowedGroup;
    }
    if (!member)
        return refuse(QStringLiteral("not an administrator"));
    const std::optional<std::pair<dev_t, ino_t>> expected = trustedExecutable(paths.expectedClient);
    if (!expected)
        return refuse(QStringLiteral("the main program is not installed safely"));
    const QByteArray exe = "/proc/" + QByteArray::number(cred.pid) + "/exe";
    const UniqueFd program(::open(exe.constData(), O_PATH | O_CLOEXEC));
    struct stat st {};
    if (!program.valid() || ::fstat(program.get(), &st) != 0 || st.st_dev != expected->first || st.st_ino != expected->second)
        return refuse(QStringLiteral("not the main program"));
    return Peer{cred.pid, cred.uid};
}

int inheritedListenSocket(QString* problem)
{
    const auto fail = [&](const QString& why) {
        if (problem)
            *problem = why;
        return -1;
    };
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds)
        return fail(QStringLiteral("no socket handed over"));
    bool ok = false;
    const qint64 listenPid = QByteArray(pid).toLongLong(&ok);
    if (!ok || listenPid != ::getpid())
        return fail(QStringLiteral("the socket is for another process"));
    const int count = QByteArray(fds).toInt(&ok);
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!ok || count < 1)
        return fail(QStringLiteral("no socket handed over"));
    constexpr int fd = 3;
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX)
        return fail(QStringLiteral("descriptor 3 is not a Unix socket"));
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM)
        return fail(QStringLiteral("descriptor 3 is not a stream socket"));
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) != 0 || value != 1)
        return fail(QStringLiteral("descriptor 3 is not listening"));
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

namespace {

// Writes the whole reply within a second, then closes.
void sendAndClose(int fd, const QByteArray& frame)
{
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0)
                continue;
        }
        break;
    }
    ::close(fd);
}

struct Connection {
    int fd = -1;
    uid_t uid = 0;
    std::chrono::steady_clock::time_point deadline;
    Wire::Decoder decoder{Wire::requestCap};
};

}  // namespace

int serve(int listenFd, const ServerOptions& options)
{
    const UniqueFd rootFd(::open(QFile::encodeName(options.paths.root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid()) {
        Log::error(QStringLiteral("Privileged helper cannot open its root folder errno=%1").arg(errno));
        return 1;
    }
    const int flags = ::fcntl(listenFd, F_GETFL);
    ::fcntl(listenFd, F_SETFL, flags | O_NONBLOCK);
    // 500 callers at once wait in the queue rather than being turned away.
    ::listen(listenFd, 1024);
    const UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));

    IdlePolicy idle(options.idlePeriod);
    Service service(options.paths, rootFd.get(), idle, options.measure, options.clones);
    service.start();

    std::vector<std::unique_ptr<Connection>> reading;
    const auto closeReading = [&](std::size_t index) {
        ::close(reading[index]->fd);
        reading.erase(reading.begin() + std::ptrdiff_t(index));
        idle.connectionClosed();
    };
    for (;;) {
        if (idle.shouldExit()) {
            Log::info(QStringLiteral("Privileged helper exiting after idle period"));
            return 0;
        }
        const auto now = std::chrono::steady_clock::now();
        // Silent callers are dropped.
        for (std::size_t i = reading.size(); i-- > 0;) {
            if (now >= reading[i]->deadline) {
                Log::error(QStringLiteral("Closed connection without a request in time pid_uid=%1").arg(reading[i]->uid));
                closeReading(i);
            }
        }
        std::vector<pollfd> polled;
        polled.push_back({wake.get(), POLLIN, 0});
        const bool room = int(reading.size()) < options.maxConnections;
        polled.push_back({room ? listenFd : -1, POLLIN, 0});
        auto timeout = std::chrono::steady_clock::duration(std::chrono::seconds(1));
        if (const auto left = idle.remaining())
            timeout = std::min(timeout, *left);
        for (const auto& c : reading) {
            polled.push_back({c->fd, POLLIN, 0});
            timeout = std::min(timeout, c->deadline - now);
        }
        const int ms = int(std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(timeout).count()));
        if (::poll(polled.data(), nfds_t(polled.size()), ms) < 0 && errno != EINTR)
            return 1;
        if (polled[0].revents & POLLIN) {
            eventfd_t drained;
            ::eventfd_read(wake.get(), &drained);
        }
        if (room && (polled[1].revents & POLLIN)) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                QString refusal;
                const std::optional<Peer> peer = checkPeer(fd, options.paths, &refusal);
                if (!peer) {
                    if (refusal == QLatin1String("root"))
                        Log::error(QStringLiteral("Rejected root client connection"));
                    else
                        Log::error(QStringLiteral("Refused client connection reason=%1").arg(refusal));
                    ::close(fd);
                } else {
                    auto c = std::make_unique<Connection>();
                    c->fd = fd;
                    c->uid = peer->uid;
                    c->deadline = std::chrono::steady_clock::now() + options.readTimeout;
                    reading.push_back(std::move(c));
                    idle.connectionOpened();
                }
            }
        }
        // Connections are matched by descriptor: the list may have grown since the poll.
        for (std::size_t p = 2; p < polled.size(); ++p) {
            if (!polled[p].revents)
                continue;
            std::size_t i = 0;
            while (i < reading.size() && reading[i]->fd != polled[p].fd)
                ++i;
            if (i == reading.size())
                continue;
            Connection& c = *reading[i];
            char buffer[64 * 1024];
            const qsizetype want = std::min<qsizetype>(c.decoder.missing(), qsizetype(sizeof buffer));
            const ssize_t n = ::recv(c.fd, buffer, size_t(want), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0) {
                closeReading(i);
                continue;
            }
            const auto state = c.decoder.feed(QByteArrayView(buffer, n));
            if (state == Wire::Decoder::State::NeedMore)
                continue;
            const std::optional<Request> request =
                state == Wire::Decoder::State::Complete ? Request::parse(c.decoder.object()) : std::nullopt;
            if (!request) {
                Log::error(QStringLiteral("Refused request frame uid=%1").arg(c.uid));
                closeReading(i);
                continue;
            }
            // From here the worker answers and closes; the connection stays counted until then.
            const int fd = c.fd;
            const uid_t uid = c.uid;
            reading.erase(reading.begin() + std::ptrdiff_t(i));
            const int wakeFd = wake.get();
            service.handle(*request, uid, [fd, wakeFd, &idle](const QJsonObject& reply) {
                sendAndClose(fd, Wire::encode(reply));
                idle.connectionClosed();
                ::eventfd_write(wakeFd, 1);
            });
        }
    }
}

int runHelper(const ServerOptions& options)
{
    if (::geteuid() != 0) {
        Log::fault(QStringLiteral("Privileged helper refused to run without root privileges"));
        return 1;
    }
    ::umask(077);
    QString problem;
    const int listenFd = inheritedListenSocket(&problem);
    if (listenFd < 0) {
        Log::error(QStringLiteral("Privileged helper has no socket to serve: %1").arg(problem));
        return 1;
    }
    return serve(listenFd, options);
}

}  // namespace hl::helper
