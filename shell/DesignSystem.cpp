// The QML face of the design tokens: every value comes from DesignTokens and SymbolTable.
#include "DesignSystem.h"

#include "DesignTokens.h"
#include "SymbolTable.h"

#include "services/LocalizationManager.h"

namespace hl {

// Each token is copied once, here, and its property is CONSTANT, so QML is never told of a later
// change. A new colour needs three matching parts: the Q_PROPERTY, the member and an initialiser
// in this list. A member left out would stay a default QColor, which is invalid.
DesignColors::DesignColors(QObject* parent)
    : QObject(parent)
    , m_brand(DS::Colors::brand())
    , m_brandGradientStart(DS::Colors::brandGradientStart())
    , m_brandGradientEnd(DS::Colors::brandGradientEnd())
    , m_ember(DS::Colors::ember())
    , m_emberGradientStart(DS::Colors::emberGradientStart())
    , m_emberGradientEnd(DS::Colors::emberGradientEnd())
    , m_scanGradientStart(DS::Colors::scanGradientStart())
    , m_success(DS::Colors::success())
    , m_danger(DS::Colors::danger())
    , m_textPrimary(DS::Colors::textPrimary())
    , m_textSecondary(DS::Colors::textSecondary())
    , m_textSecondary2(DS::Colors::textSecondary2())
    , m_textMuted(DS::Colors::textMuted())
    , m_textMuted2(DS::Colors::textMuted2())
    , m_textFaint(DS::Colors::textFaint())
    , m_border(DS::Colors::border())
    , m_border2(DS::Colors::border2())
    , m_border3(DS::Colors::border3())
    , m_border4(DS::Colors::border4())
    , m_borderStrong(DS::Colors::borderStrong())
    , m_bodyGradientMid(DS::Colors::bodyGradientMid())
    , m_sidebar(DS::Colors::sidebar())
    , m_rowHover(DS::Colors::rowHover())
    , m_content(DS::Colors::content())
    , m_junkCardBg(DS::Colors::junkCardBg())
    , m_junkCardBorder(DS::Colors::junkCardBorder())
    , m_tintCardBg(DS::Colors::tintCardBg())
    , m_tintCardBorder(DS::Colors::tintCardBorder())
    , m_ringTrack(DS::Colors::ringTrack())
    , m_trafficYellow(DS::Colors::trafficYellow())
    , m_checkboxUncheckedBorder(DS::Colors::checkboxUncheckedBorder())
    , m_accent(DS::Colors::accent())
    , m_highlightCardBg(DS::Colors::highlightCardBg())
    , m_highlightCardBorder(DS::Colors::highlightCardBorder())
{
}

DesignTypography::DesignTypography(QObject* parent)
    : QObject(parent)
{
    // Signal to signal: a language change makes QML read both fonts again. No font is stored here,
    // so there is nothing to refresh first.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, &DesignTypography::changed);
}

QFont DesignTypography::title() const { return DS::Typography::title(); }

QFont DesignTypography::navItem() const { return DS::Typography::navItem(); }

// Both token objects are children of this one, so Qt deletes them with it and the raw pointers
// need no clean-up.
DesignSystem::DesignSystem(QObject* parent)
    : QObject(parent)
    , m_colors(new DesignColors(this))
    , m_typography(new DesignTypography(this))
{
    // Loaded before QML can read symbolFontFamily: that property is CONSTANT, so a binding that
    // saw an empty family would not be told of a later load.
    SymbolTable::loadFont();
    // One signal serves fontFamily and monospaceFamily; the typography object listens for itself.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, &DesignSystem::fontFamilyChanged);
}

// Asked for on each read, so a binding woken by fontFamilyChanged gets the current family.
QString DesignSystem::fontFamily() const { return interfaceFontFamily(); }

QString DesignSystem::monospaceFamily() const { return monospaceFontFamily(); }

QString DesignSystem::symbolFontFamily() const { return SymbolTable::fontFamily(); }

QColor DesignSystem::hex(const QString& text) const { return colorFromHex(text); }

QString DesignSystem::symbol(const QString& name) const { return SymbolTable::glyph(name); }

QFont DesignSystem::font(double points, int weight) const
{
    // QML passes the weight as a plain number, such as 400 for normal; the cast does not check its
    // range.
    return interfaceFont(points, static_cast<QFont::Weight>(weight));
}

}  // namespace hl
