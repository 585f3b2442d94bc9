// Single quoting of shell words.
#include "ShellQuote.h"

namespace hl::ShellQuote {

std::optional<QString> quote(const QString& word)
{
    for (const QChar c : word)
        if (c == QChar(0) || c == u'\n' || c == u'\r')
            return std::nullopt;
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

std::optional<QString> join(const QStringList& words)
{
    QStringList quoted;
    for (const QString& word : words) {
        const auto q = quote(word);
        if (!q)
            return std::nullopt;
        quoted << *q;
    }
    return quoted.join(u' ');
}

}  // namespace hl::ShellQuote
