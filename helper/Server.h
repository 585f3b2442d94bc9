// The helper's socket: it accepts only the main program of its own bundle, run by an
// administrator who is not root, reads one request within a few seconds, answers it once and
// closes. Anything else is closed unanswered and logged.
#pragma once

#include "helper/HelperPaths.h"
#include "helper/Service.h"

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace hl::helper {

struct ServerOptions {
    HelperPaths paths;
    std::chrono::steady_clock::duration idlePeriod = std::chrono::seconds(60);
    std::chrono::steady_clock::duration readTimeout = std::chrono::seconds(5);
    int maxConnections = 64;
    Service::Measure measure;  // empty: the homes below the root
    OtherUserHomes::CloneReader clones;
};

// Who is at the other end of an accepted connection, or why they may not call: a refusal's
// reason is logged.
struct Peer {
    pid_t pid = 0;
    uid_t uid = 0;
};
std::optional<Peer> checkPeer(int connectionFd, const HelperPaths& paths, QString* refusal);

// The executable's folders from "/" down, and the file itself, belong to root and nobody else
// can write them. Answers its (device, inode) when so.
std::optional<std::pair<dev_t, ino_t>> trustedExecutable(const QString& path);

// The listening socket handed over by the service manager: LISTEN_PID is this process,
// LISTEN_FDS at least 1, and descriptor 3 a listening Unix stream socket. -1 otherwise.
int inheritedListenSocket(QString* problem);

// Serves `listenFd` until the idle period has passed; answers the exit status.
int serve(int listenFd, const ServerOptions& options);

// The program after its arguments are read: root only, private file mode, the inherited socket,
// the staging clean-up, then serving.
int runHelper(const ServerOptions& options);

}  // namespace hl::helper
