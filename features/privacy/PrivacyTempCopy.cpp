// Copies of browser databases in a private folder, removed on every way out.
#include "PrivacyTempCopy.h"

#include "core/PosixIO.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

using PosixIO::UniqueFd;

QString temporaryRootOf(const QString& given)
{
    const QString root = given.isEmpty() ? QDir::tempPath() : given;
    // Resolved once here, so the folder is later reached without links.
    const QString real = QFileInfo(root).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(root) : real;
}

// Copies the regular file at `source` into `name` of the folder `dirFd`. 0 or the errno.
int copyInto(const QString& source, const std::string& home, int dirFd, const char* name)
{
    // Non-blocking: a FIFO planted under the database's name must not hold the scan.
    UniqueFd in(TreeWalk::openWithoutLinks(QFile::encodeName(source).toStdString(),
                                           O_RDONLY | O_NONBLOCK | O_CLOEXEC, home));
    if (!in.valid())
        return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    UniqueFd out(::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return errno;
    bool fallback = false;
    while (!fallback) {
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
        if (n == 0)
            return 0;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return errno;
        fallback = true;
    }
    // A file system that cannot copy in the kernel: plain reads and writes from where it was.
    if (::lseek(in.get(), 0, SEEK_SET) < 0 || ::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) < 0)
        return errno;
    char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (!PosixIO::writeAll(out.get(), QByteArray::fromRawData(buffer, qsizetype(n))))
            return errno ? errno : EIO;
    }
}

// Empties and removes the copy folder `name` of `root`.
void removeFolder(const QString& root, const QByteArray& name)
{
    UniqueFd parent(::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.valid())
        TreeWalk::removeAt(parent.get(), std::string_view(name.constData(), size_t(name.size())));
}

}  // namespace

Fallible<std::unique_ptr<PrivacyTempCopy>> PrivacyTempCopy::make(const QString& source, const Options& options)
{
    const std::string home = QFile::encodeName(options.home.isEmpty() ? UserPaths::home() : options.home).toStdString();
    const QString root = temporaryRootOf(options.temporaryRoot);
    QByteArray pattern = QFile::encodeName(root) + '/' + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return PrivacyError::posix(errno, QStringLiteral("copy folder"));
    const QString folder = QFile::decodeName(pattern);
    const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        removeFolder(root, QFileInfo(folder).fileName().toLocal8Bit());
        return PrivacyError::posix(error, QStringLiteral("copy folder"));
    }
    // Held while the copy lives: the sweep of crash leftovers passes over a locked folder.
    ::flock(fd, LOCK_EX);
    std::unique_ptr<PrivacyTempCopy> copy(new PrivacyTempCopy(root, folder, fd));

    if (const int error = copyInto(source, home, fd, "db"))
        return PrivacyError::posix(error, QFileInfo(source).fileName());
    // The companions carry committed pages (-wal) or the undo of a half-written transaction
    // (-journal) that the copy must see; one that cannot be copied is left out.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QByteArray name = QByteArray("db") + suffix;
        copyInto(source + QLatin1String(suffix), home, fd, name.constData());
    }
    return copy;
}

PrivacyTempCopy::~PrivacyTempCopy()
{
    removeFolder(m_root, QFile::encodeName(QFileInfo(m_folder).fileName()));
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

int PrivacyTempCopy::removeStale(const QString& temporaryRoot)
{
    const QString root = temporaryRootOf(temporaryRoot);
    UniqueFd rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid())
        return 0;
    DIR* dir = ::fdopendir(::dup(rootFd.get()));
    if (!dir)
        return 0;
    QList<QByteArray> candidates;
    const size_t prefixLength = std::strlen(prefix);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() == prefixLength + 6 && name.substr(0, prefixLength) == prefix)
            candidates << QByteArray(entry->d_name);
    }
    ::closedir(dir);

    int removed = 0;
    for (const QByteArray& name : candidates) {
        struct stat st {};
        if (::fstatat(rootFd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
            || st.st_uid != ::getuid())
            continue;
        UniqueFd fd(::openat(rootFd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (TreeWalk::removeAt(rootFd.get(), std::string_view(name.constData(), size_t(name.size()))) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace hl
