// Hexadecimal colour literals, the palette's invariants, the QML face of DS and the symbols.
#include "shell/DesignTokens.h"
#include "shell/SymbolTable.h"

#include <QFontInfo>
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
    const QFont& title = hl::DS::Typography::title();
    EXPECT_EQ(title.family(), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(title.weight(), QFont::Bold);
    EXPECT_EQ(hl::DS::Typography::navItem().weight(), QFont::Medium);
    // 22 points render 22 pixels tall whatever the screen's DPI.
    EXPECT_NEAR(QFontInfo(title).pixelSize(), 22, 1);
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
        })", QUrl::fromLocalFile(QStringLiteral("/nonexistent/tokens.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString() << component.status();
    EXPECT_EQ(object->property("brand").value<QColor>(), hl::DS::Colors::brand());
    EXPECT_EQ(object->property("content").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(object->property("literal").value<QColor>().alpha(), 128);
    EXPECT_EQ(object->property("trash").toString(), hl::SymbolTable::glyph(QStringLiteral("trash")));
    EXPECT_TRUE(object->property("unknown").toString().isEmpty());
    EXPECT_EQ(object->property("symbolFamily").toString(), QStringLiteral("Material Icons"));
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
