// The helper's caller in tests: connects to a socket, sends one frame, prints the reply as
// compact JSON. Exit 0 with a reply, 2 when the helper closed without one.
//   client <socket> json <object>     a request
//   client <socket> raw <hex>         these bytes as they are
//   client <socket> flood <n> <json>  n silent connections held, then the request
//   client <socket> big <n>           a frame of n blanks
//   client <socket> silent <ms>       connects, sends nothing; 2 when closed within ms
#include "platform/HelperWire.h"

#include <QByteArray>
#include <QJsonDocument>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

int main(int argc, char** argv)
{
    if (argc < 4)
        return 64;
    const char* socketPath = argv[1];
    const QByteArray mode = argv[2];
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
