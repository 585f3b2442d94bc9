/*
 * Copies a text with its control characters spelled out as visible escapes, or hands it back
 * unchanged when it has none.
 */
#include "TextEscape.h"

#include <algorithm>

namespace hl::TextEscape {

QString controls(const QString& text)
{
    const auto needs = [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; };
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return needs(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!needs(u)) {
            out += c;
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else if (u < 0x100) {
            // Two hex digits, zero-padded and lower case: 0x07 becomes "\x07", 0x9F "\x9f".
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        } else {
            // Only U+2028 and U+2029 get here, the sole characters above 0xFF that `needs`
            // accepts.
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

}  // namespace hl::TextEscape
