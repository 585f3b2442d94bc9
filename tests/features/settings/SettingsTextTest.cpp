// The settings page's composed texts: versions, rule notices and statuses, the access row, the
// device report, the support e-mail address and the exported log's proposed name.
#include "features/settings/SettingsText.h"
#include "QtPrinters.h"
#include "ScopedLanguage.h"

#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace hl {
namespace {

// Builds a record checked on 4 March 2026 at 09:05 with version 7. The success time stays empty
// unless a test gives one, which is what lets the update-time tests tell a check from a successful
// update.
RuleUpdateRecord record(const char* state, std::optional<QDateTime> successfulAt = std::nullopt)
{
    return {QDateTime(QDate(2026, 3, 4), QTime(9, 5)), successfulAt, 7, QString::fromUtf8(state), std::nullopt};
}

TEST(SettingsText, VersionStringFallsBackForMissingOrNonTextValues)
{
    EXPECT_EQ(SettingsText::versionString(QStringLiteral("1.2.0"), QStringLiteral("45")), QStringLiteral("1.2.0 (45)"));
    // Both parts are missing here, so both fall back: "1.0" for the version and "1" for the build.
    EXPECT_EQ(SettingsText::versionString(QVariant(), QVariant()), QStringLiteral("1.0 (1)"));
    // A number where text belongs is not taken.
    EXPECT_EQ(SettingsText::versionString(QVariant(3), QVariant(45)), QStringLiteral("1.0 (1)"));
    // With the last argument true, the new version and build are put into the same "version
    // (build)" form and joined by the arrow. With false, the current text comes back unchanged.
    EXPECT_EQ(SettingsText::currentVersionDisplay(QStringLiteral("1.2.0 (45)"), QStringLiteral("1.3"), QStringLiteral("50"), true),
              QStringLiteral("1.2.0 (45) \u2192 1.3 (50)"));
    EXPECT_EQ(SettingsText::currentVersionDisplay(QStringLiteral("1.2.0 (45)"), {}, {}, false), QStringLiteral("1.2.0 (45)"));
}

TEST(SettingsText, RuleSummaryAndPackStatus)
{
    // The texts compared below are the Chinese ones, so the language is pinned before anything is
    // composed.
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    std::map<QString, RuleUpdateRecord> records;
    // No records at all reads as "not checked yet", which is a different answer from "up to date".
    EXPECT_EQ(SettingsText::ruleSummary(records), QStringLiteral("尚未检查"));
    records[QStringLiteral("junk")] = record("upToDate");
    records[QStringLiteral("threat")] = record("somethingNew");
    // The unknown state of "threat" is not counted as a failure, so with no failed record the
    // summary stays at "up to date".
    EXPECT_EQ(SettingsText::ruleSummary(records), QStringLiteral("已是最新"));
    records[QStringLiteral("vendor")] = record("failed");
    records[QStringLiteral("threat")] = record("failed");
    // Writing "threat" again replaces its record. The map now holds one up-to-date pack and two
    // failed ones, hence the 2.
    EXPECT_EQ(SettingsText::ruleSummary(records), QStringLiteral("2 项检查失败"));
    // "Failed" in another case is an unknown state, never a failure.
    records[QStringLiteral("threat")] = record("FAILED");
    // "vendor" is the one failure left: "junk" is up to date and "threat" no longer matches the
    // exact state text.
    EXPECT_EQ(SettingsText::failedRecordCount(records), 1);

    // A missing record and a record with an empty or unknown state are told apart: the first was
    // never checked, the others have a status that can't be named.
    const struct {
        std::optional<RuleUpdateRecord> record;
        const char* status;
    } cases[] = {
        {std::nullopt, "尚未检查"},
        {record("updated"), "已更新"},
        {record("upToDate"), "已是最新"},
        {record("failed"), "检查失败，已保留当前版本"},
        {record(""), "状态未知"},
        {record("deleted"), "状态未知"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsText::ruleRecordStatus(c.record), QString::fromUtf8(c.status)) << c.status;

    EXPECT_EQ(SettingsText::ruleUpdateTime(std::nullopt, QStringLiteral("zh-Hans")), QStringLiteral("尚无更新时间"));
    // This record does have its 09:05 check time, yet no update time is shown. A check that
    // brought nothing must not pass for an update.
    EXPECT_EQ(SettingsText::ruleUpdateTime(record("failed"), QStringLiteral("zh-Hans")), QStringLiteral("尚无更新时间"));
    // The success time, 21:07, differs from the check time, 09:05, so finding "07" below shows
    // which of the two was used. The rest of the layout is left open, since it depends on the
    // locale's own date format.
    const QString time = SettingsText::ruleUpdateTime(record("updated", QDateTime(QDate(2026, 3, 4), QTime(21, 7))),
                                                      QStringLiteral("zh-Hans"));
    EXPECT_TRUE(time.startsWith(QStringLiteral("更新于 2026"))) << time.toStdString();
    EXPECT_TRUE(time.contains(QStringLiteral("07"))) << time.toStdString();
}

TEST(SettingsText, LocalizedDateTimeHasYearMonthDayAndTheLanguagesClock)
{
    // A Wednesday evening, picked so that a weekday name, a long month name and a 12-hour or
    // 24-hour clock would all be visible in the text.
    const QDateTime evening(QDate(2026, 3, 4), QTime(21, 7));
    const QString english = SettingsText::localizedDateTime(evening, QStringLiteral("en"));
    EXPECT_TRUE(english.contains(QStringLiteral("Mar"))) << english.toStdString();
    // "Mar" is also the start of "March", so the check above would pass for either form. This one
    // rules out the long name.
    EXPECT_FALSE(english.contains(QStringLiteral("March"))) << english.toStdString();
    EXPECT_FALSE(english.contains(QStringLiteral("Wednesday"))) << english.toStdString();
    EXPECT_TRUE(english.contains(QStringLiteral("2026"))) << english.toStdString();
    EXPECT_TRUE(english.contains(QStringLiteral("9:07"))) << english.toStdString();
    const QString german = SettingsText::localizedDateTime(evening, QStringLiteral("de"));
    EXPECT_TRUE(german.contains(QStringLiteral("21:07"))) << german.toStdString();
    EXPECT_FALSE(german.contains(QStringLiteral("Mittwoch"))) << german.toStdString();
    // Taiwan's day-period mark is no letter Qt writes: never "B21:07".
    const QString traditional = SettingsText::localizedDateTime(evening, QStringLiteral("zh-Hant"));
    // The blank before 21:07 is part of the expected ending: the time must follow a space
    // directly, with no day-period mark stuck to it.
    EXPECT_TRUE(traditional.startsWith(QStringLiteral("2026")) && traditional.endsWith(QStringLiteral(" 21:07")))
        << traditional.toStdString();
    EXPECT_FALSE(traditional.contains(u'B')) << traditional.toStdString();
}

TEST(SettingsText, ManualUpdateNotices)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // The versions stand in the order cleanup, threats, uninstall, the same order in which the
    // notices print them.
    const RuleVersions before{3, 5, 8};
    using R = RuleUpdateResult;
    // An outcome is the versions after the run plus one result for each pack that was tried. The
    // rows show the precedence: failures are told first, then versions that moved against
    // "before", and otherwise the rules are up to date.
    const struct {
        RuleUpdateOutcome outcome;
        const char* notice;
    } cases[] = {
        {{before, {R::upToDate(3), R::upToDate(5), R::upToDate(8)}}, "已是最新规则（清理 v3 · 威胁 v5 · 卸载 v8）。"},
        // Packs skipped: nothing failed and nothing moved.
        {{before, {}}, "已是最新规则（清理 v3 · 威胁 v5 · 卸载 v8）。"},
        {{{4, 5, 8}, {R::updated(4), R::upToDate(5), R::upToDate(8)}}, "规则已更新到：清理 v4 · 威胁 v5 · 卸载 v8。"},
        // One failed, another updated: only the failure is told, whatever moved.
        {{{4, 5, 8}, {R::updated(4), R::failed(5, QStringLiteral("network")), R::upToDate(8)}},
         "1 个规则库更新失败，已保留当前安全版本。"},
        {{before, {R::failed(3, {}), R::failed(5, {}), R::failed(8, {})}}, "3 个规则库更新失败，已保留当前安全版本。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsText::ruleUpdateNotice(before, c.outcome), QString::fromUtf8(c.notice)) << c.notice;

    // A version of 1 is no count: English keeps the text of every other number.
    language.set(QStringLiteral("en"));
    EXPECT_EQ(SettingsText::ruleUpdateNotice({1, 1, 1}, {{1, 1, 1}, {R::upToDate(1), R::upToDate(1), R::upToDate(1)}}),
              QStringLiteral("Rules are up to date (cleanup v1 · threats v1 · uninstall v1)."));
    // One failure takes the singular in English, "1 rule library", so the count does select the
    // plural form here, unlike the version numbers above.
    EXPECT_EQ(SettingsText::ruleUpdateNotice(before, {before, {R::failed(3, {}), R::upToDate(5), R::upToDate(8)}}),
              QStringLiteral("1 rule library failed to update; the current safe version was kept."));
}

TEST(SettingsText, AccessRowStatus)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // The rows fix the order of the choices. A running check shows "Checking…" if there are no
    // items yet; then a positive attention count wins; then a missing last scan gives "Not scanned
    // yet"; what remains is "Normal".
    const struct {
        bool scanning, hasItems;
        int attention;
        bool hasLastScan;
        const char* zh;
        const char* en;
    } cases[] = {
        {true, false, 0, false, "检测中…", "Checking…"},
        // A check over earlier results keeps telling those results.
        {true, true, 1, true, "1 项 · 建议检查", "1 item · Needs Attention"},
        {false, true, 2, true, "2 项 · 建议检查", "2 items · Needs Attention"},
        {false, false, 0, false, "尚未扫描", "Not scanned yet"},
        {false, true, 0, true, "状态正常", "Normal"},
    };
    // The language is set before each call because the text is composed at the call. The English
    // column also covers the plural, "1 item" against "2 items".
    for (const auto& c : cases) {
        language.set(QStringLiteral("zh-Hans"));
        EXPECT_EQ(SettingsText::accessStatus(c.scanning, c.hasItems, c.attention, c.hasLastScan), QString::fromUtf8(c.zh));
        language.set(QStringLiteral("en"));
        EXPECT_EQ(SettingsText::accessStatus(c.scanning, c.hasItems, c.attention, c.hasLastScan), QString::fromUtf8(c.en));
    }
}

TEST(SettingsText, DeviceReportIsOneLineAnItemWithNoFinalLineFeed)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // The labels are given in Chinese, and these same strings are what the report translates when
    // another language is set.
    const QList<SettingsText::DeviceInfoItem> items{
        {QStringLiteral("应用版本"), QStringLiteral("1.2.0 (45)")},
        {QStringLiteral("卸载协议"), QStringLiteral("3")},
        {QStringLiteral("完全磁盘访问"), QStringLiteral("未授权")},
    };
    // The line feed stands between items, so three items hold two of them and the last line ends
    // bare.
    EXPECT_EQ(SettingsText::deviceInformationReport(items),
              QStringLiteral("应用版本: 1.2.0 (45)\n卸载协议: 3\n完全磁盘访问: 未授权"));
    language.set(QStringLiteral("en"));
    // Labels follow the language, values stay as given.
    EXPECT_EQ(SettingsText::deviceInformationReport(items),
              QStringLiteral("App Version: 1.2.0 (45)\nUninstall Protocol: 3\nFull Disk Access: 未授权"));
    // An empty list gives an empty text, not a lone line feed.
    EXPECT_EQ(SettingsText::deviceInformationReport({}), QString());
#if defined(__x86_64__)
    EXPECT_EQ(SettingsText::buildArchitecture(), QStringLiteral("Intel (x86_64)"));
#endif
}

TEST(SettingsText, SupportMailtoEncodesWhatWouldEndAValue)
{
    const QString subject = QStringLiteral("Harrowlight 支持请求 - 1.2.0 (45)");
    const QString body = QStringLiteral("请描述\n\n---\n应用版本: 1.2.0 (45)");
    // Pins the exact encoding. Blanks become %20 and not "+", line feeds become %0A, and other
    // non-ASCII text becomes its UTF-8 bytes, such as %E6%94%AF for the first character after the
    // program's name. Parentheses, colons and hyphens stay readable.
    EXPECT_EQ(SettingsText::supportMailtoText(QStringLiteral("support@example.com"), subject, body),
              QStringLiteral("mailto:support@example.com?subject=Harrowlight%20%E6%94%AF%E6%8C%81%E8%AF%B7%E6%B1%82"
                             "%20-%201.2.0%20(45)&body=%E8%AF%B7%E6%8F%8F%E8%BF%B0%0A%0A---%0A%E5%BA%94%E7%94%A8"
                             "%E7%89%88%E6%9C%AC:%201.2.0%20(45)"));

    // Values holding the query's own delimiters come back whole.
    const QString tricky = QStringLiteral("a&b=c+d#e?f%g h");
    // A bare "&" in a value would start another parameter, a bare "#" would start the fragment,
    // and a bare "?" in the address would start the query too early. Each has to be escaped for
    // the parts to survive parsing.
    const std::optional<QUrl> url = SettingsText::supportMailto(QStringLiteral("help desk?x#y@example.com"), tricky, tricky);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url->path(), QStringLiteral("help desk?x#y@example.com"));
    EXPECT_FALSE(url->hasFragment());
    const QUrlQuery query(*url);
    // Compares the whole list, so an extra parameter split off from a value would fail as well as
    // a changed one. Subject comes before body.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded),
              (QList<std::pair<QString, QString>>{{QStringLiteral("subject"), tricky}, {QStringLiteral("body"), tricky}}));
    // A non-ASCII address is carried as its UTF-8 bytes.
    const std::optional<QUrl> unicode = SettingsText::supportMailto(QStringLiteral("支持@例子.中国"), QStringLiteral("s"), QStringLiteral("b"));
    ASSERT_TRUE(unicode);
    EXPECT_EQ(unicode->path(), QStringLiteral("支持@例子.中国"));
}

TEST(SettingsText, ProposedLogNameUsesAsciiDigitsAndA24HourClock)
{
    // The minute and second are below ten on purpose: 21:04:09 must be padded to 210409.
    const QDateTime evening(QDate(2026, 12, 16), QTime(21, 4, 9));
    // The program's own language (and so QLocale's default) may be anything.
    const QLocale saved;
    // This locale writes numbers with Arabic-Indic digits, so a name formatted through the default
    // locale would not match the ASCII one.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(SettingsText::proposedDiagnosticLogName(evening), QStringLiteral("Harrowlight-Diagnostics-20261216-210409.log"));
    // This locale uses a 12-hour clock. The hour must still be written as 21.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(SettingsText::proposedDiagnosticLogName(evening), QStringLiteral("Harrowlight-Diagnostics-20261216-210409.log"));
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow. The checks above are EXPECT and not ASSERT, so a failed one still reaches this line.
    QLocale::setDefault(saved);
}

}  // namespace
}  // namespace hl
