// Capacity and name of the start-up volume.
#include "DiskInfo.h"

#include "ShellQuote.h"

#include <QFile>
#include <QStorageInfo>

#include <sys/statvfs.h>

#include <algorithm>

namespace hl {

namespace {

// os-release files are a few hundred bytes; more than this is not one.
constexpr qint64 osReleaseLimit = 64 * 1024;

}  // namespace

QString DiskInfo::defaultOsReleasePath() { return QStringLiteral("/etc/os-release"); }

QString DiskInfo::prettyName(const QByteArray& osRelease)
{
    static constexpr char key[] = "PRETTY_NAME=";
    QString name;
    for (const QByteArray& rawLine : osRelease.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(key))
            continue;
        // A later assignment replaces an earlier one, as when a shell reads the file.
        const auto word = ShellQuote::readWord(line, qsizetype(sizeof key - 1));
        name = word ? QString::fromUtf8(*word).trimmed() : QString();
    }
    return name;
}

QString DiskInfo::displayName(const QString& label, const QString& mountPoint, const QString& osReleasePath)
{
    if (!label.isEmpty())
        return label;
    QFile file(osReleasePath);
    if (file.open(QIODevice::ReadOnly)) {
        const QString name = prettyName(file.read(osReleaseLimit));
        if (!name.isEmpty())
            return name;
    }
    return mountPoint;
}

std::optional<DiskInfo> DiskInfo::current(const QString& osReleasePath)
{
    return forPath(QStringLiteral("/"), osReleasePath);
}

std::optional<DiskInfo> DiskInfo::forPath(const QString& path, const QString& osReleasePath)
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
    const QStorageInfo volume(path);
    info.volumeName = displayName(volume.name(), volume.rootPath(), osReleasePath);
    return info;
}

std::int64_t DiskInfo::usedBytes() const
{
    return std::max<std::int64_t>(0, totalBytes - availableBytes - reservedBytes);
}

double DiskInfo::usedFraction() const
{
    const std::int64_t used = usedBytes();
    const std::int64_t available = std::max<std::int64_t>(0, availableBytes);
    if (used + available <= 0)
        return 0;
    return std::min(1.0, double(used) / double(used + available));
}

}  // namespace hl
