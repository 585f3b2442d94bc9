// Readers of the kernel's /proc text files: a process's stat, status and io, the host's stat,
// meminfo and memory pressure. The parsers take the file's bytes and never fail: what cannot
// be read is absent.
#pragma once

#include "core/PosixIO.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace hl::platform::ProcFiles {

// /proc/<pid>/stat. The command name may hold blanks and parentheses, so the fields after it
// are found from the last ")".
struct ProcessStat {
    QByteArray comm;
    char state = 0;
    pid_t ppid = 0;
    std::uint64_t utimeTicks = 0;
    std::uint64_t stimeTicks = 0;
    std::uint64_t startTimeTicks = 0;  // since boot
};
std::optional<ProcessStat> parseStat(QByteArrayView text);

// /proc/<pid>/status, the memory a process holds: RssAnon + RssShmem when both are given
// (its own pages, not the shared program and libraries), else VmRSS. Nothing when none is.
std::optional<std::uint64_t> parseStatusMemoryBytes(QByteArrayView text);
// /proc/<pid>/status, the process tracing this one (0: none). Nothing when it is not given.
std::optional<pid_t> parseStatusTracerPid(QByteArrayView text);

// /proc/<pid>/io: bytes the process made the storage layer fetch and send.
struct ProcessIo {
    std::uint64_t readBytes = 0;
    std::uint64_t writeBytes = 0;
};
std::optional<ProcessIo> parseIo(QByteArrayView text);

// The first "cpu" line of /proc/stat: busy = user + nice + system + irq + softirq + steal,
// idle = idle + iowait (guest time is already inside user and nice).
struct CpuTicks {
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
};
std::optional<CpuTicks> parseHostCpu(QByteArrayView text);
// "btime" of /proc/stat: the boot time in seconds since 1970.
std::optional<std::int64_t> parseBootTime(QByteArrayView text);

// /proc/meminfo, in bytes.
struct MemInfo {
    std::uint64_t totalBytes = 0;
    std::optional<std::uint64_t> availableBytes;
    std::uint64_t swapTotalBytes = 0;
    std::uint64_t swapFreeBytes = 0;
};
std::optional<MemInfo> parseMeminfo(QByteArrayView text);

// /proc/pressure/memory: the "some" and "full" avg10 shares in percent.
struct Pressure {
    std::optional<double> someAvg10;
    std::optional<double> fullAvg10;
};
std::optional<Pressure> parsePressure(QByteArrayView text);

// The files of the processes in /proc, read through one descriptor of /proc into a buffer this
// object keeps: a listing of the running applications or a sample of them reads a few files of
// every process, thousands each time, and should cost little more than the kernel's own work.
// One object per thread (the buffer is its own).
class ProcessFiles {
public:
    explicit ProcessFiles(const QString& procRoot = QStringLiteral("/proc"));

    // /proc could be opened.
    bool isOpen() const { return m_root.valid(); }
    // The pids /proc lists, in its order; with `owner`, only those of that user.
    QList<pid_t> pids(std::optional<uid_t> owner = std::nullopt) const;

    std::optional<ProcessStat> stat(pid_t pid);
    // As parseStatusMemoryBytes reads the status file.
    std::optional<std::uint64_t> memoryBytes(pid_t pid);
    std::optional<ProcessIo> io(pid_t pid);
    // The program the process runs; empty for a kernel thread or a process that ended. A program
    // replaced on disk while it runs (a package upgrade) still reads as where it lay.
    QString executable(pid_t pid) const;

    // Up to `limit` bytes of the process's file `name` ("stat", "status", …); the view lasts
    // until the next read. Nothing when it cannot be opened or read.
    std::optional<QByteArrayView> file(pid_t pid, const char* name, qsizetype limit = 64 * 1024);

private:
    PosixIO::UniqueFd m_root;
    QByteArray m_buffer;
};

// Up to `limit` bytes of a /proc file (their size reads as 0, so they are read to the end);
// nothing when it cannot be opened.
std::optional<QByteArray> read(const QString& path, qsizetype limit = 64 * 1024);

}  // namespace hl::platform::ProcFiles
