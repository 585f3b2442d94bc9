// Notices applications removed outside the program and offers what they left behind, and keeps
// the user data the user chose to keep at an uninstall so it can be cleaned later.
#pragma once

#include "UninstallEnvironment.h"
#include "UninstallModel.h"
#include "app/DistributionCapabilities.h"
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

// One remembered application, as stored.
struct ResidualSnapshot {
    QString path;
    QString name;
    std::optional<QString> bundleID;
    bool operator==(const ResidualSnapshot&) const = default;
};

namespace ResidualMonitorStore {
inline constexpr const char* snapshotKey = "uninstallResidualMonitor.appSnapshots.v2";
inline constexpr const char* retainedKey = "uninstallResidualMonitor.retainedUserData.v1";
inline constexpr const char* obsoleteSnapshotKey = "uninstallResidualMonitor.appSnapshots.v1";

// The stored forms: UTF-8 JSON arrays. Decoding takes the whole array or nothing; a path stored
// twice keeps its later entry.
QByteArray encodeSnapshots(const QList<ResidualSnapshot>& snapshots);
std::optional<QList<ResidualSnapshot>> decodeSnapshots(const QByteArray& data);
QByteArray encodeRetained(const QList<UninstallResidualCandidate>& candidates);
std::optional<QList<UninstallResidualCandidate>> decodeRetained(const QByteArray& data);
// Any stored value (not only data) read the way the monitor reads it: empty unless it decodes.
QList<ResidualSnapshot> snapshotsFromStored(const QVariant& value);
QList<UninstallResidualCandidate> retainedFromStored(const QVariant& value);
}  // namespace ResidualMonitorStore

class UninstallResidualMonitor : public QObject {
    Q_OBJECT
public:
    struct Options {
        platform::UserDefaults* defaults = nullptr;  // none: the standard user defaults
        UninstallEnvironment environment;
        // The running applications; none: /proc.
        std::function<QList<RunningApplication>()> runningApplications;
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

    // The outermost ".app" of `path` when it lies inside one of the user application roots.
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
    void captureFrom(const QList<RunningApplication>& running);

    Options m_options;
    QList<UninstallResidualCandidate> m_candidates;
    QTimer m_launchTimer;
    QSet<std::pair<qint64, quint64>> m_seenProcesses;
    bool m_pollRunning = false;
};

}  // namespace hl
