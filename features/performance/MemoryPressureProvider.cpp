// The memory snapshot of a performance sample.
#include "MemoryPressureProvider.h"

#include <algorithm>

namespace hl {

QString memoryPressureLevelRawValue(MemoryPressureLevel level)
{
    // Without a default label the compiler can warn when a new level has no case; the return after
    // the switch serves values outside the enumeration.
    switch (level) {
    case MemoryPressureLevel::normal: return QStringLiteral("normal");
    case MemoryPressureLevel::warning: return QStringLiteral("warning");
    case MemoryPressureLevel::critical: return QStringLiteral("critical");
    }
    return QStringLiteral("normal");
}

std::optional<MemoryPressureLevel> memoryPressureLevelFromRawValue(const QString& raw)
{
    // Compares against the forward mapping, so the spellings live in one place. A new level must
    // be added to this list too, and the match is case-sensitive: "Warning" gives none.
    for (const auto level : {MemoryPressureLevel::normal, MemoryPressureLevel::warning, MemoryPressureLevel::critical}) {
        if (memoryPressureLevelRawValue(level) == raw)
            return level;
    }
    return std::nullopt;
}

// Works in two passes whose order matters: the share sets a first grade, then the stall figures
// can only raise it.
PerformanceMemorySnapshot MemoryPressureProvider::snapshot(const std::optional<platform::ProcFiles::MemInfo>& memory,
                                                           const std::optional<platform::ProcFiles::Pressure>& pressure)
{
    PerformanceMemorySnapshot s;
    if (memory) {
        s.physicalBytes = memory->totalBytes;
        if (memory->availableBytes) {
            // An available figure above the total would wrap the unsigned subtraction below to a
            // huge value, so it is capped first.
            const std::uint64_t available = std::min(*memory->availableBytes, memory->totalBytes);
            s.usedBytes = memory->totalBytes - available;
            // The 128-bit product cannot overflow. The division rounds down: 3 GB available of 16
            // GB is 18.75, kept as 18 and graded warning below.
            if (memory->totalBytes > 0)
                s.availablePercent = int((unsigned __int128)(available) * 100 / memory->totalBytes);
        }
        // Swap in use stays 0 when free is equal to or above the total, which also keeps this
        // subtraction from wrapping.
        if (memory->swapTotalBytes > memory->swapFreeBytes)
            s.swapUsedBytes = memory->swapTotalBytes - memory->swapFreeBytes;
    }

    if (s.availablePercent) {
        s.level = *s.availablePercent < 10 ? MemoryPressureLevel::critical
            : *s.availablePercent < 20     ? MemoryPressureLevel::warning
                                           : MemoryPressureLevel::normal;
    } else if (s.physicalBytes > 0) {
        const double ratio = double(s.usedBytes) / double(s.physicalBytes);
        if (ratio > 0.92 && s.swapUsedBytes > 2'000'000'000ull)
            s.level = MemoryPressureLevel::critical;
        else if (ratio > 0.84 && s.swapUsedBytes > 500'000'000ull)
            s.level = MemoryPressureLevel::warning;
    }

    // The stall figures tell what the share alone cannot: tasks waiting for memory right now.
    if (pressure) {
        // A missing average counts as no stall. The full figure is tested first, and the other
        // branch touches only a normal grade, so a critical one from the share is never lowered to
        // warning.
        if (pressure->fullAvg10.value_or(0) >= 10.0)
            s.level = MemoryPressureLevel::critical;
        else if (pressure->someAvg10.value_or(0) >= 10.0 && s.level == MemoryPressureLevel::normal)
            s.level = MemoryPressureLevel::warning;
    }
    return s;
}

PerformanceMemorySnapshot MemoryPressureProvider::current(const Sources& sources)
{
    namespace ProcFiles = platform::ProcFiles;
    // The two sources are read independently: a kernel without the pressure file still gives a
    // grade from the memory share alone.
    const auto meminfo = ProcFiles::read(sources.meminfo);
    const auto pressure = ProcFiles::read(sources.pressure);
    return snapshot(meminfo ? ProcFiles::parseMeminfo(*meminfo) : std::nullopt,
                    pressure ? ProcFiles::parsePressure(*pressure) : std::nullopt);
}

}  // namespace hl
