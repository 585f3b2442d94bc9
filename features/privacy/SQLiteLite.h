// A thin connection to a browser's own SQLite database: open a copy, the live file for reading,
// or the live file for a deletion; run statements whose values are always bound, never spliced
// into the text; and the immediate transaction every deletion runs in.
#pragma once

#include "PrivacyModel.h"

#include "core/Sqlite.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace hl {

class SQLiteLite {
public:
    // The two ways a browser database fails us: it does not open, or a statement fails.
    struct Err {
        enum class Case { open, step };
        Case kind = Case::step;
        QString message;

        static constexpr const char* domain = "SQLiteLite.Err";
        PrivacyError asError() const;
        // The case of an error this class made; nothing for any other error.
        static std::optional<Case> caseOf(const PrivacyError& error);
    };

    enum class Access {
        // A browser's live file, for reading what is left after a deletion.
        ReadOnly,
        // A browser's live file, for a deletion while the browser is closed.
        ReadWrite,
        // Our private copy: opened writable only so that a copied hot journal is rolled back
        // inside it, then limited to queries.
        Copy,
    };

    // Never creates a file, never follows a link, never waits for a lock another process
    // holds. With `home` given, the path is first walked from there (or from "/" when it lies
    // elsewhere) without following a link in any folder on the way, and must be a regular file.
    static Fallible<SQLiteLite> open(const QString& path, Access access, const QString& home = {});

    SQLiteLite(SQLiteLite&&) = default;
    SQLiteLite& operator=(SQLiteLite&&) = default;

    // Another connection to the same file, opened as this one was: for reading one private
    // copy on several threads at once.
    Fallible<SQLiteLite> another() const { return open(m_path, m_access, m_home); }
    Access access() const { return m_access; }

    // Reads that make one consistent view of a live file between them: a read transaction
    // around `body` (a copy has no other writer, but the same holds there).
    std::optional<PrivacyError> reading(const std::function<std::optional<PrivacyError>()>& body);

    // Runs one statement with `values` bound to ?1, ?2, … (qint64, int or text) and hands each
    // row to `onRow`. Any step that is neither a row nor the end fails the query: a busy or
    // damaged database is an error, never a shorter answer.
    std::optional<PrivacyError> each(const QString& sql, const QVariantList& values,
                                     const std::function<void(const sqlite::Statement&)>& onRow);
    // Every row as texts, one per result column; NULL is the empty text.
    Fallible<QList<QStringList>> query(const QString& sql, const QVariantList& values = {});
    // Statements without result rows: several when no values are given (a fixed text of
    // ours), else one with `values` bound.
    std::optional<PrivacyError> exec(const QString& sql, const QVariantList& values = {});
    // The statement prepared once and run once per set of values, in order.
    std::optional<PrivacyError> execEach(const QString& sql, const QList<QVariantList>& valueSets);
    // A table of that name exists (the name is bound, never written into the text).
    Fallible<bool> tableExists(const QString& name);
    // BEGIN IMMEDIATE, the body, COMMIT; a failing body or commit is rolled back and its own
    // error returned. A lock held elsewhere fails the BEGIN at once.
    std::optional<PrivacyError> transaction(const std::function<std::optional<PrivacyError>()>& body);

private:
    SQLiteLite(sqlite::Database db, QString path, Access access, QString home)
        : m_db(std::move(db)), m_path(std::move(path)), m_access(access), m_home(std::move(home))
    {
    }
    static Err stepError(const sqlite::Database& db);
    bool bindAll(sqlite::Statement& statement, const QVariantList& values);

    sqlite::Database m_db;
    QString m_path;
    Access m_access = Access::ReadOnly;
    QString m_home;
};

}  // namespace hl
