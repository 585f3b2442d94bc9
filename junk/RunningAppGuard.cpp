// The running-application guard over /proc.
#include "RunningAppGuard.h"

#include "core/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

QMutex g_sourceMutex;
RunningAppGuard::Source g_source;

struct StatFields {
    char state = 0;
    quint64 startTime = 0;
};

// Fields after the command name, which may itself hold blanks and parentheses.
std::optional<StatFields> readStat(const QString& procRoot, pid_t pid)
{
    QFile file(QStringLiteral("%1/%2/stat").arg(procRoot).arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // fields[0] is the state (field 3); the start time is field 22.
    if (fields.size() < 20)
        return std::nullopt;
    StatFields result;
    result.state = fields[0].isEmpty() ? 0 : fields[0].at(0);
    bool ok = false;
    result.startTime = fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<QString> plistText(const QVariantMap& info, const char* key)
{
    const QVariant value = info.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

}  // namespace

std::optional<quint64> RunningApplications::startTime(pid_t pid, const QString& procRoot)
{
    const auto fields = readStat(procRoot, pid);
    if (!fields || fields->state == 'Z' || fields->state == 'X')
        return std::nullopt;
    return fields->startTime;
}

bool ProcessIdentity::isTerminated() const
{
    const auto now = RunningApplications::startTime(pid);
    return !now || *now != startTime;
}

bool ProcessIdentity::terminate() const
{
    if (pid <= 0 || isTerminated())
        return false;
    // The identity was checked just above; the window until kill() is a few microseconds and
    // a pid is reused only after the old process has been reaped.
    return ::kill(pid, SIGTERM) == 0;
}

QList<ProcessIdentity> RunningApplication::processes() const
{
    QList<ProcessIdentity> all{{pid, startTime}};
    all.append(otherProcesses);
    return all;
}

bool RunningApplication::isTerminated() const
{
    const QList<ProcessIdentity> all = processes();
    return std::all_of(all.begin(), all.end(), [](const ProcessIdentity& p) { return p.isTerminated(); });
}

bool RunningApplication::terminate() const
{
    bool asked = false;
    for (const ProcessIdentity& process : processes())
        asked = process.terminate() || asked;
    return asked;
}

QString RunningApplications::outermostBundle(const QString& executablePath)
{
    const QStringList parts = executablePath.split(u'/');
    QString prefix;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {  // the executable itself is no folder
        prefix += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (parts[i].size() > 4 && parts[i].endsWith(QLatin1String(".app")))
            return prefix;
    }
    return {};
}

QList<RunningApplication> RunningApplications::list(const QString& procRoot)
{
    QList<std::pair<pid_t, QString>> pids;
    const uid_t me = ::getuid();
    QDir proc(procRoot);
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok || pid <= 0)
            continue;
        struct stat st {};
        const QByteArray dir = QFile::encodeName(procRoot + u'/' + name);
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        pids.append({pid_t(pid), name});
    }
    std::sort(pids.begin(), pids.end());

    QList<RunningApplication> result;
    for (const auto& [pid, name] : pids) {
        const QString exe = QFile::symLinkTarget(procRoot + u'/' + name + QStringLiteral("/exe"));
        if (exe.isEmpty())
            continue;
        const QString bundle = outermostBundle(exe);
        if (bundle.isEmpty())
            continue;
        const auto fields = readStat(procRoot, pid);
        if (!fields || fields->state == 'Z' || fields->state == 'X')
            continue;
        RunningApplication app;
        app.pid = pid;
        app.startTime = fields->startTime;
        app.bundlePath = bundle;
        const auto info = PropertyList::readFile(bundle + QStringLiteral("/Contents/Info.plist"), nullptr, 1 << 20);
        if (info && info->typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = info->toMap();
            app.bundleIdentifier = plistText(map, "CFBundleIdentifier");
            app.localizedName = plistText(map, "CFBundleDisplayName");
            if (!app.localizedName)
                app.localizedName = plistText(map, "CFBundleName");
        }
        if (!app.localizedName) {
            const QString base = QFileInfo(bundle).completeBaseName();
            if (!base.isEmpty())
                app.localizedName = base;
        }
        result.append(app);
    }
    return result;
}

void RunningAppGuard::setSourceForTesting(Source source)
{
    QMutexLocker lock(&g_sourceMutex);
    g_source = std::move(source);
}

QList<RunningApplication> RunningAppGuard::runningApplications()
{
    Source source;
    {
        QMutexLocker lock(&g_sourceMutex);
        source = g_source;
    }
    return source ? source() : RunningApplications::list();
}

QSet<QString> RunningAppGuard::runningBundleIDs()
{
    QSet<QString> ids;
    for (const RunningApplication& app : runningApplications()) {
        if (app.bundleIdentifier)
            ids.insert(*app.bundleIdentifier);
    }
    return ids;
}

bool RunningAppGuard::isBlocked(const JunkEntry& entry, const std::optional<QSet<QString>>& running)
{
    if (entry.quitBundleIDs.isEmpty())
        return false;
    const QSet<QString> ids = running ? *running : runningBundleIDs();
    return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return entry.requiresQuitting(id); });
}

QList<RunningApplication> RunningAppGuard::blockingApps(const QList<JunkEntry>& entries)
{
    const bool anyQuits = std::any_of(entries.begin(), entries.end(),
                                      [](const JunkEntry& entry) { return !entry.quitBundleIDs.isEmpty(); });
    return anyQuits ? blockingApps(entries, runningApplications()) : QList<RunningApplication>{};
}

QList<RunningApplication> RunningAppGuard::blockingApps(const QList<JunkEntry>& entries,
                                                        const QList<RunningApplication>& running)
{
    QList<JunkEntry> kept;
    for (const JunkEntry& entry : entries) {
        if (!entry.quitBundleIDs.isEmpty())
            kept.append(entry);
    }
    if (kept.isEmpty())
        return {};
    QList<RunningApplication> taken;
    QHash<QString, qsizetype> takenIndex;
    for (const RunningApplication& app : running) {
        if (!app.bundleIdentifier)
            continue;
        const QString& id = *app.bundleIdentifier;
        // A later process of an identifier already taken is not a second application, but it
        // must quit too before the entries are free.
        if (const auto it = takenIndex.constFind(id); it != takenIndex.constEnd()) {
            taken[*it].otherProcesses.append(app.processes());
            continue;
        }
        const bool blocks = std::any_of(kept.begin(), kept.end(),
                                        [&](const JunkEntry& entry) { return entry.requiresQuitting(id); });
        if (blocks) {
            takenIndex.insert(id, taken.size());
            taken.append(app);
        }
    }
    std::stable_sort(taken.begin(), taken.end(), [](const RunningApplication& a, const RunningApplication& b) {
        return a.localizedName.value_or(QString()) < b.localizedName.value_or(QString());
    });
    return taken;
}

QStringList RunningAppGuard::displayNames(const QList<RunningApplication>& apps)
{
    QStringList names;
    for (const RunningApplication& app : apps) {
        QString text = app.localizedName.value_or(QString());
        if (!app.localizedName)
            text = app.bundleIdentifier.value_or(QString());
        if (text.isEmpty() || names.contains(text))
            continue;
        names.append(text);
    }
    return names;
}

QList<RunningApplication> RunningAppGuard::quitAndWait(const QList<RunningApplication>& apps, double timeout)
{
    for (const RunningApplication& app : apps)
        app.terminate();
    QElapsedTimer clock;
    clock.start();
    const qint64 deadlineMs = qint64(timeout * 1000.0);
    QList<RunningApplication> remaining = apps;
    while (clock.elapsed() < deadlineMs) {
        remaining.removeIf([](const RunningApplication& app) { return app.isTerminated(); });
        if (remaining.isEmpty())
            break;
        QThread::msleep(200);
        if (clock.elapsed() >= deadlineMs)
            break;
    }
    remaining.removeIf([](const RunningApplication& app) { return app.isTerminated(); });
    return remaining;
}

}  // namespace hl
