// Signed manifest and payload download with byte caps enforced while reading.
#include "SignedFetch.h"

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

QMutex g_mutex;
Transport g_transport;

struct Response {
    enum class Kind { Ok, NetworkError, NotHttp, Status, TooLarge };
    Kind kind = Kind::NetworkError;
    int status = 0;
    QByteArray body;
    int errorCode = 0;
    QString errorMessage;
};

bool isHttps(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

// One GET. The body is counted as it arrives: a declared or received length above `limit`
// ends the transfer at once, so a hostile server cannot make us buffer more than that.
Response get(QNetworkAccessManager& network, const QUrl& url, int timeoutMs, qint64 limit,
             const std::optional<QSslConfiguration>& ssl)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (ssl)
        request.setSslConfiguration(*ssl);

    Response response;
    std::optional<Response::Kind> decided;
    QEventLoop loop;
    QNetworkReply* reply = network.get(request);
    reply->setReadBufferSize(256 * 1024);

    auto stop = [&](Response::Kind kind) {
        if (decided)
            return;
        decided = kind;
        // Aborting from inside the reply's own signal confuses its error bookkeeping.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        if (isHttps(target)) {
            emit reply->redirectAllowed();
            return;
        }
        // Never leave HTTPS, not even on the server's word.
        response.errorCode = QNetworkReply::InsecureRedirectError;
        response.errorMessage = QStringLiteral("redirect to a non-HTTPS URL refused");
        stop(Response::Kind::NetworkError);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        const int code = status.toInt();
        if (code >= 300 && code < 400)
            return;  // a redirect on its way; judged when the transfer ends
        if (code != 200) {
            response.status = code;
            stop(Response::Kind::Status);
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit)
            stop(Response::Kind::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (decided)
            return;
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code != 200) {
            reply->readAll();
            return;
        }
        response.body += reply->read(limit + 1 - response.body.size());
        if (response.body.size() > limit)
            stop(Response::Kind::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (decided) {
        response.kind = *decided;
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() != 200) {
            response.kind = Response::Kind::Status;
            response.status = status.toInt();
        } else if (reply->error() != QNetworkReply::NoError) {
            response.kind = Response::Kind::NetworkError;
            response.errorCode = reply->error();
            response.errorMessage = reply->errorString();
        } else if (!status.isValid()) {
            response.kind = Response::Kind::NotHttp;
        } else {
            if (reply->bytesAvailable() > 0)
                response.body += reply->read(limit + 1 - response.body.size());
            response.kind = response.body.size() > limit ? Response::Kind::TooLarge : Response::Kind::Ok;
        }
    }
    if (response.kind != Response::Kind::Ok)
        response.body.clear();
    reply->deleteLater();
    return response;
}

Failure statusFailure(int status)
{
    return (status == 408 || status == 429 || status >= 500) ? Failure::TransientHTTP : Failure::Http;
}

QString durationText(const QElapsedTimer& timer) { return QString::number(timer.elapsed()); }

void logFailure(DiagnosticMetadata metadata, Failure failure)
{
    metadata[QStringLiteral("reason")] = rawValue(failure);
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Rules, QStringLiteral("signed_fetch_failed"), metadata);
}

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
    return Failure::SignatureMismatch;
}

}  // namespace

QString rawValue(Failure failure)
{
    static const char* names[] = {"invalidURL",        "network",         "http",
                                  "transientHTTP",     "manifestTooLarge", "invalidManifest",
                                  "noUpdate",          "payloadTooLarge", "hashMismatch",
                                  "signatureMismatch", "versionSignatureMissing", "versionSignatureMismatch"};
    return QLatin1String(names[static_cast<int>(failure)]);
}

bool isTransient(const QString& detail)
{
    return detail == rawValue(Failure::Network) || detail == rawValue(Failure::TransientHTTP);
}

void setTransport(const Transport& transport)
{
    QMutexLocker lock(&g_mutex);
    g_transport = transport;
}

Transport transport()
{
    QMutexLocker lock(&g_mutex);
    return g_transport;
}

Outcome fetchDetailed(const QUrl& manifestURL, const QString& publicKeyBase64, SignedContentKind kind,
                      qint64 currentVersion)
{
    QElapsedTimer timer;
    timer.start();
    const QString resource = manifestURL.path();
    DiagnosticLog::record(DiagnosticLevel::Debug, DiagnosticCategory::Rules, QStringLiteral("signed_fetch_started"),
                          {{QStringLiteral("resource"), resource},
                           {QStringLiteral("current_version"), QString::number(currentVersion)}});

    if (!isHttps(manifestURL)) {
        logFailure({{QStringLiteral("resource"), resource}}, Failure::InvalidURL);
        return Outcome::failed(Failure::InvalidURL);
    }

    const Transport settings = transport();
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

    if (currentVersion >= manifest->version) {
        DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Rules, QStringLiteral("signed_fetch_no_update"),
                              {{QStringLiteral("resource"), resource},
                               {QStringLiteral("version"), QString::number(currentVersion)},
                               {QStringLiteral("duration_ms"), durationText(timer)}});
        return Outcome::noUpdate();
    }

    const QUrl payloadURL(manifest->url, QUrl::StrictMode);
    if (!payloadURL.isValid() || payloadURL.isRelative() || !isHttps(payloadURL) || payloadURL.host().isEmpty())
        return Outcome::failed(Failure::InvalidURL);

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
    return Outcome::verified(manifest->version, payloadResponse.body);
}

Fetcher defaultFetcher() { return fetchDetailed; }

}  // namespace hl::SignedFetch
