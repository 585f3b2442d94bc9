// The browser database connection over the program's SQLite layer.
#include "SQLiteLite.h"

#include "core/PosixIO.h"
#include "core/TreeWalker.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace hl {

// Wraps one sqlite::Database and reports its failures as a PrivacyError of a single domain, with
// code 0 when the file did not open and 1 when a statement failed. open() checks the path and
// picks mode and options by access; each() is the row loop under query(), tableExists() and exec()
// with values, while execEach() reuses one prepared statement for many sets. reading() and
// transaction() put a BEGIN and its end around a body that works on the same connection, so the
// body must not begin a transaction of its own: SQLite does not nest them.
PrivacyError SQLiteLite::Err::asError() const
{
    return {QString::fromLatin1(domain), kind == Case::open ? 0 : 1, message};
}

// The domain is compared first because code 0 or 1 from another domain means something else.
// Within this domain any code but 0 is taken as a failed statement.
std::optional<SQLiteLite::Err::Case> SQLiteLite::Err::caseOf(const PrivacyError& error)
{
    if (error.domain != QLatin1String(domain))
        return std::nullopt;
    return error.code == 0 ? Case::open : Case::step;
}

Fallible<SQLiteLite> SQLiteLite::open(const QString& path, Access access, const QString& home)
{
    if (!home.isEmpty()) {
        // O_PATH gives a descriptor that is good enough for fstat without opening the file for
        // reading, so a FIFO under this name cannot block the check.
        PosixIO::UniqueFd fd(TreeWalk::openWithoutLinks(QFile::encodeName(path).toStdString(), O_PATH | O_CLOEXEC,
                                                        QFile::encodeName(home).toStdString()));
        struct stat st {};
        if (!fd.valid())
            return Err{Err::Case::open, QString::fromLocal8Bit(std::strerror(errno))}.asError();
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return Err{Err::Case::open, QStringLiteral("not a regular file")}.asError();
    }
    const auto mode = access == Access::ReadOnly ? sqlite::Database::Mode::ReadOnly : sqlite::Database::Mode::ReadWrite;
    sqlite::Database::OpenOptions options;
    options.noFollow = true;
    // A connection of this class lives inside one read or one deletion, on one thread.
    options.oneThreadAtATime = true;
    // A copy is ours alone: a wait there is only ever for another of our own connections to
    // it (one reading it on another thread while the first read sets up its -wal index).
    options.busyTimeoutMs = access == Access::Copy ? 2000 : 0;
    // The copy is removed once read: the -wal is read where it is, never written back.
    options.checkpointOnClose = access != Access::Copy;
    sqlite::Error error;
    sqlite::Database db = sqlite::Database::open(path, mode, options, &error);
    if (!db.isOpen())
        return Err{Err::Case::open, error.message}.asError();
    SQLiteLite connection(std::move(db), path, access, home);
    if (access == Access::Copy) {
        // A hot journal was rolled back by the first read at the latest; nothing of ours ever
        // writes to the copy.
        if (!connection.m_db.execute(QStringLiteral("PRAGMA query_only = 1")))
            return stepError(connection.m_db).asError();
    }
    return connection;
}

// Takes the text from the database's last error, so call it before anything else runs on the
// connection.
SQLiteLite::Err SQLiteLite::stepError(const sqlite::Database& db)
{
    QString message = db.lastError().message;
    if (message.isEmpty())
        message = QStringLiteral("exec failed");
    return {Err::Case::step, message};
}

// Positions start at 1 in SQLite, so values[0] goes to ?1. The first value that cannot be bound
// ends the loop with false, and the statement must then not be run.
bool SQLiteLite::bindAll(sqlite::Statement& statement, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        bool bound = false;
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Long:
            bound = statement.bind(i + 1, std::int64_t(value.toLongLong()));
            break;
        case QMetaType::QString:
            bound = statement.bind(i + 1, value.toString());
            break;
        default:
            // Only a null variant is accepted here. A double or a bool also lands in this case and
            // fails, rather than being stored as some other type.
            bound = value.isNull() && statement.bindNull(i + 1);
            break;
        }
        if (!bound)
            return false;
    }
    return true;
}

// onRow sees the statement at its current row and must take what it needs before it returns, since
// the next step moves on. Rows handed over before a failure are not taken back, so a caller drops
// what it gathered when an error comes, as query() does.
std::optional<PrivacyError> SQLiteLite::each(const QString& sql, const QVariantList& values,
                                             const std::function<void(const sqlite::Statement&)>& onRow)
{
    sqlite::Statement statement = m_db.prepare(sql);
    if (!statement.isValid() || !bindAll(statement, values))
        return stepError(m_db).asError();
    while (true) {
        switch (statement.step()) {
        case sqlite::Statement::Step::Row:
            // exec() passes an empty function; rows are then stepped over unseen.
            if (onRow)
                onRow(statement);
            continue;
        case sqlite::Statement::Step::Done:
            return std::nullopt;
        case sqlite::Statement::Step::Failed:
            return stepError(m_db).asError();
        }
    }
}

Fallible<QList<QStringList>> SQLiteLite::query(const QString& sql, const QVariantList& values)
{
    QList<QStringList> rows;
    // -1 means not asked yet: the count is taken once, at the first row, and then holds for the
    // whole result.
    int columns = -1;
    const auto error = each(sql, values, [&](const sqlite::Statement& statement) {
        if (columns < 0)
            columns = statement.columnCount();
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            const QString text = statement.columnText(c);
            // A null QString becomes an empty one that is not null, so callers have a single form
            // of "no text" to test for.
            row << (text.isNull() ? QStringLiteral("") : text);
        }
        rows << row;
    });
    if (error)
        return *error;
    return rows;
}

std::optional<PrivacyError> SQLiteLite::exec(const QString& sql, const QVariantList& values)
{
    // Without values the text may hold several statements, and every one of them runs.
    if (values.isEmpty()) {
        if (!m_db.execute(sql))
            return stepError(m_db).asError();
        return std::nullopt;
    }
    return each(sql, values, {});
}

// Opens no transaction itself. Outside one, if the second of three sets fails, the first has
// already taken effect, so a caller that needs all or nothing runs this inside transaction().
std::optional<PrivacyError> SQLiteLite::execEach(const QString& sql, const QList<QVariantList>& valueSets)
{
    sqlite::Statement statement = m_db.prepare(sql);
    if (!statement.isValid())
        return stepError(m_db).asError();
    for (const QVariantList& values : valueSets) {
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        statement.reset();
        if (!bindAll(statement, values) || !statement.exec())
            return stepError(m_db).asError();
    }
    return std::nullopt;
}

Fallible<bool> SQLiteLite::tableExists(const QString& name)
{
    bool found = false;
    // The name must match in letter case too, and a view of that name does not count.
    const auto error = each(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 LIMIT 1"),
                            {name}, [&](const sqlite::Statement&) { found = true; });
    if (error)
        return *error;
    return found;
}

std::optional<PrivacyError> SQLiteLite::reading(const std::function<std::optional<PrivacyError>()>& body)
{
    // A plain BEGIN takes no lock yet; the view of the file is fixed by the first read inside the
    // body.
    if (!m_db.execute(QStringLiteral("BEGIN")))
        return stepError(m_db).asError();
    auto failure = body();
    m_db.execute(failure ? QStringLiteral("ROLLBACK") : QStringLiteral("COMMIT"));
    return failure;
}

std::optional<PrivacyError> SQLiteLite::transaction(const std::function<std::optional<PrivacyError>()>& body)
{
    // IMMEDIATE takes the write lock before the body starts, so the body cannot get halfway and
    // then fail to turn a read lock into a write lock.
    if (!m_db.execute(QStringLiteral("BEGIN IMMEDIATE")))
        return stepError(m_db).asError();
    if (auto failure = body()) {
        m_db.execute(QStringLiteral("ROLLBACK"));
        return failure;
    }
    if (!m_db.execute(QStringLiteral("COMMIT"))) {
        // The error is kept before the ROLLBACK, which would put its own outcome in place of the
        // commit's message.
        const Err commitError = stepError(m_db);
        m_db.execute(QStringLiteral("ROLLBACK"));
        return commitError.asError();
    }
    return std::nullopt;
}

}  // namespace hl
