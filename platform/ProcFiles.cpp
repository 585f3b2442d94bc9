// Readers of the kernel's /proc text files.
#include "ProcFiles.h"

#include "core/PosixIO.h"

#include <QFile>
#include <QList>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

namespace hl::platform::ProcFiles {
namespace {

// The blanks QByteArray::simplified() folds.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns a part of the same storage, as the other view helpers here do; the result is good only
// while the original text lives.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The next blank-separated word of `text` from `at` on (empty at the end), `at` moved past it.
std::string_view nextWord(std::string_view text, std::size_t& at)
{
    // Called repeatedly with the same `at`, this walks a line: "  123 kB" gives "123" with `at` at
    // 5, then "kB", then an empty word.
    while (at < text.size() && isBlank(text[at]))
        ++at;
    const std::size_t begin = at;
    while (at < text.size() && !isBlank(text[at]))
        ++at;
    return text.substr(begin, at - begin);
}

// Calls `f(line)` for each '\n'-separated line until it returns true.
template <typename F>
bool anyLine(std::string_view text, F f)
{
    // Text that ends in a line break yields one last empty line, and empty text yields one too, so
    // `f` must cope with an empty view.
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        if (f(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)))
            return true;
        if (end == std::string_view::npos)
            return false;
        at = end + 1;
    }
}

std::string_view viewOf(QByteArrayView text)
{
    return {text.data(), std::size_t(text.size())};
}

// Accepts plain decimal digits and nothing else: a sign, a blank or an empty text gives no number.
// Twenty characters are the length of the largest 64-bit value.
std::optional<std::uint64_t> number(std::string_view text)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Tests before multiplying, as the product could wrap unnoticed. At 1844674407370955161 a
        // next digit of 5 still fits and gives the maximum; for 6 the bound drops by one and the
        // number is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// What follows "key:" on the first line that starts so; nothing when no line does.
std::optional<std::string_view> keyedLine(std::string_view text, std::string_view key)
{
    std::optional<std::string_view> found;
    anyLine(text, [&](std::string_view line) {
        // The length test comes first so that line[key.size()] exists. Matching from the line's
        // start up to the colon keeps "write_bytes" from hitting "cancelled_write_bytes:" and a
        // key from hitting a longer one that begins alike.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':')
            return false;
        found = line.substr(key.size() + 1);
        return true;
    });
    return found;
}

// "Key:   123 kB" lines: the value of `key` in bytes (the unit, when there is one, is kB).
std::optional<std::uint64_t> keyedKilobytes(std::string_view text, std::string_view key)
{
    const auto rest = keyedLine(text, key);
    if (!rest)
        return std::nullopt;
    std::size_t at = 0;
    const auto value = number(nextWord(*rest, at));
    if (!value)
        return std::nullopt;
    // The kernel's kB is 1024 bytes, so "16 kB" gives 16384. Any other or absent unit leaves the
    // number as it stands.
    if (nextWord(*rest, at) == "kB") {
        if (*value > UINT64_MAX / 1024)
            return std::nullopt;
        return *value * 1024;
    }
    return value;
}

// The whole rest of the line must be the number, unlike in keyedKilobytes(): a trailing unit makes
// it fail.
std::optional<std::uint64_t> keyedNumber(std::string_view text, std::string_view key)
{
    const auto rest = keyedLine(text, key);
    return rest ? number(trimmed(*rest)) : std::nullopt;
}

}  // namespace

std::optional<ProcessStat> parseStat(QByteArrayView bytes)
{
    const std::string_view text = viewOf(bytes);
    // The name stands in brackets and may itself hold blanks and brackets, so it reaches from the
    // first '(' to the last ')'. In "42 (a) b) S 1 ..." the name is "a) b"; splitting at blanks
    // from the start would shift all later fields.
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    // The words after the name: [0] is field 3 (state); ppid is field 4, utime 14, stime 15,
    // starttime 22.
    const std::string_view rest = text.substr(close + 1);
    // Twenty words cover fields 3 to 22, so the index is the field number less 3: utime, field 14,
    // is words[11] and starttime, field 22, is words[19]. A shorter line is refused.
    std::string_view words[20];
    std::size_t at = 0;
    for (std::string_view& word : words) {
        word = nextWord(rest, at);
        if (word.empty())
            return std::nullopt;
    }
    if (words[0].size() != 1)
        return std::nullopt;
    // Just the words in use are converted. Others in between can be negative, which number() would
    // refuse.
    const auto ppid = number(words[1]);
    const auto utime = number(words[11]);
    const auto stime = number(words[12]);
    const auto start = number(words[19]);
    if (!ppid || !utime || !stime || !start || *ppid > std::uint64_t(INT32_MAX))
        return std::nullopt;
    ProcessStat stat;
    stat.comm = QByteArray(text.data() + open + 1, qsizetype(close - open - 1));
    stat.state = words[0].front();
    stat.ppid = pid_t(*ppid);
    stat.utimeTicks = *utime;
    stat.stimeTicks = *stime;
    stat.startTimeTicks = *start;
    return stat;
}

// Prefers anonymous plus shared memory, which leaves out pages that merely mirror files. When
// either line is missing, it falls back to VmRSS, which includes them, so figures from the two
// ways are not comparable. A kernel thread has none of these lines and gives nothing.
std::optional<std::uint64_t> parseStatusMemoryBytes(QByteArrayView bytes)
{
    const std::string_view text = viewOf(bytes);
    const auto anon = keyedKilobytes(text, "RssAnon");
    const auto shmem = keyedKilobytes(text, "RssShmem");
    if (anon && shmem && *anon <= UINT64_MAX - *shmem)
        return *anon + *shmem;
    return keyedKilobytes(text, "VmRSS");
}

// A tracer of 0 is a real answer, "not traced", and differs from nothing, which means the line
// could not be read.
std::optional<pid_t> parseStatusTracerPid(QByteArrayView text)
{
    const auto tracer = keyedNumber(viewOf(text), "TracerPid");
    if (!tracer || *tracer > std::uint64_t(INT32_MAX))
        return std::nullopt;
    return pid_t(*tracer);
}

std::optional<ProcessIo> parseIo(QByteArrayView bytes)
{
    const std::string_view text = viewOf(bytes);
    const auto read = keyedNumber(text, "read_bytes");
    const auto write = keyedNumber(text, "write_bytes");
    if (!read || !write)
        return std::nullopt;
    return ProcessIo{*read, *write};
}

// Reads the summary line of /proc/stat. The blank in "cpu " is what tells it from the
// per-processor lines "cpu0", "cpu1" and so on.
std::optional<CpuTicks> parseHostCpu(QByteArrayView bytes)
{
    std::optional<CpuTicks> found;
    anyLine(viewOf(bytes), [&](std::string_view line) {
        if (line.substr(0, 4) != "cpu ")
            return false;
        // user nice system idle iowait irq softirq steal [guest guest_nice]
        std::uint64_t values[8] = {};
        std::size_t at = 4;
        int count = 0;
        for (std::string_view word = nextWord(line, at); !word.empty(); word = nextWord(line, at), ++count) {
            // Guest time is already contained in user and nice, so adding the ninth and tenth
            // words would count it twice. The loop still runs to the end of the line.
            if (count >= 8)
                continue;
            const auto value = number(word);
            // Returning true here ends the search with `found` still empty: a damaged summary line
            // gives no result rather than a partial one.
            if (!value)
                return true;
            values[count] = *value;
        }
        // Idle is the fourth word, so fewer make the line useless. Later ones that are absent stay
        // 0.
        if (count < 4)
            return true;
        CpuTicks ticks;
        // Wrapping sums: the caller takes differences, which stay right modulo 2^64.
        ticks.busy = values[0] + values[1] + values[2] + values[5] + values[6] + values[7];
        // Waiting for input or output counts as idle. "cpu 10 2 3 80 5 1 1 0" gives busy 17 and
        // idle 85.
        ticks.idle = values[3] + values[4];
        found = ticks;
        return true;
    });
    return found;
}

// The value is in seconds since the Unix epoch. The first "btime" line decides, even when its
// number is unusable.
std::optional<std::int64_t> parseBootTime(QByteArrayView bytes)
{
    std::optional<std::int64_t> found;
    anyLine(viewOf(bytes), [&](std::string_view line) {
        if (line.substr(0, 6) != "btime ")
            return false;
        const auto value = number(trimmed(line.substr(6)));
        if (value && *value <= std::uint64_t(INT64_MAX))
            found = std::int64_t(*value);
        return true;
    });
    return found;
}

// MemTotal alone is required. A missing MemAvailable stays empty so the caller can notice it,
// whereas missing swap lines read as 0, the same as a machine without swap.
std::optional<MemInfo> parseMeminfo(QByteArrayView bytes)
{
    const std::string_view text = viewOf(bytes);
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

// Picks the ten-second average out of lines such as "some avg10=1.53 avg60=0.87 ...". One usable
// line is enough, since the "full" line may be absent; the other average then keeps its default.
std::optional<Pressure> parsePressure(QByteArrayView bytes)
{
    const QByteArray text = bytes.toByteArray();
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
            // Text such as "nan" or "inf" can convert without an error, hence the separate test
            // for a finite value.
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

// Content longer than `limit` comes back cut, with no sign of it, so the limit must exceed what
// the file can hold. An error halfway discards what was read so far.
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

namespace {

// "<pid>/<name>" without a heap allocation.
struct RelativePath {
    char text[64];
    RelativePath(pid_t pid, const char* name)
    {
        // A pid needs at most 11 characters, so the conversion cannot run out of its 20 and its
        // error is not looked at.
        char* end = std::to_chars(text, text + 20, std::int64_t(pid)).ptr;
        *end++ = '/';
        // The last -1 reserves the byte for the terminator. With a ten-digit pid and the slash, 52
        // characters remain for the name, and a longer one is cut.
        const std::size_t length = std::min<std::size_t>(std::strlen(name), sizeof text - std::size_t(end - text) - 1);
        std::memcpy(end, name, length);
        end[length] = '\0';
    }
};

}  // namespace

// The directory stays open for the object's life, and all lookups are relative to it. A failed
// open is not reported here: the methods then return empty results.
ProcessFiles::ProcessFiles(const QString& procRoot)
    : m_root(::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

// The list is a snapshot: a process can end before its pid is used, so later reads must expect to
// find nothing. Opening "." anew also gives each call its own reading position, where a duplicate
// of m_root would share one.
QList<pid_t> ProcessFiles::pids(std::optional<uid_t> owner) const
{
    QList<pid_t> pids;
    if (!m_root.valid())
        return pids;
    // A descriptor of its own for the listing: the directory stream closes it.
    DIR* dir = ::fdopendir(::openat(m_root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return pids;
    const int dirFd = ::dirfd(dir);
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(name, name + std::strlen(name), value);
        // Keeps names that are a decimal number from first to last character: "self" fails to
        // convert, "12ab" leaves a rest, and "0" or "007" fall to the leading zero.
        if (error != std::errc() || *end != '\0' || name[0] == '0' || value == 0 || value > std::uint32_t(INT32_MAX))
            continue;
        if (owner) {
            struct stat st {};
            // A process that ended since readdir() fails here and is skipped without ending the
            // listing.
            if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != *owner)
                continue;
        }
        pids.append(pid_t(value));
    }
    ::closedir(dir);
    return pids;
}

// The returned view points into m_buffer, which the next call overwrites or reallocates, so it
// must be parsed before another file is read. The callers below do so, and their results hold
// copies.
std::optional<QByteArrayView> ProcessFiles::file(pid_t pid, const char* name, qsizetype limit)
{
    if (!m_root.valid() || pid <= 0 || limit <= 0)
        return std::nullopt;
    const RelativePath path(pid, name);
    PosixIO::UniqueFd fd(::openat(m_root.get(), path.text, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return std::nullopt;
    if (m_buffer.isEmpty())
        m_buffer.resize(16 * 1024);
    // /proc files report no size: read until the end, growing the buffer when one fills it.
    // A process's files hold one record that the kernel writes out whole at the first read:
    // a read that returns less than there was room for has reached the end, and the read
    // that would say so is spared (a sample reads thousands of these files).
    qsizetype used = 0;
    while (used < limit) {
        // Reached only with the buffer full and the limit not yet met, so the new size is always
        // larger: 16384, then 32768, up to the limit. The buffer never shrinks and serves later
        // calls without a new allocation.
        if (used == m_buffer.size())
            m_buffer.resize(std::min(limit, m_buffer.size() * 2));
        // With a limit below the buffer's size, the limit decides: stat() asks for 4096 and gets
        // that much room in a buffer of 16384.
        const qsizetype room = std::min(limit, m_buffer.size()) - used;
        const ssize_t got = ::read(fd.get(), m_buffer.data() + used, std::size_t(room));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        used += got;
        if (got < room)
            break;
    }
    return QByteArrayView(m_buffer.constData(), used);
}

std::optional<ProcessStat> ProcessFiles::stat(pid_t pid)
{
    const auto text = file(pid, "stat", 4096);
    return text ? parseStat(*text) : std::nullopt;
}

std::optional<std::uint64_t> ProcessFiles::memoryBytes(pid_t pid)
{
    const auto text = file(pid, "status");
    return text ? parseStatusMemoryBytes(*text) : std::nullopt;
}

// The kernel may refuse this file for another user's process, so nothing does not mean that the
// process has gone.
std::optional<ProcessIo> ProcessFiles::io(pid_t pid)
{
    const auto text = file(pid, "io");
    return text ? parseIo(*text) : std::nullopt;
}

QString ProcessFiles::executable(pid_t pid) const
{
    if (!m_root.valid() || pid <= 0)
        return {};
    const RelativePath path(pid, "exe");
    // readlinkat() adds no terminator, so one byte is held back for the '\0' written at the end.
    char target[4097];
    const ssize_t length = ::readlinkat(m_root.get(), path.text, target, sizeof target - 1);
    // A path that fills the buffer may have been cut: better none than a wrong one.
    if (length <= 0 || std::size_t(length) >= sizeof target - 1)
        return {};
    std::size_t end = std::size_t(length);
    constexpr std::string_view deleted = " (deleted)";
    // The kernel appends this mark once the running file has been unlinked, as after an update.
    // Cutting its ten characters turns "/opt/a (deleted)" into "/opt/a", a path at which a
    // different file may now lie.
    if (end > deleted.size() && std::string_view(target + end - deleted.size(), deleted.size()) == deleted)
        end -= deleted.size();
    target[end] = '\0';
    return QFile::decodeName(target);
}

}  // namespace hl::platform::ProcFiles
