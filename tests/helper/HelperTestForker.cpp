// Callers that try to pass as the main program:
//   forker <socket> <client> fork <json>
//     connects, forks; the parent then becomes the trusted client (it runs "<client> <socket>
//     hold 0 3000", keeping the connection) while the child writes the request on the shared
//     connection a second later and prints the reply. 0 with a reply, 2 closed unanswered.
//   forker <socket> <client> traced <json>
//     runs "<client> <socket> json <json>" under ptrace and passes on its exit status.
#include "platform/HelperWire.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace Wire = hl::platform::HelperWire;

int main(int argc, char** argv)
{
    if (argc != 5)
        return 64;
    const char* socketPath = argv[1];
    const char* client = argv[2];
    const QByteArray mode = argv[3];
    const QByteArray frame = Wire::encode(QJsonDocument::fromJson(argv[4]).object());
    if (mode == "traced") {
        const pid_t child = ::fork();
        if (child == 0) {
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ::execl(client, client, socketPath, "json", argv[4], static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) == child) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
            const int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
            ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(long(signal)));
        }
        return 70;
    }
    if (mode != "fork")
        return 64;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);  // inherited by the client the parent becomes
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return 3;
    const pid_t child = ::fork();
    if (child != 0) {
        ::execl(client, client, socketPath, "hold", "0", "3000", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::sleep(1);
    ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
    Wire::Decoder decoder(Wire::replyCap);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            std::printf("closed\n");
            return 2;
        }
        const auto state = decoder.feed(QByteArrayView(buffer, n));
        if (state == Wire::Decoder::State::Invalid)
            return 4;
        if (state == Wire::Decoder::State::Complete)
            break;
    }
    std::printf("%s\n", QJsonDocument(decoder.object()).toJson(QJsonDocument::Compact).constData());
    return 0;
}
