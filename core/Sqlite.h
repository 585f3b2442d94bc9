// A small RAII layer over the SQLite C API: one connection, prepared statements with bound
// parameters, write transactions and user_version migrations.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace hl::sqlite {

// A failure as SQLite reports it; `code` is the primary result code (SQLITE_OK = 0 when
// nothing failed).
struct Error {
    int code = 0;
    int extendedCode = 0;
    QString message;

    bool failed() const { return code != 0; }
    // SQLITE_CORRUPT or SQLITE_NOTADB: the file is damaged or not a database at all.
    bool isCorruption() const;
    static Error fromCode(int code, const QString& message);
};

class Database;

// One prepared statement. Values go in through bind() only, so no value ever becomes SQL text.
// A statement is a short-lived local: it must not outlive its database or a move of it.
class Statement {
public:
    enum class Step { Row, Done, Failed };
    // The storage class of a column's value in the current row.
    enum class Type { Integer, Float, Text, Blob, Null };

    Statement() = default;
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool isValid() const { return m_stmt != nullptr; }

    // Parameters are numbered from 1, as in SQL ("?1").
    bool bind(int index, std::int64_t value);
    bool bind(int index, const QString& value);
    bool bindNull(int index);

    Step step();
    // Runs the statement to its end; false on failure (the error is on the database).
    bool exec();
    void reset();

    int columnCount() const;
    Type columnType(int column) const;
    std::int64_t columnInt64(int column) const;
    QString columnText(int column) const;
    bool columnIsNull(int column) const;

private:
    friend class Database;
    Statement(sqlite3_stmt* stmt, Database* owner) : m_stmt(stmt), m_owner(owner) {}
    sqlite3_stmt* m_stmt = nullptr;
    Database* m_owner = nullptr;
};

class Database {
public:
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };
    // How a connection treats the file besides its mode.
    struct OpenOptions {
        // Refuse a path whose last component is a symbolic link.
        bool noFollow = false;
        // How long a statement waits for a lock another connection holds; 0 fails at once.
        int busyTimeoutMs = 2000;
        // Whether the last connection to close writes the pages of the -wal back into the
        // database. A throw-away copy that is only read has no use for it.
        bool checkpointOnClose = true;
        // A connection only ever used by one thread at a time needs no lock of its own around
        // every call.
        bool oneThreadAtATime = false;
    };

    Database() = default;
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Opens (and with ReadWriteCreate creates) the file at `path`. The connection is serialized
    // by SQLite itself and waits a bounded time for a lock held by another process.
    static Database open(const QString& path, Mode mode, Error* error = nullptr);
    static Database open(const QString& path, Mode mode, const OpenOptions& options, Error* error = nullptr);

    bool isOpen() const { return m_db != nullptr; }
    void close();
    // True when SQLite opened the file for reading only (a write-protected file).
    bool isReadOnly() const;

    Statement prepare(const QString& sql);
    // Runs SQL without values (schema statements); never use it with text built from input.
    bool execute(const QString& sql);

    // The error of the last failed call on this connection.
    Error lastError() const { return m_lastError; }
    std::int64_t lastInsertRowId() const;
    int changes() const;

    std::optional<int> userVersion();
    bool setUserVersion(int version);

    // PRAGMA quick_check: true when the file's structure looks sound.
    bool quickCheck();
    bool hasColumn(const QString& table, const QString& column);

private:
    friend class Statement;
    friend class Transaction;
    void noteError(int code);
    void noteError(const Error& error) { m_lastError = error; }

    sqlite3* m_db = nullptr;
    Error m_lastError;
};

// A write transaction (BEGIN IMMEDIATE) that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isActive() const { return m_active; }
    bool commit();

private:
    Database& m_db;
    bool m_active = false;
};

// One named schema step. Steps are applied in order, each in its own transaction, and
// user_version counts the steps applied, so each runs once.
struct Migration {
    QString identifier;
    std::function<bool(Database&)> apply;
};

struct MigrationResult {
    enum class Status { Applied, NewerThanKnown, Failed };
    Status status = Status::Failed;
    int foundVersion = 0;  // user_version before migrating
    Error error;
    QString failedMigration;
};

MigrationResult migrate(Database& db, const std::vector<Migration>& migrations);

}  // namespace hl::sqlite
