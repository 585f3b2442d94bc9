// Junk that only its own developer tool may remove: simulators and simulator runtimes,
// Homebrew's old versions, Docker's build cache and dangling images. The tools run as child
// processes with time-outs and an output cap; their output is parsed defensively.
#pragma once

#include "JunkCatalogModel.h"

#include "core/BoundedProcessRunner.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace hl::ToolCleanups {

struct Runtime {
    QString identifier;
    QString displayName;
    std::int64_t sizeBytes = 0;
    std::optional<QString> path;
    bool operator==(const Runtime&) const = default;
};

struct Discovered {
    QList<JunkEntry> simulatorEntries;
    QList<JunkEntry> otherEntries;
};

struct RunResult {
    std::int64_t released = 0;
    bool completed = false;
    // How the command that decided the run ended: the cleanup itself, or the Homebrew preview
    // when that did not succeed. None when nothing was run.
    std::optional<BoundedProcessResult::Outcome> outcome;

    // The tool could not be started, failed or ran out of time. A cancelled run is the
    // caller's own choice and no failure.
    bool failed() const
    {
        using O = BoundedProcessResult::Outcome;
        return outcome == O::Failed || outcome == O::LaunchFailed || outcome == O::TimedOut;
    }
};

// The error domain of a failed tool cleanup; the code is the runner's outcome.
inline const QString toolCleanupErrorDomain = QStringLiteral("HarrowlightToolCleanupErrorDomain");

// Where the tools are looked for. Tests point these at fake tools.
struct ToolLocations {
    QString xcodeSelect;
    QStringList brewCandidates;
    // Home-relative candidates are given with a leading "~/".
    QStringList dockerCandidates;
};
ToolLocations defaultLocations();
// Returns the previous locations.
ToolLocations setLocationsForTesting(ToolLocations locations);
// Caps every command's time-out so tests need not wait out the long cleanup limits; 0 lifts
// the cap (the default). Returns the previous cap.
double setTimeoutCapForTesting(double seconds);

inline constexpr qint64 outputLimit = 1'000'000;

Discovered discover(const QString& home);
QList<JunkEntry> runtimeEntries(const QString& simctl);
std::int64_t size(const ToolCleanup& tool, const QString& home, const CancelCheck& isCancelled = neverCancelled);
RunResult run(const ToolCleanup& tool, const QString& home, const CancelCheck& isCancelled = neverCancelled);

std::optional<QString> simctlPath();
std::optional<QString> brewPath();
std::optional<QString> dockerPath(const QString& home);

const QMap<QString, QString>& homebrewEnvironment();

QStringList parseUnavailableDevices(const QByteArray& json);
QList<Runtime> parseRuntimes(const QByteArray& json);
bool isSafeIdentifier(const QString& text);
QString platformName(const QString& platformIdentifier);
QStringList parseHomebrewDryRun(const QString& output, const QString& excludingPrefix);
std::optional<std::int64_t> parseDockerSize(const QString& text);
std::int64_t parseBuildCacheReclaimable(const QString& output);
std::int64_t parseReclaimed(const QString& output);

}  // namespace hl::ToolCleanups
