// The flat list behind the smart scan screen: its order, its open groups, and that a size or
// a selection change touches rows instead of rebuilding the list.
#include "SmartScanTestSupport.h"

#include "features/smartscan/SmartScanRowModel.h"
#include "ScopedLanguage.h"
#include "core/NaturalCompare.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <numeric>

#include <gtest/gtest.h>

namespace hl {
namespace {

using test::junkEntry;
using test::junkGroup;
using test::SmartScanHarness;

QStringList kinds(const SmartScanRowModel& rows)
{
    QStringList out;
    for (int r = 0; r < rows.rowCount(); ++r)
        out.append(rows.data(rows.index(r), SmartScanRowModel::KindRole).toString());
    return out;
}

TEST(SmartScanRowModel, CategoriesGroupsAndOpenEntriesInDisplayOrder)
{
    SmartScanHarness h;
    const QString big = h.folder(QStringLiteral("Library/Caches/big"), 90'000);
    const QString item2 = h.folder(QStringLiteral("Library/Caches/item2"), 3'000);
    const QString item10 = h.folder(QStringLiteral("Library/Caches/item10"), 3'000);
    const QString logs = h.folder(QStringLiteral("Library/Logs/x"), 3'000);
    const QString note = QStringLiteral("  同一说明。依据：规则  ");
    h.setCatalog([&] {
        return QList<JunkItem>{
            junkGroup(QStringLiteral("user_caches"), JunkCategory::App,
                      {junkEntry(item10, Safety::Safe, JunkCleanupPolicy::Permanent, {}, note, QStringLiteral("item10")),
                       junkEntry(big, Safety::Safe, JunkCleanupPolicy::Permanent, {}, note, QStringLiteral("big")),
                       junkEntry(item2, Safety::Safe, JunkCleanupPolicy::Permanent, {}, note, QStringLiteral("item2"))}),
            junkGroup(QStringLiteral("sys_logs"), JunkCategory::System,
                      {junkEntry(logs, Safety::Caution, JunkCleanupPolicy::Permanent, {}, QStringLiteral("自己的说明"))}),
        };
    });
    ASSERT_TRUE(h.scan());
    SmartScanRowModel& rows = *h.vm->rows();
    EXPECT_EQ(kinds(rows), (QStringList{"header", "group", "header", "group"}));
    EXPECT_EQ(rows.data(rows.index(0), SmartScanRowModel::TitleRole).toString(), QStringLiteral("系统垃圾"));
    EXPECT_EQ(rows.data(rows.index(2), SmartScanRowModel::TitleRole).toString(), QStringLiteral("应用缓存"));
    EXPECT_EQ(rows.data(rows.index(3), SmartScanRowModel::SummaryRole).toString(), QStringLiteral("3 项 · 说明"));
    EXPECT_EQ(rows.data(rows.index(1), SmartScanRowModel::BadgeRole).toString(), QStringLiteral("按需清理"));
    EXPECT_EQ(rows.data(rows.index(3), SmartScanRowModel::CheckStateRole).toInt(), 2);

    h.vm->toggleExpand(QStringLiteral("user_caches"));
    EXPECT_EQ(kinds(rows), (QStringList{"header", "group", "header", "group", "banner", "entry", "entry", "entry"}));
    EXPECT_EQ(rows.data(rows.index(4), SmartScanRowModel::NoteRole).toString(), QStringLiteral("同一说明。"));
    // Largest first; equal sizes by name with numbers compared as numbers.
    EXPECT_EQ(rows.rowOfEntry(big), 5);
    EXPECT_EQ(rows.rowOfEntry(item2), 6);
    EXPECT_EQ(rows.rowOfEntry(item10), 7);
    EXPECT_EQ(rows.data(rows.index(5), SmartScanRowModel::NoteRole).toString(), QString());  // said once, in the banner
    EXPECT_EQ(rows.data(rows.index(5), SmartScanRowModel::PathRole).toString(), QStringLiteral("~/Library/Caches/big"));
    h.vm->toggleSizeOrder(QStringLiteral("user_caches"));
    EXPECT_EQ(rows.rowOfEntry(item2), 5);
    EXPECT_EQ(rows.rowOfEntry(item10), 6);
    EXPECT_EQ(rows.rowOfEntry(big), 7);

    h.vm->toggleExpand(QStringLiteral("sys_logs"));
    EXPECT_EQ(rows.rowOfEntry(logs), 2);  // a single entry: no banner, its own note
    EXPECT_EQ(rows.data(rows.index(2), SmartScanRowModel::NoteRole).toString(), QStringLiteral("自己的说明"));
    EXPECT_TRUE(rows.data(rows.index(1), SmartScanRowModel::SortDisabledRole).toBool());
    h.vm->toggleExpand(QStringLiteral("sys_logs"));
    EXPECT_EQ(rows.rowOfEntry(logs), -1);
}

// An open group's list is padded above its first row and closed by a line under its last:
// the rows say which of them they are, whatever precedes them (the group, the Trash tip) and
// however the list is reordered.
TEST(SmartScanRowModel, OpenListMarksItsFirstAndLastRow)
{
    SmartScanHarness h;
    const QString note = QStringLiteral("同一说明。");
    const QString a = h.folder(QStringLiteral("Library/Caches/a"), 9'000);
    const QString b = h.folder(QStringLiteral("Library/Caches/b"), 3'000);
    const QString c = h.folder(QStringLiteral("Library/Logs/c"), 30'000);
    const QString d = h.folder(QStringLiteral("Library/Logs/d"), 10'000);
    const QString t = h.folder(QStringLiteral(".Trash/t"), 5'000);
    h.setCatalog([&] {
        return QList<JunkItem>{
            junkGroup(QStringLiteral("user_caches"), JunkCategory::App,
                      {junkEntry(a, Safety::Safe, JunkCleanupPolicy::Permanent, {}, note),
                       junkEntry(b, Safety::Safe, JunkCleanupPolicy::Permanent, {}, note)}),
            junkGroup(QStringLiteral("sys_logs"), JunkCategory::System,
                      {junkEntry(c, Safety::Caution, JunkCleanupPolicy::Permanent, {}, QStringLiteral("一")),
                       junkEntry(d, Safety::Caution, JunkCleanupPolicy::Permanent, {}, QStringLiteral("二"))}),
            junkGroup(QStringLiteral("sys_trash"), JunkCategory::System,
                      {junkEntry(t, Safety::Safe, JunkCleanupPolicy::Permanent)}),
        };
    });
    ASSERT_TRUE(h.scan());
    SmartScanRowModel& rows = *h.vm->rows();
    auto edges = [&] {
        QStringList out;
        for (int r = 0; r < rows.rowCount(); ++r)
            out << rows.data(rows.index(r), SmartScanRowModel::KindRole).toString() + u':' +
                       QString::number(rows.data(rows.index(r), SmartScanRowModel::ListEdgeRole).toInt());
        return out;
    };
    const bool tip = !h.vm->finderAutoEmptiesTrash();
    QStringList closed{"header:0", "group:0", "group:0", "header:0", "group:0"};
    if (tip)
        closed.insert(3, QStringLiteral("tip:0"));
    EXPECT_EQ(edges(), closed);

    h.vm->toggleExpand(QStringLiteral("user_caches"));  // a banner, then two entries
    h.vm->toggleExpand(QStringLiteral("sys_logs"));     // two entries, each with its own note
    h.vm->toggleExpand(QStringLiteral("sys_trash"));    // one entry, after the Trash tip
    QStringList open{"header:0", "group:0", "entry:1", "entry:2", "group:0", "entry:3", "header:0", "group:0", "banner:1", "entry:0", "entry:2"};
    if (tip)
        open.insert(5, QStringLiteral("tip:0"));
    EXPECT_EQ(edges(), open);
    // Reordered, the last row is still the one marked last.
    h.vm->toggleSizeOrder(QStringLiteral("sys_logs"));
    EXPECT_EQ(edges(), open);
    EXPECT_EQ(rows.rowOfEntry(d), 2);
}

// Ten thousand entries in one open group: a selection change and a rescan's sizes arrive as
// row changes, never as a rebuilt list.
TEST(SmartScanRowModel, LargeOpenGroupChangesRowsNotTheWholeList)
{
    SmartScanHarness h;
    const QString folder = h.home.mkdir(QStringLiteral("Library/Caches/many"));
    QList<JunkEntry> entries;
    for (int i = 0; i < 10'000; ++i) {
        const QString path = h.home.write(QStringLiteral("Library/Caches/many/f%1").arg(i), QByteArray(1 + i % 7, 'x'));
        entries.append(junkEntry(path, Safety::Safe, JunkCleanupPolicy::Permanent, {}, {}, {}, true));
    }
    h.setCatalog([&] { return QList<JunkItem>{junkGroup(QStringLiteral("many"), JunkCategory::App, entries)}; });
    ASSERT_TRUE(h.scan());
    SmartScanRowModel& rows = *h.vm->rows();
    h.vm->toggleExpand(QStringLiteral("many"));
    ASSERT_EQ(rows.rowCount(), 2 + 10'000);

    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    h.vm->requestToggleItem(QStringLiteral("many"));
    EXPECT_EQ(h.vm->selectionState(*h.vm->group(QStringLiteral("many"))), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(rows.data(rows.index(5), SmartScanRowModel::CheckStateRole).toInt(), 0);
    EXPECT_EQ(h.vm->selectedBytes(), 0);
}

// A clean (or a rescan) that only drops rows removes those rows and keeps the others, so the
// list keeps the rows it has made; what the rows then say is what a list built afresh says. A
// catalog with a new group lays the list out again.
TEST(SmartScanRowModel, DroppedRowsGoTheRestStay)
{
    SmartScanHarness h;
    const QString logs = h.folder(QStringLiteral("Library/Logs/x"), 3'000);
    const QString a = h.folder(QStringLiteral("Library/Caches/a"), 9'000);
    const QString b = h.folder(QStringLiteral("Library/Caches/b"), 6'000);
    const QString c = h.folder(QStringLiteral("Library/Caches/c"), 3'000);
    const QString tmp = h.folder(QStringLiteral("Library/Caches/tmp"), 2'000);
    QList<JunkItem> catalog{
        junkGroup(QStringLiteral("sys_logs"), JunkCategory::System, {junkEntry(logs, Safety::Caution)}),
        junkGroup(QStringLiteral("user_caches"), JunkCategory::App, {junkEntry(a), junkEntry(b), junkEntry(c)}),
        junkGroup(QStringLiteral("tmp"), JunkCategory::App, {junkEntry(tmp)})};
    h.setCatalog([&] { return catalog; });
    ASSERT_TRUE(h.scan());
    SmartScanRowModel& rows = *h.vm->rows();
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    h.vm->toggleExpand(QStringLiteral("user_caches"));
    ASSERT_EQ(kinds(rows), (QStringList{"header", "group", "header", "group", "entry", "entry", "entry", "group"}));
    // Chosen: b and the tmp group, nothing else.
    for (const JunkItem& item : QList<JunkItem>(h.vm->items()))
        if (h.vm->selectionState(item) != 0)
            h.vm->requestToggleItem(item.id);
    h.vm->toggleEntry(*h.vm->entry(b));
    h.vm->requestToggleItem(QStringLiteral("tmp"));
    ASSERT_EQ(h.vm->selected(), (QSet<QString>{b, tmp}));

    // What every row says, by role but its check state.
    const auto said = [](const SmartScanRowModel& model) {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) {
            QStringList roles;
            for (int role : model.roleNames().keys())
                if (role != SmartScanRowModel::CheckStateRole)
                    roles.append(model.data(model.index(r), role).toString());
            out.append(roles.join(u'|'));
        }
        return out;
    };
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    int removals = 0;
    QObject::connect(&rows, &QAbstractItemModel::rowsAboutToBeRemoved, [&] {
        ++removals;
        // Rows on their way out and rows staying alike read without touching replaced lists.
        for (int r = 0; r < rows.rowCount(); ++r)
            for (int role : rows.roleNames().keys())
                (void)rows.data(rows.index(r), role);
    });
    h.vm->requestClean();
    ASSERT_TRUE(h.vm->waitForIdle());
    ASSERT_EQ(h.vm->phase(), ScanPhase::Done);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removals, 2);  // b's row, then the tmp group's
    EXPECT_EQ(kinds(rows), (QStringList{"header", "group", "header", "group", "entry", "entry"}));
    EXPECT_EQ(rows.rowOfEntry(b), -1);
    EXPECT_EQ(rows.rowOfEntry(c), 5);
    EXPECT_EQ(rows.rowOfGroup(QStringLiteral("tmp")), -1);
    for (int r = 0; r < rows.rowCount(); ++r)
        EXPECT_EQ(rows.data(rows.index(r), SmartScanRowModel::CheckStateRole).toInt(), 0) << r;

    SmartScanHarness fresh;
    fresh.setCatalog([&] { return catalog; });  // the same folders, as the clean left them
    ASSERT_TRUE(fresh.scan());
    fresh.vm->toggleExpand(QStringLiteral("user_caches"));
    EXPECT_EQ(said(rows), said(*fresh.vm->rows()));

    // A new group: the list is laid out again, and right.
    const QString more = h.folder(QStringLiteral("Library/Caches/more"), 5'000);
    catalog.append(junkGroup(QStringLiteral("more"), JunkCategory::App, {junkEntry(more)}));
    ASSERT_TRUE(h.scan());
    EXPECT_GE(resets.count(), 1);
    EXPECT_EQ(kinds(rows), (QStringList{"header", "group", "header", "group", "group"}));
    EXPECT_EQ(rows.rowOfGroup(QStringLiteral("more")), 4);
}

// An open group's order: size first (either way), then the names as shown in the language in
// force, digits as numbers, capitals and small letters alike, equal names as they came.
TEST(SmartScanRowModel, EntryOrderIsSizeThenShownName)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    struct Named {
        const char* name;
        std::int64_t size;
    };
    const Named named[] = {{"item10", 100}, {"Item2", 100}, {"big", 900},   {"废纸篓", 100},
                           {"系统日志", 100}, {"alpha", 100}, {"ALPHA", 100}, {"small", 50}};
    JunkItem item;
    for (const Named& n : named) {
        JunkEntry entry = junkEntry(QStringLiteral("/nowhere/") + QString::fromUtf8(n.name), Safety::Safe,
                                    JunkCleanupPolicy::Permanent, {}, {}, QString::fromUtf8(n.name));
        entry.sizeBytes = n.size;
        item.entries.append(entry);
    }
    struct Case {
        const char* language;
        bool ascending;
        QList<int> order;
    };
    // "废纸篓" comes before "系统日志" in Chinese, after it as "Trash" and "System Logs".
    for (const Case& c : {Case{"zh-Hans", false, {2, 5, 6, 1, 0, 3, 4, 7}},
                          Case{"zh-Hans", true, {7, 5, 6, 1, 0, 3, 4, 2}},
                          Case{"en", false, {2, 5, 6, 1, 0, 4, 3, 7}},
                          Case{"en", true, {7, 5, 6, 1, 0, 4, 3, 2}}}) {
        language.set(QString::fromLatin1(c.language));
        EXPECT_EQ(SmartScanRowModel::sortedEntryIndexes(item, c.ascending), c.order)
            << c.language << (c.ascending ? " ascending" : " descending");
    }
}

// Thousands of names of one size, made of letters in both cases, digit runs with leading
// zeros, accents and other characters either side of the digits, in the order naturalCompare
// gives the shown names (case aside, equal names as they came); and with one name carrying
// digits of another script among them.
TEST(SmartScanRowModel, EqualSizesFollowTheNaturalOrderOfTheirNames)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    const QStringList pieces{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("0"),
                             QStringLiteral("00"), QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("10"),
                             QStringLiteral("-"), QStringLiteral("."), QStringLiteral("É"), QStringLiteral("é"),
                             QStringLiteral(" "), QStringLiteral("~"), QStringLiteral("日志")};
    for (const bool otherDigits : {false, true}) {
        std::uint32_t seed = 7;
        const auto next = [&seed](std::uint32_t below) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % below;
        };
        JunkItem item;
        for (int i = 0; i < 3'000; ++i) {
            QString name;
            for (std::uint32_t n = next(7); n > 0; --n)
                name += pieces.at(int(next(std::uint32_t(pieces.size()))));
            if (otherDigits && i == 1'501)
                name = QStringLiteral("a\u0663");  // ARABIC-INDIC DIGIT THREE
            JunkEntry entry = junkEntry(QStringLiteral("/nowhere/%1").arg(i), Safety::Safe, JunkCleanupPolicy::Permanent, {},
                                        {}, name.isEmpty() ? QStringLiteral("x") : name);
            entry.sizeBytes = i % 500 == 0 ? 8192 : 4096;  // a few of another size among them
            item.entries.append(entry);
        }
        QList<int> expected(item.entries.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            const JunkEntry& x = item.entries[a];
            const JunkEntry& y = item.entries[b];
            if (x.sizeBytes != y.sizeBytes)
                return x.sizeBytes > y.sizeBytes;
            return naturalCompare(ui(x.name), ui(y.name), Qt::CaseInsensitive) < 0;
        });
        EXPECT_EQ(SmartScanRowModel::sortedEntryIndexes(item, false), expected) << (otherDigits ? "with" : "without")
                                                                                << " other digits";
    }
}

}  // namespace
}  // namespace hl
