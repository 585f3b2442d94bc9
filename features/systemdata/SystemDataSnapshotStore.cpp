// Daily snapshots, the custom baseline, and the comparisons made from them.
#include "SystemDataSnapshotStore.h"

#include "platform/UserDefaults.h"

#include <QVariantMap>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace hl::SystemDataSnapshotStore {

namespace {

// Stored totals are outside input: sums and differences saturate instead of overflowing.
std::int64_t plus(std::int64_t a, std::int64_t b)
{
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out))
        return out;
    // An addition can overflow only when both operands have the same sign, so the sign of b tells
    // which end was passed: the maximum plus 1 stays at the maximum.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t minus(std::int64_t a, std::int64_t b)
{
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out))
        return out;
    // The direction is reversed here: taking away a negative number overflows upwards, so 0 minus
    // the minimum gives the maximum.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t magnitude(std::int64_t value)
{
    // The minimum has no positive counterpart in 64 bits and llabs() on it is undefined, so it
    // maps to the maximum.
    return value == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                              : std::llabs(value);
}

struct Comparison {
    // The start of a local day, or the exact moment of recording for a custom baseline.
    QDateTime day;
    SystemDataTotals totals;
    bool isCustom = false;
};

QDate localDate(const QDateTime& moment)
{
    // Uses the time zone in force now, so a stored day start can fall on a different date after
    // the zone changes.
    return moment.toLocalTime().date();
}

bool sameDay(const QDateTime& a, const QDateTime& b)
{
    return localDate(a) == localDate(b);
}

QDateTime daysBefore(const QDateTime& day, int days)
{
    // Counts calendar days rather than blocks of 24 hours, so a daylight saving change in between
    // does not move the result off the start of a day.
    return localDate(day).addDays(-qint64(days)).startOfDay();
}

std::optional<Comparison> comparison(const SystemDataTotals& current, const QList<SystemDataSnapshot>& snapshots, int days,
                                     bool useCustomBaseline, const QDateTime& now, Defaults& defaults)
{
    // A custom baseline overrides the period in days. When none can be read, the daily snapshots
    // below are used instead.
    if (useCustomBaseline)
        if (const auto custom = customBaseline(defaults))
            return Comparison{custom->recordedAt, custom->totals, true};
    const QDateTime today = startOfDay(now);
    const QDateTime target = daysBefore(today, days);
    const SystemDataSnapshot* chosen = nullptr;
    const SystemDataSnapshot* earliest = nullptr;
    for (const SystemDataSnapshot& snapshot : snapshots) {
        // Today's snapshot is no baseline for today; its opening totals are used further down,
        // when no earlier day exists.
        if (snapshot.day >= today)
            continue;
        if (!earliest || snapshot.day < earliest->day)
            earliest = &snapshot;
        // Takes the newest day at or before the target. With today the 20th and 7 days asked for,
        // the target is the 13th: of snapshots from the 10th, 12th and 15th, the 12th is chosen.
        // If only the 15th exists, the fallback below takes it.
        if (snapshot.day <= target && (!chosen || snapshot.day > chosen->day))
            chosen = &snapshot;
    }
    // Without one old enough, the oldest earlier day: a shorter span than asked for.
    if (!chosen)
        chosen = earliest;
    // The totals are copied because the pointer leads into the caller's list, which in trends() is
    // a temporary.
    if (chosen)
        return Comparison{chosen->day, chosen->totals, false};
    // Only today is recorded: compare with the day's first scan, when it differs.
    for (auto it = snapshots.crbegin(); it != snapshots.crend(); ++it) {
        if (!sameDay(it->day, today))
            continue;
        // Equal opening totals mean nothing has changed since the first scan, so there is no
        // comparison at all rather than one full of zeros.
        if (!it->openingTotals || *it->openingTotals == current)
            return std::nullopt;
        return Comparison{today, *it->openingTotals, false};
    }
    return std::nullopt;
}

SystemDataTotals deltas(const SystemDataTotals& current, const SystemDataTotals& baseline)
{
    // Covers the keys of both sides, a missing one counting as 0: current {a: 5} against baseline
    // {b: 3} gives a +5 and b -3.
    SystemDataTotals out;
    for (auto it = current.begin(); it != current.end(); ++it)
        out.insert(it.key(), minus(it.value(), baseline.value(it.key(), 0)));
    for (auto it = baseline.begin(); it != baseline.end(); ++it)
        if (!current.contains(it.key()))
            out.insert(it.key(), minus(0, it.value()));
    return out;
}

void store(Defaults& defaults, const char* key, const QByteArray& data)
{
    // Empty data is not written, so the previously stored value stays in place.
    if (!data.isEmpty())
        defaults.setValue(QString::fromLatin1(key), data);
}

}  // namespace

SystemDataTotals aggregate(const QList<SystemDataGroup>& groups)
{
    SystemDataTotals totals;
    for (const SystemDataGroup& group : groups) {
        // An unmeasured group gets no key at all. Recording 0 for it would show up later as growth
        // or shrinkage.
        if (!group.sizeAvailable)
            continue;
        const std::int64_t bytes = std::max<std::int64_t>(0, group.allocatedSize ? *group.allocatedSize : group.logicalSize);
        // The subscript creates a missing entry as 0, so several groups of one category add up,
        // and a category measured as 0 still gets its key.
        std::int64_t& sum = totals[SystemDataCategories::rawValue(group.category)];
        sum = plus(sum, bytes);
    }
    return totals;
}

QDateTime startOfDay(const QDateTime& moment)
{
    return localDate(moment).startOfDay();
}

QList<SystemDataSnapshot> load(Defaults& defaults)
{
    // One bad element makes the whole history count as empty, and the next record() then writes a
    // new list over it.
    auto snapshots = SystemDataJson::decodeSnapshots(defaults.dataValue(QString::fromLatin1(snapshotsKey)));
    if (!snapshots)
        return {};
    // latestGrowthSummary() and trendBaselineDay() take last() as the newest snapshot, so they
    // depend on this order.
    std::stable_sort(snapshots->begin(), snapshots->end(),
                     [](const SystemDataSnapshot& a, const SystemDataSnapshot& b) { return a.day < b.day; });
    return *snapshots;
}

void record(const QList<SystemDataGroup>& groups, const QDateTime& now, Defaults& defaults)
{
    const QDateTime day = startOfDay(now);
    const SystemDataTotals totals = aggregate(groups);
    QList<SystemDataSnapshot> snapshots = load(defaults);
    // On the day's first scan the opening totals are its own. Later scans carry the first ones on:
    // scans of 100, 130 and 120 leave totals of 120 with an opening of 100.
    SystemDataTotals opening = totals;
    for (const SystemDataSnapshot& snapshot : snapshots) {
        if (sameDay(snapshot.day, day)) {
            opening = snapshot.openingTotals ? *snapshot.openingTotals : snapshot.totals;
            break;
        }
    }
    // Keeps one snapshot per local day. The opening totals have to be read before this removal, as
    // they sit in the entry being replaced.
    snapshots.removeIf([&](const SystemDataSnapshot& s) { return sameDay(s.day, day); });
    snapshots.append(SystemDataSnapshot{day, totals, opening});
    // The cutoff day itself is kept, so the list holds at most today and the 45 days before it.
    const QDateTime cutoff = daysBefore(day, keptDays);
    // A day after today can only come from a clock that was set back; kept, it would stand for
    // "today" in every comparison until that date.
    snapshots.removeIf([&](const SystemDataSnapshot& s) { return s.day < cutoff || localDate(s.day) > localDate(day); });
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const SystemDataSnapshot& a, const SystemDataSnapshot& b) { return a.day < b.day; });
    store(defaults, snapshotsKey, SystemDataJson::encodeSnapshots(snapshots));
}

void setCustomBaseline(const QList<SystemDataGroup>& groups, const QDateTime& now, Defaults& defaults)
{
    // Stores the exact moment, not the day start, and replaces any earlier baseline.
    store(defaults, customBaselineKey, SystemDataJson::encodeBaseline(SystemDataCustomBaseline{now, aggregate(groups)}));
}

std::optional<SystemDataCustomBaseline> customBaseline(Defaults& defaults)
{
    return SystemDataJson::decodeBaseline(defaults.dataValue(QString::fromLatin1(customBaselineKey)));
}

void clearCustomBaseline(Defaults& defaults)
{
    defaults.remove(QString::fromLatin1(customBaselineKey));
}

QList<SystemDataTrend> trends(const QList<SystemDataGroup>& groups, int days, bool useCustomBaseline,
                              const QDateTime& now, Defaults& defaults)
{
    // The current side comes from the groups passed in, whereas latestGrowthSummary() works from
    // the last stored snapshot and needs no scan.
    const SystemDataTotals current = aggregate(groups);
    const auto chosen = comparison(current, load(defaults), days, useCustomBaseline, now, defaults);
    if (!chosen)
        return {};
    const SystemDataTotals differences = deltas(current, chosen->totals);
    QList<SystemDataTrend> out;
    for (auto it = differences.begin(); it != differences.end(); ++it) {
        const auto category = SystemDataCategories::fromRawValue(it.key());
        if (it.value() == 0 || !category)
            continue;
        // A category found only in the baseline gets 0 current bytes and a negative change. The
        // days are those asked for, even when the baseline found is more recent.
        out.append(SystemDataTrend{*category, current.value(it.key(), 0), it.value(), days});
    }
    // Shrinkage ranks with growth, so -50 comes before +30. Equal changes keep the key order of
    // the map.
    std::stable_sort(out.begin(), out.end(), [](const SystemDataTrend& a, const SystemDataTrend& b) {
        return magnitude(a.deltaBytes) > magnitude(b.deltaBytes);
    });
    return out;
}

std::optional<SystemDataGrowthSummary> latestGrowthSummary(int days, bool preferCustomBaseline, const QDateTime& now,
                                                           Defaults& defaults)
{
    const QList<SystemDataSnapshot> snapshots = load(defaults);
    if (snapshots.isEmpty())
        return std::nullopt;
    const SystemDataTotals current = snapshots.last().totals;
    const bool useCustom = preferCustomBaseline && customBaseline(defaults).has_value();
    const auto chosen = comparison(current, snapshots, days, useCustom, now, defaults);
    if (!chosen)
        return std::nullopt;
    const SystemDataTotals differences = deltas(current, chosen->totals);
    SystemDataGrowthSummary summary;
    std::optional<QString> leadingKey;
    std::int64_t leadingMagnitude = 0;
    for (auto it = differences.begin(); it != differences.end(); ++it) {
        // The total also includes categories this build does not know, which trends() leaves out,
        // so it can differ from the sum of the trends.
        summary.totalDeltaBytes = plus(summary.totalDeltaBytes, it.value());
        // The strict comparison lets the first key win a tie. With changes of +40 and -70 the
        // total is -30 and the second one leads.
        if (it.value() != 0 && magnitude(it.value()) > leadingMagnitude) {
            leadingMagnitude = magnitude(it.value());
            leadingKey = it.key();
        }
    }
    // If the leading key is unknown to this build, the category stays empty; the runner-up does
    // not take its place.
    if (leadingKey)
        summary.leadingCategory = SystemDataCategories::fromRawValue(*leadingKey);
    summary.baselineDay = chosen->day;
    summary.usesCustomBaseline = chosen->isCustom;
    return summary;
}

std::optional<QDateTime> trendBaselineDay(int days, bool useCustomBaseline, const QDateTime& now, Defaults& defaults)
{
    const QList<SystemDataSnapshot> snapshots = load(defaults);
    if (snapshots.isEmpty())
        return std::nullopt;
    // Uses the same current totals and the same selection as latestGrowthSummary(), so for equal
    // settings both name the same day.
    const auto chosen = comparison(snapshots.last().totals, snapshots, days, useCustomBaseline, now, defaults);
    if (!chosen)
        return std::nullopt;
    return chosen->day;
}

QVariant summaryMap(const std::optional<SystemDataGrowthSummary>& summary)
{
    if (!summary)
        return {};
    QVariantMap map;
    // The cast gives QVariant its own 64-bit type; std::int64_t can be a different underlying type
    // on 64-bit Linux.
    map.insert(QStringLiteral("totalDeltaBytes"), qint64(summary->totalDeltaBytes));
    map.insert(QStringLiteral("baselineDay"), summary->baselineDay);
    // Without a leading category the title is an empty string, so the key is present in every map
    // returned.
    map.insert(QStringLiteral("leadingCategoryTitle"),
               summary->leadingCategory ? SystemDataCategories::title(*summary->leadingCategory) : QString());
    map.insert(QStringLiteral("usesCustomBaseline"), summary->usesCustomBaseline);
    return map;
}

}  // namespace hl::SystemDataSnapshotStore
