// The palette and the two named fonts of the interface, and hexadecimal colour literals.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

namespace hl {

// "#RRGGBB" or "#RRGGBBAA" (one leading '#' optional). Never fails: text that is not hex
// reads as far as it goes, and a text of any length other than eight is taken as RRGGBB.
QColor colorFromHex(const QString& text);

// The families that stand in for the system font in a language, first choice first: the
// language's own CJK face, or a Latin/Cyrillic face with the Chinese face behind it.
QStringList interfaceFontFamilies(const QString& languageCode);
// The same for the language in force.
QStringList interfaceFontFamilies();
// One family name that stands for them all, for a view that can name only one (QML's
// font.family): the face itself where there is one, else a name Qt takes their faces for, in
// order, so the Han characters of a Latin text ("~/文档" in English) come from the language's
// CJK face and never from the system's fallback, which follows the process locale.
QString interfaceFontFamily(const QString& languageCode);
// The same for the language in force.
QString interfaceFontFamily();
// The family of monospaced texts (paths, values) in a language: a monospaced Latin face with
// the language's CJK face (the one interfaceFontFamilies ends with) behind it for Han
// characters, whatever the process locale.
QString monospaceFontFamily(const QString& languageCode);
// The same for the language in force.
QString monospaceFontFamily();
// Sets the application font to the interface families of the language in force and keeps
// it there at every switch, where it also has Qt look up anew the faces behind each face (the
// CJK face of the monospaced family). Once per process, needs the QGuiApplication, and must
// come before anything else follows the language, so that the views rebuilt in a new language
// find the new faces.
void installInterfaceFonts();
// A font of the language in force whose pixel height equals `points` (the design is drawn
// at one pixel per point).
QFont interfaceFont(double points, QFont::Weight weight);

namespace DS {
namespace Colors {
const QColor& brand();
const QColor& brandGradientStart();
const QColor& brandGradientEnd();
const QColor& ember();
const QColor& emberGradientStart();
const QColor& emberGradientEnd();
const QColor& scanGradientStart();
const QColor& success();
const QColor& danger();
const QColor& textPrimary();
const QColor& textSecondary();
const QColor& textSecondary2();
const QColor& textMuted();
const QColor& textMuted2();
const QColor& textFaint();
const QColor& border();
const QColor& border2();
const QColor& border3();
const QColor& border4();
const QColor& borderStrong();
const QColor& bodyGradientMid();
const QColor& sidebar();
const QColor& rowHover();
const QColor& content();
const QColor& junkCardBg();
const QColor& junkCardBorder();
const QColor& tintCardBg();
const QColor& tintCardBorder();
const QColor& ringTrack();
const QColor& trafficYellow();
const QColor& checkboxUncheckedBorder();
const QColor& accent();
const QColor& highlightCardBg();
const QColor& highlightCardBorder();
}  // namespace Colors

namespace Typography {
QFont title();
QFont navItem();
}  // namespace Typography
}  // namespace DS

}  // namespace hl
