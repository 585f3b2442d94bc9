// The SQLite connection, statement, transaction and migration helpers of the activity store.
#include "Sqlite.h"

#include <QFile>

#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace hl::sqlite {


// Works for extended codes too, because fromCode() has reduced `code` to the primary one:
// SQLITE_CORRUPT_VTAB (267) is stored as 11, which is SQLITE_CORRUPT.
bool Error::isCorruption() const { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

Error Error::fromCode(int code, const QString& message)
{
    Error error;
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT (517) gives 5,
    // SQLITE_BUSY.
    error.code = code & 0xff;
    error.extendedCode = code;
    error.message = message.isEmpty() ? QString::fromUtf8(sqlite3_errstr(code)) : message;
    return error;
}

// ---- Statement

Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_owner(std::exchange(other.m_owner, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far must go before its handle is overwritten, or it would leak and
        // keep its connection from being freed.
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_owner = std::exchange(other.m_owner, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

// Parameters count from 1, result columns from 0. A failure is recorded in the Database that
// prepared the statement, reached by pointer, so that object has to outlive the statement and stay
// where it is.
bool Statement::bind(int index, std::int64_t value)
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_owner->noteError(rc);
    return rc == SQLITE_OK;
}

bool Statement::bind(int index, const QString& value)
{
    if (!m_stmt)
        return false;
    // This buffer dies on return, so SQLITE_TRANSIENT makes the library take its own copy. A null
    // QString is bound as empty text, not as NULL; bindNull() does that.
    const QByteArray utf8 = value.toUtf8();
    const int rc = sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        m_owner->noteError(rc);
    return rc == SQLITE_OK;
}

bool Statement::bindNull(int index)
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        m_owner->noteError(rc);
    return rc == SQLITE_OK;
}

Statement::Step Statement::step()
{
    if (!m_stmt)
        return Step::Failed;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return Step::Row;
    if (rc == SQLITE_DONE)
        return Step::Done;
    // Recorded at once, while the connection still holds the message that belongs to this code.
    m_owner->noteError(rc);
    return Step::Failed;
}

// Runs the statement to its end and drops any rows. It does not reset, so call reset() before
// binding new values for another run.
bool Statement::exec()
{
    while (true) {
        switch (step()) {
        case Step::Row: continue;
        case Step::Done: return true;
        case Step::Failed: return false;
        }
    }
}

void Statement::reset()
{
    if (!m_stmt)
        return;
    // The result is ignored because it only repeats the failure of the last step, which step() has
    // already recorded. A reset alone keeps the bound values; clearing them makes every parameter
    // NULL, so nothing carries over into the next run.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

Statement::Type Statement::columnType(int column) const
{
    switch (m_stmt ? sqlite3_column_type(m_stmt, column) : SQLITE_NULL) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Float;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
    }
}

// A NULL column also reads as 0; columnIsNull() tells the two apart.
std::int64_t Statement::columnInt64(int column) const { return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0; }

QString Statement::columnText(int column) const
{
    if (!m_stmt)
        return {};
    // The text is fetched before its size, since fetching may convert the value to UTF-8 and the
    // size has to be that of the converted bytes. NULL gives a null QString.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

bool Statement::columnIsNull(int column) const
{
    return !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

// ---- Database

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_lastError(std::move(other.m_lastError))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_lastError = std::move(other.m_lastError);
    }
    return *this;
}

Database::~Database() { close(); }

void Database::close()
{
    if (m_db) {
        // With statements still unfinalized, this call defers the release until the last of them
        // is finalized, where plain sqlite3_close() would refuse.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

Database Database::open(const QString& path, Mode mode, Error* error)
{
    // The default wait is long enough to ride out a short write by another process, short
    // enough that a stuck lock holder never makes the program wait noticeably.
    return open(path, mode, OpenOptions{}, error);
}

namespace {

// The library keeps allocation statistics behind one process-wide lock by default; nothing
// here reads them, and with two stores read side by side (a browser's profiles) every
// allocation of one waits on the other's. They are switched off before the library is first
// set up; should it have been set up already, it keeps its default.
void setUpLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Has to come before sqlite3_initialize(); once the library is set up, this call is
        // refused and changes nothing.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
    });
}

}  // namespace

Database Database::open(const QString& path, Mode mode, const OpenOptions& options, Error* error)
{
    setUpLibrary();
    // Without the mutex the library no longer serializes calls on this connection, so the caller
    // must keep two threads from using it at once.
    int flags = options.oneThreadAtATime ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
    if (options.noFollow)
        flags |= SQLITE_OPEN_NOFOLLOW;
    switch (mode) {
    case Mode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    Database db;
    sqlite3* handle = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(encoded.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the detailed error and has to
        // be closed. The error is therefore read first; without a handle, `rc` is all there is.
        const Error failure = Error::fromCode(
            handle ? sqlite3_extended_errcode(handle) : rc,
            handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString());
        if (handle)
            sqlite3_close_v2(handle);
        if (error)
            *error = failure;
        return db;
    }
    // From here on calls return extended codes, which fromCode() splits into both fields.
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, options.busyTimeoutMs);
    // By default the last connection to close a WAL database copies the log into the main file and
    // deletes it.
    if (!options.checkpointOnClose)
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db.m_db = handle;
    if (error)
        *error = {};
    return db;
}

bool Database::isReadOnly() const { return m_db && sqlite3_db_readonly(m_db, "main") == 1; }

void Database::noteError(int code)
{
    m_lastError = Error::fromCode(code, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString());
}

Statement Database::prepare(const QString& sql)
{
    if (!m_db) {
        m_lastError = Error::fromCode(SQLITE_MISUSE, QStringLiteral("database is not open"));
        return {};
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // Compiles only the first statement in `sql`; use execute() for a script of several.
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        noteError(rc);
        if (stmt)
            sqlite3_finalize(stmt);
        return {};
    }
    return Statement(stmt, this);
}

bool Database::execute(const QString& sql)
{
    if (!m_db) {
        m_lastError = Error::fromCode(SQLITE_MISUSE, QStringLiteral("database is not open"));
        return false;
    }
    const QByteArray utf8 = sql.toUtf8();
    // Runs the statements in turn and stops at the first failure. Those before it keep their
    // effect unless a surrounding transaction is rolled back.
    const int rc = sqlite3_exec(m_db, utf8.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        noteError(rc);
        return false;
    }
    return true;
}

std::int64_t Database::lastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

int Database::changes() const { return m_db ? sqlite3_changes(m_db) : 0; }

std::optional<int> Database::userVersion()
{
    Statement stmt = prepare(QStringLiteral("PRAGMA user_version"));
    if (!stmt.isValid() || stmt.step() != Statement::Step::Row)
        return std::nullopt;
    return int(stmt.columnInt64(0));
}

bool Database::setUserVersion(int version)
{
    // A pragma takes no bound parameters; the number comes from this program, never from input.
    return execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

bool Database::quickCheck()
{
    Statement stmt = prepare(QStringLiteral("PRAGMA quick_check"));
    if (!stmt.isValid())
        return false;
    QString first;
    bool sawRow = false;
    while (true) {
        // Reads on to the end even after the first row, so that an error met later in the check
        // still counts as failure.
        const auto step = stmt.step();
        if (step == Statement::Step::Failed)
            return false;
        if (step == Statement::Step::Done)
            break;
        if (!sawRow)
            first = stmt.columnText(0);
        sawRow = true;
    }
    if (sawRow && first == QLatin1String("ok"))
        return true;
    // The check reports damage as ordinary rows, not as an error code, so one is made up here for
    // isCorruption() to recognize, with the first finding as its message.
    m_lastError = Error::fromCode(SQLITE_CORRUPT, first.isEmpty() ? QStringLiteral("integrity check failed") : first);
    return false;
}

bool Database::hasColumn(const QString& table, const QString& column)
{
    Statement stmt = prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2"));
    if (!stmt.isValid() || !stmt.bind(1, table) || !stmt.bind(2, column))
        return false;
    return stmt.step() == Statement::Step::Row;
}

// ---- Transaction

Transaction::Transaction(Database& db) : m_db(db) { m_active = m_db.execute(QStringLiteral("BEGIN IMMEDIATE")); }

Transaction::~Transaction()
{
    if (m_active) {
        // Keep the error that made the caller give up, not the rollback's.
        const Error cause = m_db.lastError();
        m_db.execute(QStringLiteral("ROLLBACK"));
        m_db.noteError(cause);
    }
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    // A failed COMMIT leaves `m_active` set, so the destructor still rolls back.
    if (!m_db.execute(QStringLiteral("COMMIT")))
        return false;
    m_active = false;
    return true;
}

// ---- Migrations

MigrationResult migrate(Database& db, const std::vector<Migration>& migrations)
{
    MigrationResult result;
    const auto version = db.userVersion();
    if (!version) {
        result.error = db.lastError();
        return result;
    }
    result.foundVersion = *version;
    const int known = int(migrations.size());
    // Version n means that the first n migrations have been applied, so a higher number than the
    // list holds was written by a newer schema, and the database is left untouched.
    if (*version > known) {
        result.status = MigrationResult::Status::NewerThanKnown;
        return result;
    }
    // With version 2 and four migrations, entries 2 and 3 run and set the version to 3 and then 4.
    // Each has its own transaction, so a failure in the last one leaves the database at version 3.
    for (int i = *version; i < known; ++i) {
        const Migration& migration = migrations[std::size_t(i)];
        Transaction transaction(db);
        // The version is raised inside the same transaction as the change, so neither can be
        // stored without the other. The order matters: each step runs only if the one before it
        // succeeded, and leaving the scope early rolls back.
        if (!transaction.isActive() || !migration.apply(db) || !db.setUserVersion(i + 1) || !transaction.commit()) {
            result.error = db.lastError();
            result.failedMigration = migration.identifier;
            return result;
        }
    }
    result.status = MigrationResult::Status::Applied;
    return result;
}

}  // namespace hl::sqlite
