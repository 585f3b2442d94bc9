// Other vendors' startup definitions: the launchd property lists of the three launchd folders
// and the desktop's autostart entries, read into items grouped by owner, switched on and off, and
// removed when verified dead. Synchronous, keeps no state, logs nothing.
#pragma once

#include "LaunchItem.h"

#include "core/AdministratorScript.h"
#include "platform/XdgAutostart.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace hl::LaunchItems {

// Where the scan looks and what it runs; every field of the default is the machine's own.
struct Environment {
    QString home;               // UserPaths::home()
    QString userAgentsDir;      // <home>/Library/LaunchAgents
    QString globalAgentsDir;    // /Library/LaunchAgents
    QString globalDaemonsDir;   // /Library/LaunchDaemons
    platform::XdgAutostart::Roots autostart;
    QStringList applicationRoots;  // where installed applications are looked for
    QString launchctl;          // /bin/launchctl (absent here: every call fails to launch)
    double commandTimeout = 10; // seconds per launchctl call
    AdministratorScript::Launcher launcher;  // pkexec /bin/sh
    uid_t uid = 0;              // whose "gui/" domain
    // The autostart ids that have a running process; default: the running applications whose
    // entry is in the autostart folders.
    std::function<QSet<QString>()> runningAutostartIds;
};
Environment defaultEnvironment();

inline constexpr const char* ownBundlePrefixes[] = {"app.qtz.Harrowlight", "net.pellucor.Harrowlight"};
// The main bundle's identifier, or "app.qtz.Harrowlight" without one.
QString ownBundleID();
// Apple's and this program's labels are never listed, switched or removed.
bool isExcludedLabel(const QString& label);

inline constexpr std::int64_t commandOutputLimit = 1'000'000;

// Every definition of the folders, grouped by owner.
QList<LaunchGroup> scan(const Environment& environment = defaultEnvironment());

// Labels a "launchctl print-disabled" output reports disabled (`"x" => disabled` or `=> true`).
QSet<QString> parseDisabled(const QString& output);

// What "launchctl print <target>" says of a job: running when its output holds
// "state = running", waiting for any other output, stopped without one.
BackgroundRuntimeState runtimeStateOf(const QString& printOutput);

struct TriggerInfo {
    QStringList labels;
    bool scheduled = false;
};
TriggerInfo triggerInfo(const QVariantMap& plist);

// One property list as an item, or none when it is no startup definition of another vendor
// (not a dictionary, no text "Label", Apple's or this program's label).
std::optional<LaunchItem> plistItem(const QVariant& plist, const QString& path, LaunchScope scope,
                                    const QSet<QString>& disabledLabels,
                                    const QList<BackgroundActivityInspector::InstalledAppIndex>& installedApps);
// One autostart entry as an item: user entries are user agents, system entries system-wide agents;
// the definition's own hiding is "disabled in the plist", the effective file's is "disabled". None
// for the desktop's own entries (NoDisplay, a start phase), excluded labels, and an entry without
// a command the session could run.
std::optional<LaunchItem> autostartItem(const platform::AutostartEntry& entry, const QSet<QString>& disabledIds,
                                        const QSet<QString>& runningIds,
                                        const QList<BackgroundActivityInspector::InstalledAppIndex>& installedApps);
// The program an autostart definition runs: its Exec's first field; none without a usable Exec.
std::optional<QString> autostartProgram(const platform::DesktopEntry& entry);

// The team identifier shared by a vendor's other items, copied to its items that lack one.
QList<LaunchItem> attributedSiblings(QList<LaunchItem> items);
QList<LaunchGroup> groups(const QList<LaunchItem>& items);

// Switches the manageable items: approval-governed ones are only reported; agents through
// launchctl as the user (autostart entries through their user copy), daemons in one administrator
// script; each change confirmed by reading the disabled lists again.
ToggleResult setEnabled(const QList<LaunchItem>& items, bool enabled, const QString& adminPrompt,
                        const Environment& environment = defaultEnvironment());

// Removes the verified dead definitions: the user's own directly, the others in one
// administrator script. Every id ends in exactly one of the result's sets.
ResidualCleanupResult cleanupResiduals(const QList<LaunchItem>& items, const QString& adminPrompt,
                                       const Environment& environment = defaultEnvironment());
// Checked again on disk right before removal: still dead, still orphaned, still the same
// definition, directly in its scope's folder.
bool isVerifiedResidual(const LaunchItem& item, const Environment& environment = defaultEnvironment());

// The fixed scripts of the administrator runs, and the words they are given.
extern const char* const toggleScript;
extern const char* const residualScript;

}  // namespace hl::LaunchItems
