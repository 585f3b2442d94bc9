// The start-up volume's figures against df, run as a child process: the used figure is the
// filled blocks, not total minus available (which would count the superuser's reserve as used).
#include "core/DiskInfo.h"
#include "TempTree.h"

#include <QFile>
#include <QStorageInfo>

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace hl;

namespace {

struct DfFigures {
    std::int64_t size = -1;
    std::int64_t used = -1;
    std::int64_t avail = -1;
    int percent = -1;  // "Use%", which df rounds up
};

// `df -B1 --output=size,used,avail,pcent /` in a real child process.
DfFigures dfRoot()
{
    QProcess process;
    process.start(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=size,used,avail,pcent"),
                                         QStringLiteral("/")});
    DfFigures figures;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return figures;
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() != 2)
        return figures;
    const QStringList values = lines.at(1).simplified().split(u' ');
    if (values.size() != 4 || !values.at(3).endsWith(u'%'))
        return figures;
    figures.size = values.at(0).toLongLong();
    figures.used = values.at(1).toLongLong();
    figures.avail = values.at(2).toLongLong();
    figures.percent = values.at(3).chopped(1).toInt();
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
        // The share in use is df's "Use%" before df rounds it up to a whole percent.
        const auto roundedUp = [](const DiskInfo& info) { return int(std::ceil(info.usedFraction() * 100 - 1e-9)); };
        EXPECT_GE(df.percent, std::min(roundedUp(*before), roundedUp(*after)));
        EXPECT_LE(df.percent, std::max(roundedUp(*before), roundedUp(*after)));
        const double dfShare = double(df.used) / double(df.used + df.avail);
        const double slack = 4.0 * double(block) / double(df.used + df.avail);
        EXPECT_GE(dfShare, std::min(before->usedFraction(), after->usedFraction()) - slack);
        EXPECT_LE(dfShare, std::max(before->usedFraction(), after->usedFraction()) + slack);
    }
    EXPECT_TRUE(compared) << "df's figures never lay between two readings; last: used " << lastUsed << ", df " << lastDf;
}

TEST(DiskInfo, UsedAndItsShareLeaveTheReserveOut)
{
    struct Case {
        std::int64_t total, available, reserved, used;
        double fraction;
    } cases[] = {
        // No reserve: total minus available, over the total.
        {500'000'000'000, 123'400'000'000, 0, 376'600'000'000, 0.7532},
        // A reserve is neither used nor available: the share is over used plus available only
        // (not 7 % of the total, nor 69 % counting the reserve as used).
        {270'553'174'016, 84'127'055'872, 167'807'893'504, 18'618'224'640,
         18'618'224'640.0 / (18'618'224'640.0 + 84'127'055'872.0)},
        {500'000'000'000, 100'000'000'000, 25'000'000'000, 375'000'000'000, 375.0 / 475.0},
        // Only the reserve is free: the disk is full for the user.
        {1'000, 0, 400, 600, 1},
        // All free space reserved and nothing filled.
        {1'000, 0, 1'000, 0, 0},
        // Inconsistent figures never give a negative amount nor more than all of it.
        {500, 600, 0, 0, 0},
        {1'000, -500, 0, 1'500, 1},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const DiskInfo info{QStringLiteral("Data"), c.total, c.available, c.reserved};
        EXPECT_EQ(info.usedBytes(), c.used) << c.total << " " << c.available << " " << c.reserved;
        EXPECT_NEAR(info.usedFraction(), c.fraction, 1e-12) << c.total << " " << c.available << " " << c.reserved;
    }
}

TEST(DiskInfo, SystemNameFromOsRelease)
{
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nPRETTY_NAME='Fedora Linux 39 (Workstation Edition)'\n", "Fedora Linux 39 (Workstation Edition)"},
        {"PRETTY_NAME=Arch\n", "Arch"},
        // Escapes inside double quotes, and a backslash that escapes nothing is kept.
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$5 \\\\ \\n\"\n", "Say \"hi\" $5 \\ \\n"},
        // Single quotes keep backslashes; quoted parts run together.
        {"PRETTY_NAME='a\\b'\"c d\"e\n", "a\\bc de"},
        // A comment after the value, surrounding blanks and Windows line ends.
        {"  PRETTY_NAME=\"Mint 21\" # the desktop\r\n", "Mint 21"},
        // The last assignment is the one a shell keeps.
        {"PRETTY_NAME=\"One\"\nPRETTY_NAME=\"Two\"\n", "Two"},
        {"PRETTY_NAME=\"One\"\nPRETTY_NAME=\n", ""},
        // Nothing usable.
        {"# PRETTY_NAME=\"Commented\"\n", ""},
        {"NAME=\"Debian\"\n", ""},
        {"PRETTY_NAME=\"Unclosed\n", ""},
        {"PRETTY_NAME='Unclosed\n", ""},
        {"PRETTY_NAME=\"   \"\n", ""},
        {"XPRETTY_NAME=\"Other\"\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskInfo::prettyName(QByteArray(c.text)), QString::fromUtf8(c.name)) << c.text;
    EXPECT_EQ(DiskInfo::prettyName(QByteArray("PRETTY_NAME=\"Ubuntu \xc3\xa9t\xc3\xa9\"")), QStringLiteral("Ubuntu \u00e9t\u00e9"));
}

// The label when the volume has one; else the system's name; else where the volume is mounted.
TEST(DiskInfo, VolumeNameFallsBackToTheSystemThenTheMountPoint)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    const QString debian = write("debian", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    const QString unnamed = write("unnamed", "NAME=\"Debian GNU/Linux\"\n");
    const QString missing = dir.filePath(QStringLiteral("missing"));
    struct Case {
        QString label, osRelease, name;
    } cases[] = {
        {QStringLiteral("Data"), debian, QStringLiteral("Data")},
        {{}, debian, QStringLiteral("Debian GNU/Linux 12 (bookworm)")},
        {{}, unnamed, QStringLiteral("/srv")},
        {{}, missing, QStringLiteral("/srv")},
        {{}, dir.path(), QStringLiteral("/srv")},  // a folder, not a file
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskInfo::displayName(c.label, QStringLiteral("/srv"), c.osRelease), c.name) << c.osRelease.toStdString();

    // A real volume: the test folder's own, named by its label if it has one.
    const QStorageInfo volume(dir.path());
    const QString label = volume.name();
    const auto named = DiskInfo::forPath(dir.path(), debian);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->volumeName, label.isEmpty() ? QStringLiteral("Debian GNU/Linux 12 (bookworm)") : label);
    const auto bare = DiskInfo::forPath(dir.path(), missing);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->volumeName, label.isEmpty() ? volume.rootPath() : label);
    EXPECT_FALSE(bare->volumeName.isEmpty());
}
