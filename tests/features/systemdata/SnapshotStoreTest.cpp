// The stored history and baseline in a settings file of their own, with a fixed clock: what is
// kept, what each comparison is made against, the trends and the growth summary, what other
// programs read of the file, and stored values that are not what this build wrote.
#include "features/systemdata/SystemDataSnapshotStore.h"
#include "platform/UserDefaults.h"

#include "LogTail.h"
#include "QtPrinters.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace hl;
namespace Store = hl::SystemDataSnapshotStore;
using C = SystemDataCategory;

namespace {

// The logical size is half the allocated one, so a store that took the wrong field would show half
// the expected totals.
SystemDataGroup group(C category, std::int64_t bytes)
{
    SystemDataGroup g;
    g.category = category;
    g.allocatedSize = bytes;
    g.logicalSize = bytes / 2;
    return g;
}

// A group as the scanner makes it for snapshots: a count, but no measured size.
SystemDataGroup snapshotsGroup()
{
    SystemDataGroup g;
    g.category = C::localSnapshots;
    g.sizeAvailable = false;
    g.itemCount = 2;
    return g;
}

// Gives each test its own settings file and clock, so nothing passes from one test to the next and
// no result depends on the date of the run.
struct History {
    // Must stay above defaults, whose path is built from it. Members go in reverse order, so the
    // folder is removed after the settings object is gone.
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.path() + QStringLiteral("/prefs.plist")};
    // Midday, so that a day's arithmetic never lands on a shift of the clock.
    QDateTime now{QDate(2026, 3, 18), QTime(12, 30)};

    // Steps by calendar date and not by 24 hours, so a change of the clock between two days cannot
    // move the result to another date.
    QDateTime daysAgo(int days, QTime time = QTime(9, 0)) const { return QDateTime(now.date().addDays(-days), time); }
    void recordAt(const QDateTime& when, const QList<SystemDataGroup>& groups) { Store::record(groups, when, defaults); }
    // Puts bytes under the history key without the store's own encoding, for histories that record
    // would not write.
    void storeRaw(const QByteArray& data) { defaults.setValue(QString::fromLatin1(Store::snapshotsKey), data); }
};

}  // namespace

TEST(SystemDataSnapshotStore, FirstScanRecordsOpeningTotalsAndComparesWithNothing)
{
    History h;
    const QList<SystemDataGroup> groups{group(C::developerData, 4000), group(C::aiModels, 1000), snapshotsGroup()};
    h.recordAt(h.now, groups);
    const QList<SystemDataSnapshot> stored = Store::load(h.defaults);
    ASSERT_EQ(stored.size(), 1);
    // The scan ran at 12:30, but its snapshot is filed under local midnight.
    EXPECT_EQ(stored[0].day, QDateTime(h.now.date(), QTime(0, 0)));
    // Groups without a measured size leave no entry, not even 0.
    const SystemDataTotals expected{{QStringLiteral("developerData"), 4000}, {QStringLiteral("aiModels"), 1000}};
    EXPECT_EQ(stored[0].totals, expected);
    EXPECT_EQ(stored[0].openingTotals, std::optional(expected));
    // Opening and current totals are the same after one scan, so there is no trend, no summary and
    // no baseline day.
    EXPECT_TRUE(Store::trends(groups, 7, false, h.now, h.defaults).isEmpty());
    EXPECT_FALSE(Store::latestGrowthSummary(7, true, h.now, h.defaults));
    EXPECT_FALSE(Store::trendBaselineDay(7, false, h.now, h.defaults));
}

TEST(SystemDataSnapshotStore, SecondScanOfTheDayComparesWithTheDaysOpening)
{
    History h;
    h.recordAt(h.daysAgo(0, QTime(8, 0)), {group(C::developerData, 4000)});
    const QList<SystemDataGroup> later{group(C::developerData, 9000), group(C::mailData, 500)};
    h.recordAt(h.now, later);
    const QList<SystemDataSnapshot> stored = Store::load(h.defaults);
    // The later scan updates the snapshot of the day and adds no second one: totals move to 9000
    // while the opening stays at 4000.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].totals.value(QStringLiteral("developerData")), 9000);
    EXPECT_EQ(stored[0].openingTotals->value(QStringLiteral("developerData")), 4000);
    // With no earlier day stored, today itself serves as the baseline through its opening totals.
    EXPECT_EQ(Store::trendBaselineDay(7, false, h.now, h.defaults), QDateTime(h.now.date(), QTime(0, 0)));
    const QList<SystemDataTrend> trends = Store::trends(later, 7, false, h.now, h.defaults);
    ASSERT_EQ(trends.size(), 2);
    // 9000 now against 4000 at the opening gives 5000. The last field is the period asked for, not
    // the age of the baseline.
    EXPECT_EQ(trends[0], (SystemDataTrend{C::developerData, 9000, 5000, 7}));
    // Mail was absent from the opening, which counts as 0, so its whole size is growth.
    EXPECT_EQ(trends[1], (SystemDataTrend{C::mailData, 500, 500, 7}));
    const auto summary = Store::latestGrowthSummary(7, true, h.now, h.defaults);
    ASSERT_TRUE(summary);
    // 5000 from developer data and 500 from mail.
    EXPECT_EQ(summary->totalDeltaBytes, 5500);
    EXPECT_EQ(summary->leadingCategory, C::developerData);
    // A third scan keeps the first one's opening.
    h.recordAt(h.now.addSecs(60), {group(C::developerData, 1)});
    EXPECT_EQ(Store::load(h.defaults)[0].openingTotals->value(QStringLiteral("developerData")), 4000);
}

TEST(SystemDataSnapshotStore, KeepsTodayAndTheFortyFiveDaysBefore)
{
    History h;
    // Recorded from the oldest on, because recording a day drops stored days that lie after it.
    for (int days : {50, 46, 45, 44, 3})
        h.recordAt(h.daysAgo(days), {group(C::aiModels, days)});
    h.recordAt(h.now, {group(C::aiModels, 0)});
    QList<int> kept;
    for (const SystemDataSnapshot& s : Store::load(h.defaults))
        kept << int(s.day.date().daysTo(h.now.date()));
    // 45 days back is still kept and 46 is not, so the limit includes its last day.
    EXPECT_EQ(kept, (QList<int>{45, 44, 3, 0}));
}

// After the clock went back, a day "after today" would stand for today in every comparison.
TEST(SystemDataSnapshotStore, RecordDropsDaysAfterToday)
{
    History h;
    // Stands for a scan made while the clock was five days ahead.
    h.recordAt(h.now.addDays(5), {group(C::aiModels, 70)});
    h.recordAt(h.daysAgo(2), {group(C::aiModels, 50)});
    h.recordAt(h.now, {group(C::aiModels, 60)});
    const QList<SystemDataSnapshot> stored = Store::load(h.defaults);
    // The day before today survives and the future one does not, so the last entry is today and
    // the baseline is the earlier day.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.last().day.date(), h.now.date());
    EXPECT_EQ(Store::trendBaselineDay(7, false, h.now, h.defaults)->date(), h.daysAgo(2).date());
}

TEST(SystemDataSnapshotStore, AutomaticBaselineIsChosenByDayAlone)
{
    // The baseline is the newest day at least as old as the period. For 20, 12, 8 and 1 days ago
    // with a period of 7, both 20, 12 and 8 qualify and 8 is the newest. If none is old enough, as
    // with a single scan 3 days ago, the earliest day before today is used.
    struct Case {
        const char* name;
        // Listed from the oldest to the newest, as recording needs.
        QList<int> daysAgo;  // besides today
        int days;
        int expected;        // days before today of the baseline
    } cases[] = {
        {"only 3 days ago: the earliest before today", {3}, 7, 3},
        {"exactly 7 days ago serves", {9, 7, 2}, 7, 7},
        {"the newest that serves", {20, 12, 8, 1}, 7, 8},
        {"30 days", {40, 31, 29}, 30, 31},
        {"only yesterday", {1}, 7, 1},
    };
    for (const Case& c : cases) {
        History h;
        // The size carries the age of its day, so the difference checked below tells which day was
        // really used.
        for (int d : c.daysAgo)
            h.recordAt(h.daysAgo(d), {group(C::developerData, 1000 + d)});
        h.recordAt(h.now, {group(C::developerData, 5000)});
        const auto day = Store::trendBaselineDay(c.days, false, h.now, h.defaults);
        ASSERT_TRUE(day) << c.name;
        EXPECT_EQ(day->date(), h.now.date().addDays(-c.expected)) << c.name;
        const QList<SystemDataTrend> trends = Store::trends({group(C::developerData, 5000)}, c.days, false, h.now, h.defaults);
        ASSERT_EQ(trends.size(), 1) << c.name;
        // With the baseline 7 days ago this is 5000 - 1007 = 3993, so the totals must come from
        // the same day that trendBaselineDay names.
        EXPECT_EQ(trends[0].deltaBytes, 5000 - (1000 + c.expected)) << c.name;
        // Stays at the period asked for even when the baseline is younger, as in the first case,
        // where it is 7 and the baseline is 3 days old.
        EXPECT_EQ(trends[0].days, c.days) << c.name;
    }
}

TEST(SystemDataSnapshotStore, OnlyYesterdayGivesZeroGrowthWithYesterdayAsBaseline)
{
    History h;
    h.recordAt(h.daysAgo(1), {group(C::developerData, 1000)});
    // Nothing was recorded today, so the summary takes yesterday's snapshot as the current state
    // and compares it with itself. Hence a change of 0 and no leading category.
    const auto summary = Store::latestGrowthSummary(7, true, h.now, h.defaults);
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, (SystemDataGrowthSummary{0, QDateTime(h.now.date().addDays(-1), QTime(0, 0)), std::nullopt, false}));
}

TEST(SystemDataSnapshotStore, CustomBaselineIsTheMomentItWasSet)
{
    History h;
    h.recordAt(h.daysAgo(3), {group(C::developerData, 1000)});
    // Off midnight and with milliseconds on purpose: the baseline's moment must come back from the
    // settings exactly, unlike a snapshot's day, which is cut to midnight.
    const QDateTime setAt = h.daysAgo(1, QTime(17, 45, 12, 250));
    Store::setCustomBaseline({group(C::developerData, 2000), group(C::aiModels, 10)}, setAt, h.defaults);
    h.recordAt(h.now, {group(C::developerData, 2600)});

    EXPECT_EQ(Store::trendBaselineDay(7, true, h.now, h.defaults), setAt);
    // The current sizes come from the groups passed in, and models are missing from them although
    // the baseline has 10 bytes.
    const QList<SystemDataTrend> trends = Store::trends({group(C::developerData, 2600)}, 7, true, h.now, h.defaults);
    ASSERT_EQ(trends.size(), 2);
    EXPECT_EQ(trends[0], (SystemDataTrend{C::developerData, 2600, 600, 7}));
    // Gone since the baseline: nothing now, the whole baseline value as shrinkage.
    EXPECT_EQ(trends[1], (SystemDataTrend{C::aiModels, 0, -10, 7}));
    // Takes no groups: its current sizes are those of the scan recorded above.
    const auto summary = Store::latestGrowthSummary(7, true, h.now, h.defaults);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->usesCustomBaseline);
    EXPECT_EQ(summary->baselineDay, setAt);
    // 600 more of developer data less the 10 bytes of models that are gone.
    EXPECT_EQ(summary->totalDeltaBytes, 590);
    // Not preferred: the 3-days-ago snapshot.
    EXPECT_FALSE(Store::latestGrowthSummary(7, false, h.now, h.defaults)->usesCustomBaseline);
}

// Trends get their current sizes from the caller and need nothing but the baseline. The summary
// and the baseline day rest on a stored snapshot, so without one both are empty even though a
// custom baseline exists.
TEST(SystemDataSnapshotStore, CustomBaselineWithoutSnapshotsGivesTrendsButNoSummary)
{
    History h;
    Store::setCustomBaseline({group(C::developerData, 2000)}, h.daysAgo(1), h.defaults);
    EXPECT_EQ(Store::trends({group(C::developerData, 2500)}, 7, true, h.now, h.defaults).size(), 1);
    EXPECT_FALSE(Store::latestGrowthSummary(7, true, h.now, h.defaults));
    EXPECT_FALSE(Store::trendBaselineDay(7, true, h.now, h.defaults));
}

TEST(SystemDataSnapshotStore, CustomBaselineAskedForButMissingFallsBackToThePeriod)
{
    History h;
    h.recordAt(h.daysAgo(2), {group(C::developerData, 1000)});
    h.recordAt(h.now, {group(C::developerData, 1500)});
    // Asks for the custom baseline although none was set, so the period decides, and with no day 7
    // days old the one from 2 days ago is used.
    const auto summary = Store::latestGrowthSummary(7, true, h.now, h.defaults);
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->usesCustomBaseline);
    EXPECT_EQ(summary->baselineDay.date(), h.daysAgo(2).date());
}

// Keys of other builds load and count in the total, never as a trend or as the leading category.
TEST(SystemDataSnapshotStore, UnknownKeysCountOnlyInTheTotal)
{
    History h;
    // Written by hand because record takes categories, and futureCategory is not one of them.
    h.storeRaw(QByteArray(R"([{"day":)") + QByteArray::number(SystemDataJson::encodeDate(h.daysAgo(2, QTime(0, 0))), 'f', 3)
               + R"(,"totals":{"developerData":1000,"futureCategory":50,"aiModels":7}}])");
    // The new scan must leave the older day as it was, with the unknown key still in it, or the
    // total below would come out as 100.
    h.recordAt(h.now, {group(C::developerData, 1100), group(C::aiModels, 7)});
    const QList<SystemDataTrend> trends =
        Store::trends({group(C::developerData, 1100), group(C::aiModels, 7)}, 7, false, h.now, h.defaults);
    ASSERT_EQ(trends.size(), 1);  // aiModels unchanged: no trend
    EXPECT_EQ(trends[0].category, C::developerData);
    const auto summary = Store::latestGrowthSummary(7, true, h.now, h.defaults);
    ASSERT_TRUE(summary);
    // Developer data grew by 100, models did not change, and the unknown key fell from 50 to
    // nothing.
    EXPECT_EQ(summary->totalDeltaBytes, 100 - 50);
    EXPECT_EQ(summary->leadingCategory, C::developerData);

    // When the unknown key changed most, there is no leading category at all.
    History g;
    g.storeRaw(QByteArray(R"([{"day":)") + QByteArray::number(SystemDataJson::encodeDate(g.daysAgo(2, QTime(0, 0))), 'f', 3)
               + R"(,"totals":{"developerData":1000,"futureCategory":5000}}])");
    g.recordAt(g.now, {group(C::developerData, 1100)});
    // The unknown key changed by 5000 and developer data by 100. The smaller change must not be
    // put forward as the leading one.
    EXPECT_EQ(Store::latestGrowthSummary(7, true, g.now, g.defaults)->leadingCategory, std::nullopt);
}

TEST(SystemDataSnapshotStore, StoredValuesThatAreNotAHistoryReadAsNone)
{
    QByteArray garbage(10 * 1024 * 1024, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) % 251);
    const double day = SystemDataJson::encodeDate(QDateTime(QDate(2026, 3, 16), QTime(0, 0)));
    const QByteArray d = QByteArray::number(day, 'f', 1);
    // One bad element or field makes the whole history unreadable, even beside a valid element, so
    // no comparison is made against a part of it.
    struct Case {
        const char* name;
        // A QVariant because the last case stores a string, where the store expects data even if
        // the text would be valid JSON.
        QVariant value;
    } cases[] = {
        {"day as a string", QByteArray(R"([{"day":"2026-03-16","totals":{"aiModels":1}}])")},
        {"one malformed element", QByteArray(R"([{"day":)") + d + R"(,"totals":{"aiModels":1}},{"totals":{}}])"},
        {"total as a string", QByteArray(R"([{"day":)") + d + R"(,"totals":{"aiModels":"1"}}])"},
        {"total with a fraction", QByteArray(R"([{"day":)") + d + R"(,"totals":{"aiModels":1.5}}])"},
        {"opening totals of the wrong kind", QByteArray(R"([{"day":)") + d + R"(,"totals":{},"openingTotals":[1]}])"},
        {"a day beyond any clock", QByteArray(R"([{"day":1e300,"totals":{}}])")},
        {"not JSON", QByteArray("systemData")},
        {"an object, not a list", QByteArray(R"({"day":0,"totals":{}})")},
        {"10 MB of garbage", garbage},
        {"text instead of data", QString::fromLatin1(R"([{"day":0,"totals":{}}])")},
    };
    for (const Case& c : cases) {
        History h;
        h.defaults.setValue(QString::fromLatin1(Store::snapshotsKey), c.value);
        // The same value goes under the baseline's key as well, so both readers are tried on it.
        h.defaults.setValue(QString::fromLatin1(Store::customBaselineKey), c.value);
        // Marks the end of the log, so the check below sees what these reads add: an unreadable
        // value must pass without a message.
        const qint64 logStart = test::logSize();
        EXPECT_TRUE(Store::load(h.defaults).isEmpty()) << c.name;
        EXPECT_FALSE(Store::customBaseline(h.defaults)) << c.name;
        EXPECT_FALSE(Store::latestGrowthSummary(7, true, h.now, h.defaults)) << c.name;
        EXPECT_EQ(test::logSince(logStart), QString()) << c.name;
        // Left as it is until the next scan writes a history of one.
        EXPECT_EQ(h.defaults.value(QString::fromLatin1(Store::snapshotsKey)), c.value) << c.name;
        // The unreadable value is replaced and not added to, which leaves one snapshot.
        h.recordAt(h.now, {group(C::aiModels, 3)});
        EXPECT_EQ(Store::load(h.defaults).size(), 1) << c.name;
    }
}

TEST(SystemDataSnapshotStore, TotalsAtTheEdgesOfTheirRangeNeitherOverflowNorCrash)
{
    History h;
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // The two ends of the 64-bit range. They have to be decoded as integers, because a double
    // cannot hold 9223372036854775807 exactly.
    h.storeRaw(QByteArray(R"([{"day":)") + QByteArray::number(SystemDataJson::encodeDate(h.daysAgo(2, QTime(0, 0))), 'f', 3)
               + R"(,"totals":{"developerData":-9223372036854775808,"aiModels":9223372036854775807}}])");
    h.recordAt(h.now, {group(C::developerData, max), group(C::aiModels, 0)});
    const auto summary = Store::latestGrowthSummary(7, true, h.now, h.defaults);
    ASSERT_TRUE(summary);
    // Models are left out of the groups and count as 0 now, the same as the 0 recorded above.
    const QList<SystemDataTrend> trends = Store::trends({group(C::developerData, max)}, 7, false, h.now, h.defaults);
    ASSERT_EQ(trends.size(), 2);
    // Sorted first because both changes have the same magnitude, so the test does not depend on
    // which comes first.
    QList<std::int64_t> deltas{trends[0].deltaBytes, trends[1].deltaBytes};
    std::sort(deltas.begin(), deltas.end());
    // The largest value less the smallest would pass the range and stops at max. 0 less the
    // largest value fits and gives -max.
    EXPECT_EQ(deltas, (QList<std::int64_t>{-max, max}));  // saturated, not wrapped
    // The sum is taken from the limited changes, max and -max, which cancel out.
    EXPECT_EQ(summary->totalDeltaBytes, 0);
}

// Other programs read what this one stores: the settings file is a property list whose value is
// JSON data, and a day is local midnight in seconds since 2001.
TEST(SystemDataSnapshotStore, PlistlibAndJsonReadTheStoredHistory)
{
    History h;
    h.recordAt(h.now, {group(C::developerData, 4096)});
    // A fraction of a second, to show that the baseline's moment is stored with more than whole
    // seconds.
    const QDateTime setAt = h.now.addMSecs(250);
    Store::setCustomBaseline({group(C::developerData, 4096)}, setAt, h.defaults);
    QProcess python;
    // The script spells out both keys and the field names, so renaming one in the program fails
    // here. 978307200 is the number of seconds from 1970 to 2001 and turns stored dates into Unix
    // time. It needs python3 on the search path.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(
import json, plistlib, sys
values = plistlib.load(open(sys.argv[1], "rb"))
history = json.loads(values["systemDataDailySnapshots.v2"])
baseline = json.loads(values["systemDataCustomBaseline.v1"])
print(int(history[0]["day"] + 978307200), history[0]["totals"]["developerData"],
      sorted(history[0].keys()), round(baseline["recordedAt"] + 978307200, 3))
)"),
                  h.defaults.filePath()});
    // The script reads the file from another process, so the stored values must have reached the
    // disk by now.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Python prints a rounded number without trailing zeros. The moment ends in .25, so two
    // decimals here give the same text.
    const QString expected = QStringLiteral("%1 4096 ['day', 'openingTotals', 'totals'] %2\n")
                                 .arg(QDateTime(h.now.date(), QTime(0, 0)).toSecsSinceEpoch())
                                 .arg(double(setAt.toMSecsSinceEpoch()) / 1000.0, 0, 'f', 2);
    EXPECT_EQ(python.readAllStandardOutput().toStdString(), expected.toStdString());
}

TEST(SystemDataSnapshotStore, SnapshotWithoutOpeningTotalsEncodesWithoutThemAndBack)
{
    const SystemDataSnapshot s{QDateTime(QDate(2026, 1, 2), QTime(0, 0)), {{QStringLiteral("aiModels"), 5}}, std::nullopt};
    const QByteArray json = SystemDataJson::encodeSnapshots({s});
    // A missing opening leaves the field out altogether and does not write null.
    EXPECT_FALSE(json.contains("openingTotals"));
    EXPECT_EQ(SystemDataJson::decodeSnapshots(json), std::optional(QList<SystemDataSnapshot>{s}));
    // null counts as absent.
    QByteArray withNull = json;
    // In the compact text the history ends with the closing brace of the totals, that of the
    // snapshot and the bracket. The pattern matches the last two, so the new field lands inside
    // the snapshot and after its totals.
    withNull.replace("}]", R"(,"openingTotals":null}])");
    EXPECT_EQ(SystemDataJson::decodeSnapshots(withNull), std::optional(QList<SystemDataSnapshot>{s}));
}

TEST(SystemDataSnapshotStore, SummaryMapForTheOverview)
{
    // Without a summary the result is an invalid QVariant and not an empty map, so a reader can
    // tell the two apart.
    EXPECT_FALSE(Store::summaryMap(std::nullopt).isValid());
    const QDateTime day(QDate(2026, 3, 11), QTime(0, 0));
    const QVariantMap map = Store::summaryMap(SystemDataGrowthSummary{-1500, day, C::virtualMachines, true}).toMap();
    EXPECT_EQ(map.value(QStringLiteral("totalDeltaBytes")).toLongLong(), -1500);
    EXPECT_EQ(map.value(QStringLiteral("baselineDay")).toDateTime(), day);
    // The map carries the title shown to the user, not the key virtualMachines under which totals
    // are stored.
    EXPECT_EQ(map.value(QStringLiteral("leadingCategoryTitle")).toString(), QStringLiteral("Docker 与虚拟机"));
    EXPECT_TRUE(map.value(QStringLiteral("usesCustomBaseline")).toBool());
}
