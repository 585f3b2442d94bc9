// The activity history store against real SQLite files, checked with the sqlite3 tool.
#include "core/ActivityStore.h"

#include "TestHome.h"

#include "core/DiagnosticLog.h"
#include "services/LogText.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hl;

namespace {

// Empty when the tool isn't on the PATH, which REQUIRE_SQLITE_TOOL takes as the reason to skip.
QString sqliteToolPath() { return QStandardPaths::findExecutable(QStringLiteral("sqlite3")); }

// Runs the sqlite3 command-line tool on `path`; the tool is the independent reader of what
// the store wrote.
QString sqliteTool(const QString& path, const QString& sql)
{
    // The tool's error output is appended to its normal output, so a failed statement shows up in
    // the text a test compares instead of passing as an empty result.
    QProcess process;
    process.start(sqliteToolPath(), {path, sql});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
}

// The log is written by another thread, so it has to be flushed before the file is read. The
// folder is looked up at each call, and a log that can't be opened reads as an empty text.
QString diagnostics()
{
    DiagnosticLog::store().flush();
    QFile file(UserPaths::logsFolder() + QStringLiteral("/diagnostics.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int countOf(const QString& text, const QString& needle) { return int(text.count(needle)); }

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would carry on.
#define REQUIRE_SQLITE_TOOL()                                                          \
    if (sqliteToolPath().isEmpty())                                                        \
    GTEST_SKIP() << "the sqlite3 tool is not installed (scripts/setup.sh installs it)"

const char* kVersionOneSchema =
    "CREATE TABLE activity_log (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, title TEXT NOT NULL, "
    "detail TEXT NOT NULL, timestamp DATETIME NOT NULL, status TEXT NOT NULL);"
    "CREATE INDEX activity_log_on_timestamp ON activity_log(timestamp);";

// Root ignores permission bits, so checks of write-protected files run in a forked child that
// drops to "nobody". Returns the child's exit code (90: privileges could not be dropped).
int runAsNobody(const std::function<int()>& check)
{
    DiagnosticLog::store().flush();  // the logger's thread must be idle when the process forks
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. When the tests don't run as root nothing is dropped and the check runs as the
        // current user. _exit ends the child without running the exit handlers and static
        // destructors it copied from the parent. The check's result becomes the exit code, so it
        // must stay within 0 to 255 and keep clear of 90.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        ::_exit(check());
    }
    int status = 0;
    // A child ended by a signal gives -1, the same as a failed fork, so a crash inside the check
    // can't be taken for one of its own codes.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A clock the tests set by hand. The function it hands out keeps a pointer to this object and
// reads `now` at each call, so a change takes effect at once in a store that is already open. The
// object must outlive the store and must not be moved; the tests declare it before the store for
// that reason.
struct FixedClock {
    QDateTime now = QDateTime::currentDateTime();
    ActivityStore::Clock clock() { return [this] { return now; }; }
};

}  // namespace

// The store gets no path here and has to find its place below the test's home, so the home must be
// set up first.
TEST(ActivityStore, CreatesTheDatabaseInTheSupportFolderWithTableAndIndex)
{
    REQUIRE_SQLITE_TOOL();
    test::TestHome home;
    ActivityStore store;
    const QString expected = home.path() + QStringLiteral("/Library/Application Support/Harrowlight-Ostra/activity.sqlite");
    EXPECT_EQ(store.databasePath(), expected);
    ASSERT_TRUE(store.isAvailable());
    ASSERT_TRUE(QFileInfo::exists(expected));

    // SQLite keeps the text of a CREATE statement as it was given, so this comparison also depends
    // on the spacing and the column order in the store's SQL.
    const QString schema = sqliteTool(expected, QStringLiteral(".schema"));
    EXPECT_TRUE(schema.contains(QStringLiteral(
        "CREATE TABLE activity_log (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, title TEXT NOT NULL, "
        "detail TEXT NOT NULL, timestamp DATETIME NOT NULL, status TEXT NOT NULL, paths TEXT NOT NULL DEFAULT '[]');")))
        << schema.toStdString();
    EXPECT_TRUE(schema.contains(QStringLiteral("CREATE INDEX activity_log_on_timestamp ON activity_log(timestamp);")))
        << schema.toStdString();
    EXPECT_EQ(sqliteTool(expected, QStringLiteral("PRAGMA user_version;")).trimmed(), QStringLiteral("2"));

    // One ready event for one open, and no prune event, since a new database has nothing to
    // delete.
    const QString log = diagnostics();
    EXPECT_EQ(countOf(log, QStringLiteral("[INFO] [storage] activity_database_ready\n")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("activity_log_pruned")));
}

// The records are added out of time order: 10:00:00.100, then 10:00:00.500, then 09:00:00.500.
// Reading must give the second, the first and the third, so the order comes from the timestamp and
// not from the id, and the first two can be told apart just by their milliseconds.
TEST(ActivityStore, StoresRecordsAndReadsThemBackNewestFirst)
{
    REQUIRE_SQLITE_TOOL();
    test::TestHome home;
    FixedClock clock;
    clock.now = QDateTime(QDate::currentDate(), QTime(10, 0, 0, 100));
    ActivityStore store(home.file(QStringLiteral("activity.sqlite")), clock.clock());

    // Quotes in the title, and a line break and apostrophes in a path, must come back exactly as
    // they were given.
    const QString title = LogText::make(QStringLiteral("彻底卸载「%@」"), {QStringLiteral("Fixture \"App\"")});
    store.add(ActivityType::Uninstall, title, QStringLiteral("detail"), QStringLiteral("status"),
              {QStringLiteral("~/Library/Caches/x"), QStringLiteral("/tmp/line\nbreak 'q'.txt")});
    clock.now = clock.now.addMSecs(400);  // same second, later millisecond
    store.add(ActivityType::Clean, QStringLiteral("t2"), QStringLiteral("d2"), QStringLiteral("s2"));
    clock.now = clock.now.addSecs(-3600);
    store.add(ActivityType::Delete, QStringLiteral("t3"), QStringLiteral("d3"), QStringLiteral("s3"));

    // 09:00:00.500 plus two hours is 11:00:00.500, which puts the clock past all three records
    // before they are read.
    clock.now = clock.now.addSecs(7200);
    const auto logs = store.recent();
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0].title, QStringLiteral("t2"));
    EXPECT_EQ(logs[1].title, title);
    EXPECT_EQ(logs[2].title, QStringLiteral("t3"));
    EXPECT_NE(logs[0].id, logs[1].id);
    EXPECT_TRUE(logs[0].id.has_value());

    EXPECT_EQ(logs[1].type, QStringLiteral("卸载"));
    EXPECT_EQ(logs[1].detail, QStringLiteral("detail"));
    EXPECT_EQ(logs[1].status, QStringLiteral("status"));
    EXPECT_EQ(logs[1].timestamp, QDateTime(QDate::currentDate(), QTime(10, 0, 0, 100)));
    EXPECT_EQ(logs[1].pathList(),
              QStringList({QStringLiteral("~/Library/Caches/x"), QStringLiteral("/tmp/line\nbreak 'q'.txt")}));
    // A record added without paths stores an empty JSON array, not an empty text.
    EXPECT_EQ(logs[0].paths, QStringLiteral("[]"));
    EXPECT_TRUE(logs[0].pathList().isEmpty());
    EXPECT_EQ(logs[2].type, QStringLiteral("删除"));

    // What another reader sees: UTC text with milliseconds, the type's raw value, JSON paths.
    const QString rows = sqliteTool(store.databasePath(), QStringLiteral("SELECT type, timestamp, paths FROM activity_log ORDER BY id;"));
    // The expected text is made by timestampText from the local time 10:00:00.500, so the check
    // holds in whatever time zone the test runs.
    EXPECT_TRUE(rows.contains(QStringLiteral("清理|") + ActivityStore::timestampText(QDateTime(QDate::currentDate(), QTime(10, 0, 0, 500))) + QStringLiteral("|[]")))
        << rows.toStdString();

    const QString log = diagnostics();
    EXPECT_TRUE(log.contains(QStringLiteral("[DEBUG] [storage] activity_log_written path_count=2 type=卸载"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[DEBUG] [storage] activity_log_written path_count=0 type=清理")));
}

// Two mechanisms are told apart here: recent() leaves out what is older than the cut-off while the
// row is still in the file, and the next open deletes it. The limit itself is inclusive: a record
// exactly 30 days old stays, one a millisecond older goes.
TEST(ActivityStore, RecordAtTheCutoffIsKeptAndOlderOnesArePrunedAtNextOpen)
{
    test::TestHome home;
    const QString path = home.file(QStringLiteral("activity.sqlite"));
    FixedClock clock;
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime cut = now.addDays(-30);
    {
        ActivityStore store(path, clock.clock());
        // The store stamps a record with its clock's time, so moving the clock back is how a
        // record gets its age.
        clock.now = cut;
        store.add(ActivityType::Clean, QStringLiteral("at cut-off"), QString(), QString());
        clock.now = cut.addMSecs(-1);
        store.add(ActivityType::Clean, QStringLiteral("just before"), QString(), QString());
        // The clock returns to the very moment `cut` was derived from. With a running clock the
        // cut-off would already have moved past the record that sits exactly on it.
        clock.now = now;
        EXPECT_EQ(store.cutoff(), cut);
        const auto logs = store.recent();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].title, QStringLiteral("at cut-off"));
    }
    // The first store is closed by now, and this one opens the file at the same clock time. The
    // single event with a count of one shows that the row just before the limit was still stored
    // until this open.
    ActivityStore reopened(path, clock.clock());
    const QString log = diagnostics();
    EXPECT_EQ(countOf(log, QStringLiteral("[INFO] [storage] activity_log_pruned deleted_count=1\n")), 1) << log.toStdString();
    clock.now = cut.addDays(-1);  // look further back: only the record at the cut-off is left
    const auto left = reopened.recent();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].title, QStringLiteral("at cut-off"));
}

TEST(ActivityStore, ThirtyOneDayOldRowFromAnEarlierRunIsPrunedAtOpen)
{
    REQUIRE_SQLITE_TOOL();
    test::TestHome home;
    const QString path = home.file(QStringLiteral("activity.sqlite"));
    {
        // Opened and closed just to create the table, so that the tool has something to insert
        // into.
        ActivityStore first(path);
    }
    // Written by "an earlier run" straight into the file, as the tool would see it.
    const QString old = ActivityStore::timestampText(QDateTime::currentDateTime().addDays(-31));
    // Both stamps go through timestampText, so the inserted rows have the form the store itself
    // writes and compares with.
    const QString fresh = ActivityStore::timestampText(QDateTime::currentDateTime().addDays(-1));
    // The paths column is left out of the insert and takes its default, the empty JSON array.
    sqliteTool(path, QStringLiteral("INSERT INTO activity_log (type, title, detail, timestamp, status) VALUES "
                                 "('清理', 'old', '', '%1', ''), ('清理', 'fresh', '', '%2', '');")
                      .arg(old, fresh));

    {
        ActivityStore store(path);
        const auto logs = store.recent();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].title, QStringLiteral("fresh"));
    }
    // The tool applies no time window, so here the old row is seen to be deleted and not merely
    // left out by recent().
    EXPECT_EQ(sqliteTool(path, QStringLiteral("SELECT title FROM activity_log;")).trimmed(), QStringLiteral("fresh"));
    {
        ActivityStore again(path);  // nothing left to prune: no second event
    }
    const QString log = diagnostics();
    // The file is opened three times but only the second open finds an old row. The first count
    // checks that event's figure, the second that no other prune event was written.
    EXPECT_EQ(countOf(log, QStringLiteral("activity_log_pruned deleted_count=1")), 1) << log.toStdString();
    EXPECT_EQ(countOf(log, QStringLiteral("activity_log_pruned")), 1);
}

// Opening a version-one file must add the missing column, keep the rows and raise user_version
// from 1 to 2. The row is a minute old, so pruning at open leaves it alone.
TEST(ActivityStore, VersionOneDatabaseGainsThePathsColumn)
{
    REQUIRE_SQLITE_TOOL();
    test::TestHome home;
    const QString path = home.file(QStringLiteral("activity.sqlite"));
    const QString stamp = ActivityStore::timestampText(QDateTime::currentDateTime().addSecs(-60));
    sqliteTool(path, QLatin1String(kVersionOneSchema)
                      + QStringLiteral("INSERT INTO activity_log (type, title, detail, timestamp, status) "
                                       "VALUES ('删除', 'before v2', 'd', '%1', 's'); PRAGMA user_version = 1;")
                            .arg(stamp));
    // Makes sure that the starting file really lacks the column; otherwise the checks below would
    // prove nothing about the upgrade.
    ASSERT_FALSE(sqliteTool(path, QStringLiteral(".schema activity_log")).contains(QStringLiteral("paths")));

    ActivityStore store(path);
    ASSERT_TRUE(store.isAvailable());
    const auto logs = store.recent();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].title, QStringLiteral("before v2"));
    // The old row was written without paths and reads as the new column's default.
    EXPECT_EQ(logs[0].paths, QStringLiteral("[]"));
    EXPECT_TRUE(logs[0].pathList().isEmpty());
    EXPECT_TRUE(sqliteTool(path, QStringLiteral(".schema activity_log")).contains(QStringLiteral("paths TEXT NOT NULL DEFAULT '[]'")));
    EXPECT_EQ(sqliteTool(path, QStringLiteral("PRAGMA user_version;")).trimmed(), QStringLiteral("2"));

    // A write after the upgrade uses the new column. The record is newer than the one from before,
    // so it comes first.
    store.add(ActivityType::Clean, QStringLiteral("after"), QString(), QString(), {QStringLiteral("/a")});
    EXPECT_EQ(store.recent().front().pathList(), QStringList{QStringLiteral("/a")});
}

// The return value tells whether the deletion worked, not whether there was something to delete:
// on an empty table it is true and the event carries a count of 0. The second call removes the two
// records and reports 2.
TEST(ActivityStore, DeleteAllReportsTheCount)
{
    test::TestHome home;
    ActivityStore store(home.file(QStringLiteral("activity.sqlite")));
    EXPECT_TRUE(store.deleteAll());
    store.add(ActivityType::Clean, QStringLiteral("a"), QString(), QString());
    store.add(ActivityType::Delete, QStringLiteral("b"), QString(), QString());
    EXPECT_TRUE(store.deleteAll());
    EXPECT_TRUE(store.recent().empty());
    const QString log = diagnostics();
    EXPECT_TRUE(log.contains(QStringLiteral("[NOTICE] [storage] activity_log_cleared deleted_count=0\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("[NOTICE] [storage] activity_log_cleared deleted_count=2\n")));
}

TEST(ActivityStore, WithoutADatabaseEveryOperationDegradesQuietly)
{
    // Each case puts an obstacle into the home before the store is created: a plain file where the
    // parent folder should be, or a folder where the database file should be.
    const struct {
        const char* name;
        const char* relativePath;
        std::function<void(const test::TestHome&)> prepare;
    } cases[] = {
        {"parent is a file", "blocker/activity.sqlite",
         [](const test::TestHome& home) { home.write(QStringLiteral("blocker"), "x"); }},
        {"database path is a folder", "activity.sqlite",
         [](const test::TestHome& home) { home.mkdir(QStringLiteral("activity.sqlite")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticLog::store().flush();  // lines of earlier tests must not land in this home
        test::TestHome home;
        c.prepare(home);
        ActivityStore store(home.file(QLatin1String(c.relativePath)));
        EXPECT_FALSE(store.isAvailable());
        // Added twice on purpose: each skipped write must leave its own log line.
        store.add(ActivityType::Clean, QStringLiteral("lost"), QString(), QString());
        store.add(ActivityType::Clean, QStringLiteral("lost"), QString(), QString());
        EXPECT_TRUE(store.recent().empty());
        EXPECT_FALSE(store.deleteAll());
        store.prune();

        const QString log = diagnostics();
        const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
        // One line for the failed open and one for each of the two skipped writes. So recent(),
        // deleteAll() and prune() must stay silent without a database; a log line added to one of
        // them breaks this count.
        ASSERT_EQ(lines.size(), 3) << log.toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("[ERROR] [storage] activity_database_initialization_failed error_code=")));
        EXPECT_TRUE(lines[0].contains(QStringLiteral("error_domain=SQLite")));
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[ERROR] [storage] activity_log_write_skipped reason=database_unavailable")));
        // The part before the first space is cut off because it can differ between two otherwise
        // equal lines.
        EXPECT_EQ(lines[1].mid(lines[1].indexOf(u' ')), lines[2].mid(lines[2].indexOf(u' ')));
    }
}

// Both kinds of damage must end the same way: the old file is kept under a new name and a fresh,
// writable database takes its place. The first file isn't SQLite at all; the second has an intact
// first page and fails further in.
TEST(ActivityStore, DamagedDatabaseIsSetAsideAndANewOneStarted)
{
    REQUIRE_SQLITE_TOOL();
    struct Case {
        const char* name;
        std::function<void(const QString& path)> damage;
    } cases[] = {
        {"not a database",
         [](const QString& path) {
             // ASSERT macros need a function returning void, and in a lambda they leave just the
             // lambda: the test itself goes on after such a failure.
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray("this is not a database, but someone's notes\n").repeated(200));
         }},
        {"damaged page",
         [](const QString& path) {
             // A real history whose table pages were overwritten: the header still looks fine.
             QString inserts;
             // 200 rows with 300 characters of detail each come to at least 60,000 bytes, well
             // over the 16,384 that the overwriting below needs. The year 2099 keeps the rows
             // clear of pruning by age.
             for (int i = 0; i < 200; ++i)
                 inserts += QStringLiteral("INSERT INTO activity_log (type, title, detail, timestamp, status) VALUES "
                                           "('清理', 'row %1', '%2', '2099-01-01 00:00:00.000', '');")
                                .arg(i)
                                .arg(QString(300, u'x'));
             // One transaction around all of it makes the 200 inserts a single commit.
             sqliteTool(path, QStringLiteral("BEGIN;") + QLatin1String(kVersionOneSchema) + inserts
                                 + QStringLiteral("PRAGMA user_version = 1; COMMIT;"));
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_GT(f.size(), 4096 * 4);
             // With pages of 4096 bytes this starts 8 bytes into the second page and covers 12,288
             // bytes, from 4104 up to 16,392. The first page, with the file header and the schema,
             // stays as it was, so the damage shows only when the table is read.
             f.seek(4096 + 8);
             f.write(QByteArray(4096 * 3, '\xA5'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        const QString path = home.file(QStringLiteral("activity.sqlite"));
        c.damage(path);
        QFile original(path);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        // Read before the store opens the file, since afterwards another database stands at this
        // path.
        const QByteArray bytes = original.readAll();
        original.close();

        ActivityStore store(path);
        ASSERT_TRUE(store.isAvailable());
        ASSERT_FALSE(store.isReadOnly());
        store.add(ActivityType::Clean, QStringLiteral("after"), QString(), QString());
        ASSERT_EQ(store.recent().size(), 1u);

        // The end of the new name isn't fixed, so the file is looked for by pattern, and there
        // must be exactly one.
        const QStringList kept = QDir(home.path()).entryList({QStringLiteral("activity.sqlite.corrupt-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << kept.join(u',').toStdString();
        QFile aside(home.file(kept.first()));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), bytes) << "the damaged file must be kept byte for byte";

        const QString log = diagnostics();
        EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] [storage] activity_database_corrupt_set_aside ")
                                 + QStringLiteral("error_code=")))
            << log.toStdString();
        // The event gives the bare file name, without the folder it lies in.
        EXPECT_TRUE(log.contains(QStringLiteral("moved_to=") + kept.first()));
        EXPECT_TRUE(log.contains(QStringLiteral("activity_database_ready")));
    }
}

// When the damaged file can't be set aside, the store must go without a database: it reports
// itself unavailable, drops the write and leaves both the file and its folder unchanged.
TEST(ActivityStore, DamagedDatabaseThatCannotBeMovedIsLeftAlone)
{
    test::TestHome home;
    // A folder of its own, so its permission bits can be changed without touching the home.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + QStringLiteral("/activity.sqlite");
    const QByteArray garbage = QByteArray("not a database\n").repeated(100);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    // A folder the store may not write to: the file can be neither moved nor replaced.
    const QByteArray folderPath = QFile::encodeName(folder.path());
    ::chmod(folderPath.constData(), 0555);
    // The store is created inside the child, because an SQLite connection must not be carried
    // across a fork. A test failure noted in the child would never reach the parent, so the
    // outcome travels as a code: 10 when the database opened after all, 11 when a record could be
    // read.
    const int code = runAsNobody([&path] {
        ActivityStore store(path);
        if (store.isAvailable())
            return 10;
        store.add(ActivityType::Clean, QStringLiteral("lost"), QString(), QString());
        return store.recent().empty() ? 0 : 11;
    });
    ::chmod(folderPath.constData(), 0755);
    // Told apart from the check's own codes, since 90 means that the check never ran.
    ASSERT_NE(code, 90) << "could not drop privileges";
    EXPECT_EQ(code, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files).isEmpty());
}

// A file with a higher user_version may hold things this version doesn't know, here the extra
// column `origin`. The store can show its rows but must refuse to add, clear or prune.
TEST(ActivityStore, DatabaseOfANewerVersionIsReadButNeverChanged)
{
    REQUIRE_SQLITE_TOOL();
    test::TestHome home;
    const QString path = home.file(QStringLiteral("activity.sqlite"));
    const QString stamp = ActivityStore::timestampText(QDateTime::currentDateTime().addDays(-40));
    sqliteTool(path, QStringLiteral(
                      "CREATE TABLE activity_log (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, title TEXT "
                      "NOT NULL, detail TEXT NOT NULL, timestamp DATETIME NOT NULL, status TEXT NOT NULL, paths TEXT "
                      "NOT NULL DEFAULT '[]', origin TEXT);"
                      "INSERT INTO activity_log (type, title, detail, timestamp, status, origin) VALUES "
                      "('清理', 'newer', '', '%1', '', 'x');"
                      "PRAGMA user_version = 3;")
                      .arg(stamp));

    // With the clock 41 days back, the 30-day window begins 71 days before today, so recent() can
    // return the row.
    FixedClock clock;
    clock.now = QDateTime::currentDateTime().addDays(-41);  // so the 40-day-old row is in the window
    ActivityStore store(path, clock.clock());
    // A read-only database still counts as available: isAvailable() says that records can be read,
    // isReadOnly() that they can't be changed.
    ASSERT_TRUE(store.isAvailable());
    EXPECT_TRUE(store.isReadOnly());
    const auto logs = store.recent();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].title, QStringLiteral("newer"));
    // add() returns nothing, so its refusal can be seen just in the log and in the unchanged rows
    // below.
    store.add(ActivityType::Clean, QStringLiteral("mine"), QString(), QString());
    EXPECT_FALSE(store.deleteAll());
    store.prune();

    EXPECT_EQ(sqliteTool(path, QStringLiteral("PRAGMA user_version;")).trimmed(), QStringLiteral("3"));
    EXPECT_EQ(sqliteTool(path, QStringLiteral("SELECT title FROM activity_log;")).trimmed(), QStringLiteral("newer"));
    const QString log = diagnostics();
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] [storage] activity_database_newer_version found_version=3 known_version=2")))
        << log.toStdString();
    // The reason differs from the database_unavailable of a store that couldn't open its file at
    // all.
    EXPECT_TRUE(log.contains(QStringLiteral("activity_log_write_skipped reason=database_read_only")));
    EXPECT_TRUE(log.contains(QStringLiteral("activity_log_clear_failed reason=database_read_only")));
    EXPECT_FALSE(log.contains(QStringLiteral("activity_log_pruned")));
}

// Here the version is current and only the permission bits forbid writing, so read-only mode must
// also follow from what the file system allows.
TEST(ActivityStore, WriteProtectedDatabaseIsReadWithoutChanges)
{
    REQUIRE_SQLITE_TOOL();
    test::TestHome home;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + QStringLiteral("/activity.sqlite");
    {
        // Closed again before the file is write-protected, so the child opens a finished database.
        ActivityStore store(path);
        store.add(ActivityType::Delete, QStringLiteral("kept"), QString(), QString());
    }
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    ::chmod(QFile::encodeName(path).constData(), 0444);

    // Each code names the first expectation that failed: 10 not available, 11 not read-only, 12
    // the record not readable, 13 the clearing reported as done.
    const int code = runAsNobody([&path] {
        ActivityStore store(path);
        if (!store.isAvailable())
            return 10;
        if (!store.isReadOnly())
            return 11;
        if (store.recent().size() != 1)
            return 12;
        store.add(ActivityType::Clean, QStringLiteral("refused"), QString(), QString());
        if (store.deleteAll())
            return 13;
        return 0;
    });
    ASSERT_NE(code, 90) << "could not drop privileges";
    EXPECT_EQ(code, 0);
    // Read by the tool in the parent, after the child has ended: the refused record isn't there
    // and the kept one survived deleteAll().
    EXPECT_EQ(sqliteTool(path, QStringLiteral("SELECT title FROM activity_log;")).trimmed(), QStringLiteral("kept"));
}

// A line break, a space and quotes in the folder's name must not change which file is opened.
TEST(ActivityStore, FolderNameWithALineBreakWorks)
{
    test::TestHome home;
    const QString folder = home.mkdir(QStringLiteral("odd\nname 'x'"));
    ActivityStore store(folder + QStringLiteral("/activity.sqlite"));
    ASSERT_TRUE(store.isAvailable());
    store.add(ActivityType::Clean, QStringLiteral("a"), QString(), QString());
    EXPECT_EQ(store.recent().size(), 1u);
}

TEST(ActivityStore, WritesFromManyThreadsAreAllKept)
{
    test::TestHome home;
    ActivityStore store(home.file(QStringLiteral("activity.sqlite")));
    std::vector<std::thread> writers;
    // The thread number is captured by value because the loop changes it while the threads run.
    // The store is shared by reference, so all threads have to be joined before it is read or
    // destroyed.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&store, t] {
            for (int i = 0; i < 10; ++i)
                store.add(ActivityType::Clean, QStringLiteral("%1-%2").arg(t).arg(i), QString(), QString());
        });
    for (auto& w : writers)
        w.join();
    const auto logs = store.recent();
    ASSERT_EQ(logs.size(), 40u);
    // A set drops duplicates, so 40 entries prove that the 4 times 10 records each got an id of
    // their own.
    std::set<std::int64_t> ids;
    for (const auto& log : logs)
        ids.insert(*log.id);
    EXPECT_EQ(ids.size(), 40u);
}

// Decoding is all or nothing: one element that isn't a string makes the whole list empty, so
// [1,"a"] gives no paths rather than just "a". An empty list can therefore mean no paths or a text
// that couldn't be read.
TEST(ActivityLog, PathListDecodesOnlyArraysOfStrings)
{
    struct Case {
        const char* json;
        QStringList expected;
    } cases[] = {
        {"[]", {}},
        {"[\"/a\",\"~/b c\"]", {QStringLiteral("/a"), QStringLiteral("~/b c")}},
        {"[\"\\u4e2d\\n\"]", {QStringLiteral("中\n")}},
        {"not json", {}},
        {"", {}},
        {"[1,\"a\"]", {}},
        {"{\"a\":\"b\"}", {}},
        {"\"a\"", {}},
    };
    for (const Case& c : cases) {
        ActivityLog log;
        log.paths = QString::fromUtf8(c.json);
        EXPECT_EQ(log.pathList(), c.expected) << c.json;
    }
}

TEST(ActivityLog, TypesAndTimestampText)
{
    // These texts are what the database holds in its type column, so changing one would leave the
    // rows already stored under another name.
    EXPECT_EQ(activityTypeRawValue(ActivityType::Clean), QStringLiteral("清理"));
    EXPECT_EQ(activityTypeRawValue(ActivityType::Uninstall), QStringLiteral("卸载"));
    EXPECT_EQ(activityTypeRawValue(ActivityType::Delete), QStringLiteral("删除"));
    EXPECT_EQ(activityTypeFromRawValue(QStringLiteral("删除")), ActivityType::Delete);
    // An unknown text gives no value instead of falling back to one of the types.
    EXPECT_FALSE(activityTypeFromRawValue(QStringLiteral("delete")).has_value());

    const QDateTime utc(QDate(2025, 3, 1), QTime(8, 15, 30, 42), Qt::UTC);
    EXPECT_EQ(ActivityStore::timestampText(utc), QStringLiteral("2025-03-01 08:15:30.042"));
    // At eight hours east the same instant reads 16:15:30.042, yet the text stays at 08:15:30.042,
    // because it is always written in UTC. The 42 milliseconds are padded to three digits, which
    // keeps the texts in time order when they are compared as text.
    EXPECT_EQ(ActivityStore::timestampText(utc.toOffsetFromUtc(8 * 3600)), QStringLiteral("2025-03-01 08:15:30.042"));
    EXPECT_EQ(ActivityStore::timestampFromText(QStringLiteral("2025-03-01 08:15:30.042")), utc);
    // A text without a fraction is accepted and means .000, which is 42 ms before `utc`.
    EXPECT_EQ(ActivityStore::timestampFromText(QStringLiteral("2025-03-01 08:15:30")), utc.addMSecs(-42));
    EXPECT_FALSE(ActivityStore::timestampFromText(QStringLiteral("garbage")).isValid());
}
