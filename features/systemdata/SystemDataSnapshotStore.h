// The history behind the system data trends: one snapshot of the category totals per local
// day (the last scan's, with the day's first as opening totals), kept for today and the 45 days
// before, and a baseline the user sets by hand; from them the trends and the overview's growth
// summary. Everything lives in the settings; nothing here reports a failure.
#pragma once

#include "SystemDataModel.h"

#include <QVariant>

namespace hl::platform {
class UserDefaults;
}

namespace hl::SystemDataSnapshotStore {

inline constexpr const char* snapshotsKey = "systemDataDailySnapshots.v2";
inline constexpr const char* customBaselineKey = "systemDataCustomBaseline.v1";
inline constexpr int keptDays = 45;

using Defaults = platform::UserDefaults;

// The totals of the groups with a measured size, by category name.
SystemDataTotals aggregate(const QList<SystemDataGroup>& groups);
// The local start of the day that holds `moment`.
QDateTime startOfDay(const QDateTime& moment);

// Sorted by day; empty when nothing readable is stored.
QList<SystemDataSnapshot> load(Defaults& defaults);
void record(const QList<SystemDataGroup>& groups, const QDateTime& now, Defaults& defaults);
void setCustomBaseline(const QList<SystemDataGroup>& groups, const QDateTime& now, Defaults& defaults);
std::optional<SystemDataCustomBaseline> customBaseline(Defaults& defaults);
void clearCustomBaseline(Defaults& defaults);

// Largest absolute change first; categories unknown to this build never become a trend.
QList<SystemDataTrend> trends(const QList<SystemDataGroup>& groups, int days, bool useCustomBaseline,
                              const QDateTime& now, Defaults& defaults);
std::optional<SystemDataGrowthSummary> latestGrowthSummary(int days, bool preferCustomBaseline, const QDateTime& now,
                                                           Defaults& defaults);
// The day (or, for the custom baseline, the moment) the last snapshot is compared against.
std::optional<QDateTime> trendBaselineDay(int days, bool useCustomBaseline, const QDateTime& now, Defaults& defaults);

// The summary as the overview's card reads it: {totalDeltaBytes, baselineDay,
// leadingCategoryTitle, usesCustomBaseline}, or null.
QVariant summaryMap(const std::optional<SystemDataGrowthSummary>& summary);

}  // namespace hl::SystemDataSnapshotStore
