// Single quoting of shell words.
#include "ShellQuote.h"

namespace hl::ShellQuote {

std::optional<QString> quote(const QString& word)
{
    for (const QChar c : word)
        if (c == QChar(0) || c == u'\n' || c == u'\r')
            return std::nullopt;
    QString quoted = word;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens the string again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

std::optional<QString> join(const QStringList& words)
{
    QStringList quoted;
    for (const QString& word : words) {
        // One refused word refuses the whole line, so the caller never gets a command with an
        // argument missing.
        const auto q = quote(word);
        if (!q)
            return std::nullopt;
        quoted << *q;
    }
    return quoted.join(u' ');
}

std::optional<QByteArray> readWord(const QByteArray& text, qsizetype pos)
{
    // Stays empty, which is not the same as none, when `pos` starts at a blank or at the end.
    QByteArray word;
    while (pos < text.size()) {
        const char c = text.at(pos);
        if (c == ' ' || c == '\t')
            break;
        if (c == '\'') {
            const qsizetype end = text.indexOf('\'', pos + 1);
            if (end < 0)
                return std::nullopt;
            word += text.mid(pos + 1, end - pos - 1);
            pos = end + 1;
        } else if (c == '"') {
            ++pos;
            for (;;) {
                if (pos >= text.size())
                    return std::nullopt;
                const char d = text.at(pos);
                if (d == '"')
                    break;
                // Inside double quotes only these lose their meaning to a backslash.
                if (d == '\\' && pos + 1 < text.size()
                    && QByteArrayView("$`\"\\").contains(text.at(pos + 1))) {
                    word += text.at(pos + 1);
                    pos += 2;
                    continue;
                }
                // A backslash before some other character ends up here and is kept: "a\n" gives a,
                // backslash, n.
                word += d;
                ++pos;
            }
            ++pos;
        } else if (c == '\\') {
            if (pos + 1 < text.size())
                word += text.at(pos + 1);
            // A backslash as the last byte adds nothing; `pos` then passes the end by one, which
            // the loop condition takes as finished.
            pos += 2;
        } else {
            word += c;
            ++pos;
        }
    }
    return word;
}

}  // namespace hl::ShellQuote
