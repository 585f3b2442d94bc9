// Callers that try to pass as the main program:
//   forker <socket> <client> fork <json>
//     connects, forks; the parent then becomes the trusted client (it runs "<client> <socket>
//     hold 0 120000", keeping the connection until the caller ends it) while the child, once
//     its parent is that program, writes the request on the shared connection and prints the
//     reply, or "closed" when the connection closed unanswered.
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

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0) {
        // Held far longer than any run takes: the caller ends it once it has the child's line.
        ::execl(client, client, socketPath, "hold", "0", "120000", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Should the helper never answer nor close, the child still ends.
    ::alarm(60);
    // Writes only once the parent is the trusted program, however long its start takes.
    char wanted[PATH_MAX];
    if (!::realpath(client, wanted))
        return 5;
    const std::string exe = "/proc/" + std::to_string(parent) + "/exe";
    for (;;) {
        char seen[PATH_MAX];
        const ssize_t n = ::readlink(exe.c_str(), seen, sizeof seen - 1);
        if (n < 0)
            return 6;  // the parent is gone
        seen[n] = '\0';
        if (std::strcmp(seen, wanted) == 0)
            break;
        ::usleep(2000);
    }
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
