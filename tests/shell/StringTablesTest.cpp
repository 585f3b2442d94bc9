// The wording rules of the string tables that a program can check (resources/strings/GLOSSARY.md):
// one word per language for a counted item, and no name of the other platform that the Chinese
// text does not itself hold.
#include "StringTableFiles.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The noun of "%lld 项": its last word, cut to a stem that its inflections share.
QString itemStem(const QString& counted)
{
    QString noun = counted;
    noun.remove(QStringLiteral("%lld"));
    noun = noun.trimmed().section(u' ', -1).toLower();
    noun = noun.section(u'\u2019', -1).section(u'\'', -1);  // French "d’éléments"
    return noun.left(3);  // "item" and "itens", "Element" and "Elemente", "объект" and "объектов"
}

}  // namespace

// "%lld 项" once read "Punkte" (points) in German and "voci" in Italian while every other
// text of those languages counts "Elemente" and "elementi": the counted word and the column
// title "项目数" share one word in each language.
TEST(StringTables, OneWordForACountedItemInEachLanguage)
{
    const QMap<QString, QJsonObject> tables = hl::test::stringTables();
    ASSERT_GE(tables.size(), 10);
    for (auto t = tables.begin(); t != tables.end(); ++t) {
        const QString counted = t->value(QStringLiteral("%lld 项")).toString();
        const QString title = t->value(QStringLiteral("项目数")).toString().toLower();
        ASSERT_FALSE(counted.isEmpty()) << t.key().toStdString();
        ASSERT_FALSE(title.isEmpty()) << t.key().toStdString();
        const QString stem = itemStem(counted);
        EXPECT_TRUE(title.contains(stem)) << t.key().toStdString() << ": \"" << counted.toStdString() << "\" but \""
                                          << title.toStdString() << "\"";
        for (const char* form : {"#one", "#few", "#many"}) {
            const QString plural = t->value(QStringLiteral("%lld 项") + QLatin1String(form)).toString();
            if (!plural.isEmpty()) {
                EXPECT_EQ(itemStem(plural), stem) << t.key().toStdString() << form << ": " << plural.toStdString();
            }
        }
    }
}

// A Linux build does not speak of the other platform's disk, system or tools unless the
// Chinese text does.
TEST(StringTables, NoOtherPlatformNameTheChineseTextDoesNotHold)
{
    const QStringList names{QStringLiteral("Macintosh HD"), QStringLiteral("macOS"), QStringLiteral("Mac"),
                            QStringLiteral("Finder"), QStringLiteral("Launchpad"), QStringLiteral("Spotlight"),
                            QStringLiteral("Dock")};
    // Whole names only: "Docker" is a program, "Mach" a German verb.
    QList<QRegularExpression> words;
    for (const QString& name : names)
        words << QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(name) +
                                    QStringLiteral("(?![\\p{L}\\p{N}])"));
    const QMap<QString, QJsonObject> tables = hl::test::stringTables();
    QStringList found;
    for (auto t = tables.begin(); t != tables.end(); ++t)
        for (auto e = t->begin(); e != t->end(); ++e)
            for (const QRegularExpression& word : words)
                if (e.value().toString().contains(word) && !e.key().contains(word))
                    found << t.key() + QStringLiteral(": ") + e.value().toString().left(80);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// German addresses the user as "Sie" throughout: a "du", "dein" or a du-imperative ("Prüfe …
// und versuche es erneut") in one message reads as a lapse beside every other text.
TEST(StringTables, GermanAddressesTheUserAsSie)
{
    const QRegularExpression du(
        QStringLiteral("(?<![\\p{L}\\p{N}])(du|dich|dir|dein|deine|deinen|deinem|deiner|deines|hast|kannst|musst|"
                       "willst|bist|versuche|prüfe|wähle|klicke|öffne|starte|lösche|schließe|aktiviere|erlaube|gib|"
                       "installiere|verschiebe|entferne|warte)(?![\\p{L}\\p{N}])"),
        QRegularExpression::CaseInsensitiveOption);
    const QJsonObject german = hl::test::stringTables().value(QStringLiteral("de"));
    ASSERT_FALSE(german.isEmpty());
    QStringList found;
    for (auto e = german.begin(); e != german.end(); ++e)
        if (const QRegularExpressionMatch m = du.match(e.value().toString()); m.hasMatch())
            found << QStringLiteral("\"%1\" in: %2").arg(m.captured(), e.value().toString().left(90));
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
