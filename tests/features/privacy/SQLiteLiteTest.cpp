// The browser database connection and the private copies: what opens, what counts as an error,
// how a transaction ends, and that a copy sees what the browser last wrote and leaves nothing.
#include "PrivacyFixtures.h"
#include "TestHome.h"

#include "ChildProcess.h"
#include "features/privacy/PrivacyTempCopy.h"
#include "features/privacy/SQLiteLite.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

using test::column;
using test::sql;
using Access = SQLiteLite::Access;

TEST(SQLiteLite, OpensNothingThatIsNotThereAndNeverThroughALink)
{
    test::TestHome home;
    const QString db = home.file(QStringLiteral("real/db.sqlite"));
    sql(db, QStringLiteral("CREATE TABLE t(a); INSERT INTO t VALUES (1);"));
    ASSERT_EQ(::symlink(QFile::encodeName(db).constData(), QFile::encodeName(home.file(QStringLiteral("link.sqlite"))).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(home.file(QStringLiteral("real"))).constData(),
                        QFile::encodeName(home.file(QStringLiteral("linked"))).constData()),
              0);

    struct Case {
        const char* path;
        Access access;
        bool passHome;
        bool opens;
    } cases[] = {
        {"missing.sqlite", Access::ReadOnly, false, false},
        {"missing.sqlite", Access::ReadWrite, false, false},
        {"missing.sqlite", Access::Copy, false, false},
        {"link.sqlite", Access::ReadOnly, false, false},
        {"link.sqlite", Access::ReadWrite, true, false},
        {"linked/db.sqlite", Access::ReadWrite, true, false},
        {"real/db.sqlite", Access::ReadWrite, true, true},
        {"real/db.sqlite", Access::ReadOnly, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " access " + std::to_string(int(c.access)));
        const QString path = home.file(QLatin1String(c.path));
        auto opened = SQLiteLite::open(path, c.access, c.passHome ? home.path() : QString());
        EXPECT_EQ(opened.ok(), c.opens) << (opened.ok() ? "" : opened.error().message.toStdString());
        if (!opened.ok()) {
            EXPECT_EQ(SQLiteLite::Err::caseOf(opened.error()), SQLiteLite::Err::Case::open);
        }
    }
    // Never created: a deletion aimed at a profile that went must not leave an empty database.
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("missing.sqlite"))));
}

TEST(SQLiteLite, RowsHaveEveryColumnAndFailuresAreErrorsNotShortAnswers)
{
    test::TestHome home;
    const QString db = home.file(QStringLiteral("db.sqlite"));
    sql(db, QStringLiteral("CREATE TABLE t(a, b); INSERT INTO t VALUES ('x', NULL); INSERT INTO t VALUES (NULL, 2);"));
    auto conn = SQLiteLite::open(db, Access::ReadOnly);
    ASSERT_TRUE(conn.ok());
    const auto rows = conn.value().query(QStringLiteral("SELECT a, b FROM t ORDER BY rowid"));
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows.value(), (QList<QStringList>{{QStringLiteral("x"), QString()}, {QString(), QStringLiteral("2")}}));

    const auto missing = conn.value().query(QStringLiteral("SELECT * FROM nowhere"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(SQLiteLite::Err::caseOf(missing.error()), SQLiteLite::Err::Case::step);
    EXPECT_TRUE(missing.error().message.contains(QLatin1String("no such table"))) << missing.error().message.toStdString();

    // A database another connection holds exclusively answers with an error, not with no rows.
    sqlite::Database holder = sqlite::Database::open(db, sqlite::Database::Mode::ReadWrite);
    ASSERT_TRUE(holder.execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;")));
    auto second = SQLiteLite::open(db, Access::ReadOnly);
    ASSERT_TRUE(second.ok());
    const auto locked = second.value().query(QStringLiteral("SELECT a FROM t"));
    EXPECT_FALSE(locked.ok());
}

TEST(SQLiteLite, ValuesAreBoundNeverWrittenIntoTheStatement)
{
    test::TestHome home;
    const QString db = home.file(QStringLiteral("db.sqlite"));
    sql(db, QStringLiteral("CREATE TABLE urls(id INTEGER PRIMARY KEY, host TEXT); INSERT INTO urls(host) VALUES ('a');"));
    auto conn = SQLiteLite::open(db, Access::ReadWrite, home.path());
    ASSERT_TRUE(conn.ok());
    const QString hostile = QStringLiteral("a'); DROP TABLE urls;--");
    EXPECT_FALSE(conn.value().execEach(QStringLiteral("INSERT INTO urls(host) VALUES (?1)"), {{hostile}, {QStringLiteral("b")}}));
    EXPECT_EQ(column(db, QStringLiteral("SELECT host FROM urls ORDER BY id")), (QStringList{QStringLiteral("a"), hostile, QStringLiteral("b")}));
    const auto exists = conn.value().tableExists(QStringLiteral("urls' OR '1'='1"));
    ASSERT_TRUE(exists.ok());
    EXPECT_FALSE(exists.value());
}

TEST(SQLiteLite, TransactionsEndInACommitOrACompleteRollback)
{
    test::TestHome home;
    const QString db = home.file(QStringLiteral("db.sqlite"));
    sql(db, QStringLiteral("PRAGMA foreign_keys = ON; CREATE TABLE p(id INTEGER PRIMARY KEY);"
                           "CREATE TABLE c(pid INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);"
                           "INSERT INTO p VALUES (1);"));
    auto conn = SQLiteLite::open(db, Access::ReadWrite);
    ASSERT_TRUE(conn.ok());
    SQLiteLite& c = conn.value();

    // A failing body: its own error, and its earlier statements undone.
    const auto bodyError = c.transaction([&]() -> std::optional<PrivacyError> {
        if (auto e = c.exec(QStringLiteral("DELETE FROM p")))
            return e;
        return c.exec(QStringLiteral("DELETE FROM nowhere"));
    });
    ASSERT_TRUE(bodyError);
    EXPECT_TRUE(bodyError->message.contains(QLatin1String("no such table")));
    EXPECT_EQ(column(db, QStringLiteral("SELECT count(*) FROM p")), QStringList{QStringLiteral("1")});

    // A failing commit (a deferred constraint): the commit's error, everything undone.
    ASSERT_FALSE(c.exec(QStringLiteral("PRAGMA foreign_keys = ON")));
    const auto commitError = c.transaction([&] { return c.exec(QStringLiteral("INSERT INTO c VALUES (42)")); });
    ASSERT_TRUE(commitError);
    EXPECT_TRUE(commitError->message.contains(QLatin1String("FOREIGN KEY"))) << commitError->message.toStdString();
    EXPECT_EQ(column(db, QStringLiteral("SELECT count(*) FROM c")), QStringList{QStringLiteral("0")});
    EXPECT_FALSE(c.exec(QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;")));  // no transaction left open

    // A write lock held elsewhere: BEGIN fails at once (no waiting for the holder).
    sqlite::Database holder = sqlite::Database::open(db, sqlite::Database::Mode::ReadWrite);
    ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN IMMEDIATE")));
    const auto started = std::chrono::steady_clock::now();
    bool ran = false;
    const auto busy = c.transaction([&]() -> std::optional<PrivacyError> {
        ran = true;
        return std::nullopt;
    });
    EXPECT_TRUE(busy);
    EXPECT_FALSE(ran);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
}

class TempCopy : public ::testing::Test {
protected:
    test::TestHome home;
    QTemporaryDir temporary;
    PrivacyTempCopy::Options options() const { return {home.path(), temporary.path()}; }
};

TEST_F(TempCopy, ReadsCommittedWalPagesAndLeavesNoCopy)
{
    const QString db = home.file(QStringLiteral("Safari/History.db"));
    sql(db, QStringLiteral("PRAGMA journal_mode = WAL; CREATE TABLE t(a); INSERT INTO t VALUES ('checkpointed');"));
    // A writer that keeps its connection: these rows are only in the -wal file.
    sqlite::Database writer = sqlite::Database::open(db, sqlite::Database::Mode::ReadWrite);
    ASSERT_TRUE(writer.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0; INSERT INTO t VALUES ('in wal');")));
    ASSERT_GT(QFileInfo(db + QStringLiteral("-wal")).size(), 0);
    const auto before = test::digests(QFileInfo(db).path());

    const auto rows = PrivacyTempCopy::read(
        db,
        [&](const QString& copy) -> Fallible<QList<QStringList>> {
            // Ours alone: a folder only we may enter, files only we may read.
            struct stat st {};
            EXPECT_EQ(::stat(QFile::encodeName(QFileInfo(copy).path()).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            auto conn = SQLiteLite::open(copy, Access::Copy);
            if (!conn.ok())
                return conn.error();
            // Limited to queries: even our own mistake cannot write to it.
            EXPECT_TRUE(conn.value().exec(QStringLiteral("DELETE FROM t")));
            return conn.value().query(QStringLiteral("SELECT a FROM t ORDER BY rowid"));
        },
        options());
    ASSERT_TRUE(rows.ok()) << rows.error().message.toStdString();
    EXPECT_EQ(rows.value(), (QList<QStringList>{{QStringLiteral("checkpointed")}, {QStringLiteral("in wal")}}));
    EXPECT_TRUE(test::copyFolders(temporary.path()).isEmpty());
    EXPECT_EQ(test::digests(QFileInfo(db).path()), before);
}

TEST_F(TempCopy, AHalfWrittenTransactionIsRolledBackInTheCopyOnly)
{
    const QString db = home.file(QStringLiteral("Default/History"));
    sql(db, QStringLiteral("CREATE TABLE t(a TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                           " INSERT INTO t SELECT printf('row %d %s', i, hex(randomblob(64))) FROM n;"));
    // A browser that died in the middle of a write: pages of the database already changed,
    // the journal holding their old contents.
    const int status = test::inChild([&] {
        sqlite::Database dying = sqlite::Database::open(db, sqlite::Database::Mode::ReadWrite);
        dying.execute(QStringLiteral("PRAGMA cache_size = 1; BEGIN; UPDATE t SET a = 'half written';"));
        ::_exit(QFileInfo(db + QStringLiteral("-journal")).size() > 0 ? 0 : 1);
        return 1;
    });
    ASSERT_EQ(status, 0);
    const auto before = test::digests(QFileInfo(db).path());

    const auto values = PrivacyTempCopy::read(
        db,
        [](const QString& copy) -> Fallible<QList<QStringList>> {
            auto conn = SQLiteLite::open(copy, Access::Copy);
            if (!conn.ok())
                return conn.error();
            return conn.value().query(QStringLiteral("SELECT count(*) FROM t WHERE a = 'half written'"));
        },
        options());
    ASSERT_TRUE(values.ok()) << values.error().message.toStdString();
    EXPECT_EQ(values.value().first().first(), QStringLiteral("0"));
    EXPECT_EQ(test::digests(QFileInfo(db).path()), before);
    EXPECT_TRUE(test::copyFolders(temporary.path()).isEmpty());
}

TEST_F(TempCopy, RefusesWhatIsNoRegularFileReachedWithoutLinks)
{
    const QString real = home.file(QStringLiteral("real/History"));
    sql(real, QStringLiteral("CREATE TABLE t(a);"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.file(QStringLiteral("fifo"))).constData(), 0600), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(home.file(QStringLiteral("real"))).constData(),
                        QFile::encodeName(home.file(QStringLiteral("linked"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(home.file(QStringLiteral("History-link"))).constData()), 0);
    for (const char* name : {"missing", "fifo", "linked/History", "History-link", "real"}) {
        SCOPED_TRACE(name);
        bool ran = false;
        const auto result = PrivacyTempCopy::read(
            home.file(QLatin1String(name)),
            [&](const QString&) -> Fallible<bool> {
                ran = true;
                return true;
            },
            options());
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(ran);
        EXPECT_TRUE(test::copyFolders(temporary.path()).isEmpty());
    }
}

TEST_F(TempCopy, LeftoversOfACrashGoAtTheNextSweepButNotACopyInUse)
{
    const QString db = home.file(QStringLiteral("History"));
    sql(db, QStringLiteral("CREATE TABLE t(a);"));
    // A scan that died with its copy made.
    ASSERT_EQ(test::inChild([&] {
                  auto copy = PrivacyTempCopy::make(db, options());
                  ::_exit(copy.ok() ? 0 : 1);
                  return 1;
              }),
              0);
    ASSERT_EQ(test::copyFolders(temporary.path()).size(), 1);
    // Another user's folder of that name is not ours to remove.
    QDir(temporary.path()).mkdir(QStringLiteral("tcpriv_Others"));
    const bool root = ::getuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(temporary.path() + QStringLiteral("/tcpriv_Others")).constData(), 65534, 65534), 0);
    }

    auto live = PrivacyTempCopy::make(db, options());
    ASSERT_TRUE(live.ok());
    const int removed = PrivacyTempCopy::removeStale(temporary.path());
    EXPECT_EQ(removed, 1);
    QStringList left = test::copyFolders(temporary.path());
    EXPECT_TRUE(left.contains(QFileInfo(live.value()->folder()).fileName()));
    if (root) {
        EXPECT_TRUE(left.contains(QStringLiteral("tcpriv_Others")));
    }
    live.value().reset();
    left = test::copyFolders(temporary.path());
    EXPECT_FALSE(left.contains(QFileInfo(db).fileName()));
}

}  // namespace
}  // namespace hl
