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
    // request to show itself; this process should end. Standalone: no socket could be used;
    // run without single-instance guarding.
    Role claim();

    QString socketPath() const { return m_path; }

signals:
    void reopenRequested();

private:
    void accept();
    // Who is at the socket: nobody (or not us), a running instance that took the request, or
    // one of ours that is alive but has not answered yet (still starting, or briefly busy).
    enum class Peer { none, answered, busy };
    Peer notifyRunningInstance();

    QString m_path;
    QLocalServer* m_server = nullptr;
};

// The peer's uid on a connected Unix socket, or -1 when it cannot be read.
long long peerUid(qintptr socketDescriptor);

}  // namespace hl
