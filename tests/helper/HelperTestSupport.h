// Small fixtures of the helper tests: a child process, files of a given size, a temporary root.
#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace hl::test::helper {

using hl::test::inChild;

// Drops the child to `uid` (group `gid`, no supplementary groups).
inline bool becomeUser(uid_t uid, gid_t gid)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

inline bool writeFile(const QString& path, const QByteArray& contents, mode_t mode = 0644)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    ::close(fd);
    return ok;
}

inline bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

inline bool makeFolder(const QString& path, mode_t mode = 0755)
{
    if (::mkdir(QFile::encodeName(path).constData(), mode) != 0)
        return false;
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;  // past the umask
}

}  // namespace hl::test::helper
