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

    // The volume holding "/"; none when it cannot be read.
    static std::optional<DiskInfo> current();
    // The volume holding `path`.
    static std::optional<DiskInfo> forPath(const QString& path);
    // The name shown for a volume that may have no label of its own.
    static QString displayName(const QString& label);
};

}  // namespace hl
