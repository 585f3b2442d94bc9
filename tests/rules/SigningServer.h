// Test doubles with real cryptography: an Ed25519 signer made with the openssl tool and a
// local HTTPS server (python3, test CA) that serves signed manifests and payloads.
#pragma once

#include "rules/SignedContentVerifier.h"
#include "rules/SignedFetch.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace hl::test {

// Runs a program to completion; returns its standard output, or a null array on failure.
QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {});

class Ed25519Signer {
public:
    Ed25519Signer();
    bool isValid() const { return !m_publicKeyBase64.isEmpty(); }
    QString publicKeyBase64() const { return m_publicKeyBase64; }
    QString sign(const QByteArray& message) const;  // Base64

private:
    QTemporaryDir m_dir;
    QString m_publicKeyBase64;
};

class LocalHttpsServer {
public:
    LocalHttpsServer();
    ~LocalHttpsServer();
    bool isRunning() const { return m_port != 0; }
    QUrl url(const QString& path) const;
    QString root() const { return m_dir.path() + QStringLiteral("/www"); }
    void put(const QString& name, const QByteArray& bytes) const;
    // The system CAs plus the test CA.
    QSslConfiguration trustingConfiguration() const;
    SignedFetch::Transport transport() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QList<QSslCertificate> m_ca;
};

// Publishes `payload` as version `version` of `kind` on `server` under `name`: the payload file,
// and a manifest "<name>.manifest.json" with both signatures. Returns the manifest URL.
struct PublishOptions {
    bool withV2 = true;
    std::optional<SignedContentKind> v2Kind;  // sign the v2 message for another kind
    QString payloadURL;                       // replaces the payload's own URL
};
QUrl publish(const LocalHttpsServer& server, const Ed25519Signer& signer, const QString& name,
             SignedContentKind kind, qint64 version, const QByteArray& payload, const PublishOptions& options = {});
QByteArray manifestJson(const Ed25519Signer& signer, SignedContentKind kind, qint64 version, const QByteArray& payload,
                        const QString& url, bool withV2 = true);

}  // namespace hl::test
