// The per-screen colours of the icon tiles in the sidebar and on the overview's cards.
#pragma once

#include "Screen.h"

#include <QColor>

namespace hl::ScreenAccent {

QColor glyph(Screen screen);
QColor tint(Screen screen);

}  // namespace hl::ScreenAccent
