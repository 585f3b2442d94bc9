// The helper's socket: it reads one request within a few seconds, has polkit authorize a
// removal or a measurement for the calling process, answers once and closes.
//
// Before that it looks at who called: an administrator who is not root, running the main
// program of its own bundle, traced by nobody, every byte of the request written by that very
// process; anything else is closed unanswered and logged. That check is a filter against
// accidents (another program, another user, a stray connection), not a proof of who asks: the
// user's own code can run as the main program, for instance a script that writes its frame
// and then execs the real program, which keeps the pid and passes every look made here. What
// stops such a caller is polkit, asked for every removal and measurement: it is the boundary.
//
// Each user has a share of the helper's connections (UserShares): one over it is turned away as
// it comes, a request over it with "try again" and no look at its caller, who gets nothing but
// that refusal.
#pragma once

#include "core/PosixIO.h"
#include "helper/CallerQueues.h"
#include "helper/HelperPaths.h"
#include "helper/PolkitAuthority.h"
#include "helper/Service.h"
#include "helper/UserShares.h"

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace hl::helper {

struct ServerOptions {
    HelperPaths paths;
    std::chrono::steady_clock::duration idlePeriod = std::chrono::seconds(60);
    std::chrono::steady_clock::duration readTimeout = std::chrono::seconds(5);
    // Connections open at once, each from accept to answer: never more than a quarter of the
    // descriptors the process may hold, so a flood cannot starve the walks and the checks, and
    // of them a quarter (`kept` of `connections`) only for users with few open. Per user: those
    // whose request is not read yet (the main program writes its request as soon as it
    // connects, so more are silent ones and a new one is closed at once), and requests read and
    // not answered yet, as many as its questions to the authority at once and the requests that
    // may wait for them (more are turned away at once, unasked).
    UserShares::Limits shares;
    Service::Measure measure;  // empty: the homes below the root
    OtherUserHomes::CloneReader clones;
    // Who decides on removals and measurements; empty: polkit on the bus at `authorityBus`
    // (empty: the system bus).
    Authorize authorize;
    QString authorityBus;
    // How one caller's requests wait for the authority: how many may wait behind the one asked
    // (the others are answered at once), and how long any request may wait in all, its question
    // included; and how many questions one user may have open at once, how many of its requests
    // may wait for them, and how many once a question has run as long as a prompt.
    CallerQueues::Limits authorizing;
};

// Who is at the other end of an accepted connection, or why they may not call: a refusal's
// reason is logged. Passing it grants nothing by itself (see above). `proc` holds the caller's /proc folder, so a later look is at the same
// process even when its pid has been reused.
struct Peer {
    pid_t pid = 0;
    uid_t uid = 0;
    std::uint64_t startTime = 0;
    std::shared_ptr<PosixIO::UniqueFd> proc;
};
std::optional<Peer> checkPeer(int connectionFd, const HelperPaths& paths, QString* refusal);

// The process is still the one accepted (same start time) and nobody traces it; otherwise why.
std::optional<QString> peerChanged(const Peer& peer);

// Raises the soft limit of open descriptors to the hard one; answers the soft limit in force.
std::uint64_t raiseDescriptorLimit();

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
