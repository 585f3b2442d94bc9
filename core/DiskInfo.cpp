// Capacity and name of the start-up volume.
#include "DiskInfo.h"

#include <QFile>
#include <QStorageInfo>

#include <sys/statvfs.h>

#include <algorithm>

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
    // Kept apart so that the used figure is the filled blocks (f_blocks − f_bfree), as df shows
    // it: counting the reserve as used would make a volume look fuller than it is.
    info.reservedBytes = std::int64_t(vfs.f_bfree > vfs.f_bavail ? vfs.f_bfree - vfs.f_bavail : 0) * unit;
    info.volumeName = displayName(QStorageInfo(path).name());
    return info;
}

std::int64_t DiskInfo::usedBytes() const
{
    return std::max<std::int64_t>(0, totalBytes - availableBytes - reservedBytes);
}

QString DiskInfo::displayName(const QString& label)
{
    return label.isEmpty() ? QStringLiteral("Macintosh HD") : label;
}

}  // namespace hl
