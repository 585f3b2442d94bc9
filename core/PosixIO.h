// Small POSIX file helpers: an owning descriptor, EINTR-safe whole reads and writes, and a
// file written whole under a name.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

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

// Puts a new file holding `data` at `path` in one step: written beside it under a name of its
// own, then renamed over the name. Whatever was at the name goes, a link included, which is
// replaced and never followed: what it pointed to is left as it was. In place of a regular
// file the new file takes that file's permission bits (setuid, setgid and sticky bits are not
// carried); anywhere else (a new name, a link, a pipe) it gets `mode` less the umask. False
// with `error` set to the errno value when anything failed; the name then still holds what it
// held.
bool replaceFile(const QString& path, const QByteArray& data, int* error = nullptr, mode_t mode = 0666);

}  // namespace hl::PosixIO
