// Runtime configuration: validation, the reader and the signed update.
#include "RuntimeConfig.h"

#include "JsonFields.h"
#include "RuleResource.h"

#include "core/DeploymentSettings.h"
#include "core/DiagnosticLog.h"

#include <QJsonDocument>

namespace hl {
namespace {

// Builds, checks, stores and refreshes the runtime configuration. Reading goes through
// RuntimeConfigStore::current(), which starts from the deployment defaults, lets a valid bundled
// copy replace them and lets a usable stored override replace both. Updating goes the other way: a
// signed payload is fetched, decoded, validated and written as an override together with its
// version. The same validity rule guards the bundled copy, the override on reading and the
// download before writing. The two URL tables below tie the struct members to their JSON keys for
// checking, reading and writing.
QString httpsURL(const QString& host, const QString& path) { return QStringLiteral("https://") + host + path; }

// Parallel to kURLKeys: entry i of one belongs to entry i of the other, for example index 3 is
// junkRulesManifest in both. A new URL must be added to both at the same position and to
// defaults(); a member left out here is neither validated, read nor written.
QString RuntimeURLs::* const kURLMembers[] = {&RuntimeURLs::homepage,
                                                     &RuntimeURLs::privacyPolicy,
                                                     &RuntimeURLs::appcast,
                                                     &RuntimeURLs::junkRulesManifest,
                                                     &RuntimeURLs::threatSignaturesManifest,
                                                     &RuntimeURLs::vendorRulesManifest};
const char* const kURLKeys[] = {"homepage",          "privacyPolicy",           "appcast",
                                "junkRulesManifest", "threatSignaturesManifest", "vendorRulesManifest"};

}  // namespace

RuntimeConfig RuntimeConfig::defaults()
{
    // One snapshot for the whole function, so the address and all the URLs come from the same
    // settings.
    const DeploymentSettings settings = DeploymentSettings::current();
    RuntimeConfig config;
    config.supportEmail = settings.supportAddress;
    config.features.automaticRuleUpdates = true;
    config.urls.homepage = httpsURL(settings.productHost, QStringLiteral("/"));
    config.urls.privacyPolicy = httpsURL(settings.productHost, QStringLiteral("/privacy"));
    config.urls.appcast = httpsURL(settings.downloadHost, QStringLiteral("/harrowlight/appcast.xml"));
    config.urls.junkRulesManifest = httpsURL(settings.downloadHost, QStringLiteral("/harrowlight/junk.json"));
    config.urls.threatSignaturesManifest = httpsURL(settings.downloadHost, QStringLiteral("/harrowlight/threats.json"));
    config.urls.vendorRulesManifest = httpsURL(settings.downloadHost, QStringLiteral("/harrowlight/vendor.json"));
    return config;
}

// Compares whole domain labels. With the domain "b.test", the hosts "b.test" and "a.b.test" pass,
// while "ab.test" fails because the suffix must start with a dot.
bool RuntimeConfig::isTrustedHTTPSURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    // port() gives -1 only when the text names no port, so even an explicit 443 is refused.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1)
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    for (const QString& domain : DeploymentSettings::current().trustedDomains) {
        const QString d = domain.toLower();
        // An empty entry is skipped; otherwise its suffix would be a bare dot, which a host
        // written with a trailing dot would match.
        if (!d.isEmpty() && (host == d || host.endsWith(u'.' + d)))
            return true;
    }
    return false;
}

// All or nothing: one bad URL rejects the whole configuration, and callers then use another source
// instead of mixing fields.
bool RuntimeConfig::isValid() const
{
    // 254 characters still pass and 255 fail. An empty address fails as well, since it has no "@".
    if (JsonFields::characterCount(supportEmail) > 254 || !supportEmail.contains(u'@')
        || JsonFields::containsWhitespace(supportEmail))
        return false;
    for (const auto member : kURLMembers) {
        if (!isTrustedHTTPSURL(urls.*member))
            return false;
    }
    return true;
}

QUrl RuntimeConfig::url(QString RuntimeURLs::*member) const
{
    // Only the form is checked here, not the trusted domains; that is the job of isValid(). A text
    // such as "/junk.json" parses but is relative, so the default of the same member is returned.
    const QUrl url(urls.*member, QUrl::StrictMode);
    if (url.isValid() && !url.isRelative())
        return url;
    return QUrl(defaults().urls.*member);
}

// Stops at the first field that cannot be read, so a partly filled configuration is never
// returned. Only the shape is checked; callers must still call isValid().
std::optional<RuntimeConfig> RuntimeConfig::fromJson(const QJsonObject& o)
{
    RuntimeConfig config;
    QJsonObject features;
    QJsonObject urls;
    if (!JsonFields::string(o, QStringLiteral("supportEmail"), config.supportEmail)
        || !JsonFields::object(o, QStringLiteral("features"), features)
        || !JsonFields::boolean(features, QStringLiteral("automaticRuleUpdates"), config.features.automaticRuleUpdates)
        || !JsonFields::object(o, QStringLiteral("urls"), urls))
        return std::nullopt;
    for (size_t i = 0; i < std::size(kURLMembers); ++i) {
        if (!JsonFields::string(urls, QLatin1String(kURLKeys[i]), config.urls.*(kURLMembers[i])))
            return std::nullopt;
    }
    return config;
}

// The counterpart of fromJson(): key names and nesting must stay the same in both, or a stored
// override could not be read back.
QJsonObject RuntimeConfig::toJson() const
{
    QJsonObject urlObject;
    for (size_t i = 0; i < std::size(kURLMembers); ++i)
        urlObject.insert(QLatin1String(kURLKeys[i]), urls.*(kURLMembers[i]));
    return QJsonObject{{QStringLiteral("supportEmail"), supportEmail},
                       {QStringLiteral("features"),
                        QJsonObject{{QStringLiteral("automaticRuleUpdates"), features.automaticRuleUpdates}}},
                       {QStringLiteral("urls"), urlObject}};
}

// Takes the bare configuration object, as found in the bundle and in a downloaded payload. The
// stored file has one more level, which PersistedRuntimeConfig::decode() handles.
std::optional<RuntimeConfig> RuntimeConfig::decode(const QByteArray& bytes)
{
    const auto object = JsonFields::parseObject(bytes);
    if (!object)
        return std::nullopt;
    return fromJson(*object);
}

// Reads the stored form, an object with "version" and "config". The range of the version is not
// judged here: a 0 decodes, and isUsableOverride() then refuses it.
std::optional<PersistedRuntimeConfig> PersistedRuntimeConfig::decode(const QByteArray& bytes)
{
    const auto object = JsonFields::parseObject(bytes);
    if (!object)
        return std::nullopt;
    PersistedRuntimeConfig persisted;
    QJsonObject config;
    if (!JsonFields::integer(*object, QStringLiteral("version"), persisted.version)
        || !JsonFields::object(*object, QStringLiteral("config"), config))
        return std::nullopt;
    auto decoded = RuntimeConfig::fromJson(config);
    if (!decoded)
        return std::nullopt;
    persisted.config = *decoded;
    return persisted;
}

QByteArray PersistedRuntimeConfig::encode() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("config"), config.toJson()}})
        .toJson(QJsonDocument::Compact);
}

namespace RuntimeConfigStore {

// The host comes from the deployment settings, not from the current configuration, so a stored
// configuration cannot change where its successor is looked for.
QUrl manifestURL()
{
    return QUrl(httpsURL(DeploymentSettings::current().productHost, QStringLiteral("/config/manifest.json")));
}

// With a minimum of 2, an override carrying the built-in version 1 is ignored even if its content
// is valid.
bool isUsableOverride(const PersistedRuntimeConfig& persisted)
{
    return persisted.version >= minimumOverrideVersion && persisted.config.isValid();
}

std::optional<PersistedRuntimeConfig> usableOverride()
{
    return RuleResource::readOverride<PersistedRuntimeConfig>(QLatin1String(packName), isUsableOverride);
}

// Sources replace each other whole and are never merged field by field. A damaged or invalid
// source is passed over and the one below it stays in effect.
RuntimeConfig current()
{
    RuntimeConfig base = RuntimeConfig::defaults();
    if (const auto bytes = RuleResource::bundled(QLatin1String(packName))) {
        if (auto bundled = RuntimeConfig::decode(*bytes); bundled && bundled->isValid())
            base = *bundled;
    }
    if (auto persisted = usableOverride())
        return persisted->config;
    return base;
}

}  // namespace RuntimeConfigStore

namespace RuntimeConfigUpdater {

// Has three ways to return false: the fetch failed, there was nothing newer, or the download was
// not accepted. The log event tells them apart.
bool updateIfAvailable(const SignedFetch::Fetcher& fetch)
{
    const auto existing = RuntimeConfigStore::usableOverride();
    // An unusable stored file counts as no file, so the comparison restarts at 1 and a download of
    // version 2 or higher can replace it.
    const qint64 currentVersion = existing ? existing->version : RuntimeConfigStore::builtInVersion;
    const SignedFetch::Outcome outcome =
        fetch(RuntimeConfigStore::manifestURL(), DeploymentSettings::current().ruleSigningPublicKeyBase64,
              SignedContentKind::RuntimeConfig, currentVersion);

    switch (outcome.kind) {
    case SignedFetch::Outcome::Kind::Failed:
        DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Rules, QStringLiteral("runtime_config_update_failed"),
                              {{QStringLiteral("reason"), SignedFetch::rawValue(outcome.failure)}});
        return false;
    case SignedFetch::Outcome::Kind::NoUpdate:
        DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Rules, QStringLiteral("runtime_config_up_to_date"),
                              {{QStringLiteral("version"), QString::number(currentVersion)}});
        return false;
    case SignedFetch::Outcome::Kind::Verified:
        break;
    }

    const auto config = RuntimeConfig::decode(outcome.payload);
    // The null check has to come first, because the next operand dereferences config.
    bool accepted = config && config->isValid() && outcome.version >= RuntimeConfigStore::minimumOverrideVersion;
    if (accepted) {
        // Read again just before writing, so an older download never replaces a newer file.
        const auto onDisk = RuntimeConfigStore::usableOverride();
        // Strictly newer is required. If this run downloaded 4 and another one has stored 5 or 4
        // in the meantime, the download is dropped.
        accepted = !onDisk || onDisk->version < outcome.version;
    }
    if (accepted)
        accepted = RuleResource::writeOverride(QLatin1String(RuntimeConfigStore::packName),
                                               PersistedRuntimeConfig{outcome.version, *config});
    // Collects every refusal after the fetch: undecodable, invalid, version below the minimum, not
    // newer than the stored file, or a failed write. They share one event, which carries the
    // version but not the cause.
    if (!accepted) {
        DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Rules, QStringLiteral("runtime_config_update_rejected"),
                              {{QStringLiteral("version"), QString::number(outcome.version)}});
        return false;
    }
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Rules, QStringLiteral("runtime_config_updated"),
                          {{QStringLiteral("version"), QString::number(outcome.version)}});
    return true;
}

}  // namespace RuntimeConfigUpdater
}  // namespace hl
