/*
 * Opens, reads and renames entries relative to folder descriptors and makes fresh UUID texts.
 * Reading goes through openBeneath for an O_PATH descriptor, checks type and size on that, and
 * only then reopens the same file for its bytes. Failures come back as values: -1 with errno, an
 * empty optional or an errno number.
 */
#include "helper/RootFiles.h"

#include <QUuid>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace hl::helper::RootFiles {

int openBeneath(int dirFd, const std::string& relative, int flags, mode_t mode)
{
    struct open_how how {};
    how.flags = std::uint64_t(flags | O_CLOEXEC);
    // openat2 fails with EINVAL when a mode is given without a creating flag.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    long fd;
    // EAGAIN here can mean that a rename raced with the beneath check, so the lookup is tried
    // again.
    do {
        fd = ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return int(fd);
}

std::optional<QByteArray> readRegularFile(int dirFd, const std::string& relative, qint64 minBytes,
                                          qint64 maxBytes, struct stat* info)
{
    // O_PATH first: looking at a device or FIFO opens nothing.
    const UniqueFd pathFd(openBeneath(dirFd, relative, O_PATH | O_NOFOLLOW));
    if (!pathFd.valid())
        return std::nullopt;
    struct stat st {};
    if (::fstat(pathFd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < minBytes || st.st_size > maxBytes)
        return std::nullopt;
    char proc[64];
    // Reopening through the held descriptor reaches the inode just checked, even if its name now
    // leads elsewhere.
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", pathFd.get());
    const UniqueFd fd(::open(proc, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat again {};
    if (::fstat(fd.get(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino)
        return std::nullopt;
    // One byte past the limit tells a file that grew since.
    std::optional<QByteArray> data = PosixIO::readUpTo(fd.get(), qsizetype(maxBytes) + 1, 0);
    // With maxBytes 10, up to 11 bytes are asked for, and getting 11 refuses the file.
    if (!data || data->size() < minBytes || data->size() > maxBytes)
        return std::nullopt;
    if (info)
        *info = st;
    return data;
}

int renameNoReplace(int fromDirFd, const std::string& fromName, int toDirFd, const std::string& toName)
{
    if (::renameat2(fromDirFd, fromName.c_str(), toDirFd, toName.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Gives the errno itself, such as EEXIST when the target name is taken.
    return errno;
}

std::string freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

}  // namespace hl::helper::RootFiles
