// Per-screen tile colours; several screens share theirs and differ by their figure.
#include "ScreenAccent.h"

#include "DesignTokens.h"

namespace hl::ScreenAccent {
namespace {
// Both pointers refer to string literals, so a Pair can be returned by value and nothing has to be
// freed.
struct Pair {
    const char* glyph;
    const char* tint;
};

// Chosen by case and not by position, so unlike the title table the order of these lines does not
// matter.
Pair pair(Screen screen)
{
    switch (screen) {
    case Screen::overview: return {"#2A6FDB", "#e2ecff"};
    case Screen::scan: return {"#E0653A", "#fff0e6"};
    case Screen::large: return {"#6a4ff0", "#efe9ff"};
    case Screen::dup: return {"#0f9e82", "#e2f7f1"};
    case Screen::uninstall: return {"#e0463a", "#ffe9ec"};
    case Screen::advanced: return {"#2f8fd4", "#e6f5ff"};
    case Screen::security: return {"#1F8A5B", "#e3f6ea"};
    case Screen::privacy: return {"#2f8fd4", "#e6f5ff"};
    case Screen::startup: return {"#d98a1f", "#fdf1dc"};
    case Screen::systemData: return {"#6a4ff0", "#efe9ff"};
    case Screen::diskMap: return {"#0E8FA8", "#E0F4F8"};
    case Screen::performance: return {"#D96B35", "#FFF0E6"};
    case Screen::accessDiagnostics: return {"#287C6F", "#E4F5F1"};
    case Screen::log: return {"#5b6cff", "#e9eafe"};
    case Screen::settings: return {"#5b7cad", "#e8eef7"};
    }
    // Reached just for a value outside the enum, which gets the overview's colours.
    return {"#2A6FDB", "#e2ecff"};
}
}  // namespace

// Takes one half of the pair; tint() takes the other, so a tile's two colours are kept together in
// one line above.
QColor glyph(Screen screen) { return colorFromHex(QLatin1String(pair(screen).glyph)); }

QColor tint(Screen screen) { return colorFromHex(QLatin1String(pair(screen).tint)); }

}  // namespace hl::ScreenAccent
