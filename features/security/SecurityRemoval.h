// Removing a detected threat: the launchd job stopped, the item file deleted and, when asked and
// allowed, the program it starts; all in one fixed shell script that takes every value as an
// argument and reports through marker lines. The user's own items go with the user's rights,
// the others behind the administrator prompt.
#pragma once

#include "SecurityScanner.h"
#include "core/AdministratorScript.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace hl {

struct RemovalEnvironment {
    SecurityEnvironment locations;
    QString launchctl = QStringLiteral("/bin/launchctl");  // absent here: the script's fallback decides
    QString userShell = QStringLiteral("/bin/sh");
    AdministratorScript::Launcher launcher;  // pkexec /bin/sh
    uid_t uid = 0;                           // whose "gui/" domain
    double userTimeout = 15;                 // seconds, for the user's own items
    QStringList protectedRoots;              // SecurityScanner::protectedRoots()
    // Whether a process of the autostart entry with this id (the entry's file as it was before
    // the removal) still runs; default: the running applications, matched by that entry.
    std::function<bool(const QString& id, const QByteArray& entry)> autostartEntryRunning;
};
RemovalEnvironment defaultRemovalEnvironment();

namespace SecurityScanner {

struct RemovalResult {
    bool stopped = false;       // the job was unloaded or is no longer loaded (no process left)
    bool plistRemoved = false;  // the item file is gone
    // Absent when the program was not to go (not asked, or no removable program); else whether
    // it is gone.
    std::optional<bool> programRemoved;
    // The program whose removal was asked for (its full path), when programRemoved is present.
    std::optional<QString> programPath;
    bool operator==(const RemovalResult&) const = default;
};

// "system" for a path in /Library/LaunchDaemons/, else "gui/<uid>".
QString launchdDomain(const QString& plistPath, uid_t userID);

// Blocks until the script ends (15 s as the user, 120 s behind the prompt).
RemovalResult removeStartupItem(const RiskItem& risk, bool removeProgram, const QString& adminPrompt,
                                const RemovalEnvironment& environment = defaultRemovalEnvironment());

// The script, and the name it runs under ("$0"). Its words, in order: launchctl, the launchd
// domain (empty for an autostart entry), the item's folder (its real path), the item's name, its
// "device:inode", the launchd service target (empty without a usable label), then the program's
// folder, name and "device:inode" (all three empty when the program does not go).
extern const char* const removalScript;
inline constexpr const char* removalScriptName = "harrowlight-remove";

// The result the script's output reports.
RemovalResult parseMarkers(const QString& output, bool readStopMarkers, bool programRequested);

}  // namespace SecurityScanner
}  // namespace hl
