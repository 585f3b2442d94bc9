// The helper's connections shared out by user (uid), each counted from the moment it is
// accepted until its answer is sent, whether it is being read, waits for its turn or is before
// the authority: one user's programs, however many, never hold another user's request.
//
// A connection over its user's share is turned away as it comes, which costs next to nothing, so
// the helper keeps taking new connections and the queue of those waiting to be taken (one for
// all users) moves at once.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>

namespace hl::helper {

class UserShares {
public:
    struct Limits {
        // Open at once in all.
        int connections = 64;
        // The last of them only for a user with fewer than `few` open: several users flooding
        // together still leave room for one that asks once.
        int kept = 16;
        int few = 4;
        // Per user: connections whose request is not read yet, and requests read and not yet
        // answered (its few questions to the authority at once and the few more that may wait
        // for them).
        int silent = 8;
        int requests = 12;
    };
    enum class Refusal {
        full,             // every connection the helper holds is taken
        keptForOthers,    // only the kept ones are left, and the user has its few
        tooManySilent,    // the user has its share of connections without a request
        tooManyRequests,  // the user has its share of requests open
    };

    explicit UserShares(Limits limits);

    // A connection of `user` just accepted: counted among its silent ones, or why not.
    std::optional<Refusal> accept(uid_t user);
    // One of the user's silent connections has brought its request: it counts among the user's
    // requests from now on, and is to be turned away at once when the user had its share of
    // them already.
    std::optional<Refusal> request(uid_t user);
    // The user has its share of requests open: a request it brings now is turned away.
    bool requestsFull(uid_t user) const;
    // One of the user's connections closed: a silent one, or one with its request.
    void closed(uid_t user, bool requested);
    // Connections open in all.
    int open() const;

private:
    struct Share {
        int silent = 0;
        int requests = 0;
    };

    Limits m_limits;
    mutable std::mutex m_mutex;
    std::map<uid_t, Share> m_users;  // only users with a connection open
    int m_open = 0;
};

}  // namespace hl::helper
