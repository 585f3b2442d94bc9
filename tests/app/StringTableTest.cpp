// Every Chinese interface text in the program's code and views needs an English entry.
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The English table: every JSON file of en.lproj, merged.
QJsonObject englishTable()
{
    // Inserting a key that is already there replaces its value, so where two files share a key the
    // one visited last wins, and the directory iterator promises no order.
    QJsonObject merged;
    QDirIterator it(QStringLiteral(HL_SOURCE_DIR "/resources/strings/en.lproj"), {QStringLiteral("*.json")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(f.readAll(), &error);
        // A file that doesn't parse fails the test but doesn't stop it: its document yields an
        // empty object, so its texts can also turn up as missing later on.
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
    // Group 1 takes plain characters or a backslash with whatever follows it, so an escaped quote
    // doesn't end the literal: a\"b is captured whole.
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
            // The JSON parser has already decoded the escapes in the table's keys, so the source
            // spelling must become the same characters before the lookup: a backslash and an n
            // turn into one line break.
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
                // An entry whose value isn't a string reads as empty and counts as missing too.
                if (!table.contains(text) || table.value(text).toString().isEmpty())
                    missing << QStringLiteral("%1: %2").arg(it.fileName(), text);
            }
        }
    }
    // Without this, wrong folder names would find no text at all and the test would pass with
    // nothing checked.
    EXPECT_GT(seen, 0);
    // A text used twice in one file gives the same line twice; in two files it stays listed for
    // both.
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << "no English entry for:\n" << missing.join(u'\n').toStdString();
}

TEST(StringTable, TranslationsKeepTheirPlaceholders)
{
    // Matches %@ and %lld, with or without a position, as in %1$@. Just the number of matches is
    // compared, not their kind or order.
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
