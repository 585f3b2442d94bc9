// Killed at random moments while it writes, the program leaves nothing broken behind: a small
// driver writes activity records, moves items to the Trash or changes a setting, over and over,
// and is killed 50 times (SIGKILL, SIGTERM now and then). After each kill the outside tools
// read what it left: sqlite3 finds the store whole and it opens again with every record it had
// written, trash-list lists every item it had moved, each item is in its place or in the Trash
// with its information file, and python's plistlib reads the settings with the old value or
// the new one.
#include "core/ActivityStore.h"

#include "TempTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace hl;

namespace {

constexpr int kills = 50;

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun run(const QString& program, const QStringList& arguments, const QString& home)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    ToolRun result;
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit) {
        result.err = tool.errorString();
        return result;
    }
    result.exitCode = tool.exitCode();
    result.out = QString::fromUtf8(tool.readAllStandardOutput());
    result.err = QString::fromUtf8(tool.readAllStandardError());
    return result;
}

bool haveTools(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// One run of the driver, killed at a random moment: now and then before it has written
// anything, mostly between 0 and 40 ms after its first write. Answers, for each word it
// printed ("added", "made", "trashed", "set"), the numbers it printed with it, in order.
std::map<QByteArray, std::vector<long long>> runAndKill(const char* mode, const QString& home, int round)
{
    QProcess driver;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    driver.setProcessEnvironment(env);
    driver.start(QStringLiteral(HL_KILL_DRIVER), {QString::fromLatin1(mode), home});
    EXPECT_TRUE(driver.waitForStarted(10000));
    if (round % 7 != 3)
        driver.waitForReadyRead(10000);
    QThread::usleep(QRandomGenerator::global()->bounded(40'000));
    // Our own child, by its pid.
    if (round % 5 == 4)
        driver.terminate();
    else
        driver.kill();
    EXPECT_TRUE(driver.waitForFinished(10000));
    EXPECT_EQ(driver.exitStatus(), QProcess::CrashExit)
        << mode << " ended on its own: " << driver.exitCode() << " " << driver.readAllStandardError().constData();
    std::map<QByteArray, std::vector<long long>> printed;
    for (const QByteArray& line : driver.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2)
            printed[words[0]].push_back(words[1].toLongLong());
    }
    return printed;
}

long long lastOf(const std::vector<long long>& numbers) { return numbers.empty() ? 0 : numbers.back(); }

}  // namespace

TEST(KillTest, TheActivityStoreStaysWholeAndKeepsWhatItWrote)
{
    if (!haveTools({"sqlite3"}))
        GTEST_SKIP() << "sqlite3 is missing; install it with scripts/setup.sh";
    test::TempDir home;
    const QString database = home.filePath(QStringLiteral("activity.sqlite"));
    long long rows = 0;
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE(round);
        const long long added = lastOf(runAndKill("activity", home.path(), round)["added"]);
        const ToolRun check = run(QStringLiteral("sqlite3"), {database, QStringLiteral("pragma integrity_check;")}, home.path());
        ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
        ASSERT_EQ(check.out.trimmed(), QStringLiteral("ok"));
        const ToolRun count = run(QStringLiteral("sqlite3"), {database, QStringLiteral("select count(*) from activity_log;")}, home.path());
        ASSERT_EQ(count.exitCode, 0) << count.err.toStdString();
        // Every record whose write returned is there, and at most the one being written besides.
        const long long now = count.out.trimmed().toLongLong();
        EXPECT_GE(now, rows + added);
        EXPECT_LE(now, rows + added + 1);
        rows = now;
        ActivityStore reopened(database);
        ASSERT_TRUE(reopened.isAvailable());
        EXPECT_FALSE(reopened.isReadOnly());
        EXPECT_EQ(qint64(reopened.recent().size()), rows);
    }
    EXPECT_GT(rows, 0);
}

TEST(KillTest, EveryItemIsInItsPlaceOrInTheTrashWithItsInformation)
{
    if (!haveTools({"trash-list"}))
        GTEST_SKIP() << "trash-list is missing; install trash-cli with scripts/setup.sh";
    test::TempDir home;
    const QString trashFiles = home.filePath(QStringLiteral(".local/share/Trash/files"));
    const QString trashInfo = home.filePath(QStringLiteral(".local/share/Trash/info"));
    // Over all runs: the rounds whose item was written, and those whose move returned.
    std::set<long long> made, moved;
    std::set<QString> strayInformation;  // information files whose item never moved
    long long trashedBefore = 0;
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE(round);
        auto printed = runAndKill("trash", home.path(), round);
        made.insert(printed["made"].begin(), printed["made"].end());
        moved.insert(printed["trashed"].begin(), printed["trashed"].end());

        // What the Trash holds, by its information files: original path -> name in files/. An
        // information file claims its name before the item moves, so a kill in between leaves
        // one behind with nothing in files/ (at worst empty, killed while it was written): that
        // item never moved and must still be in its place.
        std::map<QString, QStringList> inTrash;
        for (QDirIterator it(trashInfo, {QStringLiteral("*.trashinfo")}, QDir::Files); it.hasNext();) {
            const QString info = it.next();
            QFile infoFile(info);
            QString original;
            if (infoFile.open(QIODevice::ReadOnly))
                for (const QByteArray& line : infoFile.readAll().split('\n'))
                    if (line.startsWith("Path="))
                        original = QUrl::fromPercentEncoding(line.mid(5));
            const QString name = QFileInfo(info).completeBaseName();
            if (QFileInfo::exists(trashFiles + u'/' + name) || QFileInfo(trashFiles + u'/' + name).isSymLink()) {
                EXPECT_FALSE(original.isEmpty()) << "an item in the Trash without its old path: " << info.toStdString();
                inTrash[original] << name;
            } else {
                strayInformation.insert(info);
            }
        }
        // Nothing sits in the Trash without its information file.
        for (const QString& name : QDir(trashFiles).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            EXPECT_TRUE(QFileInfo::exists(trashInfo + u'/' + name + QStringLiteral(".trashinfo"))) << name.toStdString();

        // trash-list, reading the same information files, lists every item in the Trash.
        const ToolRun listed = run(QStringLiteral("trash-list"), {}, home.path());
        ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
        std::multiset<QString> listedPaths;
        for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts))
            listedPaths.insert(line.section(u' ', 2));

        // Every round's item: in its place, or in the Trash once, listed under its old path.
        long long trashed = 0;
        for (long long n = 1; QFileInfo::exists(home.filePath(QStringLiteral("work/%1").arg(n))); ++n) {
            const QString item = home.filePath(QStringLiteral("work/%1/").arg(n))
                + (n % 3 == 0 ? QStringLiteral("Project") : QStringLiteral("report.txt"));
            const bool inPlace = QFileInfo::exists(item);
            const auto found = inTrash.find(item);
            const int copies = found == inTrash.end() ? 0 : int(found->second.size());
            if (!inPlace && copies == 0) {
                // Only an item the driver was killed writing may be missing.
                EXPECT_EQ(made.count(n), 0u) << "written, then lost: " << item.toStdString();
                continue;
            }
            EXPECT_NE(inPlace, copies == 1) << item.toStdString();
            EXPECT_LE(copies, 1) << item.toStdString();
            if (moved.count(n)) {
                EXPECT_EQ(copies, 1) << "moved, yet not in the Trash: " << item.toStdString();
            }
            if (copies == 1) {
                ++trashed;
                EXPECT_GE(listedPaths.count(item), 1u) << item.toStdString() << "\n" << listed.out.toStdString();
                const QString inFiles = trashFiles + u'/' + found->second.first();
                if (n % 3 == 0) {
                    QFile source(inFiles + QStringLiteral("/src/main.c"));
                    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << inFiles.toStdString();
                    EXPECT_EQ(source.readAll(), "int main;");
                } else {
                    EXPECT_EQ(QFileInfo(inFiles).size(), 4096);
                }
            }
        }
        // What was moved stays moved.
        EXPECT_GE(trashed, trashedBefore);
        trashedBefore = trashed;
    }
    EXPECT_GT(trashedBefore, 0);
    std::printf("%lld items moved; %zu information files left by kills between claiming a name and moving\n",
                trashedBefore, strayInformation.size());
}

TEST(KillTest, TheSettingsFileHoldsTheOldValueOrTheNew)
{
    if (!haveTools({"python3"}))
        GTEST_SKIP() << "python3 is missing; install it with scripts/setup.sh";
    test::TempDir home;
    const QString file = home.filePath(QStringLiteral("Library/Preferences/app.qtz.Harrowlight.plist"));
    // The file as each kill left it, read by plistlib in one go at the end.
    QDir().mkpath(home.filePath(QStringLiteral("kept")));
    QStringList kept;
    std::vector<long long> lastSet;
    for (int round = 0; round < kills; ++round) {
        lastSet.push_back(lastOf(runAndKill("settings", home.path(), round)["set"]));
        kept << home.filePath(QStringLiteral("kept/%1.plist").arg(round));
        if (QFileInfo::exists(file)) {
            ASSERT_TRUE(QFile::copy(file, kept.last()));
        }
    }
    const ToolRun read = run(QStringLiteral("python3"),
                             QStringList{QStringLiteral("-c"),
                                         QStringLiteral("import os, plistlib, sys\n"
                                                        "for path in sys.argv[1:]:\n"
                                                        "    if not os.path.exists(path):\n"
                                                        "        print('absent'); continue\n"
                                                        "    try:\n"
                                                        "        with open(path, 'rb') as f:\n"
                                                        "            d = plistlib.load(f)\n"
                                                        "        assert d.get('padding', 'p' * 65536) == 'p' * 65536\n"
                                                        "        print(d.get('counter', 0))\n"
                                                        "    except Exception as e:\n"
                                                        "        print('broken', repr(e))\n")}
                                 + kept,
                             home.path());
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const QStringList values = read.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), kills);
    long long before = 0;  // the value the last kill left
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE(round);
        if (values[round] == QLatin1String("absent")) {
            EXPECT_EQ(before, 0);  // only before the first write ever returned
            EXPECT_EQ(lastSet[std::size_t(round)], 0);
            continue;
        }
        bool number = false;
        const long long value = values[round].toLongLong(&number);
        ASSERT_TRUE(number) << values[round].toStdString();
        // The last value whose write returned, or the one being written when it was killed.
        const long long written = lastSet[std::size_t(round)] > 0 ? lastSet[std::size_t(round)] : before;
        EXPECT_TRUE(value == written || value == written + 1) << "read " << value << ", last written " << written;
        before = value;
    }
    EXPECT_GT(before, 0);
}
