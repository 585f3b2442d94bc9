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
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// A History in WAL mode as a running browser leaves it: a checkpointed row in the database,
// a later one only in the -wal, whose writer keeps its connection open.
struct WalStore {
    QString db;
    sqlite::Database writer;
    qint64 walBytes() const { return QFileInfo(db + QStringLiteral("-wal")).size(); }
};

WalStore walStore(const QString& db, int walRows = 1)
{
    sql(db, QStringLiteral("PRAGMA journal_mode = WAL; CREATE TABLE t(a); INSERT INTO t VALUES ('checkpointed');"));
    WalStore store{db, sqlite::Database::open(db, sqlite::Database::Mode::ReadWrite)};
    EXPECT_TRUE(store.writer.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0; INSERT INTO t VALUES ('in wal');")));
    if (walRows > 1) {
        EXPECT_TRUE(store.writer.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                                                        " INSERT INTO t SELECT hex(randomblob(4000)) FROM n;")
                                             .arg(walRows - 1)));
    }
    EXPECT_GT(store.walBytes(), 0);
    return store;
}

void growSparse(const QString& path, qint64 size)
{
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
}

void appendBytes(const QString& path, qint64 bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write(QByteArray(bytes, 'x')), bytes);
}

// Bytes the file really takes on its disk.
qint64 allocated(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

// What a read of the copy saw: the rows, and the -wal beside the copy (its length and the
// bytes it takes, -1 when there is none).
struct Seen {
    QStringList rows;
    qint64 walSize = -1;
    qint64 walAllocated = -1;
};

Fallible<Seen> readCopy(const QString& db, const PrivacyTempCopy::Options& options)
{
    return PrivacyTempCopy::read(
        db,
        [](const QString& copy) -> Fallible<Seen> {
            Seen seen;
            const QString wal = copy + QStringLiteral("-wal");
            if (QFileInfo::exists(wal)) {
                seen.walSize = QFileInfo(wal).size();
                seen.walAllocated = allocated(wal);
            }
            auto conn = SQLiteLite::open(copy, Access::Copy);
            if (!conn.ok())
                return conn.error();
            const auto rows = conn.value().query(QStringLiteral("SELECT substr(a, 1, 12) FROM t ORDER BY rowid LIMIT 2"));
            if (!rows.ok())
                return rows.error();
            for (const QStringList& row : rows.value())
                seen.rows << row.first();
            return seen;
        },
        options);
}

const QStringList bothRows{QStringLiteral("checkpointed"), QStringLiteral("in wal")};

TEST_F(TempCopy, HolesStayHolesAndAStoreOverTheBoundIsNotCopied)
{
    constexpr qint64 MiB = 1 << 20;
    struct Case {
        const char* name;
        qint64 maxBytes;
        // Makes the store's files what the case needs.
        std::function<void(const WalStore&)> shape;
        // Keeps this much free beyond what the file system has free now (none: the default).
        qint64 keepFreeBeyondFree = -1;
        bool copied;
    };
    const std::vector<Case> cases{
        // A -wal of 64 MiB that is nearly all hole takes no more room in the copy than on disk.
        {"a sparse -wal", 2 * MiB, [](const WalStore& s) { growSparse(s.db + QStringLiteral("-wal"), 64 * MiB); }, -1, true},
        {"data in a companion past the bound", 2 * MiB, [](const WalStore& s) { appendBytes(s.db + QStringLiteral("-wal"), 3 * MiB); },
         -1, false},
        {"the database and its companions together past the bound", 2 * MiB,
         [](const WalStore& s) {
             appendBytes(s.db, MiB + MiB / 2);  // pages past the end are never read
             appendBytes(s.db + QStringLiteral("-wal"), MiB);
         },
         -1, false},
        {"less room than the margin asks", qint64(1) << 40, [](const WalStore&) {}, MiB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString db = home.file(QStringLiteral("%1/History").arg(QLatin1String(c.name)));
        const WalStore store = walStore(db);
        c.shape(store);
        PrivacyTempCopy::Options limited = options();
        limited.maxBytes = c.maxBytes;
        if (c.keepFreeBeyondFree >= 0) {
            struct statvfs room {};
            ASSERT_EQ(::statvfs(QFile::encodeName(temporary.path()).constData(), &room), 0);
            limited.keepFreeBytes = qint64(room.f_bavail) * qint64(room.f_frsize) + c.keepFreeBeyondFree;
        }
        const auto before = test::digests(QFileInfo(db).path());

        const auto seen = readCopy(db, limited);
        EXPECT_EQ(seen.ok(), c.copied) << (seen.ok() ? std::string() : seen.error().message.toStdString());
        if (seen.ok()) {
            EXPECT_EQ(seen.value().rows, bothRows);
            EXPECT_EQ(seen.value().walSize, store.walBytes());
            EXPECT_LT(seen.value().walAllocated, MiB);
        } else {
            // Told as too large, which the screen shows as a browser it could not read.
            EXPECT_EQ(seen.error().code, EFBIG);
        }
        EXPECT_TRUE(test::copyFolders(temporary.path()).isEmpty());
        EXPECT_EQ(test::digests(QFileInfo(db).path()), before);
    }
}

// The copies go to a small memory file system, as /tmp often is: a sparse -wal far larger than
// it is copied as the little data it holds, and a store whose data would not fit is not read
// from a half copy.
TEST_F(TempCopy, ASmallTemporaryFileSystemIsNeitherFilledNorReadHalfCopied)
{
    constexpr qint64 MiB = 1 << 20;
    const WalStore sparse = walStore(home.file(QStringLiteral("sparse/History")));
    growSparse(sparse.db + QStringLiteral("-wal"), 1024 * MiB);
    // Some 6 MiB of committed rows, only in the -wal.
    const WalStore dense = walStore(home.file(QStringLiteral("dense/History")), 750);
    ASSERT_GT(dense.walBytes(), 5 * MiB);
    const QByteArray root = QFile::encodeName(temporary.path());

    const int status = test::inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", root.constData(), "tmpfs", 0, "size=4m,mode=0700") != 0)
            return 77;
        PrivacyTempCopy::Options small = options();
        small.keepFreeBytes = MiB / 2;
        const auto fromSparse = readCopy(sparse.db, small);
        if (!fromSparse.ok() || fromSparse.value().rows != bothRows || fromSparse.value().walAllocated > MiB)
            return 10;
        const auto fromDense = readCopy(dense.db, small);
        if (fromDense.ok() || fromDense.error().code != EFBIG)
            return 20;
        return test::copyFolders(temporary.path()).isEmpty() ? 0 : 30;
    });
    if (status == 77)
        GTEST_SKIP() << "mount namespaces are refused here";
    EXPECT_EQ(status, 0);
}

// A companion whose copy breaks off (here at the limit of a file's size the process may write)
// is removed: the copy is read as the database alone, never with half a -wal.
TEST_F(TempCopy, ACompanionCopyThatBreaksOffIsLeftOut)
{
    const WalStore store = walStore(home.file(QStringLiteral("Default/History")), 400);
    ASSERT_GT(store.walBytes(), 1 << 20);
    const int status = test::inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 77;
        const auto seen = readCopy(store.db, options());
        if (!seen.ok())
            return 10;
        if (seen.value().walSize != -1)
            return 20;
        if (seen.value().rows != QStringList{QStringLiteral("checkpointed")})
            return 30;
        return test::copyFolders(temporary.path()).isEmpty() ? 0 : 40;
    });
    if (status == 77)
        GTEST_SKIP() << "the file size limit cannot be set";
    EXPECT_EQ(status, 0);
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
