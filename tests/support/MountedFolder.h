// A folder of a test's home with another tree mounted on it, as a user's network drive or bind
// mount sits at a place the program removes. Mounted in a forked child inside a mount namespace
// of its own, so nothing is ever mounted on the machine: the mount ends with the child.
#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace hl::test {

enum class MountKind {
    tmpfs,  // another file system
    bind,   // a folder of the same file system mounted again: the same device as its parent
};

inline const char* mountKindName(MountKind kind) { return kind == MountKind::tmpfs ? "tmpfs" : "bind mount"; }

// The status of a child that could not mount (the caller skips then).
inline constexpr int mountRefused = 77;

// Runs `body` in a child where `kind` is mounted on the folder `at` (made when missing): a tmpfs,
// or a bind mount of `bindSource`. Before the body the mounted tree is given two files, "kept"
// and "sub/deep"; after it they must still hold what they were given, else the child answers
// 90. Answers the body's status otherwise, or mountRefused.
inline int withMountedFolder(MountKind kind, const QString& at, const QString& bindSource, const std::function<int()>& body)
{
    const std::string place = QFile::encodeName(at).toStdString();
    const std::string source = QFile::encodeName(bindSource).toStdString();
    ::mkdir(place.c_str(), 0755);
    return inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return mountRefused;
        const int mounted = kind == MountKind::tmpfs ? ::mount("hl-mounted", place.c_str(), "tmpfs", 0, "size=4m,mode=0755")
                                                     : ::mount(source.c_str(), place.c_str(), nullptr, MS_BIND, nullptr);
        if (mounted != 0)
            return mountRefused;
        const std::string contents(8192, 'k');
        const auto write = [&](const std::string& path) {
            const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
            const bool written = fd >= 0 && ::write(fd, contents.data(), contents.size()) == ssize_t(contents.size());
            if (fd >= 0)
                ::close(fd);
            return written;
        };
        const auto holds = [&](const std::string& path) {
            QFile f(QString::fromStdString(path));
            return f.open(QIODevice::ReadOnly) && f.readAll() == QByteArray::fromStdString(contents);
        };
        if (::mkdir((place + "/sub").c_str(), 0755) != 0 || !write(place + "/kept") || !write(place + "/sub/deep"))
            return 91;
        const int status = body();
        if (status == 0 && !(holds(place + "/kept") && holds(place + "/sub/deep")))
            return 90;
        ::umount2(place.c_str(), MNT_DETACH);
        return status;
    });
}

}  // namespace hl::test
