// Which processes keep the machine from sleeping: the inhibitor locks logind holds, read over
// the system bus.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace hl {

struct SleepAssertionItem {
    pid_t pid = 0;
    QString processName;
    QString assertionType;  // "PreventSystemSleep" or "PreventUserIdleDisplaySleep"
    QString reason;         // what the holder gave as its reason, else the type

    // "<pid>-<type>-<reason>".
    QString id() const;
    bool operator==(const SleepAssertionItem&) const = default;
};

namespace SleepAssertionProvider {

// One lock as ListInhibitors states it: what (colon-separated), who, why, mode, uid, pid.
struct Inhibitor {
    QString what;
    QString who;
    QString why;
    QString mode;
    uint uid = 0;
    uint pid = 0;
};

struct Source {
    std::function<QDBusConnection()> bus;  // unset: the system bus
    QString service = QStringLiteral("org.freedesktop.login1");
    int timeoutMs = 5000;
    QString procRoot = QStringLiteral("/proc");
};

// Never fails and never waits past the time-out: no bus, no answer or a malformed one give an
// empty list. Blocks the calling thread while it asks.
QList<SleepAssertionItem> current(const Source& source = {});

// The items of the given locks: a blocking "sleep" lock is "PreventSystemSleep", a blocking
// "idle" lock "PreventUserIdleDisplaySleep" (one lock may give both); delaying locks and other
// kinds give none. The name is the pid's command name, else who took the lock. Repeated items
// are given once.
QList<SleepAssertionItem> items(const QList<Inhibitor>& inhibitors, const QString& procRoot);

}  // namespace SleepAssertionProvider
}  // namespace hl
