// A library of the user's, loaded into the trusted client with LD_PRELOAD: before the client's
// own code runs it sends the request in HL_PRELOAD_FRAME (JSON) to HL_PRELOAD_SOCKET from
// inside that process, prints the reply and ends the process (0 with a reply, 2 without).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

__attribute__((constructor)) void sendFromInside()
{
    const char* socketPath = std::getenv("HL_PRELOAD_SOCKET");
    const char* json = std::getenv("HL_PRELOAD_FRAME");
    if (!socketPath || !json)
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ::_exit(3);
    const std::uint32_t length = std::uint32_t(std::strlen(json));
    std::string frame;
    frame += char(length >> 24);
    frame += char(length >> 16);
    frame += char(length >> 8);
    frame += char(length);
    frame += json;
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, std::size_t(n));
    if (reply.size() <= 4)
        ::_exit(2);
    std::printf("%s\n", reply.substr(4).c_str());
    std::fflush(stdout);
    ::_exit(0);
}

}  // namespace
