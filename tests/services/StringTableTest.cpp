// Every Chinese interface text in the program's code and views needs an entry in each of the
// ten shipped tables, filled as its key is, in exactly the plural forms of its language.
#include "services/LocalizationManager.h"
#include "core/TextFormat.h"
#include "platform/UserDefaults.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <unicode/upluralrules.h>
#include <unicode/uenum.h>

#include <gtest/gtest.h>

namespace {

const QString kStrings = QStringLiteral(HL_SOURCE_DIR "/resources/strings");

// The languages with a table of their own: all but the source language.
QStringList tableCodes()
{
    QStringList codes;
    for (const auto& language : hl::LocalizationManager::supported())
        if (language.code != QLatin1String("system") && language.code != QLatin1String("zh-Hans"))
            codes << language.code;
    return codes;
}

// A language's table: every JSON file of its folder, merged. A key two files share must have
// one value in both.
QJsonObject table(const QString& code)
{
    QJsonObject merged;
    QDirIterator it(kStrings + u'/' + code + QStringLiteral(".lproj"), {QStringLiteral("*.json")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(f.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << code.toStdString() << "/" << it.fileName().toStdString() << ": "
                                                         << error.errorString().toStdString();
        const QJsonObject object = doc.object();
        for (auto e = object.begin(); e != object.end(); ++e) {
            EXPECT_TRUE(e.value().isString()) << code.toStdString() << ": " << e.key().toStdString();
            if (merged.contains(e.key())) {
                EXPECT_EQ(merged.value(e.key()), e.value()) << code.toStdString() << ": two values for " << e.key().toStdString();
            }
            merged.insert(e.key(), e.value());
        }
    }
    return merged;
}

QJsonObject englishTable() { return table(QStringLiteral("en")); }

// The CLDR plural categories of a language besides "other", by ICU's rules.
QSet<QString> pluralCategories(const QString& code)
{
    QSet<QString> found;
    UErrorCode status = U_ZERO_ERROR;
    UPluralRules* rules = uplrules_open(QString(code).replace(u'-', u'_').toLatin1().constData(), &status);
    if (U_FAILURE(status))
        return found;
    UEnumeration* keywords = uplrules_getKeywords(rules, &status);
    const char* keyword = nullptr;
    while (U_SUCCESS(status) && (keyword = uenum_next(keywords, nullptr, &status)))
        if (qstrcmp(keyword, "other") != 0)
            found.insert(QString::fromLatin1(keyword));
    uenum_close(keywords);
    uplrules_close(rules);
    return found;
}

// "<key>#few" → {"<key>", "few"}; a key without a form → {key, ""}.
std::pair<QString, QString> splitForm(const QString& key)
{
    static const QStringList forms = {QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                      QStringLiteral("few"), QStringLiteral("many")};
    const qsizetype hash = key.lastIndexOf(u'#');
    if (hash > 0 && forms.contains(key.mid(hash + 1)))
        return {key.left(hash), key.mid(hash + 1)};
    return {key, QString()};
}

// Double-quoted literals that contain a Han character, with their C escapes undone.
QStringList chineseLiterals(const QString& source)
{
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    QStringList found;
    for (const QString& line : source.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("//")) || trimmed.startsWith(u'*'))
            continue;
        auto it = literal.globalMatch(line);
        while (it.hasNext()) {
            QString text = it.next().captured(1);
            if (!han.match(text).hasMatch())
                continue;
            text.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            found << text;
        }
    }
    return found;
}

// Every Chinese literal of the program's sources (not the tests'), with the file it stands in.
QList<std::pair<QString, QString>> sourceTexts()
{
    QList<std::pair<QString, QString>> found;
    const QDir root(QStringLiteral(HL_SOURCE_DIR));
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder == QLatin1String("tests") || folder == QLatin1String("bench") || folder == QLatin1String("resources") ||
            folder.startsWith(u'.') || folder.startsWith(QLatin1String("build")))
            continue;
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QString& text : chineseLiterals(QString::fromUtf8(f.readAll())))
                found.append({it.fileName(), text});
        }
    }
    return found;
}

}  // namespace

TEST(StringTable, EveryTableCoversEveryChineseText)
{
    const auto texts = sourceTexts();
    ASSERT_GT(texts.size(), 100);
    // Folders the sources must be read from: a move that hides one from the walk above fails.
    QSet<QString> files;
    for (const auto& [file, text] : texts)
        files.insert(file);
    for (const char* known : {"ShellFormat.cpp", "OverviewScreen.qml", "SmartScanViewModel.cpp", "TrashFailure.cpp"})
        EXPECT_TRUE(files.contains(QLatin1String(known))) << known;
    for (const QString& code : tableCodes()) {
        SCOPED_TRACE(code.toStdString());
        const QJsonObject t = table(code);
        ASSERT_FALSE(t.isEmpty());
        QStringList missing;
        for (const auto& [file, text] : texts)
            if (!t.contains(text) || t.value(text).toString().isEmpty())
                missing << QStringLiteral("%1: %2").arg(file, text);
        missing.removeDuplicates();
        EXPECT_TRUE(missing.isEmpty()) << "no " << code.toStdString() << " entry for:\n" << missing.join(u'\n').toStdString();
    }
}

// Every entry, in every form, fills as its key does: the same values, each as the same kind
// ("%@" or "%lld"), in whatever order the language needs; and no entry is empty.
TEST(StringTable, EveryFormKeepsItsKeysPlaceholders)
{
    for (const QString& code : tableCodes()) {
        const QJsonObject t = table(code);
        for (auto it = t.begin(); it != t.end(); ++it) {
            const QString value = it.value().toString();
            const QString key = splitForm(it.key()).first;
            EXPECT_FALSE(value.trimmed().isEmpty()) << code.toStdString() << ": " << it.key().toStdString();
            EXPECT_EQ(hl::TextFormat::placeholderKinds(value), hl::TextFormat::placeholderKinds(key))
                << code.toStdString() << ": " << it.key().toStdString() << " → " << value.toStdString();
            EXPECT_EQ(value.count(QStringLiteral("%%")), key.count(QStringLiteral("%%")))
                << code.toStdString() << ": " << it.key().toStdString();
        }
    }
}

// Each counted text has exactly the plural forms its language's CLDR categories name (the
// plain entry is "other"); a form belongs to a text of the table.
TEST(StringTable, CountedTextsHaveExactlyTheirLanguagesForms)
{
    for (const QString& code : tableCodes()) {
        SCOPED_TRACE(code.toStdString());
        const QSet<QString> categories = pluralCategories(code);
        const QJsonObject t = table(code);
        for (auto it = t.begin(); it != t.end(); ++it) {
            const auto [key, form] = splitForm(it.key());
            if (!form.isEmpty()) {
                EXPECT_TRUE(t.contains(key)) << "a form without its text: " << it.key().toStdString();
                EXPECT_TRUE(categories.contains(form)) << "not a plural category of " << code.toStdString() << ": "
                                                       << it.key().toStdString();
                EXPECT_FALSE(hl::TextFormat::countIndexes(key).isEmpty()) << "a form of an uncounted text: " << it.key().toStdString();
                continue;
            }
            if (hl::TextFormat::countIndexes(key).isEmpty())
                continue;
            for (const QString& category : categories)
                EXPECT_TRUE(t.contains(key + u'#' + category)) << "no #" << category.toStdString() << " for " << key.toStdString();
        }
    }
}

// A copy-paste row: two different texts with one translation. The pairs below share theirs on
// purpose (one wording fits both); forms of one text may match each other.
TEST(StringTable, NoTwoTextsShareATranslationByMistake)
{
    const QSet<QSet<QString>> allowed = {
        {QStringLiteral("在访达中显示"), QStringLiteral("在 Finder 中显示")},
        {QStringLiteral("打开系统设置"), QStringLiteral("打开系统设置授权")},
        {QStringLiteral("卸载"), QStringLiteral("确认卸载")},
        {QStringLiteral("已授权文件夹"), QStringLiteral("已授权目录")},
        {QStringLiteral("与 %@ 的记录相比"), QStringLiteral("与 %@ 相比")},
        {QStringLiteral("分析中…"), QStringLiteral("扫描中…")},
        {QStringLiteral("扫描中…"), QStringLiteral("正在扫描…")},
        {QStringLiteral("重复文件"), QStringLiteral("重复项")},
        {QStringLiteral("正常"), QStringLiteral("状态正常")},
        {QStringLiteral("当前扫描和清理功能不受影响。"), QStringLiteral("扫描和清理功能不受影响。")},
        {QStringLiteral("从小到大"), QStringLiteral("按大小从小到大")},
        {QStringLiteral("从大到小"), QStringLiteral("按大小从大到小")},
        {QStringLiteral("检测中…"), QStringLiteral("正在检测…")},
        {QStringLiteral("正在清理…"), QStringLiteral("清理中…")},
        {QStringLiteral("由 macOS 管理"), QStringLiteral("由系统管理")},  // the system here is not macOS
        {QStringLiteral("App 扩展"), QStringLiteral("扩展与插件")},
        {QStringLiteral("开发"), QStringLiteral("开发者")},
        // A threat's signature and an app's code signature: one word in most languages, never
        // on one screen.
        {QStringLiteral("特征"), QStringLiteral("签名")},
        // The security scan's removal button says what it does.
        {QStringLiteral("删除"), QStringLiteral("确认处置")},
        {QStringLiteral("卸载"), QStringLiteral("确认处置")},
        // The settings page's device facts and its remove buttons say what the other screens say.
        {QStringLiteral("完全磁盘访问"), QStringLiteral("完整磁盘访问")},
        {QStringLiteral("未开启"), QStringLiteral("已关闭")},
        {QStringLiteral("硬件架构"), QStringLiteral("架构")},
        {QStringLiteral("移除"), QStringLiteral("删除")},
        {QStringLiteral("移除"), QStringLiteral("卸载")},
        {QStringLiteral("移除"), QStringLiteral("确认处置")},
        // File-name prefixes of screenshots, never shown.
        {QStringLiteral("截屏"), QStringLiteral("螢幕截圖")},
        {QStringLiteral("截屏"), QStringLiteral("屏幕快照")},
        {QStringLiteral("屏幕快照"), QStringLiteral("螢幕截圖")},
    };
    for (const QString& code : tableCodes()) {
        const QJsonObject t = table(code);
        QHash<QString, QString> textOf;  // translation → the text it was first seen for
        for (auto it = t.begin(); it != t.end(); ++it) {
            const QString key = splitForm(it.key()).first;
            const QString value = it.value().toString();
            const auto seen = textOf.constFind(value);
            if (seen == textOf.constEnd()) {
                textOf.insert(value, key);
                continue;
            }
            if (*seen == key)
                continue;
            EXPECT_TRUE(allowed.contains(QSet<QString>{*seen, key}))
                << code.toStdString() << ": \"" << seen->toStdString() << "\" and \"" << key.toStdString()
                << "\" both read \"" << value.toStdString() << "\"";
        }
    }
}

// English marks the plural: each counted text has its own entry for a count of 1. A counted
// text counts through "%lld", or through "%@" where the Chinese puts a counter word after it
// ("%@ 项", "%@ 个文件"): stored records hand their numbers over as text.
TEST(StringTable, CountedEnglishTextsHaveASingular)
{
    const QJsonObject table = englishTable();
    QStringList counted;
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.key().endsWith(QLatin1String("#one"))) {
            EXPECT_TRUE(table.contains(it.key().chopped(4))) << "a singular without its text: " << it.key().toStdString();
            continue;
        }
        if (!hl::TextFormat::countIndexes(it.key()).isEmpty())
            counted << it.key();
    }
    EXPECT_FALSE(counted.isEmpty());

    QTemporaryDir dir;
    hl::platform::UserDefaults defaults(dir.path() + QStringLiteral("/d.plist"));
    hl::LocalizationManager manager(defaults, QStringLiteral(HL_SOURCE_DIR "/resources/strings"));
    manager.setCode(QStringLiteral("en"));
    for (const QString& key : counted) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(table.contains(key + QStringLiteral("#one"))) << "no singular for: " << key.toStdString();
        // Names where the text takes other values; the counts are the test's.
        const QList<int> counts = hl::TextFormat::countIndexes(key);
        auto valuesWith = [&](const QString& first, const QString& others) {
            QStringList values(hl::TextFormat::placeholderCount(key), QStringLiteral("Name"));
            for (qsizetype i = 0; i < counts.size(); ++i)
                values[counts[i]] = i == 0 ? first : others;
            return values;
        };
        const QString one = manager.format(key, valuesWith(QStringLiteral("1"), QStringLiteral("7")));
        const QString two = manager.format(key, valuesWith(QStringLiteral("2"), QStringLiteral("7")));
        EXPECT_TRUE(one.startsWith(QLatin1String("1 ")) || one.contains(QLatin1String(" 1 "))) << one.toStdString();
        EXPECT_NE(QString(one).replace(u'1', u'#').toStdString(), QString(two).replace(u'2', u'#').toStdString())
            << "the same words for 1 and 2";
        // Only the first count picks a form; a further count is written so that no number
        // reads wrong: "label: n", or words that do not change with the number ("n more could
        // not be deleted"), never a plural noun after it ("kept 1 user data items").
        if (counts.size() > 1) {
            static const QRegularExpression clauseAfterOne(QStringLiteral("(?:^|\\D)1 ([^·,;:.()]*)"));
            static const QRegularExpression pluralWord(QStringLiteral("\\b(?!(?:is|was|has|its|this)\\b)\\p{L}+s\\b"));
            for (const QString& first : {QStringLiteral("2"), QStringLiteral("1")}) {
                QString text = manager.format(key, valuesWith(first, QStringLiteral("1")));
                // The first count's own words are right by the check above.
                text.replace(text.indexOf(first + u' '), first.size(), QStringLiteral("#"));
                auto clauses = clauseAfterOne.globalMatch(text);
                while (clauses.hasNext()) {
                    const QString clause = clauses.next().captured(1);
                    EXPECT_FALSE(pluralWord.match(clause).hasMatch()) << "a plural after a later count of 1: " << text.toStdString();
                }
            }
        }
    }
    struct Case {
        const char* key;
        QStringList oneValues;
        const char* one;
        QStringList manyValues;
        const char* many;
    } cases[] = {
        {"查看 %lld 项", {"1"}, "Show 1 item", {"3"}, "Show 3 items"},
        {"%lld 项未能清理", {"1"}, "1 item could not be cleaned", {"3"}, "3 items could not be cleaned"},
        {"%lld 个文件未能移入废纸篓", {"1"}, "1 file could not be moved to the Trash", {"3"},
         "3 files could not be moved to the Trash"},
        {"%lld 个目录无法读取，扫描结果可能不完整。", {"1"}, "1 folder could not be read; the results may be incomplete.",
         {"3"}, "3 folders could not be read; the results may be incomplete."},
        // Counts handed over as text by the activity records.
        {"%@ 个文件 · 已移入废纸篓 %@", {"1", "50 MB"}, "1 file · 50 MB moved to the Trash", {"3", "150 MB"},
         "3 files · 150 MB moved to the Trash"},
        {"已清理 %@ 项 · 保留 %@ 项用户数据", {"1", "1"}, "Cleaned 1 item · user data items kept: 1", {"3", "2"},
         "Cleaned 3 items · user data items kept: 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager.format(QString::fromUtf8(c.key), c.oneValues), QString::fromUtf8(c.one));
        EXPECT_EQ(manager.format(QString::fromUtf8(c.key), c.manyValues), QString::fromUtf8(c.many));
    }
}

// "本机" is the computer the program runs on, whatever its make.
TEST(StringTable, LocalMachineIsThisComputer)
{
    const QJsonObject table = englishTable();
    int seen = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!it.key().contains(QStringLiteral("本机")))
            continue;
        ++seen;
        const QString english = it.value().toString();
        EXPECT_TRUE(english.contains(QLatin1String("this computer"))) << english.toStdString();
        EXPECT_FALSE(english.contains(QLatin1String("Mac"))) << english.toStdString();
    }
    EXPECT_GT(seen, 0);
}
