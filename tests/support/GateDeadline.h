// How long a stand-in holds a worker at a gate the test is to open. A test that fails before it
// opens the gate lets the worker through at this deadline, so the failure ends in seconds
// instead of hanging until the test driver's time-out.
#pragma once

#include <QSemaphore>

#include <chrono>

namespace hl::test {

inline constexpr std::chrono::seconds gateDeadline{20};

// Takes `n` passes from `gate`, or goes on without them once the deadline is past.
inline bool passGate(QSemaphore& gate, int n = 1)
{
    return gate.tryAcquire(n, int(std::chrono::milliseconds(gateDeadline).count()));
}

}  // namespace hl::test
