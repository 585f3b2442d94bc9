#include "InterfaceNumbers.h"

#include "LocalizationManager.h"

namespace hl::InterfaceNumbers {

QLocale locale(const QString& languageCode) { return QLocale(languageCode); }

QString count(qint64 n, const QString& languageCode) { return locale(languageCode).toString(n); }

QString count(qint64 n) { return count(n, LocalizationManager::shared().effectiveCode()); }

QString decimal(double value, int decimals, const QString& languageCode)
{
    return locale(languageCode).toString(value, 'f', decimals);
}

QString percent(double value, int decimals, const QString& languageCode)
{
    const QLocale style = locale(languageCode);
    return style.toString(value, 'f', decimals) + style.percent();
}

QString shortTimeFormat(const QString& languageCode)
{
    // The pattern less the day periods outside quotes that the locale data has and Qt's
    // formatter does not know ("B" in "Bh:mm"): it would copy them as they are.
    const QString pattern = locale(languageCode).timeFormat(QLocale::ShortFormat);
    QString kept;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && (c == u'B' || c == u'b'))
            continue;
        kept += c;
    }
    return kept.trimmed();
}

QString shortTime(const QTime& time, const QString& languageCode)
{
    return locale(languageCode).toString(time, shortTimeFormat(languageCode));
}

}  // namespace hl::InterfaceNumbers
