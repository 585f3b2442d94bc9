// The soft limit on open descriptors lowered for one scope to those open now plus a few, and
// put back when it ends, so a test can show that work over a large tree keeps no descriptor
// per folder or file.
#pragma once

#include <QDir>

#include <sys/resource.h>

namespace hl::test {

class ScopedFileLimit {
public:
    explicit ScopedFileLimit(int beyondOpen)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        // Counted through a listing, whose own descriptor is closed again by the time it returns.
        const rlim_t open = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
        rlimit lowered = m_saved;
        lowered.rlim_cur = open + rlim_t(beyondOpen);
        if (lowered.rlim_cur > m_saved.rlim_cur)
            return;
        m_ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedFileLimit()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    ScopedFileLimit(const ScopedFileLimit&) = delete;
    ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;

    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

}  // namespace hl::test
