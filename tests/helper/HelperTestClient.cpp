// The helper's caller in tests: connects to a socket, sends one frame, prints the reply as
// compact JSON. Exit 0 with a reply, 2 when the helper closed without one.
//   client <socket> json <object>     a request
//   client <socket> raw <hex>         these bytes as they are
//   client <socket> flood <n> <json>  n silent connections held, then the request
//   client <socket> big <n>           a frame of n blanks
//   client <socket> silent <ms>       connects, sends nothing; 2 when closed within ms
//   client <socket> hold <n> <ms>     n silent connections held for ms, then exit 0
//   client <socket> many <n> <json>   n connections each sending the request at once, then
//                                     one line per connection: its reply, or "closed"
//   client <socket> each <json>...    one connection per request, each sent before the next
//                                     connection is made, then the replies as with "many"
// "many" and "each" print "sent" on standard error once every request is written.
// Before anything it prints "pid=<pid> start=<start time>" on standard error, as polkit
// names the process.
#include "platform/HelperWire.h"

#include <QByteArray>
#include <QJsonDocument>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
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

int exchange(const char* path, const QByteArray& bytes)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return 3;
    ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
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

}  // namespace

// Reads every connection's reply at once; each line is a reply or "closed".
int collect(const std::vector<int>& fds)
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
    // Each frame on a connection of its own, all sent before any answer is read.
    const auto sendEach = [socketPath](const std::vector<QByteArray>& frames) {
        std::vector<int> fds;
        for (const QByteArray& frame : frames) {
            const int fd = connectTo(socketPath);
            if (fd < 0)
                break;
            ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
            fds.push_back(fd);
        }
        std::fprintf(stderr, "sent\n");
        std::fflush(stderr);
        return collect(fds);
    };
    if (mode == "many" && argc >= 5)
        return sendEach(std::vector<QByteArray>(size_t(std::max(0, QByteArray(argv[3]).toInt())), frameOf(argv[4])));
    if (mode == "each") {
        std::vector<QByteArray> frames;
        for (int i = 3; i < argc; ++i)
            frames.push_back(frameOf(argv[i]));
        return sendEach(frames);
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
        for (const int fd : held)
            ::close(fd);
        return exchange(socketPath, frameOf(argv[4]));
    }
    return 64;
}
