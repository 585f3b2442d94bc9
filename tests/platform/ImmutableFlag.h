// Marks a file or folder immutable for the length of a test: the one way to make root's own
// rename or unlink fail with a permission error.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace hl::test {

class ImmutableFlag {
public:
    explicit ImmutableFlag(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        m_ok = change(true);
    }
    ~ImmutableFlag()
    {
        if (m_ok)
            change(false);
    }
    ImmutableFlag(const ImmutableFlag&) = delete;
    ImmutableFlag& operator=(const ImmutableFlag&) = delete;

    // False where the file system or the missing capability refuses the flag.
    bool ok() const { return m_ok; }

private:
    bool change(bool on) const
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray m_path;
    bool m_ok = false;
};

}  // namespace hl::test
