#include "PosixIO.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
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

bool replaceFile(const QString& path, const QByteArray& data, int* error, mode_t mode)
{
    const auto fail = [error](int value) {
        if (error)
            *error = value ? value : EIO;
        return false;
    };
    const QByteArray full = QFile::encodeName(path);
    const qsizetype slash = full.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : full.left(slash);
    const QByteArray name = full.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return fail(EINVAL);
    const UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return fail(errno);
    // A file replaced keeps its permissions: a private file must not come back readable by
    // others. A link at the name is the entry replaced, and its own mode means nothing.
    struct stat replaced {};
    const bool keepMode = ::fstatat(dir.get(), name.constData(), &replaced, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(replaced.st_mode);
    // A hidden name beside the target, made only if nothing has it (no link is followed).
    static thread_local std::mt19937_64 random{std::random_device{}()};
    QByteArray temporary;
    UniqueFd out;
    for (int attempt = 0; attempt < 16 && !out.valid(); ++attempt) {
        temporary = '.' + name.left(200) + '.' + QByteArray::number(quint64(random()), 36) + ".tmp";
        out = UniqueFd(::openat(dir.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                keepMode ? mode_t(0600) : mode));
        if (!out.valid() && errno != EEXIST)
            return fail(errno);
    }
    if (!out.valid())
        return fail(EEXIST);
    const auto discard = [&](int value) {
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return fail(value);
    };
    // Set before anything is written, and exactly: the umask is no reason to take a right away.
    if (keepMode && ::fchmod(out.get(), replaced.st_mode & 0777) != 0)
        return discard(errno);
    if (!writeAll(out.get(), data))
        return discard(errno);
    if (::fsync(out.get()) != 0)
        return discard(errno);
    if (::close(out.release()) != 0)
        return discard(errno);
    if (::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0)
        return discard(errno);
    return true;
}

}  // namespace hl::PosixIO
