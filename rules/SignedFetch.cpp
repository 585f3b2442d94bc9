// Signed manifest and payload download with byte caps enforced while reading.
#include "SignedFetch.h"

#include "HttpsDownload.h"

#include "core/DiagnosticLog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace hl::SignedFetch {
namespace {

using HttpsDownload::Response;
using HttpsDownload::get;
using HttpsDownload::isHttps;

// Downloads a signed manifest and, if it announces a newer version, the payload it points to, and
// returns the payload only after verification. Control runs straight through fetchDetailed(),
// where each stage can end the run with a Failure value; rawValue() turns that into the word used
// in logs and results. The transport settings are the only shared state: they are guarded by the
// mutex and copied once at the start of a fetch. Everything else lives in local variables of the
// call.
QMutex g_mutex;
// Read and written only through transport() and setTransport(), which take the lock.
Transport g_transport;

// Timeout (408), too many requests (429) and server errors from 500 up may pass by themselves, so
// they count as transient. A 404 becomes Http, which isTransient() does not accept.
Failure statusFailure(int status)
{
    return (status == 408 || status == 429 || status >= 500) ? Failure::TransientHTTP : Failure::Http;
}

QString durationText(const QElapsedTimer& timer) { return QString::number(timer.elapsed()); }

// Takes the metadata by value so that the reason can be added without touching the caller's map.
void logFailure(DiagnosticMetadata metadata, Failure failure)
{
    metadata[QStringLiteral("reason")] = rawValue(failure);
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Rules, QStringLiteral("signed_fetch_failed"), metadata);
}

// Separate from logFailure() because a network error also carries the reply's error code and
// message. The duration runs from the start of the whole fetch, including the manifest stage when
// the payload fails.
void logNetworkFailure(const QString& resource, const QElapsedTimer& timer, const Response& response)
{
    DiagnosticMetadata metadata{{QStringLiteral("resource"), resource},
                                {QStringLiteral("reason"), rawValue(Failure::Network)},
                                {QStringLiteral("duration_ms"), durationText(timer)}};
    addErrorMetadata(metadata, QStringLiteral("QNetworkReply"), response.errorCode, response.errorMessage);
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Rules, QStringLiteral("signed_fetch_failed"), metadata);
}

Failure fromVerifier(SignedContentVerifier::Failure failure)
{
    switch (failure) {
    case SignedContentVerifier::Failure::HashMismatch: return Failure::HashMismatch;
    case SignedContentVerifier::Failure::SignatureMismatch: return Failure::SignatureMismatch;
    case SignedContentVerifier::Failure::VersionSignatureMissing: return Failure::VersionSignatureMissing;
    case SignedContentVerifier::Failure::VersionSignatureMismatch: return Failure::VersionSignatureMismatch;
    }
    // Reached only for a value outside the enumeration; it still ends as a failure, never as an
    // accepted payload.
    return Failure::SignatureMismatch;
}

}  // namespace

// The table is indexed by enumerator value, so its order must follow the declaration of Failure.
// Renaming a word also changes what is logged and reported as the detail of a pack update.
QString rawValue(Failure failure)
{
    static const char* names[] = {"invalidURL",        "network",         "http",
                                  "transientHTTP",     "manifestTooLarge", "invalidManifest",
                                  "noUpdate",          "payloadTooLarge", "hashMismatch",
                                  "signatureMismatch", "versionSignatureMissing", "versionSignatureMismatch"};
    return QLatin1String(names[static_cast<int>(failure)]);
}

// Works on the text because results carry their detail as a string. "transientHTTP" gives true;
// "http" and words from other stages, such as "decode", give false.
bool isTransient(const QString& detail)
{
    return detail == rawValue(Failure::Network) || detail == rawValue(Failure::TransientHTTP);
}

void setTransport(const Transport& transport)
{
    QMutexLocker lock(&g_mutex);
    g_transport = transport;
}

// Returns a copy, so the lock is held only while copying and not during a download.
Transport transport()
{
    QMutexLocker lock(&g_mutex);
    return g_transport;
}

// Returns one of three outcomes: no update, failed with a reason, or verified with version and
// payload. The order of the stages matters: the version comparison saves the payload download, and
// verification comes before any payload byte is handed out.
Outcome fetchDetailed(const QUrl& manifestURL, const QString& publicKeyBase64, SignedContentKind kind,
                      qint64 currentVersion)
{
    QElapsedTimer timer;
    timer.start();
    // Only the path of the manifest goes into the log, without host or query. Payload failures are
    // logged under this same path, so both stages of a run can be matched.
    const QString resource = manifestURL.path();
    DiagnosticLog::record(DiagnosticLevel::Debug, DiagnosticCategory::Rules, QStringLiteral("signed_fetch_started"),
                          {{QStringLiteral("resource"), resource},
                           {QStringLiteral("current_version"), QString::number(currentVersion)}});

    // Checked before a network object exists, so a URL that is not HTTPS causes no request.
    if (!isHttps(manifestURL)) {
        logFailure({{QStringLiteral("resource"), resource}}, Failure::InvalidURL);
        return Outcome::failed(Failure::InvalidURL);
    }

    // One copy serves both requests; a setTransport() call during the download takes effect with
    // the next fetch.
    const Transport settings = transport();
    // Without a factory a plain manager is created on the calling thread, the thread Qt requires
    // it to be used from. It is owned by this call and shared by both requests.
    std::unique_ptr<QNetworkAccessManager> network =
        settings.makeNetwork ? settings.makeNetwork() : std::make_unique<QNetworkAccessManager>();

    const Response manifestResponse =
        get(*network, manifestURL, settings.manifestTimeoutMs, manifestLimit, settings.sslConfiguration);
    switch (manifestResponse.kind) {
    case Response::Kind::NetworkError:
        logNetworkFailure(resource, timer, manifestResponse);
        return Outcome::failed(Failure::Network);
    case Response::Kind::NotHttp:
        logFailure({{QStringLiteral("resource"), resource}}, Failure::Http);
        return Outcome::failed(Failure::Http);
    case Response::Kind::Status: {
        const Failure failure = statusFailure(manifestResponse.status);
        logFailure({{QStringLiteral("resource"), resource}}, failure);
        return Outcome::failed(failure);
    }
    case Response::Kind::TooLarge:
        return Outcome::failed(Failure::ManifestTooLarge);
    case Response::Kind::Ok:
        break;
    }

    const auto manifest = SignatureManifest::decode(manifestResponse.body);
    if (!manifest)
        return Outcome::failed(Failure::InvalidManifest);

    // Equal counts as no update: with version 5 in use, a manifest announcing 5 or 4 ends here and
    // 6 goes on.
    if (currentVersion >= manifest->version) {
        DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Rules, QStringLiteral("signed_fetch_no_update"),
                              {{QStringLiteral("resource"), resource},
                               {QStringLiteral("version"), QString::number(currentVersion)},
                               {QStringLiteral("duration_ms"), durationText(timer)}});
        return Outcome::noUpdate();
    }

    // The address comes from the manifest, so it gets its own checks. Strict parsing refuses
    // malformed text instead of repairing it, and relative references are refused rather than
    // resolved against the manifest's URL.
    const QUrl payloadURL(manifest->url, QUrl::StrictMode);
    if (!payloadURL.isValid() || payloadURL.isRelative() || !isHttps(payloadURL) || payloadURL.host().isEmpty())
        return Outcome::failed(Failure::InvalidURL);

    // The payload has its own timeout and byte limit, separate from those of the manifest.
    const Response payloadResponse =
        get(*network, payloadURL, settings.payloadTimeoutMs, payloadLimit, settings.sslConfiguration);
    switch (payloadResponse.kind) {
    case Response::Kind::NetworkError:
        logNetworkFailure(resource, timer, payloadResponse);
        return Outcome::failed(Failure::Network);
    case Response::Kind::NotHttp:
        return Outcome::failed(Failure::Http);
    case Response::Kind::Status:
        return Outcome::failed(statusFailure(payloadResponse.status));
    case Response::Kind::TooLarge:
        return Outcome::failed(Failure::PayloadTooLarge);
    case Response::Kind::Ok:
        break;
    }

    // A returned value means refusal and an empty optional means acceptance, so the body of this
    // branch is the failure path.
    if (const auto failure = SignedContentVerifier::verify(*manifest, payloadResponse.body, kind, publicKeyBase64)) {
        const Failure mapped = fromVerifier(*failure);
        logFailure({{QStringLiteral("resource"), resource}}, mapped);
        return Outcome::failed(mapped);
    }

    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Rules, QStringLiteral("signed_fetch_verified"),
                          {{QStringLiteral("resource"), resource},
                           {QStringLiteral("version"), QString::number(manifest->version)},
                           {QStringLiteral("bytes"), QString::number(payloadResponse.body.size())},
                           {QStringLiteral("duration_ms"), durationText(timer)}});
    // The version is the one announced by the manifest; callers store it beside the payload and
    // compare against it next time.
    return Outcome::verified(manifest->version, payloadResponse.body);
}

// Serves as the default argument of the update functions, so a caller can pass another Fetcher and
// run the same update logic without this download.
Fetcher defaultFetcher() { return fetchDetailed; }

}  // namespace hl::SignedFetch
