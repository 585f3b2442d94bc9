// The CPU and memory shares behind the tray dashboard's gauges: the busy share of all CPUs
// since the previous sample, and the memory in use.
#pragma once

#include "platform/ProcFiles.h"

#include <QString>

#include <optional>

namespace hl {

struct SystemUsage {
    double disk = 0;    // 0…1, filled by the dashboard from the disk figures
    double memory = 0;  // 0…1
    double cpu = 0;     // 0…1

    bool operator==(const SystemUsage&) const = default;
};

// Not for concurrent use: the dashboard owns one and samples it from the main thread.
class SystemStatsSampler {
public:
    explicit SystemStatsSampler(QString procRoot = QStringLiteral("/proc"))
        : m_procRoot(std::move(procRoot))
    {
    }

    // Busy share of the host's CPUs since the previous successful call, 0…1; 0 the first time
    // and whenever /proc/stat cannot be read (the next good reading measures from the last).
    double sampleCPU();
    // MemTotal minus MemAvailable over MemTotal, 0…1; 0 when unreadable.
    double sampleMemory() const;

private:
    QString m_procRoot;
    std::optional<platform::ProcFiles::CpuTicks> m_prevCPU;
};

// Busy share between two host readings: 0 when one is missing or no tick passed; the
// counters' differences are taken modulo 2^64.
double cpuFraction(const std::optional<platform::ProcFiles::CpuTicks>& from,
                   const std::optional<platform::ProcFiles::CpuTicks>& to);

}  // namespace hl
