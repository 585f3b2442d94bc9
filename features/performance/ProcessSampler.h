// What each running application costs over a window: CPU time, memory and disk traffic summed
// over all its processes, with the host's CPU share, the memory snapshot and the sleep locks.
// Reads only: nothing here signals or changes a process.
#pragma once

#include "MemoryPressureProvider.h"
#include "SleepAssertionProvider.h"

#include "core/AppInspection.h"
#include "core/FileSizes.h"
#include "platform/RunningApplications.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace hl {

// One running application as the listing gives it.
struct PerformanceAppCandidate {
    pid_t pid = 0;
    std::uint64_t startTime = 0;  // with the pid, the process's identity (0: unknown)
    QString name;
    std::optional<QString> bundleIdentifier;  // CFBundleIdentifier or the desktop file id
    std::optional<QString> bundleURL;         // the ".app" folder
    std::optional<QString> executableURL;
    std::optional<QDateTime> launchDate;
    std::optional<QString> iconName;  // a desktop entry's Icon
    QString desktopEntryPath;         // a desktop entry's file
    // Its processes as the listing gathered them, the one above first; empty: that one only.
    QList<platform::ProcessIdentity> processes;

    bool operator==(const PerformanceAppCandidate&) const = default;
};

// One row of a sample: one application.
struct PerformanceProcess {
    pid_t pid = 0;
    QString name;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> bundleURL;
    std::optional<QString> executableURL;
    std::optional<QDateTime> launchDate;
    std::optional<QString> iconName;
    QString desktopEntryPath;
    double cpuPercent = 0;  // of one core; above 100 with several busy processes
    std::uint64_t memoryBytes = 0;
    std::uint64_t diskReadBytesPerSecond = 0;
    std::uint64_t diskWriteBytesPerSecond = 0;
    // The bundle's facts; for a desktop entry's application, its program's processor only.
    std::optional<AppInspection> inspection;

    // "<pid>-<launch date in seconds since 1970, shortest round-trip form>", e.g. "512-0.0".
    QString id() const;
    bool operator==(const PerformanceProcess&) const = default;
};

struct PerformanceScanResult {
    double systemCPUFraction = 0;
    PerformanceMemorySnapshot memory;
    QList<PerformanceProcess> processes;
    QList<SleepAssertionItem> sleepAssertions;
    int sampledSeconds = 0;
    QDateTime sampledAt;

    bool operator==(const PerformanceScanResult&) const = default;
};

namespace ProcessSampler {

// What a sample reads; every unset member takes the machine's own.
struct Environment {
    std::function<QList<platform::RunningApplication>()> listApplications;
    QString procRoot;  // "/proc"
    std::function<PerformanceMemorySnapshot()> memory;
    std::function<QList<SleepAssertionItem>()> sleepAssertions;
    std::function<AppInspection(const PerformanceAppCandidate&)> inspect;
    std::function<void(int milliseconds)> sleep;  // the window's wait, in slices
};

// The user's applications that have a name, as candidates of a sample, each with the processes
// the sample reads.
QList<PerformanceAppCandidate> runningApplications(const Environment& environment = {});

// Two readings `seconds` apart (waited out in slices of at most 50 ms, so a cancellation ends
// it within a tenth of a second) of the candidates' processes. Nothing when cancelled; otherwise
// one row per candidate with at least one process read at both points, most expensive first.
std::optional<PerformanceScanResult> sample(const QList<PerformanceAppCandidate>& candidates, int seconds,
                                            const FileSizes::CancelCheck& isCancelled = FileSizes::neverCancelled,
                                            const Environment& environment = {});

// Processor time from clock ticks, in nanoseconds.
std::uint64_t ticksToNanoseconds(std::uint64_t ticks);

}  // namespace ProcessSampler
}  // namespace hl
