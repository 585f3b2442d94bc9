// Text order that reads runs of digits as numbers ("file2" before "file10", "1.10" after "1.9").
#pragma once

#include <QString>

namespace hl {

// Negative, zero or positive. Digit runs compare by value, of any length and with leading
// zeros ignored; other characters one by one, by code point, optionally case-folded.
int naturalCompare(const QString& a, const QString& b, Qt::CaseSensitivity caseSensitivity);

}  // namespace hl
