// Capacity and name of the start-up volume.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace hl {

struct DiskInfo {
    QString volumeName;
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;
    // Free blocks only the superuser may fill: neither available to the user nor in use.
    std::int64_t reservedBytes = 0;

    bool operator==(const DiskInfo&) const = default;

    // What df calls "Used": the filled blocks, so total − available − reserved, never below 0.
    std::int64_t usedBytes() const;
    // The share of the disk in use, as df's "Use%" counts it: used ÷ (used + available), so that
    // the reserve counts neither way; 0 to 1, and 0 when nothing is used or available. Every
    // figure of the disk's use is this one.
    double usedFraction() const;

    // The file naming the installed system, read for a volume without a label of its own.
    static QString defaultOsReleasePath();

    // The volume holding "/"; none when it cannot be read.
    static std::optional<DiskInfo> current(const QString& osReleasePath = defaultOsReleasePath());
    // The volume holding `path`.
    static std::optional<DiskInfo> forPath(const QString& path, const QString& osReleasePath = defaultOsReleasePath());
    // The name shown for a volume: its label; without one the system's name from the os-release
    // file at `osReleasePath`; without that the volume's mount point.
    static QString displayName(const QString& label, const QString& mountPoint, const QString& osReleasePath);
    // PRETTY_NAME of an os-release file's text (shell-style assignments, quoted or not); empty
    // when it has none, or an empty one.
    static QString prettyName(const QByteArray& osRelease);
};

}  // namespace hl
