// The real program cleaning a fixture home through its window: a whole default clean leaves the
// program's own log and nothing for a rescan to offer; told to end in the middle (SIGTERM, as at
// logout or shutdown), it ends cleanly and the activity history holds one record of exactly the
// entries the clean removed before it stopped.
#include "ChildProgram.h"

#include "core/ActivityStore.h"
#include "services/LogText.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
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

void writeCaches(const QString& home, int folders, int files)
{
    for (int i = 0; i < folders; ++i) {
        const QString folder = cacheFolder(home, i);
        QDir().mkpath(folder + QStringLiteral("/nested"));
        for (int n = 0; n < files; ++n) {
            QFile f(folder + (n % 2 ? QStringLiteral("/nested/blob%1") : QStringLiteral("/blob%1")).arg(n));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(4096, 'c'));
        }
    }
}

int eventCount(const ChildProgram& program, const QString& name)
{
    return int(program.events().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral("( |$)"))).size());
}

}  // namespace

// A default clean empties the caches and the logs but never the program's own log, which it
// writes meanwhile; emptied folders measure nothing, so a rescan offers none of them again.
TEST(SmartCleanProgram, DefaultCleanKeepsTheOwnLogAndLeavesNothingToOfferAgain)
{
    ChildProgram program;
    const QString home = program.home();
    writeCaches(home, 5, 6);
    QDir().mkpath(home + QStringLiteral("/Library/Logs/SomeApp"));
    QFile log(home + QStringLiteral("/Library/Logs/SomeApp/old.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(QByteArray(4096, 'l'));
    log.close();

    ASSERT_TRUE(program.start());
    const QString launchLine = program.events().filter(QStringLiteral("application_launched")).value(0);
    ASSERT_FALSE(launchLine.isEmpty());
    ASSERT_EQ(program.command("go scan"), QByteArray("screen scan"));
    ASSERT_TRUE(program.waitForEvent(QStringLiteral("smart_scan_completed"), 60000));
    ASSERT_EQ(program.command("click smartScanCleanButton"), QByteArray("clicked"));
    ASSERT_TRUE(program.waitForEvent(QStringLiteral("smart_clean_completed"), 60000));
    EXPECT_TRUE(hasEvent(program.events(), QStringLiteral("smart_clean_completed"),
                         {QStringLiteral("cleaned_count=6"), QStringLiteral("remaining_partial_count=0")}))
        << program.events().filter(QStringLiteral("smart_clean")).join(u'\n').toStdString();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(isEmptyFolder(cacheFolder(home, i)));

    // Its own log still holds what it wrote before the clean.
    EXPECT_TRUE(program.events().contains(launchLine));

    ASSERT_EQ(program.command("click smartScanRescan"), QByteArray("clicked"));
    QDeadlineTimer deadline(60000);
    while (eventCount(program, QStringLiteral("smart_scan_completed")) < 2 && !deadline.hasExpired())
        QThread::msleep(50);
    const QStringList scans = program.events().filter(QStringLiteral("smart_scan_completed"));
    ASSERT_EQ(scans.size(), 2);
    EXPECT_TRUE(hasEvent({scans.last()}, QStringLiteral("smart_scan_completed"), {QStringLiteral("entry_count=0")}))
        << scans.last().toStdString();
}

TEST(SmartCleanProgram, SigtermMidCleanEndsCleanlyAndRecordsWhatWasRemoved)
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
    int cutShort = 0;
    for (int i = 0; i < cacheFolders; ++i) {
        const QString folder = cacheFolder(home, i);
        ASSERT_TRUE(QDir(folder).exists());
        const int left = int(QDir(folder).entryList(QDir::Files).size());
        // The quit stops the entry under way between its files: at most that one is left
        // partly emptied, and it is no cleaned entry.
        if (left != 0 && left != filesPerFolder)
            ++cutShort;
        if (left == 0)
            cleaned << QStringLiteral("~/Library/Caches/") + QDir(folder).dirName();
    }
    EXPECT_LE(cutShort, 1);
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
