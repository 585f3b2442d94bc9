// Local HTTPS server and openssl-made Ed25519 signer for the rule download tests.
#include "SigningServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSslCertificate>

namespace hl::test {

// Runs openssl and python3 to give the tests a real Ed25519 key, real signatures and a local HTTPS
// server. runTool() reports any failure as a null array, and the constructors then stop early and
// leave an object whose isValid() or isRunning() is false, so ask those before using it. publish()
// joins the parts: it stores the payload under the server's root, signs a manifest for it, stores
// that beside it and returns the address to fetch.
QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    if (!input.isEmpty())
        process.write(input);
    // Closing the input gives the tool its end of file; one that reads standard input would
    // otherwise wait until the 60 s limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QByteArray out = process.readAllStandardOutput();
    // A tool may succeed without printing, as genpkey does when it writes to a file. The array can
    // then be null, which callers take for failure, so it is swapped for one that is empty but not
    // null.
    if (out.isNull())
        out = QByteArray("");
    return out;
}

Ed25519Signer::Ed25519Signer()
{
    const QString key = m_dir.filePath(QStringLiteral("signing-key.pem"));
    if (runTool(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                            QStringLiteral("ed25519"), QStringLiteral("-out"), key})
            .isNull())
        return;
    const QByteArray der = runTool(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), key,
                                                               QStringLiteral("-pubout"), QStringLiteral("-outform"),
                                                               QStringLiteral("DER")});
    // The DER form is a fixed 12-byte prefix followed by the 32 raw key bytes.
    if (der.size() < 32)
        return;
    // Takes the last 32 of the 44 bytes. Until this line has run the key text is empty, which is
    // how isValid() knows that a step above failed.
    m_publicKeyBase64 = QString::fromLatin1(der.right(32).toBase64());
}

// Message and signature pass through two fixed files in the signer's own directory. Each call
// overwrites those of the call before, so two threads must not sign with the same object at once.
QString Ed25519Signer::sign(const QByteArray& message) const
{
    const QString in = m_dir.filePath(QStringLiteral("message.bin"));
    const QString out = m_dir.filePath(QStringLiteral("signature.bin"));
    QFile f(in);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(message);
    // Closing writes out what is still buffered; openssl opens the file by name right after and
    // has to find the whole message there.
    f.close();
    // With -rawin openssl takes the file as the message itself and not as a digest worked out
    // beforehand.
    runTool(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"),
                                        m_dir.filePath(QStringLiteral("signing-key.pem")), QStringLiteral("-rawin"),
                                        QStringLiteral("-in"), in, QStringLiteral("-out"), out});
    QFile s(out);
    s.open(QIODevice::ReadOnly);
    return QString::fromLatin1(s.readAll().toBase64());
}

LocalHttpsServer::LocalHttpsServer()
{
    // QFile does not create directories, so the root has to exist before put() writes into it.
    QDir().mkpath(root());
    const QString cert = m_dir.filePath(QStringLiteral("ca.pem"));
    const QString key = m_dir.filePath(QStringLiteral("ca-key.pem"));
    // One self-signed certificate that is both the test CA and the server's certificate.
    const QByteArray made = runTool(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
         QStringLiteral("-subj"), QStringLiteral("/CN=Harrowlight test CA"), QStringLiteral("-addext"),
         QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-addext"),
         QStringLiteral("basicConstraints=critical,CA:TRUE")});
    if (made.isNull())
        return;
    m_ca = QSslCertificate::fromPath(cert);

    m_process.setProgram(QStringLiteral("python3"));
    m_process.setArguments({QStringLiteral(HL_SOURCE_DIR "/tests/rules/signed_fetch_server.py"), root(), cert, key});
    // Keeps error output out of the stream that the port is read from below.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return;
    QByteArray line;
    // The line may arrive in pieces, so they are joined until a line break is seen. The loop also
    // ends when nothing comes for 10 s or the process stops.
    while (!line.contains('\n') && m_process.waitForReadyRead(10000))
        line += m_process.readAllStandardOutput();
    // For "PORT 8443" and a line break, mid(5) leaves the number, trimmed() drops the break and
    // the port becomes 8443. Any other text leaves it at 0, which isRunning() reads as not
    // started.
    if (line.startsWith("PORT "))
        m_port = line.mid(5).trimmed().toInt();
}

LocalHttpsServer::~LocalHttpsServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Lets the process end before m_process and then the directory it serves from are
        // destroyed.
        m_process.waitForFinished(5000);
    }
}

QUrl LocalHttpsServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path));
}

// Replaces a file of the same name, so a test can change what is served while the server runs. The
// bytes are written out when f goes out of scope, before the caller can send its next request.
void LocalHttpsServer::put(const QString& name, const QByteArray& bytes) const
{
    QFile f(root() + u'/' + name);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

QSslConfiguration LocalHttpsServer::trustingConfiguration() const
{
    // Works on a copy of the default, so the test CA is trusted only where this configuration is
    // used and not by the rest of the process.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(m_ca);
    return configuration;
}

SignedFetch::Transport LocalHttpsServer::transport() const
{
    SignedFetch::Transport t;
    t.sslConfiguration = trustingConfiguration();
    t.manifestTimeoutMs = 5000;
    t.payloadTimeoutMs = 5000;
    return t;
}

QByteArray manifestJson(const Ed25519Signer& signer, SignedContentKind kind, qint64 version, const QByteArray& payload,
                        const QString& url, bool withV2)
{
    // One digest goes into both the manifest and the v2 message. The plain signature covers the
    // payload bytes, the v2 one covers kind, version and digest, and neither covers the address.
    const QString digest = SignedContentVerifier::sha256Hex(payload);
    QJsonObject manifest{{QStringLiteral("version"), version},
                         {QStringLiteral("url"), url},
                         {QStringLiteral("sha256"), digest},
                         {QStringLiteral("signature"), signer.sign(payload)}};
    // The kind enters through this signature alone; without it the manifest does not say what kind
    // of content it describes.
    if (withV2)
        manifest.insert(QStringLiteral("signatureV2"),
                        signer.sign(SignedContentVerifier::v2Message(kind, version, digest)));
    return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
}

QUrl publish(const LocalHttpsServer& server, const Ed25519Signer& signer, const QString& name, SignedContentKind kind,
             qint64 version, const QByteArray& payload, const PublishOptions& options)
{
    server.put(name, payload);
    // With another address given, the payload is still stored under its own name, but the manifest
    // sends the client elsewhere.
    const QString payloadURL = options.payloadURL.isEmpty() ? server.url(u'/' + name).toString() : options.payloadURL;
    server.put(name + QStringLiteral(".manifest.json"),
               manifestJson(signer, options.v2Kind.value_or(kind), version, payload, payloadURL, options.withV2));
    return server.url(u'/' + name + QStringLiteral(".manifest.json"));
}

}  // namespace hl::test
