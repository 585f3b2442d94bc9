#include "InterfaceNumbers.h"

#include "LocalizationManager.h"

namespace hl::InterfaceNumbers {

QLocale locale(const QString& languageCode) { return QLocale(languageCode); }

namespace {

// Whether a language groups digits only from five on ("1234" but "12.345", as Spanish and
// Polish do): Qt 6.4 then leaves out the first separator of longer numbers too ("1234.567").
bool groupsFromFiveDigits(const QLocale& style)
{
    return !style.toString(1234).contains(style.groupSeparator()) && style.toString(12345).contains(style.groupSeparator());
}

}  // namespace

QString count(qint64 n, const QString& languageCode)
{
    const QLocale style = locale(languageCode);
    if ((n > -10000 && n < 10000) || !groupsFromFiveDigits(style))
        return style.toString(n);
    QLocale plain = style;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString digits = plain.toString(n);
    const qsizetype first = n < 0 ? style.negativeSign().size() : 0;
    for (qsizetype at = digits.size() - 3; at > first; at -= 3)
        digits.insert(at, style.groupSeparator());
    return digits;
}

qint64 readCount(const QString& text, const QString& languageCode, bool* ok)
{
    const QLocale style = locale(languageCode);
    const QString written = text.trimmed();
    qint64 n = style.toLongLong(written, ok);
    if (!*ok)  // Qt reads a long Spanish count only as it writes it ("1234.567")
        n = style.toLongLong(QString(written).remove(style.groupSeparator()), ok);
    if (!*ok)
        n = written.toLongLong(ok);
    return n;
}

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
