// Names and paths written into one-line records (the helper's log, stored activity texts) may
// hold anything a file name may: a line break would split the record and forge the next one.
#pragma once

#include <QString>

namespace hl::TextEscape {

// `text` with every control character written out visibly: "\n", "\r", "\t", other C0 and C1
// controls and DEL as "\xHH", the Unicode line and paragraph separators as "\u2028" and
// "\u2029". Everything else, backslashes included, stays as it is.
QString controls(const QString& text);

}  // namespace hl::TextEscape
