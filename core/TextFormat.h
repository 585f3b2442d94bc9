// Fills interface texts with their values. Stored and translated texts are data, never a C
// format string: only "%@", "%lld", "%%" and the positional forms "%N$@" / "%N$lld" are
// placeholders; anything else after a "%" is copied as written.
#pragma once

#include <QString>
#include <QStringList>

namespace hl::TextFormat {

// A placeholder without a matching value is left out.
QString fill(const QString& format, const QStringList& values);

// Counts the placeholders (positional ones by their highest index).
int placeholderCount(const QString& format);

// The index in the values of the one filling the first "%lld" (the count a counted text is
// about), or -1 when the format has none.
int countIndex(const QString& format);

}  // namespace hl::TextFormat
