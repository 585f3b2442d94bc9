// The Chromium provider over profile folders of a fixture home and the Safari provider over its
// History.db and Downloads.plist: discovery, merged scans that leave every file as it was, and
// deletions that go exactly where they should and are confirmed by reading again.
#include "CommaDecimalLocale.h"
#include "PrivacyFixtures.h"
#include "TestHome.h"

#include "features/privacy/ChromiumProvider.h"
#include "features/privacy/SafariProvider.h"
#include "features/privacy/SafariStore.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <bit>

#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

using test::column;
// Separates the parts of a Chromium download key, which begins with the profile folder's name and
// the row id.
const QChar us(0x1F);

// Keeps the order of the records, so comparing its result checks the sorting as well as the
// content.
QStringList keysOf(const QList<PrivacyRecord>& records)
{
    QStringList keys;
    for (const PrivacyRecord& r : records)
        keys << r.key;
    return keys;
}

// Answers a pointer into the list passed in, so that list must outlive it; null when the kind has
// no group.
const PrivacyKindGroup* group(const QList<PrivacyKindGroup>& groups, PrivacyKind kind)
{
    for (const PrivacyKindGroup& g : groups)
        if (g.kind == kind)
            return &g;
    return nullptr;
}

// A fixture home with Chrome's data folder in it, and a separate temporary folder for the copies a
// scan makes, so a test can look there for any left behind.
class Chromium : public ::testing::Test {
protected:
    test::TestHome home;
    QTemporaryDir temporary;
    QString data = home.file(QStringLiteral(".config/google-chrome"));

    QString profile(const QString& name) const { return data + u'/' + name; }
    // Discovers the profiles anew on each call, so it has to come after the test has created them.
    // A provider made earlier keeps the folders it was given, even when they are deleted later.
    ChromiumProvider provider() const
    {
        return ChromiumProvider(Browser::chrome, ChromiumProvider::discoverProfileDirs(data, home.path()), home.path(),
                                {home.path(), temporary.path()});
    }
    // Default and "Profile 2", each with history, downloads and cookies.
    void twoProfiles()
    {
        // Both profiles get a download with row id 5, so the id alone does not tell which one is
        // meant. Of the three cookie hosts, ".h.test" and "h.test" belong to one site and
        // "sub.h.test" is a site of its own.
        for (const char* name : {"Default", "Profile 2"}) {
            const QString p = profile(QLatin1String(name));
            test::makeHistorySchema(p + QStringLiteral("/History"));
            test::makeCookies(p + QStringLiteral("/Network/Cookies"), {QStringLiteral(".h.test"), QStringLiteral("h.test"),
                                                                       QStringLiteral("sub.h.test")});
            test::addDownload(p + QStringLiteral("/History"), 5, p + QStringLiteral("/file.bin"));
        }
        // Visits to h.test are 2 here and 3 in the second profile, where the host is written
        // "H.test": merging must ignore case and add up to 5.
        test::addURL(profile(QStringLiteral("Default")) + QStringLiteral("/History"), QStringLiteral("https://h.test/1"), 2);
        test::addURL(profile(QStringLiteral("Default")) + QStringLiteral("/History"), QStringLiteral("https://sub.h.test/"), 1);
        test::addURL(profile(QStringLiteral("Profile 2")) + QStringLiteral("/History"), QStringLiteral("http://H.test/2"), 3);
        test::addDownload(profile(QStringLiteral("Profile 2")) + QStringLiteral("/History"), 9, QStringLiteral("/x/y.iso"));
    }
};

TEST_F(Chromium, ProfilesAreFoldersWithABrowserDatabaseInFileManagerOrder)
{
    // Created out of order, and with 10 beside 2: plain text order would put "Profile 10" before
    // "Profile 2".
    for (const char* name : {"Profile 10", "Profile 2", "Default"})
        test::sql(profile(QLatin1String(name)) + QStringLiteral("/History"), QStringLiteral("CREATE TABLE t(a);"));
    // A cookie database alone makes a profile, whether it lies in the folder itself or under
    // Network.
    test::sql(profile(QStringLiteral("Cookie Only")) + QStringLiteral("/Cookies"), QStringLiteral("CREATE TABLE t(a);"));
    test::sql(profile(QStringLiteral("Network Only")) + QStringLiteral("/Network/Cookies"), QStringLiteral("CREATE TABLE t(a);"));
    QDir().mkpath(profile(QStringLiteral("System Profile")));  // nothing of ours inside
    test::writeFile(profile(QStringLiteral("Local State")), "{}");
    // A hidden folder is passed over even though it holds a History database.
    test::sql(profile(QStringLiteral(".Hidden")) + QStringLiteral("/History"), QStringLiteral("CREATE TABLE t(a);"));
    // A profile folder that is a link to somewhere else is not followed.
    test::sql(home.file(QStringLiteral("elsewhere/History")), QStringLiteral("CREATE TABLE t(a);"));
    // The link's target does hold a History, so its absence from the result comes from its being a
    // link.
    ASSERT_EQ(::symlink(QFile::encodeName(home.file(QStringLiteral("elsewhere"))).constData(),
                        QFile::encodeName(profile(QStringLiteral("Linked"))).constData()),
              0);

    QStringList names;
    for (const QString& dir : ChromiumProvider::discoverProfileDirs(data, home.path()))
        names << QFileInfo(dir).fileName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Cookie Only"), QStringLiteral("Default"), QStringLiteral("Network Only"),
                                  QStringLiteral("Profile 2"), QStringLiteral("Profile 10")}));
    // A data folder that does not exist gives no profiles; it is not an error.
    EXPECT_TRUE(ChromiumProvider::discoverProfileDirs(home.file(QStringLiteral("never-installed")), home.path()).isEmpty());
}

TEST_F(Chromium, AScanMergesProfilesThroughCopiesAndChangesNothing)
{
    twoProfiles();
    // The older cookie file beside the newer one is not read.
    test::makeCookies(profile(QStringLiteral("Default")) + QStringLiteral("/Cookies"), {QStringLiteral("old-layout.test")});
    // Taken once the whole fixture is written; any later write by the test itself would show up as
    // a change made by the scan.
    const auto before = test::digests(data);

    const auto groups = provider().scan();
    ASSERT_TRUE(groups.ok()) << groups.error().message.toStdString();
    // Kinds come in a fixed order, history, downloads, cookies, each merged over both profiles
    // into one group.
    ASSERT_EQ(groups.value().size(), 3);
    EXPECT_EQ(groups.value()[0].kind, PrivacyKind::history);
    EXPECT_EQ(groups.value()[1].kind, PrivacyKind::downloads);
    EXPECT_EQ(groups.value()[2].kind, PrivacyKind::cookies);

    const auto* history = group(groups.value(), PrivacyKind::history);
    EXPECT_EQ(keysOf(history->records), (QStringList{QStringLiteral("h.test"), QStringLiteral("sub.h.test")}));
    EXPECT_EQ(history->records[0].relatedCount, 5);  // 2 + 3 visits over two profiles
    const auto* downloads = group(groups.value(), PrivacyKind::downloads);
    QStringList downloadRows;  // profile and row id, the first two parts of each key
    for (const QString& key : keysOf(downloads->records))
        downloadRows << key.section(us, 0, 1);
    // Both downloads with id 5 are listed, apart from each other, because the profile is part of
    // the key.
    EXPECT_EQ(downloadRows, (QStringList{QStringLiteral("Default") + us + QStringLiteral("5"), QStringLiteral("Profile 2") + us + QStringLiteral("9"),
                                         QStringLiteral("Profile 2") + us + QStringLiteral("5")}));
    const auto* cookies = group(groups.value(), PrivacyKind::cookies);
    EXPECT_EQ(keysOf(cookies->records), (QStringList{QStringLiteral("h.test"), QStringLiteral("sub.h.test")}));
    // Two cookies, ".h.test" and "h.test", in each of two profiles make 4. "old-layout.test" is
    // not among the keys, since the file under Network is the one read.
    EXPECT_EQ(cookies->records[0].relatedCount, 4);

    EXPECT_EQ(test::digests(data), before);
    // The copies the scan read from are gone by the time it returns.
    EXPECT_TRUE(test::copyFolders(temporary.path()).isEmpty());
}

// One unreadable profile fails the whole scan, though the other is intact: a list without that
// profile's records would look complete. The copies have to be removed on this path too.
TEST_F(Chromium, AProfileThatCannotBeReadFailsTheBrowser)
{
    twoProfiles();
    // Replaces a working database, so the folder still counts as a profile and the failure comes
    // from reading it.
    test::writeFile(profile(QStringLiteral("Profile 2")) + QStringLiteral("/History"), "garbage, not a database");
    const auto groups = provider().scan();
    EXPECT_FALSE(groups.ok());
    EXPECT_TRUE(test::copyFolders(temporary.path()).isEmpty());
}

TEST_F(Chromium, DeletionGoesFromEveryProfileAndIsVerified)
{
    twoProfiles();
    const ChromiumProvider chrome = provider();
    const auto scanned = chrome.scan();
    ASSERT_TRUE(scanned.ok());
    const auto* history = group(scanned.value(), PrivacyKind::history);
    const auto* downloads = group(scanned.value(), PrivacyKind::downloads);
    const auto* cookies = group(scanned.value(), PrivacyKind::cookies);
    // The site h.test, the Default profile's download 5 (Profile 2 has one of the same id), and
    // the cookies of h.test; an Edge record handed over by mistake is nobody's here.
    const QList<PrivacyRecord> chosen{history->records[0], downloads->records[0], cookies->records[0],
                                      PrivacyRecord{Browser::edge, PrivacyKind::history, QStringLiteral("h.test"),
                                                    QStringLiteral("h.test"), std::nullopt, 1}};
    const PrivacyDeletionResult result = chrome.deleteRecords(chosen);
    // The first three are the Chrome records. The Edge one is in neither list, so it is ignored
    // and not reported as a failure.
    EXPECT_EQ(result.deleted, chosen.mid(0, 3));
    EXPECT_TRUE(result.failed.isEmpty());

    for (const char* name : {"Default", "Profile 2"}) {
        const QString p = profile(QLatin1String(name));
        SCOPED_TRACE(name);
        EXPECT_EQ(column(p + QStringLiteral("/History"), QStringLiteral("SELECT url FROM urls WHERE url LIKE '%h.test%'")).join(u' '),
                  QString(name) == QLatin1String("Default") ? QStringLiteral("https://sub.h.test/") : QString());
        // Both spellings of the host go, with and without the leading dot, while the subdomain's
        // cookie stays.
        EXPECT_EQ(column(p + QStringLiteral("/Network/Cookies"), QStringLiteral("SELECT host_key FROM cookies")),
                  QStringList{QStringLiteral("sub.h.test")});
        // The database must still be sound after rows were taken out of several of its tables.
        EXPECT_EQ(test::integrity(p + QStringLiteral("/History")), QStringLiteral("ok"));
    }
    EXPECT_EQ(column(profile(QStringLiteral("Default")) + QStringLiteral("/History"), QStringLiteral("SELECT id FROM downloads")),
              QStringList());
    // Profile 2 keeps its own download 5: the deletion followed the profile in the key and not
    // just the row id.
    EXPECT_EQ(column(profile(QStringLiteral("Profile 2")) + QStringLiteral("/History"), QStringLiteral("SELECT id FROM downloads ORDER BY id")),
              (QStringList{QStringLiteral("5"), QStringLiteral("9")}));
}

// The browser cleared its downloads after the scan and gave the chosen one's id to a new
// download: the new one stays, and the chosen one is not reported deleted.
TEST_F(Chromium, ADownloadWhoseIdWentToAnotherIsLeftAndFails)
{
    twoProfiles();
    const ChromiumProvider chrome = provider();
    const auto scanned = chrome.scan();
    ASSERT_TRUE(scanned.ok());
    const auto* downloads = group(scanned.value(), PrivacyKind::downloads);
    const PrivacyRecord chosen = downloads->records[0];  // Default's download 5
    ASSERT_EQ(chosen.key.section(us, 0, 1), QStringLiteral("Default") + us + QStringLiteral("5"));
    const QString history = profile(QStringLiteral("Default")) + QStringLiteral("/History");
    // The address rows go too, so that the new download with id 5 starts from nothing of the old
    // one's.
    test::sql(history, QStringLiteral("DELETE FROM downloads; DELETE FROM downloads_url_chains;"));
    test::addDownload(history, 5, QStringLiteral("/home/u/Downloads/new.pdf"));

    // The second record is Profile 2's download 9, which did not change. It is deleted as usual,
    // so one stale key does not fail the rest.
    const PrivacyDeletionResult result = chrome.deleteRecords({chosen, downloads->records[1]});
    EXPECT_EQ(result.failed, QList<PrivacyRecord>{chosen});
    EXPECT_EQ(result.deleted, QList<PrivacyRecord>{downloads->records[1]});
    EXPECT_EQ(column(history, QStringLiteral("SELECT target_path FROM downloads")),
              QStringList{QStringLiteral("/home/u/Downloads/new.pdf")});
    // The new download's row in the second table must survive as well; deleting there by id alone
    // would have taken it.
    EXPECT_EQ(column(history, QStringLiteral("SELECT id FROM downloads_url_chains")), QStringList{QStringLiteral("5")});
}

TEST_F(Chromium, AFailureInOneProfileFailsTheKindButNotTheOthers)
{
    twoProfiles();
    const ChromiumProvider chrome = provider();
    const auto scanned = chrome.scan();
    ASSERT_TRUE(scanned.ok());
    // The second profile's History is held by a writer.
    sqlite::Database holder =
        sqlite::Database::open(profile(QStringLiteral("Profile 2")) + QStringLiteral("/History"), sqlite::Database::Mode::ReadWrite);
    // Takes SQLite's write lock on that one file and keeps it for as long as holder lives, so the
    // deletion cannot write there. It starts after the scan, and the cookies are in another file,
    // which stays free.
    ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN IMMEDIATE")));
    const auto* history = group(scanned.value(), PrivacyKind::history);
    const auto* cookies = group(scanned.value(), PrivacyKind::cookies);
    const PrivacyDeletionResult result = chrome.deleteRecords({history->records[0], cookies->records[0]});
    // A record counts as deleted only when every profile let it go. h.test is already gone from
    // Default, yet it is reported as failed because Profile 2 still has it.
    EXPECT_EQ(result.failed, QList<PrivacyRecord>{history->records[0]});
    EXPECT_EQ(result.deleted, QList<PrivacyRecord>{cookies->records[0]});
    // The first profile was cleaned before the second refused.
    EXPECT_TRUE(column(profile(QStringLiteral("Default")) + QStringLiteral("/History"),
                       QStringLiteral("SELECT url FROM urls WHERE url = 'https://h.test/1'"))
                    .isEmpty());
}

TEST_F(Chromium, WithNothingLeftToReadNothingCountsAsDeleted)
{
    twoProfiles();
    // Made while the profiles exist, so it still points at their folders after they are removed.
    const ChromiumProvider chrome = provider();
    const auto scanned = chrome.scan();
    ASSERT_TRUE(scanned.ok());
    QList<PrivacyRecord> all;
    for (const PrivacyKindGroup& g : scanned.value())
        all << g.records;
    // The profiles went between the scan and the clean.
    QDir(data).removeRecursively();
    // Reading again finds no trace of the records, but only because there is nothing to read. That
    // must not pass for a confirmed deletion, so all of them fail.
    const PrivacyDeletionResult gone = chrome.deleteRecords(all);
    EXPECT_TRUE(gone.deleted.isEmpty());
    EXPECT_EQ(gone.failed.size(), all.size());
    // The same for a provider with no profiles at all, where the deletion has no database to go
    // through.
    const PrivacyDeletionResult none = ChromiumProvider(Browser::chrome, {}, home.path()).deleteRecords(all);
    EXPECT_TRUE(none.deleted.isEmpty());
    EXPECT_EQ(none.failed.size(), all.size());
}

// Safari's folder inside a fixture home. The folder and its files do not exist until a test
// creates them, and the copies go to a folder of their own, as in the Chromium fixture.
class Safari : public ::testing::Test {
protected:
    test::TestHome home;
    QTemporaryDir temporary;
    QString folder = home.file(QStringLiteral("Library/Safari"));
    QString history = folder + QStringLiteral("/History.db");
    QString downloads = folder + QStringLiteral("/Downloads.plist");
    SafariProvider provider() const { return SafariProvider(folder, home.path(), {home.path(), temporary.path()}); }

    // A list that is missing or cannot be parsed gives an empty map, so the comparisons that
    // follow fail instead of the test crashing.
    QVariantMap plist() const { return PropertyList::parse(test::readFile(downloads)).value_or(QVariant()).toMap(); }
};

TEST_F(Safari, HistoryInTheWalIsReadAndSitesGoWithVisitsAndTags)
{
    test::makeSafariHistory(history, true);
    // The journal mode is stored in the database file, so connections opened later use the -wal as
    // well.
    test::sql(history, QStringLiteral("PRAGMA journal_mode = WAL;"));
    // Kept open through the scan on purpose: when the last connection closes, SQLite moves the
    // -wal into the main file, and the scan would no longer be tested on rows that are only in the
    // -wal.
    sqlite::Database safari = sqlite::Database::open(history, sqlite::Database::Mode::ReadWrite);
    // Without this, SQLite could move the rows into the main file by itself once the -wal has
    // grown enough.
    ASSERT_TRUE(safari.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0;")));
    // Written by a Safari that still runs: only in the -wal.
    ASSERT_TRUE(safari.execute(QStringLiteral("INSERT INTO history_items(url) VALUES ('https://wal.test/');"
                                              "INSERT INTO history_visits(history_item) VALUES (last_insert_rowid());")));
    // Two items of one site with 2 and 1 visits, the first of them tagged, and a tagged item of a
    // subdomain, which is a site of its own. So a.test is expected with 3 visits.
    test::addSafariItem(history, QStringLiteral("https://a.test/x"), 2, true);
    test::addSafariItem(history, QStringLiteral("https://a.test/y"), 1, false);
    test::addSafariItem(history, QStringLiteral("https://b.a.test/"), 1, true);
    // Taken with the -wal in place, so the scan must leave that file alone too.
    const auto before = test::digests(folder);

    const auto groups = provider().scan();
    ASSERT_TRUE(groups.ok()) << groups.error().message.toStdString();
    ASSERT_EQ(groups.value().size(), 1);
    EXPECT_EQ(keysOf(groups.value()[0].records),
              (QStringList{QStringLiteral("a.test"), QStringLiteral("b.a.test"), QStringLiteral("wal.test")}));
    EXPECT_EQ(groups.value()[0].records[0].relatedCount, 3);
    EXPECT_EQ(test::digests(folder), before);
    // Closed only after the comparison above, since closing may rewrite the files being compared.
    safari.close();

    const PrivacyDeletionResult result = provider().deleteRecords(
        {groups.value()[0].records[0], PrivacyRecord{Browser::safari, PrivacyKind::cookies, QStringLiteral("a.test"),
                                                     QStringLiteral("a.test"), std::nullopt, 1}});
    EXPECT_EQ(result.deleted, QList<PrivacyRecord>{groups.value()[0].records[0]});
    EXPECT_TRUE(result.failed.isEmpty());  // Safari has no cookies here: neither deleted nor failed
    EXPECT_EQ(column(history, QStringLiteral("SELECT url FROM history_items ORDER BY id")),
              (QStringList{QStringLiteral("https://wal.test/"), QStringLiteral("https://b.a.test/")}));
    // What stays is one visit to wal.test and one to b.a.test; the three visits to a.test went
    // with their items.
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM history_visits")).first(), QStringLiteral("2"));
    // The remaining tag row belongs to b.a.test; the one for a.test/x is gone.
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM history_items_to_tags")).first(), QStringLiteral("1"));
    EXPECT_TRUE(test::copyFolders(temporary.path()).isEmpty());
}

TEST_F(Safari, WithoutATagTableTheOtherTablesStillGo)
{
    test::makeSafariHistory(history, false);
    test::addSafariItem(history, QStringLiteral("https://a.test/"), 2, false);
    // False means no error came back: a history without the tag table is accepted, and its visits
    // and items are deleted all the same.
    ASSERT_FALSE(SafariStore::deleteHistory(history, {QStringLiteral("a.test")}, home.path()));
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM history_visits")).first(), QStringLiteral("0"));
    EXPECT_EQ(column(history, QStringLiteral("SELECT count(*) FROM history_items")).first(), QStringLiteral("0"));
}

TEST_F(Safari, DownloadsAreKnownByContentAndTheListKeepsItsFormatAndTheRest)
{
    // Four entries, the second without a path, so the fallback for its title is covered. The third
    // test value after each path, A to D, is the identifier by which the entries are told apart
    // once the list is written again.
    QVariantList entries{test::downloadEntry(QStringLiteral("/Users/u/Downloads/a.dmg"), QStringLiteral("A")),
                         test::downloadEntry(QVariant(), QStringLiteral("B")),
                         test::downloadEntry(QStringLiteral("/Users/u/Downloads/c.zip"), QStringLiteral("C")),
                         test::downloadEntry(QStringLiteral("/Users/u/Downloads/d.pdf"), QStringLiteral("D"))};
    const QVariantMap root{{QStringLiteral("DownloadHistory"), entries}, {QStringLiteral("OtherKey"), QStringLiteral("kept")}};
    test::writeFile(downloads, PropertyList::toBinary(root));
    ::chmod(QFile::encodeName(downloads).constData(), 0640);

    const auto groups = provider().scan();
    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups.value().size(), 1);
    const QList<PrivacyRecord> records = groups.value()[0].records;
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0].title, QStringLiteral("a.dmg"));
    EXPECT_EQ(records[0].subtitle, std::optional<QString>(QStringLiteral("/Users/u/Downloads/a.dmg")));
    // With no path to take a file name from, the title is a general label, and the subtitle is an
    // empty string and not a missing one.
    EXPECT_EQ(records[1].title, QStringLiteral("下载记录"));
    EXPECT_EQ(records[1].subtitle, std::optional<QString>(QString()));

    // Safari adds an entry at the front after the scan: positions moved, keys did not.
    entries.prepend(test::downloadEntry(QStringLiteral("/Users/u/Downloads/new.mov"), QStringLiteral("N")));
    test::writeFile(downloads, PropertyList::toBinary(QVariantMap{{QStringLiteral("DownloadHistory"), entries},
                                                                  {QStringLiteral("OtherKey"), QStringLiteral("kept")}}));
    // These keys come from the scan before the new entry was added. Taken as positions, 0 and 2
    // would now hit "new.mov" and the entry without a path; as keys of content they still find A
    // and C.
    const PrivacyDeletionResult result = provider().deleteRecords({records[0], records[2]});
    EXPECT_EQ(result.deleted, (QList<PrivacyRecord>{records[0], records[2]}));
    EXPECT_TRUE(result.failed.isEmpty());

    const QByteArray written = test::readFile(downloads);
    // The signature of a binary property list: the file is written back in the format it had.
    EXPECT_TRUE(written.startsWith("bplist00"));
    const QVariantMap after = plist();
    EXPECT_EQ(after.value(QStringLiteral("OtherKey")).toString(), QStringLiteral("kept"));
    QStringList ids;
    for (const QVariant& e : after.value(QStringLiteral("DownloadHistory")).toList())
        ids << e.toMap().value(QStringLiteral("DownloadEntryIdentifier")).toString();
    // The new entry stays at the front, and the rest keep their order.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("N"), QStringLiteral("B"), QStringLiteral("D")}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(downloads).constData(), &st), 0);
    // The permissions set before the scan hold, even though the list was written anew.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // An XML list stays XML; a key that names no entry removes nothing.
    test::writeFile(downloads, PropertyList::toXml(root));
    // Neither string is the key of an entry. "0" would remove the first one if keys were read as
    // positions. Finding nothing to remove is not an error here.
    ASSERT_FALSE(SafariStore::deleteDownloads(downloads, {QStringLiteral("0"), QStringLiteral("not-a-key")}, home.path()));
    EXPECT_TRUE(test::readFile(downloads).startsWith("<?xml"));
    EXPECT_EQ(plist().value(QStringLiteral("DownloadHistory")).toList().size(), 4);
}

// The binary writer shares equal data values only when their addresses meet in its table, so a
// key made of its bytes changed from one reading to the next: the entry the user chose was not
// found again and the deletion removed nothing while reporting nothing failed.
TEST_F(Safari, AnEntryKeepsItsKeyFromTheScanToTheDeletion)
{
    QVariantMap blobs = test::downloadEntry(QStringLiteral("/Users/u/Downloads/a.dmg"), QStringLiteral("A"));
    // Every value is a separate byte array with the same content, so there are many equal values
    // at different addresses, which is what used to change the key.
    for (int i = 0; i < 256; ++i)
        blobs.insert(QStringLiteral("Bookmark%1").arg(i), QByteArray("same bookmark"));
    QSet<QString> keys;
    // The key is made thirty times from one entry; a single different result would make the set
    // larger than one.
    for (int i = 0; i < 30; ++i)
        keys.insert(SafariStore::downloadKey(blobs));
    EXPECT_EQ(keys.size(), 1);

    const QVariantMap other = test::downloadEntry(QStringLiteral("/Users/u/Downloads/b.zip"), QStringLiteral("B"));
    test::writeFile(downloads, PropertyList::toBinary(QVariantMap{{QStringLiteral("DownloadHistory"), QVariantList{blobs, other}}}));
    const auto groups = provider().scan();
    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups.value().size(), 1);
    const QList<PrivacyRecord> records = groups.value()[0].records;
    ASSERT_EQ(records.size(), 2);
    ASSERT_EQ(records[0].title, QStringLiteral("a.dmg"));
    // The whole path in one go: the key from the scan must match the key worked out again from the
    // file during the deletion.
    const PrivacyDeletionResult result = provider().deleteRecords({records[0]});
    EXPECT_EQ(result.deleted, QList<PrivacyRecord>{records[0]});
    EXPECT_TRUE(result.failed.isEmpty());
    const QVariantList left = plist().value(QStringLiteral("DownloadHistory")).toList();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].toMap().value(QStringLiteral("DownloadEntryIdentifier")).toString(), QStringLiteral("B"));
}

// Entries that differ in any value are separate records; only equal ones share a key.
TEST_F(Safari, EntriesShareAKeyOnlyWhenEveryValueIsTheSame)
{
    // Puts the payload into the low bits of a quiet NaN, so nan(1) and nan(2) differ in their bits
    // although both are simply "not a number".
    const auto nan = [](quint64 payload) { return std::bit_cast<double>(0x7FF8000000000000ull | payload); };
    // Wraps a value in a one-entry dictionary, since a key is made from a whole download entry.
    const auto entry = [](const QVariant& value) { return QVariantMap{{QStringLiteral("V"), value}}; };
    // Equal means the same value, not the same notation: 08:00 UTC and 09:00 one hour east of it
    // are one moment and share a key. The others must stay apart even where a careless key would
    // join them: -1 and the largest unsigned number have the same 64 bits, and {"a": "bc"} and
    // {"ab": "c"} read the same once run together.
    const struct {
        const char* name;
        QVariant a, b;
        bool same;
    } cases[] = {
        {"the same text", QStringLiteral("x"), QStringLiteral("x"), true},
        {"the same date", QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC), QDateTime(QDate(2025, 3, 1), QTime(9, 0), QTimeZone(3600)), true},
        {"zero and negative zero", 0.0, -0.0, false},
        {"two NaNs", nan(1), nan(2), false},
        {"text and data", QStringLiteral("a"), QByteArray("a"), false},
        {"a number and its text", qlonglong(1), QStringLiteral("1"), false},
        {"signed and unsigned", qlonglong(-1), qulonglong(~0ull), false},
        {"a list of one and of two", QVariantList{QStringLiteral("ab")}, QVariantList{QStringLiteral("a"), QStringLiteral("b")}, false},
        {"a key moved into its value", QVariantMap{{QStringLiteral("a"), QStringLiteral("bc")}},
         QVariantMap{{QStringLiteral("ab"), QStringLiteral("c")}}, false},
        {"dates a millisecond apart", QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC),
         QDateTime(QDate(2025, 3, 1), QTime(8, 0, 0, 1), Qt::UTC), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the two keys with each other, not with a fixed text, so the form of the key may
        // change without breaking this test.
        EXPECT_EQ(SafariStore::downloadKey(entry(c.a)) == SafariStore::downloadKey(entry(c.b)), c.same);
    }
}

TEST_F(Safari, ListsThatAreNoListFailTheirRecordsAndHoldNothing)
{
    const QString fifo = home.file(QStringLiteral("fifo"));
    // Opening a pipe for reading normally blocks until someone writes to it. If the provider
    // followed the link to this one, the test would hang here and not just fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Each case puts something at the list's path that cannot serve as a download list. The ASSERT
    // lines inside leave only the small function they stand in, not the test around it.
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"array root", [&] { test::writeFile(downloads, PropertyList::toXml(QVariantList{QStringLiteral("x")})); }},
        {"history not a list", [&] { test::writeFile(downloads, PropertyList::toXml(QVariantMap{{QStringLiteral("DownloadHistory"), 3}})); }},
        {"entry not a dict", [&] {
             test::writeFile(downloads, PropertyList::toXml(QVariantMap{{QStringLiteral("DownloadHistory"), QVariantList{QStringLiteral("s")}}}));
         }},
        {"50 MB", [&] {
             QFile f(downloads);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // Sets the length without writing any content, which is quick; the case is about the
             // size alone.
             ASSERT_TRUE(f.resize(50'000'000));
         }},
        {"fifo", [&] {
             QFile::remove(downloads);
             ASSERT_EQ(::mkfifo(QFile::encodeName(downloads).constData(), 0600), 0);
         }},
        {"link", [&] {
             QFile::remove(downloads);
             // The link points to the pipe made above and not to a regular file, so following it
             // would block as well.
             ASSERT_EQ(::symlink(QFile::encodeName(fifo).constData(), QFile::encodeName(downloads).constData()), 0);
         }},
    };
    // Built by hand, because none of these lists yields a record to choose.
    const PrivacyRecord record{Browser::safari, PrivacyKind::downloads, QStringLiteral("ab12"), QStringLiteral("a"), QString(), 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before left. Without this, a case would write through the link or
        // into the pipe instead of creating a file of its own.
        QFile::remove(downloads);
        QDir().mkpath(folder);
        c.make();
        const auto groups = provider().scan();
        // A bad download list does not fail the scan; there is simply no group for it, so other
        // Safari records would still be shown.
        ASSERT_TRUE(groups.ok());
        EXPECT_TRUE(groups.value().isEmpty());
        // The deletion is stricter than the scan: a list that cannot be read leaves the record
        // undeleted, and that has to be reported.
        const PrivacyDeletionResult result = provider().deleteRecords({record});
        EXPECT_EQ(result.failed, QList<PrivacyRecord>{record});
    }
}

// A download list written by python3's plistlib: entry A (the one to delete, a.dmg) and entry B
// (kept, b.zip) whose dates and reals are those of `variant`, in `format` ("binary" or "xml");
// or, with "expect", whether `path` holds that list without A, as plistlib reads it, every real
// to the bit. Answers the exit code and output (77: python3 is missing).
std::pair<int, QString> plistlibDownloads(const char* action, const char* format, const char* variant, const QString& path)
{
    // Run through python3 -c, so the four arguments after it become sys.argv[1:5]. Entry "a" must
    // stay value for value the same as the map the tests build in C++, because the key of the
    // chosen record is worked out from that map.
    static const char* script = R"(
import datetime, plistlib, struct, sys
action, fmt, variant, path = sys.argv[1:5]
D, E, T = datetime.datetime, datetime.datetime(2001, 1, 1), datetime.timedelta
kept_dates = {
    "1900, 2070, 4001": [D(1900, 1, 1), D(2070, 1, 1), D(4001, 1, 1)],
    "microseconds": [D(2024, 5, 6, 7, 8, 9, 123456)],
    "whole seconds": [D(2024, 5, 6, 7, 8, 9), D(1999, 12, 31, 23, 59, 59), D(2069, 1, 1)],
    "halves": [D(2024, 5, 6, 7, 8, 9, 500000), E + T(seconds=-1.5)],
    "wide identifier": [D(2024, 5, 6, 7, 8, 9)],
}.get(variant, [])
kept_reals = {
    "negative zero": [0.5, -0.0],
    "nan with a sign and a payload": [struct.unpack(">d", bytes.fromhex("fff8000000000123"))[0]],
    "fractions": [0.5, 2.75, -1234.125, 0.1, 1e-7],
}.get(variant, [])
a = {"DownloadEntryPath": "/Users/u/Downloads/a.dmg", "DownloadEntryDateAddedKey": D(2025, 3, 1, 8, 15, 30)}
b = {"DownloadEntryPath": "/Users/u/Downloads/b.zip", "DownloadEntryIdentifier": "B"}
for i, d in enumerate(kept_dates):
    b["Date%d" % i] = d
for i, r in enumerate(kept_reals):
    b["Fraction%d" % i] = r
if variant == "wide identifier":
    b["Archive"] = plistlib.UID(2**40)
value = {"DownloadHistory": [a, b], "DownloadHistoryVersion": 2}
if action == "write":
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_BINARY if fmt == "binary" else plistlib.FMT_XML)
    sys.exit(0)
with open(path, "rb") as f:
    got = plistlib.load(f)
value["DownloadHistory"].remove(a)
if fmt == "xml":  # plistlib writes XML dates to the second
    b.update({k: v.replace(microsecond=0) for k, v in b.items() if isinstance(v, D)})
# Reals by their bits: plistlib's own comparison takes -0.0 for 0.0 and no NaN for itself.
def key(v):
    if isinstance(v, float):
        return ("real", struct.pack(">d", v))
    if isinstance(v, dict):
        return {k: key(x) for k, x in v.items()}
    if isinstance(v, list):
        return [key(x) for x in v]
    return v
same = key(got) == key(value)
print("same" if same else "changed: %r" % got)
sys.exit(0 if same else 1)
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), QLatin1String(action),
                                              QLatin1String(format), QLatin1String(variant), path});
    // Failing to start is taken to mean that python3 is missing; the callers skip the test on 77
    // instead of failing it.
    if (!python.waitForStarted(30000))
        return {77, python.errorString()};
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit)
        return {1, QStringLiteral("python3 did not finish")};
    // Errors are added to the output, so a failed check shows Python's own message. An uncaught
    // exception exits with 1, the same code as a list that differs.
    return {python.exitCode(), QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError())};
}

// Rewriting the list after deleting one entry read another entry's dates through the parser
// library's 32-bit seconds and the value model's milliseconds: 1900, 2070 and 4001 came back as
// 1932-12-13, microseconds were cut; an XML negative zero came back as a zero. Such a list is
// left byte for byte as it was and the chosen entries count as failed. A list holding a keyed-archive identifier wider than 32 bits cannot
// be read at all: no downloads are listed, and a deletion fails without touching it.
TEST_F(Safari, AListWhoseDatesWouldChangeIsLeftAsItWasAndTheChosenEntriesFail)
{
    // The same path and date as entry "a" in the Python script. The tests get the chosen key from
    // this map, so a change to either side alone would leave the record unfound.
    const QVariantMap a{{QStringLiteral("DownloadEntryPath"), QStringLiteral("/Users/u/Downloads/a.dmg")},
                        {QStringLiteral("DownloadEntryDateAddedKey"), QDateTime(QDate(2025, 3, 1), QTime(8, 15, 30), Qt::UTC)}};
    // Made from the map and not from a scan, because the list with the wide identifier shows no
    // downloads to choose from.
    const PrivacyRecord chosen{Browser::safari, PrivacyKind::downloads, SafariStore::downloadKey(a), QStringLiteral("a.dmg"),
                               QStringLiteral("/Users/u/Downloads/a.dmg"), 1};
    // "listed" says whether the scan can read the list at all. The first four can be read but not
    // written back unchanged; the last cannot even be read.
    const struct {
        const char* format;
        const char* variant;
        bool listed;
    } cases[] = {
        {"binary", "1900, 2070, 4001", true},
        {"xml", "1900, 2070, 4001", true},
        {"binary", "microseconds", true},
        {"xml", "negative zero", true},
        {"binary", "wide identifier", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.variant);
        QDir().mkpath(folder);
        const auto [status, output] = plistlibDownloads("write", c.format, c.variant, downloads);
        // Without python3 there is no list to test with, so the rest is skipped, not failed.
        if (status == 77)
            GTEST_SKIP() << "python3 is missing; install it with scripts/setup.sh";
        ASSERT_EQ(status, 0) << output.toStdString();
        // Read before the scan, so the comparison at the end covers the scan and the deletion
        // together.
        const QByteArray before = test::readFile(downloads);

        const auto groups = provider().scan();
        ASSERT_TRUE(groups.ok());
        const PrivacyKindGroup* listed = group(groups.value(), PrivacyKind::downloads);
        if (c.listed) {
            ASSERT_NE(listed, nullptr);
            // Also shows that the hand-made key is the one the scan gives, so the failure below is
            // not just a key that matches nothing.
            EXPECT_EQ(keysOf(listed->records).count(chosen.key), 1);
        } else {
            EXPECT_EQ(listed, nullptr);
        }
        const PrivacyDeletionResult result = provider().deleteRecords({chosen});
        EXPECT_TRUE(result.deleted.isEmpty());
        EXPECT_EQ(result.failed, QList<PrivacyRecord>{chosen});
        // Byte for byte, not value for value: a list written again with the same content would
        // already fail here.
        EXPECT_EQ(test::readFile(downloads), before);
    }
}

// Dates the value model holds exactly (whole seconds on both sides of 2001, halves) and reals of
// a binary list (a negative zero, a NaN's sign and payload) go through a deletion unchanged, as
// python3's plistlib reads the list written again.
TEST_F(Safari, DatesThatComeBackExactlyGoThroughADeletionUnchanged)
{
    const QVariantMap a{{QStringLiteral("DownloadEntryPath"), QStringLiteral("/Users/u/Downloads/a.dmg")},
                        {QStringLiteral("DownloadEntryDateAddedKey"), QDateTime(QDate(2025, 3, 1), QTime(8, 15, 30), Qt::UTC)}};
    const PrivacyRecord chosen{Browser::safari, PrivacyKind::downloads, SafariStore::downloadKey(a), QStringLiteral("a.dmg"),
                               QStringLiteral("/Users/u/Downloads/a.dmg"), 1};
    // Whole seconds include 2069-01-01, which is still in reach of a signed 32-bit count from
    // 2001, as that ends on 2069-01-19. Halves include a moment 1.5 seconds before 2001. They come
    // in binary alone, because plistlib writes XML dates to the second.
    for (const auto& [format, variant] : {std::pair{"binary", "whole seconds"}, std::pair{"xml", "whole seconds"},
                                          std::pair{"binary", "halves"}, std::pair{"binary", "negative zero"},
                                          std::pair{"binary", "nan with a sign and a payload"}}) {
        SCOPED_TRACE(std::string(format) + " " + variant);
        QDir().mkpath(folder);
        const auto [status, output] = plistlibDownloads("write", format, variant, downloads);
        if (status == 77)
            GTEST_SKIP() << "python3 is missing; install it with scripts/setup.sh";
        ASSERT_EQ(status, 0) << output.toStdString();
        const PrivacyDeletionResult result = provider().deleteRecords({chosen});
        EXPECT_EQ(result.deleted, QList<PrivacyRecord>{chosen});
        EXPECT_TRUE(result.failed.isEmpty());
        // Python reads the rewritten list on its own, so an error that the program's reader and
        // writer share would still show up.
        const auto [same, differences] = plistlibDownloads("expect", format, variant, downloads);
        EXPECT_EQ(same, 0) << differences.toStdString();
    }
}

// Where the user's numbers put a comma before the decimals (the program takes the user's locale
// at start), the reals of an XML list read as their text says: the list goes through a deletion
// with every fraction as it was, as python3's plistlib reads it.
TEST_F(Safari, FractionsOfAnXmlListGoThroughADeletionInACommaDecimalLocale)
{
    const QVariantMap a{{QStringLiteral("DownloadEntryPath"), QStringLiteral("/Users/u/Downloads/a.dmg")},
                        {QStringLiteral("DownloadEntryDateAddedKey"), QDateTime(QDate(2025, 3, 1), QTime(8, 15, 30), Qt::UTC)}};
    const PrivacyRecord chosen{Browser::safari, PrivacyKind::downloads, SafariStore::downloadKey(a), QStringLiteral("a.dmg"),
                               QStringLiteral("/Users/u/Downloads/a.dmg"), 1};
    // Stays in force until the end of the test, and so covers both the reading and the writing of
    // the list.
    test::CommaDecimalLocale german;
    // Not every system has such a locale installed; without one the test would prove nothing, so
    // it is skipped.
    if (!german.active())
        GTEST_SKIP() << german.whyNot().toStdString();
    // In XML the reals are text, and a reader that follows the locale would stop at the point and
    // take 2.75 for 2. Binary lists hold them as bits and serve as the comparison.
    for (const char* format : {"xml", "binary"}) {
        SCOPED_TRACE(format);
        QDir().mkpath(folder);
        const auto [status, output] = plistlibDownloads("write", format, "fractions", downloads);
        if (status == 77)
            GTEST_SKIP() << "python3 is missing; install it with scripts/setup.sh";
        ASSERT_EQ(status, 0) << output.toStdString();
        const PrivacyDeletionResult result = provider().deleteRecords({chosen});
        EXPECT_EQ(result.deleted, QList<PrivacyRecord>{chosen});
        EXPECT_TRUE(result.failed.isEmpty());
        const auto [same, differences] = plistlibDownloads("expect", format, "fractions", downloads);
        EXPECT_EQ(same, 0) << differences.toStdString();
    }
}

// There is no Safari folder here at all. The record counts as failed, since a history that cannot
// be opened does not show that the site is gone.
TEST_F(Safari, AMissingHistoryFailsItsRecords)
{
    const PrivacyRecord site{Browser::safari, PrivacyKind::history, QStringLiteral("a.test"), QStringLiteral("a.test"), std::nullopt, 1};
    const PrivacyDeletionResult result = provider().deleteRecords({site});
    EXPECT_EQ(result.failed, QList<PrivacyRecord>{site});
    // Opening a missing database for writing can create an empty one, as SQLite does by default;
    // the deletion must not leave such a file behind.
    EXPECT_FALSE(QFileInfo::exists(history));
}

}  // namespace
}  // namespace hl
