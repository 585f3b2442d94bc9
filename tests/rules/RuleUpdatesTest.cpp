// Pack updaters and their status records: fake fetches for every outcome, and one end-to-end
// run through the local HTTPS server with a real signer.
#include "RulesTestSupport.h"
#include "SigningServer.h"

#include "platform/UserDefaults.h"
#include "rules/JunkRules.h"
#include "rules/RuleUpdaters.h"
#include "rules/RuntimeConfig.h"
#include "rules/ThreatSignatures.h"
#include "rules/VendorRules.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hl;
using Outcome = SignedFetch::Outcome;

namespace {

// Where the updaters keep their records when no defaults are passed to the store. The fixture
// clears it before and after each test, so neither earlier runs nor these tests leave records
// behind.
const QString kStatusKey = QString::fromLatin1(RuleUpdateStatusStore::defaultsKey);

// The payload holds bare rules without a version; that comes from the fetch outcome or the
// manifest. The stored override, by contrast, has both in one file.
QByteArray junkPayload(const QString& name = QStringLiteral("Downloaded"))
{
    return QJsonDocument(JunkRules{{name}, {}, {}}.toJson()).toJson();
}

// A single rule with a match and one product prefix is enough to pass the vendor checks, so the
// updater can take it as a new pack.
QByteArray vendorPayload()
{
    VendorRule r;
    r.match = QStringLiteral("com.vendor");
    r.productPrefixes = {QStringLiteral("Product")};
    return QJsonDocument(VendorRules{{r}, std::nullopt, std::nullopt}.toJson()).toJson();
}

// Signatures form a JSON array at the top level, not an object as with the other two packs. The
// outcome table uses that difference for its decode failure.
QByteArray threatPayload()
{
    ThreatSignature s;
    s.id = QStringLiteral("t");
    s.name = QStringLiteral("T");
    s.category = QStringLiteral("adware");
    s.match = {QStringLiteral("com.bad.agent")};
    return QJsonDocument(threatSignaturesToJson({s})).toJson();
}

// The updaters here work on the standard defaults and the process-wide vendor cache, so both are
// reset around each test. The key is a plain word that fake fetches can compare; the end-to-end
// test replaces it with a real one.
class RuleUpdatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::standard().remove(kStatusKey);
        VendorRulesStore::resetCacheForTesting();
    }
    void TearDown() override
    {
        platform::UserDefaults::standard().remove(kStatusKey);
        VendorRulesStore::resetCacheForTesting();
    }
    test::ScopedDeployment m_deployment{QStringLiteral("key")};
    test::ScopedSupportDir m_support;
};

}  // namespace

TEST(RuleUpdateStatusStore, RecordsAndPreservation)
{
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("d.plist")));
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QDateTime t2 = t1.addSecs(60);
    const QDateTime t3 = t1.addSecs(120);
    using R = RuleUpdateResult;

    // The flag after the library tells whether the run was automatic. A failure sets the time of
    // the check but leaves the time of success empty.
    RuleUpdateStatusStore::record(R::failed(5, QStringLiteral("http")), RuleLibrary::Junk, false, defaults, t1);
    auto records = RuleUpdateStatusStore::all(defaults);
    EXPECT_EQ(records.at(QStringLiteral("junk")), (RuleUpdateRecord{t1, std::nullopt, 5, QStringLiteral("failed"), QStringLiteral("http")}));

    // A good check sets both times to t2, even without a new version, and clears the old failure
    // detail.
    RuleUpdateStatusStore::record(R::upToDate(5), RuleLibrary::Junk, false, defaults, t2);
    EXPECT_EQ(RuleUpdateStatusStore::all(defaults).at(QStringLiteral("junk")),
              (RuleUpdateRecord{t2, t2, 5, QStringLiteral("upToDate"), std::nullopt}));

    // A passing outage in an automatic run keeps the record; a manual run writes it.
    RuleUpdateStatusStore::record(R::failed(5, QStringLiteral("network")), RuleLibrary::Junk, true, defaults, t3);
    // Still t2, not t3: the automatic failure was dropped whole, without even moving the time of
    // the check.
    EXPECT_EQ(RuleUpdateStatusStore::all(defaults).at(QStringLiteral("junk")).checkedAt, t2);
    RuleUpdateStatusStore::record(R::failed(5, QStringLiteral("network")), RuleLibrary::Junk, false, defaults, t3);
    // The check time moves to t3 while the success time t2 is carried over from the record before,
    // so a failure does not erase when the pack was last known to be current.
    EXPECT_EQ(RuleUpdateStatusStore::all(defaults).at(QStringLiteral("junk")),
              (RuleUpdateRecord{t3, t2, 5, QStringLiteral("failed"), QStringLiteral("network")}));
    // A wrong hash is no passing outage, so it is recorded even in an automatic run.
    RuleUpdateStatusStore::record(R::failed(5, QStringLiteral("hashMismatch")), RuleLibrary::Vendor, true, defaults, t3);
    EXPECT_EQ(RuleUpdateStatusStore::all(defaults).at(QStringLiteral("vendor")).detail, QStringLiteral("hashMismatch"));

    // The stored dates count seconds from 2001-01-01 UTC.
    const auto object = QJsonDocument::fromJson(defaults.dataValue(kStatusKey)).object();
    // Here t2 is 1,700,000,060 in Unix time, and less 978,307,200 it is stored as 721,692,860.
    // Writing Unix time instead would move each date by 31 years.
    EXPECT_DOUBLE_EQ(object.value(QStringLiteral("junk")).toObject().value(QStringLiteral("successfulAt")).toDouble(),
                     double(t2.toSecsSinceEpoch() - 978'307'200));
    EXPECT_FALSE(object.value(QStringLiteral("junk")).toObject().contains(QStringLiteral("nothing")));

    // Unreadable data counts as no records. The next record() starts from that empty set and
    // replaces the data, so the junk and vendor entries are gone and threat is the only one.
    defaults.setValue(kStatusKey, QByteArray("not json"));
    EXPECT_TRUE(RuleUpdateStatusStore::all(defaults).empty());
    RuleUpdateStatusStore::record(R::updated(6), RuleLibrary::Threat, false, defaults, t1);
    EXPECT_EQ(RuleUpdateStatusStore::all(defaults).size(), 1u);
}

TEST(RuleUpdateOutcome, TransientFailures)
{
    using R = RuleUpdateResult;
    // One transient failure among the results is enough, wherever it stands. This answer decides
    // whether a run leads to a retry.
    EXPECT_TRUE((RuleUpdateOutcome{{}, {R::upToDate(5), R::failed(7, QStringLiteral("transientHTTP"))}}).hasTransientNetworkFailure());
    EXPECT_TRUE((RuleUpdateOutcome{{}, {R::failed(5, QStringLiteral("network"))}}).hasTransientNetworkFailure());
    // The plain http failure is not transient, unlike transientHTTP, so the two details must stay
    // distinct strings.
    EXPECT_FALSE((RuleUpdateOutcome{{}, {R::failed(5, QStringLiteral("http")), R::updated(6)}}).hasTransientNetworkFailure());
    EXPECT_FALSE(RuleUpdateOutcome{}.hasTransientNetworkFailure());
}

// Drives the three updaters through outcomes that must store nothing. A failed result carries the
// version still in use, not the one offered: junk offered as 6 but undecodable gives 5.
TEST_F(RuleUpdatesTest, UpdaterOutcomesTable)
{
    struct Case {
        const char* name;
        int pack;  // 0 junk, 1 threat, 2 vendor
        Outcome outcome;
        RuleUpdateResult expected;
    };
    using R = RuleUpdateResult;
    // With no overrides, junk and vendor stand at version 5 and threat at 7. An offer must be
    // higher: the rows below the floor carry valid payloads with just those versions, so the
    // version alone gets them refused, as a write failure. An empty object or list still decodes
    // and fails later, in validation.
    const std::vector<Case> cases = {
        {"junk up to date", 0, Outcome::noUpdate(), R::upToDate(5)},
        {"junk network", 0, Outcome::failed(SignedFetch::Failure::Network), R::failed(5, QStringLiteral("network"))},
        {"junk not json", 0, Outcome::verified(6, "nope"), R::failed(5, QStringLiteral("decode"))},
        {"junk invalid", 0, Outcome::verified(6, "{}"), R::failed(5, QStringLiteral("validation"))},
        {"junk below floor", 0, Outcome::verified(5, junkPayload()), R::failed(5, QStringLiteral("write"))},
        {"threat as object", 1, Outcome::verified(8, R"({"signatures":[]})"), R::failed(7, QStringLiteral("decode"))},
        {"threat below floor", 1, Outcome::verified(7, threatPayload()), R::failed(7, QStringLiteral("write"))},
        {"threat empty", 1, Outcome::verified(8, "[]"), R::failed(7, QStringLiteral("validation"))},
        {"vendor mismatch", 2, Outcome::failed(SignedFetch::Failure::VersionSignatureMismatch),
         R::failed(5, QStringLiteral("versionSignatureMismatch"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fetch = [&](const QUrl&, const QString&, SignedContentKind, qint64) { return c.outcome; };
        // The first argument marks the run as manual, so the network row is recorded as well.
        const R result = c.pack == 0   ? RulesUpdater::updateIfAvailable(false, fetch)
                         : c.pack == 1 ? SignatureUpdater::updateIfAvailable(false, fetch)
                                       : VendorRulesUpdater::updateIfAvailable(false, fetch);
        EXPECT_EQ(result, c.expected);
    }
    // Nothing was stored by any of them.
    EXPECT_TRUE(QDir(m_support.path()).entryList(QDir::Files).isEmpty());
    const auto records = RuleUpdateStatusStore::all();
    // The three junk, threat and vendor updaters share one stored map, and the vendor entry must
    // survive beside the others.
    EXPECT_EQ(records.at(QStringLiteral("vendor")).detail, QStringLiteral("versionSignatureMismatch"));
}

// Gives each pack a different kind of outcome in one run. Junk fails first, and the other two must
// still be asked and reported.
TEST_F(RuleUpdatesTest, UpdateAllRunsEveryPackAndLogs)
{
    test::LogCapture log;
    std::vector<std::pair<QUrl, SignedContentKind>> asked;
    auto fetch = [&](const QUrl& url, const QString& key, SignedContentKind kind, qint64 current) {
        // The key must come from the deployment settings unchanged.
        EXPECT_EQ(key, QStringLiteral("key"));
        asked.emplace_back(url, kind);
        switch (kind) {
        case SignedContentKind::Junk: return Outcome::failed(SignedFetch::Failure::Network);
        case SignedContentKind::Threat: return Outcome::noUpdate();
        // Vendor is the remaining kind. It is offered one version above what it has, 5 + 1 = 6,
        // which is just enough to be accepted.
        default: return Outcome::verified(current + 1, vendorPayload());
        }
    };
    const RuleUpdateOutcome outcome = RuleUpdates::updateAll(false, fetch);
    // Stops the test before the indexed checks below could read past the end. The order is junk,
    // threat, vendor.
    ASSERT_EQ(outcome.results.size(), 3u);
    EXPECT_EQ(outcome.results[0], RuleUpdateResult::failed(5, QStringLiteral("network")));
    EXPECT_EQ(outcome.results[1], RuleUpdateResult::upToDate(7));
    EXPECT_EQ(outcome.results[2], RuleUpdateResult::updated(6));
    // The versions in use after the run: only vendor has moved, from 5 to 6.
    EXPECT_EQ(outcome.versions, (RuleVersions{5, 7, 6}));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].first, QUrl(QStringLiteral("https://downloads.example.com/harrowlight/junk.json")));
    EXPECT_EQ(asked[2].first, QUrl(QStringLiteral("https://downloads.example.com/harrowlight/vendor.json")));

    // The vendor cache holds the new pack without a second read of the file.
    QFile::remove(m_support.file(QStringLiteral("vendor-rules.json")));
    // With the file gone, a fresh read could find no override and would give the bundled version
    // 5, so 6 has to come from memory.
    EXPECT_EQ(VendorRulesStore::current().version, 6);

    EXPECT_EQ(log.count({QStringLiteral("rule_update_completed"), QStringLiteral("library=threat"),
                         QStringLiteral("state=up_to_date"), QStringLiteral("detail=none"), QStringLiteral("version=7")}),
              1);
    EXPECT_EQ(log.count({QStringLiteral("rule_update_completed"), QStringLiteral("library=junk"),
                         QStringLiteral("detail=network")}),
              1);
    EXPECT_EQ(log.count({QStringLiteral("rule_update_all_completed"), QStringLiteral("library_count=3")}), 1);
    EXPECT_EQ(RuleUpdateStatusStore::all().at(QStringLiteral("threat")).state, QStringLiteral("upToDate"));
}

TEST_F(RuleUpdatesTest, SignedPackEndToEndWithBackup)
{
    test::Ed25519Signer signer;
    test::LocalHttpsServer server;
    if (!signer.isValid() || !server.isRunning())
        GTEST_SKIP() << "openssl or python3 is missing; install them with scripts/setup.sh";
    // The signer's key belongs to this test, so the settings must name it before the first
    // download or no signature would match.
    test::ScopedDeployment deployment(signer.publicKeyBase64());
    // Set through a static function, so it stays in force beyond this test until it is cleared on
    // the last line.
    SignedFetch::setTransport(server.transport());

    // The configured manifest URL names the example host; the test serves the same path locally.
    auto fetch = [&](const QUrl& url, const QString& key, SignedContentKind kind, qint64 current) {
        // Keeps the path, key, kind and version the updater asked for and changes just the host,
        // so the real download and checks run.
        return SignedFetch::fetchDetailed(server.url(url.path()), key, kind, current);
    };
    QDir().mkpath(server.root() + QStringLiteral("/harrowlight"));
    const QByteArray v6 = junkPayload(QStringLiteral("Six"));
    const QByteArray v7 = junkPayload(QStringLiteral("Seven"));
    // Puts up the payload and a manifest signed for it. Passing v2Kind signs the manifest for
    // another kind of pack while the content stays junk.
    auto publishJunk = [&](qint64 version, const QByteArray& payload, std::optional<SignedContentKind> v2Kind = {}) {
        server.put(QStringLiteral("harrowlight/junk-payload.json"), payload);
        server.put(QStringLiteral("harrowlight/junk.json"),
                   test::manifestJson(signer, v2Kind.value_or(SignedContentKind::Junk), version, payload,
                                      server.url(QStringLiteral("/harrowlight/junk-payload.json")).toString()));
    };

    publishJunk(6, v6);
    EXPECT_EQ(RulesUpdater::updateIfAvailable(false, fetch), RuleUpdateResult::updated(6));
    EXPECT_EQ(JunkRulesStore::current().rules.browserCacheNames, QStringList{QStringLiteral("Six")});
    // Kept as the reference for the backup: the file written for version 6 must turn up there
    // unchanged after 7 is installed.
    const QByteArray firstFile = m_support.read(QStringLiteral("junk-rules.json"));
    EXPECT_FALSE(QFileInfo::exists(m_support.file(QStringLiteral("junk-rules.previous.json"))));

    publishJunk(7, v7);
    EXPECT_EQ(RulesUpdater::updateIfAvailable(false, fetch), RuleUpdateResult::updated(7));
    EXPECT_EQ(m_support.read(QStringLiteral("junk-rules.previous.json")), firstFile);
    EXPECT_EQ(JunkRulesStore::current().version, 7);

    // Rejected downloads leave the pack in use as it was.
    publishJunk(8, junkPayload(QStringLiteral("Eight")), SignedContentKind::Vendor);
    // Payload and version are in order, but the manifest was signed for vendor while junk is being
    // fetched. The kind is thus part of what is checked, and a pack signed for one use cannot
    // serve as another.
    EXPECT_EQ(RulesUpdater::updateIfAvailable(false, fetch), RuleUpdateResult::failed(7, QStringLiteral("versionSignatureMismatch")));
    publishJunk(8, junkPayload(QStringLiteral("Eight")));
    // Replaces the payload after the manifest was signed. The new text has the same length, so its
    // size gives nothing away and the hash has to catch it.
    server.put(QStringLiteral("harrowlight/junk-payload.json"), junkPayload(QStringLiteral("Eighx")));
    EXPECT_EQ(RulesUpdater::updateIfAvailable(false, fetch), RuleUpdateResult::failed(7, QStringLiteral("hashMismatch")));
    EXPECT_EQ(JunkRulesStore::current().rules.browserCacheNames, QStringList{QStringLiteral("Seven")});
    // The backup still holds version 6: a rejected download does not reach the write step, which
    // would have copied 7 over it.
    EXPECT_EQ(m_support.read(QStringLiteral("junk-rules.previous.json")), firstFile);

    // Without a key every download fails closed.
    test::ScopedDeployment noKey;
    // Restores a matching payload and manifest, which leaves the missing key as the one reason for
    // the failure below.
    publishJunk(8, junkPayload(QStringLiteral("Eight")));
    EXPECT_EQ(RulesUpdater::updateIfAvailable(false, fetch), RuleUpdateResult::failed(7, QStringLiteral("signatureMismatch")));
    // Cleared before the server goes out of scope, so no later test sends its requests there.
    SignedFetch::setTransport({});
}
