// Small browser databases and profile folders built by the privacy tests: a Chromium-shaped
// History and Cookies, a Safari History.db and Downloads.plist, and the digests that tell
// whether a scan left a folder exactly as it was.
#pragma once

#include "core/PropertyList.h"
#include "core/Sqlite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

namespace hl::test {

// Runs statements (no values) on a database file, creating it.
inline void sql(const QString& path, const QString& statements)
{
    // SQLite creates a missing database file but not the folders above it, so they are made first.
    // The assertions here return from this helper alone; the calling test goes on with a failure
    // recorded.
    QDir().mkpath(QFileInfo(path).path());
    sqlite::Database db = sqlite::Database::open(path, sqlite::Database::Mode::ReadWriteCreate);
    ASSERT_TRUE(db.isOpen()) << path.toStdString();
    ASSERT_TRUE(db.execute(statements)) << db.lastError().message.toStdString();
}

// A statement with values bound in order.
inline void sqlBound(const QString& path, const QString& statement, const QVariantList& values)
{
    // Opened without the create mode, so the schema helpers must have built the file first. Each
    // call opens its own connection and closes it on return, which leaves no lock behind for the
    // code under test.
    sqlite::Database db = sqlite::Database::open(path, sqlite::Database::Mode::ReadWrite);
    ASSERT_TRUE(db.isOpen());
    sqlite::Statement st = db.prepare(statement);
    ASSERT_TRUE(st.isValid()) << db.lastError().message.toStdString();
    // SQLite numbers parameters from 1 and the list from 0, hence i + 1. Text is tested before
    // null, so a string is bound as text even when it is empty. An invalid QVariant becomes NULL,
    // and whatever else comes is bound as a 64-bit integer, so a fraction would be lost.
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].typeId() == QMetaType::QString)
            st.bind(i + 1, values[i].toString());
        else if (values[i].isNull())
            st.bindNull(i + 1);
        else
            st.bind(i + 1, std::int64_t(values[i].toLongLong()));
    }
    ASSERT_TRUE(st.exec()) << db.lastError().message.toStdString();
}

// One column of every row, as text.
inline QStringList column(const QString& path, const QString& query)
{
    // A step that fails ends the loop just as the last row does, so the caller then gets the rows
    // read up to that point. The validity check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    QStringList out;
    sqlite::Database db = sqlite::Database::open(path, sqlite::Database::Mode::ReadOnly);
    sqlite::Statement st = db.prepare(query);
    EXPECT_TRUE(st.isValid()) << db.lastError().message.toStdString();
    while (st.step() == sqlite::Statement::Step::Row)
        out << st.columnText(0);
    return out;
}

// A sound database answers with the single row "ok"; problems come as other rows, joined here by
// commas so that a failed comparison prints them.
inline QString integrity(const QString& path) { return column(path, QStringLiteral("PRAGMA integrity_check")).join(u','); }

// The tables of a Chromium History this program reads and deletes in.
inline void makeHistorySchema(const QString& path)
{
    // Plain CREATE TABLE fails on a table that exists, so this can run once per file. An
    // AUTOINCREMENT id is higher than those handed out before it, which is what lets addURL find
    // its new row by the highest id.
    sql(path, QStringLiteral(
                  "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR);"
                  "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT, url INTEGER NOT NULL, visit_time INTEGER);"
                  "CREATE INDEX visits_url_index ON visits (url);"
                  "CREATE TABLE visit_source(id INTEGER PRIMARY KEY, source INTEGER NOT NULL);"
                  "CREATE TABLE keyword_search_terms(keyword_id INTEGER NOT NULL, url_id INTEGER NOT NULL, term LONGVARCHAR);"
                  "CREATE TABLE segments(id INTEGER PRIMARY KEY, name VARCHAR, url_id INTEGER NON NULL);"
                  "CREATE TABLE segment_usage(id INTEGER PRIMARY KEY, segment_id INTEGER NOT NULL, visit_count INTEGER);"
                  "CREATE TABLE downloads(id INTEGER PRIMARY KEY, target_path LONGVARCHAR);"
                  "CREATE TABLE downloads_url_chains(id INTEGER NOT NULL, chain_index INTEGER NOT NULL, url LONGVARCHAR,"
                  " PRIMARY KEY (id, chain_index));"));
}

// A URL with `visits` visits, each with its visit_source row, plus a search term and a
// segment with its usage: every row the deletion must take with it.
inline qint64 addURL(const QString& path, const QString& url, int visits)
{
    sqlBound(path, QStringLiteral("INSERT INTO urls(url, title) VALUES (?1, 't')"), {url});
    // The insert ran on a connection that is already closed, so last_insert_rowid() would know
    // nothing of it. The highest id is the row just added, as long as nobody else writes to the
    // file.
    const qint64 id = column(path, QStringLiteral("SELECT max(id) FROM urls")).first().toLongLong();
    for (int i = 0; i < visits; ++i) {
        sqlBound(path, QStringLiteral("INSERT INTO visits(url, visit_time) VALUES (?1, ?2)"), {id, i});
        // visit_source shares its id with the visit it describes. The subquery picks the visit
        // inserted one line above, so the two statements must stay in this order and inside the
        // loop.
        sqlBound(path, QStringLiteral("INSERT INTO visit_source(id, source) VALUES ((SELECT max(id) FROM visits), 1)"), {});
    }
    sqlBound(path, QStringLiteral("INSERT INTO keyword_search_terms(keyword_id, url_id, term) VALUES (1, ?1, 'q')"), {id});
    sqlBound(path, QStringLiteral("INSERT INTO segments(name, url_id) VALUES ('s', ?1)"), {id});
    // The usage row hangs on the segment, not on the URL: a deletion has to go from url_id to the
    // segment and from there to here.
    sqlBound(path, QStringLiteral("INSERT INTO segment_usage(segment_id, visit_count) VALUES ((SELECT max(id) FROM segments), 1)"),
             {});
    return id;
}

// The caller chooses the id, and a repeated one breaks the primary key and fails the assertion. An
// invalid QVariant as target stores a NULL target_path, while an empty string stores empty text.
inline void addDownload(const QString& path, qint64 id, const QVariant& target)
{
    sqlBound(path, QStringLiteral("INSERT INTO downloads(id, target_path) VALUES (?1, ?2)"), {id, target});
    sqlBound(path, QStringLiteral("INSERT INTO downloads_url_chains(id, chain_index, url) VALUES (?1, 0, 'https://d.test/f')"),
             {id});
}

// The running number gives each cookie its own name, so a host listed twice makes two rows: {"a",
// "a"} becomes a/c0 and a/c1.
inline void makeCookies(const QString& path, const QStringList& hostKeys)
{
    sql(path, QStringLiteral("CREATE TABLE cookies(host_key TEXT NOT NULL, name TEXT NOT NULL, value TEXT);"));
    int n = 0;
    for (const QString& host : hostKeys)
        sqlBound(path, QStringLiteral("INSERT INTO cookies(host_key, name, value) VALUES (?1, ?2, 'v')"),
                 {host, QStringLiteral("c%1").arg(n++)});
}

// Safari's History.db: items, visits and (optionally) tag links.
inline void makeSafariHistory(const QString& path, bool withTags)
{
    // The url column is UNIQUE, so adding the same address twice fails in sqlBound instead of
    // making a second item.
    sql(path, QStringLiteral("CREATE TABLE history_items(id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE);"
                             "CREATE TABLE history_visits(id INTEGER PRIMARY KEY AUTOINCREMENT, history_item INTEGER NOT NULL);"));
    if (withTags)
        sql(path, QStringLiteral("CREATE TABLE history_items_to_tags(history_item INTEGER, tag_id INTEGER);"));
}

// Passing tagged needs a file built with withTags, because the link table is missing otherwise and
// the insert cannot be prepared.
inline qint64 addSafariItem(const QString& path, const QString& url, int visits, bool tagged)
{
    sqlBound(path, QStringLiteral("INSERT INTO history_items(url) VALUES (?1)"), {url});
    const qint64 id = column(path, QStringLiteral("SELECT max(id) FROM history_items")).first().toLongLong();
    for (int i = 0; i < visits; ++i)
        sqlBound(path, QStringLiteral("INSERT INTO history_visits(history_item) VALUES (?1)"), {id});
    if (tagged)
        sqlBound(path, QStringLiteral("INSERT INTO history_items_to_tags(history_item, tag_id) VALUES (?1, 7)"), {id});
    return id;
}

// With an invalid path the DownloadEntryPath key is left out altogether, which is different from
// an entry whose path is empty.
inline QVariantMap downloadEntry(const QVariant& path, const QString& identifier)
{
    QVariantMap entry{{QStringLiteral("DownloadEntryIdentifier"), identifier},
                      {QStringLiteral("DownloadEntryProgressBytesSoFar"), qlonglong(1234)}};
    if (path.isValid())
        entry.insert(QStringLiteral("DownloadEntryPath"), path);
    return entry;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    // Truncation replaces an earlier file whole, however long it was. The QFile is flushed and
    // closed on return, so the bytes are there for the next reader.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A missing or unreadable file gives the same empty array as an empty one; a test that must tell
// them apart has to check existence itself.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry below `folder` (relative name → SHA-256 of a file's bytes, "dir" for a folder).
inline QMap<QString, QByteArray> digests(const QString& folder)
{
    // A QMap keeps its keys sorted, so two snapshots compare equal whatever order the file system
    // lists the entries in. A folder that does not exist gives an empty map.
    QMap<QString, QByteArray> out;
    // Hidden and System bring in dot files and broken links, so leftovers of those kinds show up
    // as a difference too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        // The three bytes "dir" cannot equal a SHA-256 digest, which has 32, so a file replaced by
        // a folder of the same name is noticed. Modification times are not part of the snapshot.
        out.insert(name, it.fileInfo().isDir() ? QByteArray("dir")
                                               : QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256));
    }
    return out;
}

// The copy folders left in a temporary folder.
inline QStringList copyFolders(const QString& temporaryRoot)
{
    // Looks at the top level alone and takes files as well as folders with that prefix. An empty
    // list means that none remain.
    return QDir(temporaryRoot).entryList({QStringLiteral("tcpriv_*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

}  // namespace hl::test
