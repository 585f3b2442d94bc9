// The activity history store over activity.sqlite.
#include "ActivityStore.h"

#include "DiagnosticLog.h"
#include "UserPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>

namespace hl {

namespace {

// Keeps the activity records in one SQLite table and answers every request from it under a single
// mutex. The constructor settles the path, lets openDatabase open, check and migrate the file, and
// then prunes old rows if the file may be written. The mutex is not recursive, so each method that
// touches the database takes it itself and none calls another locking method while holding it.
// Times go in and come out through the two timestamp functions, because the SQL compares them as
// text. Failures are logged and end in a false, empty or skipped result.
const QString kErrorDomain = QStringLiteral("SQLite");
// Each field has a fixed width and the largest unit comes first, which is what lets SQL compare
// these texts as times. Dropping the zero padding or the milliseconds would break the range
// queries in recent() and prune().
constexpr auto kTimestampFormat = "yyyy-MM-dd HH:mm:ss.zzz";

// Often called with m_mutex held, so nothing reached from here may call back into the store.
void record(DiagnosticLevel level, const char* event, const DiagnosticMetadata& metadata = {})
{
    DiagnosticLog::record(level, DiagnosticCategory::Storage, QLatin1String(event), metadata);
}

// Prefers the extended SQLite code because it names the cause more closely, and uses the primary
// one when the extended code is 0. With code 11 and extended code 267 it logs 267; with extended
// code 0 it logs 11.
DiagnosticMetadata withError(DiagnosticMetadata metadata, const sqlite::Error& error)
{
    addErrorMetadata(metadata, kErrorDomain, error.extendedCode ? error.extendedCode : error.code, error.message);
    return metadata;
}

// Both steps tolerate a table that exists already, so a database whose history was kept by
// another migration scheme (user_version still 0) is adopted rather than refused.
const std::vector<sqlite::Migration>& migrations()
{
    // openDatabase logs the size of this list as the known version, so a new step goes at the end
    // and the existing ones keep their places.
    static const std::vector<sqlite::Migration> list = {
        {QStringLiteral("v1"),
         [](sqlite::Database& db) {
             // The index is created only after the table statement has succeeded. It serves the
             // timestamp filter and sort that recent() and prune() use.
             return db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS activity_log ("
                                              "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                              "type TEXT NOT NULL, "
                                              "title TEXT NOT NULL, "
                                              "detail TEXT NOT NULL, "
                                              "timestamp DATETIME NOT NULL, "
                                              "status TEXT NOT NULL)"))
                 && db.execute(QStringLiteral(
                     "CREATE INDEX IF NOT EXISTS activity_log_on_timestamp ON activity_log(timestamp)"));
         }},
        {QStringLiteral("v2_paths"),
         [](sqlite::Database& db) {
             // SQLite refuses to add a column that exists already and has no IF NOT EXISTS for
             // columns, hence the look beforehand.
             if (db.hasColumn(QStringLiteral("activity_log"), QStringLiteral("paths")))
                 return true;
             // SQLite demands a non-null default when a NOT NULL column is added. '[]' is also
             // what encodePaths writes for no paths, so older rows read back as an empty list.
             return db.execute(QStringLiteral("ALTER TABLE activity_log ADD COLUMN paths TEXT NOT NULL DEFAULT '[]'"));
         }},
    };
    return list;
}

// Gives the text that ActivityLog::pathList reads back: the paths /a and /b become ["/a","/b"],
// and an empty list becomes [].
QString encodePaths(const QStringList& paths)
{
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
    return json.isEmpty() ? QStringLiteral("[]") : QString::fromUtf8(json);
}

}  // namespace

// These texts are stored in the rows, so changing one leaves earlier records with a type that
// activityTypeFromRawValue no longer finds.
QString activityTypeRawValue(ActivityType type)
{
    switch (type) {
    case ActivityType::Clean: return QStringLiteral("清理");
    case ActivityType::Uninstall: return QStringLiteral("卸载");
    case ActivityType::Delete: return QStringLiteral("删除");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("清理");
}

// Searches through activityTypeRawValue instead of keeping a second table, so the two directions
// cannot drift apart. A new enumerator must be added to the list here too, or its stored text
// yields nullopt.
std::optional<ActivityType> activityTypeFromRawValue(const QString& raw)
{
    for (ActivityType type : {ActivityType::Clean, ActivityType::Uninstall, ActivityType::Delete})
        if (activityTypeRawValue(type) == raw)
            return type;
    return std::nullopt;
}

QStringList ActivityLog::pathList() const
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(paths.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QStringList list;
    for (const QJsonValue& value : doc.array()) {
        // One entry of another type voids the whole list: ["/a",1] gives no paths at all, not just
        // /a.
        if (!value.isString())
            return {};
        list << value.toString();
    }
    return list;
}

// Converting to UTC first keeps the stored order right across time zones and clock changes: 08:30
// on 2024-05-01 at UTC+8 becomes "2024-05-01 00:30:00.000".
QString ActivityStore::timestampText(const QDateTime& time)
{
    return time.toUTC().toString(QLatin1String(kTimestampFormat));
}

QDateTime ActivityStore::timestampFromText(const QString& text)
{
    // Parsed as separate date and time so no local-time rule can shift the stored UTC value.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    // Position 10 holds the separator between date and clock; it is skipped without being checked.
    const QString clock = text.mid(11);
    QTime time = QTime::fromString(clock, QStringLiteral("HH:mm:ss.zzz"));
    // Also accepts a time stored without milliseconds.
    if (!time.isValid())
        time = QTime::fromString(clock, QStringLiteral("HH:mm:ss"));
    // Text that does not parse gives an invalid QDateTime, which the caller can test for.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QString ActivityStore::defaultDatabasePath() { return UserPaths::supportFolder() + QStringLiteral("/activity.sqlite"); }

// An explicit path is used as given, and its folder is not created here; only the default folder
// is. An empty clock is replaced by the system time, so m_clock can be called without a check.
ActivityStore::ActivityStore(const QString& databasePath, Clock clock)
    : m_path(databasePath)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    if (m_path.isEmpty()) {
        const QString folder = UserPaths::supportFolder();
        // mkpath reports only true or false, so errno is cleared first and EACCES stands in if it
        // is still 0 afterwards.
        errno = 0;
        if (!QDir().mkpath(folder)) {
            DiagnosticMetadata metadata;
            addPosixErrorMetadata(metadata, errno ? errno : EACCES);
            record(DiagnosticLevel::Error, "activity_database_initialization_failed", metadata);
            // m_db stays closed from here on: add() logs a skipped write, recent() is empty and
            // deleteAll() returns false.
            return;
        }
        m_path = folder + QStringLiteral("/activity.sqlite");
    }
    // openDatabase also returns true for a database that can only be read, so m_readOnly has to be
    // asked separately. It has released the mutex by now, which prune() needs to take again.
    if (openDatabase() && !m_readOnly)
        prune();
}

ActivityStore::~ActivityStore() = default;

bool ActivityStore::isAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_db.isOpen();
}

// Also false when no database is open, so a caller who wants to know whether writing is possible
// must ask isAvailable() too. A write-protected file counts as read-only as well.
bool ActivityStore::isReadOnly() const
{
    std::lock_guard lock(m_mutex);
    return m_readOnly;
}

// Returns true when the history can at least be read, with m_readOnly telling whether it can also
// be written.
bool ActivityStore::openDatabase()
{
    std::lock_guard lock(m_mutex);
    auto fail = [this](const sqlite::Error& error) {
        m_db.close();
        record(DiagnosticLevel::Error, "activity_database_initialization_failed", withError({}, error));
        return false;
    };

    // The second pass runs only after a corrupt file has been moved away. If the fresh file
    // reports corruption too, attempt is 1 and the opening fails instead of moving files again and
    // again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite::Error error;
        m_db = sqlite::Database::open(m_path, sqlite::Database::Mode::ReadWriteCreate, &error);
        if (!m_db.isOpen())
            return fail(error);

        // A damaged file fails here or in the migrations; either way it is kept under another
        // name for inspection and the history starts afresh, once.
        sqlite::MigrationResult result;
        // Migrations are not run on a file that fails the check. Only the error is filled in then,
        // so this case relies on the result's status starting out as Failed.
        if (m_db.quickCheck())
            result = sqlite::migrate(m_db, migrations());
        else
            result.error = m_db.lastError();

        if (result.status == sqlite::MigrationResult::Status::Failed) {
            // Other failures leave the file where it is, since its contents may be intact.
            if (attempt == 0 && result.error.isCorruption()) {
                // The connection must let go of the file before it is renamed.
                m_db.close();
                if (!setAsideCorruptFile(result.error))
                    return false;
                continue;
            }
            return fail(result.error);
        }

        if (result.status == sqlite::MigrationResult::Status::NewerThanKnown) {
            // Written by a newer version of the program: its rows stay readable here, but
            // nothing is migrated down or written into a schema this version does not know.
            m_db.close();
            // Opened again in read-only mode, so SQLite itself refuses a write as well as the
            // m_readOnly checks.
            m_db = sqlite::Database::open(m_path, sqlite::Database::Mode::ReadOnly, &error);
            if (!m_db.isOpen())
                return fail(error);
            m_readOnly = true;
            record(DiagnosticLevel::Error, "activity_database_newer_version",
                   {{QStringLiteral("found_version"), QString::number(result.foundVersion)},
                    {QStringLiteral("known_version"), QString::number(migrations().size())}});
            return true;
        }

        // SQLite opens a write-protected file for reading even when writing was asked for, so the
        // mode actually obtained is checked.
        if (m_db.isReadOnly()) {
            m_readOnly = true;
            record(DiagnosticLevel::Error, "activity_database_read_only",
                   {{QStringLiteral("reason"), QStringLiteral("write_protected")}});
            return true;
        }

        record(DiagnosticLevel::Info, "activity_database_ready");
        return true;
    }
    // Not reached in practice, since each path of the second pass returns.
    return false;
}

// Renames the damaged database to a free name such as activity.sqlite.corrupt-20240501-003000. The
// caller must have closed m_db. True means m_path is free for a new file.
bool ActivityStore::setAsideCorruptFile(const sqlite::Error& cause)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString base = m_path + QStringLiteral(".corrupt-") + stamp;
    // The stamp counts whole seconds, so a second file in the same second gets "-2", the next
    // "-3". A leftover journal also blocks a name, because SQLite would pair it with the copy put
    // there.
    for (int n = 2; QFileInfo::exists(base) || QFileInfo::exists(base + QStringLiteral("-journal")); ++n)
        base = m_path + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);

    // The file itself first; its companions follow under the same new name, so a hot journal
    // is never rolled into the fresh database and the kept copy stays whole.
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(base).constData()) != 0) {
        DiagnosticMetadata metadata = withError({}, cause);
        metadata[QStringLiteral("reason")] = QStringLiteral("corrupt_file_not_moved");
        metadata[QStringLiteral("rename_errno")] = QString::number(errno);
        record(DiagnosticLevel::Error, "activity_database_initialization_failed", metadata);
        // The damaged file keeps its name and the caller gives up, leaving the store without a
        // database.
        return false;
    }
    // SQLite finds these files by the database name plus a suffix, so the suffix has to stay at
    // the end of the new name.
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        const QString from = m_path + QLatin1String(companion);
        if (QFileInfo::exists(from))
            ::rename(QFile::encodeName(from).constData(), QFile::encodeName(base + QLatin1String(companion)).constData());
    }
    record(DiagnosticLevel::Error, "activity_database_corrupt_set_aside",
           withError({{QStringLiteral("moved_to"), QFileInfo(base).fileName()}}, cause));
    return true;
}

// Counts calendar days in local time, so 31 March 09:00 gives 1 March 09:00 even if the clocks
// changed in between and the span is not exactly 720 hours.
QDateTime ActivityStore::cutoff() const
{
    const QDateTime cut = m_clock().toLocalTime().addDays(-windowDays);
    // With an invalid clock value the cut-off falls back to the year 1, so prune() removes no
    // ordinary row and recent() shows them all.
    if (!cut.isValid())
        return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return cut;
}

// Stamps the record with the store's own clock. The caller is not told of a failure; it appears
// only in the diagnostic log.
void ActivityStore::add(ActivityType type, const QString& title, const QString& detail, const QString& status,
                        const QStringList& paths)
{
    const QString raw = activityTypeRawValue(type);
    std::lock_guard lock(m_mutex);
    if (!m_db.isOpen() || m_readOnly) {
        record(DiagnosticLevel::Error, "activity_log_write_skipped",
               {{QStringLiteral("reason"),
                 m_db.isOpen() ? QStringLiteral("database_read_only") : QStringLiteral("database_unavailable")}});
        return;
    }

    sqlite::Transaction transaction(m_db);
    bool ok = transaction.isActive();
    if (ok) {
        sqlite::Statement insert = m_db.prepare(QStringLiteral(
            "INSERT INTO activity_log (type, title, detail, timestamp, status, paths) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
        // Stops at the first step that fails, so lastError() below describes that step. Parameters
        // count from 1 and must match ?1 to ?6, while the columns in recent() count from 0.
        ok = insert.isValid() && insert.bind(1, raw) && insert.bind(2, title) && insert.bind(3, detail)
            && insert.bind(4, timestampText(m_clock())) && insert.bind(5, status) && insert.bind(6, encodePaths(paths))
            && insert.exec();
    }
    if (ok)
        ok = transaction.commit();
    if (!ok) {
        // The transaction is still in scope here, so its destructor runs only after the error has
        // been read.
        record(DiagnosticLevel::Error, "activity_log_write_failed",
               withError({{QStringLiteral("type"), raw}}, m_db.lastError()));
        return;
    }
    record(DiagnosticLevel::Debug, "activity_log_written",
           {{QStringLiteral("type"), raw}, {QStringLiteral("path_count"), QString::number(paths.size())}});
}

// Also works on a read-only database. The filter includes a record exactly at the cut-off, and
// prune() deletes only those before it, so the two never disagree about a row.
std::vector<ActivityLog> ActivityStore::recent()
{
    const QString since = timestampText(cutoff());
    std::lock_guard lock(m_mutex);
    if (!m_db.isOpen())
        return {};
    sqlite::Statement select = m_db.prepare(
        QStringLiteral("SELECT id, type, title, detail, timestamp, status, paths FROM activity_log "
                       "WHERE timestamp >= ?1 ORDER BY timestamp DESC"));
    std::vector<ActivityLog> logs;
    bool ok = select.isValid() && select.bind(1, since);
    while (ok) {
        const auto step = select.step();
        if (step == sqlite::Statement::Step::Done)
            break;
        if (step == sqlite::Statement::Step::Failed) {
            ok = false;
            break;
        }
        ActivityLog log;
        log.id = select.columnInt64(0);
        log.type = select.columnText(1);
        log.title = select.columnText(2);
        log.detail = select.columnText(3);
        // A timestamp that cannot be parsed leaves this field invalid, but the row is still
        // returned.
        log.timestamp = timestampFromText(select.columnText(4));
        log.status = select.columnText(5);
        // An adopted table may have a paths column of its own that allows NULL, since the
        // migration only checks that the column exists.
        log.paths = select.columnIsNull(6) ? QStringLiteral("[]") : select.columnText(6);
        logs.push_back(std::move(log));
    }
    if (!ok) {
        record(DiagnosticLevel::Error, "activity_log_read_failed", withError({}, m_db.lastError()));
        // Rows read before the failure are dropped, so a partial history is not taken for the
        // whole one.
        return {};
    }
    return logs;
}

// Returns true once the deletion is committed, even if the table was empty.
bool ActivityStore::deleteAll()
{
    std::lock_guard lock(m_mutex);
    if (!m_db.isOpen())
        return false;
    if (m_readOnly) {
        record(DiagnosticLevel::Error, "activity_log_clear_failed",
               {{QStringLiteral("reason"), QStringLiteral("database_read_only")}});
        return false;
    }
    sqlite::Transaction transaction(m_db);
    sqlite::Statement remove;
    bool ok = transaction.isActive();
    if (ok) {
        remove = m_db.prepare(QStringLiteral("DELETE FROM activity_log"));
        ok = remove.isValid() && remove.exec();
    }
    // Read straight after the DELETE, because SQLite's count belongs to the latest changing
    // statement.
    const int deleted = ok ? m_db.changes() : 0;
    if (ok)
        ok = transaction.commit();
    if (!ok) {
        record(DiagnosticLevel::Error, "activity_log_clear_failed", withError({}, m_db.lastError()));
        return false;
    }
    record(DiagnosticLevel::Notice, "activity_log_cleared", {{QStringLiteral("deleted_count"), QString::number(deleted)}});
    return true;
}

// Takes the mutex itself, so it must not be called from a method that already holds it.
void ActivityStore::prune()
{
    const QString before = timestampText(cutoff());
    std::lock_guard lock(m_mutex);
    if (!m_db.isOpen() || m_readOnly)
        return;
    sqlite::Transaction transaction(m_db);
    bool ok = transaction.isActive();
    int deleted = 0;
    if (ok) {
        sqlite::Statement remove = m_db.prepare(QStringLiteral("DELETE FROM activity_log WHERE timestamp < ?1"));
        ok = remove.isValid() && remove.bind(1, before) && remove.exec();
        deleted = ok ? m_db.changes() : 0;
    }
    if (ok)
        ok = transaction.commit();
    if (!ok) {
        record(DiagnosticLevel::Error, "activity_log_prune_failed", withError({}, m_db.lastError()));
        return;
    }
    // A run that removes nothing leaves no log entry.
    if (deleted > 0)
        record(DiagnosticLevel::Info, "activity_log_pruned", {{QStringLiteral("deleted_count"), QString::number(deleted)}});
}

}  // namespace hl
