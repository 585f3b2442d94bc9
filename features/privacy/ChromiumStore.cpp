// Reading and deleting in Chromium-family History and Cookies databases.
#include "ChromiumStore.h"

#include "HostNormalize.h"

#include <QHash>
#include <QThread>

#include <algorithm>
#include <limits>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hl::ChromiumStore {
namespace {

// A long history is counted in stretches of about this many visit rowids, at most this many
// side by side.
constexpr quint64 visitsPerStretch = 50'000;
// Signed because it is compared with the thread count of the machine, which is an int; the smaller
// of the two limits the stretches.
constexpr qint64 maxStretches = 4;

// Numbers by item id, 0 where none is set. Item ids are mostly dense from 1: between the
// lowest and highest of a history, where there are few enough to index an array, an array
// holds them; a hash table takes the ids outside that range or of a sparse history.
class IdTable {
public:
    IdTable() = default;
    // An empty range (`last` below `first`, such as 0 and -1) or one that is too wide leaves the
    // array empty, and every id then goes to the hash table. A range of 1 to 1000 gives 1000
    // slots.
    IdTable(qint64 first, qint64 last)
        : m_first(first)
    {
        // The distance is taken unsigned because the ids may lie further apart than a signed
        // number can tell. Being below the limit, it can take the added 1 without overflow.
        if (last >= first && quint64(last) - quint64(first) < denseLimit)
            m_dense.assign(size_t(quint64(last) - quint64(first) + 1), 0);
    }
    void add(qint64 id, qint64 amount)
    {
        if (qint64* slot = denseSlot(id))
            *slot += amount;
        else
            m_sparse[id] += amount;
    }
    // Replaces what was there, so of two values set for one id the later stays. A value of 0
    // cannot be told from an id that was not set.
    void set(qint64 id, qint64 value)
    {
        if (qint64* slot = denseSlot(id))
            *slot = value;
        else
            m_sparse[id] = value;
    }
    qint64 value(qint64 id) const
    {
        if (const qint64* slot = denseSlot(id))
            return *slot;
        // Looked up with find, as the [] operator would insert an entry for every id asked about.
        const auto it = m_sparse.find(id);
        return it == m_sparse.end() ? 0 : it->second;
    }
    // Visits the ids of the array in ascending order, then those of the hash table in no
    // particular order, so callers must not depend on the order. Zeros count as not set and are
    // passed over.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        // The id is rebuilt from its slot in unsigned arithmetic, which also holds for a negative
        // start: with -5 as the first id, slot 3 is id -2.
        for (size_t i = 0; i < m_dense.size(); ++i)
            if (m_dense[i] != 0)
                visit(qint64(quint64(m_first) + i), m_dense[i]);
        for (const auto& [id, amount] : m_sparse)
            if (amount != 0)
                visit(id, amount);
    }

private:
    // 2^21 ids: 16 MiB of numbers at most.
    static constexpr quint64 denseLimit = quint64(1) << 21;
    // The slot of an id in the array, or null when the id belongs in the hash table. With 10 as
    // the first id and 5 slots, ids 10 to 14 are slots 0 to 4, while 9 and 15 give null.
    const qint64* denseSlot(qint64 id) const
    {
        if (id < m_first)
            return nullptr;
        // With the id at or above the first one, the unsigned difference is the true distance,
        // even where a signed one would overflow.
        const quint64 offset = quint64(id) - quint64(m_first);
        return offset < m_dense.size() ? &m_dense[size_t(offset)] : nullptr;
    }
    // The constant version does the search; the constness it adds is taken off again, which is
    // allowed because this table is not constant here.
    qint64* denseSlot(qint64 id) { return const_cast<qint64*>(std::as_const(*this).denseSlot(id)); }

    qint64 m_first = 0;
    // Empty when the range was empty or too wide. Its size is fixed by the constructor, and
    // denseSlot uses it as the upper bound.
    std::vector<qint64> m_dense;
    std::unordered_map<qint64, qint64> m_sparse;
};

// A location with its visits. While the stretches are read the number stays 0; it is filled in at
// the end, when every item's location is known.
struct Counted {
    HostNormalize::HistoryLocation location;
    std::int64_t visits = 0;
};

// The last name of a path, trailing slashes ignored: "/a/b/" is cut to "/a/b" and gives "b". A
// path of slashes alone is cut to "/" and gives an empty text, for which readDownloads shows the
// whole path instead.
QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

// Opens the file and hands the connection to `reader`, which is not called when opening fails. The
// connection ends with this call, so the reader's result must not refer to it.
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
        // Many rows can share a key, since all web pages of one host have that host as their key;
        // one chosen record can therefore yield many ids. A URL without a location has no key and
        // cannot be chosen.
        const auto location = HostNormalize::historyLocation(row.columnText(1));
        if (!location || !keys.contains(location->key))
            return;
        // An id that is not a whole 64-bit number is skipped, so that no other row is deleted in
        // its place.
        if (const auto id = decimalId(row.columnText(0)))
            ids << *id;
    });
    // After a failed read the ids found so far are dropped, so a deletion does not work from half
    // a list.
    if (error)
        return *error;
    return ids;
}

// Stands between the parts of a download key. The id before it is digits with an optional sign, so
// the first separator in a key ends the id, even if the target path holds the same character.
const QChar keySeparator(0x1F);

// The statement that reads every download with what tells it from another, or one row, by id,
// when `oneRow`: id, target path, guid, start time. Older databases lack the last two columns;
// they are read as NULL then.
Fallible<QString> downloadsQuery(SQLiteLite& db, bool oneRow)
{
    bool guid = false;
    bool startTime = false;
    // Asked of the database because naming a missing column would make the whole query fail. A
    // table that does not exist lists no columns; the query built below then fails when it is run.
    const auto error = db.each(QStringLiteral("SELECT name FROM pragma_table_info('downloads')"), {},
                               [&](const sqlite::Statement& row) {
                                   const QString name = row.columnText(0);
                                   // Each row names one column, so what was found in an earlier
                                   // row is carried along.
                                   guid = guid || name == QLatin1String("guid");
                                   startTime = startTime || name == QLatin1String("start_time");
                               });
    if (error)
        return *error;
    // Missing columns are replaced, not left out, so the four positions stay the same for
    // downloadKey. Only fixed texts are put into the statement; the id is bound as ?1.
    return QStringLiteral("SELECT id, target_path, %1, %2 FROM downloads %3")
        .arg(guid ? QStringLiteral("guid") : QStringLiteral("NULL"), startTime ? QStringLiteral("start_time") : QStringLiteral("NULL"),
             oneRow ? QStringLiteral("WHERE id = ?1") : QStringLiteral("ORDER BY id DESC"));
}

// The key of the download in a row of downloadsQuery.
QString downloadKey(const sqlite::Statement& row)
{
    // With id 7 and guid "ab" the key is "7", the separator and "gab". Without a guid it is "7",
    // the separator, "t" and the start time, the separator and the path. The letters g and t keep
    // the two forms from being taken for each other.
    const QString id = row.columnText(0);
    const QString guid = row.columnText(2);
    if (!guid.isEmpty())
        return id + keySeparator + u'g' + guid;
    return id + keySeparator + u't' + row.columnText(3) + keySeparator + row.columnText(1);
}

// One set of a single bound value per id, the form in which execEach takes its parameters. No ids
// give no sets.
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
    // Catches both an empty text and a sign with nothing after it.
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number: its range reaches one further than the positive one.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, as overflow of a signed number is undefined. At
        // -922337203685477580 a further 8 still fits and gives the lowest 64-bit number; a further
        // 9 makes the bound -922337203685477579, and the text is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    // The lowest number has no positive counterpart: 9223372036854775808 is refused, while the
    // same digits after a minus sign are accepted.
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Works in three steps: find the bounds of both tables, read each stretch into its own tables,
// then join them. Visits and items are divided independently, so a visit's item is often read by
// another stretch; that is why visits are counted by item id first and given to locations last.
Fallible<QList<PrivacyRecord>> readVisitedLocations(SQLiteLite& db, Browser browser, const VisitTables& tables)
{
    // Items and visits are read in stretches of their ids, a long history in a private copy on
    // several connections side by side; visits are counted by item id, and the URL of each item
    // is placed once. The stretches meet by item id at the end.
    struct Stretch {
        // Both ends are included, so 0 to -1 is an empty range.
        qint64 firstVisit = 0, lastVisit = -1, firstItem = 0, lastItem = -1;
        // Covers the item ids of the whole history, not just this stretch's, because its visits
        // may be to any item.
        IdTable visitsOfItem;
        QList<Counted> locations;
        // The index in `locations` of each key, so that pages of one host share one entry.
        QHash<QString, qint32> locationOfKey;
        // Item id and index in this stretch's `locations`; the index means nothing in another
        // stretch.
        std::vector<std::pair<qint64, qint32>> itemLocations;
        std::optional<PrivacyError> error;
    };
    // Shared by all reader threads, so it changes nothing but the connection and the stretch it is
    // given. `tables` is only read.
    auto read = [&tables](SQLiteLite& connection, Stretch& stretch) {
        stretch.error = connection.each(tables.itemsBetween, {stretch.firstItem, stretch.lastItem}, [&](const sqlite::Statement& row) {
            if (row.columnType(0) != sqlite::Statement::Type::Integer)
                return;
            const auto location = HostNormalize::historyLocation(row.columnText(1));
            if (!location)
                return;
            auto it = stretch.locationOfKey.constFind(location->key);
            if (it == stretch.locationOfKey.cend()) {
                it = stretch.locationOfKey.insert(location->key, qint32(stretch.locations.size()));
                stretch.locations << Counted{*location, 0};
            }
            stretch.itemLocations.emplace_back(row.columnInt64(0), *it);
        });
        // Keeps the error of the items from being overwritten by the result of the visits.
        if (stretch.error)
            return;
        stretch.error = connection.each(tables.visitsBetween, {stretch.firstVisit, stretch.lastVisit}, [&](const sqlite::Statement& row) {
            // Only an integer meets an item's id; any other value matches no item.
            if (row.columnType(0) == sqlite::Statement::Type::Integer)
                stretch.visitsOfItem.add(row.columnInt64(0), 1);
        });
    };

    std::vector<Stretch> stretches;
    // Kept outside the reading because the final table of items needs the same range. They stay an
    // empty range when there is nothing to read.
    qint64 firstItem = 0, lastItem = -1;
    const auto error = db.reading([&]() -> std::optional<PrivacyError> {
        std::optional<qint64> firstVisit, lastVisit;
        if (auto e = db.each(tables.bounds, {}, [&](const sqlite::Statement& row) {
                // The lowest and highest of an empty table are NULL. Without visits or without
                // items there is nothing to count, so `firstVisit` stays unset, no stretch is made
                // and the result is an empty list.
                for (int c = 0; c < 4; ++c)
                    if (row.columnIsNull(c))
                        return;
                firstVisit = row.columnInt64(0);
                lastVisit = row.columnInt64(1);
                firstItem = row.columnInt64(2);
                lastItem = row.columnInt64(3);
            }))
            return e;
        if (!firstVisit)
            return std::nullopt;
        // Only a private copy is read on more than one connection: a live file could change
        // between their reads.
        const quint64 visitSpan = quint64(*lastVisit) - quint64(*firstVisit);
        // Spans are distances between ids, not numbers of rows: gaps left by deleted rows count
        // too. They are unsigned for the same reason as in IdTable.
        const quint64 itemSpan = quint64(lastItem) - quint64(firstItem);
        quint64 count = 1;
        // A span of 99,999 stays on one connection, 120,000 gives 2 stretches, and 1,000,000 would
        // give 20 but is held to 4, or to fewer where fewer threads are ideal.
        if (db.access() == SQLiteLite::Access::Copy && visitSpan >= 2 * visitsPerStretch)
            count = std::clamp<quint64>(visitSpan / visitsPerStretch, 1,
                                        quint64(std::min<qint64>(maxStretches, QThread::idealThreadCount())));
        // Sized once before any thread starts: the threads hold references to the elements, which
        // growing the vector would break.
        stretches.resize(size_t(count));
        for (quint64 i = 0; i < count; ++i) {
            Stretch& stretch = stretches[size_t(i)];
            const bool last = i + 1 == count;
            // The last stretch also takes the remainder of the division. Visits 1 to 120,001 have
            // a span of 120,000 and two stretches, 1 to 60,000 and 60,001 to 120,001, so no rowid
            // is read twice or missed.
            stretch.firstVisit = qint64(quint64(*firstVisit) + i * (visitSpan / count));
            stretch.lastVisit = last ? *lastVisit : qint64(quint64(*firstVisit) + (i + 1) * (visitSpan / count) - 1);
            // There may be fewer items than stretches. Items 1 to 3 over 4 stretches give a width
            // of 0: the first three ranges are 1 to 0, hence empty, and the last one reads 1 to 3.
            stretch.firstItem = qint64(quint64(firstItem) + i * (itemSpan / count));
            stretch.lastItem = last ? lastItem : qint64(quint64(firstItem) + (i + 1) * (itemSpan / count) - 1);
            stretch.visitsOfItem = IdTable(firstItem, lastItem);
        }
        if (count == 1) {
            read(db, stretches.front());
            return stretches.front().error;
        }
        std::vector<std::thread> readers;
        for (Stretch& stretch : stretches)
            readers.emplace_back([&db, &read, &stretch] {
                // Each thread reads through a connection of its own. A failure to open it is noted
                // in the stretch, as a thread has no result to return.
                auto connection = db.another();
                if (!connection.ok())
                    stretch.error = connection.error();
                else
                    read(connection.value(), stretch);
            });
        // All threads are waited for before any error is looked at, since they still use the
        // stretches and the lambda, and an unjoined thread would end the program when destroyed.
        for (std::thread& reader : readers)
            reader.join();
        // One failed stretch fails the whole reading; counts without its visits would look
        // complete but be too low.
        for (const Stretch& stretch : stretches)
            if (stretch.error)
                return stretch.error;
        return std::nullopt;
    });
    if (error)
        return *error;

    // Every item's place among the locations of all stretches, then every visit to its item's.
    QList<Counted> locations;
    // A host whose pages lie in several stretches has an entry in each of them; here they become
    // one.
    QHash<QString, qint32> locationOfKey;
    IdTable locationOfItem(firstItem, lastItem);
    for (const Stretch& stretch : stretches) {
        // Translates an index of this stretch into one of the merged list, by way of the key.
        std::vector<qint32> global(size_t(stretch.locations.size()));
        for (qsizetype i = 0; i < stretch.locations.size(); ++i) {
            const Counted& counted = stretch.locations[i];
            auto it = locationOfKey.constFind(counted.location.key);
            if (it == locationOfKey.cend()) {
                it = locationOfKey.insert(counted.location.key, qint32(locations.size()));
                locations << counted;
            }
            global[size_t(i)] = *it;
        }
        // Stored one higher, because 0 means that an item has no location: index 4 is kept as 5,
        // and 1 is taken off again when it is used.
        for (const auto& [item, local] : stretch.itemLocations)
            locationOfItem.set(item, global[size_t(local)] + 1);
    }
    // A loop of its own, as every item must have its place first: the visits of the first stretch
    // may be to items read by the last.
    for (const Stretch& stretch : stretches)
        stretch.visitsOfItem.forEach([&](qint64 item, qint64 visits) {
            // Drops visits to items that do not exist or whose URL gives no location.
            if (const qint64 place = locationOfItem.value(item))
                locations[place - 1].visits += visits;
        });
    QList<PrivacyRecord> records;
    // Leaves out locations whose items have no visits.
    for (const Counted& counted : std::as_const(locations))
        if (counted.visits > 0)
            records << PrivacyRecord{browser, PrivacyKind::history, counted.location.key, counted.location.title,
                                     counted.location.subtitle, counted.visits};
    PrivacyRecords::sortByTitle(records);
    return records;
}

Fallible<QList<PrivacyRecord>> readHistory(SQLiteLite& db, Browser browser)
{
    // In these tables the visited item is a row of `urls`, and the `url` column of a visit holds
    // its id, not an address. Each bound has its own subquery because SQLite can then take it from
    // the end of the tree instead of reading the whole table.
    return readVisitedLocations(db, browser,
                                {QStringLiteral("SELECT (SELECT min(rowid) FROM visits), (SELECT max(rowid) FROM visits),"
                                                " (SELECT min(id) FROM urls), (SELECT max(id) FROM urls)"),
                                 QStringLiteral("SELECT id, url FROM urls WHERE id BETWEEN ?1 AND ?2"),
                                 QStringLiteral("SELECT url FROM visits WHERE rowid BETWEEN ?1 AND ?2")});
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
        // Downloads are not merged: each row is one record with a count of 1.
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
                                   // The statement groups by the key as stored, so the counts of
                                   // its forms are added here: 3 cookies under ".h" and 2 under
                                   // "h" make 5 for "h". A key of nothing but dots names no host
                                   // and is left out.
                                   if (const auto host = HostNormalize::hostFromCookieKey(row.columnText(0)))
                                       counts[*host] += row.columnInt64(1);
                               });
    if (error)
        return *error;
    return PrivacyAggregate::byHost(browser, PrivacyKind::cookies, counts);
}

// The file versions differ from the ones above only in opening the connection themselves, through
// onFile.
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
    // Rows found by way of another table go before the rows that lead to them, and `urls` goes
    // last. An error returned from here fails the deletion as a whole.
    return connection.transaction([&]() -> std::optional<PrivacyError> {
        auto exists = [&](const QString& table) { return connection.tableExists(table); };
        // Tables that a database may lack are asked for first, since a statement on a missing
        // table would fail and undo the rest. `visits` and `urls` are required.
        const auto visitSource = exists(QStringLiteral("visit_source"));
        if (!visitSource.ok())
            return visitSource.error();
        // Must come before the visits are deleted, because the subquery finds these rows through
        // them.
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
            // The usage rows know only their segment, so they have to go while the segments still
            // tell which URL they belong to.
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
        // A key without a separator or with an unreadable id cannot name a row, so it is answered
        // as left alone instead of failing the others.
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
            // When no row has the id any more, this stays false and the key goes into neither
            // list: the download is already gone.
            bool found = false;
            QString now;
            // Reads the row as it is now and builds its key in the same way as readDownloads did.
            // A key of id 7 and guid A, where row 7 now has guid B, is left alone.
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
    // On failure the keys gathered so far are dropped along with the deletion; the caller gets the
    // error alone.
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
        // The keys are collected first and deleted once the reading has ended, so the table does
        // not change under the running query.
        const auto error = connection.each(QStringLiteral("SELECT DISTINCT host_key FROM cookies"), {},
                                           [&](const sqlite::Statement& row) {
                                               // The key is kept exactly as stored, because the
                                               // deletion compares it as it is. For the chosen host
                                               // "h", both ".h" and "H" are collected, each as its
                                               // own set.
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
