// One call to the root helper: one connection, one request frame, one reply frame, decided once
// by whichever comes first of the reply, a transport failure or the deadline.
#pragma once

#include "PrivilegedUninstallService.h"

#include <QJsonObject>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <variant>

namespace hl::HelperConnection {

struct Endpoint {
    QString socketPath;
    uid_t socketOwnerUid = 0;  // owner of the socket and of its folder
    uid_t peerUid = 0;         // the listening process's user
};

using Outcome = std::variant<QJsonObject, PrivilegedUninstallClientError>;

// Before connecting: the socket is a socket owned by `socketOwnerUid` in a real folder (not a
// link) of that owner that nobody else may write to. After connecting: the listener runs as
// `peerUid`. Either failing, or no connection, is `invalidated`; the peer closing before its
// reply is complete is `interrupted`; a frame that is not one JSON object within the reply cap
// is `invalidProxy`. `done` runs exactly once, on the calling thread's event loop, never
// before `start` returns. The calling thread must run an event loop.
void start(const Endpoint& endpoint, const QJsonObject& request, std::chrono::milliseconds timeout,
           std::function<void(const Outcome&)> done);

// The socket and folder test alone, for the log: empty when they pass, else why not.
QString endpointProblem(const Endpoint& endpoint);

}  // namespace hl::HelperConnection
