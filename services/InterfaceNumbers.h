// Numbers and times as the interface language writes them, whatever the process locale (LANG):
// a French interface started in a German session shows "1 234 567", not "1.234.567", and an
// English one in a C session "1,234,567", beside sizes that already follow the language.
#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

namespace hl::InterfaceNumbers {

// The locale whose number and time style an interface language ("fr", "zh-Hans", "pt-BR") has.
QLocale locale(const QString& languageCode);
// A whole number with the language's digit grouping: "1 234 567" (fr), "1.234.567" (de),
// "1,234,567" (en, zh-Hans).
QString count(qint64 n, const QString& languageCode);
// A count as count() writes it, or plain digits, read back; `ok` tells whether it was one.
qint64 readCount(const QString& text, const QString& languageCode, bool* ok);
// A number with `decimals` fraction digits in the language's style: "14,7" (fr), "14.7" (en).
QString decimal(double value, int decimals, const QString& languageCode);
// A share of a hundred with `decimals` fraction digits and the language's percent sign:
// "14,7%" (fr, de), "14.7%" (en).
QString percent(double value, int decimals, const QString& languageCode);
// A time of day in the language's short style: "15:04", "3:04 PM". Day-period marks that Qt
// cannot write (Taiwan's "B", which it would print as a letter) are left out; without them Qt
// writes the hour on the 24-hour clock ("15:04").
QString shortTime(const QTime& time, const QString& languageCode);
// The pattern of that time, for a text that writes it beside a date.
QString shortTimeFormat(const QString& languageCode);

// The same for the interface language in force.
QString count(qint64 n);

}  // namespace hl::InterfaceNumbers
