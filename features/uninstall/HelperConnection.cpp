// One call to the root helper over its Unix socket, with the checks that the other end is root.
#include "HelperConnection.h"

#include "platform/HelperWire.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>

namespace hl::HelperConnection {

namespace {

namespace Wire = platform::HelperWire;

class Call : public QObject {
public:
    Call(const Endpoint& endpoint, const QJsonObject& request, std::chrono::milliseconds timeout,
         std::function<void(const Outcome&)> done)
        : m_endpoint(endpoint), m_request(request), m_timeout(timeout), m_done(std::move(done)),
          m_decoder(Wire::replyCap)
    {
    }

    void begin()
    {
        if (!endpointProblem(m_endpoint).isEmpty()) {
            finish(PrivilegedUninstallClientError::invalidated);
            return;
        }
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::CoarseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(PrivilegedUninstallClientError::timeout); });
        m_timer.start(m_timeout);

        // The reply is read as it arrives; the buffer never holds much more than one frame.
        m_socket.setReadBufferSize(64 * 1024);
        connect(&m_socket, &QLocalSocket::connected, this, [this] { onConnected(); });
        connect(&m_socket, &QLocalSocket::readyRead, this, [this] { drain(); });
        connect(&m_socket, &QLocalSocket::disconnected, this, [this] { onClosed(); });
        connect(&m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) { onClosed(); });
        m_socket.connectToServer(m_endpoint.socketPath, QIODevice::ReadWrite);
    }

private:
    void onConnected()
    {
        if (m_finished)
            return;
        struct ucred credentials {};
        socklen_t length = sizeof credentials;
        const int fd = static_cast<int>(m_socket.socketDescriptor());
        // Under socket activation the listener is systemd itself, so the user id is all a client
        // can check: the program behind it was placed by root (the unit) or it runs as root.
        if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
            || length != sizeof credentials || credentials.uid != m_endpoint.peerUid) {
            finish(PrivilegedUninstallClientError::invalidated);
            return;
        }
        m_connected = true;
        m_socket.write(Wire::encode(m_request));
    }

    void drain()
    {
        while (!m_finished && m_socket.bytesAvailable() > 0) {
            const QByteArray chunk = m_socket.read(64 * 1024);
            if (chunk.isEmpty())
                break;
            switch (m_decoder.feed(chunk)) {
            case Wire::Decoder::State::Complete:
                finish(m_decoder.object());
                return;
            case Wire::Decoder::State::Invalid:
                finish(PrivilegedUninstallClientError::invalidProxy);
                return;
            case Wire::Decoder::State::NeedMore:
                break;
            }
        }
    }

    void onClosed()
    {
        if (m_finished)
            return;
        if (m_connected)
            drain();
        if (m_finished)
            return;
        // The connection is gone (or never came): before the peer was accepted nothing was
        // said, afterwards the peer hung up on us without a whole reply.
        if (m_socket.state() == QLocalSocket::ConnectedState && m_socket.error() != QLocalSocket::PeerClosedError)
            return;  // a transient error report while still connected; the data or the close follows
        finish(m_connected ? PrivilegedUninstallClientError::interrupted : PrivilegedUninstallClientError::invalidated);
    }

    void finish(const Outcome& outcome)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        m_socket.disconnect(this);
        m_socket.abort();
        // Never resume the caller from inside its own start() or from a socket signal.
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                auto done = std::move(m_done);
                deleteLater();
                if (done)
                    done(outcome);
            },
            Qt::QueuedConnection);
    }

    Endpoint m_endpoint;
    QJsonObject m_request;
    std::chrono::milliseconds m_timeout;
    std::function<void(const Outcome&)> m_done;
    Wire::Decoder m_decoder;
    QLocalSocket m_socket{this};
    QTimer m_timer{this};
    bool m_connected = false;
    bool m_finished = false;
};

}  // namespace

QString endpointProblem(const Endpoint& endpoint)
{
    const QString path = QDir::cleanPath(endpoint.socketPath);
    if (endpoint.socketPath.isEmpty() || !path.startsWith(u'/') || path == u"/")
        return QStringLiteral("the socket path is not absolute");
    const QByteArray socketPath = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(socketPath.constData(), &st) != 0)
        return QStringLiteral("the socket cannot be found: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISSOCK(st.st_mode))
        return QStringLiteral("the socket path is not a socket");
    if (st.st_uid != endpoint.socketOwnerUid)
        return QStringLiteral("the socket belongs to user %1").arg(st.st_uid);

    const QString folder = path.left(path.lastIndexOf(u'/'));
    const QByteArray folderPath = QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder);
    if (::lstat(folderPath.constData(), &st) != 0)
        return QStringLiteral("the socket's folder cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("the socket's folder is not a folder");
    if (st.st_uid != endpoint.socketOwnerUid)
        return QStringLiteral("the socket's folder belongs to user %1").arg(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("others may write to the socket's folder");
    return {};
}

void start(const Endpoint& endpoint, const QJsonObject& request, std::chrono::milliseconds timeout,
           std::function<void(const Outcome&)> done)
{
    auto* call = new Call(endpoint, request, timeout, std::move(done));
    call->begin();
}

}  // namespace hl::HelperConnection
