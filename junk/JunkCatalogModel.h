// The value types of the junk catalog: groups, cleanable entries, sections, cleanup policies
// and the developer-tool operations an entry can stand for.
#pragma once

#include "rules/JunkRules.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace hl {

// The cancellation check handed down to every walk and tool run; polled once per item.
using CancelCheck = std::function<bool()>;
inline bool neverCancelled() { return false; }

enum class JunkCategory { System, App, Web, Downloads };

namespace JunkCategories {
// In the order the smart scan shows its sections.
const QList<JunkCategory>& all();
// The section title, which is also the category's stored name.
QString rawValue(JunkCategory category);
std::optional<JunkCategory> fromRawValue(const QString& text);
}  // namespace JunkCategories

enum class JunkCleanupPolicy { Permanent, Trash, InspectOnly };

namespace ToolCleanupKind {
struct UnavailableSimulators {
    QString simctl;
    QStringList devicePaths;
    bool operator==(const UnavailableSimulators&) const = default;
};
struct SimulatorRuntime {
    QString simctl;
    QString identifier;
    std::int64_t sizeBytes = 0;
    bool operator==(const SimulatorRuntime&) const = default;
};
struct Homebrew {
    QString brew;
    bool operator==(const Homebrew&) const = default;
};
struct DockerBuildCache {
    QString docker;
    bool operator==(const DockerBuildCache&) const = default;
};
struct DockerDanglingImages {
    QString docker;
    bool operator==(const DockerDanglingImages&) const = default;
};
}  // namespace ToolCleanupKind

// A developer tool's own cleanup, carrying the tool path found when it was discovered.
using ToolCleanup = std::variant<ToolCleanupKind::UnavailableSimulators, ToolCleanupKind::SimulatorRuntime,
                                 ToolCleanupKind::Homebrew, ToolCleanupKind::DockerBuildCache,
                                 ToolCleanupKind::DockerDanglingImages>;

size_t qHash(const ToolCleanup& tool, size_t seed = 0);

struct JunkEntry {
    JunkEntry() = default;
    // Extensions are stored lower-cased so matching never depends on how a rule wrote them.
    JunkEntry(QString id, QString url, QString name, Safety safety, JunkCleanupPolicy cleanupPolicy,
              bool removeWholeItem, std::optional<QString> note, QStringList quitBundleIDs,
              std::optional<QSet<QString>> fileExtensions, std::optional<ToolCleanup> tool,
              bool makesWritable, std::int64_t sizeBytes = 0);

    QString id;
    QString url;  // absolute path; empty for a tool's entry with no place of its own
    QString name;
    Safety safety = Safety::Safe;
    JunkCleanupPolicy cleanupPolicy = JunkCleanupPolicy::Permanent;
    bool removeWholeItem = false;
    std::optional<QString> note;
    QStringList quitBundleIDs;
    std::optional<QSet<QString>> fileExtensions;
    std::optional<ToolCleanup> tool;
    bool makesWritable = false;
    std::int64_t sizeBytes = 0;

    // The note without surrounding blanks and without its trailing basis clause.
    std::optional<QString> displayNote() const;
    // A quit identifier matches itself and every identifier that continues it after a dot.
    bool requiresQuitting(const QString& runningBundleID) const;
    // Safe and deleted for good: the default selection of the smart scan and the estimates.
    bool isDefaultSelected() const;

    bool operator==(const JunkEntry& other) const;
};

size_t qHash(const JunkEntry& entry, size_t seed = 0);

struct JunkItem {
    QString id;
    JunkCategory category = JunkCategory::System;
    QString name;
    QString desc;
    QList<JunkEntry> entries;

    QList<JunkEntry> cleanableEntries() const;
    Safety groupSafety() const;
};

}  // namespace hl
