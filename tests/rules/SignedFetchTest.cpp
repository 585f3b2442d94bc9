// Signed downloads against a local HTTPS server with a real Ed25519 signer: verification,
// size caps while reading, status handling, redirects and time-outs.
#include "SigningServer.h"

#include "rules/SignedFetch.h"

#include "RulesTestSupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <thread>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace hl;
using test::Ed25519Signer;
using test::LocalHttpsServer;
using Failure = SignedFetch::Failure;
using Kind = SignedFetch::Outcome::Kind;

namespace {

// Fetches signed manifests and payloads from a local HTTPS server and checks the outcome
// SignedFetch reports. One signer and one server serve the whole suite, while the transport that
// trusts the test certificate is installed before each test and removed after it. A typical test
// publishes a payload with its manifest, fetches the manifest address as a client that holds
// version 5, and compares the outcome. Published files stay on the server between tests, so each
// test writes what it needs before it fetches. The verifier tests at the end call
// SignedContentVerifier directly and need no server.
class SignedFetchTest : public ::testing::Test {
protected:
    // Making a key and starting the server both run outside programs, so this is done once for the
    // suite and not for each test.
    static void SetUpTestSuite()
    {
        s_signer = new Ed25519Signer;
        s_server = new LocalHttpsServer;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_signer;
    }
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so without the tools no transport is installed and the
        // test body does not run.
        if (!s_signer->isValid() || !s_server->isRunning())
            GTEST_SKIP() << "openssl or python3 is missing; install them with scripts/setup.sh";
        SignedFetch::setTransport(s_server->transport());
    }
    // The transport is shared by the whole process. An empty one brings back the default, so
    // neither the test CA nor a shortened time-out reaches the next test.
    void TearDown() override { SignedFetch::setTransport({}); }

    // With 5 as the current version, 6 counts as an update and 5 or 4 do not. The key is the suite
    // signer's, so content signed by anyone else has to fail.
    SignedFetch::Outcome fetch(const QUrl& url, SignedContentKind kind = SignedContentKind::Junk, qint64 current = 5)
    {
        return SignedFetch::fetchDetailed(url, s_signer->publicKeyBase64(), kind, current);
    }

    static Ed25519Signer* s_signer;
    static LocalHttpsServer* s_server;
};
Ed25519Signer* SignedFetchTest::s_signer = nullptr;
LocalHttpsServer* SignedFetchTest::s_server = nullptr;

// The failure value is compared only once the kind is known to be Failed. ASSERT_EQ leaves just
// this helper, so the calling test carries on after a mismatch.
void expectFailure(const SignedFetch::Outcome& outcome, Failure failure)
{
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(SignedFetch::rawValue(outcome.failure), SignedFetch::rawValue(failure));
}

}  // namespace

TEST_F(SignedFetchTest, ValidPackIsVerified)
{
    const QByteArray payload = R"({"browserCacheNames":["Google"]})";
    const auto outcome = fetch(test::publish(*s_server, *s_signer, QStringLiteral("junk.json"), SignedContentKind::Junk, 6, payload));
    ASSERT_EQ(outcome.kind, Kind::Verified);
    EXPECT_EQ(outcome.version, 6);
    // The payload comes back byte for byte, not parsed and written out again.
    EXPECT_EQ(outcome.payload, payload);
}

TEST_F(SignedFetchTest, SameOrOlderVersionNeverRequestsPayload)
{
    // The payload URL answers 500, so asking for it would show as a failure.
    const QString broken = s_server->url(QStringLiteral("/status/500")).toString();
    // 5 equals the version held and 4 is below it; both have to be settled from the manifest
    // alone.
    for (qint64 version : {5, 4}) {
        const auto url = test::publish(*s_server, *s_signer, QStringLiteral("old.json"), SignedContentKind::Junk, version,
                                       "{}", {true, std::nullopt, broken});
        EXPECT_EQ(fetch(url).kind, Kind::NoUpdate) << version;
    }
}

TEST_F(SignedFetchTest, ChangedByteIsHashMismatch)
{
    const QByteArray payload = R"({"browserCacheNames":["Google"]})";
    const auto url = test::publish(*s_server, *s_signer, QStringLiteral("tampered.json"), SignedContentKind::Junk, 6, payload);
    QByteArray changed = payload;
    // Turns the "w" of "browserCacheNames" into "X". The length stays the same and the manifest
    // still describes the old bytes, so it is the digest that gives the change away.
    changed[5] = 'X';
    s_server->put(QStringLiteral("tampered.json"), changed);
    expectFailure(fetch(url), Failure::HashMismatch);
}

TEST_F(SignedFetchTest, SignatureForAnotherKindIsVersionSignatureMismatch)
{
    test::PublishOptions options;
    // Digest and payload signature are right and only the v2 message names Vendor, while the fetch
    // asks for Junk. A pack signed for one kind must not pass as another.
    options.v2Kind = SignedContentKind::Vendor;
    const auto url = test::publish(*s_server, *s_signer, QStringLiteral("swapped.json"), SignedContentKind::Junk, 6,
                                   R"({"browserCacheNames":["a"]})", options);
    expectFailure(fetch(url, SignedContentKind::Junk), Failure::VersionSignatureMismatch);
}

TEST_F(SignedFetchTest, OtherSignerIsSignatureMismatch)
{
    Ed25519Signer stranger;
    // Both signatures are correct under the stranger's own key, but fetch() checks against the
    // suite signer's.
    const auto url = test::publish(*s_server, stranger, QStringLiteral("stranger.json"), SignedContentKind::Junk, 6, "{}");
    expectFailure(fetch(url), Failure::SignatureMismatch);
}

TEST_F(SignedFetchTest, ManifestCapIsExact)
{
    const QByteArray payload = "{}";
    s_server->put(QStringLiteral("cap.json"), payload);
    QByteArray manifest = test::manifestJson(*s_signer, SignedContentKind::Junk, 6, payload,
                                             s_server->url(QStringLiteral("/cap.json")).toString());
    // Pads the manifest to exactly 65,536 bytes, which is accepted; the extra blank below makes
    // 65,537 and is refused. The signatures cover the payload and the v2 message, not the
    // manifest's own bytes, so padding does not spoil them.
    manifest += QByteArray(65'536 - manifest.size(), ' ');  // trailing blanks keep it valid JSON
    s_server->put(QStringLiteral("cap.manifest.json"), manifest);
    EXPECT_EQ(fetch(s_server->url(QStringLiteral("/cap.manifest.json"))).kind, Kind::Verified);
    s_server->put(QStringLiteral("cap.manifest.json"), manifest + ' ');
    expectFailure(fetch(s_server->url(QStringLiteral("/cap.manifest.json"))), Failure::ManifestTooLarge);
}

TEST_F(SignedFetchTest, PayloadCapIsExact)
{
    // 5,242,880 bytes is 5 x 1024 x 1024. With a brace at each end and blanks between, the content
    // is still an empty JSON object.
    QByteArray payload(5'242'880, ' ');
    payload[0] = '{';
    payload[payload.size() - 1] = '}';
    auto url = test::publish(*s_server, *s_signer, QStringLiteral("big.json"), SignedContentKind::Junk, 6, payload);
    EXPECT_EQ(fetch(url).kind, Kind::Verified);
    payload.append(' ');
    // Publishing again renews the digest and both signatures for the longer payload, so its size
    // is all that is left to object to.
    url = test::publish(*s_server, *s_signer, QStringLiteral("big.json"), SignedContentKind::Junk, 6, payload);
    expectFailure(fetch(url), Failure::PayloadTooLarge);
}

TEST_F(SignedFetchTest, EndlessAndOverdeclaredBodiesAreCutAtTheCap)
{
    // One clock runs over all three fetches. The transport allows 5000 ms for each request, so
    // even a single one that ended by time-out would break the 4000 ms bound.
    QElapsedTimer timer;
    timer.start();
    expectFailure(fetch(s_server->url(QStringLiteral("/endless"))), Failure::ManifestTooLarge);
    expectFailure(fetch(s_server->url(QStringLiteral("/huge-length"))), Failure::ManifestTooLarge);
    // The manifest is small and correct here; the endless body is the payload, so the payload's
    // own cap has to stop it.
    const auto url = test::publish(*s_server, *s_signer, QStringLiteral("endless.json"), SignedContentKind::Junk, 6, "{}",
                                   {true, std::nullopt, s_server->url(QStringLiteral("/endless")).toString()});
    expectFailure(fetch(url), Failure::PayloadTooLarge);
    // The server would go on for ever and the huge one waits 5 s: both were cut short.
    EXPECT_LT(timer.elapsed(), 4000);
}

TEST_F(SignedFetchTest, StatusTable)
{
    struct Case {
        int status;
        Failure failure;
    };
    // 408, 429 and the 5xx codes count as transient, the other rows as plain Http failures. 204
    // fails although it lies in the success range, and 304 is not taken as "no update".
    const Case cases[] = {{204, Failure::Http},          {304, Failure::Http},          {404, Failure::Http},
                          {499, Failure::Http},          {408, Failure::TransientHTTP}, {429, Failure::TransientHTTP},
                          {500, Failure::TransientHTTP}, {503, Failure::TransientHTTP}};
    for (const Case& c : cases) {
        // A failed check is reported inside expectFailure, so the trace is what tells which status
        // was being tried.
        SCOPED_TRACE(c.status);
        expectFailure(fetch(s_server->url(QStringLiteral("/status/%1").arg(c.status))), c.failure);
        // The payload request is judged the same way.
        const auto url = test::publish(*s_server, *s_signer, QStringLiteral("p.json"), SignedContentKind::Junk, 6, "{}",
                                       {true, std::nullopt, s_server->url(QStringLiteral("/status/%1").arg(c.status)).toString()});
        expectFailure(fetch(url), c.failure);
    }
}

TEST_F(SignedFetchTest, UrlRules)
{
    QUrl http = s_server->url(QStringLiteral("/x"));
    // Host and port still point at the running server; the scheme alone makes the address invalid,
    // which is reported as InvalidURL and not as a network error.
    http.setScheme(QStringLiteral("http"));
    expectFailure(fetch(http), Failure::InvalidURL);

    const auto ok = test::publish(*s_server, *s_signer, QStringLiteral("upper.json"), SignedContentKind::Junk, 6, "{}");
    // Scheme names do not depend on case, so the upper-case spelling has to fetch the same file.
    QUrl upper(ok.toString().replace(QStringLiteral("https://"), QStringLiteral("HTTPS://")));
    EXPECT_EQ(fetch(upper).kind, Kind::Verified);

    // No signature covers the payload address, so it is checked by itself although the manifest is
    // otherwise correct. The rows are an address without a scheme, one with http, one without a
    // host and one that is no address at all.
    for (const QString& payloadURL : {QStringLiteral("/relative.json"), QStringLiteral("http://127.0.0.1/x.json"),
                                      QStringLiteral("https://"), QStringLiteral("::not a url")}) {
        const auto url = test::publish(*s_server, *s_signer, QStringLiteral("u.json"), SignedContentKind::Junk, 6, "{}",
                                       {true, std::nullopt, payloadURL});
        expectFailure(fetch(url), Failure::InvalidURL);
    }
}

TEST_F(SignedFetchTest, RedirectsStayOnHttps)
{
    // Called for the files it writes; the redirect paths below spell out the manifest name
    // "r.json.manifest.json" themselves.
    const auto url = test::publish(*s_server, *s_signer, QStringLiteral("r.json"), SignedContentKind::Junk, 6, "{}");
    EXPECT_EQ(fetch(s_server->url(QStringLiteral("/redirect-https/r.json.manifest.json"))).kind, Kind::Verified);
    // A redirect down to http ends as Network, not InvalidURL, because the address first asked for
    // was a proper https one.
    expectFailure(fetch(s_server->url(QStringLiteral("/redirect-http/r.json.manifest.json"))), Failure::Network);
    (void)url;
}

TEST_F(SignedFetchTest, BadManifestShapes)
{
    // In order: no JSON, an array, a cut-off object, a version in quotes, a fractional version, no
    // signature, and a signatureV2 that is not text. A manifest may leave signatureV2 out, but if
    // the key is there it has to be a string.
    const char* shapes[] = {"not json", "[]", R"({"version":6,"url":)", R"({"version":"6","url":"https://a.example/x","sha256":"00","signature":""})",
                            R"({"version":6.5,"url":"https://a.example/x","sha256":"00","signature":""})",
                            R"({"version":6,"url":"https://a.example/x","sha256":"00"})",
                            R"({"version":6,"url":"https://a.example/x","sha256":"00","signature":"","signatureV2":5})"};
    for (const char* shape : shapes) {
        s_server->put(QStringLiteral("shape.json"), shape);
        expectFailure(fetch(s_server->url(QStringLiteral("/shape.json"))), Failure::InvalidManifest);
    }
}

TEST_F(SignedFetchTest, TruncatedBodyIsNetwork)
{
    // A body that ends too early has to come out as a transport failure, not as InvalidManifest
    // from reading the part that did arrive.
    expectFailure(fetch(s_server->url(QStringLiteral("/truncated"))), Failure::Network);
}

TEST_F(SignedFetchTest, EachRejectionIsLoggedOnce)
{
    const QByteArray payload = "{}";
    const auto url = test::publish(*s_server, *s_signer, QStringLiteral("once.json"), SignedContentKind::Junk, 6, payload);
    // "{ }" means the same as "{}" in JSON, but the digest is taken over the raw bytes, so it no
    // longer matches.
    s_server->put(QStringLiteral("once.json"), "{ }");
    test::LogCapture log;
    expectFailure(fetch(url), Failure::HashMismatch);
    expectFailure(fetch(s_server->url(QStringLiteral("/status/503"))), Failure::TransientHTTP);
    // Two failing fetches give two lines in all. A second line for either of them would raise this
    // count.
    EXPECT_EQ(log.count({QStringLiteral("signed_fetch_failed")}), 2);
    EXPECT_EQ(log.count({QStringLiteral("signed_fetch_failed"), QStringLiteral("reason=hashMismatch"),
                         QStringLiteral("resource=/once.json.manifest.json")}),
              1);
}

TEST_F(SignedFetchTest, WorksFromWorkerThreads)
{
    // The coordinator runs fetches on its own thread and settings on a pool thread.
    const auto url = test::publish(*s_server, *s_signer, QStringLiteral("thread.json"), SignedContentKind::Junk, 6, "{}");
    const QString key = s_signer->publicKeyBase64();
    // The lambdas capture by reference, which holds only because each thread is waited for before
    // the locals go away; result() does the waiting here.
    auto pooled = QtConcurrent::run([&] { return SignedFetch::fetchDetailed(url, key, SignedContentKind::Junk, 5).kind; });
    EXPECT_EQ(pooled.result(), Kind::Verified);
    // Starts as Failed, so a thread that never wrote its result cannot pass the check.
    Kind adopted = Kind::Failed;
    // Qt did not start this thread and no event loop is running in it, so the fetch has to wait
    // for its reply without relying on one.
    std::thread plain([&] { adopted = SignedFetch::fetchDetailed(url, key, SignedContentKind::Junk, 5).kind; });
    plain.join();
    EXPECT_EQ(adopted, Kind::Verified);
    Kind owned = Kind::Failed;
    std::unique_ptr<QThread> thread(QThread::create([&] { owned = SignedFetch::fetchDetailed(url, key, SignedContentKind::Junk, 5).kind; }));
    thread->start();
    // Waiting orders the write to owned before the read below, and lets the thread finish before
    // unique_ptr deletes it; deleting a running QThread aborts the program.
    thread->wait();
    EXPECT_EQ(owned, Kind::Verified);
}

TEST_F(SignedFetchTest, SlowServerTimesOutAsNetwork)
{
    auto transport = s_server->transport();
    // Shortens the limit in a copy of the transport, for the manifest request alone. Running out
    // of time is reported as Network, like a broken connection.
    transport.manifestTimeoutMs = 500;
    SignedFetch::setTransport(transport);
    expectFailure(fetch(s_server->url(QStringLiteral("/slow"))), Failure::Network);
}

TEST_F(SignedFetchTest, UntrustedCertificateIsNetwork)
{
    // Replaces what SetUp installed. Files and signatures are in order, so the certificate is the
    // one thing that can stop this fetch.
    SignedFetch::setTransport({});  // system CAs only
    const auto url = test::publish(*s_server, *s_signer, QStringLiteral("t.json"), SignedContentKind::Junk, 6, "{}");
    expectFailure(fetch(url), Failure::Network);
}

TEST_F(SignedFetchTest, MissingKeyFailsClosed)
{
    const auto url = test::publish(*s_server, *s_signer, QStringLiteral("k.json"), SignedContentKind::Junk, 6, "{}");
    // Goes past the fetch() helper, which would pass the signer's key. An empty key must end in a
    // mismatch and never mean that the check is left out.
    expectFailure(SignedFetch::fetchDetailed(url, QString(), SignedContentKind::Junk, 5), Failure::SignatureMismatch);
}

// The verifier alone, without the network.
TEST(SignedContentVerifier, Table)
{
    // Signing needs only openssl, so these checks also run where python3 is missing.
    Ed25519Signer signer;
    if (!signer.isValid())
        GTEST_SKIP() << "openssl is missing";
    const QByteArray payload = "payload bytes";
    const QString digest = SignedContentVerifier::sha256Hex(payload);
    EXPECT_EQ(digest.size(), 64);
    const QString sig = signer.sign(payload);
    // Signs the v2 message for the given kind and version, which a row may choose to differ from
    // those it verifies with.
    auto v2 = [&](SignedContentKind kind, qint64 version) {
        return signer.sign(SignedContentVerifier::v2Message(kind, version, digest));
    };
    const QString key = signer.publicKeyBase64();
    using F = SignedContentVerifier::Failure;
    // An empty result means that the content is accepted.
    struct Case {
        const char* name;
        SignatureManifest manifest;
        SignedContentKind kind;
        QString key;
        std::optional<F> result;
    };
    // Each manifest lists version, address, digest, payload signature and v2 signature; the
    // address stays empty because nothing is downloaded. A missing v2 is accepted for vendor
    // version 4 but not 5, refused for junk version 4, and accepted for runtime config version 5.
    // The "wrong digest" row also has a v2 made over another digest, yet HashMismatch is what gets
    // reported. A blank or line break inside Base64 text is refused, not skipped.
    const std::vector<Case> cases = {
        {"upper-case digest", {6, {}, digest.toUpper(), sig, v2(SignedContentKind::Junk, 6)}, SignedContentKind::Junk, key, std::nullopt},
        {"vendor 4 without v2", {4, {}, digest, sig, QString()}, SignedContentKind::Vendor, key, std::nullopt},
        {"vendor 5 without v2", {5, {}, digest, sig, std::nullopt}, SignedContentKind::Vendor, key, F::VersionSignatureMissing},
        {"runtime config 5 without v2", {5, {}, digest, sig, std::nullopt}, SignedContentKind::RuntimeConfig, key, std::nullopt},
        {"junk 4 without v2", {4, {}, digest, sig, std::nullopt}, SignedContentKind::Junk, key, F::VersionSignatureMissing},
        {"v2 for another version", {7, {}, digest, sig, v2(SignedContentKind::Junk, 6)}, SignedContentKind::Junk, key, F::VersionSignatureMismatch},
        {"v2 for another kind", {6, {}, digest, sig, v2(SignedContentKind::Junk, 6)}, SignedContentKind::Vendor, key, F::VersionSignatureMismatch},
        {"good v2 cannot rescue bad signature", {6, {}, digest, v2(SignedContentKind::Junk, 6), v2(SignedContentKind::Junk, 6)}, SignedContentKind::Junk, key, F::SignatureMismatch},
        {"wrong digest", {6, {}, QString(64, u'0'), sig, v2(SignedContentKind::Junk, 6)}, SignedContentKind::Junk, key, F::HashMismatch},
        {"key not base64", {6, {}, digest, sig, v2(SignedContentKind::Junk, 6)}, SignedContentKind::Junk, QStringLiteral("***"), F::SignatureMismatch},
        {"key of 31 bytes", {6, {}, digest, sig, v2(SignedContentKind::Junk, 6)}, SignedContentKind::Junk, QString::fromLatin1(QByteArray(31, 'k').toBase64()), F::SignatureMismatch},
        {"key with line break", {6, {}, digest, sig, v2(SignedContentKind::Junk, 6)}, SignedContentKind::Junk, key.left(20) + u'\n' + key.mid(20), F::SignatureMismatch},
        {"empty key", {6, {}, digest, sig, v2(SignedContentKind::Junk, 6)}, SignedContentKind::Junk, QString(), F::SignatureMismatch},
        {"signature with blank", {3, {}, digest, sig.left(10) + u' ' + sig.mid(10), std::nullopt}, SignedContentKind::Junk, key, F::SignatureMismatch},
    };
    for (const Case& c : cases) {
        const auto result = SignedContentVerifier::verify(c.manifest, payload, c.kind, c.key);
        EXPECT_EQ(result.has_value(), c.result.has_value()) << c.name;
        // The values can be compared only when both sides hold a failure; the line above already
        // catches the case where just one does.
        if (result && c.result) {
            EXPECT_EQ(int(*result), int(*c.result)) << c.name;
        }
    }
}

TEST(SignedContentVerifier, V2MessageLayout)
{
    // The digest goes in as lower case, the version as plain decimal with its sign, and no line
    // break follows the last line. Signatures are made over exactly these bytes, so any change to
    // the layout makes the existing ones fail.
    const QByteArray message = SignedContentVerifier::v2Message(SignedContentKind::RuntimeConfig, -3, QStringLiteral("ABCDEF"));
    EXPECT_EQ(message, QByteArray("HARROWLIGHT-SIGNED-CONTENT-V2\nruntime-config\n-3\nabcdef"));
}
