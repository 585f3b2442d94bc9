// Every Chinese interface text in the program's code and views needs an English entry.
#include "services/LocalizationManager.h"
#include "core/TextFormat.h"
#include "platform/UserDefaults.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The English table: every JSON file of en.lproj, merged.
QJsonObject englishTable()
{
    QJsonObject merged;
    QDirIterator it(QStringLiteral(HL_SOURCE_DIR "/resources/strings/en.lproj"), {QStringLiteral("*.json")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(f.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << it.fileName().toStdString() << ": " << error.errorString().toStdString();
        const QJsonObject object = doc.object();
        for (auto e = object.begin(); e != object.end(); ++e)
            merged.insert(e.key(), e.value());
    }
    return merged;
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

}  // namespace

TEST(StringTable, EnglishCoversEveryChineseText)
{
    const QJsonObject table = englishTable();
    ASSERT_FALSE(table.isEmpty());
    QStringList missing;
    int seen = 0;
    for (const char* folder : {"app", "core", "platform", "access", "rules", "junk", "smartscan", "uninstall",
                               "features", "helper", "agent"}) {
        QDirIterator it(QStringLiteral(HL_SOURCE_DIR "/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QString& text : chineseLiterals(QString::fromUtf8(f.readAll()))) {
                ++seen;
                if (!table.contains(text) || table.value(text).toString().isEmpty())
                    missing << QStringLiteral("%1: %2").arg(it.fileName(), text);
            }
        }
    }
    EXPECT_GT(seen, 0);
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << "no English entry for:\n" << missing.join(u'\n').toStdString();
}

TEST(StringTable, TranslationsKeepTheirPlaceholders)
{
    static const QRegularExpression placeholder(QStringLiteral("%(?:\\d+\\$)?(?:@|lld)"));
    const QJsonObject table = englishTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        auto count = [](const QString& s) {
            int n = 0;
            auto m = placeholder.globalMatch(s);
            while (m.hasNext()) {
                m.next();
                ++n;
            }
            return n;
        };
        EXPECT_EQ(count(it.key()), count(it.value().toString())) << it.key().toStdString();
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
