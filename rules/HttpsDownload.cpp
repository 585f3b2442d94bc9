// HTTPS GET with byte caps enforced while the body arrives.
#include "HttpsDownload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace hl::HttpsDownload {

// Runs a GET to its end on a local event loop and sorts the outcome into one Response. Handlers on
// the reply's signals watch redirects, headers and body as they come in; the first to object
// records its verdict in `decided` and queues an abort, and the finished signal then ends the
// loop. When no handler objected, the status, the reply's error and any unread bytes are judged
// after the loop. The scheme test here is what a redirect target must pass.
bool isHttps(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

// One GET. The body is counted as it arrives: a declared or received length above `limit`
// ends the transfer at once, so a hostile server cannot make us buffer more than that.
Response get(QNetworkAccessManager& network, const QUrl& url, int timeoutMs, qint64 limit,
             const std::optional<QSslConfiguration>& ssl)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // Qt holds each redirect under this policy until redirectAllowed() is emitted, which the
    // redirected handler does for HTTPS targets alone.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (ssl)
        request.setSslConfiguration(*ssl);

    Response response;
    std::optional<Response::Kind> decided;
    QEventLoop loop;
    QNetworkReply* reply = network.get(request);
    reply->setReadBufferSize(256 * 1024);

    // The first verdict stands: more signals can arrive before the queued abort runs.
    auto stop = [&](Response::Kind kind) {
        if (decided)
            return;
        decided = kind;
        // Aborting from inside the reply's own signal confuses its error bookkeeping.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // `loop` is the context object, so these handlers, which capture locals by reference, are
    // disconnected when it goes out of scope.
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
        // One byte past the limit tells too large from exactly full: with a limit of 1000 and 1000
        // bytes held, one more is read and 1001 fails.
        response.body += reply->read(limit + 1 - response.body.size());
        if (response.body.size() > limit)
            stop(Response::Kind::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // quit() before exec() has no effect, so a reply that is already finished must not enter the
    // loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    // A verdict outranks the reply's own error, which after an abort would only say the operation
    // was cancelled.
    if (decided) {
        response.kind = *decided;
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Tested before error(), since Qt reports a 404 as a reply error too.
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

}  // namespace hl::HttpsDownload
