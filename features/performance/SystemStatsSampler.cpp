// The tray dashboard's CPU and memory shares.
#include "SystemStatsSampler.h"

#include <algorithm>

namespace hl {

namespace ProcFiles = platform::ProcFiles;

// Turns procfs readings into load fractions. sampleCPU() keeps the last good tick counts in
// m_prevCPU and gives them to cpuFraction() with the new ones, so its result covers the time
// between two calls; sampleMemory() keeps no state.
double cpuFraction(const std::optional<ProcFiles::CpuTicks>& from, const std::optional<ProcFiles::CpuTicks>& to)
{
    if (!from || !to)
        return 0;
    // Busy going from 100 to 160 and idle from 300 to 440 gives 60 / (60 + 140) = 0.3.
    const double busy = double(to->busy - from->busy);
    const double idle = double(to->idle - from->idle);
    const double total = busy + idle;
    if (!(total > 0))
        return 0;
    return std::clamp(busy / total, 0.0, 1.0);
}

double SystemStatsSampler::sampleCPU()
{
    const auto text = ProcFiles::read(m_procRoot + QStringLiteral("/stat"), 1 << 20);
    const auto ticks = text ? ProcFiles::parseHostCpu(*text) : std::nullopt;
    if (!ticks)
        return 0;
    const double fraction = cpuFraction(m_prevCPU, ticks);
    m_prevCPU = ticks;
    return fraction;
}

double SystemStatsSampler::sampleMemory() const
{
    const auto text = ProcFiles::read(m_procRoot + QStringLiteral("/meminfo"));
    const auto info = text ? ProcFiles::parseMeminfo(*text) : std::nullopt;
    if (!info || info->totalBytes == 0 || !info->availableBytes)
        return 0;
    // Capping at the total keeps the unsigned subtraction below from wrapping round.
    const std::uint64_t available = std::min(*info->availableBytes, info->totalBytes);
    return std::clamp(double(info->totalBytes - available) / double(info->totalBytes), 0.0, 1.0);
}

}  // namespace hl
