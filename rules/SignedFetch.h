// Downloads a signed manifest and, when it announces a newer version, its payload over HTTPS;
// hands the payload back only after SignedContentVerifier accepted it.
#pragma once

#include "SignedContentVerifier.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace hl::SignedFetch {

enum class Failure {
    InvalidURL,
    Network,
    Http,
    TransientHTTP,
    ManifestTooLarge,
    InvalidManifest,
    NoUpdate,
    PayloadTooLarge,
    HashMismatch,
    SignatureMismatch,
    VersionSignatureMissing,
    VersionSignatureMismatch,
};
QString rawValue(Failure failure);
bool isTransient(const QString& detail);

struct Outcome {
    enum class Kind { Verified, NoUpdate, Failed };
    Kind kind = Kind::NoUpdate;
    qint64 version = 0;
    QByteArray payload;
    Failure failure = Failure::Network;

    static Outcome verified(qint64 version, QByteArray payload) { return {Kind::Verified, version, std::move(payload), {}}; }
    static Outcome noUpdate() { return {}; }
    static Outcome failed(Failure failure) { return {Kind::Failed, 0, {}, failure}; }
};

inline constexpr qint64 manifestLimit = 65'536;
inline constexpr qint64 payloadLimit = 5'242'880;

// How requests go out. Production uses a fresh access manager and the system's CAs; tests
// trust their own CA and shorten the time-outs.
struct Transport {
    std::function<std::unique_ptr<QNetworkAccessManager>()> makeNetwork;
    std::optional<QSslConfiguration> sslConfiguration;
    int manifestTimeoutMs = 15'000;
    int payloadTimeoutMs = 30'000;
};
void setTransport(const Transport& transport);
Transport transport();

// Blocks the calling thread (running a local event loop) until the outcome is known; call it
// from a worker thread. Never throws.
Outcome fetchDetailed(const QUrl& manifestURL, const QString& publicKeyBase64, SignedContentKind kind,
                      qint64 currentVersion);

// The fetch as the updaters see it, so tests can put a fake in its place.
using Fetcher = std::function<Outcome(const QUrl&, const QString&, SignedContentKind, qint64)>;
Fetcher defaultFetcher();

}  // namespace hl::SignedFetch
