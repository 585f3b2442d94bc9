// The /proc readers over real files of the kernel's own format, and over this process.
#include "platform/ProcFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace hl::platform;

TEST(ProcFiles, ProcessStatFindsFieldsAfterTheLastParenthesis)
{
    // A comm of nullopt marks a text the parser must refuse; the fields after it keep their
    // defaults and are not compared. An engaged but empty comm is a different case: "9 ()" is a
    // valid line with an empty name.
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<QByteArray> comm;
        char state = 0;
        pid_t ppid = 0;
        std::uint64_t utime = 0, stime = 0, start = 0;
    };
    // Counted from the state as field 3, ppid is field 4 (77), utime field 14 (11), stime field 15
    // (22) and the start time field 22 (987654). Moving a number here shifts what the expectations
    // below read.
    const QByteArray tail = " S 77 100 100 0 -1 4194560 1 0 0 0 11 22 0 0 20 0 1 0 987654 1000 50";
    // In the second case the name runs from the first "(" to the last ")", giving "a) b (c)";
    // stopping at the first ")" would take "b" for the state. The 21-digit start time exceeds the
    // 64-bit maximum of 18446744073709551615, so the whole line is refused, not clamped.
    const Case cases[] = {
        {"plain", "123 (sleep)" + tail, QByteArray("sleep"), 'S', 77, 11, 22, 987654},
        {"blanks and parentheses in the name", "123 (a) b (c))" + tail, QByteArray("a) b (c)"), 'S', 77, 11, 22, 987654},
        {"empty name", "9 ()" + tail, QByteArray(), 'S', 77, 11, 22, 987654},
        {"cut short", "123 (x) S 1 2 3", std::nullopt},
        {"no parenthesis", "123 x" + tail, std::nullopt},
        {"not a number", "123 (x) S 1 100 100 0 -1 4194560 1 0 0 0 1x 22 0 0 20 0 1 0 987654", std::nullopt},
        {"a 21-digit count", "1 (x) S 1 100 100 0 -1 4194560 1 0 0 0 1 2 0 0 20 0 1 0 123456789012345678901", std::nullopt},
        {"a state of two letters", "1 (x) SS 1 100 100 0 -1 4194560 1 0 0 0 1 2 0 0 20 0 1 0 3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stat = ProcFiles::parseStat(c.text);
        // Once both sides agree, a parsed stat implies that c.comm holds a value, which the
        // dereference below relies on.
        ASSERT_EQ(stat.has_value(), c.comm.has_value());
        if (!stat)
            continue;
        EXPECT_EQ(stat->comm, *c.comm);
        EXPECT_EQ(stat->state, c.state);
        EXPECT_EQ(stat->ppid, c.ppid);
        EXPECT_EQ(stat->utimeTicks, c.utime);
        EXPECT_EQ(stat->stimeTicks, c.stime);
        EXPECT_EQ(stat->startTimeTicks, c.start);
    }
    // This very process, as the kernel writes it.
    const auto own = ProcFiles::read(QStringLiteral("/proc/self/stat"));
    ASSERT_TRUE(own);
    const auto stat = ProcFiles::parseStat(*own);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->ppid, ::getppid());
}

TEST(ProcFiles, StatusMemoryPrefersTheProcessOwnPages)
{
    // With the split present the result is RssAnon plus RssShmem, 1200 + 100 = 1300 kB; the 3000
    // kB of file pages and VmRSS itself stay out. Without RssShmem, VmRSS is used.
    // 18014398509481984 is 2^54, so times 1024 it is 2^64, one more than 64 bits hold.
    const std::pair<QByteArray, std::optional<std::uint64_t>> cases[] = {
        {"VmRSS:\t  5000 kB\nRssAnon:\t  1200 kB\nRssFile:\t 3000 kB\nRssShmem:\t  100 kB\n", 1300 * 1024},
        {"VmRSS:\t  5000 kB\nRssAnon:\t  1200 kB\n", 5000 * 1024},  // a kernel without the split
        {"Name:\tx\nVmRSSx:\t 1 kB\n", std::nullopt},
        {"VmRSS:\t 99999999999999999999 kB\n", std::nullopt},
        {"VmRSS:\t 18014398509481984 kB\n", std::nullopt},  // bytes beyond 64 bits
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ProcFiles::parseStatusMemoryBytes(text), expected) << text.constData();
}

TEST(ProcFiles, StatusTracer)
{
    // 0 is a real answer, "nobody traces it", and must stay distinct from nullopt. 4294967296 is
    // 2^32: cut to 32 bits it would become 0 and pass for an untraced process.
    const std::pair<QByteArray, std::optional<pid_t>> cases[] = {
        {"Name:\tx\nTracerPid:\t0\nUid:\t0\n", 0},
        {"TracerPid:\t4242\n", 4242},
        {"TracerPidx:\t1\n", std::nullopt},
        {"TracerPid:\t-1\n", std::nullopt},
        {"TracerPid:\t4294967296\n", std::nullopt},
        {"Name:\tx\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ProcFiles::parseStatusTracerPid(text), expected) << text.constData();
    // Holds only while nothing traces the test: under a debugger TracerPid is nonzero and this
    // expectation fails.
    EXPECT_EQ(ProcFiles::parseStatusTracerPid(ProcFiles::read(QStringLiteral("/proc/self/status")).value_or("")), 0);
}

TEST(ProcFiles, IoHostCpuAndBootTime)
{
    // The key must match in full: cancelled_write_bytes ends in write_bytes too, and its 0 must
    // not replace 52428800.
    const auto io = ProcFiles::parseIo("rchar: 9\nwchar: 8\nsyscr: 1\nread_bytes: 4096\nwrite_bytes: 52428800\ncancelled_write_bytes: 0\n");
    ASSERT_TRUE(io);
    EXPECT_EQ(io->readBytes, 4096u);
    EXPECT_EQ(io->writeBytes, 52428800u);
    // One counter without the other gives no result at all, not a zero for the missing one.
    EXPECT_FALSE(ProcFiles::parseIo("read_bytes: 1\n"));

    const QByteArray stat = "cpu  10 20 30 400 50 6 7 8 9 10\ncpu0 1 1 1 1 1 1 1 1 0 0\nintr 1\nbtime 1700000000\n";
    const auto cpu = ProcFiles::parseHostCpu(stat);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->busy, 10u + 20 + 30 + 6 + 7 + 8);  // guest time is inside user already
    // Waiting for I/O (50) counts as idle along with the idle counter (400), so 450 in all.
    EXPECT_EQ(cpu->idle, 400u + 50);
    EXPECT_EQ(ProcFiles::parseBootTime(stat), 1700000000);
    // An old kernel's four counters still read; a broken one does not.
    EXPECT_EQ(ProcFiles::parseHostCpu("cpu 1 2 3 4\n")->busy, 6u);
    EXPECT_FALSE(ProcFiles::parseHostCpu("cpu 1 2\n"));
    // A single core's line must not stand in for the whole host's "cpu" line.
    EXPECT_FALSE(ProcFiles::parseHostCpu("cpu0 1 2 3 4\n"));
    EXPECT_FALSE(ProcFiles::parseBootTime("btime -5\n"));

    // The kernel writes btime after the per-core lines and the long intr line, so a text cut early
    // would lose it and fail the last expectation.
    const auto real = ProcFiles::read(QStringLiteral("/proc/stat"), 1 << 20);
    ASSERT_TRUE(real);
    EXPECT_TRUE(ProcFiles::parseHostCpu(*real));
    EXPECT_GT(ProcFiles::parseBootTime(*real).value_or(0), 0);
}

TEST(ProcFiles, MeminfoAndPressure)
{
    const auto mem = ProcFiles::parseMeminfo("MemTotal:  16000000 kB\nMemFree: 1 kB\nMemAvailable:  4000000 kB\n"
                                             "SwapTotal: 2000000 kB\nSwapFree: 500000 kB\n");
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->totalBytes, 16000000ull * 1024);
    EXPECT_EQ(mem->availableBytes, 4000000ull * 1024);
    EXPECT_EQ(mem->swapTotalBytes - mem->swapFreeBytes, 1500000ull * 1024);
    EXPECT_FALSE(ProcFiles::parseMeminfo("MemFree: 1 kB\n"));
    // MemTotal alone is enough for a result; a missing MemAvailable leaves its field empty instead
    // of reading as 0.
    EXPECT_FALSE(ProcFiles::parseMeminfo("MemTotal: 1 kB\n")->availableBytes);

    const auto pressure = ProcFiles::parsePressure("some avg10=12.50 avg60=3.00 avg300=1.00 total=1\n"
                                                   "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    ASSERT_TRUE(pressure);
    // The fallback of -1 keeps a missing average from passing as a real 0.0 in the next line.
    EXPECT_DOUBLE_EQ(pressure->someAvg10.value_or(-1), 12.5);
    EXPECT_DOUBLE_EQ(pressure->fullAvg10.value_or(-1), 0.0);
    // "nan" is refused although common floating-point parsers accept it.
    EXPECT_FALSE(ProcFiles::parsePressure("some avg10=nan avg60=1\n"));
    EXPECT_FALSE(ProcFiles::parsePressure(""));
}

TEST(ProcFiles, ProcessFilesOverAMadeUpProc)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/proc");
    // A failed ASSERT leaves only this lambda, not the test. The file is flushed and closed when
    // the lambda returns, so readers see its full content.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(root + u'/' + name).path());
        QFile file(root + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("42/stat"), "42 (view er) S 7 1 1 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 987 1 1\n");
    // The memory lines far past the buffer's first size: read whole all the same.
    write(QStringLiteral("42/status"), "Name:\tviewer\n" + QByteArray(40000, 'x') + "\nVmRSS:\t5000 kB\n");
    write(QStringLiteral("42/io"), "read_bytes: 4096\nwrite_bytes: 8192\n");
    // The link's target does not exist, so the path has to come from the link's text; " (deleted)"
    // is the suffix the kernel adds once the program's file is unlinked.
    ASSERT_TRUE(QFile::link(QStringLiteral("/opt/Viewer.app/Contents/MacOS/viewer (deleted)"), root + QStringLiteral("/42/exe")));
    write(QStringLiteral("43/stat"), "43 (x) S 1\n");
    // Each folder exists and holds a stat file, so its name alone must rule it out: not a number,
    // zero, leading zeros, 2^31 (one past the largest 32-bit pid), or trailing letters.
    for (const char* other : {"self/stat", "0/stat", "007/stat", "2147483648/stat", "17x/stat"})
        write(QString::fromLatin1(other), "");

    ProcFiles::ProcessFiles files(root);
    ASSERT_TRUE(files.isOpen());
    QList<pid_t> pids = files.pids();
    // Folder listings come in no promised order.
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (QList<pid_t>{42, 43}));
    EXPECT_EQ(files.pids(::getuid()).size(), 2);
    EXPECT_TRUE(files.pids(::getuid() + 1).isEmpty());  // another user's processes

    const auto stat = files.stat(42);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->comm, QByteArray("view er"));
    EXPECT_EQ(stat->ppid, 7);
    EXPECT_EQ(stat->startTimeTicks, 987u);
    // This status has no RssAnon or RssShmem, so the figure falls back to VmRSS.
    EXPECT_EQ(files.memoryBytes(42), 5000u * 1024);
    const auto io = files.io(42);
    ASSERT_TRUE(io);
    EXPECT_EQ(io->readBytes, 4096u);
    EXPECT_EQ(io->writeBytes, 8192u);
    // A program replaced on disk reads as where it lay.
    EXPECT_EQ(files.executable(42), QStringLiteral("/opt/Viewer.app/Contents/MacOS/viewer"));
    // The last argument caps the bytes returned: 100 of a file of more than 40,000.
    EXPECT_EQ(files.file(42, "status", 100).value_or(QByteArrayView()).size(), 100);

    // Cut short, without the file, gone: nothing, and no program.
    EXPECT_FALSE(files.stat(43));
    EXPECT_FALSE(files.io(43));
    EXPECT_TRUE(files.executable(43).isEmpty());
    EXPECT_FALSE(files.stat(44));
    // A negative pid names no process and yields nothing.
    EXPECT_FALSE(files.file(-1, "stat"));
    EXPECT_FALSE(ProcFiles::ProcessFiles(tmp.path() + QStringLiteral("/none")).isOpen());

    // This very process, as the kernel shows it.
    ProcFiles::ProcessFiles real;
    const auto own = real.stat(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->ppid, ::getppid());
    EXPECT_TRUE(real.pids(::getuid()).contains(::getpid()));
    EXPECT_EQ(real.executable(::getpid()), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    EXPECT_GT(real.memoryBytes(::getpid()).value_or(0), 0u);
    EXPECT_TRUE(real.io(::getpid()));
}
