// Overview texts (disk line, ring percentage, byte counts, growth) and activity record times.
#include "shell/ShellFormat.h"
#include "ScopedLanguage.h"

#include "shell/OverviewViewModel.h"
#include "services/LocalizationManager.h"

#include <QFontMetricsF>
#include <QUuid>

#include <gtest/gtest.h>

using namespace hl;

namespace {

// Takes a plain literal for the language code. Hold it as a named local for as long as the texts
// are compared: a temporary would be destroyed at the end of its own statement.
struct Language : test::ScopedLanguage {
    explicit Language(const char* code)
        : test::ScopedLanguage(QString::fromLatin1(code))
    {
    }
};

// Builds the map the disk texts read, without any reserve entry. A null QVariant in its place
// means that no disk figures are there yet.
QVariant disk(qint64 total, qint64 available)
{
    return QVariantMap{{QStringLiteral("volumeName"), QStringLiteral("Macintosh HD")},
                       {QStringLiteral("totalBytes"), total},
                       {QStringLiteral("availableBytes"), available}};
}

// The defaults describe the plainest comparison: no custom baseline, no leading category and no
// day. The day is a QVariant because the tests pass it both as a QDate and as ISO text.
QVariant growth(qint64 delta, bool custom = false, const QString& category = {}, const QVariant& day = {})
{
    return QVariantMap{{QStringLiteral("totalDeltaBytes"), delta},
                       {QStringLiteral("usesCustomBaseline"), custom},
                       {QStringLiteral("leadingCategoryTitle"), category},
                       {QStringLiteral("baselineDay"), day}};
}

}  // namespace

TEST(ShellFormat, DiskCardLinesAndRing)
{
    Language zh("zh-Hans");
    ShellText text;
    struct Case {
        QVariant disk;
        const char* usedLine;
        const char* percent;
        double fraction;
    } cases[] = {
        {disk(500'000'000'000, 123'400'000'000), "已用 377 GB / 500 GB", "75%", 0.7532},
        {disk(500'000'000'000, 600'000'000'000), "已用 0 GB / 500 GB", "0%", 0},
        // A total of 0: an empty ring, but a percentage rather than the dash.
        {disk(0, 0), "已用 0 GB / 0 GB", "0%", 0},
        {disk(1'000'000'000, 0), "已用 1 GB / 1 GB", "100%", 1},
        {disk(1'000, 995), "已用 0 GB / 0 GB", "1%", 0.005},
        {QVariant(), "读取磁盘用量…", "—", 0},
    };
    // In the first row 500 − 123.4 = 376.6 GB is used, shown as 377 GB, and 376.6 / 500 = 0.7532
    // gives 75%. More available than total counts as 0 used, never a negative figure. With 5 of
    // 1,000 bytes used the share is 0.5%, which rounds up to 1% though the line still says 0 GB.
    for (const Case& c : cases) {
        EXPECT_EQ(text.usedLine(c.disk), QString::fromUtf8(c.usedLine));
        EXPECT_EQ(text.percentText(c.disk), QString::fromUtf8(c.percent));
        EXPECT_NEAR(text.usedFraction(c.disk), c.fraction, 1e-9);
    }
    EXPECT_EQ(text.volumeLine(disk(1, 1)), QStringLiteral("Macintosh HD"));
    // Without disk figures there is no volume name, so a fixed label takes its place.
    EXPECT_EQ(text.volumeLine(QVariant()), QStringLiteral("启动卷"));
}

// Volumes with blocks kept for the superuser (used + available < total): the card shows the
// filled blocks and the ring their share of used plus available, as df does; the reserve counts
// neither way.
TEST(ShellFormat, DiskCardLeavesTheReserveOutOfTheUsedFigure)
{
    Language zh("zh-Hans");
    ShellText text;
    // Holds a DiskInfo, not the map from disk(), because these rows go through the view model,
    // which works out the used figure from the reserve. Its last member is the reserve: 500 − 100
    // − 25 = 375 GB filled, and 375 / (375 + 100) gives 79%, where a share of the total would give
    // 75%.
    struct Case {
        DiskInfo disk;
        const char* usedLine;
        const char* percent;
        double fraction;
    } cases[] = {
        // 18.6 GB filled, 84.1 GB available, 167.8 GB reserved.
        {{QStringLiteral("Data"), 270'553'174'016, 84'127'055'872, 167'807'893'504}, "已用 19 GB / 271 GB", "18%",
         18'618'224'640.0 / (18'618'224'640.0 + 84'127'055'872.0)},
        {{QStringLiteral("Data"), 500'000'000'000, 100'000'000'000, 25'000'000'000}, "已用 375 GB / 500 GB", "79%",
         375.0 / 475.0},
        // All free space reserved and nothing filled.
        {{QStringLiteral("Data"), 1'000'000'000, 0, 1'000'000'000}, "已用 0 GB / 1 GB", "0%", 0},
        // No reserve: total minus available, as before.
        {{QStringLiteral("Data"), 500'000'000'000, 123'400'000'000, 0}, "已用 377 GB / 500 GB", "75%", 0.7532},
    };
    for (const Case& c : cases) {
        OverviewViewModel::Dependencies deps;
        // The reader hands the row's figures to the view model in place of a real volume.
        // Capturing c by reference holds because the view model does not outlive this pass of the
        // loop.
        deps.readDisk = [&c]() -> std::optional<DiskInfo> { return c.disk; };
        deps.record = [](DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&) {};
        OverviewViewModel vm(deps);
        vm.refreshJunk(nullptr, true, QUuid::createUuid());
        // Read straight after refreshJunk with no event loop run between, so the disk figures must
        // be in place when that call returns. The local name hides the disk() helper from here to
        // the end of the loop body.
        const QVariant disk = vm.diskValue();
        ASSERT_FALSE(disk.isNull());
        EXPECT_EQ(text.usedLine(disk), QString::fromUtf8(c.usedLine)) << c.disk.totalBytes;
        EXPECT_EQ(text.percentText(disk), QString::fromUtf8(c.percent)) << c.disk.totalBytes;
        // In the row where everything is reserved, used plus available is 0. The fraction must
        // still be 0: a NaN from 0 / 0 would fail this comparison.
        EXPECT_NEAR(text.usedFraction(disk), c.fraction, 1e-9) << c.disk.totalBytes;
    }
}

TEST(ShellFormat, TextCutToTwoLinesEndsInAnEllipsis)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QString ellipsis(QChar(0x2026));
    // A cut text comes back as one string with this character between its lines; a text that fits
    // has none added.
    const QChar separator(QChar::LineSeparator);
    const QString english = QStringLiteral(
        "Manage login items, background services and app extensions, and see how they run and what they cost");
    const QString chinese = QStringLiteral("用嵌套方块一眼看清哪些文件夹占用了空间 · 广告软件 · 浏览器劫持 · 隐藏启动项 · 可疑程序");
    // Texts that fit come back as they are.
    EXPECT_EQ(ShellFormat::elidedLines(QStringLiteral("Short"), font, 270, 2), QStringLiteral("Short"));
    EXPECT_EQ(ShellFormat::elidedLines(english, font, 2000, 2), english);
    // A width of 0 leaves no room to lay anything out, and the text comes back whole instead of
    // cut to nothing.
    EXPECT_EQ(ShellFormat::elidedLines(english, font, 0, 2), english);
    EXPECT_EQ(ShellFormat::elidedLines(QString(), font, 270, 2), QString());
    // Measures with the same font that elidedLines is given; another font would make the width
    // check below meaningless.
    const QFontMetricsF metrics(font);
    for (const QString& text : {english, chinese}) {
        for (qreal width : {120.0, 160.0, 200.0, 240.0}) {
            const QString cut = ShellFormat::elidedLines(text, font, width, 2);
            const QStringList lines = cut.split(separator);
            // Must stop here on failure, because the next check reads the second line by index.
            ASSERT_EQ(lines.size(), 2) << cut.toStdString();
            EXPECT_TRUE(lines.at(1).endsWith(ellipsis)) << cut.toStdString();
            for (const QString& line : lines)
                EXPECT_LE(metrics.horizontalAdvance(line), width + 2) << line.toStdString();
            // Nothing but the cut-off tail is lost.
            QString shown = lines.join(QString());
            // Drops the ellipsis, which is a single character. Spaces then go from both sides
            // before comparing, since a space at a line break may be missing from the cut text.
            shown.chop(1);
            QString whole = text;
            whole.remove(u' ');
            EXPECT_TRUE(whole.startsWith(shown.remove(u' '))) << cut.toStdString();
        }
    }
    // Text that takes exactly two lines keeps both whole.
    const QString twoLines = ShellFormat::elidedLines(english, font, 2000, 2);
    EXPECT_FALSE(twoLines.endsWith(ellipsis));
    // The same 120 px that cuts the text at two lines leaves it whole when 20 are allowed, with no
    // separators put in.
    EXPECT_EQ(ShellFormat::elidedLines(english, font, 120, 20), english);
}

TEST(ShellFormat, ByteTextsInDecimalUnits)
{
    struct Case {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},
        {-5, "0 KB"},
        {1, "1 KB"},
        {500, "1 KB"},
        {123'456, "123 KB"},
        {999'999, "1 MB"},
        {1'250'000, "1.3 MB"},
        {1'500'000'000, "1.5 GB"},
        {2'000'000'000, "2 GB"},
        {12'345'678'901, "12.35 GB"},
        {1'234'567'890'123, "1.23 TB"},
    };
    // Zero and negative counts give 0 KB, but a single byte already shows as 1 KB. The unit is
    // chosen with rounding in mind: 999,999 bytes would round to 1000 KB and so becomes 1 MB. In
    // these rows KB has no decimals, MB at most one (1.25 becomes 1.3) and GB and TB at most two,
    // with trailing zeros dropped.
    for (const Case& c : cases)
        EXPECT_EQ(ShellFormat::byteText(c.bytes, QStringLiteral("zh-Hans")), QString::fromLatin1(c.text)) << c.bytes;
    // The number style follows the interface language.
    EXPECT_EQ(ShellFormat::byteText(1'500'000'000, QStringLiteral("de")), QStringLiteral("1,5 GB"));
}

TEST(ShellFormat, JunkAndCounts)
{
    Language zh("zh-Hans");
    ShellText text;
    // Null and 0 differ: null means the estimate is still running, 0 is a finished result.
    EXPECT_EQ(text.junkText(QVariant()), QStringLiteral("估算中…"));
    EXPECT_EQ(text.junkText(QVariant::fromValue<qint64>(0)), QStringLiteral("0 KB"));
    EXPECT_EQ(text.junkText(QVariant::fromValue<qint64>(1'500'000'000)), QStringLiteral("1.5 GB"));
    EXPECT_EQ(text.countText(QVariant()), QStringLiteral("—"));
    // The count is written without a thousands separator.
    EXPECT_EQ(text.countText(QVariant::fromValue<qint64>(12345)), QStringLiteral("12345"));
}

TEST(ShellFormat, GrowthCard)
{
    Language zh("zh-Hans");
    ShellText text;
    const QColor green(QStringLiteral("#1F8A5B"));

    // A null value stands for a first day with a baseline but nothing to compare it with, hence
    // the neutral grey.
    EXPECT_EQ(text.growthValue(QVariant()), QStringLiteral("已记录"));
    EXPECT_EQ(text.growthColor(QVariant()), QColor(QStringLiteral("#9aa1ab")));
    EXPECT_EQ(text.growthSubtitle(QVariant()), QStringLiteral("已记录今日基准，明天可查看变化"));

    // The sign is the typographic minus U+2212, not a hyphen; a shrinking or unchanged disk is
    // green, a growing one orange.
    EXPECT_EQ(text.growthValue(growth(-2'000'000'000)), QString(QChar(0x2212)) + QStringLiteral("2 GB"));
    EXPECT_EQ(text.growthColor(growth(-2'000'000'000)), green);
    EXPECT_EQ(text.growthValue(growth(0)), QStringLiteral("稳定"));
    EXPECT_EQ(text.growthColor(growth(0)), green);
    EXPECT_EQ(text.growthValue(growth(1'500'000'000)), QStringLiteral("+1.5 GB"));
    EXPECT_EQ(text.growthColor(growth(1'500'000'000)), QColor(QStringLiteral("#E0653A")));

    // A custom baseline is named as such instead of by its day. An empty category gives the
    // "mostly stable" ending, whatever the sign of the change shown on the card.
    EXPECT_EQ(text.growthSubtitle(growth(5, true)), QStringLiteral("自设定基准以来 · 基本稳定"));
    EXPECT_EQ(text.growthSubtitle(growth(5, false, QStringLiteral("Xcode"), QDate(2026, 3, 1))),
              QStringLiteral("与 2026年3月1日 相比 · 主要变化：Xcode"));
}

TEST(ShellFormat, GrowthCardInEnglish)
{
    Language en("en");
    ShellText text;
    // The day given as ISO text is parsed and written in the interface language, just like the
    // QDate above.
    EXPECT_EQ(text.growthSubtitle(growth(5, false, {}, QStringLiteral("2026-03-01"))),
              QStringLiteral("Compared with Mar 1, 2026 · mostly stable"));
    EXPECT_EQ(text.usedLine(disk(500'000'000'000, 123'400'000'000)), QStringLiteral("377 GB of 500 GB used"));
}

TEST(ShellFormat, ActivityTimes)
{
    // Passed in as the present moment, so the results do not depend on the day the test runs.
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
    {
        Language zh("zh-Hans");
        EXPECT_EQ(ShellFormat::activityTime(QDateTime(QDate(2026, 3, 10), QTime(9, 30)), now, QStringLiteral("zh-Hans")),
                  QStringLiteral("今天 09:30"));
        // Calendar days decide, not elapsed hours: 23:59 is only about 15 hours before now, yet it
        // is yesterday.
        EXPECT_EQ(ShellFormat::activityTime(QDateTime(QDate(2026, 3, 9), QTime(23, 59)), now, QStringLiteral("zh-Hans")),
                  QStringLiteral("昨天 23:59"));
        EXPECT_EQ(ShellFormat::activityTime(QDateTime(QDate(2026, 3, 1), QTime(14, 5)), now, QStringLiteral("zh-Hans")),
                  QStringLiteral("3") + QChar(0x6708) + QStringLiteral("1") + QChar(0x65e5) + QStringLiteral(" 14:05"));
    }
    {
        Language en("en");
        EXPECT_EQ(ShellFormat::activityTime(QDateTime(QDate(2026, 3, 10), QTime(9, 30)), now, QStringLiteral("en")),
                  QStringLiteral("Today 09:30"));
        EXPECT_EQ(ShellFormat::activityTime(QDateTime(QDate(2026, 3, 1), QTime(14, 5)), now, QStringLiteral("en")),
                  QStringLiteral("Mar 1, 14:05"));
        // The language argument sets the form of the date even while the interface language is
        // English.
        EXPECT_EQ(ShellFormat::activityTime(QDateTime(QDate(2026, 3, 1), QTime(14, 5)), now, QStringLiteral("de")),
                  QStringLiteral("1. März, 14:05"));
    }
}

TEST(ShellFormat, NavigationHighlight)
{
    ShellText text;
    EXPECT_TRUE(text.navRowSelected(QStringLiteral("overview"), QStringLiteral("overview")));
    EXPECT_FALSE(text.navRowSelected(QStringLiteral("overview"), QStringLiteral("scan")));
    // Each of these screens has no sidebar row of its own, so the advanced row lights up for it
    // and the settings row must not.
    for (const char* advanced : {"security", "privacy", "startup", "systemData", "diskMap", "performance"}) {
        EXPECT_TRUE(text.navRowSelected(QStringLiteral("advanced"), QString::fromLatin1(advanced))) << advanced;
        EXPECT_FALSE(text.navRowSelected(QStringLiteral("settings"), QString::fromLatin1(advanced))) << advanced;
    }
    // Access diagnostics belongs under settings, in line with Screens::isAdvanced being false for
    // it.
    EXPECT_TRUE(text.navRowSelected(QStringLiteral("settings"), QStringLiteral("accessDiagnostics")));
    EXPECT_FALSE(text.navRowSelected(QStringLiteral("advanced"), QStringLiteral("accessDiagnostics")));
    EXPECT_TRUE(text.navRowSelected(QStringLiteral("advanced"), QStringLiteral("advanced")));
    // Screen names match by exact case here too, so "Security" lights no advanced row.
    EXPECT_FALSE(text.navRowSelected(QStringLiteral("advanced"), QStringLiteral("Security")));
}

TEST(ShellFormat, TileColoursPerScreen)
{
    ShellText text;
    EXPECT_EQ(text.accentGlyph(QStringLiteral("dup")), QColor(QStringLiteral("#0f9e82")));
    EXPECT_EQ(text.accentTint(QStringLiteral("diskMap")), QColor(QStringLiteral("#E0F4F8")));
    // Some screens share colours on purpose of the palette: advanced with privacy for the tint,
    // large with systemData for the glyph. Changing one of a pair means changing the other.
    EXPECT_EQ(text.accentTint(QStringLiteral("advanced")), text.accentTint(QStringLiteral("privacy")));
    EXPECT_EQ(text.accentGlyph(QStringLiteral("large")), text.accentGlyph(QStringLiteral("systemData")));
}
