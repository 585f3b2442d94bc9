// The runtime configuration: support address, the automatic-update switch and the program's
// endpoints; read from a verified download, else the bundle's copy, else built-in defaults.
#pragma once

#include "SignedFetch.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace hl {

struct RuntimeFeatureFlags {
    bool automaticRuleUpdates = true;
    bool operator==(const RuntimeFeatureFlags&) const = default;
};

struct RuntimeURLs {
    QString homepage;
    QString privacyPolicy;
    QString appcast;
    QString junkRulesManifest;
    QString threatSignaturesManifest;
    QString vendorRulesManifest;
    bool operator==(const RuntimeURLs&) const = default;
};

struct RuntimeConfig {
    QString supportEmail;
    RuntimeFeatureFlags features;
    RuntimeURLs urls;
    bool operator==(const RuntimeConfig&) const = default;

    // From the deployment settings: used when neither a download nor the bundle's copy is usable.
    static RuntimeConfig defaults();

    bool isValid() const;
    // HTTPS, no user or password, no explicit port, host inside one of the trusted domains.
    static bool isTrustedHTTPSURL(const QString& text);
    // The member's URL, or the default of the same member when the text is not a URL.
    QUrl url(QString RuntimeURLs::*member) const;

    static std::optional<RuntimeConfig> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    static std::optional<RuntimeConfig> decode(const QByteArray& bytes);
};

struct PersistedRuntimeConfig {
    qint64 version = 0;
    RuntimeConfig config;
    bool operator==(const PersistedRuntimeConfig&) const = default;

    static std::optional<PersistedRuntimeConfig> decode(const QByteArray& bytes);
    QByteArray encode() const;
};

namespace RuntimeConfigStore {
inline constexpr const char* packName = "runtime-config";
inline constexpr qint64 builtInVersion = 1;
inline constexpr qint64 minimumOverrideVersion = 2;

// https://<product host>/config/manifest.json
QUrl manifestURL();
bool isUsableOverride(const PersistedRuntimeConfig& persisted);
std::optional<PersistedRuntimeConfig> usableOverride();
// Recomputed on every call.
RuntimeConfig current();
}  // namespace RuntimeConfigStore

namespace RuntimeConfigUpdater {
// True only when a newer configuration was stored.
bool updateIfAvailable(const SignedFetch::Fetcher& fetch = SignedFetch::defaultFetcher());
}  // namespace RuntimeConfigUpdater

}  // namespace hl
