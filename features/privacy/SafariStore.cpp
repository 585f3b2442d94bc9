// Safari's history database and download list.
#include "SafariStore.h"

#include "ChromiumStore.h"
#include "HostNormalize.h"

#include "core/PosixIO.h"
#include "core/PropertyList.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <bit>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace hl::SafariStore {
namespace {

// Turns Safari's history database and download plist into records, and removes the entries whose
// keys a caller picked. History is read by ChromiumStore::readVisitedLocations with Safari's
// queries, and deleted by collecting the ids of matching urls and clearing the tables in one
// transaction. A download is known by a hash of its whole content: readDownloads() groups entries
// by it, and deleteDownloads() computes it again to decide what to keep. loadDownloads() is the
// single way into the plist, so its checks on the file and its shape hold for both.
std::string homeOf(const QString& home)
{
    return QFile::encodeName(home.isEmpty() ? UserPaths::home() : home).toStdString();
}

PrivacyError listError(const QString& what) { return {QStringLiteral("SafariDownloads"), 1, what}; }

}  // namespace

// The queries are passed by position: the bounds of visits and then items, the items of an id
// range, the visits of a rowid range. On empty tables the first still returns one row, with NULL
// bounds, and BETWEEN takes in both ends of a range.
Fallible<QList<PrivacyRecord>> readHistory(SQLiteLite& db)
{
    return ChromiumStore::readVisitedLocations(
        db, Browser::safari,
        {QStringLiteral("SELECT (SELECT min(rowid) FROM history_visits), (SELECT max(rowid) FROM history_visits),"
                        " (SELECT min(id) FROM history_items), (SELECT max(id) FROM history_items)"),
         QStringLiteral("SELECT id, url FROM history_items WHERE id BETWEEN ?1 AND ?2"),
         QStringLiteral("SELECT history_item FROM history_visits WHERE rowid BETWEEN ?1 AND ?2")});
}

// An empty home is passed on as it is, which skips the walk in SQLiteLite::open(). The scan's
// temporary copy is read that way, the live file with its home.
Fallible<QList<PrivacyRecord>> readHistory(const QString& dbPath, SQLiteLite::Access access, const QString& home)
{
    auto db = SQLiteLite::open(dbPath, access, home);
    if (!db.ok())
        return db.error();
    return readHistory(db.value());
}

// A key is computed from a url by code, not stored in the table, so every item is read and its key
// worked out here. Several rows may share one key, and all of them go.
std::optional<PrivacyError> deleteHistory(const QString& dbPath, const QSet<QString>& keys, const QString& home)
{
    auto db = SQLiteLite::open(dbPath, SQLiteLite::Access::ReadWrite, home);
    if (!db.ok())
        return db.error();
    SQLiteLite& connection = db.value();
    QList<QVariantList> ids;
    const auto error = connection.each(QStringLiteral("SELECT id, url FROM history_items"), {},
                                       [&](const sqlite::Statement& row) {
                                           const auto location = HostNormalize::historyLocation(row.columnText(1));
                                           // A url that yields no location has no key to match, so
                                           // its row stays.
                                           if (!location || !keys.contains(location->key))
                                               return;
                                           if (const auto id = ChromiumStore::decimalId(row.columnText(0)))
                                               ids << QVariantList{*id};
                                       });
    if (error)
        return error;
    // With no match the call succeeds without ever asking for the write lock.
    if (ids.isEmpty())
        return std::nullopt;
    return connection.transaction([&]() -> std::optional<PrivacyError> {
        // A DELETE on a table that does not exist fails to prepare, and that would roll back the
        // whole deletion, so the table is looked up first.
        const auto tags = connection.tableExists(QStringLiteral("history_items_to_tags"));
        if (!tags.ok())
            return tags.error();
        if (tags.value())
            if (auto e = connection.execEach(QStringLiteral("DELETE FROM history_items_to_tags WHERE history_item = ?1"), ids))
                return e;
        // The visits go before the items they refer to, so no step leaves a visit pointing at a
        // deleted item.
        if (auto e = connection.execEach(QStringLiteral("DELETE FROM history_visits WHERE history_item = ?1"), ids))
            return e;
        return connection.execEach(QStringLiteral("DELETE FROM history_items WHERE id = ?1"), ids);
    });
}

Fallible<DownloadList> loadDownloads(const QString& plistPath, const QString& home)
{
    // Non-blocking and size-checked before reading: a FIFO or a huge file under the list's
    // name must neither hold the scan nor fill the memory.
    PosixIO::UniqueFd fd(TreeWalk::openWithoutLinks(QFile::encodeName(plistPath).toStdString(),
                                                    O_RDONLY | O_NONBLOCK | O_CLOEXEC, homeOf(home)));
    if (!fd.valid())
        return PrivacyError::posix(errno, QStringLiteral("Downloads.plist"));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return PrivacyError::posix(errno, QStringLiteral("Downloads.plist"));
    if (!S_ISREG(st.st_mode))
        return listError(QStringLiteral("not a regular file"));
    if (st.st_size > PropertyList::defaultMaxFileBytes)
        return listError(QStringLiteral("too large"));
    // Asks for one byte more than the limit: a file that grew after fstat then shows up as too
    // large instead of being parsed cut short.
    const auto bytes = PosixIO::readUpTo(fd.get(), qsizetype(PropertyList::defaultMaxFileBytes) + 1, 0);
    if (!bytes)
        return PrivacyError::posix(errno ? errno : EIO, QStringLiteral("Downloads.plist"));
    if (bytes->size() > PropertyList::defaultMaxFileBytes)
        return listError(QStringLiteral("too large"));
    const auto parsed = PropertyList::parse(*bytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return listError(QStringLiteral("not a dictionary"));
    DownloadList list;
    list.root = parsed->toMap();
    // Binary property lists start with these bytes. The form is remembered so that a rewrite keeps
    // it.
    list.binary = bytes->startsWith("bplist");
    list.bytes = *bytes;
    const QVariant history = list.root.value(QStringLiteral("DownloadHistory"));
    // A missing key gives an invalid variant and fails this test just like a wrong type; an empty
    // list passes.
    if (history.typeId() != QMetaType::QVariantList)
        return listError(QStringLiteral("no download list"));
    list.entries = history.toList();
    // One odd entry rejects the whole list, so later code can treat each entry as a map.
    for (const QVariant& entry : std::as_const(list.entries))
        if (entry.typeId() != QMetaType::QVariantMap)
            return listError(QStringLiteral("an entry is not a dictionary"));
    return list;
}

namespace {

// Feeds `value` to `hash` so that equal values, and only they, give equal bytes: every value is
// tagged with its type, every text, data and container with its length, reals with their bits
// (a negative zero and each NaN apart). The binary writer cannot stand in for this: it shares
// equal data values only when their addresses happen to meet in its table, so one entry would
// give other bytes, and another key, from one reading to the next.
void feedKey(QCryptographicHash& hash, const QVariant& value)
{
    // Writes the tag and then the value with its highest byte first, whatever the machine's own
    // order: true becomes 'b', seven zero bytes and a 1.
    const auto number = [&](char tag, quint64 bits) {
        char bytes[9] = {tag};
        for (int i = 0; i < 8; ++i)
            bytes[1 + i] = char((bits >> (8 * (7 - i))) & 0xFF);
        hash.addData(QByteArrayView(bytes, 9));
    };
    // The length goes in front so that neighbours cannot run together: "ab", "c" and "a", "bc"
    // join to the same letters but differ in their lengths. It counts bytes, not characters.
    const auto block = [&](char tag, QByteArrayView bytes) {
        number(tag, quint64(bytes.size()));
        hash.addData(bytes);
    };
    // The id of this type is only known at run time, so it cannot be a case label below.
    if (value.typeId() == qMetaTypeId<PropertyList::Uid>())
        return number('u', value.value<PropertyList::Uid>().value);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return number('b', value.toBool() ? 1 : 0);
    // Unsigned and signed numbers have tags of their own, so a 5 of one type does not equal a 5 of
    // the other.
    case QMetaType::ULongLong:
        return number('U', value.toULongLong());
    case QMetaType::LongLong:
        return number('i', quint64(value.toLongLong()));
    case QMetaType::Double:
        return number('r', std::bit_cast<quint64>(value.toDouble()));
    case QMetaType::QString:
        return block('s', value.toString().toUtf8());
    case QMetaType::QByteArray:
        return block('d', value.toByteArray());
    case QMetaType::QDateTime:
        return number('t', quint64(value.toDateTime().toMSecsSinceEpoch()));
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        // The count marks where a nested list ends: [[1], 2] starts with counts 2 and 1, [[1, 2]]
        // with 1 and 2, though the numbers inside follow in the same order.
        number('a', quint64(list.size()));
        for (const QVariant& item : list)
            feedKey(hash, item);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        number('m', quint64(map.size()));
        // QVariantMap is walked in key order, so the order of the keys in the file does not affect
        // the hash.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            block('k', it.key().toUtf8());
            feedKey(hash, it.value());
        }
        return;
    }
    default:
        // The reader gives none other; should one come, its text keeps it apart from others.
        number('n', quint64(value.typeId()));
        return block('x', value.toString().toUtf8());
    }
}

}  // namespace

// Gives 64 hex digits. A change to any value in the entry gives another key, so an entry altered
// since the scan no longer matches and is kept.
QString downloadKey(const QVariant& entry)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    feedKey(hash, entry);
    return QString::fromLatin1(hash.result().toHex());
}

QList<PrivacyRecord> readDownloads(const QString& plistPath, const QString& home)
{
    const auto list = loadDownloads(plistPath, home);
    if (!list.ok())
        return {};
    QList<PrivacyRecord> records;
    QHash<QString, qsizetype> at;
    for (const QVariant& entry : list.value().entries) {
        const QString key = downloadKey(entry);
        // Equal entries share one record: three of them give a single record with a relatedCount
        // of 3, and deleting its key removes all three.
        if (const auto it = at.constFind(key); it != at.constEnd()) {
            ++records[*it].relatedCount;
            continue;
        }
        const QVariant pathValue = entry.toMap().value(QStringLiteral("DownloadEntryPath"));
        const QString path = pathValue.typeId() == QMetaType::QString ? pathValue.toString() : QString();
        // "/a/b.zip" is titled "b.zip"; "/a/b/" has no file name and shows the whole path; an
        // entry without a path gets the fixed text.
        QString title = QFileInfo(path).fileName();
        if (title.isEmpty())
            title = path;
        if (title.isEmpty())
            title = QStringLiteral("下载记录");
        // The size before the append is the index the new record is about to get.
        at.insert(key, records.size());
        records << PrivacyRecord{Browser::safari, PrivacyKind::downloads, key, title, path, 1};
    }
    return records;
}

std::optional<PrivacyError> deleteDownloads(const QString& plistPath, const QSet<QString>& keys, const QString& home)
{
    auto list = loadDownloads(plistPath, home);
    if (!list.ok())
        return list.error();
    QVariantList kept;
    for (const QVariant& entry : list.value().entries)
        if (!keys.contains(downloadKey(entry)))
            kept << entry;
    // Nothing matched, so the file is left untouched and the call counts as a success.
    if (kept.size() == list.value().entries.size())
        return std::nullopt;
    // The kept entries and the other keys are written from what was read: a date or a number
    // read short of what the file holds would come back changed, so such a list is not written
    // at all.
    if (!PropertyList::rewritesExactly(list.value().bytes))
        return listError(QStringLiteral("a value in the list cannot be written back exactly"));
    // Starts from the full dictionary, so only the download list changes and the other keys are
    // written back with it.
    QVariantMap root = list.value().root;
    root.insert(QStringLiteral("DownloadHistory"), kept);
    const QByteArray bytes = list.value().binary ? PropertyList::toBinary(root) : PropertyList::toXml(root);
    if (bytes.isEmpty())
        return listError(QStringLiteral("could not encode the list"));

    // The new file replaces the list itself, never what a link put in its place would name.
    PosixIO::UniqueFd fd(TreeWalk::openWithoutLinks(QFile::encodeName(plistPath).toStdString(), O_PATH | O_CLOEXEC,
                                                    homeOf(home)));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return listError(QStringLiteral("the list moved"));
    QSaveFile file(plistPath);
    if (!file.open(QIODevice::WriteOnly))
        return listError(file.errorString());
    // Set before commit(), so the new list already carries the old one's permissions when it takes
    // its place.
    file.setPermissions(QFile::permissions(plistPath));
    // QSaveFile writes to a temporary file and renames it on commit, so a short write or a failed
    // commit leaves the old list as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return listError(file.errorString());
    return std::nullopt;
}

}  // namespace hl::SafariStore
