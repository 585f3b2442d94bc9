// One running program per user: a second start asks the first to show its window and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace hl {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: the per-user default (see defaultSocketPath()).
    explicit SingleInstance(const QString& socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder (or the temp folder) holds "harrowlight-<uid>-<home hash>.sock";
    // the home hash keeps a test's temporary home apart from the user's own program.
    static QString defaultSocketPath();

    enum class Role { Primary, Secondary, Standalone };
    // Primary: we listen for later starts. Secondary: a running instance of this user took our
    // request to show itself; this process should end. Standalone: no socket could be used
    // (or a quitting instance did not go within 10 s); run without single-instance guarding.
    // Decided under a lock on the file beside the socket, which the main instance holds for
    // its whole run: a start that finds the lock held but nobody answering meets an instance
    // on its way out, and waits for it to go instead of ending with nothing running.
    Role claim();

    // The program is quitting: the socket goes at once, so a start from now on does not take
    // the silence of a closing program for a running one. The lock stays until this object
    // goes, which is what such a start waits for.
    void release();

    QString socketPath() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

signals:
    void reopenRequested();

private:
    void accept();
    // Who is at the socket: nobody (or not us), a running instance that took the request, one
    // of ours that is alive but has not answered yet (still starting, or briefly busy), or one
    // that hung up without answering (closing down).
    enum class Peer { none, answered, busy, hungUp };
    Peer notifyRunningInstance();
    // With the lock held: the socket is ours to listen on unless someone answers at it.
    Role claimLocked();
    bool openLock();
    void closeLock();

    QString m_path;
    QLocalServer* m_server = nullptr;
    int m_lockFd = -1;
};

// The peer's uid on a connected Unix socket, or -1 when it cannot be read.
long long peerUid(qintptr socketDescriptor);

}  // namespace hl
