// Readers of the kernel's /proc text files.
#include "ProcFiles.h"

#include "core/PosixIO.h"

#include <QFile>
#include <QList>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace hl::platform::ProcFiles {
namespace {

std::optional<std::uint64_t> number(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// "Key:   123 kB" lines: the value of `key` in bytes (the unit, when there is one, is kB).
std::optional<std::uint64_t> keyedKilobytes(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != ':')
            continue;
        QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        if (parts.isEmpty())
            return std::nullopt;
        const auto value = number(parts.first());
        if (!value)
            return std::nullopt;
        if (parts.size() >= 2 && parts.at(1) == "kB") {
            if (*value > UINT64_MAX / 1024)
                return std::nullopt;
            return *value * 1024;
        }
        return value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> keyedNumber(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != ':')
            continue;
        return number(line.mid(key.size() + 1).trimmed());
    }
    return std::nullopt;
}

}  // namespace

std::optional<ProcessStat> parseStat(const QByteArray& text)
{
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state); ppid is field 4, utime 14, stime 15, starttime 22.
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    const auto ppid = number(fields[1]);
    const auto utime = number(fields[11]);
    const auto stime = number(fields[12]);
    const auto start = number(fields[19]);
    if (!ppid || !utime || !stime || !start || *ppid > std::uint64_t(INT32_MAX))
        return std::nullopt;
    ProcessStat stat;
    stat.comm = text.mid(open + 1, close - open - 1);
    stat.state = fields[0].at(0);
    stat.ppid = pid_t(*ppid);
    stat.utimeTicks = *utime;
    stat.stimeTicks = *stime;
    stat.startTimeTicks = *start;
    return stat;
}

std::optional<std::uint64_t> parseStatusMemoryBytes(const QByteArray& text)
{
    const auto anon = keyedKilobytes(text, "RssAnon");
    const auto shmem = keyedKilobytes(text, "RssShmem");
    if (anon && shmem && *anon <= UINT64_MAX - *shmem)
        return *anon + *shmem;
    return keyedKilobytes(text, "VmRSS");
}

std::optional<pid_t> parseStatusTracerPid(const QByteArray& text)
{
    const auto tracer = keyedNumber(text, "TracerPid");
    if (!tracer || *tracer > std::uint64_t(INT32_MAX))
        return std::nullopt;
    return pid_t(*tracer);
}

std::optional<ProcessIo> parseIo(const QByteArray& text)
{
    const auto read = keyedNumber(text, "read_bytes");
    const auto write = keyedNumber(text, "write_bytes");
    if (!read || !write)
        return std::nullopt;
    return ProcessIo{*read, *write};
}

std::optional<CpuTicks> parseHostCpu(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("cpu "))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        // user nice system idle iowait irq softirq steal [guest guest_nice]
        if (fields.size() < 4)
            return std::nullopt;
        std::uint64_t values[8] = {};
        for (qsizetype i = 0; i < std::min<qsizetype>(8, fields.size()); ++i) {
            const auto value = number(fields[i]);
            if (!value)
                return std::nullopt;
            values[i] = *value;
        }
        CpuTicks ticks;
        // Wrapping sums: the caller takes differences, which stay right modulo 2^64.
        ticks.busy = values[0] + values[1] + values[2] + values[5] + values[6] + values[7];
        ticks.idle = values[3] + values[4];
        return ticks;
    }
    return std::nullopt;
}

std::optional<std::int64_t> parseBootTime(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("btime "))
            continue;
        const auto value = number(line.mid(6).trimmed());
        if (!value || *value > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return std::int64_t(*value);
    }
    return std::nullopt;
}

std::optional<MemInfo> parseMeminfo(const QByteArray& text)
{
    const auto total = keyedKilobytes(text, "MemTotal");
    if (!total)
        return std::nullopt;
    MemInfo info;
    info.totalBytes = *total;
    info.availableBytes = keyedKilobytes(text, "MemAvailable");
    info.swapTotalBytes = keyedKilobytes(text, "SwapTotal").value_or(0);
    info.swapFreeBytes = keyedKilobytes(text, "SwapFree").value_or(0);
    return info;
}

std::optional<Pressure> parsePressure(const QByteArray& text)
{
    Pressure pressure;
    bool any = false;
    for (const QByteArray& line : text.split('\n')) {
        const bool some = line.startsWith("some ");
        const bool full = line.startsWith("full ");
        if (!some && !full)
            continue;
        for (const QByteArray& field : line.mid(5).simplified().split(' ')) {
            if (!field.startsWith("avg10="))
                continue;
            bool ok = false;
            const double value = field.mid(6).toDouble(&ok);
            if (!ok || !std::isfinite(value) || value < 0)
                break;
            (some ? pressure.someAvg10 : pressure.fullAvg10) = value;
            any = true;
            break;
        }
    }
    if (!any)
        return std::nullopt;
    return pressure;
}

std::optional<QByteArray> read(const QString& path, qsizetype limit)
{
    PosixIO::UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return std::nullopt;
    QByteArray all;
    // /proc files report no size: read until the end, a chunk at a time.
    while (all.size() < limit) {
        const auto chunk = PosixIO::readUpTo(fd.get(), std::min<qsizetype>(4096, limit - all.size()));
        if (!chunk)
            return std::nullopt;
        if (chunk->isEmpty())
            break;
        all += *chunk;
    }
    return all;
}

}  // namespace hl::platform::ProcFiles
