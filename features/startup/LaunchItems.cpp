// Startup definitions: the scan, grouping by owner, switching and dead-definition removal.
#include "LaunchItems.h"

#include "core/Bundle.h"
#include "core/BoundedProcessRunner.h"
#include "core/PosixIO.h"
#include "core/ProductIdentity.h"
#include "core/PropertyList.h"
#include "core/ShellQuote.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"
#include "junk/DirectoryListing.h"
#include "platform/RunningApplications.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::LaunchItems {

// Each item is four words after the launchctl path: the launchd domain (empty for an autostart
// entry, which nothing boots out), the folder, the file's name and the program it runs. An item
// whose program is there again, looked at as root right before the removal, is left alone. The
// folder must be reached without a link on the way (`pwd -P` is the folder itself) before anything
// happens; the file then goes relative to it, and only a file that is gone afterwards earns its
// success line.
const char* const residualScript =
    "lc=$1\n"
    "shift\n"
    "i=0\n"
    "while [ \"$#\" -ge 4 ]; do\n"
    "  (\n"
    "    domain=$1 folder=$2 name=$3 program=$4\n"
    "    if [ ! -e \"$program\" ] && [ ! -L \"$program\" ] && cd -P \"$folder\" 2>/dev/null && [ \"$(pwd -P)\" = \"$folder\" ]; then\n"
    "      if [ -n \"$domain\" ]; then \"$lc\" bootout \"$domain\" \"$folder/$name\" >/dev/null 2>&1 || true; fi\n"
    "      rm -f -- \"./$name\" >/dev/null 2>&1\n"
    "      if [ ! -e \"./$name\" ] && [ ! -L \"./$name\" ]; then echo \"HARROWLIGHT_OK_$i\"; exit 0; fi\n"
    "    fi\n"
    "    echo \"HARROWLIGHT_FAIL_$i\"\n"
    "  )\n"
    "  shift 4\n"
    "  i=$((i + 1))\n"
    "done\n"
    "exit 0\n";

// The launchctl path and the verb, then one service target per item.
const char* const toggleScript =
    "lc=$1\n"
    "verb=$2\n"
    "shift 2\n"
    "i=0\n"
    "for target do\n"
    "  if \"$lc\" \"$verb\" \"$target\" >/dev/null 2>&1; then echo \"HARROWLIGHT_OK_$i\"; else echo \"HARROWLIGHT_FAIL_$i\"; fi\n"
    "  i=$((i + 1))\n"
    "done\n"
    "exit 0\n";

namespace {

const QString kScriptName = QStringLiteral("harrowlight-startup");
// Stored without the dot because extensionOf returns only what follows the last dot. The
// comparison is case-sensitive, so "tool.Desktop" is not taken for an autostart entry.
const QString kAutostartExtension = QStringLiteral("desktop");

// Any outcome other than success yields an empty string. Callers read that as "nothing reported":
// runtimeStateOf turns it into stopped and parseDisabled into an empty set.
QString runLaunchctl(const Environment& environment, const QStringList& arguments)
{
    const BoundedProcessResult result =
        BoundedProcessRunner::run(environment.launchctl, arguments, environment.commandTimeout, commandOutputLimit);
    return result.outcome == BoundedProcessResult::Outcome::Succeeded ? result.standardOutput : QString();
}

QString userDomain(const Environment& environment) { return launchScopeDomain(LaunchScope::userAgent, environment.uid); }

// Looks at the file name alone, so a dot in a folder name does not count: "/a.b/tool" gives an
// empty string, "/x/com.example.a.plist" gives "plist".
QString extensionOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Launchd jobs and autostart entries share LaunchItem, and the file extension is what tells them
// apart. An item for which this is true is never handed to launchctl, neither for switching nor
// for removal.
bool isAutostartItem(const LaunchItem& item) { return extensionOf(item.plistPath) == kAutostartExtension; }

// Missing only when the path itself says so: nothing there (a link counts, wherever it leads), or
// a folder on the way that is gone or not a folder. A program behind a folder this user may not
// look into, an I/O error or any other answer leaves it present: a live definition of another
// user or of the system is never taken for dead because it could not be seen.
bool programMissing(const QString& program)
{
    // lstat looks at the last component itself, so a program path that is a dangling link still
    // counts as present.
    struct stat st {};
    if (::lstat(QFile::encodeName(program).constData(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

// A program that is unknown or not an absolute path is reported as existing, because there is no
// definite place to look for it. "/opt/x/run" is looked up, while "python3" simply gives true.
bool programExistsAt(const std::optional<QString>& program)
{
    if (!program || !program->startsWith(u'/'))
        return true;
    return !programMissing(*program);
}

// "Program" when it is a text, else the first of "ProgramArguments" when that is a non-empty
// list of texts.
std::optional<QString> plistProgram(const QVariantMap& plist)
{
    // A "Program" of another type does not end the search; it falls through to "ProgramArguments".
    // An empty text is returned as it is, and programExistsAt then counts it as existing because
    // it does not start with a slash.
    const QVariant program = plist.value(QStringLiteral("Program"));
    if (program.typeId() == QMetaType::QString)
        return program.toString();
    const QVariant arguments = plist.value(QStringLiteral("ProgramArguments"));
    if (arguments.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = arguments.toList();
    if (list.isEmpty())
        return std::nullopt;
    // One element that is not a text discards the whole list, even when the first is usable:
    // ["/bin/a", 3] names no program.
    for (const QVariant& v : list) {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
    }
    return list.first().toString();
}

// Strict on purpose of type: a number 1, the text "true" or a missing key all give false. A
// "KeepAlive" dictionary is therefore not true here; triggerInfo reports it as a condition
// instead.
bool isTrue(const QVariant& value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

// Costs one launchctl run per item, with the target built as domain, slash, label. A label
// launchctl cannot print comes back as empty output and so as stopped.
BackgroundRuntimeState runtimeState(const QString& label, LaunchScope scope, const Environment& environment)
{
    return runtimeStateOf(
        runLaunchctl(environment, {QStringLiteral("print"), launchScopeDomain(scope, environment.uid) + u'/' + label}));
}

// Collects identifiers of running applications that came from a desktop entry, looking in the
// autostart folders rather than the application folders. The ids are later compared with
// AutostartEntry::id, so other kinds of running application are of no use here.
QSet<QString> runningIdsIn(const platform::XdgAutostart::Roots& roots)
{
    platform::RunningApplications::Sources sources;
    sources.applicationFolders = QStringList{roots.user} + roots.system;
    QSet<QString> ids;
    for (const platform::RunningApplication& app : platform::RunningApplications::list(sources)) {
        if (app.kind == platform::RunningApplication::Kind::DesktopEntry && app.bundleIdentifier)
            ids.insert(*app.bundleIdentifier);
    }
    return ids;
}

// Plist files directly in a launchd folder, by name, hidden files and subfolders left out; the
// listing follows no link below the home.
QStringList plistsIn(const QString& folder, const QString& home)
{
    QStringList paths;
    for (const DirectoryListing::Child& child : DirectoryListing::children(folder, home)) {
        if (!child.isDirectory && extensionOf(child.path) == QLatin1String("plist"))
            paths << child.path;
    }
    // Sorting makes the scan order repeatable. That order matters later, because groups names a
    // group after the first item it meets and its stable sorts keep equal items in the order they
    // arrived.
    paths.sort();
    return paths;
}

// Follows the default locale, so names are ordered as the user expects and "alpha" and "Alpha"
// compare as equal. Both sorts in groups share one such collator.
QCollator caseInsensitiveCollator()
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Lines of the administrator run's output that are exactly a success marker, by index.
QSet<int> successMarkers(const QString& output)
{
    QSet<int> indices;
    static const QString prefix = QStringLiteral("HARROWLIGHT_OK_");
    for (const QString& line : output.split(u'\n')) {
        if (!line.startsWith(prefix))
            continue;
        const QString digits = line.mid(prefix.size());
        bool ok = false;
        // A line with nothing after the prefix fails the conversion and is dropped. Failure lines
        // never get this far, and an item with no line at all ends up the same way as a failed
        // one: its index is missing from the set.
        const int index = digits.toInt(&ok);
        // "HARROWLIGHT_OK_1" only from the line of item 1, never from "…_10" or "…_01".
        if (ok && QString::number(index) == digits)
            indices.insert(index);
    }
    return indices;
}

QString runAdminWithOutput(const char* script, const QStringList& arguments, const QString& prompt,
                           const Environment& environment)
{
    const BoundedProcessResult result = AdministratorScript::run(QString::fromLatin1(script), kScriptName, arguments,
                                                                 prompt, {}, environment.launcher);
    // Output counts only when the run as a whole succeeded. Otherwise the empty string holds no
    // markers, so each item handed over is treated as not done. Both scripts finish with "exit 0",
    // which keeps one failed item from spoiling the run for the others.
    return result.outcome == BoundedProcessResult::Outcome::Succeeded ? result.standardOutput : QString();
}

// True only if each word can be quoted, so one bad word rules out the item it belongs to. An empty
// list passes.
bool allQuotable(const QStringList& words)
{
    return std::all_of(words.begin(), words.end(), [](const QString& w) { return ShellQuote::quote(w).has_value(); });
}

// The folder a definition of this scope and kind must lie in directly.
bool liesInScopeFolder(const QString& folder, const LaunchItem& item, bool autostart, const Environment& environment)
{
    // The caller passes a folder that is already cleaned; the configured one is cleaned here, so a
    // trailing slash in the settings does no harm. The match is for equality, which refuses
    // subfolders, and an unset folder matches nothing.
    auto same = [&folder](const QString& other) { return !other.isEmpty() && QDir::cleanPath(other) == folder; };
    switch (item.scope) {
    case LaunchScope::userAgent: return autostart ? same(environment.autostart.user) : same(environment.userAgentsDir);
    case LaunchScope::globalAgent:
        if (!autostart)
            return same(environment.globalAgentsDir);
        // System autostart entries may come from several folders, and lying directly in one of
        // them is enough.
        return std::any_of(environment.autostart.system.begin(), environment.autostart.system.end(), same);
    // Autostart entries have no daemon form, so a desktop file carrying this scope is refused
    // wherever it lies.
    case LaunchScope::globalDaemon: return !autostart && same(environment.globalDaemonsDir);
    }
    return false;
}

// The user's own dead definition, removed relative to its folder held open (reached without a
// link on the way); true when it is gone afterwards.
bool removeUserFile(const QString& path, const Environment& environment)
{
    const QFileInfo info(path);
    // The unlink and the check after it both go through this descriptor, so they act on the same
    // folder even if the path is renamed or replaced in between. UniqueFd holds it until the
    // function returns.
    PosixIO::UniqueFd folder(TreeWalk::openWithoutLinks(QFile::encodeName(info.path()).toStdString(),
                                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                                                        QFile::encodeName(environment.home).toStdString()));
    if (!folder.valid())
        return false;
    // Only the bare name is used from here on, relative to the open folder. The unlink is given no
    // flag for directories, so a folder of that name is not removed.
    const QByteArray name = QFile::encodeName(info.fileName());
    ::unlinkat(folder.get(), name.constData(), 0);
    struct stat st {};
    // The answer of unlinkat is ignored and the folder is asked instead. A file that was already
    // gone therefore counts as removed, a link left behind counts as still there, and an error
    // other than ENOENT is not taken as proof of absence.
    return ::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace

// Gathers the real locations of this machine in one value that the other functions receive as a
// parameter, so none of them looks up a path itself. runningAutostartIds is not set here; scan
// uses runningIdsIn when it is empty.
Environment defaultEnvironment()
{
    Environment environment;
    environment.home = UserPaths::home();
    environment.userAgentsDir = environment.home + QStringLiteral("/Library/LaunchAgents");
    environment.globalAgentsDir = QStringLiteral("/Library/LaunchAgents");
    environment.globalDaemonsDir = QStringLiteral("/Library/LaunchDaemons");
    environment.autostart = platform::XdgAutostart::defaultRoots();
    environment.applicationRoots = BackgroundActivityInspector::defaultApplicationRoots();
    environment.launchctl = QStringLiteral("/bin/launchctl");
    environment.uid = ::getuid();
    return environment;
}

QString ownBundleID()
{
    // Worked out once, on first use, and then kept. The fallback matters because isExcludedLabel
    // uses the result as a prefix, and each label starts with the empty string: an empty id would
    // exclude everything.
    static const QString id = [] {
        const QString fromBundle = Bundle::infoValue(QStringLiteral("CFBundleIdentifier")).toString();
        return fromBundle.isEmpty() ? QString::fromLatin1(ProductIdentity::bundleIdentifier) : fromBundle;
    }();
    return id;
}

// Labels matched here are neither listed nor removed: plistItem and autostartItem drop them during
// the scan, and verifiedDeadProgram asks again before a removal. The own id is a plain prefix, so
// labels that extend it, such as the id followed by ".helper", are covered too.
bool isExcludedLabel(const QString& label)
{
    if (label.startsWith(QLatin1String("com.apple.")) || label.startsWith(ownBundleID()))
        return true;
    return std::any_of(std::begin(ownBundlePrefixes), std::end(ownBundlePrefixes),
                       [&label](const char* prefix) { return label.startsWith(QLatin1String(prefix)); });
}

// No output means launchd has no such job to show. A job that is printed but lacks "state =
// running" is loaded and idle, hence waiting.
BackgroundRuntimeState runtimeStateOf(const QString& output)
{
    if (output.isEmpty())
        return BackgroundRuntimeState::stopped;
    return output.contains(QLatin1String("state = running")) ? BackgroundRuntimeState::running
                                                              : BackgroundRuntimeState::waiting;
}

// Reads one label per line, taken from between the first pair of double quotes; lines without such
// a pair, like the heading and the closing brace, are passed over. For example, `"com.example.a"
// => disabled` yields com.example.a.
QSet<QString> parseDisabled(const QString& output)
{
    QSet<QString> labels;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype open = line.indexOf(u'"');
        if (open < 0)
            continue;
        const qsizetype close = line.indexOf(u'"', open + 1);
        if (close < 0)
            continue;
        // Only the text behind the closing quote is searched, so a label cannot influence its own
        // state: `"com.example.disabled-tool" => enabled` is not added. Both notations for a
        // disabled job are accepted, "disabled" and "true".
        const QString rest = line.mid(close + 1).toLower();
        if (rest.contains(QLatin1String("disabled")) || rest.contains(QLatin1String("true")))
            labels.insert(line.mid(open + 1, close - open - 1));
    }
    return labels;
}

// For most keys mere presence counts, not the value, and the order of the checks is the order of
// the labels. "RunAtLoad" and a plain true "KeepAlive" are not looked at here; plistItem handles
// them.
TriggerInfo triggerInfo(const QVariantMap& plist)
{
    TriggerInfo info;
    auto add = [&info](const char* text) {
        const QString t = QString::fromUtf8(text);
        if (!info.labels.contains(t))
            info.labels << t;
    };
    if (plist.contains(QStringLiteral("MachServices")))
        add("App 需要时启动");
    if (plist.contains(QStringLiteral("Sockets")))
        add("网络需要时启动");
    if (plist.contains(QStringLiteral("WatchPaths")) || plist.contains(QStringLiteral("QueueDirectories")))
        add("文件变化时启动");
    // The one trigger that also affects the activation: with "StartInterval" and neither a true
    // "RunAtLoad" nor a true "KeepAlive", plistItem ends up with LaunchActivation::scheduled.
    if (plist.contains(QStringLiteral("StartInterval")) || plist.contains(QStringLiteral("StartCalendarInterval"))) {
        add("定时启动");
        info.scheduled = true;
    }
    if (plist.contains(QStringLiteral("StartOnMount")))
        add("连接磁盘时启动");
    // Only the dictionary form states conditions. A boolean adds no label here and is read by
    // plistItem through isTrue.
    if (plist.value(QStringLiteral("KeepAlive")).typeId() == QMetaType::QVariantMap)
        add("满足条件时运行");
    // Guarantees at least one label. autostartItem relies on this by passing an empty map, which
    // always ends here.
    if (info.labels.isEmpty())
        add("App 需要时启动");
    return info;
}

// Builds everything that follows from the file and the sets passed in. It leaves runtimeState
// alone, since that needs a launchctl call, which scan makes only for items that were accepted.
// Without a text "Label" there is no item.
std::optional<LaunchItem> plistItem(const QVariant& value, const QString& path, LaunchScope scope,
                                    const QSet<QString>& disabledLabels,
                                    const QList<BackgroundActivityInspector::InstalledAppIndex>& installedApps)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap plist = value.toMap();
    const QVariant label = plist.value(QStringLiteral("Label"));
    if (label.typeId() != QMetaType::QString || isExcludedLabel(label.toString()))
        return std::nullopt;
    LaunchItem item;
    // The path serves as the id because labels may repeat between folders. The result sets of
    // setEnabled and cleanupResiduals are keyed by it.
    item.id = path;
    item.plistPath = path;
    item.label = label.toString();
    item.scope = scope;
    const bool runAtLoad = isTrue(plist.value(QStringLiteral("RunAtLoad")));
    const bool keepAlive = isTrue(plist.value(QStringLiteral("KeepAlive")));
    item.programPath = plistProgram(plist);
    item.programExists = programExistsAt(item.programPath);
    // A job that is kept alive is also started on loading, so a true "KeepAlive" alone is enough
    // to set this.
    item.runAtLoad = runAtLoad || keepAlive;
    const TriggerInfo triggers = triggerInfo(plist);
    item.triggerLabels = triggers.labels;
    // The strongest reason wins. A plist with "RunAtLoad" true and a "StartInterval" counts as
    // login, and adding "KeepAlive" true makes it continuous; its trigger labels still mention the
    // schedule.
    item.activation = keepAlive ? LaunchActivation::continuous
        : runAtLoad             ? LaunchActivation::login
        : triggers.scheduled    ? LaunchActivation::scheduled
                                : LaunchActivation::onDemand;
    item.disabledInPlist = isTrue(plist.value(QStringLiteral("Disabled")));
    // Either source is enough to show the item as disabled. The plist's own flag is also kept
    // separately in disabledInPlist, so the two causes can be told apart.
    item.disabled = disabledLabels.contains(item.label) || item.disabledInPlist;
    // Needs label, programPath and programExists filled in first. Its assessment is what later
    // marks an item as orphaned and so as a candidate for removal.
    item.owner = BackgroundActivityInspector::inspect(item.label, item.programPath, item.programExists, installedApps);
    // Nothing on this desktop asks for approval of another vendor's definition.
    item.authorization = StartupAuthorization::unknown;
    return item;
}

// The first word of the Exec line, without its arguments: `/opt/x/run --hidden` gives
// "/opt/x/run". The word may also be a bare command name. The scan and the check before a removal
// both use this function, so they judge the same program.
std::optional<QString> autostartProgram(const platform::DesktopEntry& entry)
{
    const auto exec = entry.exec();
    if (!exec)
        return std::nullopt;
    const auto fields = platform::DesktopEntry::splitExec(*exec);
    if (!fields || fields->isEmpty() || fields->first().isEmpty())
        return std::nullopt;
    return fields->first();
}

std::optional<LaunchItem> autostartItem(const platform::AutostartEntry& entry, const QSet<QString>& disabledIds,
                                        const QSet<QString>& runningIds,
                                        const QList<BackgroundActivityInspector::InstalledAppIndex>& installedApps)
{
    const auto& definition = entry.definition();
    if (!definition || isExcludedLabel(entry.id))
        return std::nullopt;
    // The desktop's own session pieces, as "com.apple." labels are on the other platform.
    if (definition->noDisplay() || definition->rawValue(QStringLiteral("X-GNOME-Autostart-Phase")))
        return std::nullopt;
    const auto program = autostartProgram(*definition);
    if (!program)
        return std::nullopt;  // nothing the session could run
    LaunchItem item;
    // The path of the definition in effect, which for a system entry decides the folder that
    // liesInScopeFolder will later expect.
    item.id = entry.definitionPath();
    item.plistPath = item.id;
    // The entry's id stands in for a launchd label. setEnabled passes it back to XdgAutostart, and
    // verifiedDeadProgram requires it to equal the file name.
    item.label = entry.id;
    // System entries take the global agent scope, so removing one goes through the administrator
    // script, while the user's own are removed directly.
    item.scope = entry.isSystem() ? LaunchScope::globalAgent : LaunchScope::userAgent;
    item.programPath = program;
    item.programExists = programExistsAt(program);
    item.runAtLoad = true;
    item.activation = LaunchActivation::login;
    item.triggerLabels = triggerInfo({}).labels;
    // A system file hiding itself is off by its own definition; the user's copy decides the rest.
    item.disabledInPlist = entry.isSystem() && platform::XdgAutostart::isHidden(*entry.system);
    item.disabled = disabledIds.contains(entry.id) || item.disabledInPlist;
    item.owner = BackgroundActivityInspector::inspect(item.label, item.programPath, item.programExists, installedApps);
    item.authorization = StartupAuthorization::unknown;
    // Unlike a launchd job, an entry has no waiting state: it is in the set of running ids or it
    // is stopped.
    item.runtimeState = runningIds.contains(entry.id) ? BackgroundRuntimeState::running : BackgroundRuntimeState::stopped;
    return item;
}

QList<LaunchGroup> scan(const Environment& environment)
{
    // Both disabled lists are fetched once, before the folders are read, instead of once per item.
    // If a query fails its set is empty, and only the plist's own "Disabled" can then mark an
    // item.
    const QSet<QString> userDisabled =
        parseDisabled(runLaunchctl(environment, {QStringLiteral("print-disabled"), userDomain(environment)}));
    const QSet<QString> systemDisabled =
        parseDisabled(runLaunchctl(environment, {QStringLiteral("print-disabled"), QStringLiteral("system")}));
    const auto installedApps = BackgroundActivityInspector::installedAppIndex(environment.applicationRoots);

    const platform::XdgAutostart autostart(environment.autostart);
    const QList<platform::AutostartEntry> entries = autostart.entries();
    QSet<QString> hiddenIds;
    for (const auto& e : entries) {
        if (e.hidden())
            hiddenIds.insert(e.id);
    }
    // A supplied function replaces the look at the running applications altogether, even when it
    // returns an empty set.
    const QSet<QString> running =
        environment.runningAutostartIds ? environment.runningAutostartIds() : runningIdsIn(environment.autostart);

    QList<LaunchItem> items;
    auto addPlists = [&](const QString& folder, LaunchScope scope) {
        if (folder.isEmpty())
            return;
        // Global agents are checked against the user's list although their files lie in a system
        // folder, because they run in the user's domain. Only daemons belong to the system list.
        const QSet<QString>& disabled = scope == LaunchScope::globalDaemon ? systemDisabled : userDisabled;
        for (const QString& path : plistsIn(folder, environment.home)) {
            // A file that cannot be read as a property list is skipped, and the rest of the folder
            // is still listed.
            const auto plist = PropertyList::readFile(path);
            if (!plist)
                continue;
            auto item = plistItem(*plist, path, scope, disabled, installedApps);
            if (!item)
                continue;
            item->runtimeState = runtimeState(item->label, scope, environment);
            items.append(*item);
        }
    };
    auto addEntries = [&](bool system) {
        for (const auto& e : entries) {
            if (e.isSystem() != system)
                continue;
            if (auto item = autostartItem(e, hiddenIds, running, installedApps))
                items.append(*item);
        }
    };
    // The user's own items come first, then global agents, then daemons. groups takes a group's
    // name from the first item it sees, so this order decides which item that is.
    addPlists(environment.userAgentsDir, LaunchScope::userAgent);
    addEntries(false);
    addPlists(environment.globalAgentsDir, LaunchScope::globalAgent);
    addEntries(true);
    addPlists(environment.globalDaemonsDir, LaunchScope::globalDaemon);
    // Team ids have to be spread before grouping, because groups sorts the items inside each group
    // by team.
    return groups(attributedSiblings(items));
}

// Fills in a missing team id from items of the same vendor. It works on its own copy of the list,
// keeps the order, and touches nothing but owner->teamID.
QList<LaunchItem> attributedSiblings(QList<LaunchItem> items)
{
    // The vendor is the first two parts of the label in lower case: "com.Example.Updater" and
    // "com.example.helper" both give "com.example". A label with a single part is its own key.
    auto vendorKey = [](const QString& label) {
        const QStringList parts = label.toLower().split(u'.', Qt::SkipEmptyParts);
        return parts.size() >= 2 ? parts[0] + u'.' + parts[1] : label.toLower();
    };
    // Holds positions rather than copies, so that the team id found later is written into the list
    // being returned.
    QMap<QString, QList<qsizetype>> byVendor;
    for (qsizetype i = 0; i < items.size(); ++i)
        byVendor[vendorKey(items[i].label)].append(i);
    for (const QList<qsizetype>& positions : std::as_const(byVendor)) {
        QSet<QString> teams;
        for (const qsizetype i : positions) {
            if (items[i].owner && items[i].owner->teamID)
                teams.insert(*items[i].owner->teamID);
        }
        // With no known team there is nothing to pass on, and with two or more it is unclear which
        // one fits. For example, three siblings with teams A, A and none all end up with A; with
        // A, B and none the last stays without.
        if (teams.size() != 1)
            continue;
        const QString team = *teams.begin();
        for (const qsizetype i : positions) {
            if (items[i].owner && !items[i].owner->teamID)
                items[i].owner->teamID = team;
        }
    }
    return items;
}

QList<LaunchGroup> groups(const QList<LaunchItem>& items)
{
    static const QString unknownKey = QStringLiteral("__unknown__");
    struct Entry {
        QString name;
        std::optional<QString> appPath;
        QList<LaunchItem> items;
    };
    // Keeps the order in which keys were first met, since QHash has no dependable order of its
    // own. Each key is added here exactly when it is inserted into the table.
    QList<QString> order;
    QHash<QString, Entry> table;
    for (const LaunchItem& item : items) {
        std::optional<QString> derivedPath;
        QString derivedName = QStringLiteral("其他应用");
        if (item.programPath) {
            const QString& program = *item.programPath;
            // The first match is the outermost bundle, so a nested helper is filed under its host:
            // "/Applications/A.app/Contents/B.app/Contents/MacOS/b" gives the path
            // "/Applications/A.app" and the name "A".
            const qsizetype at = program.indexOf(QLatin1String(".app/"));
            if (at >= 0) {
                derivedPath = program.left(at) + QStringLiteral(".app");
                derivedName = QFileInfo(*derivedPath).fileName().chopped(4);
            } else if (program.endsWith(QLatin1String(".app"))) {
                derivedPath = program;
                derivedName = QFileInfo(program).fileName().chopped(4);
            }
        }
        const bool orphaned = item.owner && item.owner->assessment == BackgroundItemAssessment::orphaned;
        QString key;
        std::optional<QString> appPath;
        // The owner's app path goes before the one read from the program path. An orphaned item
        // with neither gets a group of its own, keyed by its label, so dead definitions do not
        // vanish among the unknown ones; the remaining items share one group.
        if (item.owner && item.owner->appPath) {
            key = *item.owner->appPath;
            appPath = item.owner->appPath;
        } else if (derivedPath) {
            key = *derivedPath;
            appPath = derivedPath;
        } else if (orphaned) {
            key = QStringLiteral("__orphan__::") + item.label;
        } else {
            key = unknownKey;
        }
        QString name = derivedName;
        if (item.owner && item.owner->appName)
            name = *item.owner->appName;
        else if (orphaned)
            name = item.label;
        // Name and app path are fixed by the first item of a key. Later items join the group
        // without changing either.
        auto it = table.find(key);
        if (it == table.end()) {
            order << key;
            it = table.insert(key, Entry{name, appPath, {}});
        }
        it->items.append(item);
    }

    const QCollator collator = caseInsensitiveCollator();
    // The tilde sorts after ASCII letters and digits, which puts items without a team behind those
    // that have one.
    auto teamKey = [](const LaunchItem& item) {
        return item.owner && item.owner->teamID ? *item.owner->teamID : QStringLiteral("~");
    };
    QList<LaunchGroup> out;
    for (const QString& key : order) {
        Entry& entry = table[key];
        std::stable_sort(entry.items.begin(), entry.items.end(), [&](const LaunchItem& a, const LaunchItem& b) {
            const QString ta = teamKey(a);
            const QString tb = teamKey(b);
            if (ta != tb)
                return ta < tb;
            return collator.compare(a.label, b.label) < 0;
        });
        out.append(LaunchGroup{key, entry.name, entry.appPath, entry.items});
    }
    // The shared group of unknown items goes last whatever its name is. When exactly one of the
    // two is that group, returning bUnknown puts the other one first.
    std::stable_sort(out.begin(), out.end(), [&](const LaunchGroup& a, const LaunchGroup& b) {
        const bool aUnknown = a.id == unknownKey;
        const bool bUnknown = b.id == unknownKey;
        if (aUnknown != bUnknown)
            return bUnknown;
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

// Tries each item by the route for its kind, then reads the states again. An item counts as
// changed only if its command succeeded and the new state confirms it. Items that are not
// manageable appear in none of the result sets.
ToggleResult setEnabled(const QList<LaunchItem>& items, bool enabled, const QString& adminPrompt,
                        const Environment& environment)
{
    ToggleResult result;
    QList<LaunchItem> switchable;
    for (const LaunchItem& item : items) {
        if (!item.isManageable())
            continue;
        if (item.authorization == StartupAuthorization::unknown)
            switchable.append(item);
        else
            result.systemManaged.insert(item.id);
    }

    const QString verb = enabled ? QStringLiteral("enable") : QStringLiteral("disable");
    QHash<QString, bool> outcome;
    QList<LaunchItem> daemons;
    const platform::XdgAutostart autostart(environment.autostart);
    for (const LaunchItem& item : switchable) {
        // Daemons are put aside so that all of them go into a single administrator run, with one
        // prompt instead of one per item.
        if (item.scope == LaunchScope::globalDaemon) {
            daemons.append(item);
        } else if (isAutostartItem(item)) {
            outcome.insert(item.id, autostart.setEnabled(item.label, enabled));
        } else {
            const BoundedProcessResult run = BoundedProcessRunner::run(
                environment.launchctl, {verb, userDomain(environment) + u'/' + item.label}, environment.commandTimeout,
                commandOutputLimit);
            outcome.insert(item.id, run.outcome == BoundedProcessResult::Outcome::Succeeded);
        }
    }

    if (!daemons.isEmpty()) {
        // The order follows toggleScript: the launchctl path, the verb, then the targets. The
        // script shifts the first two away and numbers the rest from 0.
        QStringList arguments{environment.launchctl, verb};
        QList<LaunchItem> passed;
        for (const LaunchItem& item : daemons) {
            const QString target = launchScopeDomain(LaunchScope::globalDaemon) + u'/' + item.label;
            // A word the script's line-by-line answer could be misled by is never handed over.
            if (!allQuotable({target}))
                continue;
            // Both lists grow together, so marker i always belongs to passed[i]. With three
            // daemons of which the second is left out, the third is answered as HARROWLIGHT_OK_1.
            arguments << target;
            passed << item;
        }
        if (!passed.isEmpty()) {
            const QSet<int> done = successMarkers(runAdminWithOutput(toggleScript, arguments, adminPrompt, environment));
            for (qsizetype i = 0; i < passed.size(); ++i)
                outcome.insert(passed[i].id, done.contains(int(i)));
        }
    }

    // What launchd and the desktop say now, whatever the commands answered.
    const QSet<QString> userSet =
        parseDisabled(runLaunchctl(environment, {QStringLiteral("print-disabled"), userDomain(environment)}));
    const QSet<QString> systemSet =
        parseDisabled(runLaunchctl(environment, {QStringLiteral("print-disabled"), QStringLiteral("system")}));
    const QSet<QString> autostartSet = autostart.disabledIds();
    for (const LaunchItem& item : switchable) {
        // Each item starts out as failed and is moved only once confirmed, so leaving the loop
        // early cannot lose it.
        result.failed.insert(item.id);
        // A daemon that was never handed to the script has no entry in outcome and takes the
        // default false, so it stays failed.
        if (!outcome.value(item.id, false))
            continue;
        const QSet<QString>& set = item.scope == LaunchScope::globalDaemon ? systemSet
            : isAutostartItem(item)                                        ? autostartSet
                                                                           : userSet;
        // Enabling is confirmed by absence from the disabled set, disabling by presence in it. In
        // both cases the two values differ: true with false, or false with true.
        if (enabled != set.contains(item.label)) {
            result.failed.remove(item.id);
            result.changed.insert(item.id);
        }
    }
    return result;
}

namespace {

// The program a verified dead definition names as its file reads now; none when the item is not
// one.
std::optional<QString> verifiedDeadProgram(const LaunchItem& item, const Environment& environment)
{
    // The verdict of the scan is required but not sufficient. It may be out of date, so the checks
    // below go by the path, the file and the program as they are now.
    if (item.programExists || !item.owner || item.owner->assessment != BackgroundItemAssessment::orphaned)
        return std::nullopt;
    if (isExcludedLabel(item.label))
        return std::nullopt;
    if (!QDir::isAbsolutePath(item.plistPath))
        return std::nullopt;
    // Cleaning comes before the folder check, so ".." cannot hide the real place:
    // "/Library/LaunchAgents/../x.plist" becomes "/Library/x.plist" and is refused, because its
    // folder is "/Library".
    const QString path = QDir::cleanPath(item.plistPath);
    const QString extension = extensionOf(path);
    const bool autostart = extension == kAutostartExtension;
    if (!autostart && extension != QLatin1String("plist"))
        return std::nullopt;
    if (!liesInScopeFolder(QFileInfo(path).path(), item, autostart, environment))
        return std::nullopt;
    std::optional<QString> program;
    if (autostart) {
        const auto entry = platform::DesktopEntry::readFile(path);
        // For an autostart entry the file name is its identity, so it must still match the item's
        // label.
        if (!entry || QFileInfo(path).fileName() != item.label)
            return std::nullopt;
        program = autostartProgram(*entry);
    } else {
        const auto plist = PropertyList::readFile(path);
        if (!plist || plist->typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        // The file may have been replaced since the scan. If it now defines a job with another
        // label, it is no longer the item that was judged dead.
        const QVariant label = plist->toMap().value(QStringLiteral("Label"));
        if (label.typeId() != QMetaType::QString || label.toString() != item.label)
            return std::nullopt;
        program = plistProgram(plist->toMap());
    }
    // Only an absolute path that is missing proves the definition dead. A bare command name could
    // be found elsewhere, so it never qualifies.
    if (!program || !program->startsWith(u'/') || !programMissing(*program))
        return std::nullopt;
    return program;
}

}  // namespace

// Applies the same check that cleanupResiduals runs for itself, so the answer may be used for
// display without the removal depending on it.
bool isVerifiedResidual(const LaunchItem& item, const Environment& environment)
{
    return verifiedDeadProgram(item, environment).has_value();
}

ResidualCleanupResult cleanupResiduals(const QList<LaunchItem>& items, const QString& adminPrompt,
                                       const Environment& environment)
{
    ResidualCleanupResult result;
    QList<std::pair<LaunchItem, QString>> system;
    for (const LaunchItem& item : items) {
        // Checked afresh for each item. One that does not pass is left untouched and ends up among
        // the failed at the end.
        const std::optional<QString> program = verifiedDeadProgram(item, environment);
        if (!program)
            continue;
        if (item.scope == LaunchScope::userAgent) {
            // The user's own files need no administrator rights. The bootout names the job by its
            // file, so it has to run while that file is still there.
            const QString path = QDir::cleanPath(item.plistPath);
            // The job may not be loaded; what counts is that the file is gone.
            if (!isAutostartItem(item))
                runLaunchctl(environment, {QStringLiteral("bootout"), userDomain(environment), path});
            if (removeUserFile(path, environment))
                result.cleaned.insert(item.id);
        } else {
            // The program goes along with the item because residualScript looks for it once more
            // as root, just before removing anything.
            system.append({item, *program});
        }
    }
    if (!system.isEmpty()) {
        QStringList arguments{environment.launchctl};
        QList<LaunchItem> passed;
        for (const auto& [item, program] : system) {
            const QFileInfo info(QDir::cleanPath(item.plistPath));
            // Exactly four words per item, in the order the script reads them before its "shift
            // 4": domain, folder, name, program. The domain of an autostart entry is empty but
            // must still be present, or all later words would move up by one.
            const QStringList words{isAutostartItem(item) ? QString() : launchScopeDomain(item.scope, environment.uid),
                                    info.path(), info.fileName(), program};
            if (!allQuotable(words))
                continue;
            // Words and item are added together, so the script's counter and the index into passed
            // stay in step even when an item was left out above.
            arguments << words;
            passed << item;
        }
        if (!passed.isEmpty()) {
            const QSet<int> done = successMarkers(runAdminWithOutput(residualScript, arguments, adminPrompt, environment));
            for (qsizetype i = 0; i < passed.size(); ++i) {
                if (done.contains(int(i)))
                    result.cleaned.insert(passed[i].id);
            }
        }
    }
    // Each item passed in ends up in exactly one of the two sets. Failed covers those that did not
    // verify, those with a word that cannot be quoted and those whose file is still there.
    for (const LaunchItem& item : items) {
        if (!result.cleaned.contains(item.id))
            result.failed.insert(item.id);
    }
    return result;
}

}  // namespace hl::LaunchItems
