// The memory snapshot of a performance sample: memory in use, installed memory, swap in use,
// the share still available and a grade of the pressure, from /proc/meminfo and the kernel's
// pressure stall figures.
#pragma once

#include "platform/ProcFiles.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace hl {

enum class MemoryPressureLevel { normal, warning, critical };

QString memoryPressureLevelRawValue(MemoryPressureLevel level);
std::optional<MemoryPressureLevel> memoryPressureLevelFromRawValue(const QString& raw);

struct PerformanceMemorySnapshot {
    MemoryPressureLevel level = MemoryPressureLevel::normal;
    std::uint64_t usedBytes = 0;      // total minus available, at most physicalBytes
    std::uint64_t physicalBytes = 0;  // MemTotal
    std::uint64_t swapUsedBytes = 0;
    // ⌊MemAvailable × 100 / MemTotal⌋; none when the kernel states no available figure.
    std::optional<int> availablePercent;

    bool operator==(const PerformanceMemorySnapshot&) const = default;
};

namespace MemoryPressureProvider {

struct Sources {
    QString meminfo = QStringLiteral("/proc/meminfo");
    QString pressure = QStringLiteral("/proc/pressure/memory");
};

// Never fails: unreadable figures are 0 and the grade follows from what is known.
PerformanceMemorySnapshot current(const Sources& sources = {});

// The snapshot of given figures. The grade: with an available share, below 10 critical and
// below 20 warning; without one, by the share in use and the swap (above 92 % with more than
// 2 GB of swap critical, above 84 % with more than 500 MB warning). Stall figures then raise
// it: some tasks stalled 10 % of the last 10 s at least warning, all tasks 10 % critical.
PerformanceMemorySnapshot snapshot(const std::optional<platform::ProcFiles::MemInfo>& memory,
                                   const std::optional<platform::ProcFiles::Pressure>& pressure);

}  // namespace MemoryPressureProvider
}  // namespace hl
