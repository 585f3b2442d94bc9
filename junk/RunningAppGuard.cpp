// The running-application guard over /proc.
#include "RunningAppGuard.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <algorithm>

namespace hl {
namespace {

// Finds the running applications that hold junk entries and asks them to quit. A listing, taken
// from the platform or from a replacement source, is matched against the entries' quit
// identifiers, and the processes of one identifier are folded into one application. The resulting
// list can be shown by name or passed on to be terminated and waited for. The replacement source
// is shared by all threads and is touched only under its mutex.
QMutex g_sourceMutex;
RunningAppGuard::Source g_source;

}  // namespace

void RunningAppGuard::setSourceForTesting(Source source)
{
    QMutexLocker lock(&g_sourceMutex);
    g_source = std::move(source);
}

QList<platform::RunningApplication> RunningAppGuard::runningApplications()
{
    Source source;
    {
        // The source is copied under the lock and called after its release, so a slow listing
        // holds up nobody and a source that sets another one does not deadlock.
        QMutexLocker lock(&g_sourceMutex);
        source = g_source;
    }
    return source ? source() : platform::RunningApplications::list();
}

QSet<QString> RunningAppGuard::runningBundleIDs()
{
    QSet<QString> ids;
    for (const platform::RunningApplication& app : runningApplications()) {
        if (app.bundleIdentifier)
            ids.insert(*app.bundleIdentifier);
    }
    return ids;
}

bool RunningAppGuard::isBlocked(const JunkEntry& entry, const std::optional<QSet<QString>>& running)
{
    if (entry.quitBundleIDs.isEmpty())
        return false;
    // A given set is used as it is, even when empty; only std::nullopt takes a new listing.
    const QSet<QString> ids = running ? *running : runningBundleIDs();
    return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return entry.requiresQuitting(id); });
}

QList<platform::RunningApplication> RunningAppGuard::blockingApps(const QList<JunkEntry>& entries)
{
    // Without an entry that names an application to quit, no listing is taken at all.
    const bool anyQuits = std::any_of(entries.begin(), entries.end(),
                                      [](const JunkEntry& entry) { return !entry.quitBundleIDs.isEmpty(); });
    return anyQuits ? blockingApps(entries, runningApplications()) : QList<platform::RunningApplication>{};
}

QList<platform::RunningApplication> RunningAppGuard::blockingApps(const QList<JunkEntry>& entries,
                                                        const QList<platform::RunningApplication>& running)
{
    QList<JunkEntry> kept;
    for (const JunkEntry& entry : entries) {
        if (!entry.quitBundleIDs.isEmpty())
            kept.append(entry);
    }
    if (kept.isEmpty())
        return {};
    QList<platform::RunningApplication> taken;
    QHash<QString, qsizetype> takenIndex;
    for (const platform::RunningApplication& app : running) {
        if (!app.bundleIdentifier)
            continue;
        const QString& id = *app.bundleIdentifier;
        // A later process of an identifier already taken is not a second application, but it
        // must quit too before the entries are free.
        if (const auto it = takenIndex.constFind(id); it != takenIndex.constEnd()) {
            // The stored position stays valid because `taken` only grows during the loop and is
            // sorted after it.
            taken[*it].otherProcesses.append(app.processes());
            continue;
        }
        const bool blocks = std::any_of(kept.begin(), kept.end(),
                                        [&](const JunkEntry& entry) { return entry.requiresQuitting(id); });
        if (blocks) {
            // The size before the append is the position the application is about to get: 0 for
            // the first.
            takenIndex.insert(id, taken.size());
            taken.append(app);
        }
    }
    // A stable sort keeps applications of equal name in listing order.
    std::stable_sort(taken.begin(), taken.end(), [](const platform::RunningApplication& a, const platform::RunningApplication& b) {
        return a.localizedName.value_or(QString()) < b.localizedName.value_or(QString());
    });
    return taken;
}

QStringList RunningAppGuard::displayNames(const QList<platform::RunningApplication>& apps)
{
    QStringList names;
    for (const platform::RunningApplication& app : apps) {
        QString text = app.localizedName.value_or(QString());
        // Only a missing name falls back to the identifier; a name that is present but empty is
        // skipped below.
        if (!app.localizedName)
            text = app.bundleIdentifier.value_or(QString());
        if (text.isEmpty() || names.contains(text))
            continue;
        names.append(text);
    }
    return names;
}

QList<platform::RunningApplication> RunningAppGuard::quitAndWait(const QList<platform::RunningApplication>& apps, double timeout)
{
    // All are asked before the waiting starts, so they share one timeout instead of getting one
    // each.
    for (const platform::RunningApplication& app : apps)
        app.terminate();
    QElapsedTimer clock;
    clock.start();
    // A timeout of 0 or less skips the loop and leaves just the final look.
    const qint64 deadlineMs = qint64(timeout * 1000.0);
    QList<platform::RunningApplication> remaining = apps;
    while (clock.elapsed() < deadlineMs) {
        remaining.removeIf([](const platform::RunningApplication& app) { return app.isTerminated(); });
        if (remaining.isEmpty())
            break;
        // The pause is not shortened near the deadline. With a timeout of 0.5 s the looks come at
        // about 0, 200 and 400 ms, and the last pause ends near 600 ms.
        QThread::msleep(200);
        if (clock.elapsed() >= deadlineMs)
            break;
    }
    // Catches the applications that quit during the last pause.
    remaining.removeIf([](const platform::RunningApplication& app) { return app.isTerminated(); });
    return remaining;
}

}  // namespace hl
