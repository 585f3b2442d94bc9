/*
 * Counts each user's open connections under one mutex, first as silent, then as requests. An
 * accept() that answers nothing is followed by request() once the request is read, and by closed()
 * at the end. A refused accept() counts nothing and needs no closed().
 */
#include "helper/UserShares.h"

namespace hl::helper {

UserShares::UserShares(Limits limits) : m_limits(limits) {}

std::optional<UserShares::Refusal> UserShares::accept(uid_t user)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_users.find(user);
    const Share share = found == m_users.end() ? Share() : found->second;
    if (m_open >= m_limits.connections)
        return Refusal::full;
    // With 64 connections, 16 kept and few at 4, a user holding 4 is refused once 48 are open.
    if (m_open >= m_limits.connections - m_limits.kept && share.silent + share.requests >= m_limits.few)
        return Refusal::keptForOthers;
    if (share.silent >= m_limits.silent)
        return Refusal::tooManySilent;
    ++m_users[user].silent;
    ++m_open;
    return std::nullopt;
}

std::optional<UserShares::Refusal> UserShares::request(uid_t user)
{
    std::lock_guard lock(m_mutex);
    Share& share = m_users[user];
    // Tested before counting, yet a request over the limit is counted too, until closed() with
    // `requested` true.
    const bool over = share.requests >= m_limits.requests;
    --share.silent;
    ++share.requests;
    return over ? std::optional(Refusal::tooManyRequests) : std::nullopt;
}

bool UserShares::requestsFull(uid_t user) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_users.find(user);
    return found != m_users.end() && found->second.requests >= m_limits.requests;
}

void UserShares::closed(uid_t user, bool requested)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_users.find(user);
    if (found == m_users.end())
        return;
    --(requested ? found->second.requests : found->second.silent);
    --m_open;
    if (found->second.silent + found->second.requests == 0)
        m_users.erase(found);
}

int UserShares::open() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

}  // namespace hl::helper
