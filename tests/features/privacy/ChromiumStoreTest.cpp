// Keys of history and cookie records, and the Chromium store's reads and deletions on small
// History and Cookies files: what goes with a host, what stays, what is never touched.
#include "PrivacyFixtures.h"
#include "TestHome.h"

#include "features/privacy/ChromiumStore.h"
#include "features/privacy/HostNormalize.h"
#include "features/privacy/PrivacyTempCopy.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

using test::column;

// A web URL comes down to its lower-case host: the port, path and query go, while www stays. Other
// URLs with a scheme keep their full text as the key, and text that is no usable URL gives no
// location at all.
TEST(HostNormalize, HistoryLocationsOfURLs)
{
    using Location = HostNormalize::HistoryLocation;
    struct Case {
        const char* url;
        std::optional<Location> location;
    } cases[] = {
        {"https://Example.COM/a?b=1", Location{"example.com", "example.com", std::nullopt}},
        {"http://www.example.com:8080/", Location{"www.example.com", "www.example.com", std::nullopt}},
        {"about:blank", Location{"about:blank", "about:blank", std::nullopt}},
        {"file:///home/u/My%20Notes.txt", Location{"file:///home/u/My%20Notes.txt", "My Notes.txt", QStringLiteral("/home/u/My Notes.txt")}},
        {"file:///", Location{"file:///", "file:///", QStringLiteral("/")}},
        {"example.com/no-scheme", std::nullopt},
        {"", std::nullopt},
        {"http://exa mple.com/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HostNormalize::historyLocation(QString::fromUtf8(c.url)), c.location);
    }
    // Two files of one name in two folders: two records, one title.
    const auto a = HostNormalize::historyLocation(QStringLiteral("file:///a/report.pdf"));
    const auto b = HostNormalize::historyLocation(QStringLiteral("file:///b/report.pdf"));
    ASSERT_TRUE(a && b);
    // The key must keep the folder, or choosing one report.pdf would also take the other.
    EXPECT_NE(a->key, b->key);
    EXPECT_EQ(a->title, b->title);
}

// Leading dots go, however many, and letters are lowered. A key with nothing left after that, such
// as a single dot, has no host.
TEST(HostNormalize, CookieHostsAndCounting)
{
    struct Case {
        const char* key;
        std::optional<QString> host;
    } cases[] = {{".example.com", QStringLiteral("example.com")}, {"example.com", QStringLiteral("example.com")},
                 {"..EXAMPLE.com", QStringLiteral("example.com")}, {".", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(HostNormalize::hostFromCookieKey(QString::fromUtf8(c.key)), c.host) << c.key;

    // Four cookies on three hosts: h1 occurs twice and becomes one record with a count of 2.
    const auto records = PrivacyAggregate::byHost(Browser::edge, PrivacyKind::cookies,
                                                  {QStringLiteral("h1"), QStringLiteral("h3"), QStringLiteral("h1"), QStringLiteral("h2")});
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].key, QStringLiteral("h1"));
    EXPECT_EQ(records[0].relatedCount, 2);
    // The input had h3 before h2, so records do not simply keep the order in which hosts were
    // first seen.
    EXPECT_EQ(records[1].key, QStringLiteral("h2"));
    EXPECT_EQ(records[2].key, QStringLiteral("h3"));
    // The id joins browser, kind and key, so the same host in another browser or under another
    // kind is a different record.
    EXPECT_EQ(records[0].id(), QStringLiteral("edge|cookies|h1"));
}

// The fixture only names the two files. Each test creates the ones it needs, with the schema it
// wants to try.
class Store : public ::testing::Test {
protected:
    test::TestHome home;
    QString history = home.file(QStringLiteral("Default/History"));
    QString cookies = home.file(QStringLiteral("Default/Cookies"));

    // Ordered by id, which is the order of insertion here. A NULL URL comes back as an empty text
    // and still takes its place in the list.
    QStringList urls() const { return column(history, QStringLiteral("SELECT url FROM urls ORDER BY id")); }
    // A table name cannot be bound as a parameter, so it is joined into the statement; callers
    // pass literals. A count gives one row even for an empty table, so first() has something to
    // return.
    QString count(const char* table) const
    {
        return column(history, QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)).first();
    }
};

// Reads a history with ordinary and odd URLs, deletes two of its sites, then checks that the
// dependent tables lost exactly the rows that belonged to them.
TEST_F(Store, HistoryIsReadBySiteAndDeletedWithEveryRowOfItsURLs)
{
    test::makeHistorySchema(history);
    test::addURL(history, QStringLiteral("https://example.com/a"), 3);
    // Scheme, path and query do not separate sites: this URL and the one above add up to 3 + 2 = 5
    // visits for example.com.
    test::addURL(history, QStringLiteral("http://example.com/b?q=1"), 2);
    test::addURL(history, QStringLiteral("https://sub.example.com/"), 4);
    test::addURL(history, QStringLiteral("about:blank"), 1);
    test::addURL(history, QStringLiteral("file:///tmp/Report.pdf"), 1);
    // Visited five times but without a usable location: it must show up in no record, and no
    // deletion may take it along.
    test::addURL(history, QStringLiteral("no-scheme/at/all"), 5);
    test::sqlBound(history, QStringLiteral("INSERT INTO urls(url) VALUES (NULL)"), {});
    // Records are built from visits, so a URL without one is not listed.
    test::addURL(history, QStringLiteral("https://unvisited.test/"), 0);

    const auto read = ChromiumStore::readHistory(history, Browser::chrome, SQLiteLite::Access::ReadOnly);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    QMap<QString, std::int64_t> counts;
    QMap<QString, QString> titles;
    for (const PrivacyRecord& r : read.value()) {
        counts.insert(r.key, r.relatedCount);
        titles.insert(r.key, r.title);
        EXPECT_EQ(r.kind, PrivacyKind::history);
    }
    // Comparing whole maps also proves what is absent: the text without a scheme, the NULL URL and
    // the unvisited one.
    EXPECT_EQ(counts, (QMap<QString, std::int64_t>{{QStringLiteral("example.com"), 5},
                                                  {QStringLiteral("sub.example.com"), 4},
                                                  {QStringLiteral("about:blank"), 1},
                                                  {QStringLiteral("file:///tmp/Report.pdf"), 1}}));
    EXPECT_EQ(titles.value(QStringLiteral("file:///tmp/Report.pdf")), QStringLiteral("Report.pdf"));
    // By title, ignoring case.
    QStringList order;
    for (const PrivacyRecord& r : read.value())
        order << r.title;
    // Report.pdf stands between example.com and sub.example.com; an order by character code would
    // put its capital R first.
    EXPECT_EQ(order, (QStringList{QStringLiteral("about:blank"), QStringLiteral("example.com"), QStringLiteral("Report.pdf"),
                                  QStringLiteral("sub.example.com")}));

    // The deletion returns an error or nothing, so false means success here.
    ASSERT_FALSE(ChromiumStore::deleteHistory(history, {QStringLiteral("example.com"), QStringLiteral("about:blank")}, home.path()));
    // All that was not named stays, including the rows that no record could show; the NULL URL is
    // the empty entry.
    EXPECT_EQ(urls(), (QStringList{QStringLiteral("https://sub.example.com/"), QStringLiteral("file:///tmp/Report.pdf"),
                                   QStringLiteral("no-scheme/at/all"), QString(), QStringLiteral("https://unvisited.test/")}));
    // Nothing points at a deleted URL any more.
    EXPECT_EQ(count("visits"), QStringLiteral("10"));
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM visits WHERE url NOT IN (SELECT id FROM urls)")).first(), QStringLiteral("0"));
    // There were 16 visits. The 5 of example.com and the 1 of about:blank are gone, which leaves 4
    // + 1 + 5 = 10, and each remaining visit keeps its source row.
    EXPECT_EQ(count("visit_source"), QStringLiteral("10"));
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM keyword_search_terms WHERE url_id NOT IN (SELECT id FROM urls)")).first(),
              QStringLiteral("0"));
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM segments WHERE url_id NOT IN (SELECT id FROM urls)")).first(), QStringLiteral("0"));
    // Usage rows hang on segments, not on URLs, so they have to go one step further along; equal
    // counts show that none was left behind.
    EXPECT_EQ(count("segment_usage"), count("segments"));
    EXPECT_EQ(test::integrity(history), QStringLiteral("ok"));
}

// Sites and visits as the join of the visits with their URLs counts them, straight from the
// file: what every read of a history must come to.
QMap<QString, std::int64_t> joinedVisits(const QString& history)
{
    // Counts with one plain join, but takes its keys from the same HostNormalize function as the
    // store. It therefore checks the counting, while the mapping of URLs to keys is tested on its
    // own above.
    QMap<QString, std::int64_t> counts;
    sqlite::Database db = sqlite::Database::open(history, sqlite::Database::Mode::ReadOnly);
    sqlite::Statement st = db.prepare(QStringLiteral("SELECT urls.url FROM visits JOIN urls ON visits.url = urls.id"));
    EXPECT_TRUE(st.isValid()) << db.lastError().message.toStdString();
    // The inner join already leaves out visits whose URL does not exist; the condition leaves out
    // URLs without a location.
    while (st.step() == sqlite::Statement::Step::Row)
        if (const auto location = HostNormalize::historyLocation(st.columnText(0)))
            ++counts[location->key];
    return counts;
}

QMap<QString, std::int64_t> countsOf(const QList<PrivacyRecord>& records)
{
    QMap<QString, std::int64_t> counts;
    for (const PrivacyRecord& r : records) {
        // Inserting a key twice would silently keep the last count. A site whose visits were read
        // in several stretches must come back as one merged record, so a repeated key is an error.
        EXPECT_FALSE(counts.contains(r.key)) << r.key.toStdString();
        counts.insert(r.key, r.relatedCount);
    }
    return counts;
}

// A long history is read from a private copy on several connections, each over a stretch of
// the visits and of the URLs; whatever the ids look like, it comes to what the one join counts,
// as a read of the live file on one connection does. The shapes: rowids without a gap, the
// newest visits only in the -wal (a browser killed before writing them back), a URL's visits in
// every stretch; ids at both ends of the integer range and far apart; visits of no URL, of a
// text, and URLs of no visit.
TEST_F(Store, ALongHistoryReadInStretchesCountsWhatTheJoinCounts)
{
    // In the dense shape 7919 shares no factor with 300, so any 300 consecutive visits touch each
    // of the first 300 URLs once; visit 1, for example, goes to URL 120, on h0.test. Every site
    // thus has visits spread over the whole table and depends on the merging of partial counts.
    struct Shape {
        const char* name;
        // In the sparse shape the lowest and highest ids lie 2^64 - 1 apart, more than a signed
        // 64-bit integer holds, so plain subtraction would overflow when cutting the range. Eight
        // of its nine visits count: two for lowest.test, one for highest.test, two for one.test
        // and three for far.test; URL 12345 does not exist.
        const char* statements;
        // Adds visits 150001 to 200000 and leaves them in the -wal, so a reader that looks at the
        // main file alone comes out 50000 short.
        bool walTail;
    } shapes[] = {
        {"dense, with a WAL tail",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
         " INSERT INTO urls(id, url) SELECT i, 'https://h' || (i % 40) || '.test/p' || i FROM n;"
         "INSERT INTO urls(id, url) VALUES (301, 'https://unvisited.test/'), (302, 'file:///tmp/Notes.txt'),"
         " (303, 'about:blank'), (304, 'no-scheme');"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000)"
         " INSERT INTO visits(id, url) SELECT i, (i * 7919) % 300 + 1 FROM n;"
         "INSERT INTO visits(id, url) VALUES (250001, 302), (250002, 302), (250003, 303), (250004, 304), (250005, 999),"
         " (250006, 0), (250007, 'abc'), (250008, 1.5);",
         true},
        {"sparse, at the ends of the range",
         "INSERT INTO urls(id, url) VALUES (-9223372036854775808, 'https://lowest.test/'),"
         " (9223372036854775807, 'https://highest.test/'), (1, 'https://one.test/'), (5000000, 'https://far.test/'),"
         " (5000001, 'https://Far.test/b'), (7, 'https://unvisited.test/');"
         "INSERT INTO visits(id, url) VALUES (-9223372036854775808, 9223372036854775807),"
         " (-4611686018427387904, -9223372036854775808), (-1, 1), (0, 5000000), (1, 5000001), (2, 5000001),"
         " (4611686018427387904, 1), (4611686018427387905, 12345), (9223372036854775807, -9223372036854775808);",
         false},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // A home for each shape, so no database or -wal of the previous one is in the way.
        test::TestHome files;
        const QString path = files.file(QStringLiteral("Default/History"));
        test::makeHistorySchema(path);
        test::sql(path, QString::fromUtf8(shape.statements));
        if (shape.walTail) {
            // The journal mode is stored in the file, so the connection opened next is in WAL mode
            // too.
            test::sql(path, QStringLiteral("PRAGMA journal_mode = WAL"));
            sqlite::Database::OpenOptions keepWal;
            // Closing the last connection normally writes the -wal back and removes it; this keeps
            // it, as after a killed browser.
            keepWal.checkpointOnClose = false;
            sqlite::Database db = sqlite::Database::open(path, sqlite::Database::Mode::ReadWrite, keepWal);
            // Switching off the automatic checkpoint matters as well: otherwise SQLite would move
            // pages into the main file during the insert, once the log had grown long enough.
            ASSERT_TRUE(db.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0;"
                                                  "WITH RECURSIVE n(i) AS (SELECT 150001 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)"
                                                  " INSERT INTO visits(id, url) SELECT i, (i * 104729) % 300 + 1 FROM n;")))
                << db.lastError().message.toStdString();
            db.close();
            // Makes sure the tail really is in the -wal; without it the shape would test nothing
            // beyond the main file.
            ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
        }
        // Counted after the tail was added, so it includes those visits.
        const auto expected = joinedVisits(path);
        // Guards against an empty expectation, which an equally empty read would match.
        ASSERT_GE(expected.size(), 3);

        // First the live file, opened read-only.
        const auto live = ChromiumStore::readHistory(path, Browser::chrome, SQLiteLite::Access::ReadOnly);
        ASSERT_TRUE(live.ok()) << live.error().message.toStdString();
        EXPECT_EQ(countsOf(live.value()), expected);

        const QString copies = files.file(QStringLiteral("copies"));
        ASSERT_TRUE(QDir().mkpath(copies));
        // Then the same reader on a private copy. It works on the path it is handed, not on the
        // original, and the counts match only if the copy carries the -wal content too.
        auto copied = PrivacyTempCopy::read(
            path, [](const QString& copy) { return ChromiumStore::readHistory(copy, Browser::chrome, SQLiteLite::Access::Copy); },
            {files.path(), copies});
        ASSERT_TRUE(copied.ok()) << copied.error().message.toStdString();
        EXPECT_EQ(countsOf(copied.value()), expected);
        EXPECT_EQ(copied.value().size(), live.value().size());
    }
}

TEST_F(Store, AnIdThatIsNoIntegerIsNeverDeleted)
{
    // Some other program's table: ids typed as anything.
    test::sql(history, QStringLiteral("CREATE TABLE urls(id, url); CREATE TABLE visits(id INTEGER PRIMARY KEY, url);"
                                      "INSERT INTO urls VALUES ('7 OR 1=1', 'https://h.test/'), (8, 'https://h.test/x'),"
                                      " ('', 'https://h.test/y');"
                                      "INSERT INTO visits(url) VALUES (8);"));
    // All three URLs belong to h.test, but only the row with the integer id 8 may go. Joined into
    // a statement as it stands, the text 7 OR 1=1 would match every row. Success also shows that a
    // history without the search term and segment tables can be cleaned.
    ASSERT_FALSE(ChromiumStore::deleteHistory(history, {QStringLiteral("h.test")}, home.path()));
    // Both ids that are text are still there; the second is the empty one.
    EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM urls ORDER BY url")), (QStringList{QStringLiteral("7 OR 1=1"), QString()}));
}

TEST_F(Store, NoMatchingURLStartsNoTransaction)
{
    test::makeHistorySchema(history);
    test::addURL(history, QStringLiteral("https://kept.test/"), 1);
    // Another writer holds the lock: only a deletion that starts a transaction meets it.
    sqlite::Database holder = sqlite::Database::open(history, sqlite::Database::Mode::ReadWrite);
    // BEGIN IMMEDIATE takes the write lock at once, while other connections can still read, so
    // looking for matching URLs works and only a write is blocked.
    ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN IMMEDIATE")));
    // With nothing to delete the call succeeds in spite of the lock, so a browser that is writing
    // does not disturb it.
    EXPECT_FALSE(ChromiumStore::deleteHistory(history, {QStringLiteral("other.test")}, home.path()));
    // The counterpart: a matching URL needs the lock, and the call reports an error.
    EXPECT_TRUE(ChromiumStore::deleteHistory(history, {QStringLiteral("kept.test")}, home.path()));
    holder.execute(QStringLiteral("ROLLBACK"));
    // The failed deletion must leave the row in place.
    EXPECT_EQ(urls(), QStringList{QStringLiteral("https://kept.test/")});
}

TEST_F(Store, DownloadsGoByIntegerIdWithTheirChains)
{
    test::makeHistorySchema(history);
    test::addDownload(history, 1, QStringLiteral("/home/u/Downloads/a.zip"));
    // A NULL target path, as opposed to the next one, which has a path but no file name at its
    // end.
    test::addDownload(history, 2, QVariant());
    test::addDownload(history, 3, QStringLiteral("/home/u/Downloads/"));
    const auto read = ChromiumStore::readDownloads(history, Browser::brave, SQLiteLite::Access::ReadOnly);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value().size(), 3);
    // Newest first; a download without target is listed with empty texts.
    EXPECT_TRUE(read.value()[0].key.startsWith(QStringLiteral("3") + QChar(0x1F)));
    // Download 2, the one without a target: its subtitle is present but empty, not missing.
    EXPECT_EQ(read.value()[1].title, QString());
    EXPECT_EQ(read.value()[1].subtitle, std::optional<QString>(QString()));
    EXPECT_EQ(read.value()[2].title, QStringLiteral("a.zip"));
    EXPECT_EQ(read.value()[2].subtitle, std::optional<QString>(QStringLiteral("/home/u/Downloads/a.zip")));
    // Kept as the scan returned them, because a key holds more than the id and a deletion compares
    // the rest with the row.
    const QString first = read.value()[2].key;
    const QString third = read.value()[0].key;

    // Keys that name no integer id are left alone; none left: the file is not even opened.
    const QSet<QString> noIds{QStringLiteral("x"), QString(), QStringLiteral("1")};
    // The file does not exist and the call still succeeds, so keys are sorted out before anything
    // is opened. The result is the set of keys that were not carried out; even a bare 1 is among
    // them, since it lacks the separator after the id.
    const auto none = ChromiumStore::deleteDownloads(home.file(QStringLiteral("nowhere/History")), noIds, home.path());
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value(), noIds);
    const QString hostile = QStringLiteral("2 OR 1=1") + QChar(0x1F) + QStringLiteral("t");
    // A plus sign is part of a valid decimal number, so the last key still means download 3. The
    // hostile one starts with a 2 but is not a number as a whole, and must not be cut down to id
    // 2.
    const auto some = ChromiumStore::deleteDownloads(history, {first, hostile, QStringLiteral("+") + third}, home.path());
    ASSERT_TRUE(some.ok()) << some.error().message.toStdString();
    EXPECT_EQ(some.value(), QSet<QString>{hostile});
    // Download 2 is left, so the hostile key matched neither its own leading digit nor every row.
    EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM downloads")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM downloads_url_chains")), QStringList{QStringLiteral("2")});

    // A History without URL chains is not one we know: nothing is deleted.
    test::sql(history, QStringLiteral("DROP TABLE downloads_url_chains;"));
    // A usable key this time, for download 2. The missing table turns the whole call into an
    // error, before the download's own row is touched.
    EXPECT_FALSE(ChromiumStore::deleteDownloads(history, {read.value()[1].key}, home.path()).ok());
    EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM downloads")), QStringList{QStringLiteral("2")});
}

// The browser cleared its list after the scan and gave the ids to new downloads: a chosen record
// goes only while its row still holds it, told by its guid, or without one by its start time and
// target path; a row that holds another download is left alone and answered.
TEST_F(Store, ADownloadGoesOnlyWhileItsRowStillHoldsIt)
{
    // In every case row 1 has become another download and row 2 is still the one scanned, so one
    // expectation fits all four.
    struct Case {
        const char* name;
        // The columns decide which evidence there is: a guid, else the start time with the target
        // path, else the path alone.
        const char* columns;  // of the downloads table besides id and target_path
        const char* scanned;  // rows 1 and 2 as the scan saw them
        // Ids are the same as in the scan; only the other values tell whether a row still holds
        // the chosen download.
        const char* now;      // what the browser holds at the deletion
    };
    const Case cases[] = {
        {"guid", "guid TEXT, start_time INTEGER",
         "(1, '/d/a.zip', 'A', 10), (2, '/d/b.zip', 'B', 20)",
         // Same path and time, another download: the guid tells.
         "(1, '/d/a.zip', 'C', 10), (2, '/d/b.zip', 'B', 20)"},
        {"guid, renamed target", "guid TEXT, start_time INTEGER",
         "(1, '/d/a.zip', 'A', 10), (2, '/d/b.zip', 'B', 20)",
         // The same download (its guid) moved elsewhere is still the one chosen; row 1 is new.
         "(1, '/d/c.zip', 'C', 30), (2, '/d/b (1).zip', 'B', 20)"},
        {"start time", "start_time INTEGER",
         "(1, '/d/a.zip', 10), (2, '/d/b.zip', 20)",
         "(1, '/d/a.zip', 30), (2, '/d/b.zip', 20)"},
        {"target path only", "",
         "(1, '/d/a.zip'), (2, '/d/b.zip')",
         "(1, '/d/c.zip'), (2, '/d/b.zip')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tables are created anew with other columns, so the previous case's file has to go
        // first.
        QFile::remove(history);
        // An empty list of columns must not leave a comma behind, which would be a syntax error.
        const QString extra = *c.columns ? QStringLiteral(", ") + QLatin1String(c.columns) : QString();
        test::sql(history, QStringLiteral("CREATE TABLE downloads(id INTEGER PRIMARY KEY, target_path LONGVARCHAR%1);"
                                          "CREATE TABLE downloads_url_chains(id INTEGER NOT NULL, chain_index INTEGER NOT NULL,"
                                          " url LONGVARCHAR, PRIMARY KEY (id, chain_index));"
                                          "INSERT INTO downloads VALUES %2;"
                                          "INSERT INTO downloads_url_chains VALUES (1, 0, 'u'), (2, 0, 'u');")
                               .arg(extra, QLatin1String(c.scanned)));
        const auto read = ChromiumStore::readDownloads(history, Browser::chrome, SQLiteLite::Access::ReadOnly);
        ASSERT_TRUE(read.ok());
        ASSERT_EQ(read.value().size(), 2);
        // Newest first: the first record is id 2, the second id 1.
        const QString two = read.value()[0].key;
        const QString one = read.value()[1].key;
        // Stands in for the browser: the list is emptied and the ids 1 and 2 are given out again.
        test::sql(history, QStringLiteral("DELETE FROM downloads; DELETE FROM downloads_url_chains;"
                                          "INSERT INTO downloads VALUES %1;"
                                          "INSERT INTO downloads_url_chains VALUES (1, 0, 'u'), (2, 0, 'u');")
                               .arg(QLatin1String(c.now)));

        const auto leftAlone = ChromiumStore::deleteDownloads(history, {one, two}, home.path());
        ASSERT_TRUE(leftAlone.ok()) << leftAlone.error().message.toStdString();
        // Key one is answered as not carried out. In the guid case row 1 has the same path and
        // time, yet C is not A. In the renamed case row 2 goes although its path changed, because
        // its guid is still B.
        EXPECT_EQ(leftAlone.value(), QSet<QString>{one});
        EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM downloads")), QStringList{QStringLiteral("1")});
        // The chain of the new download stays with it; deleting chains by id alone would have
        // taken it.
        EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM downloads_url_chains")), QStringList{QStringLiteral("1")});
    }
}

TEST_F(Store, CookiesOfAHostGoWhateverTheirStoredSpelling)
{
    const QString hostile = QStringLiteral("a'); DROP TABLE cookies;--");
    // Four spellings of one host, two other hosts, and a name that would end the statement and
    // drop the table if it were joined into the SQL.
    test::makeCookies(cookies, {QStringLiteral(".h.test"), QStringLiteral("h.test"), QStringLiteral("..H.test"),
                                QStringLiteral("H.TEST"), QStringLiteral("sub.h.test"), QStringLiteral(".other.test"), hostile});
    const auto read = ChromiumStore::readCookies(cookies, Browser::chrome, SQLiteLite::Access::ReadOnly);
    ASSERT_TRUE(read.ok());
    ASSERT_FALSE(read.value().isEmpty());
    EXPECT_EQ(read.value().first().key, QStringLiteral("h.test"));
    // Counted together are .h.test, h.test, ..H.test and H.TEST; sub.h.test is a host of its own.
    EXPECT_EQ(read.value().first().relatedCount, 4);

    // Hosts are compared in lower case, so the hostile name is passed lowered to match its stored
    // row.
    ASSERT_FALSE(ChromiumStore::deleteCookies(cookies, {QStringLiteral("h.test"), hostile.toLower()}, home.path()));
    // The table still exists and the hostile row is gone, so the name was treated as a value. The
    // subdomain stays, since a host must match as a whole.
    EXPECT_EQ(column(cookies, QStringLiteral("SELECT host_key FROM cookies ORDER BY host_key")),
              (QStringList{QStringLiteral(".other.test"), QStringLiteral("sub.h.test")}));
}

TEST_F(Store, DamagedOrForeignFilesFailWithoutChange)
{
    // Only the first case has its bytes here. The second is filled in below from a real history,
    // and the third is built as a valid database without the expected tables.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"text", "this is not a database at all, just some text\n"},
        {"truncated", QByteArray()},
        {"empty database", QByteArray()},
    };
    test::makeHistorySchema(history);
    test::addURL(history, QStringLiteral("https://h.test/"), 2);
    // The cut keeps the header, so the file still looks like SQLite at its start, but the pages it
    // describes are missing.
    cases[1].bytes = test::readFile(history).left(1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = home.file(QStringLiteral("bad/") + QLatin1String(c.name));
        // Wrapped in a QByteArray so that the texts are compared; two plain char pointers would be
        // compared by address.
        if (QByteArray(c.name) == "empty database")
            test::sql(file, QStringLiteral("CREATE TABLE unrelated(a);"));
        else
            test::writeFile(file, c.bytes);
        const QByteArray before = test::readFile(file);
        EXPECT_FALSE(ChromiumStore::readHistory(file, Browser::chrome, SQLiteLite::Access::ReadOnly).ok());
        EXPECT_FALSE(ChromiumStore::readCookies(file, Browser::chrome, SQLiteLite::Access::ReadOnly).ok());
        // For deletions true means that an error came back, the reverse of the successful calls in
        // the tests above.
        EXPECT_TRUE(ChromiumStore::deleteHistory(file, {QStringLiteral("h.test")}, home.path()));
        EXPECT_TRUE(ChromiumStore::deleteCookies(file, {QStringLiteral("h.test")}, home.path()));
        // Byte for byte: a failed read or deletion must not have repaired, extended or rewritten
        // the file.
        EXPECT_EQ(test::readFile(file), before);
    }
}

TEST(ChromiumStoreIds, DecimalIntegersOnly)
{
    // Both ends of the 64-bit range are accepted and one step beyond is refused, not wrapped or
    // clamped. The lowest value comes from numeric_limits because its digits without the sign do
    // not fit a signed literal.
    struct Case {
        const char* text;
        std::optional<qint64> value;
    } cases[] = {{"0", 0},       {"42", 42},   {"+7", 7},  {"-9", -9}, {"9223372036854775807", 9223372036854775807LL},
                 {"-9223372036854775808", std::numeric_limits<qint64>::min()},
                 {"9223372036854775808", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"1 ", std::nullopt},
                 {"1e3", std::nullopt}, {"0x10", std::nullopt}, {"1;2", std::nullopt}, {"١٢", std::nullopt}};
    // The last text holds Arabic-Indic digits: they are digits in Unicode, but only 0 to 9 count
    // here. Trailing blanks, exponents and hexadecimal are refused too, so a text never passes on
    // the strength of its first characters.
    for (const Case& c : cases)
        EXPECT_EQ(ChromiumStore::decimalId(QString::fromUtf8(c.text)), c.value) << c.text;
}

}  // namespace
}  // namespace hl
