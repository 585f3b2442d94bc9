// The plain records of the system data feature: the twelve categories with their titles and
// symbols, what the catalog offers, what a scan and a cleanup answer, the trends and the growth
// summary, and the two records kept in the settings with their JSON form.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace hl {

enum class SystemDataCategory {
    deviceBackups,
    developerData,
    virtualMachines,
    mailData,
    logsAndDiagnostics,
    updateResidues,
    localSnapshots,
    appContainers,
    photosLibrary,
    messagesAttachments,
    aiModels,
    authorizedFolders,
};

namespace SystemDataCategories {
// Every category, in declaration order.
const std::array<SystemDataCategory, 12>& all();
// The stored and logged name ("deviceBackups", …).
QString rawValue(SystemDataCategory category);
std::optional<SystemDataCategory> fromRawValue(const QString& raw);
// The interface text (zh-Hans, its own localization key) and the symbol name.
QString title(SystemDataCategory category);
QString symbol(SystemDataCategory category);
}  // namespace SystemDataCategories

// What may be done with a location; the catalog assigns only the first two.
enum class SystemDataActionPolicy { inspectOnly, revealOnly, removableCaution, removableSafe };
QString policyRawValue(SystemDataActionPolicy policy);

enum class SystemDataCleanupKind { xcodeDerivedData };
QString cleanupKindRawValue(SystemDataCleanupKind kind);

// A cleanup offered on one location.
struct SystemDataCleanupTarget {
    SystemDataCleanupKind kind = SystemDataCleanupKind::xcodeDerivedData;
    QString url;  // a folder path
    bool operator==(const SystemDataCleanupTarget&) const = default;
};

// One row of the catalog: where a category lives and how it is explained.
struct SystemDataCandidate {
    SystemDataCategory category = SystemDataCategory::deviceBackups;
    QStringList urls;  // need not exist
    SystemDataActionPolicy policy = SystemDataActionPolicy::inspectOnly;
    QString explanation;
    std::optional<QString> consequence;
    // Present: the group lists at most this many of the largest direct children.
    std::optional<int> largestChildrenLimit;
    QList<SystemDataCleanupTarget> cleanupTargets;
};

// One measured category.
struct SystemDataGroup {
    SystemDataCategory category = SystemDataCategory::deviceBackups;
    QStringList urls;  // the measured locations, or the kept children largest first
    std::int64_t logicalSize = 0;
    std::optional<std::int64_t> allocatedSize;  // absent when nothing was measured
    SystemDataActionPolicy policy = SystemDataActionPolicy::inspectOnly;
    QString explanation;
    std::optional<QString> consequence;
    std::int64_t itemCount = 0;
    bool sizeAvailable = true;
    QList<SystemDataCleanupTarget> cleanupTargets;

    // The allocated size when known, else the logical one; 0 without a measured size.
    std::int64_t orderingSize() const;
    bool operator==(const SystemDataGroup&) const = default;
};

struct SystemDataScanResult {
    QList<SystemDataGroup> groups;  // largest first
    std::int64_t inaccessiblePathCount = 0;
    bool scopeLimited = false;
    QDateTime scannedAt;
};

struct SystemDataCleanupResult {
    std::int64_t removedBytes = 0;
    std::int64_t removedItemCount = 0;
    std::int64_t failedItemCount = 0;
    bool cancelled = false;
    bool operator==(const SystemDataCleanupResult&) const = default;
};

struct SystemDataTrend {
    SystemDataCategory category = SystemDataCategory::deviceBackups;
    std::int64_t currentBytes = 0;
    std::int64_t deltaBytes = 0;  // negative for shrinkage
    int days = 0;                 // the period asked for
    bool operator==(const SystemDataTrend&) const = default;
};

struct SystemDataGrowthSummary {
    std::int64_t totalDeltaBytes = 0;
    QDateTime baselineDay;
    std::optional<SystemDataCategory> leadingCategory;
    bool usesCustomBaseline = false;
    bool operator==(const SystemDataGrowthSummary&) const = default;
};

// Bytes per category raw value; keys stay text so totals of other builds still load.
using SystemDataTotals = QMap<QString, std::int64_t>;

struct SystemDataSnapshot {
    QDateTime day;  // the start of the local day
    SystemDataTotals totals;
    std::optional<SystemDataTotals> openingTotals;
    bool operator==(const SystemDataSnapshot&) const = default;
};

struct SystemDataCustomBaseline {
    QDateTime recordedAt;
    SystemDataTotals totals;
    bool operator==(const SystemDataCustomBaseline&) const = default;
};

// The stored JSON forms. Dates are seconds since 2001-01-01 00:00:00 UTC, with fraction. A
// missing member, a value of the wrong type (a text, a fraction where bytes belong) or one bad
// element fails the whole value.
namespace SystemDataJson {
inline constexpr double referenceDateOffset = 978307200;  // Unix seconds at the reference date
double encodeDate(const QDateTime& date);
QDateTime decodeDate(double seconds);
QByteArray encodeSnapshots(const QList<SystemDataSnapshot>& snapshots);
std::optional<QList<SystemDataSnapshot>> decodeSnapshots(const QByteArray& data);
QByteArray encodeBaseline(const SystemDataCustomBaseline& baseline);
std::optional<SystemDataCustomBaseline> decodeBaseline(const QByteArray& data);
}  // namespace SystemDataJson

}  // namespace hl
