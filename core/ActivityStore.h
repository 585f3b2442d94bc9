// The activity history: one record per finished cleaning, uninstall or deletion, kept for
// 30 days in activity.sqlite in the program's Application Support folder.
#pragma once

#include "Sqlite.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace hl {

// The raw value is what the database stores and what the log screen's tag shows.
enum class ActivityType { Clean, Uninstall, Delete };

QString activityTypeRawValue(ActivityType type);
std::optional<ActivityType> activityTypeFromRawValue(const QString& raw);

// One record. title, detail and status are stored texts (LogText form), localized only when
// shown; paths is a JSON array of path strings.
struct ActivityLog {
    std::optional<std::int64_t> id;
    QString type;
    QString title;
    QString detail;
    QDateTime timestamp;
    QString status;
    QString paths = QStringLiteral("[]");

    // The paths text as a list; empty when it is not a JSON array of strings.
    QStringList pathList() const;
};

class ActivityStore {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int windowDays = 30;

    // `databasePath` empty means activity.sqlite in UserPaths::supportFolder(). Never fails
    // outwards: when the file cannot be opened or migrated the store works without a database.
    explicit ActivityStore(const QString& databasePath = {}, Clock clock = {});
    ~ActivityStore();
    ActivityStore(const ActivityStore&) = delete;
    ActivityStore& operator=(const ActivityStore&) = delete;

    static QString defaultDatabasePath();

    void add(ActivityType type, const QString& title, const QString& detail, const QString& status,
             const QStringList& paths = {});
    // Records at or after the cut-off, newest first.
    std::vector<ActivityLog> recent();
    bool deleteAll();
    void prune();

    bool isAvailable() const;
    // A database written by a newer version of the program is read but never changed.
    bool isReadOnly() const;
    QString databasePath() const { return m_path; }

    // Now minus 30 calendar days in the user's time zone, same clock time.
    QDateTime cutoff() const;

    // "yyyy-MM-dd HH:mm:ss.SSS" in UTC: the stored form, which sorts as text in time order.
    static QString timestampText(const QDateTime& time);
    static QDateTime timestampFromText(const QString& text);

private:
    bool openDatabase();
    bool setAsideCorruptFile(const sqlite::Error& cause);

    QString m_path;
    Clock m_clock;
    mutable std::mutex m_mutex;  // one database access at a time
    sqlite::Database m_db;
    bool m_readOnly = false;
};

}  // namespace hl
