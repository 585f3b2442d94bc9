#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "core/DiagnosticLog.h"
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

// Simplified Chinese shows its texts as written, except the few its own table holds: a text
// naming another desktop's part, and a key that carries a second meaning after "#". Filled and
// stored texts go the same way; a text of the table is never looked up for another language.
TEST(LocalizationManager, SimplifiedChineseShowsItsOwnTablesTexts)
{
    Fixture f;
    QDir().mkpath(f.resources + QStringLiteral("/zh-Hans.lproj"));
    QFile table(f.resources + QStringLiteral("/zh-Hans.lproj/Linux.json"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(R"({"在访达中显示": "在文件管理器中显示", "运行状态#running": "运行状态",
                    "重启 Mac 后释放 %@": "重启电脑后释放 %@"})");
    table.close();
    auto m = f.manager();
    m.setCode(QStringLiteral("zh-Hans"));
    EXPECT_TRUE(m.stringsDirectory().endsWith(QStringLiteral("/zh-Hans.lproj")));
    EXPECT_EQ(m.localized(QStringLiteral("在访达中显示")), QStringLiteral("在文件管理器中显示"));
    EXPECT_EQ(m.localized(QStringLiteral("运行状态#running")), QStringLiteral("运行状态"));
    EXPECT_EQ(m.localized(QStringLiteral("已移至废纸篓")), QStringLiteral("已移至废纸篓"));
    EXPECT_EQ(m.format(QStringLiteral("重启 Mac 后释放 %@"), {QStringLiteral("2 GB")}), QStringLiteral("重启电脑后释放 2 GB"));
    EXPECT_EQ(LogText::loc(LogText::make(QStringLiteral("重启 Mac 后释放 %@"), {QStringLiteral("1 GB")}), m),
              QStringLiteral("重启电脑后释放 1 GB"));
    // Another language reads its own table only.
    m.setCode(QStringLiteral("en"));
    EXPECT_EQ(m.localized(QStringLiteral("在访达中显示")), QStringLiteral("在访达中显示"));
    EXPECT_EQ(m.localized(QStringLiteral("已移至废纸篓")), QStringLiteral("Moved to Trash"));
}

TEST(LocalizationManager, CountedTextsTakeTheirSingularForAOne)
{
    Fixture f;
    QFile table(f.resources + QStringLiteral("/en.lproj/Counted.json"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(R"({"查看 %lld 项": "Show %lld items", "查看 %lld 项#one": "Show %lld item",
                    "%1$@：%2$lld 个文件": "%2$lld files in %1$@", "%1$@：%2$lld 个文件#one": "%2$lld file in %1$@",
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
        {"查看 %lld 项", {"-1"}, "Show -1 item"},  // CLDR reads the number without its sign
        {"查看 %lld 项", {" 1 "}, "Show  1  item"},
        {"查看 %lld 项", {"1.0"}, "Show 1.0 items"},  // not a whole number: the plain entry
        // The count is the value the "%lld" takes, wherever it stands.
        {"%1$@：%2$lld 个文件", {"1", "Downloads"}, "Downloads files in 1"},
        {"%1$@：%2$lld 个文件", {"Downloads", "1"}, "1 file in Downloads"},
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

// The count picks its language's CLDR plural category; the plain entry is "other" and stands in
// for a form the table does not hold.
TEST(LocalizationManager, CountedTextsTakeTheirLanguagesPluralForm)
{
    Fixture f;
    auto write = [&](const char* code, const char* json) {
        QDir().mkpath(f.resources + QStringLiteral("/%1.lproj").arg(QLatin1String(code)));
        QFile table(f.resources + QStringLiteral("/%1.lproj/Counted.json").arg(QLatin1String(code)));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(json);
    };
    write("ru", R"({"%lld 个文件": "%lld файла", "%lld 个文件#one": "%lld файл", "%lld 个文件#few": "%lld файла",
                    "%lld 个文件#many": "%lld файлов"})");
    write("fr", R"({"%lld 个文件": "%lld fichiers", "%lld 个文件#one": "%lld fichier", "%lld 个文件#many": "%lld de fichiers"})");
    write("pt-BR", R"({"%lld 个文件": "%lld arquivos", "%lld 个文件#one": "%lld arquivo"})");
    write("ja", R"({"%lld 个文件": "%lld 個のファイル"})");
    write("en", R"({"%lld 个文件": "%lld files", "%lld 个文件#one": "%lld file"})");
    auto m = f.manager();
    struct Case {
        const char* code;
        qint64 count;
        const char* category;
        const char* text;
    } cases[] = {
        {"ru", 1, "one", "1 файл"},      {"ru", 2, "few", "2 файла"},     {"ru", 5, "many", "5 файлов"},
        {"ru", 11, "many", "11 файлов"}, {"ru", 21, "one", "21 файл"},    {"ru", 22, "few", "22 файла"},
        {"ru", 25, "many", "25 файлов"}, {"ru", 111, "many", "111 файлов"}, {"ru", 0, "many", "0 файлов"},
        {"fr", 0, "one", "0 fichier"},   {"fr", 1, "one", "1 fichier"},   {"fr", 2, "other", "2 fichiers"},
        {"fr", 1000000, "many", "1000000 de fichiers"},
        {"pt-BR", 0, "one", "0 arquivo"}, {"pt-BR", 1, "one", "1 arquivo"}, {"pt-BR", 2, "other", "2 arquivos"},
        // pt-BR's "many" (whole millions) has no entry: the plain one is used.
        {"pt-BR", 1000000, "many", "1000000 arquivos"},
        {"ja", 1, "other", "1 個のファイル"},
        {"en", 0, "other", "0 files"},   {"en", 1, "one", "1 file"},      {"en", 2, "other", "2 files"},
        {"de", 1, "one", nullptr},       {"zh-Hant", 1, "other", nullptr}, {"ko", 1, "other", nullptr},
        {"it", 1, "one", nullptr},       {"es", 1000000, "many", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.count));
        EXPECT_EQ(LocalizationManager::pluralCategory(QLatin1String(c.code), c.count), QLatin1String(c.category));
        if (!c.text)
            continue;
        m.setCode(QLatin1String(c.code));
        EXPECT_EQ(m.format(QStringLiteral("%lld 个文件"), {QString::number(c.count)}), QString::fromUtf8(c.text));
    }
}

// A count written as its language groups digits ("1 001", "1.000.000", "1,001") picks the
// plural form of its number, as the same count written plainly does.
TEST(LocalizationManager, GroupedCountsTakeTheirNumbersPluralForm)
{
    Fixture f;
    auto write = [&](const char* code, const char* json) {
        QDir().mkpath(f.resources + QStringLiteral("/%1.lproj").arg(QLatin1String(code)));
        QFile table(f.resources + QStringLiteral("/%1.lproj/Counted.json").arg(QLatin1String(code)));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(json);
    };
    write("ru", R"({"%lld 个文件": "%lld файла", "%lld 个文件#one": "%lld файл", "%lld 个文件#few": "%lld файла",
                    "%lld 个文件#many": "%lld файлов"})");
    write("fr", R"({"%lld 个文件": "%lld fichiers", "%lld 个文件#one": "%lld fichier", "%lld 个文件#many": "%lld de fichiers"})");
    write("de", R"({"%lld 个文件": "%lld Dateien", "%lld 个文件#one": "%lld Datei"})");
    write("en", R"({"%@ 个文件": "%@ files", "%@ 个文件#one": "%@ file"})");
    auto m = f.manager();
    struct Case {
        const char* code;
        const char* key;
        const char* count;
        const char* text;
    } cases[] = {
        {"ru", "%lld 个文件", "1\u00A0001", "1\u00A0001 файл"},
        {"ru", "%lld 个文件", "1\u00A0005", "1\u00A0005 файлов"},
        {"ru", "%lld 个文件", "21\u00A0002", "21\u00A0002 файла"},
        {"ru", "%lld 个文件", "1001", "1001 файл"},
        {"fr", "%lld 个文件", "1\u202F000\u202F000", "1\u202F000\u202F000 de fichiers"},
        {"de", "%lld 个文件", "1.001", "1.001 Dateien"},
        {"en", "%@ 个文件", "1,001", "1,001 files"},
        // Not a number of the language: the plain entry.
        {"ru", "%lld 个文件", "1,5", "1,5 файла"},
    };
    for (const Case& c : cases) {
        m.setCode(QLatin1String(c.code));
        EXPECT_EQ(m.format(QString::fromUtf8(c.key), {QString::fromUtf8(c.count)}), QString::fromUtf8(c.text))
            << c.code << " " << c.count;
    }
}

// A broken table never shows a bare placeholder or a wrong value: what cannot be used is logged
// and left out, and the text falls back to the plain entry, or to the Chinese.
TEST(LocalizationManager, BadTableEntriesAreLoggedAndLeftOut)
{
    Fixture f;
    auto write = [&](const char* name, const QByteArray& json) {
        QFile table(f.resources + QStringLiteral("/en.lproj/") + QLatin1String(name));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(json);
    };
    write("Broken.json", R"({"坏文件 %@": "Broken %@", )");
    write("List.json", R"(["数组"])");
    write("Values.json", R"({
        "数字": 12,
        "空": "",
        "少了 %@": "Missing",
        "多了": "Extra %@",
        "换了 %@": "Swapped %lld",
        "顺序 %@ 和 %lld": "Order %2$lld and %1$@",
        "复数 %lld 个": "Plural %lld", "复数 %lld 个#one": "Plural one",
        "复数 %lld 个#few": "Plural %lld few",
        "井号#one": "hash"
    })");
    const QString before = [] {
        DiagnosticLog::store().flush();
        QFile log(DiagnosticLog::store().currentFilePath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }();
    auto m = f.manager();
    m.setCode(QStringLiteral("en"));
    const QStringList one{QStringLiteral("1")};
    struct Case {
        const char* key;
        QStringList values;
        const char* expected;
    } cases[] = {
        {"已移至废纸篓", {}, "Moved to Trash"},  // the good files still load
        {"坏文件 %@", {"x"}, "坏文件 x"},
        {"数组", {}, "数组"},
        {"数字", {}, "数字"},
        {"空", {}, "空"},
        {"少了 %@", {"x"}, "少了 x"},
        {"多了", {}, "多了"},
        {"换了 %@", {"x"}, "换了 x"},
        {"顺序 %@ 和 %lld", {"a", "2"}, "Order 2 and a"},
        {"复数 %lld 个", {"1"}, "Plural 1"},  // the singular lost its count: the plain entry
        {"复数 %lld 个", {"3"}, "Plural 3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.format(QString::fromUtf8(c.key), c.values), QString::fromUtf8(c.expected)) << c.key;

    DiagnosticLog::store().flush();
    QFile log(DiagnosticLog::store().currentFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll()).mid(before.size());
    for (const char* named : {"Broken.json", "List.json", "数字", "空", "少了 %@", "多了", "换了 %@", "复数 %lld 个#one"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(named))) << named << "\n" << lines.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("string_table_entry_ignored")), 8) << lines.toStdString();
}

// With no choice stored, the desktop's LANGUAGE list decides the first start's language.
TEST(LocalizationManager, FirstStartFollowsTheDesktopsLanguageList)
{
    const QByteArray previous = qgetenv("LANGUAGE");
    qputenv("LANGUAGE", "fr_FR:en");
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.path() + QStringLiteral("/d.plist"));
    LocalizationManager m(defaults, QStringLiteral(HL_SOURCE_DIR "/resources/strings"));
    EXPECT_EQ(m.code(), QStringLiteral("system"));
    EXPECT_EQ(m.effectiveCode(), QStringLiteral("fr"));
    EXPECT_TRUE(m.stringsDirectory().endsWith(QStringLiteral("/fr.lproj")));
    EXPECT_EQ(m.localized(QStringLiteral("自动")), QStringLiteral("Automatique"));
    qputenv("LANGUAGE", previous);
    if (previous.isEmpty())
        qunsetenv("LANGUAGE");
}
