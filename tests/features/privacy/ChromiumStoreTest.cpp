// Keys of history and cookie records, and the Chromium store's reads and deletions on small
// History and Cookies files: what goes with a host, what stays, what is never touched.
#include "PrivacyFixtures.h"
#include "TestHome.h"

#include "features/privacy/ChromiumStore.h"
#include "features/privacy/HostNormalize.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

using test::column;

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
    EXPECT_NE(a->key, b->key);
    EXPECT_EQ(a->title, b->title);
}

TEST(HostNormalize, CookieHostsAndCounting)
{
    struct Case {
        const char* key;
        std::optional<QString> host;
    } cases[] = {{".example.com", QStringLiteral("example.com")}, {"example.com", QStringLiteral("example.com")},
                 {"..EXAMPLE.com", QStringLiteral("example.com")}, {".", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(HostNormalize::hostFromCookieKey(QString::fromUtf8(c.key)), c.host) << c.key;

    const auto records = PrivacyAggregate::byHost(Browser::edge, PrivacyKind::cookies,
                                                  {QStringLiteral("h1"), QStringLiteral("h3"), QStringLiteral("h1"), QStringLiteral("h2")});
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].key, QStringLiteral("h1"));
    EXPECT_EQ(records[0].relatedCount, 2);
    EXPECT_EQ(records[1].key, QStringLiteral("h2"));
    EXPECT_EQ(records[2].key, QStringLiteral("h3"));
    EXPECT_EQ(records[0].id(), QStringLiteral("edge|cookies|h1"));
}

class Store : public ::testing::Test {
protected:
    test::TestHome home;
    QString history = home.file(QStringLiteral("Default/History"));
    QString cookies = home.file(QStringLiteral("Default/Cookies"));

    QStringList urls() const { return column(history, QStringLiteral("SELECT url FROM urls ORDER BY id")); }
    QString count(const char* table) const
    {
        return column(history, QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)).first();
    }
};

TEST_F(Store, HistoryIsReadBySiteAndDeletedWithEveryRowOfItsURLs)
{
    test::makeHistorySchema(history);
    test::addURL(history, QStringLiteral("https://example.com/a"), 3);
    test::addURL(history, QStringLiteral("http://example.com/b?q=1"), 2);
    test::addURL(history, QStringLiteral("https://sub.example.com/"), 4);
    test::addURL(history, QStringLiteral("about:blank"), 1);
    test::addURL(history, QStringLiteral("file:///tmp/Report.pdf"), 1);
    test::addURL(history, QStringLiteral("no-scheme/at/all"), 5);
    test::sqlBound(history, QStringLiteral("INSERT INTO urls(url) VALUES (NULL)"), {});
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
    EXPECT_EQ(counts, (QMap<QString, std::int64_t>{{QStringLiteral("example.com"), 5},
                                                  {QStringLiteral("sub.example.com"), 4},
                                                  {QStringLiteral("about:blank"), 1},
                                                  {QStringLiteral("file:///tmp/Report.pdf"), 1}}));
    EXPECT_EQ(titles.value(QStringLiteral("file:///tmp/Report.pdf")), QStringLiteral("Report.pdf"));
    // By title, ignoring case.
    QStringList order;
    for (const PrivacyRecord& r : read.value())
        order << r.title;
    EXPECT_EQ(order, (QStringList{QStringLiteral("about:blank"), QStringLiteral("example.com"), QStringLiteral("Report.pdf"),
                                  QStringLiteral("sub.example.com")}));

    ASSERT_FALSE(ChromiumStore::deleteHistory(history, {QStringLiteral("example.com"), QStringLiteral("about:blank")}, home.path()));
    EXPECT_EQ(urls(), (QStringList{QStringLiteral("https://sub.example.com/"), QStringLiteral("file:///tmp/Report.pdf"),
                                   QStringLiteral("no-scheme/at/all"), QString(), QStringLiteral("https://unvisited.test/")}));
    // Nothing points at a deleted URL any more.
    EXPECT_EQ(count("visits"), QStringLiteral("10"));
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM visits WHERE url NOT IN (SELECT id FROM urls)")).first(), QStringLiteral("0"));
    EXPECT_EQ(count("visit_source"), QStringLiteral("10"));
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM keyword_search_terms WHERE url_id NOT IN (SELECT id FROM urls)")).first(),
              QStringLiteral("0"));
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM segments WHERE url_id NOT IN (SELECT id FROM urls)")).first(), QStringLiteral("0"));
    EXPECT_EQ(count("segment_usage"), count("segments"));
    EXPECT_EQ(test::integrity(history), QStringLiteral("ok"));
}

TEST_F(Store, AnIdThatIsNoIntegerIsNeverDeleted)
{
    // Some other program's table: ids typed as anything.
    test::sql(history, QStringLiteral("CREATE TABLE urls(id, url); CREATE TABLE visits(id INTEGER PRIMARY KEY, url);"
                                      "INSERT INTO urls VALUES ('7 OR 1=1', 'https://h.test/'), (8, 'https://h.test/x'),"
                                      " ('', 'https://h.test/y');"
                                      "INSERT INTO visits(url) VALUES (8);"));
    ASSERT_FALSE(ChromiumStore::deleteHistory(history, {QStringLiteral("h.test")}, home.path()));
    EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM urls ORDER BY url")), (QStringList{QStringLiteral("7 OR 1=1"), QString()}));
}

TEST_F(Store, NoMatchingURLStartsNoTransaction)
{
    test::makeHistorySchema(history);
    test::addURL(history, QStringLiteral("https://kept.test/"), 1);
    // Another writer holds the lock: only a deletion that starts a transaction meets it.
    sqlite::Database holder = sqlite::Database::open(history, sqlite::Database::Mode::ReadWrite);
    ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN IMMEDIATE")));
    EXPECT_FALSE(ChromiumStore::deleteHistory(history, {QStringLiteral("other.test")}, home.path()));
    EXPECT_TRUE(ChromiumStore::deleteHistory(history, {QStringLiteral("kept.test")}, home.path()));
    holder.execute(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(urls(), QStringList{QStringLiteral("https://kept.test/")});
}

TEST_F(Store, DownloadsGoByIntegerIdWithTheirChains)
{
    test::makeHistorySchema(history);
    test::addDownload(history, 1, QStringLiteral("/home/u/Downloads/a.zip"));
    test::addDownload(history, 2, QVariant());
    test::addDownload(history, 3, QStringLiteral("/home/u/Downloads/"));
    const auto read = ChromiumStore::readDownloads(history, Browser::brave, SQLiteLite::Access::ReadOnly);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value().size(), 3);
    // Newest first; a download without target is listed with empty texts.
    EXPECT_EQ(read.value()[0].key, QStringLiteral("3"));
    EXPECT_EQ(read.value()[1].title, QString());
    EXPECT_EQ(read.value()[1].subtitle, std::optional<QString>(QString()));
    EXPECT_EQ(read.value()[2].title, QStringLiteral("a.zip"));
    EXPECT_EQ(read.value()[2].subtitle, std::optional<QString>(QStringLiteral("/home/u/Downloads/a.zip")));

    // Ids that are not integers are dropped; none left: the file is not even opened.
    EXPECT_FALSE(ChromiumStore::deleteDownloads(home.file(QStringLiteral("nowhere/History")), {QStringLiteral("x"), QString()}, home.path()));
    ASSERT_FALSE(ChromiumStore::deleteDownloads(history, {QStringLiteral("1"), QStringLiteral("2 OR 1=1"), QStringLiteral("+3")}, home.path()));
    EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM downloads")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM downloads_url_chains")), QStringList{QStringLiteral("2")});

    // A History without URL chains is not one we know: nothing is deleted.
    test::sql(history, QStringLiteral("DROP TABLE downloads_url_chains;"));
    EXPECT_TRUE(ChromiumStore::deleteDownloads(history, {QStringLiteral("2")}, home.path()));
    EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM downloads")), QStringList{QStringLiteral("2")});
}

TEST_F(Store, CookiesOfAHostGoWhateverTheirStoredSpelling)
{
    const QString hostile = QStringLiteral("a'); DROP TABLE cookies;--");
    test::makeCookies(cookies, {QStringLiteral(".h.test"), QStringLiteral("h.test"), QStringLiteral("..H.test"),
                                QStringLiteral("H.TEST"), QStringLiteral("sub.h.test"), QStringLiteral(".other.test"), hostile});
    const auto read = ChromiumStore::readCookies(cookies, Browser::chrome, SQLiteLite::Access::ReadOnly);
    ASSERT_TRUE(read.ok());
    ASSERT_FALSE(read.value().isEmpty());
    EXPECT_EQ(read.value().first().key, QStringLiteral("h.test"));
    EXPECT_EQ(read.value().first().relatedCount, 4);

    ASSERT_FALSE(ChromiumStore::deleteCookies(cookies, {QStringLiteral("h.test"), hostile.toLower()}, home.path()));
    EXPECT_EQ(column(cookies, QStringLiteral("SELECT host_key FROM cookies ORDER BY host_key")),
              (QStringList{QStringLiteral(".other.test"), QStringLiteral("sub.h.test")}));
}

TEST_F(Store, DamagedOrForeignFilesFailWithoutChange)
{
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
    cases[1].bytes = test::readFile(history).left(1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = home.file(QStringLiteral("bad/") + QLatin1String(c.name));
        if (QByteArray(c.name) == "empty database")
            test::sql(file, QStringLiteral("CREATE TABLE unrelated(a);"));
        else
            test::writeFile(file, c.bytes);
        const QByteArray before = test::readFile(file);
        EXPECT_FALSE(ChromiumStore::readHistory(file, Browser::chrome, SQLiteLite::Access::ReadOnly).ok());
        EXPECT_FALSE(ChromiumStore::readCookies(file, Browser::chrome, SQLiteLite::Access::ReadOnly).ok());
        EXPECT_TRUE(ChromiumStore::deleteHistory(file, {QStringLiteral("h.test")}, home.path()));
        EXPECT_TRUE(ChromiumStore::deleteCookies(file, {QStringLiteral("h.test")}, home.path()));
        EXPECT_EQ(test::readFile(file), before);
    }
}

TEST(ChromiumStoreIds, DecimalIntegersOnly)
{
    struct Case {
        const char* text;
        std::optional<qint64> value;
    } cases[] = {{"0", 0},       {"42", 42},   {"+7", 7},  {"-9", -9}, {"9223372036854775807", 9223372036854775807LL},
                 {"-9223372036854775808", std::numeric_limits<qint64>::min()},
                 {"9223372036854775808", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"1 ", std::nullopt},
                 {"1e3", std::nullopt}, {"0x10", std::nullopt}, {"1;2", std::nullopt}, {"١٢", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(ChromiumStore::decimalId(QString::fromUtf8(c.text)), c.value) << c.text;
}

}  // namespace
}  // namespace hl
