#include "PosixIO.h"

#include <cerrno>
#include <unistd.h>

namespace hl::PosixIO {

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

std::optional<QByteArray> readUpTo(int fd, qsizetype length, qint64 offset)
{
    if (length <= 0)
        return QByteArray();
    QByteArray data(length, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < data.size()) {
        const size_t want = size_t(data.size() - got);
        const ssize_t n = offset >= 0 ? ::pread(fd, data.data() + got, want, offset + got)
                                      : ::read(fd, data.data() + got, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace hl::PosixIO
