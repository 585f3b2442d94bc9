// A stand-in for the root helper, run by the helper-client tests as a real process on a temp
// socket. Usage: uninstall_fake_helper <socket> <request log> [--drop-before-listen] <rule>...
// A rule "<method>=<action>" answers the next connection of that method; the last rule of a
// method answers all later ones. Actions:
//   reply:<json>        the JSON, "$ID" replaced by the request's identifier ("$UPPERID" by it
//                       in capitals)
//   remove:<json>       deletes the request's path and listed property lists first, then replies
//   slow:<ms>:<json>    replies after a pause
//   never               reads the request and never answers
//   close               reads the request and hangs up
//   raw:<hex>           sends these bytes as they are
// Like the real helper, removals run one at a time and a repeated identifier gets the reply
// sent for it before. Each request is appended to the log as one line of JSON. Once it listens it
// writes "listening" to its standard output: a connection before that would be refused.
#include "platform/HelperWire.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace Wire = hl::platform::HelperWire;

std::mutex g_mutex;          // rules and log
std::mutex g_removalMutex;   // removals one at a time
std::map<std::string, std::vector<std::string>> g_rules;
std::map<std::string, QByteArray> g_repliesById;
std::string g_logPath;

bool readExactly(int fd, char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::read(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

void writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= size_t(n);
    }
}

std::string nextAction(const std::string& method)
{
    std::lock_guard lock(g_mutex);
    auto& list = g_rules[method];
    if (list.empty())
        return "close";
    std::string action = list.front();
    if (list.size() > 1)
        list.erase(list.begin());
    return action;
}

QByteArray frameFor(const std::string& json, const QString& id)
{
    QString text = QString::fromStdString(json);
    text.replace(QStringLiteral("$UPPERID"), id.toUpper());
    text.replace(QStringLiteral("$ID"), id);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return Wire::encode(document.object());
}

QByteArray fromHex(const std::string& hex) { return QByteArray::fromHex(QByteArray::fromStdString(hex)); }

void serve(int fd)
{
    char header[4];
    if (!readExactly(fd, header, 4)) {
        ::close(fd);
        return;
    }
    const quint32 length = (quint32(quint8(header[0])) << 24) | (quint32(quint8(header[1])) << 16)
        | (quint32(quint8(header[2])) << 8) | quint32(quint8(header[3]));
    if (length > Wire::requestCap) {
        ::close(fd);
        return;
    }
    std::string body(length, '\0');
    if (!readExactly(fd, body.data(), length)) {
        ::close(fd);
        return;
    }
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    {
        std::lock_guard lock(g_mutex);
        std::ofstream(g_logPath, std::ios::app) << body << '\n';
    }
    const std::string method = request.value(QStringLiteral("method")).toString().toStdString();
    const QString id = request.value(QStringLiteral("requestIdentifier")).toString();
    const std::string action = nextAction(method);

    std::unique_lock<std::mutex> removal(g_removalMutex, std::defer_lock);
    if (method == Wire::Method::removeApplication) {
        removal.lock();
        const auto cached = g_repliesById.find(id.toStdString());
        if (cached != g_repliesById.end()) {
            writeAll(fd, cached->second);
            ::close(fd);
            return;
        }
    }

    QByteArray reply;
    if (action.rfind("reply:", 0) == 0) {
        reply = frameFor(action.substr(6), id);
    } else if (action.rfind("remove:", 0) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(request.value(QStringLiteral("path")).toString().toStdString(), ignored);
        for (const auto& value : request.value(QStringLiteral("protectedResidualPaths")).toArray())
            std::filesystem::remove(value.toString().toStdString(), ignored);
        reply = frameFor(action.substr(7), id);
    } else if (action.rfind("slow:", 0) == 0) {
        const size_t colon = action.find(':', 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(action.substr(5, colon - 5))));
        reply = frameFor(action.substr(colon + 1), id);
    } else if (action == "never") {
        char sink[256];
        while (::read(fd, sink, sizeof sink) > 0) {
        }
        ::close(fd);
        return;
    } else if (action.rfind("raw:", 0) == 0) {
        reply = fromHex(action.substr(4));
    }
    if (method == Wire::Method::removeApplication && !reply.isEmpty())
        g_repliesById[id.toStdString()] = reply;
    writeAll(fd, reply);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    ::signal(SIGPIPE, SIG_IGN);
    const std::string socketPath = argv[1];
    g_logPath = argv[2];
    bool dropBeforeListen = false;
    for (int i = 3; i < argc; ++i) {
        const std::string rule = argv[i];
        if (rule == "--drop-before-listen") {
            dropBeforeListen = true;
            continue;
        }
        const size_t equals = rule.find('=');
        if (equals == std::string::npos)
            return 2;
        g_rules[rule.substr(0, equals)].push_back(rule.substr(equals + 1));
    }

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return 2;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 3;
    // The socket file stays root's; the process that listens is not.
    if (dropBeforeListen && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
        return 4;
    if (::listen(listener, 16) != 0)
        return 5;
    std::fputs("listening\n", stdout);
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return 6;
        }
        std::thread(serve, client).detach();
    }
}
