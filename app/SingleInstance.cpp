// Single instance over a Unix socket; both ends check the peer's uid with SO_PEERCRED.
#include "SingleInstance.h"

#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QByteArray kAcknowledge = QByteArrayLiteral("ok\n");
constexpr int kMaxMessageBytes = 64;
constexpr int kWaitMs = 1500;
// How long a start waits for a quitting instance to go, and how often it looks.
constexpr int kQuitWaitMs = 10000;
constexpr int kQuitPollMs = 50;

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
    release();
    closeLock();
}

QString SingleInstance::defaultSocketPath()
{
    const QByteArray homeHash =
        QCryptographicHash::hash(UserPaths::home().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return runtimeFolder() + QStringLiteral("/harrowlight-%1-%2.sock").arg(::geteuid()).arg(QString::fromLatin1(homeHash));
}

SingleInstance::Role SingleInstance::claim()
{
    if (!openLock())
        return Role::Standalone;
    const QDeadlineTimer deadline(kQuitWaitMs);
    for (;;) {
        if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
            return claimLocked();
        // The lock is held: a main instance runs (or is still starting), or is on its way out.
        const Peer peer = notifyRunningInstance();
        if (peer == Peer::answered || peer == Peer::busy) {
            closeLock();
            return Role::Secondary;
        }
        // Nobody listens or it hung up: that instance is quitting (or another start is between
        // taking the lock and listening). Ending here would leave nothing running.
        if (deadline.hasExpired()) {
            DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Lifecycle,
                                  QStringLiteral("single_instance_wait_timed_out"));
            closeLock();
            return Role::Standalone;
        }
        QThread::msleep(kQuitPollMs);
    }
}

SingleInstance::Role SingleInstance::claimLocked()
{
    // No run of ours listens without the lock, but a listener that is slow to answer still
    // holds the socket: taking it over would start a second program beside it. It reads the
    // request once its event loop runs.
    const Peer peer = notifyRunningInstance();
    if (peer == Peer::answered || peer == Peer::busy) {
        closeLock();
        return Role::Secondary;
    }

    // Nobody answered: whatever lies at the path is a leftover of an ended run (ours only).
    struct stat info{};
    const QByteArray native = QFile::encodeName(m_path);
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
            DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Lifecycle,
                                  QStringLiteral("single_instance_socket_unusable"));
            closeLock();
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
        closeLock();
        return Role::Standalone;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // The lock stays held for the whole run: it is what tells a later start that we exist.
    return Role::Primary;
}

void SingleInstance::release()
{
    if (!m_server)
        return;
    // The server takes its socket file and the connections it accepted with it: a start that
    // is talking to us right now hears a hang-up, not silence.
    delete m_server;
    m_server = nullptr;
}

bool SingleInstance::openLock()
{
    // Beside the socket, under the same rule: a regular file of ours, never a link.
    const QByteArray native = QFile::encodeName(lockPath());
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info{};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        DiagnosticMetadata metadata;
        if (fd < 0)
            addErrorMetadata(metadata, QStringLiteral("POSIX"), errno, QString::fromLocal8Bit(std::strerror(errno)));
        else
            ::close(fd);
        DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Lifecycle,
                              QStringLiteral("single_instance_socket_unusable"), metadata);
        return false;
    }
    m_lockFd = fd;
    return true;
}

void SingleInstance::closeLock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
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
    // Still connected without an answer: alive but not listening yet. Gone: it hung up.
    auto silent = [&socket] {
        return socket.state() == QLocalSocket::ConnectedState ? Peer::busy : Peer::hungUp;
    };
    socket.write(kReopen);
    if (!socket.waitForBytesWritten(kWaitMs))
        return silent();
    QByteArray reply;
    while (reply.size() < kAcknowledge.size() && socket.waitForReadyRead(kWaitMs))
        reply += socket.read(kMaxMessageBytes);
    return reply.startsWith(kAcknowledge) ? Peer::answered : silent();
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
