// The SQLite wrapper: bound values, transactions and user_version migrations.
#include "core/Sqlite.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hl::sqlite;

namespace {

// Members initialise in declaration order, so the folder exists before the path is built and the
// path before the database opens. Destruction runs the other way, closing the connection before
// the folder is deleted. Keep this order when adding members.
struct TempDatabase {
    QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/test.sqlite");
    Database db = Database::open(path, Database::Mode::ReadWriteCreate);

    // The table name is joined into the SQL because SQLite binds values, not identifiers; pass
    // only fixed names. A step that yields no row gives -1, which keeps a failed query distinct
    // from an empty table's 0.
    int count(const QString& table)
    {
        Statement s = db.prepare(QStringLiteral("SELECT count(*) FROM ") + table);
        return s.step() == Statement::Step::Row ? int(s.columnInt64(0)) : -1;
    }
};

}  // namespace

TEST(Sqlite, BoundValuesNeverBecomeSql)
{
    TempDatabase t;
    ASSERT_TRUE(t.db.isOpen());
    ASSERT_TRUE(t.db.execute(QStringLiteral("CREATE TABLE t (v TEXT)")));
    // The quote would end a string literal if the text were pasted into SQL; the newline, Chinese
    // characters and control character check that the text survives the round trip unchanged.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --\n中文\u0001");
    Statement insert = t.db.prepare(QStringLiteral("INSERT INTO t (v) VALUES (?1)"));
    ASSERT_TRUE(insert.bind(1, hostile));
    ASSERT_TRUE(insert.exec());
    EXPECT_EQ(t.db.lastInsertRowId(), 1);

    Statement select = t.db.prepare(QStringLiteral("SELECT v FROM t WHERE v = ?1"));
    ASSERT_TRUE(select.bind(1, hostile));
    ASSERT_EQ(select.step(), Statement::Step::Row);
    EXPECT_EQ(select.columnText(0), hostile);
    // The second step finds no further row, so exactly one row matched.
    EXPECT_EQ(select.step(), Statement::Step::Done);
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted)
{
    TempDatabase t;
    ASSERT_TRUE(t.db.execute(QStringLiteral("CREATE TABLE t (v INTEGER)")));
    {
        // No commit is made in this block, so leaving it must undo the insert through the
        // destructor. The count is taken after the closing brace for that reason.
        Transaction tx(t.db);
        ASSERT_TRUE(tx.isActive());
        ASSERT_TRUE(t.db.execute(QStringLiteral("INSERT INTO t VALUES (1)")));
    }
    EXPECT_EQ(t.count(QStringLiteral("t")), 0);
    {
        Transaction tx(t.db);
        ASSERT_TRUE(t.db.execute(QStringLiteral("INSERT INTO t VALUES (2)")));
        EXPECT_TRUE(tx.commit());
    }
    // The count is 1, not 2: the committed row 2 is there and the rolled-back row 1 did not come
    // back.
    EXPECT_EQ(t.count(QStringLiteral("t")), 1);
}

TEST(Sqlite, ErrorsAreValues)
{
    TempDatabase t;
    // SQLite resolves table names while preparing, so the error shows before any step.
    EXPECT_FALSE(t.db.prepare(QStringLiteral("SELECT * FROM missing")).isValid());
    EXPECT_TRUE(t.db.lastError().failed());
    EXPECT_TRUE(t.db.lastError().message.contains(QStringLiteral("missing")));

    Error error;
    // SQLite can create a missing file but not its missing parent folders, so this open fails even
    // in create mode.
    Database none = Database::open(t.dir.path() + QStringLiteral("/no/such/folder/x.sqlite"),
                                   Database::Mode::ReadWriteCreate, &error);
    EXPECT_FALSE(none.isOpen());
    EXPECT_TRUE(error.failed());
    EXPECT_FALSE(none.execute(QStringLiteral("SELECT 1")));
}

TEST(Sqlite, MigrationsRunOnceInOrderAndStopAtAFailure)
{
    TempDatabase t;
    std::vector<QString> applied;
    // The id and SQL are captured by value because the migration outlives this call's parameters;
    // the log is captured by reference, so it must outlive the list.
    auto step = [&applied](const QString& id, const QString& sql) {
        return Migration{id, [&applied, id, sql](Database& db) {
                             applied.push_back(id);
                             return db.execute(sql);
                         }};
    };
    std::vector<Migration> list = {step(QStringLiteral("one"), QStringLiteral("CREATE TABLE a (x)")),
                                   step(QStringLiteral("two"), QStringLiteral("CREATE TABLE b (x)"))};
    EXPECT_EQ(migrate(t.db, list).status, MigrationResult::Status::Applied);
    // With the version already at 2, the second run has nothing to do yet still answers Applied.
    // Had it rerun the steps, the log would hold four ids.
    EXPECT_EQ(migrate(t.db, list).status, MigrationResult::Status::Applied);
    EXPECT_EQ(applied, (std::vector<QString>{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(t.db.userVersion(), 2);

    // A failing step leaves nothing of itself behind and the version where it was.
    list.push_back(Migration{QStringLiteral("three"), [](Database& db) {
                                 // The table is created before the insert fails, so the step ends
                                 // half done and only a rollback can remove c.
                                 return db.execute(QStringLiteral("CREATE TABLE c (x)"))
                                     && db.execute(QStringLiteral("INSERT INTO nowhere VALUES (1)"));
                             }});
    const auto failed = migrate(t.db, list);
    EXPECT_EQ(failed.status, MigrationResult::Status::Failed);
    EXPECT_EQ(failed.failedMigration, QStringLiteral("three"));
    EXPECT_TRUE(failed.error.message.contains(QStringLiteral("nowhere")));
    EXPECT_EQ(t.db.userVersion(), 2);
    EXPECT_FALSE(t.db.hasColumn(QStringLiteral("c"), QStringLiteral("x")));
    EXPECT_TRUE(t.db.hasColumn(QStringLiteral("b"), QStringLiteral("x")));

    // A database that is ahead of the known steps is left alone.
    ASSERT_TRUE(t.db.setUserVersion(7));
    // Version 7 is beyond the three listed steps, so even the still unapplied third one must not
    // run.
    const auto newer = migrate(t.db, list);
    EXPECT_EQ(newer.status, MigrationResult::Status::NewerThanKnown);
    EXPECT_EQ(newer.foundVersion, 7);
    EXPECT_EQ(t.db.userVersion(), 7);
}

TEST(Sqlite, QuickCheckSpotsAFileThatIsNoDatabase)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/junk.sqlite");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'z'));
    // Closing flushes QFile's buffer, so the junk is on disk before SQLite opens the path.
    f.close();
    Database db = Database::open(path, Database::Mode::ReadWrite);
    ASSERT_TRUE(db.isOpen());  // SQLite reads the file lazily
    EXPECT_FALSE(db.quickCheck());
    EXPECT_TRUE(db.lastError().isCorruption());
}

// A connection that only reads a throw-away copy leaves the -wal where it is on closing, the
// database as it was, and still reads the rows the -wal holds; by default the last connection
// writes them back.
TEST(Sqlite, ClosingWritesTheWalBackOnlyWhenAsked)
{
    for (const bool checkpoint : {true, false}) {
        SCOPED_TRACE(checkpoint);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/wal.sqlite");
        {
            Database writer = Database::open(path, Database::Mode::ReadWriteCreate);
            // WAL mode is stored in the database file, so the later connections use it without
            // setting it again.
            ASSERT_TRUE(writer.execute(QStringLiteral("PRAGMA journal_mode = WAL; CREATE TABLE t(a);")));
        }
        {
            // Committed, and kept in the -wal by a writer that does not write it back.
            Database::OpenOptions keep;
            // Otherwise closing this last connection would move the rows into the main file and
            // remove the -wal, leaving the reader nothing to test.
            keep.checkpointOnClose = false;
            Database tail = Database::open(path, Database::Mode::ReadWrite, keep);
            ASSERT_TRUE(tail.execute(QStringLiteral("INSERT INTO t VALUES (1), (2);")));
        }
        auto contents = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = contents();
        ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);

        Database::OpenOptions options;
        options.checkpointOnClose = checkpoint;
        Database reader = Database::open(path, Database::Mode::ReadWrite, options);
        Statement rows = reader.prepare(QStringLiteral("SELECT count(*) FROM t"));
        ASSERT_EQ(rows.step(), Statement::Step::Row);
        EXPECT_EQ(rows.columnInt64(0), 2);
        // An unfinalised statement holds its SQLite connection open, so it is released before the
        // close whose effect is checked next.
        rows = Statement();
        reader.close();
        // With checkpoint true the -wal is gone and the main file has changed; with false the -wal
        // remains and the main file matches byte for byte.
        EXPECT_EQ(QFileInfo::exists(path + QStringLiteral("-wal")), !checkpoint);
        EXPECT_EQ(contents() == before, !checkpoint);
    }
}
