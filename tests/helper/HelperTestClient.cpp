// The helper's caller in tests: connects to a socket, sends one frame, prints the reply as
// compact JSON. Exit 0 with a reply, 2 when the helper closed without one.
//   client <socket> json <object>     a request
//   client <socket> raw <hex>         these bytes as they are
//   client <socket> flood <n> <json> [wait]
//                                     n silent connections held, then closed and the request
//                                     sent on a new one; with "wait", "dialled" is printed on
//                                     standard error once the n are made, they are closed only
//                                     once a line comes on standard input, and "sent" is printed
//                                     once the request is written
//   client <socket> big <n>           a frame of n blanks
//   client <socket> silent <ms>       connects, sends nothing; 2 when closed within ms
//   client <socket> hold <n> <ms>     n silent connections held for ms, then exit 0
//   client <socket> many <n> <json>   n connections each sending the request at once, then
//                                     one line per connection: its reply, or "closed"
//   client <socket> each <json>...    one connection per request, each sent before the next
//                                     connection is made, then the replies as with "many"
//   client <socket> stagger <ms> <json>...
//                                     as "each", with ms between two requests; for each reply
//                                     also "answered <i> after <ms>" on standard error, the
//                                     time from sending that request to its answer
//   client <socket> procs <k> <mode> <arg>...
//                                     k processes forked from this one, each doing <mode> with
//                                     its arguments (each its own caller, every one this program);
//                                     they end with this one
//   client <socket> redial <n> <ms>   n silent connections kept open for ms: one the helper
//                                     closes is made again at once; prints "dialled" on
//                                     standard error once the first n are made, and at the end
//                                     how many were made again
//   client <socket> series <n> <json>  the request n times, each sent once the one before is
//                                     answered (a removal under a fresh request identifier),
//                                     each reply printed as with "json"
//   client <socket> keep <n> <ms> <json>
//                                     n connections each with the request sent, for ms: one
//                                     answered or closed is made again at once with the request
//                                     (a removal under a fresh request identifier); prints
//                                     "dialled" on standard error once the first n are sent, and
//                                     at the end how many were answered and how many closed
// "many", "each" and "stagger" print "sent" on standard error once every request is written.
// Before anything it prints "pid=<pid> start=<start time>" on standard error, as polkit
// names the process.
#include "platform/HelperWire.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace Wire = hl::platform::HelperWire;

namespace {

int connectTo(const char* path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

int exchange(const char* path, const QByteArray& bytes, bool saySent = false)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return 3;
    ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    if (saySent) {
        std::fprintf(stderr, "sent\n");
        std::fflush(stderr);
    }
    Wire::Decoder decoder(Wire::replyCap);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return 2;
        const auto state = decoder.feed(QByteArrayView(buffer, n));
        if (state == Wire::Decoder::State::Invalid)
            return 4;
        if (state == Wire::Decoder::State::Complete)
            break;
    }
    std::printf("%s\n", QJsonDocument(decoder.object()).toJson(QJsonDocument::Compact).constData());
    return 0;
}

QByteArray frameOf(const char* json)
{
    return Wire::encode(QJsonDocument::fromJson(json).object());
}

// A removal's request identifier replaced by a new one, as the main program makes for each.
QJsonObject withFreshIdentifier(QJsonObject request)
{
    if (request.contains(QStringLiteral("requestIdentifier")))
        request.insert(QStringLiteral("requestIdentifier"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    return request;
}

}  // namespace

// Reads every connection's reply at once; each line is a reply or "closed". With the times the
// requests were sent, each answer's wait is told on standard error.
int collect(const std::vector<int>& fds, const std::vector<std::chrono::steady_clock::time_point>& sentAt = {})
{
    std::vector<Wire::Decoder> decoders(fds.size(), Wire::Decoder(Wire::replyCap));
    std::vector<QByteArray> lines(fds.size());
    std::vector<bool> done(fds.size(), false);
    std::size_t left = fds.size();
    while (left > 0) {
        std::vector<pollfd> polled;
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!done[i]) {
                polled.push_back({fds[i], POLLIN, 0});
                index.push_back(i);
            }
        }
        if (::poll(polled.data(), nfds_t(polled.size()), 120000) <= 0)
            break;
        for (std::size_t p = 0; p < polled.size(); ++p) {
            if (!polled[p].revents)
                continue;
            const std::size_t i = index[p];
            char buffer[4096];
            const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, 0);
            const auto state = n > 0 ? decoders[i].feed(QByteArrayView(buffer, n)) : Wire::Decoder::State::Invalid;
            if (state == Wire::Decoder::State::NeedMore)
                continue;
            lines[i] = state == Wire::Decoder::State::Complete
                ? QJsonDocument(decoders[i].object()).toJson(QJsonDocument::Compact)
                : QByteArray("closed");
            done[i] = true;
            if (i < sentAt.size()) {
                const auto waited = std::chrono::steady_clock::now() - sentAt[i];
                std::fprintf(stderr, "answered %zu after %lld\n", i,
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
            }
            --left;
        }
    }
    for (std::size_t i = 0; i < fds.size(); ++i)
        std::printf("%s\n", done[i] ? lines[i].constData() : "unanswered");
    return 0;
}

int main(int argc, char** argv)
{
    {
        QFile stat(QStringLiteral("/proc/self/stat"));
        QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        std::fprintf(stderr, "pid=%d start=%s\n", int(::getpid()), fields.size() > 19 ? fields[19].constData() : "");
    }
    if (argc < 4)
        return 64;
    const char* socketPath = argv[1];
    const QByteArray mode = argv[2];
    if (mode == "hold" && argc >= 5) {
        std::vector<int> held;
        for (int i = 0; i < QByteArray(argv[3]).toInt(); ++i)
            held.push_back(connectTo(socketPath));
        std::this_thread::sleep_for(std::chrono::milliseconds(QByteArray(argv[4]).toInt()));
        return 0;
    }
    if (mode == "procs" && argc >= 6) {
        const int count = QByteArray(argv[3]).toInt();
        std::vector<pid_t> children;
        std::fflush(stdout);
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                // A test ends a flood by ending this process: its children go with it.
                if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
                    ::_exit(70);
                // The same program with the mode's own arguments in place of "procs <k>".
                std::vector<char*> args{argv[0], argv[1]};
                for (int a = 4; a < argc; ++a)
                    args.push_back(argv[a]);
                args.push_back(nullptr);
                ::execv("/proc/self/exe", args.data());
                ::_exit(127);
            }
            if (child > 0)
                children.push_back(child);
        }
        for (const pid_t child : children)
            ::waitpid(child, nullptr, 0);
        return 0;
    }
    if (mode == "redial" && argc >= 5) {
        const std::size_t count = std::size_t(std::max(0, QByteArray(argv[3]).toInt()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(QByteArray(argv[4]).toInt());
        std::vector<pollfd> held;
        for (std::size_t i = 0; i < count; ++i)
            held.push_back({connectTo(socketPath), POLLIN, 0});
        std::fprintf(stderr, "dialled\n");
        long long again = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (::poll(held.data(), nfds_t(held.size()), 50) <= 0)
                continue;
            for (pollfd& p : held) {
                if (!p.revents)
                    continue;
                char byte;
                if (::recv(p.fd, &byte, 1, MSG_DONTWAIT) > 0)
                    continue;
                ::close(p.fd);
                p.fd = connectTo(socketPath);
                p.revents = 0;
                ++again;
            }
        }
        std::printf("%lld\n", again);
        return 0;
    }
    if (mode == "series" && argc >= 5) {
        for (int i = 0; i < QByteArray(argv[3]).toInt(); ++i) {
            if (const int status = exchange(socketPath, Wire::encode(withFreshIdentifier(QJsonDocument::fromJson(argv[4]).object()))))
                return status;
        }
        return 0;
    }
    if (mode == "keep" && argc >= 6) {
        const std::size_t count = std::size_t(std::max(0, QByteArray(argv[3]).toInt()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(QByteArray(argv[4]).toInt());
        const QJsonObject request = QJsonDocument::fromJson(argv[5]).object();
        const auto dial = [&] {
            const int fd = connectTo(socketPath);
            const QByteArray frame = Wire::encode(withFreshIdentifier(request));
            if (fd >= 0)
                ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
            return fd;
        };
        std::vector<pollfd> kept;
        std::vector<Wire::Decoder> decoders(count, Wire::Decoder(Wire::replyCap));
        for (std::size_t i = 0; i < count; ++i)
            kept.push_back({dial(), POLLIN, 0});
        std::fprintf(stderr, "dialled\n");
        std::fflush(stderr);
        long long answered = 0, closed = 0;
        while (std::chrono::steady_clock::now() < until) {
            ::poll(kept.data(), nfds_t(kept.size()), 50);
            for (std::size_t i = 0; i < kept.size(); ++i) {
                pollfd& p = kept[i];
                if (p.fd >= 0 && !p.revents)
                    continue;
                if (p.fd >= 0) {
                    char buffer[4096];
                    const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n < 0 && (errno == EAGAIN || errno == EINTR))
                        continue;
                    const auto state = n > 0 ? decoders[i].feed(QByteArrayView(buffer, n)) : Wire::Decoder::State::Invalid;
                    if (state == Wire::Decoder::State::NeedMore)
                        continue;
                    ++(state == Wire::Decoder::State::Complete ? answered : closed);
                    ::close(p.fd);
                }
                decoders[i] = Wire::Decoder(Wire::replyCap);
                p.fd = dial();
                p.revents = 0;
            }
        }
        std::printf("%lld %lld\n", answered, closed);
        return 0;
    }
    // Each frame on a connection of its own, all sent before any answer is read, `gap` apart.
    const auto sendEach = [socketPath](const std::vector<QByteArray>& frames, std::chrono::milliseconds gap = {}) {
        std::vector<int> fds;
        std::vector<std::chrono::steady_clock::time_point> sentAt;
        for (const QByteArray& frame : frames) {
            if (!fds.empty())
                std::this_thread::sleep_for(gap);
            const int fd = connectTo(socketPath);
            if (fd < 0)
                break;
            ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
            fds.push_back(fd);
            sentAt.push_back(std::chrono::steady_clock::now());
        }
        std::fprintf(stderr, "sent\n");
        std::fflush(stderr);
        return collect(fds, gap.count() > 0 ? sentAt : std::vector<std::chrono::steady_clock::time_point>{});
    };
    if (mode == "many" && argc >= 5)
        return sendEach(std::vector<QByteArray>(size_t(std::max(0, QByteArray(argv[3]).toInt())), frameOf(argv[4])));
    if (mode == "each") {
        std::vector<QByteArray> frames;
        for (int i = 3; i < argc; ++i)
            frames.push_back(frameOf(argv[i]));
        return sendEach(frames);
    }
    if (mode == "stagger" && argc >= 5) {
        std::vector<QByteArray> frames;
        for (int i = 4; i < argc; ++i)
            frames.push_back(frameOf(argv[i]));
        return sendEach(frames, std::chrono::milliseconds(std::max(1, QByteArray(argv[3]).toInt())));
    }
    if (mode == "json")
        return exchange(socketPath, frameOf(argv[3]));
    if (mode == "raw")
        return exchange(socketPath, QByteArray::fromHex(argv[3]));
    if (mode == "silent") {
        const int fd = connectTo(socketPath);
        timeval wait{};
        const int ms = QByteArray(argv[3]).toInt();
        wait.tv_sec = ms / 1000;
        wait.tv_usec = (ms % 1000) * 1000;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte;
        return ::recv(fd, &byte, 1, 0) == 0 ? 2 : 5;
    }
    if (mode == "big") {
        const qsizetype n = QByteArray(argv[3]).toLongLong();
        QByteArray frame(4 + n, ' ');
        frame[0] = char(n >> 24), frame[1] = char(n >> 16), frame[2] = char(n >> 8), frame[3] = char(n);
        return exchange(socketPath, frame);
    }
    if (mode == "flood" && argc >= 5) {
        std::vector<int> held;
        for (int i = 0; i < QByteArray(argv[3]).toInt(); ++i)
            held.push_back(connectTo(socketPath));
        const bool wait = argc >= 6 && QByteArray(argv[5]) == "wait";
        if (wait) {
            std::fprintf(stderr, "dialled\n");
            std::fflush(stderr);
            char line[16];
            if (!std::fgets(line, sizeof line, stdin))
                return 64;
        }
        for (const int fd : held)
            ::close(fd);
        return exchange(socketPath, frameOf(argv[4]), wait);
    }
    return 64;
}
