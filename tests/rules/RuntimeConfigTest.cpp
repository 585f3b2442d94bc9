// Runtime configuration: trusted URLs, validity, the reader's fallbacks and the signed update.
#include "RulesTestSupport.h"

#include "rules/RuntimeConfig.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace hl;
using Outcome = SignedFetch::Outcome;

namespace {

// Checks how a runtime configuration is judged, decoded, read and replaced. The helpers build a
// configuration that differs from the defaults in its support address and appcast, so a test can
// tell which source RuntimeConfigStore::current() answered from. The store tests place a bundled
// copy or a versioned override and read it back. The updater test feeds scripted outcomes through
// a fake fetch and looks at the return value, the log and the stored file. Most tests open a
// ScopedDeployment first, because the expected hosts and addresses depend on the deployment
// settings.
RuntimeConfig sample(const QString& appcast = QStringLiteral("https://dl.example.com/feed.xml"))
{
    RuntimeConfig c = RuntimeConfig::defaults();
    c.supportEmail = QStringLiteral("team@example.org");
    c.urls.appcast = appcast;
    return c;
}

// Gives the configuration with no version around it, the form of the bundled copy and of a
// downloaded payload. The override file is written through PersistedRuntimeConfig instead, which
// adds the version.
QByteArray bare(const RuntimeConfig& c) { return QJsonDocument(c.toJson()).toJson(); }

}  // namespace

TEST(RuntimeConfig, TrustedHttpsUrls)
{
    test::ScopedDeployment deployment;
    struct Case {
        const char* url;
        bool trusted;
    };
    // Hosts match without regard to case and only at a label boundary: "badexample.com" just ends
    // in the right letters and "example.com.evil.net" just begins with them, so both are refused.
    // An explicit port is refused even when it is 443, and so is a user name in front of the host.
    const Case cases[] = {
        {"https://example.com/x", true},           {"https://DL.Example.COM/x?q=1#f", true},
        {"HTTPS://dl.example.org/", true},         {"http://dl.example.com/x", false},
        {"https://dl.example.com:443/x", false},   {"https://dl.example.com:8443/x", false},
        {"https://user@dl.example.com/x", false},  {"https://user:pw@dl.example.com/x", false},
        {"https://badexample.com/x", false},       {"https://example.com.evil.net/x", false},
        {"https:///x", false},                     {"not a url", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuntimeConfig::isTrustedHTTPSURL(QString::fromUtf8(c.url)), c.trusted) << c.url;
}

TEST(RuntimeConfig, Validity)
{
    test::ScopedDeployment deployment;
    EXPECT_TRUE(RuntimeConfig::defaults().isValid());
    RuntimeConfig c = sample();
    EXPECT_TRUE(c.isValid());
    // "@example.com" has 12 characters and left(10) keeps "@example.c", so 244 + 10 gives the
    // longest address that is accepted.
    c.supportEmail = QString(244, u'a') + QStringLiteral("@example.com").left(10);  // 254 characters
    ASSERT_EQ(c.supportEmail.size(), 254);
    EXPECT_TRUE(c.isValid());
    // 255 characters, one over the limit.
    c.supportEmail += u'x';
    EXPECT_FALSE(c.isValid());
    c.supportEmail = QStringLiteral("no-at-sign.example.com");
    EXPECT_FALSE(c.isValid());
    c.supportEmail = QStringLiteral("a b@example.com");
    EXPECT_FALSE(c.isValid());
    // One http address makes the whole configuration invalid, even with a good support address.
    EXPECT_FALSE(sample(QStringLiteral("http://dl.example.com/feed.xml")).isValid());
}

TEST(RuntimeConfig, DecodingAndUrlFallback)
{
    test::ScopedDeployment deployment;
    // An empty "urls" object fails to decode; missing addresses are not filled in from the
    // defaults.
    EXPECT_FALSE(RuntimeConfig::decode(R"({"supportEmail":"a@example.com","urls":{}})"));
    QJsonObject extra = sample().toJson();
    // Unknown keys are ignored both at the top level and inside "features", so a file with
    // additional entries still reads as the same configuration.
    extra.insert(QStringLiteral("unknown"), 1);
    QJsonObject features = extra.value(QStringLiteral("features")).toObject();
    features.insert(QStringLiteral("other"), true);
    extra.insert(QStringLiteral("features"), features);
    EXPECT_EQ(RuntimeConfig::fromJson(extra), sample());

    RuntimeConfig c = sample();
    // The field holds text that is no usable address, yet url() still has to answer with one that
    // can be fetched.
    c.urls.junkRulesManifest = QStringLiteral("::");
    EXPECT_EQ(c.url(&RuntimeURLs::junkRulesManifest), QUrl(QStringLiteral("https://dl.example.com/harrowlight/junk.json")));
    EXPECT_EQ(RuntimeConfigStore::manifestURL(), QUrl(QStringLiteral("https://www.example.com/config/manifest.json")));
}

TEST(RuntimeConfigStore, OverrideThenResourceThenDefaults)
{
    test::ScopedDeployment deployment;
    test::ScopedSupportDir support;
    test::ScopedBundle bundle;
    EXPECT_EQ(RuntimeConfigStore::current(), RuntimeConfig::defaults());  // no resource copy

    bundle.writeRule(QStringLiteral("runtime-config"), bare(sample()));
    EXPECT_EQ(RuntimeConfigStore::current(), sample());
    // An invalid copy is dropped as a whole: its valid support address does not survive either,
    // and the result equals the defaults.
    bundle.writeRule(QStringLiteral("runtime-config"), bare(sample(QStringLiteral("http://dl.example.com/f"))));
    EXPECT_EQ(RuntimeConfigStore::current(), RuntimeConfig::defaults());  // invalid copy

    // The bundled copy is still the invalid http one here, so an override that is passed over
    // shows up as the defaults.
    const RuntimeConfig downloaded = sample(QStringLiteral("https://dl.example.com/other.xml"));
    support.write(QStringLiteral("runtime-config.json"), PersistedRuntimeConfig{1, downloaded}.encode());
    EXPECT_EQ(RuntimeConfigStore::current(), RuntimeConfig::defaults());  // version 1 is the bundle's
    // The same content with version 2 is above the bundle's 1 and is taken.
    support.write(QStringLiteral("runtime-config.json"), PersistedRuntimeConfig{2, downloaded}.encode());
    EXPECT_EQ(RuntimeConfigStore::current(), downloaded);
}

TEST(RuntimeConfigStore, BundledCopyIsValidUnderBuiltInSettings)
{
    // The bundled file has to be valid under the built-in settings, so whatever deployment an
    // earlier test chose is reset first.
    DeploymentSettings::resetToBuiltIn();
    test::ScopedSupportDir support;
    const auto bytes = RuleResource::bundled(QStringLiteral("runtime-config"));
    ASSERT_TRUE(bytes);
    const auto config = RuntimeConfig::decode(*bytes);
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->isValid());
    // The support directory holds no override, so the answer has to come from the bundled copy.
    EXPECT_EQ(RuntimeConfigStore::current(), *config);
}

TEST(RuntimeConfigUpdater, Outcomes)
{
    test::ScopedDeployment deployment(QStringLiteral("key"));
    test::ScopedSupportDir support;
    test::LogCapture log;

    // No real version is -1, so a fetch that was never called would show in the check below.
    qint64 askedVersion = -1;
    Outcome next = Outcome::noUpdate();
    std::function<void()> duringFetch;
    // Captures by reference, so assigning next or duringFetch between calls scripts the following
    // run. The hook runs before the outcome is returned, that is, after the updater has read its
    // current version and before it can store anything.
    auto fetch = [&](const QUrl& url, const QString& key, SignedContentKind kind, qint64 current) {
        EXPECT_EQ(url, RuntimeConfigStore::manifestURL());
        EXPECT_EQ(key, QStringLiteral("key"));
        EXPECT_EQ(kind, SignedContentKind::RuntimeConfig);
        askedVersion = current;
        if (duringFetch)
            duringFetch();
        return next;
    };

    EXPECT_FALSE(RuntimeConfigUpdater::updateIfAvailable(fetch));
    // With no override stored, the version in use counts as 1.
    EXPECT_EQ(askedVersion, 1);
    EXPECT_EQ(log.count({QStringLiteral("runtime_config_up_to_date"), QStringLiteral("version=1")}), 1);

    next = Outcome::failed(SignedFetch::Failure::HashMismatch);
    EXPECT_FALSE(RuntimeConfigUpdater::updateIfAvailable(fetch));
    EXPECT_EQ(log.count({QStringLiteral("runtime_config_update_failed"), QStringLiteral("reason=hashMismatch")}), 1);

    // A verified signature is not enough, as the content is judged too. The first payload decodes
    // but has an http appcast, the second does not decode; both are logged as rejected, hence the
    // count of 2, and neither leaves a file behind.
    next = Outcome::verified(2, bare(sample(QStringLiteral("http://dl.example.com/f"))));
    EXPECT_FALSE(RuntimeConfigUpdater::updateIfAvailable(fetch));
    next = Outcome::verified(2, R"({"supportEmail":"a@example.com","urls":{}})");
    EXPECT_FALSE(RuntimeConfigUpdater::updateIfAvailable(fetch));
    EXPECT_EQ(log.count({QStringLiteral("runtime_config_update_rejected"), QStringLiteral("version=2")}), 2);
    EXPECT_FALSE(QFileInfo::exists(support.file(QStringLiteral("runtime-config.json"))));

    next = Outcome::verified(3, bare(sample()));
    EXPECT_TRUE(RuntimeConfigUpdater::updateIfAvailable(fetch));
    EXPECT_EQ(RuntimeConfigStore::current(), sample());
    EXPECT_EQ(log.count({QStringLiteral("runtime_config_updated"), QStringLiteral("version=3")}), 1);

    EXPECT_FALSE(RuntimeConfigUpdater::updateIfAvailable(fetch));  // next is version 3 again
    // The version asked with is now read from the file stored by the run before.
    EXPECT_EQ(askedVersion, 3);

    // A newer file that lands while the download runs is never replaced by an older one.
    const RuntimeConfig newer = sample(QStringLiteral("https://dl.example.com/newer.xml"));
    // The run starts from version 3 and is handed version 4, which looks newer, but by then the
    // file holds version 9. The updater therefore has to compare with the stored version again
    // after the download, not only before it.
    duringFetch = [&] { RuleResource::writeOverride(QStringLiteral("runtime-config"), PersistedRuntimeConfig{9, newer}); };
    next = Outcome::verified(4, bare(sample(QStringLiteral("https://dl.example.com/four.xml"))));
    EXPECT_FALSE(RuntimeConfigUpdater::updateIfAvailable(fetch));
    EXPECT_EQ(RuntimeConfigStore::current(), newer);
}
