// Every character of every string table draws: laid out in the interface font, with the
// font fallback the program's texts get, no character of any language comes out as the empty
// box of a missing glyph. Tables added later are covered as they arrive.
#include "shell/DesignTokens.h"

#include "StringTableFiles.h"

#include <QGlyphRun>
#include <QSet>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// Whether the text, laid out as a label lays it out, has a real glyph for everything in it.
bool drawsWhole(const QString& text, const QFont& font)
{
    QString shown = text;
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    QTextLayout layout(shown, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    return true;
}

}  // namespace

TEST(StringGlyphs, EveryCharacterOfEveryTableHasAGlyph)
{
    // Keys (the Chinese texts, shown as written) and values.
    const QMap<QString, QJsonObject> byLanguage = hl::test::stringTables();
    QStringList texts;
    for (const QJsonObject& table : byLanguage)
        for (auto e = table.begin(); e != table.end(); ++e)
            texts << e.key() << e.value().toString();
    ASSERT_FALSE(texts.isEmpty());
    const QStringList tables = byLanguage.keys();
    std::printf("tables checked: %s\n", qPrintable(tables.join(QStringLiteral(", "))));

    for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
        const QFont font = hl::interfaceFont(14, weight);
        QSet<QString> seen;
        QStringList missing;
        for (const QString& text : texts) {
            if (text.isEmpty() || seen.contains(text))
                continue;
            seen.insert(text);
            if (drawsWhole(text, font))
                continue;
            // Name the characters themselves.
            for (const uint code : text.toUcs4()) {
                const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
                if (!drawsWhole(one, font))
                    missing << QStringLiteral("U+%1 %2 in \"%3\"").arg(code, 4, 16, QLatin1Char('0')).arg(one, text);
            }
        }
        missing.removeDuplicates();
        EXPECT_TRUE(missing.isEmpty()) << "no glyph (weight " << int(weight) << ") for:\n"
                                       << missing.join(u'\n').toStdString();
    }
}
