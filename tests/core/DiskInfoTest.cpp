// The start-up volume's figures against df, run as a child process: the used figure is the
// filled blocks, not total minus available (which would count the superuser's reserve as used).
#include "core/DiskInfo.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>

using namespace hl;

namespace {

struct DfFigures {
    std::int64_t size = -1;
    std::int64_t used = -1;
    std::int64_t avail = -1;
};

// `df -B1 --output=size,used,avail /` in a real child process.
DfFigures dfRoot()
{
    QProcess process;
    process.start(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=size,used,avail"),
                                         QStringLiteral("/")});
    DfFigures figures;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return figures;
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() != 2)
        return figures;
    const QStringList values = lines.at(1).simplified().split(u' ');
    if (values.size() != 3)
        return figures;
    figures.size = values.at(0).toLongLong();
    figures.used = values.at(1).toLongLong();
    figures.avail = values.at(2).toLongLong();
    return figures;
}

std::int64_t blockSize(const char* path)
{
    struct statvfs vfs {};
    if (::statvfs(path, &vfs) != 0)
        return 0;
    return std::int64_t(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
}

}  // namespace

TEST(DiskInfo, UsedAndTotalAreWhatDfShowsForTheRootVolume)
{
    const std::int64_t block = blockSize("/");
    ASSERT_GT(block, 0);
    // Other processes write to the volume meanwhile: df runs between two reads, so its figures
    // lie between theirs (give or take a block) whenever the volume only grew or only shrank in
    // that moment; when it held still, that is the same figure. A busy machine may write and
    // delete within one moment now and then: a few tries find one that did not.
    auto between = [block](std::int64_t value, std::int64_t a, std::int64_t b) {
        return value >= std::min(a, b) - block && value <= std::max(a, b) + block;
    };
    bool compared = false;
    std::int64_t lastUsed = 0, lastDf = 0;
    for (int attempt = 0; attempt < 50 && !compared; ++attempt) {
        const auto before = DiskInfo::current();
        const DfFigures df = dfRoot();
        const auto after = DiskInfo::current();
        ASSERT_TRUE(before && after);
        ASSERT_GE(df.size, 0) << "df did not run";
        EXPECT_EQ(before->totalBytes, df.size);
        lastUsed = before->usedBytes();
        lastDf = df.used;
        if (!between(df.used, before->usedBytes(), after->usedBytes())
            || !between(df.avail, before->availableBytes, after->availableBytes))
            continue;
        compared = true;
        // The figures of one reading fit together: used, available and the reserve make the total.
        EXPECT_EQ(before->usedBytes() + before->availableBytes + before->reservedBytes, before->totalBytes);
        EXPECT_GE(before->reservedBytes, 0);
    }
    EXPECT_TRUE(compared) << "df's figures never lay between two readings; last: used " << lastUsed << ", df " << lastDf;
}

TEST(DiskInfo, UsedLeavesTheReserveOut)
{
    struct Case {
        std::int64_t total, available, reserved, used;
    } cases[] = {
        // No reserve: total minus available.
        {500'000'000'000, 123'400'000'000, 0, 376'600'000'000},
        // A reserve is free space, not used space.
        {270'553'174'016, 84'127'055'872, 167'807'893'504, 18'618'224'640},
        {1'000, 0, 1'000, 0},
        // Inconsistent figures never give a negative amount.
        {500, 600, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const DiskInfo info{QStringLiteral("Data"), c.total, c.available, c.reserved};
        EXPECT_EQ(info.usedBytes(), c.used) << c.total << " " << c.available << " " << c.reserved;
    }
}
