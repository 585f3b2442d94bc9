// Two-point samples of the running applications' processes from /proc.
#include "ProcessSampler.h"

#include "platform/ProcFiles.h"
#include "SystemStatsSampler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unistd.h>

namespace hl {

namespace ProcFiles = platform::ProcFiles;

namespace {

// Measures what each candidate application used over a window by reading its processes' counters
// twice and taking the difference. runningApplications turns the listing into candidates. sample
// then reads each of their processes, waits, reads the same processes again, sums the growth per
// candidate and sorts the rows. A process is tied to its candidate by list index and recognised in
// the second reading by pid, start time and executable path. The Environment hooks stand in for
// the listing, the wait, the inspection and the snapshots, and procRoot redirects the /proc reads.
struct Counters {
    std::uint64_t cpuNanoseconds = 0;
    std::uint64_t memoryBytes = 0;
    std::uint64_t readBytes = 0;
    std::uint64_t writtenBytes = 0;
};

// The start time travels with the counters because a pid alone can be reused between the two
// readings.
struct Reading {
    std::uint64_t startTime = 0;
    Counters counters;
};

// The first reading, kept until the second; candidate is the index into the list given to sample,
// which doesn't change during the call.
struct ObservedProcess {
    pid_t pid = 0;
    int candidate = -1;
    QString executablePath;
    Reading before;
};

// Per-candidate sums over its surviving processes: CPU and disk hold growth during the window,
// memory holds the level at its end.
struct Aggregate {
    std::uint64_t cpuNanoseconds = 0;
    std::uint64_t memoryBytes = 0;
    std::uint64_t readBytes = 0;
    std::uint64_t writtenBytes = 0;
};

QString procRootOf(const ProcessSampler::Environment& environment)
{
    return environment.procRoot.isEmpty() ? QStringLiteral("/proc") : environment.procRoot;
}

// One reading of one process: its stat must be there (and not a zombie's); the memory and the
// disk figures count as 0 where the kernel keeps none. The memory is taken only where it
// counts, at the end of the window.
std::optional<Reading> readProcess(ProcFiles::ProcessFiles& files, pid_t pid, bool withMemory)
{
    const auto stat = files.stat(pid);
    if (!stat || stat->state == 'Z' || stat->state == 'X')
        return std::nullopt;
    Reading reading;
    reading.startTime = stat->startTimeTicks;
    reading.counters.cpuNanoseconds = ProcessSampler::ticksToNanoseconds(stat->utimeTicks + stat->stimeTicks);
    if (withMemory)
        reading.counters.memoryBytes = files.memoryBytes(pid).value_or(0);
    if (const auto io = files.io(pid)) {
        reading.counters.readBytes = io->readBytes;
        reading.counters.writtenBytes = io->writeBytes;
    }
    return reading;
}

// Gives nothing when the file can't be read, so that a failed reading stays distinct from zero
// ticks.
std::optional<ProcFiles::CpuTicks> hostTicks(const QString& procRoot)
{
    const auto text = ProcFiles::read(procRoot + QStringLiteral("/stat"), 1 << 20);
    return text ? ProcFiles::parseHostCpu(*text) : std::nullopt;
}

// The values are unsigned, so a counter that went down must count as 0; a plain subtraction would
// wrap to a huge number.
std::uint64_t grown(std::uint64_t before, std::uint64_t after) { return after > before ? after - before : 0; }

// A bundle path wins over an executable path. sample calls this only when at least one of them is
// set.
AppInspection defaultInspection(const PerformanceAppCandidate& candidate)
{
    if (candidate.bundleURL)
        return AppInspection::inspect(*candidate.bundleURL);
    // A desktop entry's program has no bundle around it: its processor is what can be told.
    AppInspection inspection;
    if (candidate.executableURL) {
        inspection.executableURL = candidate.executableURL;
        inspection.architectures = AppInspection::architecturesOf(*candidate.executableURL);
        inspection.signingStatus = AppInspection::signingInfo(*candidate.executableURL).status;
    }
    return inspection;
}

}  // namespace

QString PerformanceProcess::id() const
{
    // A launch date of 1,700,000,000,500 ms gives "1700000000.5", so pid 512 gets the id
    // "512-1700000000.5"; an unknown date counts as 0.
    const double seconds = launchDate ? double(launchDate->toMSecsSinceEpoch()) / 1000.0 : 0.0;
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed).ptr;
    QString text = QString::fromLatin1(buffer, int(end - buffer));
    // A whole number keeps its ".0", as the shortest round-trip form writes it.
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return QString::number(pid) + u'-' + text;
}

std::uint64_t ProcessSampler::ticksToNanoseconds(std::uint64_t ticks)
{
    // Asked once and kept for the life of the program; 100 ticks a second is assumed if the system
    // gives no positive value.
    static const std::uint64_t perSecond = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? std::uint64_t(value) : std::uint64_t(100);
    }();
    // Multiplying first keeps the precision, but would overflow 64 bits from about 18 billion
    // ticks, hence the 128-bit step. At 100 ticks a second, 250 ticks become 2,500,000,000 ns.
    return std::uint64_t((unsigned __int128)(ticks) * 1'000'000'000ull / perSecond);
}

QList<PerformanceAppCandidate> ProcessSampler::runningApplications(const Environment& environment)
{
    const QList<platform::RunningApplication> apps =
        environment.listApplications ? environment.listApplications() : platform::RunningApplications::list();
    QList<PerformanceAppCandidate> candidates;
    QSet<pid_t> pids;
    for (const platform::RunningApplication& app : apps) {
        // The first named application with a pid wins. A nameless one is passed over before its
        // pid is recorded, so a later named entry with that pid still gets in.
        if (!app.localizedName || app.localizedName->isEmpty() || pids.contains(app.pid))
            continue;
        pids.insert(app.pid);
        PerformanceAppCandidate c;
        c.pid = app.pid;
        c.startTime = app.startTime;
        c.name = *app.localizedName;
        c.bundleIdentifier = app.bundleIdentifier;
        // Empty paths stay unset, because sample and defaultInspection decide by whether the
        // optional has a value.
        if (!app.bundlePath.isEmpty())
            c.bundleURL = app.bundlePath;
        if (!app.executablePath.isEmpty())
            c.executableURL = app.executablePath;
        c.launchDate = app.launchDate;
        c.iconName = app.iconName;
        c.desktopEntryPath = app.desktopEntryPath;
        c.processes = app.processes();
        candidates.append(c);
    }
    return candidates;
}

std::optional<PerformanceScanResult> ProcessSampler::sample(const QList<PerformanceAppCandidate>& candidates, int seconds,
                                                            const FileSizes::CancelCheck& isCancelled, const Environment& environment)
{
    const QString procRoot = procRootOf(environment);
    // Calling an empty std::function throws, so an unset check is replaced once here and can be
    // called freely below.
    const FileSizes::CancelCheck cancelled = isCancelled ? isCancelled : FileSizes::CancelCheck(FileSizes::neverCancelled);
    QElapsedTimer clock;
    clock.start();
    const auto ticksBefore = hostTicks(procRoot);

    // First reading: the processes the listing gathered for each candidate. Listing again here
    // would walk every process of the machine a second time for each sample.
    ProcFiles::ProcessFiles files(procRoot);
    QList<ObservedProcess> observed;
    QSet<pid_t> taken;
    for (int i = 0; i < candidates.size(); ++i) {
        if (cancelled())
            return std::nullopt;
        const PerformanceAppCandidate& c = candidates[i];
        const QList<platform::ProcessIdentity> processes =
            c.processes.isEmpty() ? QList<platform::ProcessIdentity>{{c.pid, c.startTime}} : c.processes;
        for (const platform::ProcessIdentity& p : processes) {
            // A process listed under two candidates counts for the first only. The pid is recorded
            // after a successful reading, so a failed one leaves it open to a later candidate.
            if (taken.contains(p.pid))
                continue;
            const auto reading = readProcess(files, p.pid, false);
            // A process that started anew under the pid since the listing is not the one listed.
            if (!reading || (p.startTime != 0 && reading->startTime != p.startTime))
                continue;
            taken.insert(p.pid);
            observed.append({p.pid, i, files.executable(p.pid), *reading});
        }
    }
    if (cancelled())
        return std::nullopt;

    // The window.
    const int totalMs = std::max(0, seconds) * 1000;
    for (int waited = 0; waited < totalMs;) {
        if (cancelled())
            return std::nullopt;
        const int slice = std::min(50, totalMs - waited);
        if (environment.sleep)
            environment.sleep(slice);
        else
            QThread::msleep(ulong(slice));
        // Progress counts the slices asked for, not the time passed, so the loop ends even if the
        // sleep hook returns at once; 10 s take 200 slices.
        waited += slice;
    }
    if (cancelled())
        return std::nullopt;
    // The measured time, not the requested seconds, divides the sums below, since the first
    // readings and late wake-ups lengthen the window.
    double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const auto ticksAfter = hostTicks(procRoot);

    // Second reading: what each surviving process did meanwhile.
    QHash<int, Aggregate> sums;
    for (const ObservedProcess& process : std::as_const(observed)) {
        if (cancelled())
            return std::nullopt;
        const auto after = readProcess(files, process.pid, true);
        if (!after || after->startTime != process.before.startTime)
            continue;  // ended, or the pid went to another process
        // Running a new program in place keeps the pid and the start time, so only the path
        // reveals it.
        if (files.executable(process.pid) != process.executablePath)
            continue;  // it runs another program now
        // The entry is created by the first surviving process; a candidate with none has no entry
        // and gets no row.
        Aggregate& sum = sums[process.candidate];
        sum.cpuNanoseconds += grown(process.before.counters.cpuNanoseconds, after->counters.cpuNanoseconds);
        sum.memoryBytes += after->counters.memoryBytes;
        sum.readBytes += grown(process.before.counters.readBytes, after->counters.readBytes);
        sum.writtenBytes += grown(process.before.counters.writtenBytes, after->counters.writtenBytes);
    }
    // Keeps a zero-length window from dividing by almost nothing and inflating the rates.
    elapsed = std::max(elapsed, 0.1);

    PerformanceScanResult result;
    for (int i = 0; i < candidates.size(); ++i) {
        if (cancelled())
            return std::nullopt;
        const auto sum = sums.constFind(i);
        if (sum == sums.constEnd())
            continue;
        const PerformanceAppCandidate& c = candidates[i];
        PerformanceProcess row;
        row.pid = c.pid;
        row.name = c.name;
        row.bundleIdentifier = c.bundleIdentifier;
        row.bundleURL = c.bundleURL;
        row.executableURL = c.executableURL;
        row.launchDate = c.launchDate;
        row.iconName = c.iconName;
        row.desktopEntryPath = c.desktopEntryPath;
        // 15 s of CPU time over a 10 s window gives 150, that is one and a half cores.
        row.cpuPercent = double(sum->cpuNanoseconds) / 1e9 / elapsed * 100.0;
        row.memoryBytes = sum->memoryBytes;
        row.diskReadBytesPerSecond = std::uint64_t(double(sum->readBytes) / elapsed);
        row.diskWriteBytesPerSecond = std::uint64_t(double(sum->writtenBytes) / elapsed);
        if (c.bundleURL || c.executableURL)
            row.inspection = environment.inspect ? environment.inspect(c) : defaultInspection(c);
        result.processes.append(row);
    }
    // Busiest CPU first, then total disk traffic, then memory; rows equal in all three keep the
    // order of the candidates.
    std::stable_sort(result.processes.begin(), result.processes.end(),
                     [](const PerformanceProcess& a, const PerformanceProcess& b) {
                         if (a.cpuPercent != b.cpuPercent)
                             return a.cpuPercent > b.cpuPercent;
                         const std::uint64_t diskA = a.diskReadBytesPerSecond + a.diskWriteBytesPerSecond;
                         const std::uint64_t diskB = b.diskReadBytesPerSecond + b.diskWriteBytesPerSecond;
                         if (diskA != diskB)
                             return diskA > diskB;
                         return a.memoryBytes > b.memoryBytes;
                     });
    result.systemCPUFraction = cpuFraction(ticksBefore, ticksAfter);
    result.memory = environment.memory ? environment.memory() : MemoryPressureProvider::current();
    result.sleepAssertions = environment.sleepAssertions ? environment.sleepAssertions() : SleepAssertionProvider::current();
    // The requested length, whereas the rates above use the measured one.
    result.sampledSeconds = seconds;
    result.sampledAt = QDateTime::currentDateTime();
    return result;
}

}  // namespace hl
