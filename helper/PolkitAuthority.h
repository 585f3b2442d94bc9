// Whether the system's authority allows a caller an action: every request that changes the
// system or reads other users' data is asked of polkit over the system bus, for the calling
// process itself (pid, start time, uid), with the administrator's password prompt allowed.
// Who the caller is cannot be the boundary here: the user's own code can act inside the
// user's processes, so only the administrator's answer may let it through.
#pragma once

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QDBusMessage;

namespace hl::helper {

namespace Actions {
inline constexpr char removeApplication[] = "net.pellucor.Harrowlight.privileged-helper.remove-application";
inline constexpr char measureOtherUserHomes[] = "net.pellucor.Harrowlight.privileged-helper.measure-other-user-homes";
}  // namespace Actions

// The process asking, as polkit names a "unix-process" subject.
struct Subject {
    pid_t pid = 0;
    std::uint64_t startTime = 0;  // clock ticks since boot, as /proc/<pid>/stat gives it
    uid_t uid = 0;
};

struct Authorization {
    enum class Answer { authorized, notAuthorized, dismissed, unavailable };
    Answer answer = Answer::unavailable;
    // With `unavailable`: the D-Bus error's name and message (no bus, no authority, an error
    // reply, a reply of another shape).
    QString errorName;
    QString errorMessage;

    bool allowed() const { return answer == Answer::authorized; }
    // "authorized", "not-authorized", "dismissed" or "unavailable", for the log.
    QString text() const;
};

// Called from several threads at once, one for each caller waiting for an answer; waits at most
// `timeout` for it (the administrator may be typing the password), then gives up on the question.
using Authorize = std::function<Authorization(const Subject& subject, const char* action, std::chrono::milliseconds timeout)>;

// CheckAuthorization's reply as the bus delivered it: (is_authorized b, is_challenge b,
// details a{ss}). Anything else, or an error reply, is `unavailable`; only a true first value
// of a reply of exactly that shape authorizes.
Authorization decodeCheckReply(const QDBusMessage& reply);

class PolkitAuthority {
public:
    // `busAddress` empty: the system bus. A check waits at most `timeout` for the answer (the
    // administrator may be typing the password) and is then cancelled.
    explicit PolkitAuthority(QString busAddress = {}, std::chrono::milliseconds timeout = std::chrono::minutes(5));
    ~PolkitAuthority();
    PolkitAuthority(const PolkitAuthority&) = delete;
    PolkitAuthority& operator=(const PolkitAuthority&) = delete;

    // Blocks until polkit answers, at most `timeout` (and never longer than the construction's
    // time-out). Several threads may each wait on a check of their own.
    Authorization check(const Subject& subject, const char* action,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace hl::helper
