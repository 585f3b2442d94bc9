// Which running applications hold junk entries, and asking them to quit politely.
#pragma once

#include "JunkCatalogModel.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace hl {

// One process, identified by (pid, start time) so that a pid reused by another process is
// never mistaken for it.
struct ProcessIdentity {
    pid_t pid = 0;
    quint64 startTime = 0;  // clock ticks since boot, from /proc/<pid>/stat

    // Gone, replaced by another process under the same pid, or a zombie.
    bool isTerminated() const;
    // A polite quit request (SIGTERM) to exactly this process; false when it is gone.
    bool terminate() const;

    bool operator==(const ProcessIdentity&) const = default;
};

// One running application: a process of this user whose program lies inside an ".app"
// folder, with the application's further processes once they are gathered under one bundle
// identifier (helpers, a second instance).
struct RunningApplication {
    pid_t pid = 0;
    quint64 startTime = 0;  // clock ticks since boot, from /proc/<pid>/stat
    QString bundlePath;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    // The application's other processes, in listing order; empty for a single process.
    QList<ProcessIdentity> otherProcesses;

    // The first process followed by the others.
    QList<ProcessIdentity> processes() const;
    // Every one of its processes is gone.
    bool isTerminated() const;
    // A polite quit request (SIGTERM) to each of its processes that still runs, never a
    // forced one; false when all of them are gone.
    bool terminate() const;

    bool operator==(const RunningApplication&) const = default;
};

namespace RunningApplications {
// The current user's applications in /proc order (ascending pid).
QList<RunningApplication> list(const QString& procRoot = QStringLiteral("/proc"));
// The outermost ".app" folder above an executable path; empty when there is none.
QString outermostBundle(const QString& executablePath);
// The start time of a process as /proc states it, nothing when it is gone or a zombie.
std::optional<quint64> startTime(pid_t pid, const QString& procRoot = QStringLiteral("/proc"));
}  // namespace RunningApplications

namespace RunningAppGuard {

using Source = std::function<QList<RunningApplication>()>;
// Tests list their own applications; an empty source restores /proc.
void setSourceForTesting(Source source);

QList<RunningApplication> runningApplications();
QSet<QString> runningBundleIDs();
bool isBlocked(const JunkEntry& entry, const std::optional<QSet<QString>>& running = std::nullopt);
// One application per bundle identifier, sorted by name (a missing name sorts as empty). The
// first one listed stands for the identifier and carries the processes of the others, so
// quitting it reaches every process of the application.
QList<RunningApplication> blockingApps(const QList<JunkEntry>& entries);
// The same over a listing taken earlier (a view's snapshot), reading nothing.
QList<RunningApplication> blockingApps(const QList<JunkEntry>& entries, const QList<RunningApplication>& running);
QStringList displayNames(const QList<RunningApplication>& apps);
// Asks every process of every application to quit (never forces it) and waits up to
// `timeout` seconds, looking every 0.2 s. An application has quit once all its processes are
// gone. Answers those still running, in the given order. Blocks the caller.
QList<RunningApplication> quitAndWait(const QList<RunningApplication>& apps, double timeout);

}  // namespace RunningAppGuard
}  // namespace hl
