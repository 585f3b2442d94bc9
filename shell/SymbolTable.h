// System symbol names used by the views, drawn as glyphs of the Material Icons font.
#pragma once

#include <QString>
#include <QStringList>

namespace hl::SymbolTable {

// Where Debian's fonts-material-design-icons-iconfont puts the font.
inline constexpr const char* fontPath =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Registers the font with the application once; true when its family is available.
bool loadFont();
// The font's family name once loaded, else empty.
QString fontFamily();

// The glyph (one character) for a symbol name; empty for a name the table lacks.
QString glyph(const QString& symbolName);
// The Material Icons code point of a symbol name, 0 when unknown.
char32_t codePoint(const QString& symbolName);
// Every symbol name the table knows.
QStringList names();

}  // namespace hl::SymbolTable
