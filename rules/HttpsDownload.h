// One HTTPS GET with a time-out and a byte cap enforced while reading; never leaves HTTPS,
// not even through a redirect. Blocks the calling thread on a local event loop.
#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace hl::HttpsDownload {

struct Response {
    enum class Kind { Ok, NetworkError, NotHttp, Status, TooLarge };
    Kind kind = Kind::NetworkError;
    int status = 0;
    QByteArray body;  // only for Ok
    int errorCode = 0;
    QString errorMessage;
};

bool isHttps(const QUrl& url);
Response get(QNetworkAccessManager& network, const QUrl& url, int timeoutMs, qint64 limit,
             const std::optional<QSslConfiguration>& ssl = std::nullopt);

}  // namespace hl::HttpsDownload
