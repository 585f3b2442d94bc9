#include "helper/Server.h"

#include "helper/HelperLog.h"
#include "helper/IdlePolicy.h"
#include "helper/Removal.h"
#include "helper/CallerQueues.h"
#include "helper/Service.h"
#include "platform/HelperWire.h"
#include "platform/ProcFiles.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace hl::helper {

namespace Wire = platform::HelperWire;
namespace ProcFiles = platform::ProcFiles;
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

namespace {

// A small file of the caller's /proc folder, read relative to the folder held since accept: a
// process that ended answers nothing, never another process that took its pid.
std::optional<QByteArray> readProcFile(int procFd, const char* name)
{
    const UniqueFd fd(::openat(procFd, name, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    return PosixIO::readUpTo(fd.get(), 64 * 1024);
}

std::optional<std::uint64_t> startTimeOf(int procFd)
{
    const std::optional<QByteArray> text = readProcFile(procFd, "stat");
    const std::optional<ProcFiles::ProcessStat> stat = text ? ProcFiles::parseStat(*text) : std::nullopt;
    if (!stat)
        return std::nullopt;
    return stat->startTimeTicks;
}

std::optional<pid_t> tracerOf(int procFd)
{
    const std::optional<QByteArray> text = readProcFile(procFd, "status");
    return text ? ProcFiles::parseStatusTracerPid(*text) : std::nullopt;
}

}  // namespace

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
    const QByteArray folder = "/proc/" + QByteArray::number(cred.pid);
    auto proc = std::make_shared<UniqueFd>(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!proc->valid())
        return refuse(QStringLiteral("not the main program"));
    // Read once here; later looks (peerChanged) only compare the start time against this.
    const UniqueFd program(::openat(proc->get(), "exe", O_PATH | O_CLOEXEC));
    struct stat st {};
    if (!program.valid() || ::fstat(program.get(), &st) != 0 || st.st_dev != expected->first || st.st_ino != expected->second)
        return refuse(QStringLiteral("not the main program"));
    const std::optional<std::uint64_t> started = startTimeOf(proc->get());
    if (!started)
        return refuse(QStringLiteral("not the main program"));
    Peer peer{cred.pid, cred.uid, *started, std::move(proc)};
    if (const std::optional<QString> why = peerChanged(peer))
        return refuse(*why);
    return peer;
}

std::optional<QString> peerChanged(const Peer& peer)
{
    if (!peer.proc || !peer.proc->valid())
        return QStringLiteral("no process");
    const std::optional<std::uint64_t> started = startTimeOf(peer.proc->get());
    if (!started || *started != peer.startTime)
        return QStringLiteral("the caller is gone");
    const std::optional<pid_t> tracer = tracerOf(peer.proc->get());
    if (!tracer)
        return QStringLiteral("the caller is gone");
    if (*tracer != 0)
        return QStringLiteral("traced by another process");
    return std::nullopt;
}

std::uint64_t raiseDescriptorLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur != limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::uint64_t(1) << 20 : std::uint64_t(limit.rlim_cur);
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
    // Looked at when accepted, or only once its request is read when its user then had its share
    // of requests open: a flood turned away costs no look at the caller. Until then only its pid
    // and user are known.
    Peer peer;
    bool checked = false;
    std::chrono::steady_clock::time_point deadline;
    Wire::Decoder decoder{Wire::requestCap};
};

// What a refused removal or measurement is answered: nothing was touched.
QJsonObject refusal(const Request& request, const Authorization& answer)
{
    if (request.kind == Request::Kind::MeasureOtherUserHomes)
        return QJsonObject{{Wire::Key::status, QLatin1String(Wire::Status::rejected)},
                           {Wire::Key::protocolVersion, Wire::protocolVersion}};
    if (answer.answer == Authorization::Answer::unavailable)
        return Removal::failedReply(request.requestIdentifier, answer.errorName, 0);
    return Removal::rejectedReply(request.requestIdentifier);
}

// What a request turned away before its question was asked is answered: nothing was touched,
// and the caller may ask again once its earlier requests are answered. A removal fails with
// "try again" (too many of the caller's or its user's requests wait or are open, or its user has
// its few questions open) or "timed out" (it waited its whole patience), which the main program reports
// as a failure of the helper; a measurement is refused as when the authority does not allow it.
QJsonObject turnedAway(const Request& request, CallerQueues::Refusal why)
{
    if (request.kind == Request::Kind::MeasureOtherUserHomes)
        return QJsonObject{{Wire::Key::status, QLatin1String(Wire::Status::rejected)},
                           {Wire::Key::protocolVersion, Wire::protocolVersion}};
    return Removal::failedReply(request.requestIdentifier, QLatin1String(posixErrorDomain),
                                why == CallerQueues::Refusal::outOfTime ? ETIMEDOUT : EAGAIN);
}

QString refusalText(CallerQueues::Refusal why)
{
    switch (why) {
    case CallerQueues::Refusal::tooManyWaiting: return QStringLiteral("too many requests wait behind the caller's unanswered one");
    case CallerQueues::Refusal::outOfTime: return QStringLiteral("waited too long behind the caller's earlier requests");
    case CallerQueues::Refusal::tooManyOfTheUser: break;
    }
    return QStringLiteral("too many of the user's requests are asked about or wait");
}

// Connections taken from the queue at a time, between two looks at those being read.
constexpr int acceptBatch = 64;

QString shareText(UserShares::Refusal why)
{
    switch (why) {
    case UserShares::Refusal::full: return QStringLiteral("the helper holds all the connections it may");
    case UserShares::Refusal::keptForOthers: return QStringLiteral("the last connections are kept for users with few open");
    case UserShares::Refusal::tooManySilent: return QStringLiteral("too many connections without a request");
    case UserShares::Refusal::tooManyRequests: break;
    }
    return QStringLiteral("too many of the user's requests are open");
}

// Refusals of one user logged once for each run of them, with their number when it ends: a
// flood turned away thousands of times a second writes a line or two each time one of its
// connections or requests is taken.
class RefusalRuns {
public:
    RefusalRuns(QString one, QString many) : m_one(std::move(one)), m_many(std::move(many)) {}
    void refused(uid_t uid, const QString& reason)
    {
        if (m_runs[uid]++ == 0)
            Log::error(QStringLiteral("Refused %1 over the user's share uid=%2 reason=%3").arg(m_one).arg(uid).arg(reason));
    }
    void ended(uid_t uid)
    {
        const auto run = m_runs.find(uid);
        if (run == m_runs.end())
            return;
        if (run->second > 1)
            Log::error(QStringLiteral("Refused %1 %2 over the user's share uid=%3").arg(run->second).arg(m_many).arg(uid));
        m_runs.erase(run);
    }

private:
    QString m_one;
    QString m_many;
    std::map<uid_t, int> m_runs;
};

const char* actionOf(const Request& request)
{
    return request.kind == Request::Kind::RemoveApplication ? Actions::removeApplication : Actions::measureOtherUserHomes;
}

// One chunk of the caller's frame with the credentials the kernel attached to it: the pid of the
// process that wrote it. -1 with errno, 0 at the end.
ssize_t receive(int fd, char* buffer, std::size_t size, std::optional<pid_t>* writer)
{
    iovec io{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    writer->reset();
    if (n <= 0)
        return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            ucred cred {};
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            *writer = cred.pid;
        }
    }
    return n;
}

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
    // Every byte a caller writes carries the writer's pid: what it writes after the accept
    // because the accepted socket has the flag too (set again below), what it wrote before
    // because the kernel attaches the writer's credentials to anything written to a connection
    // nobody has accepted yet.
    const int on = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // 500 callers at once wait in the queue rather than being turned away.
    ::listen(listenFd, 1024);
    const UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));

    // A quarter of the descriptors for connections; the walks take another quarter. Fewer
    // connections keep the same part of them for users with few open.
    struct rlimit limit {};
    const std::uint64_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? std::uint64_t(limit.rlim_cur)
        : std::uint64_t(1) << 20;
    UserShares::Limits limits = options.shares;
    const int wanted = std::max(1, options.shares.connections);
    limits.connections = int(std::clamp<std::uint64_t>(soft / 4, 1, std::uint64_t(wanted)));
    limits.kept = options.shares.kept * limits.connections / wanted;
    // Every connection from accept until closed, wherever it is: being read, authorized or answered.
    UserShares shares(limits);

    IdlePolicy idle(options.idlePeriod);
    Service service(options.paths, rootFd.get(), idle, options.measure, options.clones);
    service.start();

    std::unique_ptr<PolkitAuthority> authority;
    Authorize authorize = options.authorize;
    if (!authorize) {
        authority = std::make_unique<PolkitAuthority>(
            options.authorityBus, std::chrono::ceil<std::chrono::milliseconds>(options.authorizing.patience));
        authorize = [&authority](const Subject& subject, const char* action, std::chrono::milliseconds timeout) {
            return authority->check(subject, action, timeout);
        };
    }

    const int wakeFd = wake.get();
    const auto closed = [&shares, &idle, wakeFd](uid_t uid, bool requested) {
        shares.closed(uid, requested);
        idle.connectionClosed();
        ::eventfd_write(wakeFd, 1);
    };
    // Answers only the process accepted, as long as it is still that process. Every reply starts
    // the idle period again, also one the authority refused or never gave, which goes out from
    // its caller's lane without visiting the service's queue: the helper ends a whole period
    // after its last answer. Started before the connection stops counting, so an exit cannot
    // slip in between with the period started long before.
    const auto answer = [closed, &idle](int fd, const Peer& peer, const QJsonObject& reply) {
        if (const std::optional<QString> why = peerChanged(peer)) {
            Log::error(QStringLiteral("Closed connection without a reply pid=%1 reason=%2").arg(peer.pid).arg(*why));
            ::close(fd);
        } else {
            sendAndClose(fd, Wire::encode(reply));
            idle.replied();
        }
        closed(peer.uid, true);
    };

    // Authorizations may wait minutes for an administrator's answer: each calling process waits
    // for its own, its requests in the order they came, while other callers' are asked and
    // pings are answered meanwhile. Behind its own prompt a caller keeps only a few requests
    // waiting and the others are answered at once, and so does a user over all its processes,
    // so neither one process nor many of one user fill the helper against other users; and none
    // waits longer than its patience. Declared after the service: its tasks hand work to the
    // service, so it is joined first.
    CallerQueues authorizing(options.authorizing);

    std::vector<std::unique_ptr<Connection>> reading;
    const auto closeReading = [&](std::size_t index) {
        ::close(reading[index]->fd);
        const uid_t uid = reading[index]->peer.uid;
        reading.erase(reading.begin() + std::ptrdiff_t(index));
        closed(uid, false);
    };

    // A caller's connection ends between two polls; the end is read only in the next one. A user
    // who closes its connections and dials again at once would find them still counted, so they
    // are asked before its share is: one that holds nothing more to read and has ended goes.
    const auto closeEnded = [&](uid_t uid) {
        for (std::size_t i = reading.size(); i-- > 0;) {
            if (reading[i]->peer.uid != uid)
                continue;
            char byte;
            const ssize_t n = ::recv(reading[i]->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                closeReading(i);
        }
    };
    RefusalRuns refusedConnections(QStringLiteral("connection"), QStringLiteral("connections"));
    RefusalRuns refusedRequests(QStringLiteral("request"), QStringLiteral("requests"));
    // Who called, or nobody the helper serves (logged).
    const auto lookAt = [&options](int fd) {
        QString refusal;
        std::optional<Peer> peer = checkPeer(fd, options.paths, &refusal);
        if (!peer && refusal == QLatin1String("root"))
            Log::error(QStringLiteral("Rejected root client connection"));
        else if (!peer)
            Log::error(QStringLiteral("Refused client connection reason=%1").arg(refusal));
        return peer;
    };
    // Reads what a connection being read has brought; once its request is whole, hands it on.
    const auto readFrom = [&](std::size_t i) {
        Connection& c = *reading[i];
        // More than the frame is read: bytes after it make the whole request invalid.
        char buffer[64 * 1024];
        std::optional<pid_t> writer;
        const ssize_t n = receive(c.fd, buffer, sizeof buffer, &writer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            closeReading(i);
            return;
        }
        if (writer != c.peer.pid) {
            Log::error(QStringLiteral("Refused request frame written by another process pid=%1 peer=%2")
                           .arg(writer ? qint64(*writer) : qint64(-1))
                           .arg(c.peer.pid));
            closeReading(i);
            return;
        }
        auto state = c.decoder.feed(QByteArrayView(buffer, n));
        if (state == Wire::Decoder::State::NeedMore)
            return;
        int pending = 0;
        if (state == Wire::Decoder::State::Complete && ::ioctl(c.fd, FIONREAD, &pending) == 0 && pending > 0)
            state = Wire::Decoder::State::Invalid;
        const std::optional<Request> request =
            state == Wire::Decoder::State::Complete ? Request::parse(c.decoder.object()) : std::nullopt;
        if (!request) {
            Log::error(QStringLiteral("Refused request frame uid=%1").arg(c.peer.uid));
            closeReading(i);
            return;
        }
        // From here a worker answers and closes; the connection stays counted until then.
        const int fd = c.fd;
        const bool checked = c.checked;
        Peer peer = c.peer;
        reading.erase(reading.begin() + std::ptrdiff_t(i));
        if (const std::optional<UserShares::Refusal> over = shares.request(peer.uid)) {
            // Turned away unasked, as the user has its share of requests open; the answer tells
            // nothing, so whoever holds the connection may have it. A ping, whose answer says
            // nothing of a refusal, is closed unanswered.
            refusedRequests.refused(peer.uid, shareText(*over));
            if (request->kind == Request::Kind::Ping) {
                ::close(fd);
            } else {
                sendAndClose(fd, Wire::encode(turnedAway(*request, CallerQueues::Refusal::tooManyOfTheUser)));
                idle.replied();
            }
            closed(peer.uid, true);
            return;
        }
        refusedRequests.ended(peer.uid);
        if (!checked) {
            std::optional<Peer> looked = lookAt(fd);
            if (!looked) {
                ::close(fd);
                closed(peer.uid, true);
                return;
            }
            peer = std::move(*looked);
        }
        if (request->kind == Request::Kind::Ping) {
            service.handle(*request, peer.uid, [fd, peer, answer](const QJsonObject& reply) { answer(fd, peer, reply); });
            return;
        }
        const auto run = [fd, peer, request = *request, answer, closed, &authorize, &service](
                             std::chrono::steady_clock::time_point deadline) {
            if (const std::optional<QString> why = peerChanged(peer)) {
                Log::error(QStringLiteral("Closed connection without a reply pid=%1 reason=%2").arg(peer.pid).arg(*why));
                ::close(fd);
                closed(peer.uid, true);
                return;
            }
            const char* action = actionOf(request);
            // Whatever is left of the request's patience: an unanswered prompt is withdrawn then.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const Authorization decided =
                authorize(Subject{peer.pid, peer.startTime, peer.uid}, action, std::max(left, std::chrono::milliseconds(1)));
            QString line = QStringLiteral("Authorization action=%1 pid=%2 uid=%3 answer=%4")
                               .arg(QLatin1String(action))
                               .arg(peer.pid)
                               .arg(peer.uid)
                               .arg(decided.text());
            if (!decided.errorName.isEmpty())
                line += QStringLiteral(" error=") + decided.errorName;
            if (decided.allowed())
                Log::notice(line);
            else
                Log::error(line);
            if (!decided.allowed()) {
                answer(fd, peer, refusal(request, decided));
                return;
            }
            service.handle(request, peer.uid, [fd, peer, answer](const QJsonObject& reply) { answer(fd, peer, reply); });
        };
        const auto refuse = [fd, peer, request = *request, answer](CallerQueues::Refusal why) {
            Log::error(QStringLiteral("Refused request without asking the authority pid=%1 uid=%2 reason=%3")
                           .arg(peer.pid)
                           .arg(peer.uid)
                           .arg(refusalText(why)));
            answer(fd, peer, turnedAway(request, why));
        };
        authorizing.post({peer.pid, peer.startTime, peer.uid}, {run, refuse});
    };
    // A connection just accepted: turned away at once when its user is over its share, told
    // before anything else is looked at, so a user dialling again and again keeps the helper from
    // nobody; closed unanswered when the caller is not one the helper serves (looked at now, or
    // once its request comes when its user has its share of requests open); read from otherwise.
    const auto admit = [&](int fd) {
        const auto at = std::chrono::steady_clock::now();
        struct ucred cred {};
        socklen_t length = sizeof cred;
        const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0;
        const uid_t uid = known ? cred.uid : uid_t(-1);
        if (known && uid != 0)
            closeEnded(uid);
        if (const std::optional<UserShares::Refusal> over = shares.accept(uid)) {
            refusedConnections.refused(uid, shareText(*over));
            ::close(fd);
            return;
        }
        refusedConnections.ended(uid);
        ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        idle.connectionOpened();
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->peer.pid = cred.pid;
        c->peer.uid = uid;
        if (!shares.requestsFull(uid)) {
            std::optional<Peer> peer = lookAt(fd);
            if (!peer) {
                ::close(fd);
                closed(uid, false);
                return;
            }
            c->peer = std::move(*peer);
            c->checked = true;
        }
        c->deadline = at + options.readTimeout;
        reading.push_back(std::move(c));
        // The main program writes its request as it connects: read at once, it counts among the
        // user's requests rather than as silent while the queue is still being taken.
        readFrom(reading.size() - 1);
    };

    std::optional<std::chrono::steady_clock::time_point> acceptPausedUntil;
    bool acceptStarved = false;
    for (;;) {
        if (idle.shouldExit()) {
            Log::info(QStringLiteral("Privileged helper exiting after idle period"));
            return 0;
        }
        const auto now = std::chrono::steady_clock::now();
        // Silent callers are dropped.
        for (std::size_t i = reading.size(); i-- > 0;) {
            if (now >= reading[i]->deadline) {
                Log::error(QStringLiteral("Closed connection without a request in time pid_uid=%1").arg(reading[i]->peer.uid));
                closeReading(i);
            }
        }
        if (acceptPausedUntil && now >= *acceptPausedUntil)
            acceptPausedUntil.reset();
        // Requests that may wait no longer behind their caller's earlier ones are answered now,
        // which frees their connections for other callers.
        const std::optional<std::chrono::steady_clock::time_point> sweepAt = authorizing.sweep();
        std::vector<pollfd> polled;
        polled.push_back({wake.get(), POLLIN, 0});
        // Taken whenever one waits, however many the helper holds: one over its user's share
        // or over all the helper may hold is turned away at once.
        const bool accepting = !acceptPausedUntil;
        polled.push_back({accepting ? listenFd : -1, POLLIN, 0});
        auto timeout = std::chrono::steady_clock::duration(std::chrono::seconds(1));
        if (const auto left = idle.remaining())
            timeout = std::min(timeout, *left);
        if (acceptPausedUntil)
            timeout = std::min(timeout, *acceptPausedUntil - now);
        if (sweepAt)
            timeout = std::min(timeout, *sweepAt - now);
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
        // Several at a time: the queue of callers waiting to be taken moves at the speed of
        // turning a flood away, and those being read are still looked at in between.
        for (int taken = 0; accepting && (polled[1].revents & POLLIN) && taken < acceptBatch; ++taken) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
                // The caller stays queued; asking again at once would only spin. Logged once
                // until a connection is accepted again.
                if (!acceptStarved)
                    Log::error(QStringLiteral("Cannot accept a connection now errno=%1").arg(errno));
                acceptStarved = true;
                acceptPausedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
                break;
            }
            if (fd < 0)
                break;
            acceptStarved = false;
            admit(fd);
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
            readFrom(i);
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
    raiseDescriptorLimit();
    QString problem;
    const int listenFd = inheritedListenSocket(&problem);
    if (listenFd < 0) {
        Log::error(QStringLiteral("Privileged helper has no socket to serve: %1").arg(problem));
        return 1;
    }
    return serve(listenFd, options);
}

}  // namespace hl::helper
