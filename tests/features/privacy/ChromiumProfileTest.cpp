// Real profiles: a headless chromium writes History and Cookies of two profiles (mapped as
// Chrome), sqlite3 adds rows to them, and the scan and the clean are checked against what
// sqlite3 reads before and after.
#include "RunningFixture.h"
#include "TestHome.h"

#include "features/privacy/ChromiumProvider.h"
#include "features/privacy/PrivacyClean.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace hl {
namespace {

// sqlite3's answer, one line per row, fields joined by "|".
QStringList sqlite3(const QString& db, const QString& statement, bool readOnly = true)
{
    // The whole statement is one argument to the command-line shell, so several statements joined
    // by semicolons run in one call. A failed start, a timeout or a non-zero exit is recorded by
    // the EXPECTs below, and the caller still gets whatever was printed.
    QProcess process;
    // A browser that just ended may still be letting go of its lock.
    QStringList arguments{QStringLiteral("-cmd"), QStringLiteral(".timeout 5000")};
    // Read-only is the default, so a check cannot alter the files it compares; addRows passes
    // false for its inserts.
    if (readOnly)
        arguments << QStringLiteral("-readonly");
    process.start(QStringLiteral("sqlite3"), arguments << db << statement);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Skipping empty parts drops the piece after the last newline, so a query without rows gives
    // an empty list. A row made of one empty text would be dropped as well.
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The host of an http(s) URL in sqlite3's own terms, for comparing counts.
const char* hostExpression =
    "lower(substr(urls.url, instr(urls.url, '://') + 3, instr(substr(urls.url, instr(urls.url, '://') + 3) || '/', '/') - 1))";

// Two profiles under one temporary home. writeProfiles comes before addRows, because the rows go
// into tables that chromium itself creates.
class ChromiumProfiles : public ::testing::Test {
protected:
    // Declared first: the two paths below are initialised from it, and members are initialised in
    // order of declaration.
    test::TestHome home;
    QString data = home.file(QStringLiteral(".config/google-chrome"));
    // A local page gives each profile one real visit without any network. The record of a file URL
    // has the whole URL as its key, which is what writeProfiles waits for.
    QString page = QStringLiteral("file://") + home.file(QStringLiteral("page.html"));

    QString history(const char* profile) const { return data + u'/' + QLatin1String(profile) + QStringLiteral("/History"); }
    QString cookies(const char* profile) const { return data + u'/' + QLatin1String(profile) + QStringLiteral("/Cookies"); }

    // One headless run per profile, side by side in user-data folders of their own; the second
    // becomes "Profile 2" of the first.
    void writeProfiles()
    {
        test::writeFile(home.file(QStringLiteral("page.html")), "<html><body>page</body></html>");
        QList<pid_t> running;
        const QStringList folders{data, home.file(QStringLiteral("second"))};
        // A user-data folder serves one running browser at a time, so the two can run side by side
        // only because each has its own.
        for (const QString& folder : folders) {
            QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                                  QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                                  QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + folder, page};
            // Chromium does not start as root with its sandbox on, as in a container.
            if (::geteuid() == 0)
                arguments.prepend(QStringLiteral("--no-sandbox"));
            running << test::launch(QString::fromLatin1(test::chromiumProgram()), arguments, {QStringLiteral("HOME=") + home.path(), QStringLiteral("TMPDIR=") + home.mkdir(QStringLiteral("tmp"))});
        }
        // Read through copies while they run: the visit shows once each has committed it.
        for (const QString& folder : folders) {
            const ChromiumProvider reader(Browser::chrome, {folder + QStringLiteral("/Default")}, home.path());
            // The order of the conditions matters: first() needs a list that is not empty. A scan
            // that fails while the browser is still creating its files only means another try,
            // until the 40 seconds are over.
            const bool committed = QTest::qWaitFor([&] {
                const auto groups = reader.scan();
                return groups.ok() && !groups.value().isEmpty() && groups.value().first().records.first().key == page;
            }, 40000);
            EXPECT_TRUE(committed) << folder.toStdString();
        }
        // Both are signalled before either is waited for, so they shut down at the same time. They
        // must be gone before the rename moves a profile folder and before addRows writes to the
        // databases.
        for (pid_t pid : running)
            ::kill(pid, SIGTERM);
        for (pid_t pid : running)
            EXPECT_TRUE(QTest::qWaitFor([&] { return test::gone(pid); }, 15000));
        ASSERT_TRUE(QDir().rename(home.file(QStringLiteral("second/Default")), data + QStringLiteral("/Profile 2")));
        ASSERT_TRUE(QFileInfo::exists(cookies("Default")) && QFileInfo::exists(cookies("Profile 2")));
    }

    void addRows()
    {
        // Adds one URL and its visits. The newest id is the URL just inserted, and the recursion
        // makes one row per visit: a count of 3 yields 1, 2, 3. The count must be at least 1,
        // since the first row comes out before the limit is tested.
        auto visits = [&](const char* profile, const QString& url, int count) {
            sqlite3(history(profile),
                    QStringLiteral("INSERT INTO urls(url, title, last_visit_time) VALUES ('%1', 't', 1);").arg(url)
                        + QStringLiteral("INSERT INTO visits(url, visit_time) SELECT (SELECT max(id) FROM urls), 1 FROM "
                                         "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) SELECT i FROM n);")
                              .arg(count),
                    false);
        };
        // These make example.com 3 + 2 = 5 visits over both profiles, once the capital in the
        // second one's URL is folded; the subdomain counts as a site of its own.
        visits("Default", QStringLiteral("https://example.com/a"), 3);
        visits("Default", QStringLiteral("https://sub.example.com/"), 1);
        visits("Profile 2", QStringLiteral("http://Example.com/b?x=1"), 2);
        // Both profiles get a download with the same id 7 and the same guid, so only the profile
        // can tell the two apart. Values go in by position and must match the columns of the
        // installed chromium's table.
        const QString download = QStringLiteral(
            "INSERT INTO downloads VALUES (7, 'g', '/d/%1.bin', '/d/%1.bin', 1, 1, 1, 1, 0, 0, x'', 1, 0, 1, 0, '', '', '', '', '', "
            "'', '', '', '', '', '', '', '');"
            "INSERT INTO downloads_url_chains VALUES (7, 0, 'https://example.com/%1.bin');");
        sqlite3(history("Default"), download.arg(QStringLiteral("default")), false);
        sqlite3(history("Profile 2"), download.arg(QStringLiteral("second")), false);
        // Also filled by position. In the Default profile the hosts with and without the leading
        // dot are one host with two cookies; Profile 2 adds a third, and the subdomain stays
        // separate.
        const QString cookie = QStringLiteral(
            "INSERT INTO cookies VALUES (1, '%1', '', '%2', 'v', x'', '/', 1, 0, 0, 1, 1, 1, 1, 0, 2, 443, 1, 0, 0);");
        sqlite3(cookies("Default"), cookie.arg(QStringLiteral(".h.test"), QStringLiteral("a")) + cookie.arg(QStringLiteral("h.test"), QStringLiteral("b"))
                                          + cookie.arg(QStringLiteral("sub.h.test"), QStringLiteral("c")),
                false);
        sqlite3(cookies("Profile 2"), cookie.arg(QStringLiteral("h.test"), QStringLiteral("a")), false);
    }
};

TEST_F(ChromiumProfiles, CountsMatchSqliteAndTheCleanTakesExactlyWhatWasChosen)
{
    if (!QFileInfo(QString::fromLatin1(test::chromiumProgram())).isExecutable())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
    writeProfiles();
    addRows();

    QTemporaryDir temporary;
    const QList<platform::BrowserLocations::Location> locations = platform::BrowserLocations::table(home.path());
    // The scan below uses the first provider, so the first location has to be the folder the
    // profiles were written to.
    ASSERT_EQ(locations.first().dataFolder, data);
    const PrivacyTempCopy::Options copies{home.path(), temporary.path()};
    // Taken before the scan, as the reference for showing that reading leaves the profiles as they
    // were.
    const auto before = test::digests(data);
    const PrivacyClean::Providers providers = PrivacyClean::makeProviders(home.path(), locations, copies);
    const auto scanned = providers.first()->scan();
    ASSERT_TRUE(scanned.ok()) << scanned.error().message.toStdString();
    EXPECT_EQ(test::digests(data), before);  // the scan changed no byte and added no file
    EXPECT_TRUE(test::copyFolders(temporary.path()).isEmpty());

    // Counts as sqlite3 counts them, over both profiles.
    QMap<QString, qint64> expectedSites, expectedCookies;
    for (const char* profile : {"Default", "Profile 2"}) {
        for (const QString& line : sqlite3(history(profile), QStringLiteral("SELECT %1, count(*) FROM visits JOIN urls ON visits.url = urls.id "
                                                                            "WHERE urls.url LIKE 'http%' GROUP BY 1").arg(QLatin1String(hostExpression))))
            expectedSites[line.section(u'|', 0, 0)] += line.section(u'|', 1).toLongLong();
        // File URLs are not reduced to a host: the page opened in both profiles becomes one entry
        // under its full URL.
        for (const QString& line : sqlite3(history(profile), QStringLiteral("SELECT urls.url, count(*) FROM visits JOIN urls ON visits.url = urls.id "
                                                                            "WHERE urls.url LIKE 'file:%' GROUP BY 1")))
            expectedSites[line.section(u'|', 0, 0)] += line.section(u'|', 1).toLongLong();
        for (const QString& line : sqlite3(cookies(profile), QStringLiteral("SELECT ltrim(lower(host_key), '.'), count(*) FROM cookies GROUP BY 1")))
            expectedCookies[line.section(u'|', 0, 0)] += line.section(u'|', 1).toLongLong();
    }
    QMap<QString, qint64> sites, hosts;
    QStringList downloads;
    PrivacyRecord example, h;
    QList<PrivacyRecord> defaultDownload;
    for (const PrivacyKindGroup& group : scanned.value())
        for (const PrivacyRecord& r : group.records) {
            if (group.kind == PrivacyKind::history)
                sites.insert(r.key, r.relatedCount);
            if (group.kind == PrivacyKind::cookies)
                hosts.insert(r.key, r.relatedCount);
            if (group.kind == PrivacyKind::downloads)
                downloads << r.key;
            if (group.kind == PrivacyKind::history && r.key == QLatin1String("example.com"))
                example = r;
            if (group.kind == PrivacyKind::cookies && r.key == QLatin1String("h.test"))
                h = r;
            // A download key begins with the profile and the id, each closed by a separator. The
            // second separator keeps id 7 from matching 70.
            if (group.kind == PrivacyKind::downloads && r.key.startsWith(QStringLiteral("Default") + QChar(0x1F) + QStringLiteral("7") + QChar(0x1F)))
                defaultDownload << r;
        }
    EXPECT_EQ(sites, expectedSites);
    // The one count written out by hand, 3 from Default and 2 from Profile 2.
    EXPECT_EQ(sites.value(QStringLiteral("example.com")), 5);
    EXPECT_EQ(hosts, expectedCookies);
    // Downloads are not merged across profiles as sites and hosts are.
    EXPECT_EQ(downloads.size(), 2);
    ASSERT_EQ(defaultDownload.size(), 1);

    PrivacyClean::Request request;
    // The first two records reach into both profiles, the download into Default alone.
    request.records = {example, h, defaultDownload.first()};
    request.providers = providers;
    test::StubChrome entry(QString::fromLatin1(test::chromiumProgram()));
    request.environment = entry.environment();
    // Replaces the locations so that the clean works on the same folders as the scan.
    request.environment.locations = locations;
    const PrivacyClean::Outcome outcome = PrivacyClean::run(request);
    EXPECT_TRUE(outcome.failed.isEmpty());
    EXPECT_TRUE(outcome.skipped.isEmpty());
    EXPECT_EQ(outcome.cleanedRecords().size(), 3);

    for (const char* profile : {"Default", "Profile 2"}) {
        SCOPED_TRACE(profile);
        EXPECT_TRUE(sqlite3(history(profile), QStringLiteral("SELECT url FROM urls WHERE %1 = 'example.com'").arg(QLatin1String(hostExpression))).isEmpty());
        EXPECT_EQ(sqlite3(history(profile), QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
        EXPECT_EQ(sqlite3(cookies(profile), QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
        EXPECT_TRUE(sqlite3(cookies(profile), QStringLiteral("SELECT host_key FROM cookies WHERE ltrim(host_key, '.') = 'h.test'")).isEmpty());
        // The page's visit was not chosen, so its URL must survive in both profiles.
        EXPECT_TRUE(sqlite3(history(profile), QStringLiteral("SELECT url FROM urls WHERE url = '%1'").arg(page)).size() == 1);
    }
    EXPECT_EQ(sqlite3(history("Default"), QStringLiteral("SELECT url FROM urls WHERE url LIKE '%sub.example.com%'")),
              QStringList{QStringLiteral("https://sub.example.com/")});
    // Comparing the whole list also shows that no other cookie is left in Default.
    EXPECT_EQ(sqlite3(cookies("Default"), QStringLiteral("SELECT host_key FROM cookies")), QStringList{QStringLiteral("sub.h.test")});
    EXPECT_TRUE(sqlite3(history("Default"), QStringLiteral("SELECT id FROM downloads")).isEmpty());
    // The same id 7 in the other profile stays, so the id alone does not decide what is deleted.
    EXPECT_EQ(sqlite3(history("Profile 2"), QStringLiteral("SELECT id FROM downloads")), QStringList{QStringLiteral("7")});
    EXPECT_TRUE(test::copyFolders(temporary.path()).isEmpty());
}

}  // namespace
}  // namespace hl
