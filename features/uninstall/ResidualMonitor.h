// Notices applications removed outside the program and offers what they left behind, and keeps
// the user data the user chose to keep at an uninstall so it can be cleaned later.
#pragma once

#include "ResidualMonitorStore.h"
#include "UninstallEnvironment.h"
#include "UninstallModel.h"
#include "core/DistributionCapabilities.h"
#include "junk/RunningAppGuard.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

namespace hl {

namespace platform {
class UserDefaults;
}

class UninstallResidualMonitor : public QObject {
    Q_OBJECT
public:
    struct Options {
        platform::UserDefaults* defaults = nullptr;  // none: the standard user defaults
        UninstallEnvironment environment;
        // The running applications; none: /proc.
        std::function<QList<platform::RunningApplication>()> runningApplications;
        // This program's own bundle, never remembered; empty: the running bundle.
        QString ownBundlePath;
        // How often launches are looked for; 0 turns the watch off.
        int launchPollMilliseconds = 2000;
        std::function<QDateTime()> now;  // none: the current time
        // Whether the authorized folders cover a path, and the scope around a search; none:
        // AuthorizedScanScope.
        std::function<bool(const QString&)> hasAccessCovering;
    };

    explicit UninstallResidualMonitor(Options options, QObject* parent = nullptr);
    ~UninstallResidualMonitor() override;

    // The one monitor of the program, created on first use (main thread).
    static UninstallResidualMonitor& shared();

    const QList<UninstallResidualCandidate>& candidates() const { return m_candidates; }

    void observe(const QList<InstalledAppInfo>& currentApps, ResidualCleanupScope residueScope,
                 bool useAuthorizedScope);
    void retainUserData(const InstalledAppInfo& app, const QList<AssociatedFile>& files);
    void reconcileAfterCleanup(const UninstallResidualCandidate& candidate);
    void removeCandidate(const UninstallResidualCandidate& candidate);
    static bool isStillSafeToOffer(const UninstallResidualCandidate& candidate,
                                   const QList<InstalledAppInfo>& currentApps);

    // The outermost ".app" of `path` when it lies inside one of the user application roots:
    // /Applications, ~/Applications, and the Desktop and the Downloads folders where the home's
    // user-dirs.dirs puts them and under their English names.
    static std::optional<QString> canonicalUserApplicationURL(const QString& path,
                                                              const UninstallEnvironment& environment = {});
    // Remembers the running user applications now (also what the launch watch does).
    void captureRunningApplications();

signals:
    void candidatesChanged();

private:
    platform::UserDefaults& defaults() const;
    QDateTime now() const;
    QList<ResidualSnapshot> loadSnapshots() const;
    void saveSnapshots(const QList<ResidualSnapshot>& snapshots);
    QList<UninstallResidualCandidate> loadRetainedCandidates() const;
    void saveRetainedCandidates(const QList<UninstallResidualCandidate>& candidates);
    void setCandidates(QList<UninstallResidualCandidate> candidates);
    void pollLaunches();
    void captureFrom(const QList<platform::RunningApplication>& running);

    Options m_options;
    QList<UninstallResidualCandidate> m_candidates;
    QTimer m_launchTimer;
    QSet<std::pair<qint64, quint64>> m_seenProcesses;
    bool m_pollRunning = false;
};

}  // namespace hl
