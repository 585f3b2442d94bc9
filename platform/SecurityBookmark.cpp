/*
 * Turns a folder path into bytes that identify the folder, and later checks those bytes against
 * the file system. create() opens the folder, resolves its path and records both; resolve() parses
 * the record, walks the path again and compares the device and inode numbers. A changed number is
 * reported as stale, not as a failure. Neither keeps state between calls: the only shared data are
 * the access hooks, guarded by a mutex.
 */
#include "SecurityBookmark.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::platform::SecurityBookmark {

namespace {

// "HLBM1 <dev> <inode>\n" and then the canonical path's own bytes, so a name that is not
// valid UTF-8, or holds a line feed, survives unchanged.
constexpr char magic[] = "HLBM1";

std::mutex g_hooksMutex;
AccessHooks g_hooks;

void setPosix(Error* error, int number)
{
    if (error)
        *error = {QStringLiteral("NSPOSIXErrorDomain"), number, QString::fromLocal8Bit(strerror(number))};
}

void setOwn(Error* error, int number, const QString& message)
{
    if (error)
        *error = {QStringLiteral("NSPOSIXErrorDomain"), number, message};
}

// realpath() allocates the result itself when given a null buffer, hence the free() below.
// errorNumber is written only on failure.
std::optional<QByteArray> realPath(const QByteArray& path, int* errorNumber)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved) {
        *errorNumber = errno;
        return std::nullopt;
    }
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

std::optional<QByteArray> create(const QString& path, Error* error)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || encoded.contains('\0')) {
        setPosix(error, ENOENT);
        return std::nullopt;
    }
    // Opening it for reading as a folder is the test of "a readable folder".
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        setPosix(error, errno);
        return std::nullopt;
    }
    struct stat opened {};
    const bool statted = ::fstat(fd, &opened) == 0;
    // Kept before close(), which may overwrite errno.
    const int statErrno = errno;
    ::close(fd);
    if (!statted) {
        setPosix(error, statErrno);
        return std::nullopt;
    }
    int number = 0;
    const auto canonical = realPath(encoded, &number);
    if (!canonical) {
        setPosix(error, number);
        return std::nullopt;
    }
    // The path must still lead to the folder just opened; otherwise it changed under us.
    struct stat named {};
    if (::stat(canonical->constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        // A stat() that fails here also reports ESTALE, not its own errno.
        setOwn(error, ESTALE, QStringLiteral("the folder changed while it was being granted"));
        return std::nullopt;
    }
    // For device 2049, inode 131 and /home/a/b this gives "HLBM1 2049 131", a line feed, then
    // /home/a/b.
    QByteArray bookmark = QByteArray(magic) + ' ' + QByteArray::number(quint64(opened.st_dev)) + ' '
        + QByteArray::number(quint64(opened.st_ino)) + '\n' + *canonical;
    return bookmark;
}

std::optional<Resolved> resolve(const QByteArray& bookmark, Error* error)
{
    // Only the first line feed ends the header; later ones belong to the path. Without one, the
    // header splits into a single empty field and is refused below as damaged.
    const qsizetype newline = bookmark.indexOf('\n');
    const QList<QByteArray> header = bookmark.left(newline < 0 ? 0 : newline).split(' ');
    const QByteArray path = newline < 0 ? QByteArray() : bookmark.mid(newline + 1);
    bool devOk = false;
    bool inoOk = false;
    const quint64 dev = header.size() == 3 ? header[1].toULongLong(&devOk) : 0;
    const quint64 ino = header.size() == 3 ? header[2].toULongLong(&inoOk) : 0;
    // Exactly three fields are accepted, so a doubled space fails too. A zero byte in the path
    // would cut it short in the C calls below.
    if (header.size() != 3 || header[0] != magic || !devOk || !inoOk || !path.startsWith('/') || path.contains('\0')) {
        if (error)
            *error = {QStringLiteral("SecurityBookmark"), 1, QStringLiteral("the bookmark data is damaged")};
        return std::nullopt;
    }
    struct stat now {};
    if (::stat(path.constData(), &now) != 0) {
        setPosix(error, errno);
        return std::nullopt;
    }
    if (!S_ISDIR(now.st_mode)) {
        setPosix(error, ENOTDIR);
        return std::nullopt;
    }
    int number = 0;
    const auto canonical = realPath(path, &number);
    if (!canonical) {
        setPosix(error, number);
        return std::nullopt;
    }
    // The stored path was canonical when created, so an intact folder path resolves to itself byte
    // for byte.
    if (*canonical != path) {
        setOwn(error, ELOOP, QStringLiteral("the folder's path now passes through a symbolic link"));
        return std::nullopt;
    }
    const QString text = QFile::decodeName(path);
    // Decoding can replace invalid bytes, and the resulting text would then name another file;
    // only a path that survives the round trip is returned.
    if (QFile::encodeName(text) != path) {
        setOwn(error, EILSEQ, QStringLiteral("the folder's path is not valid text"));
        return std::nullopt;
    }
    return Resolved{text, quint64(now.st_dev) != dev || quint64(now.st_ino) != ino};
}

bool startAccessing(const QString& path)
{
    // The hook is copied under the lock and called after its release, so it may itself replace the
    // hooks without deadlocking.
    std::function<bool(const QString&)> start;
    {
        std::lock_guard lock(g_hooksMutex);
        start = g_hooks.start;
    }
    return start ? start(path) : true;
}

void stopAccessing(const QString& path)
{
    std::function<void(const QString&)> stop;
    {
        std::lock_guard lock(g_hooksMutex);
        stop = g_hooks.stop;
    }
    if (stop)
        stop(path);
}

AccessHooks setAccessHooksForTesting(AccessHooks hooks)
{
    std::lock_guard lock(g_hooksMutex);
    // After the swap the parameter holds the previous hooks, ready for the caller to restore.
    std::swap(g_hooks, hooks);
    return hooks;
}

}  // namespace hl::platform::SecurityBookmark
