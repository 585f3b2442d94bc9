#include "core/TextFormat.h"

#include <gtest/gtest.h>

using hl::TextFormat::fill;
using hl::TextFormat::placeholderCount;

TEST(TextFormat, FillsPlaceholdersInOrderAndByPosition)
{
    struct Case {
        const char* format;
        QStringList values;
        const char* expected;
    } cases[] = {
        {"已清理 %@，共 %lld 项", {"1.2 GB", "3"}, "已清理 1.2 GB，共 3 项"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"%1$lld of %2$lld", {"7", "9"}, "7 of 9"},
        {"100%% done", {}, "100% done"},
        {"%@%@", {"x", "y"}, "xy"},
        {"no placeholders", {"ignored"}, "no placeholders"},
        // A placeholder without a value is left out.
        {"a %@ b %@ c", {"1"}, "a 1 b  c"},
        {"%5$@", {"1"}, ""},
        // Trailing and unknown forms are copied as written.
        {"50%", {}, "50%"},
        {"%d %s %x %f %0$@", {"v"}, "%d %s %x %f %0$@"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fill(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected)) << c.format;
}

TEST(TextFormat, HostileFormatsNeverReadMemoryOrCrash)
{
    // These would be fatal as a C format string; here they are plain text.
    const char* hostile[] = {"%n%s%s", "%s%s%s%s%s%s%s%s%s%s", "%99999$@", "%1$n", "%*d", "%.9999999f", "%%%", "%"};
    for (const char* f : hostile) {
        const QString out = fill(QString::fromLatin1(f), {});
        EXPECT_FALSE(out.contains(u'\0')) << f;
        EXPECT_LE(out.size(), qsizetype(strlen(f))) << f;
    }
    EXPECT_EQ(fill(QStringLiteral("%n%s%s"), {QStringLiteral("x")}), QStringLiteral("%n%s%s"));
}

TEST(TextFormat, CountsPlaceholders)
{
    EXPECT_EQ(placeholderCount(QStringLiteral("%@ and %lld")), 2);
    EXPECT_EQ(placeholderCount(QStringLiteral("%2$@ %1$@")), 2);
    EXPECT_EQ(placeholderCount(QStringLiteral("100%% %s")), 0);
}

// The counts of a counted text: every "%lld", and a "%@" the Chinese follows with a counter
// word, as the activity records store their numbers as text.
TEST(TextFormat, FindsTheCountsOfACountedText)
{
    const struct {
        const char* format;
        QList<int> counts;
    } cases[] = {
        {"查看 %lld 项", {0}},
        {"%@ 项 · 释放 %@ · 已移入废纸篓 %@", {0}},
        {"已清理 %@ 项 · 保留 %@ 项用户数据", {0, 1}},
        {"删除重复文件 %@ 个副本", {0}},
        {"将清理「%@」的 %lld 项遗留", {1}},
        {"%2$@ 个文件，来自 %1$@", {1}},
        {"%@ 正在运行", {}},
        {"释放 %@", {}},
        {"100%% 项", {}},
        {"%lld 个规则库 · 清理 v%lld · 威胁 v%lld", {0}},
        {"已是最新规则（清理 v%lld）", {}},
    };
    for (const auto& c : cases) {
        const QString format = QString::fromUtf8(c.format);
        EXPECT_EQ(hl::TextFormat::countIndexes(format), c.counts) << c.format;
        EXPECT_EQ(hl::TextFormat::countIndex(format), c.counts.isEmpty() ? -1 : c.counts.first()) << c.format;
    }
}
