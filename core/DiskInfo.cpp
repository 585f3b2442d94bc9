// Capacity and name of the start-up volume.
#include "DiskInfo.h"

#include <QFile>
#include <QStorageInfo>

#include <sys/statvfs.h>

namespace hl {

std::optional<DiskInfo> DiskInfo::current() { return forPath(QStringLiteral("/")); }

std::optional<DiskInfo> DiskInfo::forPath(const QString& path)
{
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(path).constData(), &vfs) != 0)
        return std::nullopt;
    const auto unit = std::int64_t(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    DiskInfo info;
    info.totalBytes = std::int64_t(vfs.f_blocks) * unit;
    // The space an ordinary user may still fill (what df calls "Avail"), not the root reserve.
    info.availableBytes = std::int64_t(vfs.f_bavail) * unit;
    info.volumeName = displayName(QStorageInfo(path).name());
    return info;
}

QString DiskInfo::displayName(const QString& label)
{
    return label.isEmpty() ? QStringLiteral("Macintosh HD") : label;
}

}  // namespace hl
