// Fills interface texts with their values. Stored and translated texts are data, never a C
// format string: only "%@", "%lld", "%%" and the positional forms "%N$@" / "%N$lld" are
// placeholders; anything else after a "%" is copied as written.
#pragma once

#include <QString>
#include <QList>
#include <QStringList>

namespace hl::TextFormat {

// A placeholder without a matching value is left out.
QString fill(const QString& format, const QStringList& values);

// Counts the placeholders (positional ones by their highest index).
int placeholderCount(const QString& format);

// What each value's placeholder is, by the value's index: "@" or "lld", empty for a value the
// format leaves out, "?" for a value it takes as both. Two texts fill alike when these match.
QStringList placeholderKinds(const QString& format);

// The indexes in the values of the counts of a counted text, in the format's order: every
// "%lld", and every "%@" that a counter word follows ("%@ 项", "%@ 个文件"), since stored texts
// hand their numbers over as text.
QList<int> countIndexes(const QString& format);
// The first of them (the count whose number decides a singular form), or -1 when there is none.
int countIndex(const QString& format);

}  // namespace hl::TextFormat
