// Turns SIGTERM (what systemd and the session send at power-off) into a signal on the main
// thread, through a self-pipe so the handler itself only writes one byte.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace hl {

class PowerOffWatcher : public QObject {
    Q_OBJECT
public:
    // Installs the SIGTERM handler; one watcher per process.
    explicit PowerOffWatcher(QObject* parent = nullptr);
    // Restores the default SIGTERM action.
    ~PowerOffWatcher() override;

    bool isActive() const { return m_notifier != nullptr; }

signals:
    void terminationRequested();

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace hl
