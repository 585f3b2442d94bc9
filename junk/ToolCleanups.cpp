// Finding the developer tools, building their entries, measuring and running their cleanups.
#include "ToolCleanups.h"

#include "DirectoryListing.h"

#include "core/BoundedProcessRunner.h"
#include "core/DiagnosticLog.h"
#include "core/FileSizes.h"
#include "core/TrustedProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

namespace hl::ToolCleanups {
namespace {

using Outcome = BoundedProcessResult::Outcome;

// Held for as long as the object behind locations() is read or replaced, which happens in
// currentLocations() and setLocationsForTesting().
QMutex g_locationsMutex;
// Atomic because a cap may be set while another thread is inside runTool(); zero or less means no
// cap.
std::atomic<double> g_timeoutCap{0};

// Hands out a reference to the one shared object, built from defaultLocations() on the first call.
// The caller must hold g_locationsMutex until it is done with the reference.
ToolLocations& locations()
{
    static ToolLocations value = defaultLocations();
    return value;
}

// The copy is taken under the lock, so callers can search and start processes without holding the
// mutex, and a swap in between cannot change a list they are walking.
ToolLocations currentLocations()
{
    QMutexLocker lock(&g_locationsMutex);
    return locations();
}

QString join(const QString& base, const QString& relative) { return DirectoryListing::appending(base, relative); }

struct Command {
    QStringList arguments;
    // In seconds, the unit of the cap that runTool() compares it with.
    double timeout;
    // Makes runTool() hand homebrewEnvironment() to the child process.
    bool homebrew = false;
};

// The tool commands here all start through this function, so the output limit, the time-out cap
// and cancellation apply to each of them. It blocks until the runner returns.
BoundedProcessResult runTool(const QString& tool, const Command& command, const CancelCheck& isCancelled)
{
    std::optional<BoundedProcessRunner::Environment> environment;
    if (command.homebrew) {
        BoundedProcessRunner::Environment map;
        const auto& fixed = homebrewEnvironment();
        for (auto it = fixed.begin(); it != fixed.end(); ++it)
            map[it.key()] = it.value();
        environment = map;
    }
    const double cap = g_timeoutCap.load();
    // The cap can only shorten a time-out: with a cap of 2, a 600-second cleanup gets 2 seconds,
    // while a cap of 0 leaves it at 600.
    const double timeout = cap > 0 ? std::min(command.timeout, cap) : command.timeout;
    return BoundedProcessRunner::run(tool, command.arguments, timeout, outputLimit, environment, isCancelled);
}

bool succeeded(const BoundedProcessResult& result) { return result.outcome == Outcome::Succeeded; }

// A folder counts its contents, anything else its own blocks; unreadable counts nothing.
std::int64_t measurePath(const QString& path, const CancelCheck& isCancelled)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link is measured as the link itself and its
    // target is not counted.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return FileSizes::allocatedSize(path, 0, isCancelled);
    // st_blocks is in units of 512 bytes whatever the file system's own block size: 8 blocks are
    // 4096 bytes. A sparse file therefore counts what it occupies, not its length.
    return std::int64_t(st.st_blocks) * 512;
}

// Uses lstat so that a link whose target is gone still counts as present; run() relies on this to
// tell what a cleanup really removed.
bool pathExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Prints the active developer folder, from which simctlPath() builds the path of simctl.
const Command kXcodeSelect{{QStringLiteral("-p")}, 5};
const Command kDeviceList{{QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("-j")}, 20};
const Command kRuntimeList{{QStringLiteral("runtime"), QStringLiteral("list"), QStringLiteral("-j")}, 20};
// Asks for the server's version, not the client's, so it succeeds only when an engine answers.
const Command kEngineCheck{{QStringLiteral("version"), QStringLiteral("--format"), QStringLiteral("{{.Server.Version}}")}, 8};
// Prints one JSON object per line, one for each type of Docker data; parseBuildCacheReclaimable()
// picks its figure out of that text.
const Command kDiskUsage{{QStringLiteral("system"), QStringLiteral("df"), QStringLiteral("--format"), QStringLiteral("{{json .}}")}, 30};
// Prints nothing but one size per image and line, which size() adds up.
const Command kDanglingList{{QStringLiteral("image"), QStringLiteral("ls"), QStringLiteral("--filter"),
                             QStringLiteral("dangling=true"), QStringLiteral("--format"), QStringLiteral("{{.Size}}")},
                            30};
const Command kBrewDryRun{{QStringLiteral("cleanup"), QStringLiteral("--dry-run")}, 120, true};
// The cleanup commands get 300 or 600 seconds, far more than the queries above, because stopping a
// tool halfway leaves its work partly done.
const Command kDeleteUnavailable{{QStringLiteral("delete"), QStringLiteral("unavailable")}, 300};
const Command kBrewCleanup{{QStringLiteral("cleanup")}, 600, true};
// "-f" skips the confirmation question, which nobody could answer in a child process.
const Command kBuilderPrune{{QStringLiteral("builder"), QStringLiteral("prune"), QStringLiteral("-f")}, 600};
// Without "-a" the prune takes dangling images only, the same set that kDanglingList measures.
const Command kImagePrune{{QStringLiteral("image"), QStringLiteral("prune"), QStringLiteral("-f")}, 600};

const QString kDockerNote = QStringLiteral(
    "Docker 构建时留下的缓存和已经没人用的旧镜像。不会删除你的容器、数据卷和正在使用的镜像；清理后 Docker 占用的磁盘可能要过一会儿才变小。");

// Gives the tool rows their common traits: caution as safety level and permanent removal as
// policy. The tool value travels inside the entry and is what size() and run() later receive.
JunkEntry toolEntry(const QString& id, const QString& url, const QString& name, ToolCleanup tool, const QString& note)
{
    return JunkEntry(id, url, name, Safety::Caution, JunkCleanupPolicy::Permanent, false, note, {}, std::nullopt,
                     std::move(tool), false);
}

// A path the dry run named, with its size from before the cleanup; afterwards there would be
// nothing left to measure.
struct PreviewItem {
    QString path;
    std::int64_t size = 0;
};

// `dryRun`, when given, receives how the dry run ended.
std::optional<QList<PreviewItem>> homebrewPreview(const QString& brew, const QString& home, const CancelCheck& isCancelled,
                                                  Outcome* dryRun = nullptr)
{
    const BoundedProcessResult result = runTool(brew, kBrewDryRun, isCancelled);
    // Set before the success check, so that run() can report why there is no preview.
    if (dryRun)
        *dryRun = result.outcome;
    // No value means the preview failed, while an empty list means Homebrew has nothing to remove.
    // run() stops at the first and goes on with the second.
    if (!succeeded(result))
        return std::nullopt;
    // Homebrew's download cache in the user's Caches folder is left to the ordinary cache cleaning.
    const QString excluded = join(QDir::cleanPath(home), QStringLiteral("Library/Caches")) + u'/';
    QList<PreviewItem> items;
    for (const QString& path : parseHomebrewDryRun(result.standardOutput, excluded))
        items.append({path, measurePath(path, isCancelled)});
    return items;
}

// The outcome is written last and so wins over an "outcome" key in `extra`. Callers add counts
// only, so no paths or tool output reach the log.
void recordRun(const char* event, const BoundedProcessResult& result, const DiagnosticMetadata& extra = {})
{
    DiagnosticMetadata metadata = extra;
    metadata[QStringLiteral("outcome")] = outcomeName(result.outcome);
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Cleanup, QString::fromLatin1(event), metadata);
}

}  // namespace

// The candidates stand in the order in which they are searched. A leading "~/" is expanded for
// Docker alone, in dockerPath(); a Homebrew candidate written that way would be passed on
// unexpanded.
ToolLocations defaultLocations()
{
    ToolLocations l;
    l.xcodeSelect = QStringLiteral("/usr/bin/xcode-select");
    // The last one is where Homebrew lives on Linux.
    l.brewCandidates = {QStringLiteral("/opt/homebrew/bin/brew"), QStringLiteral("/usr/local/bin/brew"),
                        QStringLiteral("/home/linuxbrew/.linuxbrew/bin/brew")};
    l.dockerCandidates = {QStringLiteral("/usr/local/bin/docker"), QStringLiteral("/opt/homebrew/bin/docker"),
                          QStringLiteral("/Applications/Docker.app/Contents/Resources/bin/docker"),
                          QStringLiteral("~/.docker/bin/docker"),
                          QStringLiteral("/Applications/OrbStack.app/Contents/MacOS/xbin/docker"),
                          // Where Linux packages put the client (the snap's is a link to snap itself).
                          QStringLiteral("/usr/bin/docker"), QStringLiteral("/snap/bin/docker")};
    return l;
}

// Copy and replacement happen under one lock, so the returned value is exactly what was replaced
// and a test can put it back.
ToolLocations setLocationsForTesting(ToolLocations replacement)
{
    QMutexLocker lock(&g_locationsMutex);
    ToolLocations previous = locations();
    locations() = std::move(replacement);
    return previous;
}

double setTimeoutCapForTesting(double seconds)
{
    return g_timeoutCap.exchange(seconds);
}

// Without colours and hints, the text that parseHomebrewDryRun() reads carries no escape codes or
// advice lines. The map is static, so the reference stays valid while the program runs.
const QMap<QString, QString>& homebrewEnvironment()
{
    static const QMap<QString, QString> environment{
        {QStringLiteral("HOMEBREW_NO_AUTO_UPDATE"), QStringLiteral("1")},
        {QStringLiteral("HOMEBREW_NO_ANALYTICS"), QStringLiteral("1")},
        {QStringLiteral("HOMEBREW_NO_ENV_HINTS"), QStringLiteral("1")},
        {QStringLiteral("HOMEBREW_NO_COLOR"), QStringLiteral("1")},
    };
    return environment;
}

// Asks xcode-select for the active developer folder and appends usr/bin/simctl:
// "/Applications/Xcode.app/Contents/Developer" plus a line break is trimmed and becomes
// ".../Developer/usr/bin/simctl". Nothing is cached, so each call starts a process.
std::optional<QString> simctlPath()
{
    const ToolLocations l = currentLocations();
    // An empty path turns the simulator search off without starting anything.
    if (l.xcodeSelect.isEmpty())
        return std::nullopt;
    const BoundedProcessResult result = runTool(l.xcodeSelect, kXcodeSelect, {});
    if (!succeeded(result))
        return std::nullopt;
    const QString developer = result.standardOutput.trimmed();
    // A relative path would be resolved against this process's working directory and could name
    // some other program.
    if (!developer.startsWith(u'/'))
        return std::nullopt;
    const QString simctl = join(developer, QStringLiteral("usr/bin/simctl"));
    // This path comes from a command's output and not from a fixed list, so it is checked before
    // anyone runs it.
    if (!TrustedProgram::isRunnable(simctl))
        return std::nullopt;
    return simctl;
}

// Another user's installation (or one others could change) is passed over as if absent: it
// would run with this user's rights.
std::optional<QString> brewPath()
{
    return TrustedProgram::firstRunnable(currentLocations().brewCandidates);
}

std::optional<QString> dockerPath(const QString& home)
{
    QStringList candidates;
    for (QString candidate : currentLocations().dockerCandidates) {
        // Expanding "~" is a shell's work and no shell is involved here. mid(2) drops the "~/", so
        // with the home /home/u the candidate becomes /home/u/.docker/bin/docker.
        if (candidate.startsWith(QLatin1String("~/")))
            candidate = join(QDir::cleanPath(home), candidate.mid(2));
        candidates << candidate;
    }
    return TrustedProgram::firstRunnable(candidates);
}

// A failed listing gives no rows rather than an error, so discover() can append the result as it
// is.
QList<JunkEntry> runtimeEntries(const QString& simctl)
{
    const BoundedProcessResult result = runTool(simctl, kRuntimeList, {});
    if (!succeeded(result))
        return {};
    QList<JunkEntry> entries;
    for (const Runtime& runtime : parseRuntimes(result.standardOutput.toUtf8())) {
        // The identifier is part of the row's id to keep several runtimes apart. The listed size
        // is stored in the tool value, so size() needs no further process for it.
        entries.append(toolEntry(
            QStringLiteral("tool:simctl-runtime:") + runtime.identifier,
            runtime.path.value_or(QStringLiteral("/Library/Developer/CoreSimulator")), runtime.displayName,
            ToolCleanupKind::SimulatorRuntime{simctl, runtime.identifier, runtime.sizeBytes},
            QStringLiteral("某个版本的模拟器系统。删除后无法再用这个版本的模拟器调试 App，需要时可在 Xcode 中重新下载。")));
    }
    return entries;
}

// Looks for the tools one after another and blocks while their queries run. Each tool stands
// alone: a missing or failing one only leaves out its own rows. The rows' sizes are not measured
// here but later by size(), and these queries cannot be cancelled.
Discovered discover(const QString& homeFolder)
{
    const QString home = QDir::cleanPath(homeFolder);
    Discovered discovered;
    const QString devices = join(home, QStringLiteral("Library/Developer/CoreSimulator/Devices"));
    struct stat st {};
    // Follows links, so a device folder moved to another disk and linked back is found. Without
    // the folder xcode-select is not started at all, and no runtimes are listed either.
    if (::stat(QFile::encodeName(devices).constData(), &st) == 0) {
        if (const auto simctl = simctlPath()) {
            const BoundedProcessResult listing = runTool(*simctl, kDeviceList, {});
            if (succeeded(listing)) {
                const QStringList folders = parseUnavailableDevices(listing.standardOutput.toUtf8());
                // The folders found now are stored in the row; size() measures exactly these and
                // run() checks whether they are gone.
                if (!folders.isEmpty())
                    discovered.simulatorEntries.append(toolEntry(
                        QStringLiteral("tool:simctl-unavailable"), devices, QStringLiteral("不可用的模拟器"),
                        ToolCleanupKind::UnavailableSimulators{*simctl, folders},
                        QStringLiteral("已经无法启动的旧模拟器（对应的系统版本已被删除）。清理后不影响仍可使用的模拟器。")));
            }
            // Stands outside the success check, so the runtimes are still listed when the device
            // listing fails.
            discovered.simulatorEntries.append(runtimeEntries(*simctl));
        }
    }

    if (const auto docker = dockerPath(home)) {
        // An installed client is not enough: both prunes need a running engine, so there are no
        // Docker rows unless one answers within 8 seconds.
        if (succeeded(runTool(*docker, kEngineCheck, {}))) {
            // Docker Desktop keeps its data in this folder; a Docker engine installed another
            // way has none there. The rows name a place, and offer to show it, only when there
            // is one.
            QString folder = join(home, QStringLiteral("Library/Containers/com.docker.docker"));
            struct stat folderStat {};
            if (::stat(QFile::encodeName(folder).constData(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
                folder.clear();
            discovered.otherEntries.append(toolEntry(QStringLiteral("tool:docker-build-cache"), folder,
                                                     QStringLiteral("Docker 构建缓存"),
                                                     ToolCleanupKind::DockerBuildCache{*docker}, kDockerNote));
            discovered.otherEntries.append(toolEntry(QStringLiteral("tool:docker-dangling-images"), folder,
                                                     QStringLiteral("Docker 悬挂镜像"),
                                                     ToolCleanupKind::DockerDanglingImages{*docker}, kDockerNote));
        }
    }

    if (const auto brew = brewPath()) {
        // Links are not resolved, so the result stays in the prefix where brew was found:
        // /opt/homebrew/bin and "../Cellar" are cleaned to /opt/homebrew/Cellar.
        const QString cellar = join(QFileInfo(*brew).dir().absolutePath(), QStringLiteral("../Cellar"));
        discovered.otherEntries.append(toolEntry(QStringLiteral("tool:brew-cleanup"), QDir::cleanPath(cellar),
                                                 QStringLiteral("Homebrew 旧版本"), ToolCleanupKind::Homebrew{*brew},
                                                 QStringLiteral("Homebrew 升级软件后留下的旧版本和旧安装包。正在使用的版本不会被删除。")));
    }
    return discovered;
}

// Picks the way of measuring by the kind of tool. Failures count as 0, so a result of 0 may mean
// an empty cleanup as well as a tool that did not answer.
std::int64_t size(const ToolCleanup& tool, const QString& home, const CancelCheck& isCancelled)
{
    using namespace ToolCleanupKind;
    if (const auto* simulators = std::get_if<UnavailableSimulators>(&tool)) {
        std::int64_t sum = 0;
        for (const QString& folder : simulators->devicePaths)
            sum += measurePath(folder, isCancelled);
        return sum;
    }
    // The figure from discovery, returned without asking simctl again.
    if (const auto* runtime = std::get_if<SimulatorRuntime>(&tool))
        return runtime->sizeBytes;
    if (const auto* brew = std::get_if<Homebrew>(&tool)) {
        // Costs a full dry run of up to 120 seconds plus measuring each listed path. run() makes
        // its own preview and does not reuse this one.
        const auto preview = homebrewPreview(brew->brew, home, isCancelled);
        std::int64_t sum = 0;
        if (preview) {
            for (const PreviewItem& item : *preview)
                sum += item.size;
        }
        return sum;
    }
    if (const auto* cache = std::get_if<DockerBuildCache>(&tool)) {
        const BoundedProcessResult result = runTool(cache->docker, kDiskUsage, isCancelled);
        return succeeded(result) ? parseBuildCacheReclaimable(result.standardOutput) : 0;
    }
    if (const auto* images = std::get_if<DockerDanglingImages>(&tool)) {
        const BoundedProcessResult result = runTool(images->docker, kDanglingList, isCancelled);
        if (!succeeded(result))
            return 0;
        std::int64_t sum = 0;
        // A line that cannot be read as a size adds 0 and does not spoil the sum of the others.
        for (const QString& line : result.standardOutput.split(u'\n', Qt::SkipEmptyParts))
            sum += parseDockerSize(line).value_or(0);
        return sum;
    }
    return 0;
}

// Starts the cleanup and works out what it freed. Simulators and Homebrew are judged by which
// paths have vanished, a runtime by its stored size, and Docker by the total its own output
// reports.
RunResult run(const ToolCleanup& tool, const QString& home, const CancelCheck& isCancelled)
{
    using namespace ToolCleanupKind;
    if (const auto* simulators = std::get_if<UnavailableSimulators>(&tool)) {
        // Measured before the deletion, in the order of devicePaths, so that sizes[i] belongs to
        // devicePaths[i] in the loop below.
        QList<std::int64_t> sizes;
        for (const QString& folder : simulators->devicePaths)
            sizes.append(measurePath(folder, isCancelled));
        const BoundedProcessResult result = runTool(simulators->simctl, kDeleteUnavailable, isCancelled);
        RunResult outcome;
        int removed = 0;
        // Counts even after a failed or cancelled command, since some folders may be gone by then.
        // With folders of 100, 200 and 300 MB and the last one left, removed is 2 and released is
        // 300 MB.
        for (qsizetype i = 0; i < simulators->devicePaths.size(); ++i) {
            if (!pathExists(simulators->devicePaths[i])) {
                ++removed;
                outcome.released += sizes[i];
            }
        }
        recordRun("tool_cleanup_simctl_unavailable", result,
                  {{QStringLiteral("removed"), QString::number(removed)},
                   {QStringLiteral("total"), QString::number(simulators->devicePaths.size())}});
        // The folders decide, not the command's exit, so completed and outcome may differ.
        outcome.completed = removed == simulators->devicePaths.size();
        outcome.outcome = result.outcome;
        return outcome;
    }
    if (const auto* runtime = std::get_if<SimulatorRuntime>(&tool)) {
        // The identifier goes onto a command line: only what a runtime id can look like passes.
        if (!isSafeIdentifier(runtime->identifier))
            return {};
        const BoundedProcessResult result = runTool(
            runtime->simctl, {{QStringLiteral("runtime"), QStringLiteral("delete"), runtime->identifier}, 300},
            isCancelled);
        recordRun("tool_cleanup_simctl_runtime", result);
        // Nothing is measured here: success reports the whole stored size, anything else reports
        // 0.
        return succeeded(result) ? RunResult{runtime->sizeBytes, true, result.outcome} : RunResult{0, false, result.outcome};
    }
    if (const auto* brew = std::get_if<Homebrew>(&tool)) {
        Outcome dryRun = Outcome::LaunchFailed;
        // The dry run has to come first, because its list is the only record of what the cleanup
        // may remove. If it fails, the real cleanup is not started.
        const auto preview = homebrewPreview(brew->brew, home, isCancelled, &dryRun);
        if (!preview)
            return {0, false, dryRun};
        const BoundedProcessResult result = runTool(brew->brew, kBrewCleanup, isCancelled);
        RunResult outcome;
        int removed = 0;
        for (const PreviewItem& item : *preview) {
            if (!pathExists(item.path)) {
                ++removed;
                outcome.released += item.size;
            }
        }
        recordRun("tool_cleanup_homebrew", result,
                  {{QStringLiteral("removed"), QString::number(removed)},
                   {QStringLiteral("total"), QString::number(preview->size())}});
        // Unlike with the simulators, the command's success decides here; a listed path that is
        // still there only lowers the released figure.
        outcome.completed = succeeded(result);
        outcome.outcome = result.outcome;
        return outcome;
    }
    if (const auto* cache = std::get_if<DockerBuildCache>(&tool)) {
        const BoundedProcessResult result = runTool(cache->docker, kBuilderPrune, isCancelled);
        recordRun("tool_cleanup_docker_build_cache", result);
        return succeeded(result) ? RunResult{parseReclaimed(result.standardOutput), true, result.outcome}
                                 : RunResult{0, false, result.outcome};
    }
    if (const auto* images = std::get_if<DockerDanglingImages>(&tool)) {
        const BoundedProcessResult result = runTool(images->docker, kImagePrune, isCancelled);
        recordRun("tool_cleanup_docker_images", result);
        return succeeded(result) ? RunResult{parseReclaimed(result.standardOutput), true, result.outcome}
                                 : RunResult{0, false, result.outcome};
    }
    // An empty result has no outcome, so failed() is false for it.
    return {};
}

}  // namespace hl::ToolCleanups
