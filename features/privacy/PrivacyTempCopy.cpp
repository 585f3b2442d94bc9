// Copies of browser databases in a private folder, removed on every way out.
#include "PrivacyTempCopy.h"

#include "core/PosixIO.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace hl {
namespace {

using PosixIO::UniqueFd;

// What the copy functions answer, instead of an errno, when the data would pass the bound.
constexpr int overBound = -1;

QString temporaryRootOf(const QString& given)
{
    const QString root = given.isEmpty() ? QDir::tempPath() : given;
    // Resolved once here, so the folder is later reached without links.
    const QString real = QFileInfo(root).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(root) : real;
}

// One file to copy: its descriptor, its length and how much of it is data rather than holes.
struct Source {
    UniqueFd fd;
    off_t size = 0;
    qint64 data = 0;
};

// Opens the regular file at `source` for copying. 0 or the errno.
int openSource(const QString& source, const std::string& home, Source& into)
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
    into.fd = std::move(in);
    into.size = st.st_size;
    return 0;
}

// Calls `range(begin, end)` for each stretch of data of the first `size` bytes of `fd`, holes
// passed over; a file system that cannot tell holes gives the whole file as one stretch. 0 or
// the first errno.
template <class Range>
int eachDataRange(int fd, off_t size, Range&& range)
{
    off_t at = 0;
    while (at < size) {
        off_t begin = ::lseek(fd, at, SEEK_DATA);
        off_t end = size;
        if (begin < 0) {
            if (errno == ENXIO)  // nothing but a hole up to the end
                return 0;
            if (errno != EINVAL && errno != EOPNOTSUPP)
                return errno;
            begin = at;
        } else {
            end = ::lseek(fd, begin, SEEK_HOLE);
            if (end < 0)
                return errno;
        }
        // The file may have grown since it was measured; what lies beyond is not copied.
        if (begin >= size)
            return 0;
        end = std::min(end, size);
        if (const int error = range(begin, end))
            return error;
        at = end;
    }
    return 0;
}

// Copies the bytes [begin, end) of `in` to the same place in `out`, in the kernel where the
// file systems allow it. `written` grows by what was copied and may not pass `limit`
// (overBound). 0 or the errno.
int copyRange(int in, int out, off_t begin, off_t end, qint64& written, qint64 limit, bool& plain)
{
    if (end - begin > limit - written)
        return overBound;
    loff_t from = begin;
    loff_t to = begin;
    while (!plain && from < end) {
        const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(end - from), 0);
        if (n == 0)  // the source was cut short meanwhile
            return 0;
        if (n > 0) {
            written += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return errno;
        // A file system that cannot copy in the kernel: plain reads and writes from here on.
        plain = true;
    }
    char buffer[1 << 16];
    while (from < end) {
        const ssize_t n = ::pread(in, buffer, size_t(std::min<loff_t>(sizeof buffer, end - from)), from);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(out, buffer + done, size_t(n - done), to + done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
        from += n;
        to += n;
        written += n;
    }
    return 0;
}

// Copies `source` into a new file `name` of the folder `dirFd`, holes kept as holes. 0,
// overBound or the errno; the file may be left half written.
int copyInto(const Source& source, int dirFd, const char* name, qint64& written, qint64 limit)
{
    UniqueFd out(::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return errno;
    bool plain = false;
    if (const int error = eachDataRange(source.fd.get(), source.size, [&](off_t begin, off_t end) {
            return copyRange(source.fd.get(), out.get(), begin, end, written, limit, plain);
        }))
        return error;
    // The holes at the end, and the length SQLite reads the file by.
    if (::ftruncate(out.get(), source.size) != 0)
        return errno;
    return 0;
}

// The bytes of data (not holes) of `source`; -1 with errno set when they cannot be told.
qint64 dataBytes(const Source& source)
{
    qint64 total = 0;
    if (const int error = eachDataRange(source.fd.get(), source.size, [&](off_t begin, off_t end) {
            total += end - begin;
            return 0;
        })) {
        errno = error;
        return -1;
    }
    return total;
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

    // Everything is opened and measured first: a store too large for the bound or for the
    // room left where the copies go is not copied at all.
    Source database;
    if (const int error = openSource(source, home, database))
        return PrivacyError::posix(error, QFileInfo(source).fileName());
    // The companions carry committed pages (-wal) or the undo of a half-written transaction
    // (-journal) that the copy must see; one that cannot be opened is left out.
    struct Companion {
        const char* suffix = nullptr;
        const char* name = nullptr;  // of its copy
        Source source;
        bool present = false;
    };
    Companion companions[3];
    const char* const names[3][2] = {{"-wal", "db-wal"}, {"-shm", "db-shm"}, {"-journal", "db-journal"}};
    for (int i = 0; i < 3; ++i) {
        companions[i].suffix = names[i][0];
        companions[i].name = names[i][1];
    }
    for (Companion& companion : companions)
        companion.present = openSource(source + QLatin1String(companion.suffix), home, companion.source) == 0;

    qint64 total = dataBytes(database);
    if (total < 0)
        return PrivacyError::posix(errno, QFileInfo(source).fileName());
    for (Companion& companion : companions) {
        if (!companion.present)
            continue;
        companion.source.data = dataBytes(companion.source);
        if (companion.source.data < 0)
            companion.present = false;
        else
            total += companion.source.data;
    }
    qint64 limit = options.maxBytes;
    struct statvfs room {};
    if (::fstatvfs(fd, &room) == 0)
        limit = std::min(limit, qint64(room.f_bavail) * qint64(room.f_frsize) - options.keepFreeBytes);
    const QString tooLarge = QFileInfo(source).fileName() + QStringLiteral(" with its companions");
    if (total > limit)
        return PrivacyError::posix(EFBIG, tooLarge);

    // The bound holds while copying too: a file may have filled its holes since it was measured.
    qint64 written = 0;
    if (const int error = copyInto(database, fd, "db", written, limit))
        return error == overBound ? PrivacyError::posix(EFBIG, tooLarge) : PrivacyError::posix(error, QFileInfo(source).fileName());
    for (const Companion& companion : companions) {
        if (!companion.present)
            continue;
        if (const int error = copyInto(companion.source, fd, companion.name, written, limit)) {
            // A companion broken off part-way would be read as if it were whole.
            ::unlinkat(fd, companion.name, 0);
            if (error == overBound)
                return PrivacyError::posix(EFBIG, tooLarge);
        }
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
