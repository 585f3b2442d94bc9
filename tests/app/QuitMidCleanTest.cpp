// The real program cleaning a fixture home and told to end in the middle (SIGTERM, as at logout
// or shutdown): it ends cleanly, and the activity history holds one record of exactly what the
// clean removed before it stopped. Its own log is never part of the clean.
#include "ChildProgram.h"

#include "core/ActivityStore.h"
#include "services/LogText.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using hl::test::ChildProgram;
using hl::test::hasEvent;

namespace {

constexpr int cacheFolders = 60;
constexpr int filesPerFolder = 200;

QString cacheFolder(const QString& home, int i)
{
    return home + QStringLiteral("/Library/Caches/net.example.app%1").arg(i, 2, 10, QLatin1Char('0'));
}

bool isEmptyFolder(const QString& path)
{
    return QDir(path).exists() && QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(QuitMidClean, SigtermMidCleanEndsCleanlyAndRecordsWhatWasRemoved)
{
    ChildProgram program;
    const QString home = program.home();
    for (int i = 0; i < cacheFolders; ++i) {
        const QString folder = cacheFolder(home, i);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int n = 0; n < filesPerFolder; ++n) {
            QFile f(folder + QStringLiteral("/blob%1").arg(n));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'c'));
        }
    }
    const QString oldLog = home + QStringLiteral("/Library/Logs/old.log");
    QDir().mkpath(home + QStringLiteral("/Library/Logs"));
    QFile(oldLog).open(QIODevice::WriteOnly);

    ASSERT_TRUE(program.start());
    const QByteArray launchLine = program.events().filter(QStringLiteral("application_launched")).value(0).toUtf8();
    ASSERT_FALSE(launchLine.isEmpty());
    ASSERT_EQ(program.command("go scan"), QByteArray("screen scan"));
    ASSERT_TRUE(program.waitForEvent(QStringLiteral("smart_scan_completed"), 60000));

    // The default selection holds every cache folder; the clean goes one entry after another.
    ASSERT_EQ(program.command("click smartScanCleanButton"), QByteArray("clicked"));
    ASSERT_TRUE(program.waitForEvent(QStringLiteral("smart_clean_started"), 10000));
    QDeadlineTimer deadline(60000);
    int emptied = 0;
    while (emptied == 0 && !deadline.hasExpired()) {
        for (int i = 0; i < cacheFolders && emptied == 0; ++i)
            emptied += isEmptyFolder(cacheFolder(home, i)) ? 1 : 0;
        if (emptied == 0)
            QThread::usleep(500);
    }
    ASSERT_GT(emptied, 0) << "the clean never started";
    ASSERT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForExit(30000));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // What the disk says was cleaned: emptied cache folders (they stay, emptied) and the log.
    QSet<QString> cleaned;
    for (int i = 0; i < cacheFolders; ++i) {
        const QString folder = cacheFolder(home, i);
        ASSERT_TRUE(QDir(folder).exists());
        const int left = int(QDir(folder).entryList(QDir::Files).size());
        // An entry is cleaned whole or not at all: the quit waits for the one under way.
        EXPECT_TRUE(left == 0 || left == filesPerFolder) << folder.toStdString() << " holds " << left;
        if (left == 0)
            cleaned << QStringLiteral("~/Library/Caches/") + QDir(folder).dirName();
    }
    if (!QFile::exists(oldLog))
        cleaned << QStringLiteral("~/Library/Logs/old.log");
    EXPECT_LT(cleaned.size(), cacheFolders) << "the clean ended before the quit: nothing was cut short";
    std::printf("%d of %d entries cleaned before the quit\n", int(cleaned.size()), cacheFolders + 1);

    hl::ActivityStore history(home + QStringLiteral("/Library/Application Support/Harrowlight-Ostra/activity.sqlite"));
    const std::vector<hl::ActivityLog> records = history.recent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, QStringLiteral("清理系统与应用垃圾"));
    const QStringList detail = records[0].detail.split(hl::LogText::sep);
    ASSERT_GE(detail.size(), 2);
    EXPECT_EQ(detail[0], QStringLiteral("%@ 项 · 释放 %@"));
    EXPECT_EQ(detail[1], QString::number(cleaned.size()));
    const QStringList paths = records[0].pathList();
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()), cleaned);

    // The program's own log was never cleaned: its first lines are still there.
    QFile log(program.logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(launchLine));
}
