// Reading and deleting in Chromium-family History and Cookies databases.
#include "ChromiumStore.h"

#include "HostNormalize.h"

#include <QHash>

#include <limits>

namespace hl::ChromiumStore {
namespace {

struct Counted {
    HostNormalize::HistoryLocation location;
    std::int64_t visits = 0;
};

QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

template <class Reader>
Fallible<QList<PrivacyRecord>> onFile(const QString& dbPath, SQLiteLite::Access access, const QString& home,
                                      Reader&& reader)
{
    auto db = SQLiteLite::open(dbPath, access, home);
    if (!db.ok())
        return db.error();
    return reader(db.value());
}

// The `urls` rows whose history key is in `keys`, as integer ids in row order.
Fallible<QList<qint64>> matchingURLIDs(SQLiteLite& db, const QSet<QString>& keys)
{
    QList<qint64> ids;
    const auto error = db.each(QStringLiteral("SELECT id, url FROM urls"), {}, [&](const sqlite::Statement& row) {
        const auto location = HostNormalize::historyLocation(row.columnText(1));
        if (!location || !keys.contains(location->key))
            return;
        if (const auto id = decimalId(row.columnText(0)))
            ids << *id;
    });
    if (error)
        return *error;
    return ids;
}

const QChar keySeparator(0x1F);

// The statement that reads every download with what tells it from another, or one row, by id,
// when `oneRow`: id, target path, guid, start time. Older databases lack the last two columns;
// they are read as NULL then.
Fallible<QString> downloadsQuery(SQLiteLite& db, bool oneRow)
{
    bool guid = false;
    bool startTime = false;
    const auto error = db.each(QStringLiteral("SELECT name FROM pragma_table_info('downloads')"), {},
                               [&](const sqlite::Statement& row) {
                                   const QString name = row.columnText(0);
                                   guid = guid || name == QLatin1String("guid");
                                   startTime = startTime || name == QLatin1String("start_time");
                               });
    if (error)
        return *error;
    return QStringLiteral("SELECT id, target_path, %1, %2 FROM downloads %3")
        .arg(guid ? QStringLiteral("guid") : QStringLiteral("NULL"), startTime ? QStringLiteral("start_time") : QStringLiteral("NULL"),
             oneRow ? QStringLiteral("WHERE id = ?1") : QStringLiteral("ORDER BY id DESC"));
}

// The key of the download in a row of downloadsQuery.
QString downloadKey(const sqlite::Statement& row)
{
    const QString id = row.columnText(0);
    const QString guid = row.columnText(2);
    if (!guid.isEmpty())
        return id + keySeparator + u'g' + guid;
    return id + keySeparator + u't' + row.columnText(3) + keySeparator + row.columnText(1);
}

QList<QVariantList> valueSets(const QList<qint64>& ids)
{
    QList<QVariantList> sets;
    sets.reserve(ids.size());
    for (qint64 id : ids)
        sets << QVariantList{id};
    return sets;
}

}  // namespace

std::optional<qint64> decimalId(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number: its range reaches one further than the positive one.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

Fallible<QList<PrivacyRecord>> readVisitedLocations(SQLiteLite& db, Browser browser, const QString& visitedItems)
{
    // Visits are counted per item inside SQLite and only the items come over, once each: the
    // visits themselves, hundreds of thousands in a long-used profile, never leave the library.
    QHash<QString, Counted> byKey;
    const auto error = db.each(visitedItems, {}, [&](const sqlite::Statement& row) {
        const auto location = HostNormalize::historyLocation(row.columnText(0));
        if (!location)
            return;
        auto it = byKey.find(location->key);
        if (it == byKey.end())
            it = byKey.insert(location->key, Counted{*location, 0});
        it->visits += row.columnInt64(1);
    });
    if (error)
        return *error;
    QList<PrivacyRecord> records;
    records.reserve(byKey.size());
    for (const Counted& counted : std::as_const(byKey))
        records << PrivacyRecord{browser, PrivacyKind::history, counted.location.key, counted.location.title,
                                 counted.location.subtitle, counted.visits};
    PrivacyRecords::sortByTitle(records);
    return records;
}

Fallible<QList<PrivacyRecord>> readHistory(SQLiteLite& db, Browser browser)
{
    return readVisitedLocations(db, browser,
                                QStringLiteral("SELECT urls.url, counted.visits FROM (SELECT url, COUNT(*) AS visits FROM visits"
                                               " GROUP BY url) AS counted JOIN urls ON urls.id = counted.url"));
}

Fallible<QList<PrivacyRecord>> readDownloads(SQLiteLite& db, Browser browser)
{
    const auto query = downloadsQuery(db, false);
    if (!query.ok())
        return query.error();
    QList<PrivacyRecord> records;
    const auto error = db.each(query.value(), {}, [&](const sqlite::Statement& row) {
        const QString path = row.columnText(1);
        const QString name = lastPathComponent(path);
        records << PrivacyRecord{browser, PrivacyKind::downloads, downloadKey(row), name.isEmpty() ? path : name, path, 1};
    });
    if (error)
        return *error;
    return records;
}

Fallible<QList<PrivacyRecord>> readCookies(SQLiteLite& db, Browser browser)
{
    QHash<QString, std::int64_t> counts;
    const auto error = db.each(QStringLiteral("SELECT host_key, COUNT(*) FROM cookies GROUP BY host_key"), {},
                               [&](const sqlite::Statement& row) {
                                   if (const auto host = HostNormalize::hostFromCookieKey(row.columnText(0)))
                                       counts[*host] += row.columnInt64(1);
                               });
    if (error)
        return *error;
    return PrivacyAggregate::byHost(browser, PrivacyKind::cookies, counts);
}

Fallible<QList<PrivacyRecord>> readHistory(const QString& dbPath, Browser browser, SQLiteLite::Access access,
                                           const QString& home)
{
    return onFile(dbPath, access, home, [browser](SQLiteLite& db) { return readHistory(db, browser); });
}

Fallible<QList<PrivacyRecord>> readDownloads(const QString& dbPath, Browser browser, SQLiteLite::Access access,
                                             const QString& home)
{
    return onFile(dbPath, access, home, [browser](SQLiteLite& db) { return readDownloads(db, browser); });
}

Fallible<QList<PrivacyRecord>> readCookies(const QString& dbPath, Browser browser, SQLiteLite::Access access,
                                           const QString& home)
{
    return onFile(dbPath, access, home, [browser](SQLiteLite& db) { return readCookies(db, browser); });
}

std::optional<PrivacyError> deleteHistory(const QString& dbPath, const QSet<QString>& keys, const QString& home)
{
    auto db = SQLiteLite::open(dbPath, SQLiteLite::Access::ReadWrite, home);
    if (!db.ok())
        return db.error();
    SQLiteLite& connection = db.value();
    const auto ids = matchingURLIDs(connection, keys);
    if (!ids.ok())
        return ids.error();
    if (ids.value().isEmpty())
        return std::nullopt;
    const QList<QVariantList> sets = valueSets(ids.value());
    return connection.transaction([&]() -> std::optional<PrivacyError> {
        auto exists = [&](const QString& table) { return connection.tableExists(table); };
        const auto visitSource = exists(QStringLiteral("visit_source"));
        if (!visitSource.ok())
            return visitSource.error();
        if (visitSource.value())
            if (auto e = connection.execEach(
                    QStringLiteral("DELETE FROM visit_source WHERE id IN (SELECT id FROM visits WHERE url = ?1)"), sets))
                return e;
        if (auto e = connection.execEach(QStringLiteral("DELETE FROM visits WHERE url = ?1"), sets))
            return e;
        const auto keywords = exists(QStringLiteral("keyword_search_terms"));
        if (!keywords.ok())
            return keywords.error();
        if (keywords.value())
            if (auto e = connection.execEach(QStringLiteral("DELETE FROM keyword_search_terms WHERE url_id = ?1"), sets))
                return e;
        const auto segments = exists(QStringLiteral("segments"));
        if (!segments.ok())
            return segments.error();
        if (segments.value()) {
            const auto usage = exists(QStringLiteral("segment_usage"));
            if (!usage.ok())
                return usage.error();
            if (usage.value())
                if (auto e = connection.execEach(
                        QStringLiteral("DELETE FROM segment_usage WHERE segment_id IN (SELECT id FROM segments WHERE url_id = ?1)"),
                        sets))
                    return e;
            if (auto e = connection.execEach(QStringLiteral("DELETE FROM segments WHERE url_id = ?1"), sets))
                return e;
        }
        return connection.execEach(QStringLiteral("DELETE FROM urls WHERE id = ?1"), sets);
    });
}

Fallible<QSet<QString>> deleteDownloads(const QString& dbPath, const QSet<QString>& keys, const QString& home)
{
    QSet<QString> leftAlone;
    QList<std::pair<qint64, QString>> wanted;
    for (const QString& key : keys) {
        const qsizetype separator = key.indexOf(keySeparator);
        const auto id = separator < 0 ? std::nullopt : decimalId(key.left(separator));
        if (id)
            wanted.append({*id, key});
        else
            leftAlone.insert(key);
    }
    if (wanted.isEmpty())
        return leftAlone;
    auto db = SQLiteLite::open(dbPath, SQLiteLite::Access::ReadWrite, home);
    if (!db.ok())
        return db.error();
    SQLiteLite& connection = db.value();
    const auto error = connection.transaction([&]() -> std::optional<PrivacyError> {
        // Compared inside the transaction, so the rows cannot change between the check and
        // the deletion.
        const auto query = downloadsQuery(connection, true);
        if (!query.ok())
            return query.error();
        QList<qint64> matching;
        for (const auto& [id, key] : std::as_const(wanted)) {
            bool found = false;
            QString now;
            if (auto e = connection.each(query.value(), {id}, [&](const sqlite::Statement& row) {
                    found = true;
                    now = downloadKey(row);
                }))
                return e;
            // The row was found by the id's value; what follows the id must be the same.
            if (found && QStringView(now).mid(now.indexOf(keySeparator)) == QStringView(key).mid(key.indexOf(keySeparator)))
                matching << id;
            else if (found)
                leftAlone.insert(key);
        }
        const QList<QVariantList> sets = valueSets(matching);
        // Not tested for: a History without URL chains is not one this code knows, and the
        // statement's failure rolls the whole deletion back.
        if (auto e = connection.execEach(QStringLiteral("DELETE FROM downloads_url_chains WHERE id = ?1"), sets))
            return e;
        return connection.execEach(QStringLiteral("DELETE FROM downloads WHERE id = ?1"), sets);
    });
    if (error)
        return *error;
    return leftAlone;
}

std::optional<PrivacyError> deleteCookies(const QString& dbPath, const QSet<QString>& hosts, const QString& home)
{
    auto db = SQLiteLite::open(dbPath, SQLiteLite::Access::ReadWrite, home);
    if (!db.ok())
        return db.error();
    SQLiteLite& connection = db.value();
    return connection.transaction([&]() -> std::optional<PrivacyError> {
        // The stored keys as they are, whatever their case or number of leading dots: each one
        // that stands for a chosen host goes, so none is left behind to fail the record again.
        QList<QVariantList> stored;
        const auto error = connection.each(QStringLiteral("SELECT DISTINCT host_key FROM cookies"), {},
                                           [&](const sqlite::Statement& row) {
                                               const QString key = row.columnText(0);
                                               const auto host = HostNormalize::hostFromCookieKey(key);
                                               if (host && hosts.contains(*host))
                                                   stored << QVariantList{key};
                                           });
        if (error)
            return error;
        return connection.execEach(QStringLiteral("DELETE FROM cookies WHERE host_key = ?1"), stored);
    });
}

}  // namespace hl::ChromiumStore
