// Texts stored for later display (activity records): a format key and its arguments joined
// with U+001F, localized in the language in force each time they are shown.
#pragma once

#include <QString>
#include <QStringList>

namespace hl {
class LocalizationManager;

namespace LogText {

inline constexpr QChar sep = QChar(0x1F);

// The stored form of `key` filled later with `arguments` (each fills one "%@"); control
// characters in an argument are stored escaped ("\n"), the separator as U+FFFD.
QString make(const QString& key, const QStringList& arguments = {});
// Stored form → display text; a text without separator is localized and not formatted.
QString loc(const QString& stored);
QString loc(const QString& stored, const LocalizationManager& manager);

}  // namespace LogText
}  // namespace hl
