// The user's running applications, read from /proc.
#include "RunningApplications.h"

#include "DesktopEntry.h"
#include "ProcFiles.h"

#include "core/PosixIO.h"
#include "core/PropertyList.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hl::platform {
namespace {

QString procRootOf(const RunningApplications::Sources& sources)
{
    return sources.procRoot.isEmpty() ? QStringLiteral("/proc") : sources.procRoot;
}

std::optional<QString> plistText(const QVariantMap& info, const char* key)
{
    const QVariant value = info.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// ---- desktop entries ------------------------------------------------------------------------

// Programs that start another program and stand for no application of their own: a process
// running one of them says nothing about which entry started it.
bool isLauncher(const QString& program)
{
    static const QSet<QString> names = {
        QStringLiteral("sh"),     QStringLiteral("bash"),    QStringLiteral("dash"),   QStringLiteral("zsh"),
        QStringLiteral("ksh"),    QStringLiteral("fish"),    QStringLiteral("csh"),    QStringLiteral("tcsh"),
        QStringLiteral("env"),    QStringLiteral("python"),  QStringLiteral("perl"),   QStringLiteral("ruby"),
        QStringLiteral("node"),   QStringLiteral("nodejs"),  QStringLiteral("java"),   QStringLiteral("gjs"),
        QStringLiteral("mono"),   QStringLiteral("wine"),    QStringLiteral("flatpak"), QStringLiteral("snap"),
        QStringLiteral("pkexec"), QStringLiteral("sudo"),    QStringLiteral("xdg-open"), QStringLiteral("gio"),
        QStringLiteral("gtk-launch"), QStringLiteral("exo-open"), QStringLiteral("kioclient5"),
        QStringLiteral("busybox"),
    };
    QString name = QFileInfo(program).fileName();
    // python3.11, perl5.36.0: the interpreter with its version.
    while (!name.isEmpty() && (name.back().isDigit() || name.back() == u'.'))
        name.chop(1);
    return names.contains(name);
}

struct EntryApp {
    QString id;
    QString path;
    std::optional<QString> name;
    std::optional<QString> icon;
    QString program;  // resolved
};

struct EntryIndex {
    QList<EntryApp> apps;
    QHash<QString, int> byProgram;     // resolved program -> app
    QHash<QString, int> byOwnFolder;   // a program's own folder -> app
};

QString searchPathOf(const RunningApplications::Sources& sources)
{
    return sources.searchPath ? *sources.searchPath : qEnvironmentVariable("PATH");
}

QString canonical(const QString& path)
{
    QByteArray bytes = QFile::encodeName(path);
    if (char* real = ::realpath(bytes.constData(), nullptr)) {
        QString resolved = QFile::decodeName(real);
        std::free(real);
        return resolved;
    }
    return {};
}

bool isExecutableFile(const QString& path)
{
    struct stat st {};
    const QByteArray bytes = QFile::encodeName(path);
    return ::stat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(bytes.constData(), X_OK) == 0;
}

QString resolveProgram(const QString& field, const QStringList& pathFolders)
{
    if (field.contains(u'/'))
        return QDir::isAbsolutePath(field) && isExecutableFile(field) ? canonical(field) : QString();
    for (const QString& folder : pathFolders) {
        const QString candidate = folder + u'/' + field;
        if (isExecutableFile(candidate))
            return canonical(candidate);
    }
    return {};
}

// Folders that hold the programs of many applications: being there says nothing about
// belonging to one of them.
QSet<QString> sharedFolders(const QStringList& pathFolders)
{
    QSet<QString> shared = {
        QStringLiteral("/"),          QStringLiteral("/bin"),         QStringLiteral("/sbin"),
        QStringLiteral("/usr"),       QStringLiteral("/usr/bin"),     QStringLiteral("/usr/sbin"),
        QStringLiteral("/usr/local"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/local/sbin"),
        QStringLiteral("/usr/games"), QStringLiteral("/usr/local/games"), QStringLiteral("/usr/lib"),
        QStringLiteral("/usr/lib64"), QStringLiteral("/usr/libexec"), QStringLiteral("/usr/local/lib"),
        QStringLiteral("/usr/local/libexec"), QStringLiteral("/opt"), QStringLiteral("/snap/bin"),
        QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
    };
    const QString home = UserPaths::home();
    shared << home << home + QStringLiteral("/bin") << home + QStringLiteral("/.local/bin");
    for (const QString& folder : pathFolders) {
        shared << QDir::cleanPath(folder);
        if (const QString real = canonical(folder); !real.isEmpty())
            shared << real;
    }
    return shared;
}

bool isShared(const QString& folder, const QSet<QString>& shared)
{
    if (shared.contains(folder))
        return true;
    // Multiarch library folders: /usr/lib/x86_64-linux-gnu.
    return folder.startsWith(QLatin1String("/usr/lib/")) && folder.count(u'/') == 3 && folder.contains(QLatin1String("-linux-"));
}

// The entries' files, parsed again only when one changed: the listing runs every few seconds
// and most machines carry hundreds of entries. A file counts as unchanged while it is the same
// file (device and inode: a package upgrade puts a new file in place) with the same size, change
// time and modification time; the change time moves with every write and cannot be set back,
// so an entry rewritten within the same second, or given back its old modification time, is
// still read anew.
struct EntryFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;

    explicit EntryFileIdentity(const struct stat& st)
        : device(st.st_dev)
        , inode(st.st_ino)
        , size(qint64(st.st_size))
        , mtimeNs(qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec)
        , ctimeNs(qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec)
    {
    }
    bool operator==(const EntryFileIdentity&) const = default;
};

struct ParsedEntry {
    EntryFileIdentity identity;
    std::optional<DesktopEntry> entry;
};

QMutex g_entryCacheMutex;
QHash<QString, ParsedEntry> g_entryCache;

std::optional<DesktopEntry> cachedEntry(const QString& path, const struct stat& st)
{
    const EntryFileIdentity identity(st);
    {
        QMutexLocker lock(&g_entryCacheMutex);
        const auto it = g_entryCache.constFind(path);
        if (it != g_entryCache.constEnd() && it->identity == identity)
            return it->entry;
    }
    ParsedEntry parsed{identity, DesktopEntry::readFile(path)};
    QMutexLocker lock(&g_entryCacheMutex);
    g_entryCache.insert(path, parsed);
    return parsed.entry;
}

// Every "*.desktop" below `folder` (links to files followed, links to folders not), with its
// desktop file id.
void collectEntries(const QString& root, const QString& folder, int depth, QList<std::pair<QString, QString>>& out)
{
    if (depth > 8)
        return;
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir)
        return;
    QStringList names;
    while (const dirent* d = ::readdir(dir)) {
        const QString name = QFile::decodeName(d->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    ::closedir(dir);
    names.sort();
    for (const QString& name : std::as_const(names)) {
        const QString path = folder + u'/' + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            collectEntries(root, path, depth + 1, out);
        else if (name.endsWith(QLatin1String(".desktop")))
            out.append({DesktopEntry::fileId(root, path), path});
    }
}

// The program an Exec runs: its first field, or for "env" the first field after its options
// and VAR=value settings.
QString programField(const QStringList& fields)
{
    qsizetype at = 0;
    if (QFileInfo(fields.first()).fileName() == QLatin1String("env")) {
        at = 1;
        while (at < fields.size() && (fields[at].startsWith(u'-') || fields[at].contains(u'=')))
            ++at;
        if (at >= fields.size())
            return {};
    }
    return fields[at];
}

EntryIndex indexEntries(const RunningApplications::Sources& sources)
{
    EntryIndex index;
    const QStringList folders = sources.applicationFolders ? *sources.applicationFolders
                                                           : RunningApplications::applicationFolders();
    const QStringList pathFolders = searchPathOf(sources).split(u':', Qt::SkipEmptyParts);
    const QSet<QString> shared = sharedFolders(pathFolders);
    const QString locale = sources.locale ? *sources.locale : QLocale::system().name();

    QSet<QString> seenIds;
    for (const QString& folder : folders) {
        QList<std::pair<QString, QString>> files;
        collectEntries(QDir::cleanPath(folder), QDir::cleanPath(folder), 0, files);
        for (const auto& [id, path] : std::as_const(files)) {
            // The first folder that has an id decides about it, a hiding entry included.
            if (seenIds.contains(id))
                continue;
            seenIds.insert(id);
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const auto entry = cachedEntry(path, st);
            if (!entry || entry->type() != QLatin1String("Application") || entry->noDisplay() || entry->hidden())
                continue;
            const auto exec = entry->exec();
            const auto fields = exec ? DesktopEntry::splitExec(*exec) : std::nullopt;
            if (!fields)
                continue;
            const QString field = programField(*fields);
            if (field.isEmpty() || field.startsWith(u'%'))
                continue;
            const QString program = resolveProgram(field, pathFolders);
            if (program.isEmpty() || isLauncher(program))
                continue;
            const int at = int(index.apps.size());
            index.apps.append(EntryApp{id, path, entry->name(locale), entry->icon(), program});
            if (!index.byProgram.contains(program))
                index.byProgram.insert(program, at);
            const QString own = QFileInfo(program).path();
            if (!isShared(own, shared) && !index.byOwnFolder.contains(own))
                index.byOwnFolder.insert(own, at);
        }
    }
    return index;
}

// ---- processes ------------------------------------------------------------------------------

struct Process {
    pid_t pid = 0;
    pid_t ppid = 0;
    quint64 startTime = 0;
    QString exe;
    int app = -1;        // index into the applications, -1: none
    bool resolved = false;
};

struct AppKey {
    RunningApplication::Kind kind;
    QString key;  // bundle folder or desktop file id
    int entry = -1;
};

}  // namespace

// ---- ProcessIdentity ------------------------------------------------------------------------

std::optional<quint64> RunningApplications::startTime(pid_t pid, const QString& procRoot)
{
    const auto fields = ProcFiles::ProcessFiles(procRoot).stat(pid);
    if (!fields || fields->state == 'Z' || fields->state == 'X')
        return std::nullopt;
    return fields->startTimeTicks;
}

std::optional<QDateTime> RunningApplications::launchDate(quint64 startTime, const QString& procRoot)
{
    const auto text = ProcFiles::read(procRoot + QStringLiteral("/stat"), 1 << 20);
    const auto boot = text ? ProcFiles::parseBootTime(*text) : std::nullopt;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (!boot || ticks <= 0)
        return std::nullopt;
    const qint64 ms = *boot * 1000 + qint64(startTime * 1000 / quint64(ticks));
    return QDateTime::fromMSecsSinceEpoch(ms);
}

bool ProcessIdentity::isTerminated() const
{
    const auto now = RunningApplications::startTime(pid);
    return !now || *now != startTime;
}

namespace {
bool signalIdentity(const ProcessIdentity& process, int signal)
{
    if (process.pid <= 0)
        return false;
    // The descriptor holds on to whichever process has the pid now. Should that be another
    // process than ours, ours had ended before the descriptor was opened, and the start time
    // read afterwards tells so: the signal then goes nowhere.
    // (Called through syscall(): this C library's header of the two lacks C++ linkage.)
    PosixIO::UniqueFd fd(int(::syscall(SYS_pidfd_open, process.pid, 0)));
    if (!fd.valid() || process.isTerminated())
        return false;
    return ::syscall(SYS_pidfd_send_signal, fd.get(), signal, nullptr, 0) == 0;
}
}  // namespace

bool ProcessIdentity::terminate() const { return signalIdentity(*this, SIGTERM); }

bool ProcessIdentity::forceTerminate() const { return signalIdentity(*this, SIGKILL); }

QStringList RunningApplications::arguments(pid_t pid, const QString& procRoot)
{
    const auto bytes = ProcFiles::read(QStringLiteral("%1/%2/cmdline").arg(procRoot).arg(pid), 256 * 1024);
    QStringList out;
    if (!bytes || bytes->isEmpty())
        return out;
    // NUL-terminated arguments; a process that rewrote its title may leave the last one open.
    for (const QByteArray& part : bytes->split('\0'))
        out << QString::fromLocal8Bit(part);
    if (bytes->endsWith('\0'))
        out.removeLast();
    return out;
}

QString RunningApplications::executable(pid_t pid, const QString& procRoot)
{
    return ProcFiles::ProcessFiles(procRoot).executable(pid);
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

// ---- listing --------------------------------------------------------------------------------

QStringList RunningApplications::applicationFolders()
{
    const QString home = UserPaths::home();
    // $XDG_DATA_HOME counts only inside the home folder: one inherited from another account
    // must not decide what this user's applications are.
    QString dataHome = QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME"));
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome) || !dataHome.startsWith(home + u'/'))
        dataHome = home + QStringLiteral("/.local/share");
    QStringList folders{dataHome + QStringLiteral("/applications")};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share/:/usr/share/");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QString folder = QDir::cleanPath(dir) + QStringLiteral("/applications");
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

QString RunningApplications::innermostBundle(const QString& executablePath)
{
    // From the innermost folder outwards; the last component is the program itself, no folder.
    qsizetype end = executablePath.lastIndexOf(u'/');
    while (end > 0) {
        const qsizetype slash = executablePath.lastIndexOf(u'/', end - 1);
        const QStringView name = QStringView(executablePath).sliced(slash + 1, end - slash - 1);
        if (name.size() > 4 && name.endsWith(QLatin1String(".app")))
            return executablePath.left(end);
        end = slash;
    }
    return {};
}

QList<RunningApplication> RunningApplications::list(const Sources& sources)
{
    const QString procRoot = procRootOf(sources);
    const uid_t me = sources.uid ? *sources.uid : ::getuid();
    const pid_t own = sources.ownPid ? *sources.ownPid : ::getpid();

    // The user's processes: pid, parent, start and program.
    QHash<pid_t, Process> processes;
    QList<pid_t> order;
    {
        ProcFiles::ProcessFiles files(procRoot);
        if (!files.isOpen())
            return {};
        const QList<pid_t> pids = files.pids(me);
        processes.reserve(pids.size());
        order.reserve(pids.size());
        for (const pid_t pid : pids) {
            const auto stat = files.stat(pid);
            if (!stat || stat->state == 'Z' || stat->state == 'X')
                continue;
            const QString exe = files.executable(pid);
            if (exe.isEmpty())
                continue;  // a kernel thread, or one that ended meanwhile
            processes.insert(pid, Process{pid, stat->ppid, stat->startTimeTicks, exe});
            order.append(pid);
        }
    }
    std::sort(order.begin(), order.end());

    // Entries are read only when some program lies outside every ".app".
    std::optional<EntryIndex> entries;
    auto entryIndex = [&]() -> const EntryIndex& {
        if (!entries)
            entries = indexEntries(sources);
        return *entries;
    };

    QList<AppKey> keys;
    QHash<QString, int> keyIndex;
    auto keyFor = [&](RunningApplication::Kind kind, const QString& key, int entry) {
        const QString full = (kind == RunningApplication::Kind::Bundle ? QStringLiteral("b:") : QStringLiteral("d:")) + key;
        if (const auto it = keyIndex.constFind(full); it != keyIndex.constEnd())
            return *it;
        const int at = int(keys.size());
        keys.append(AppKey{kind, key, entry});
        keyIndex.insert(full, at);
        return at;
    };
    // Does `exe` belong to the application `app` as one of its helpers?
    auto belongs = [&](int app, const QString& exe) {
        const AppKey& key = keys[app];
        if (key.kind == RunningApplication::Kind::Bundle)
            return exe.startsWith(key.key + u'/');
        const EntryIndex& index = entryIndex();
        const EntryApp& entry = index.apps[key.entry];
        if (exe == entry.program)
            return true;
        const auto own = index.byOwnFolder.constFind(QFileInfo(exe).path());
        return own != index.byOwnFolder.constEnd() && *own == key.entry;
    };
    // The application a process starts on its own, from its program alone.
    auto ownApp = [&](const QString& exe) -> int {
        const QString bundle = innermostBundle(exe);
        if (!bundle.isEmpty())
            return keyFor(RunningApplication::Kind::Bundle, bundle, -1);
        const EntryIndex& index = entryIndex();
        int entry = index.byProgram.value(exe, -1);
        if (entry < 0)
            entry = index.byOwnFolder.value(QFileInfo(exe).path(), -1);
        if (entry < 0)
            return -1;
        return keyFor(RunningApplication::Kind::DesktopEntry, index.apps[entry].id, entry);
    };

    // A process joins its parent's application when its program belongs there; parents are
    // resolved first (iteratively: a long chain of shells must not exhaust the stack).
    for (const pid_t start : std::as_const(order)) {
        QList<pid_t> chain;
        pid_t at = start;
        for (auto p = processes.find(at); p != processes.end() && !p->resolved && chain.size() < 4096;
             p = processes.find(at)) {
            chain.append(at);
            p->resolved = true;  // also breaks a cycle a fake /proc could hold
            at = p->ppid;
        }
        for (qsizetype i = chain.size() - 1; i >= 0; --i) {
            Process& p = processes[chain[i]];
            const auto parent = processes.constFind(p.ppid);
            int app = -1;
            if (parent != processes.constEnd() && parent->app >= 0 && belongs(parent->app, p.exe))
                app = parent->app;
            if (app < 0)
                app = ownApp(p.exe);
            p.app = app;
        }
    }

    // Group by application; the outermost process stands for it.
    QHash<int, QList<pid_t>> members;
    for (const pid_t pid : std::as_const(order)) {
        const Process& p = processes[pid];
        if (p.app >= 0)
            members[p.app].append(pid);
    }
    const int ownAppIndex = processes.contains(own) ? processes[own].app : -1;

    QList<RunningApplication> result;
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        if (it.key() == ownAppIndex)
            continue;
        const QList<pid_t>& pids = it.value();
        pid_t lead = 0;
        for (const pid_t pid : pids) {
            const Process& p = processes[pid];
            const auto parent = processes.constFind(p.ppid);
            const bool outermost = parent == processes.constEnd() || parent->app != it.key();
            if (!outermost)
                continue;
            if (lead == 0 || p.startTime < processes[lead].startTime)
                lead = pid;
        }
        if (lead == 0)
            lead = pids.first();  // only a cycle of a fake /proc gets here
        const Process& first = processes[lead];
        const AppKey& key = keys[it.key()];

        RunningApplication app;
        app.kind = key.kind;
        app.pid = lead;
        app.startTime = first.startTime;
        app.executablePath = first.exe;
        for (const pid_t pid : pids) {
            if (pid != lead)
                app.otherProcesses.append({pid, processes[pid].startTime});
        }
        if (key.kind == RunningApplication::Kind::Bundle) {
            app.bundlePath = key.key;
            const auto info = PropertyList::readFile(key.key + QStringLiteral("/Contents/Info.plist"), nullptr, 1 << 20);
            if (info && info->typeId() == QMetaType::QVariantMap) {
                const QVariantMap map = info->toMap();
                app.bundleIdentifier = plistText(map, "CFBundleIdentifier");
                app.localizedName = plistText(map, "CFBundleDisplayName");
                if (!app.localizedName)
                    app.localizedName = plistText(map, "CFBundleName");
            }
            if (!app.localizedName) {
                const QString base = QFileInfo(key.key).completeBaseName();
                if (!base.isEmpty())
                    app.localizedName = base;
            }
        } else {
            const EntryApp& entry = entryIndex().apps[key.entry];
            app.desktopEntryPath = entry.path;
            app.bundleIdentifier = entry.id;
            app.localizedName = entry.name && !entry.name->isEmpty() ? entry.name : std::nullopt;
            app.iconName = entry.icon && !entry.icon->isEmpty() ? entry.icon : std::nullopt;
        }
        result.append(app);
    }
    std::sort(result.begin(), result.end(),
              [](const RunningApplication& a, const RunningApplication& b) { return a.pid < b.pid; });
    if (!result.isEmpty()) {
        // One boot time for the whole listing.
        const auto boot = launchDate(0, procRoot);
        const long ticks = ::sysconf(_SC_CLK_TCK);
        for (RunningApplication& app : result) {
            if (boot && ticks > 0)
                app.launchDate = boot->addMSecs(qint64(app.startTime * 1000 / quint64(ticks)));
        }
    }
    return result;
}

}  // namespace hl::platform
