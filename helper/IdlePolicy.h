// When the helper may end: a set time after its last reply, never while a measurement runs or a
// connection is open. Thread-safe; the clock is injectable so the rules can be tested.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace hl::helper {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

class IdlePolicy {
public:
    using Duration = std::chrono::steady_clock::duration;

    explicit IdlePolicy(Duration period, SteadyClock clock = {});

    void requestStarted();      // a request is being handled: no exit until it has replied
    void replied();             // a reply went out: the period starts again unless measuring
    void measurementStarted();
    void measurementFinished();  // followed by replied() for its reply
    void connectionOpened();
    void connectionClosed();

    bool shouldExit() const;
    // How long until the exit is due (zero when due; none while it is not armed).
    std::optional<Duration> remaining() const;
    std::chrono::steady_clock::time_point now() const;

private:
    Duration m_period;
    SteadyClock m_clock;
    mutable std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    int m_measurements = 0;
    int m_connections = 0;
};

}  // namespace hl::helper
