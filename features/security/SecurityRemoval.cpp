#include "SecurityRemoval.h"

#include "core/BoundedProcessRunner.h"
#include "core/PosixIO.h"
#include "core/ShellQuote.h"
#include "core/TreeWalker.h"
#include "platform/DesktopEntry.h"
#include "platform/RunningApplications.h"
#include "platform/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {

namespace SecurityScanner {

// Nothing read from an item ever becomes script text: every value arrives as "$1"…"$9". Each
// entry is removed from inside its folder, entered without trusting its path (cd -P, then the
// real path compared with the one checked as the user) and only while it is still the file
// checked then (device and inode): a folder swapped for a link, or a file swapped for another,
// in the time the prompt stays open removes nothing and reports nothing.
const char* const removalScript =
    "lc=$1 domain=$2 dir=$3 name=$4 id=$5 target=$6 pdir=$7 pname=$8 pid=$9\n"
    "remove_entry() {\n"
    "  (\n"
    "    cd -P -- \"$1\" 2>/dev/null || exit 1\n"
    "    [ \"$(pwd -P)\" = \"$1\" ] || exit 1\n"
    "    [ \"$(/usr/bin/stat -c %d:%i -- \"./$2\" 2>/dev/null)\" = \"$3\" ] || exit 1\n"
    "    /bin/rm -f -- \"./$2\" 2>/dev/null\n"
    "    [ ! -e \"./$2\" ] && [ ! -L \"./$2\" ]\n"
    "  )\n"
    "}\n"
    "if [ -n \"$domain\" ]; then\n"
    "  if \"$lc\" bootout \"$domain\" \"$dir/$name\" >/dev/null 2>&1; then\n"
    "    echo HARROWLIGHT_STOPPED\n"
    "  elif [ -n \"$target\" ]; then\n"
    "    if \"$lc\" print \"$target\" >/dev/null 2>&1; then echo HARROWLIGHT_STILL_RUNNING; else echo HARROWLIGHT_STOPPED; fi\n"
    "  else\n"
    "    echo HARROWLIGHT_STILL_RUNNING\n"
    "  fi\n"
    "fi\n"
    "if remove_entry \"$dir\" \"$name\" \"$id\"; then\n"
    "  echo HARROWLIGHT_REMOVED\n"
    "  if [ -n \"$pname\" ] && remove_entry \"$pdir\" \"$pname\" \"$pid\"; then\n"
    "    echo HARROWLIGHT_PROGRAM_REMOVED\n"
    "  fi\n"
    "fi\n"
    "exit 0\n";

}  // namespace SecurityScanner

namespace {

// One entry as the script will meet it: its folder's real path, its name and its identity.
struct PreparedEntry {
    QString folder;
    QString name;
    QString identity;  // "device:inode" of the entry itself (a link is its own entry)
};

QString realPathOfDescriptor(int fd)
{
    char buffer[PATH_MAX + 1];
    const QByteArray link = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return QFile::decodeName(QByteArray(buffer, qsizetype(n)));
}

// The folder is opened without following a link on the way (below the home, from its real
// path), and the entry looked at relative to it. None when either is missing, the entry is a
// folder, or a word could not be handed to the script whole.
std::optional<PreparedEntry> prepare(const QString& folder, const QString& name, const QString& home)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/'))
        return std::nullopt;
    const QByteArray encodedName = QFile::encodeName(name);
    PosixIO::UniqueFd fd(TreeWalk::openWithoutLinks(QFile::encodeName(folder).toStdString(),
                                                    O_PATH | O_DIRECTORY | O_CLOEXEC,
                                                    QFile::encodeName(home).toStdString()));
    if (!fd.valid())
        return std::nullopt;
    const QString real = realPathOfDescriptor(fd.get());
    struct stat st {};
    if (real.isEmpty() || ::fstatat(fd.get(), encodedName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || S_ISDIR(st.st_mode))
        return std::nullopt;
    PreparedEntry entry{real, name, QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino))};
    if (!ShellQuote::quote(entry.folder) || !ShellQuote::quote(entry.name))
        return std::nullopt;
    return entry;
}

// The copy of an autostart entry the running applications are asked about once the file is
// gone: its program as it was, and nothing that would hide it from them.
QByteArray runningProbeEntry(const QString& id, const std::optional<platform::DesktopEntry>& entry)
{
    if (!entry)
        return {};
    const auto exec = entry->rawValue(QStringLiteral("Exec"));
    if (!exec || exec->isEmpty())
        return {};
    return QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=") + id.toUtf8()
        + QByteArrayLiteral("\nExec=") + exec->toUtf8() + '\n';
}

bool entryRunning(const QString& id, const QByteArray& entry)
{
    if (entry.isEmpty() || !platform::XdgAutostart::isValidId(id))
        return false;
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    QFile file(folder.filePath(id));
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size())
        return false;
    file.close();
    platform::RunningApplications::Sources sources;
    sources.applicationFolders = QStringList{folder.path()};
    const auto apps = platform::RunningApplications::list(sources);
    return std::any_of(apps.begin(), apps.end(), [&id](const platform::RunningApplication& app) {
        return app.kind == platform::RunningApplication::Kind::DesktopEntry && app.bundleIdentifier == id;
    });
}

bool hasLine(const QStringList& lines, const char* marker)
{
    return lines.contains(QLatin1String(marker));
}

}  // namespace

RemovalEnvironment defaultRemovalEnvironment()
{
    RemovalEnvironment environment;
    environment.locations = defaultSecurityEnvironment();
    environment.uid = ::getuid();
    environment.protectedRoots = SecurityScanner::protectedRoots();
    environment.autostartEntryRunning = entryRunning;
    return environment;
}

namespace SecurityScanner {

QString launchdDomain(const QString& plistPath, uid_t userID)
{
    if (plistPath.startsWith(QLatin1String("/Library/LaunchDaemons/")))
        return QStringLiteral("system");
    return QStringLiteral("gui/") + QString::number(userID);
}

RemovalResult parseMarkers(const QString& output, bool readStopMarkers, bool programRequested)
{
    QStringList lines = output.split(u'\n');
    for (QString& line : lines)
        line = line.trimmed();
    RemovalResult result;
    if (readStopMarkers)
        result.stopped = hasLine(lines, "HARROWLIGHT_STOPPED") && !hasLine(lines, "HARROWLIGHT_STILL_RUNNING");
    result.plistRemoved = hasLine(lines, "HARROWLIGHT_REMOVED");
    if (programRequested)
        result.programRemoved = hasLine(lines, "HARROWLIGHT_PROGRAM_REMOVED");
    return result;
}

RemovalResult removeStartupItem(const RiskItem& risk, bool removeProgram, const QString& adminPrompt,
                                const RemovalEnvironment& environment)
{
    RemovalResult refused;
    if (!risk.url.startsWith(u'/'))
        return refused;
    const QString itemPath = QDir::cleanPath(risk.url);
    const QFileInfo info(itemPath);
    const QString folderPath = info.path();

    // Only a direct child of one of the persistence folders, of that folder's kind.
    const QList<PersistenceFolder> folders = environment.locations.persistenceFolders();
    const auto folder = std::find_if(folders.begin(), folders.end(), [&folderPath](const PersistenceFolder& f) {
        return !f.path.isEmpty() && QDir::cleanPath(f.path) == folderPath;
    });
    if (folder == folders.end())
        return refused;
    const bool autostart = folder->kind == PersistenceKind::autostart;
    const QString extension = info.suffix().toLower();
    if (extension != (autostart ? QLatin1String("desktop") : QLatin1String("plist")))
        return refused;
    const auto item = prepare(folderPath, info.fileName(), environment.locations.home);
    if (!item)
        return refused;

    // The daemons' folder is the system's domain (its place is the environment's to say).
    const QString domain = autostart ? QString()
        : folderPath == QDir::cleanPath(environment.locations.globalDaemonsDir)
        ? QStringLiteral("system")
        : launchdDomain(itemPath, environment.uid);
    QString target;
    if (!autostart && risk.label) {
        const QString label = risk.label->trimmed();
        const QString candidate = domain + u'/' + label;
        // A label the script could not be handed whole counts as none.
        if (!label.isEmpty() && ShellQuote::quote(candidate))
            target = candidate;
    }

    // The program, judged again now, at its real location.
    std::optional<PreparedEntry> program;
    std::optional<QString> programPath;
    if (removeProgram) {
        const QStringList& roots = environment.protectedRoots;
        if (const auto removable = risk.removableProgramURL(roots)) {
            programPath = *removable;
            const QFileInfo programInfo(*removable);
            char* real = ::realpath(QFile::encodeName(programInfo.path()).constData(), nullptr);
            if (real) {
                const QString parent = QFile::decodeName(real);
                std::free(real);
                const QString located = QDir::cleanPath(parent + u'/' + programInfo.fileName());
                if (isSafeRemediationURL(located, risk.remediation->allowedProgramPrefixes, roots))
                    program = prepare(parent, programInfo.fileName(), environment.locations.home);
            }
        }
    }

    QByteArray probe;
    if (autostart)
        probe = runningProbeEntry(info.fileName(), platform::DesktopEntry::readFile(itemPath));

    const QStringList arguments{environment.launchctl,
                                domain,
                                item->folder,
                                item->name,
                                item->identity,
                                target,
                                program ? program->folder : QString(),
                                program ? program->name : QString(),
                                program ? program->identity : QString()};
    const QString script = QString::fromLatin1(removalScript);
    const QString name = QString::fromLatin1(removalScriptName);
    const bool asUser = environment.locations.userFolders().contains(folderPath);
    BoundedProcessResult run;
    if (asUser) {
        run = BoundedProcessRunner::run(environment.userShell, QStringList{QStringLiteral("-c"), script, name} + arguments,
                                        environment.userTimeout, AdministratorScript::outputLimit);
    } else {
        run = AdministratorScript::run(script, name, arguments, adminPrompt, {}, environment.launcher);
    }
    // The markers say what happened, whatever the status: a script cut short after its rm
    // still removed the file.
    RemovalResult result = parseMarkers(run.standardOutput, !autostart, programPath.has_value());
    if (programPath)
        result.programPath = programPath;
    if (autostart)
        result.stopped = !(environment.autostartEntryRunning && environment.autostartEntryRunning(info.fileName(), probe));
    return result;
}

}  // namespace SecurityScanner
}  // namespace hl
