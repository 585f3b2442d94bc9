/*
 * Keeps one optional deadline and the counts of running measurements and open connections under a
 * mutex. A starting request or measurement clears the deadline, and a reply sets it anew when no
 * measurement runs. The exit is due once the deadline has passed with both counts at zero.
 */
#include "helper/IdlePolicy.h"

namespace hl::helper {

IdlePolicy::IdlePolicy(Duration period, SteadyClock clock) : m_period(period), m_clock(std::move(clock)) {}

std::chrono::steady_clock::time_point IdlePolicy::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void IdlePolicy::requestStarted()
{
    std::lock_guard lock(m_mutex);
    m_deadline.reset();
}

void IdlePolicy::replied()
{
    const auto at = now() + m_period;
    std::lock_guard lock(m_mutex);
    if (m_measurements == 0)
        m_deadline = at;
    else
        m_deadline.reset();
}

void IdlePolicy::measurementStarted()
{
    std::lock_guard lock(m_mutex);
    ++m_measurements;
    m_deadline.reset();
}

void IdlePolicy::measurementFinished()
{
    std::lock_guard lock(m_mutex);
    // Must come before the replied() for this measurement, which would otherwise still count it
    // and leave the deadline unset.
    --m_measurements;
}

void IdlePolicy::connectionOpened()
{
    std::lock_guard lock(m_mutex);
    ++m_connections;
}

void IdlePolicy::connectionClosed()
{
    std::lock_guard lock(m_mutex);
    --m_connections;
}

bool IdlePolicy::shouldExit() const
{
    const auto at = now();
    std::lock_guard lock(m_mutex);
    return m_deadline && at >= *m_deadline && m_measurements == 0 && m_connections == 0;
}

// Looks at the deadline alone: it can answer zero while an open connection keeps shouldExit()
// false.
std::optional<IdlePolicy::Duration> IdlePolicy::remaining() const
{
    const auto at = now();
    std::lock_guard lock(m_mutex);
    if (!m_deadline)
        return std::nullopt;
    return at >= *m_deadline ? Duration::zero() : *m_deadline - at;
}

}  // namespace hl::helper
