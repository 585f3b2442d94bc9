#include "LogText.h"

#include "LocalizationManager.h"
#include "TextEscape.h"

namespace hl::LogText {

QString make(const QString& key, const QStringList& arguments)
{
    QString out = key;
    // An argument holding the separator (a file name may) would split into two arguments
    // when shown, cutting the text; it is written as the replacement character instead. Other
    // control characters (a line break) are written out, so a record stays one line.
    for (const QString& argument : arguments)
        out += sep + TextEscape::controls(QString(argument).replace(sep, QChar(QChar::ReplacementCharacter)));
    return out;
}

QString loc(const QString& stored, const LocalizationManager& manager)
{
    QStringList parts = stored.split(sep);
    const QString key = parts.takeFirst();
    if (parts.isEmpty())
        return manager.localized(key);
    // Through the formatter, so a stored count of 1 reads with its singular like a fresh text.
    return manager.format(key, parts);
}

QString loc(const QString& stored) { return loc(stored, LocalizationManager::shared()); }

}  // namespace hl::LogText
