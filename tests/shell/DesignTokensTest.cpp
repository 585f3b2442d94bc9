// Hexadecimal colour literals, the palette's invariants, the QML face of DS and the symbols.
#include "shell/DesignTokens.h"
#include "shell/SymbolTable.h"
#include "ScopedLanguage.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace {

struct HexCase {
    const char* text;
    int r, g, b, a;
};

void expectColor(const QColor& c, int r, int g, int b, int a, const char* what)
{
    EXPECT_NEAR(c.redF(), r / 255.0, 1e-6) << what;
    EXPECT_NEAR(c.greenF(), g / 255.0, 1e-6) << what;
    EXPECT_NEAR(c.blueF(), b / 255.0, 1e-6) << what;
    EXPECT_NEAR(c.alphaF(), a / 255.0, 1e-6) << what;
}

}  // namespace

TEST(ColorFromHex, ReadsLikeTheLenientScanner)
{
    const HexCase cases[] = {
        {"#2A6FDB", 42, 111, 219, 255},
        {"2A6FDB", 42, 111, 219, 255},
        {"#2a6fdb", 42, 111, 219, 255},
        {"#2A6FDB80", 42, 111, 219, 128},
        {"#FFF", 0, 15, 255, 255},          // no short form: 0xFFF split as RRGGBB
        {"", 0, 0, 0, 255},
        {"#", 0, 0, 0, 255},
        {"#zz", 0, 0, 0, 255},
        {"##2A6FDB", 0, 0, 0, 255},         // only one '#' is dropped; the scan reads nothing
        {"2A6FDBxy", 0, 42, 111, 219},      // eight characters: RRGGBBAA of 0x2A6FDB
        {"#1234567890", 0x56, 0x78, 0x90, 255},  // bits above 23 ignored
        {"#0x2A6FDB", 0, 42, 111, 219},       // the prefix is read, and counted: eight characters
        {"#FFFFFFFFFFFFFFFFFFFF", 255, 255, 255, 255},  // overflow saturates, never wraps
    };
    for (const auto& c : cases)
        expectColor(hl::colorFromHex(QString::fromLatin1(c.text)), c.r, c.g, c.b, c.a, c.text);
}

TEST(ColorFromHex, LeadingSpacesCountAsCharacters)
{
    // "  2A6FDB" has eight characters, so the value splits as RRGGBBAA.
    expectColor(hl::colorFromHex(QStringLiteral("  2A6FDB")), 0, 42, 111, 219, "spaces");
}

TEST(DesignTokens, PairsShareValuesAndContentIsPlainWhite)
{
    namespace C = hl::DS::Colors;
    EXPECT_EQ(C::brand(), C::brandGradientEnd());
    EXPECT_EQ(C::ember(), C::emberGradientStart());
    EXPECT_EQ(C::content(), QColor::fromRgbF(1, 1, 1, 1));
    expectColor(C::brand(), 0x2A, 0x6F, 0xDB, 255, "brand");
    expectColor(C::checkboxUncheckedBorder(), 0xcf, 0xd5, 0xde, 255, "checkbox border");
    expectColor(C::danger(), 0xe0, 0x46, 0x3a, 255, "danger");
}

TEST(DesignTokens, TypographyUsesTheCjkFamilyAtPointSizedPixels)
{
    const hl::test::ScopedLanguage chinese(QStringLiteral("zh-Hans"));
    const QFont title = hl::DS::Typography::title();
    EXPECT_EQ(title.families(), QStringList{QStringLiteral("Noto Sans CJK SC")});
    EXPECT_EQ(title.weight(), QFont::Bold);
    EXPECT_EQ(hl::DS::Typography::navItem().weight(), QFont::Medium);
    // 22 points render 22 pixels tall whatever the screen's DPI.
    EXPECT_NEAR(QFontInfo(title).pixelSize(), 22, 1);
}

namespace {

// The columns of `text` drawn in `font` that hold ink, left to right.
QList<int> inkedColumns(const QString& text, const QFont& font)
{
    QImage image(400, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(10, 40), text);
    }
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 160) {
                columns << x;
                break;
            }
    return columns;
}

// The blank between the last ink of `before` and the ink of the letter drawn after it.
int gapAfter(const QString& before, const QString& letter, const QFont& font)
{
    const QList<int> alone = inkedColumns(before, font);
    const QList<int> followed = inkedColumns(before + letter, font);
    if (alone.isEmpty())
        return -1;
    for (const int x : followed)
        if (x > alone.last())
            return x - alone.last() - 1;
    return -1;
}

struct LanguageFace {
    const char* code;
    const char* firstFamily;
    bool narrowQuotes;
};

}  // namespace

// Each language draws with its own face: a Latin face for the Latin and Cyrillic languages,
// whose quotes and apostrophes are narrow ("d’ensemble", not "d’ ensemble"), and the CJK face
// cut for the language itself, so Japanese is not drawn with Chinese glyph shapes.
TEST(DesignTokens, TheInterfaceFaceFollowsTheLanguage)
{
    const LanguageFace cases[] = {
        {"en", "Noto Sans", true},          {"fr", "Noto Sans", true},
        {"de", "Noto Sans", true},          {"it", "Noto Sans", true},
        {"es", "Noto Sans", true},          {"pt-BR", "Noto Sans", true},
        {"ru", "Noto Sans", true},          {"zh-Hans", "Noto Sans CJK SC", false},
        {"zh-Hant", "Noto Sans CJK TC", false}, {"ja", "Noto Sans CJK JP", false},
        {"ko", "Noto Sans CJK KR", false},
    };
    hl::test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    for (const LanguageFace& c : cases) {
        const QString code = QString::fromLatin1(c.code);
        language.set(code);
        const QFont font = hl::interfaceFont(16, QFont::Normal);
        EXPECT_EQ(font.families().value(0), QString::fromLatin1(c.firstFamily)) << c.code;
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(c.firstFamily)) << c.code << ": face not installed";
        // Chinese names inside a Latin text still find their glyphs.
        EXPECT_TRUE(font.families().contains(QStringLiteral("Noto Sans CJK SC")) || !c.narrowQuotes) << c.code;
        if (!c.narrowQuotes)
            continue;
        const int space = gapAfter(QStringLiteral("n "), QStringLiteral("n"), font) ;
        ASSERT_GT(space, 0) << c.code;
        for (const QString& mark : {QStringLiteral("\u2019"), QStringLiteral("\u201C"), QStringLiteral("\u201D"),
                                   QStringLiteral("\u2018"), QStringLiteral("\u201E")}) {
            const int gap = gapAfter(QStringLiteral("n") + mark, QStringLiteral("n"), font);
            EXPECT_GE(gap, 0) << c.code;
            EXPECT_LE(gap, space) << c.code << ": the gap after " << mark.toStdString() << " is " << gap
                                  << " px, a space " << space << " px";
        }
    }
}

// Paths and values stay in a monospaced Latin face in every language: the CJK face behind it
// draws only the Han characters, never the letters and digits.
TEST(DesignTokens, MonospacedTextsKeepAMonospacedLatinFace)
{
    hl::test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    for (const char* code : {"zh-Hans", "zh-Hant", "ja", "ko", "en", "ru"}) {
        language.set(QString::fromLatin1(code));
        EXPECT_EQ(hl::monospaceFontFamily(), hl::monospaceFontFamily(QString::fromLatin1(code))) << code;
        QFont font(hl::monospaceFontFamily());
        font.setPixelSize(16);
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans Mono")) << code;
        const QFontMetricsF metrics(font);
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("WWWW"))) << code;
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("жжжж")), metrics.horizontalAdvance(QStringLiteral("1111"))) << code;
    }
}

TEST(DesignTokens, QmlSeesTheSameValues)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Harrowlight
        QtObject {
            property color brand: DS.colors.brand
            property color content: DS.colors.content
            property color literal: DS.hex("#2A6FDB80")
            property real titleSize: DS.typography.title.pixelSize > 0 ? DS.typography.title.pixelSize : DS.typography.title.pointSize
            property string trash: DS.symbol("trash")
            property string unknown: DS.symbol("no.such.symbol")
            property string symbolFamily: DS.symbolFontFamily
            property string monospaceFamily: DS.monospaceFamily
        })", QUrl::fromLocalFile(QStringLiteral("/nonexistent/tokens.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString() << component.status();
    EXPECT_EQ(object->property("brand").value<QColor>(), hl::DS::Colors::brand());
    EXPECT_EQ(object->property("content").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(object->property("literal").value<QColor>().alpha(), 128);
    EXPECT_EQ(object->property("trash").toString(), hl::SymbolTable::glyph(QStringLiteral("trash")));
    EXPECT_TRUE(object->property("unknown").toString().isEmpty());
    EXPECT_EQ(object->property("symbolFamily").toString(), QStringLiteral("Material Icons"));
    EXPECT_EQ(object->property("monospaceFamily").toString(), hl::monospaceFontFamily());
}

TEST(SymbolTable, EveryNamedSymbolHasAGlyphInTheFont)
{
    QRawFont font(QString::fromLatin1(hl::SymbolTable::fontPath), 24);
    ASSERT_TRUE(font.isValid()) << "fonts-material-design-icons-iconfont is missing";
    const QStringList names = hl::SymbolTable::names();
    EXPECT_TRUE(names.contains(QStringLiteral("arrow.up.arrow.down")));
    EXPECT_TRUE(names.contains(QStringLiteral("exclamationmark.triangle.fill")));
    for (const QString& name : names) {
        const char32_t cp = hl::SymbolTable::codePoint(name);
        EXPECT_TRUE(font.supportsCharacter(cp)) << name.toStdString() << " U+" << std::hex << uint(cp);
    }
    EXPECT_EQ(hl::SymbolTable::codePoint(QStringLiteral("Trash")), 0u);
}

// The Finder, where a "show in Finder" button leads, is drawn as a folder: the font has no Finder
// face, and its nearest face glyph is a smiley.
TEST(SymbolTable, FinderIsAFolder)
{
    EXPECT_EQ(hl::SymbolTable::codePoint(QStringLiteral("finder")), hl::SymbolTable::codePoint(QStringLiteral("folder.fill")));
}
