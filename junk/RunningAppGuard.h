// Which running applications hold junk entries, and asking them to quit politely.
#pragma once

#include "JunkCatalogModel.h"

#include "platform/RunningApplications.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace hl {

namespace RunningAppGuard {

using Source = std::function<QList<platform::RunningApplication>()>;
// Tests list their own applications; an empty source restores /proc.
void setSourceForTesting(Source source);

QList<platform::RunningApplication> runningApplications();
QSet<QString> runningBundleIDs();
bool isBlocked(const JunkEntry& entry, const std::optional<QSet<QString>>& running = std::nullopt);
// One application per bundle identifier, sorted by name (a missing name sorts as empty). The
// first one listed stands for the identifier and carries the processes of the others, so
// quitting it reaches every process of the application.
QList<platform::RunningApplication> blockingApps(const QList<JunkEntry>& entries);
// The same over a listing taken earlier (a view's snapshot), reading nothing.
QList<platform::RunningApplication> blockingApps(const QList<JunkEntry>& entries, const QList<platform::RunningApplication>& running);
QStringList displayNames(const QList<platform::RunningApplication>& apps);
// Asks every process of every application to quit (never forces it) and waits up to
// `timeout` seconds, looking every 0.2 s. An application has quit once all its processes are
// gone. Answers those still running, in the given order. Blocks the caller.
QList<platform::RunningApplication> quitAndWait(const QList<platform::RunningApplication>& apps, double timeout);

}  // namespace RunningAppGuard
}  // namespace hl
