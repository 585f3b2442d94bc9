// Small POSIX file helpers: an owning descriptor and EINTR-safe whole reads and writes.
#pragma once

#include <QByteArray>

#include <optional>

namespace hl::PosixIO {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd;
};

// Up to `length` bytes, from the current position or, with `offset` >= 0, from `offset`;
// fewer at the end of the file. Nothing on a read error.
std::optional<QByteArray> readUpTo(int fd, qsizetype length, qint64 offset = -1);

// All of `data`, or false on the first error (a full disk, a closed pipe).
bool writeAll(int fd, const QByteArray& data);

}  // namespace hl::PosixIO
