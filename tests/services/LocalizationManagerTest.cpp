#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "platform/UserDefaults.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hl;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString resources = dir.path() + QStringLiteral("/Resources");
    platform::UserDefaults defaults{dir.path() + QStringLiteral("/defaults.plist")};
    QStringList preferred{QStringLiteral("en-US")};

    Fixture()
    {
        QDir().mkpath(resources + QStringLiteral("/en.lproj"));
        QFile table(resources + QStringLiteral("/en.lproj/Localizable.json"));
        table.open(QIODevice::WriteOnly);
        table.write(R"({"已移至废纸篓": "Moved to Trash", "已清理 %@，释放 %@": "Cleaned %@, freed %@"})");
        QFile second(resources + QStringLiteral("/en.lproj/Other.json"));
        second.open(QIODevice::WriteOnly);
        second.write(R"({
                       "%@ 与 %@": "%2$@ and %1$@", "完成 100%": "Done 100%",
                       "%@ 个后台项目": "%@ background items", "%@ 个后台项目#one": "%@ background item"})");
    }
    LocalizationManager manager() { return LocalizationManager(defaults, resources, [this] { return preferred; }); }
};

}  // namespace

TEST(LocalizationManager, ResolvesTheSystemLanguage)
{
    struct Case {
        QStringList preferred;
        const char* expected;
    } cases[] = {
        {{"zh-Hans-SG"}, "zh-Hans"},
        {{"zh-Hant-TW"}, "zh-Hant"},
        {{"zh-TW"}, "zh-Hant"},
        {{"zh-HK"}, "zh-Hant"},
        {{"zh-Hans-HK"}, "zh-Hant"},  // no "Hant", but the region decides
        {{"zh_MO"}, "zh-Hant"},
        {{"zh"}, "zh-Hans"},
        {{"zh-CN"}, "zh-Hans"},
        {{"pt-PT"}, "pt-BR"},
        {{"pt"}, "pt-BR"},
        {{"pt-BR"}, "pt-BR"},
        {{"en-GB"}, "en"},
        {{"fr-CA"}, "fr"},
        {{"de_DE.UTF-8"}, "de"},
        {{"nl", "sv"}, "en"},
        {{}, "en"},
        {{"nl", "de"}, "de"},
        {{"C"}, "en"},
        {{"ja-JP", "en"}, "ja"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalizationManager::resolvedSystemCode(c.preferred), QLatin1String(c.expected))
            << c.preferred.join(u',').toStdString();
}

TEST(LocalizationManager, FollowsTheSystemUntilAChoiceIsStored)
{
    Fixture f;
    f.preferred = {QStringLiteral("fr-FR")};
    auto m = f.manager();
    EXPECT_EQ(m.code(), QStringLiteral("system"));
    EXPECT_EQ(m.effectiveCode(), QStringLiteral("fr"));
    f.preferred = {QStringLiteral("ja")};
    EXPECT_EQ(m.effectiveCode(), QStringLiteral("ja"));  // computed on every use
}

TEST(LocalizationManager, StoresAChangedCodeOnce)
{
    Fixture f;
    auto m = f.manager();
    QSignalSpy stored(&f.defaults, &platform::UserDefaults::changed);
    QSignalSpy changed(&m, &LocalizationManager::codeChanged);
    m.setCode(QStringLiteral("en"));
    m.setCode(QStringLiteral("en"));
    EXPECT_EQ(stored.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(f.defaults.stringValue(QStringLiteral("appLanguage")), QStringLiteral("en"));
    platform::UserDefaults reread(f.defaults.filePath());
    EXPECT_EQ(LocalizationManager(reread, f.resources).code(), QStringLiteral("en"));
}

TEST(LocalizationManager, LooksTextsUpExceptInSimplifiedChinese)
{
    Fixture f;
    auto m = f.manager();
    m.setCode(QStringLiteral("zh-Hans"));
    EXPECT_EQ(m.localized(QStringLiteral("已移至废纸篓")), QStringLiteral("已移至废纸篓"));
    m.setCode(QStringLiteral("en"));
    EXPECT_EQ(m.localized(QStringLiteral("已移至废纸篓")), QStringLiteral("Moved to Trash"));
    EXPECT_EQ(m.localized(QStringLiteral("没有译文")), QStringLiteral("没有译文"));
    EXPECT_EQ(m.format(QStringLiteral("已清理 %@，释放 %@"), {QStringLiteral("3"), QStringLiteral("1 GB")}),
              QStringLiteral("Cleaned 3, freed 1 GB"));
    // A language without a table, or a value outside the table, falls back to the text.
    for (const char* code : {"de", "xx-unknown"}) {
        m.setCode(QLatin1String(code));
        EXPECT_EQ(m.stringsDirectory(), f.resources);
        EXPECT_EQ(m.localized(QStringLiteral("已移至废纸篓")), QStringLiteral("已移至废纸篓"));
    }
}

TEST(LocalizationManager, CountedTextsTakeTheirSingularForAOne)
{
    Fixture f;
    QFile table(f.resources + QStringLiteral("/en.lproj/Counted.json"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(R"({"查看 %lld 项": "Show %lld items", "查看 %lld 项#one": "Show %lld item",
                    "%1$@：%2$lld 个文件": "%2$lld files in %1$@", "%1$@：%2$lld 个文件#one": "One file in %1$@",
                    "%lld 个目录": "%lld folders"})");
    table.close();
    auto m = f.manager();
    m.setCode(QStringLiteral("en"));
    struct Case {
        const char* key;
        QStringList values;
        const char* expected;
    } cases[] = {
        {"查看 %lld 项", {"1"}, "Show 1 item"},
        {"查看 %lld 项", {"2"}, "Show 2 items"},
        {"查看 %lld 项", {"0"}, "Show 0 items"},
        {"查看 %lld 项", {"11"}, "Show 11 items"},
        {"查看 %lld 项", {"-1"}, "Show -1 items"},
        // The count is the value the "%lld" takes, wherever it stands.
        {"%1$@：%2$lld 个文件", {"1", "Downloads"}, "Downloads files in 1"},
        {"%1$@：%2$lld 个文件", {"Downloads", "1"}, "One file in Downloads"},
        // No singular entry: the plural text is all there is.
        {"%lld 个目录", {"1"}, "1 folders"},
        // Without a count value, or a text without "%lld", nothing changes.
        {"查看 %lld 项", {}, "Show  items"},
        {"已清理 %@，释放 %@", {"1", "1 GB"}, "Cleaned 1, freed 1 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.format(QString::fromUtf8(c.key), c.values), QString::fromUtf8(c.expected)) << c.key;
    // Chinese has one form.
    m.setCode(QStringLiteral("zh-Hans"));
    EXPECT_EQ(m.format(QStringLiteral("查看 %lld 项"), {QStringLiteral("1")}), QStringLiteral("查看 1 项"));
}

TEST(LogText, RoundTripsStoredTexts)
{
    Fixture f;
    auto m = f.manager();
    m.setCode(QStringLiteral("en"));
    const QString stored = LogText::make(QStringLiteral("已清理 %@，释放 %@"), {QStringLiteral("12"), QStringLiteral("3 GB")});
    EXPECT_EQ(stored, QStringLiteral("已清理 %@，释放 %@\u001F12\u001F3 GB"));
    EXPECT_EQ(LogText::loc(stored, m), QStringLiteral("Cleaned 12, freed 3 GB"));
    // Translations may reorder arguments.
    EXPECT_EQ(LogText::loc(LogText::make(QStringLiteral("%@ 与 %@"), {QStringLiteral("A"), QStringLiteral("B")}), m),
              QStringLiteral("B and A"));
    // Without separator: localized whole, "%" left alone.
    EXPECT_EQ(LogText::loc(QStringLiteral("完成 100%"), m), QStringLiteral("Done 100%"));
    EXPECT_EQ(LogText::loc(QStringLiteral("%n%s%s"), m), QStringLiteral("%n%s%s"));
    // An argument that itself looks like a placeholder is inserted verbatim, not expanded.
    EXPECT_EQ(LogText::loc(LogText::make(QStringLiteral("已清理 %@，释放 %@"), {QStringLiteral("%@"), QStringLiteral("%n")}), m),
              QStringLiteral("Cleaned %@, freed %n"));
    // A count stored as text takes its singular when it is 1, as the fresh text does.
    for (const auto& [count, shown] : {std::pair{"1", "1 background item"}, std::pair{"2", "2 background items"},
                                       std::pair{"11", "11 background items"}})
        EXPECT_EQ(LogText::loc(LogText::make(QStringLiteral("%@ 个后台项目"), {QString::fromLatin1(count)}), m),
                  QString::fromLatin1(shown));
    m.setCode(QStringLiteral("zh-Hans"));
    EXPECT_EQ(LogText::loc(stored, m), QStringLiteral("已清理 12，释放 3 GB"));
    EXPECT_EQ(LogText::loc(LogText::make(QStringLiteral("%@ 个后台项目"), {QStringLiteral("1")}), m),
              QStringLiteral("1 个后台项目"));
    EXPECT_EQ(LogText::loc(QString(), m), QString());
}

// A file name may hold the separator itself: it stays one argument, shown whole with the
// separator as the replacement character, and the arguments after it keep their places.
TEST(LogText, ArgumentHoldingTheSeparatorStaysOneArgument)
{
    Fixture f;
    auto m = f.manager();
    m.setCode(QStringLiteral("zh-Hans"));
    const QString name = QStringLiteral("a\u001Fb.mov");
    const QString stored = LogText::make(QStringLiteral("%@ 与 %@"), {name, QStringLiteral("c")});
    EXPECT_EQ(stored.count(LogText::sep), 2);
    EXPECT_EQ(LogText::loc(stored, m), QStringLiteral("a\uFFFDb.mov 与 c"));
}

// A name holding a line break or another control character shows on one line, the
// characters written out; a backslash and any other character stay as they are.
TEST(LogText, ControlCharactersInAnArgumentAreWrittenOut)
{
    Fixture f;
    auto m = f.manager();
    m.setCode(QStringLiteral("zh-Hans"));
    const struct {
        QString argument;
        QString shown;
    } cases[] = {
        {QStringLiteral("Thesis\nFinal.docx"), QStringLiteral("Thesis\\nFinal.docx")},
        {QStringLiteral("line\nbreak"), QStringLiteral("line\\nbreak")},
        {QStringLiteral("a\r\tb"), QStringLiteral("a\\r\\tb")},
        {QStringLiteral("bell\u0007del\u007Fc1\u0085"), QStringLiteral("bell\\x07del\\x7fc1\\x85")},
        {QStringLiteral("para\u2029line\u2028"), QStringLiteral("para\\u2029line\\u2028")},
        {QStringLiteral("C:\\new 文件.txt"), QStringLiteral("C:\\new 文件.txt")},
        {QStringLiteral("a\u001Fb"), QStringLiteral("a\uFFFDb")},
    };
    for (const auto& c : cases) {
        const QString stored = LogText::make(QStringLiteral("%@ 与 %@"), {c.argument, QStringLiteral("c")});
        EXPECT_EQ(stored.count(LogText::sep), 2) << c.argument.toStdString();
        EXPECT_EQ(LogText::loc(stored, m), c.shown + QStringLiteral(" 与 c")) << c.argument.toStdString();
    }
}

TEST(LocalizationManager, ShipsAnEnglishTableInTheBundle)
{
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.path() + QStringLiteral("/d.plist"));
    LocalizationManager m(defaults, QStringLiteral(HL_TEST_BUNDLE_CONTENTS "/Resources"));
    m.setCode(QStringLiteral("en"));
    EXPECT_TRUE(m.stringsDirectory().endsWith(QStringLiteral("/en.lproj")));
    EXPECT_EQ(m.localized(QStringLiteral("自动")), QStringLiteral("Automatic"));
}
