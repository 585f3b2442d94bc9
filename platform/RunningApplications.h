// The one source of running applications: the user's processes gathered into applications,
// either an ".app" folder or an installed desktop entry, read from /proc.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace hl::platform {

// One process, identified by (pid, start time) so that a pid reused by another process is
// never mistaken for it.
struct ProcessIdentity {
    pid_t pid = 0;
    quint64 startTime = 0;  // clock ticks since boot, from /proc/<pid>/stat

    // Gone, replaced by another process under the same pid, or a zombie.
    bool isTerminated() const;
    // A polite quit request (SIGTERM) to exactly this process; false when it is gone. The
    // signal goes through a descriptor of the process that is checked against the start time
    // after it was opened, so it can never reach a process that took the pid over.
    bool terminate() const;
    // The forced stop (SIGKILL), through the same checked descriptor. Only for processes the
    // user never sees and that hold files the program must change, once they were asked
    // politely and had their time: a quit browser's leftover services.
    bool forceTerminate() const;

    bool operator==(const ProcessIdentity&) const = default;
};

// One running application of the current user.
//
// An ".app" application is the folder the program of a process lies in (the innermost ".app"
// above it); its id and name come from the folder's Contents/Info.plist. A desktop-entry
// application is an installed entry (Type=Application, neither NoDisplay nor Hidden) whose
// program the process runs: the program is the Exec's first field (looked up on PATH, links
// resolved), and a process is the entry's when its executable is that program or lies directly
// in the program's own folder (not a shared one such as /usr/bin).
//
// A process started by a process of an application joins that application when its program
// lies inside the application's ".app" folder (or matches its entry), whatever ".app" folders
// nested there say: helpers count for the application that started them. Processes of one
// application started apart (a second window process, two instances) are one application.
struct RunningApplication {
    enum class Kind { Bundle, DesktopEntry };

    Kind kind = Kind::Bundle;
    pid_t pid = 0;          // the outermost process: started by none of the others, the oldest such
    quint64 startTime = 0;  // its start, clock ticks since boot
    QString bundlePath;     // the ".app" folder; empty for a desktop entry
    QString desktopEntryPath;  // the entry's file; empty for an ".app"
    // CFBundleIdentifier, or the desktop file id ("org.example.App.desktop").
    std::optional<QString> bundleIdentifier;
    // CFBundleDisplayName, CFBundleName or the folder's name; the entry's Name in the locale.
    std::optional<QString> localizedName;
    std::optional<QString> iconName;     // the entry's Icon (a theme name or a path)
    QString executablePath;              // what the outermost process runs
    std::optional<QDateTime> launchDate;  // boot time plus the start time
    // The application's other processes, in pid order; empty for a single process.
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

// Where the listing looks; every field left empty takes the machine's own.
struct Sources {
    QString procRoot;                 // "/proc"
    // Folders searched for desktop entries, highest precedence first; empty means the
    // "applications" folders of $XDG_DATA_HOME (inside the home folder) and $XDG_DATA_DIRS.
    std::optional<QStringList> applicationFolders;
    std::optional<QString> searchPath;  // the PATH an Exec's bare program name is looked up on
    std::optional<QString> locale;      // for Name[...]; the system's message locale
    std::optional<pid_t> ownPid;        // the application holding this pid is left out
    std::optional<uid_t> uid;           // whose processes; the real user id
};

// The user's applications, ordered by the pid of their outermost process. The application this
// program belongs to is left out.
QList<RunningApplication> list(const Sources& sources = {});

// The "applications" folders of the XDG data folders, highest precedence first.
QStringList applicationFolders();
// The innermost ".app" folder above an executable path; empty when there is none.
QString innermostBundle(const QString& executablePath);
// The start time of a process as /proc states it, nothing when it is gone or a zombie.
std::optional<quint64> startTime(pid_t pid, const QString& procRoot = QStringLiteral("/proc"));
// The command line of a process, one element per argument; empty when it is gone.
QStringList arguments(pid_t pid, const QString& procRoot = QStringLiteral("/proc"));
// The program a process runs (its /proc exe link); empty when it is gone or not ours to read.
QString executable(pid_t pid, const QString& procRoot = QStringLiteral("/proc"));
// The wall-clock time a process started: boot time plus its start time.
std::optional<QDateTime> launchDate(quint64 startTime, const QString& procRoot = QStringLiteral("/proc"));

}  // namespace RunningApplications
}  // namespace hl::platform
