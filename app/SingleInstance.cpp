// Single instance over a Unix socket; both ends check the peer's uid with SO_PEERCRED.
#include "SingleInstance.h"

#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QByteArray kAcknowledge = QByteArrayLiteral("ok\n");
constexpr int kMaxMessageBytes = 64;
constexpr int kWaitMs = 1500;

// $XDG_RUNTIME_DIR only when it is really ours and closed to others.
QString runtimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat info{};
        if (::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & 077) == 0)
            return QString::fromLocal8Bit(runtime);
    }
    return QDir::tempPath();
}
}  // namespace

long long peerUid(qintptr socketDescriptor)
{
    struct ucred credentials{};
    socklen_t length = sizeof credentials;
    if (socketDescriptor < 0
        || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return static_cast<long long>(credentials.uid);
}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent)
    : QObject(parent)
    , m_path(socketPath.isEmpty() ? defaultSocketPath() : socketPath)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultSocketPath()
{
    const QByteArray homeHash =
        QCryptographicHash::hash(UserPaths::home().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return runtimeFolder() + QStringLiteral("/harrowlight-%1-%2.sock").arg(::geteuid()).arg(QString::fromLatin1(homeHash));
}

SingleInstance::Role SingleInstance::claim()
{
    // A listener of ours that is slow to answer still holds the socket: taking it over would
    // start a second program beside it. It reads the request once its event loop runs.
    if (notifyRunningInstance() != Peer::none)
        return Role::Secondary;

    // Nobody answered: whatever lies at the path is a leftover of an ended run (ours only).
    struct stat info{};
    const QByteArray native = QFile::encodeName(m_path);
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
            DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Lifecycle,
                                  QStringLiteral("single_instance_socket_unusable"));
            return Role::Standalone;
        }
        ::unlink(native.constData());
    }

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(8);
    if (!m_server->listen(m_path)) {
        DiagnosticMetadata metadata;
        addErrorMetadata(metadata, QStringLiteral("QLocalServer"), m_server->serverError(), m_server->errorString());
        DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Lifecycle,
                              QStringLiteral("single_instance_socket_unusable"), metadata);
        delete m_server;
        m_server = nullptr;
        return Role::Standalone;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Role::Primary;
}

SingleInstance::Peer SingleInstance::notifyRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kWaitMs))
        return Peer::none;
    // A socket at our path that someone else serves is not our program.
    if (peerUid(socket.socketDescriptor()) != static_cast<long long>(::geteuid())) {
        socket.abort();
        return Peer::none;
    }
    socket.write(kReopen);
    if (!socket.waitForBytesWritten(kWaitMs))
        return Peer::busy;
    QByteArray reply;
    while (reply.size() < kAcknowledge.size() && socket.waitForReadyRead(kWaitMs))
        reply += socket.read(kMaxMessageBytes);
    return reply.startsWith(kAcknowledge) ? Peer::answered : Peer::busy;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUid(socket->socketDescriptor()) != static_cast<long long>(::geteuid())) {
            DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Lifecycle,
                                  QStringLiteral("single_instance_peer_rejected"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that never finishes its message is dropped.
        QTimer::singleShot(kWaitMs * 2, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray received = socket->peek(kMaxMessageBytes + 1);
            if (received.size() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (!received.contains('\n'))
                return;
            socket->readAll();
            if (received == kReopen) {
                socket->write(kAcknowledge);
                socket->flush();
                emit reopenRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace hl
