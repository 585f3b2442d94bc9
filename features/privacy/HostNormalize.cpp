// Hosts and history locations of browser records.
#include "HostNormalize.h"

#include <QUrl>

#include <algorithm>

namespace hl {

namespace {

bool isPlainUrlCharacter(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'-': case u'.': case u'_': case u'~': case u':': case u'/': case u'?': case u'#': case u'@':
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')': case u'*': case u'+': case u',':
    case u';': case u'=':
        return true;
    default:
        return false;
    }
}

// The host of an "http" or "https" URL of plain characters whose host is a plain name, or
// nothing when the URL is anything else (then the parser decides). Whatever could make the
// parser refuse the URL or rewrite its host (a percent sign, brackets, user info, a port, an
// address of digits, an international name, empty labels) goes to the parser.
std::optional<QString> plainWebHost(const QString& url)
{
    qsizetype start = 0;
    if (url.startsWith(QLatin1String("https://")))
        start = 8;
    else if (url.startsWith(QLatin1String("http://")))
        start = 7;
    else
        return std::nullopt;
    int hashes = 0;
    for (const QChar c : url) {
        if (!isPlainUrlCharacter(c.unicode()))
            return std::nullopt;
        hashes += c == u'#';
    }
    if (hashes > 1)
        return std::nullopt;
    qsizetype end = start;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#')
        ++end;
    const QStringView name = QStringView(url).mid(start, end - start);
    // Names too long for the DNS the parser refuses.
    if (name.isEmpty() || name.size() > 253 || name.front() == u'.' || name.back() == u'.')
        return std::nullopt;
    qsizetype labelStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != u'.') {
            const char16_t c = name[i].unicode();
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'))
                return std::nullopt;
            continue;
        }
        const QStringView label = name.mid(labelStart, i - labelStart);
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-'
            || label.startsWith(QLatin1String("xn--"), Qt::CaseInsensitive))
            return std::nullopt;
        labelStart = i + 1;
    }
    // The last label starting with a digit may make the whole an address the parser rewrites.
    const QStringView last = name.mid(name.lastIndexOf(u'.') + 1);
    if (last.front().isDigit())
        return std::nullopt;
    return name.toString().toLower();
}

}  // namespace

std::optional<QString> HostNormalize::host(const QString& url)
{
    if (auto plain = plainWebHost(url))
        return plain;
    return hostThroughParser(url);
}

std::optional<QString> HostNormalize::hostThroughParser(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    const QString host = parsed.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return std::nullopt;
    return host.toLower();
}

std::optional<QString> HostNormalize::hostFromCookieKey(const QString& hostKey)
{
    qsizetype start = 0;
    while (start < hostKey.size() && hostKey.at(start) == u'.')
        ++start;
    if (start == hostKey.size())
        return std::nullopt;
    return hostKey.mid(start).toLower();
}

std::optional<HostNormalize::HistoryLocation> HostNormalize::historyLocation(const QString& url)
{
    if (const auto h = host(url))
        return HistoryLocation{*h, *h, std::nullopt};
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return std::nullopt;
    if (parsed.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        const QString path = parsed.path(QUrl::FullyDecoded);
        const QString name = parsed.fileName(QUrl::FullyDecoded);
        return HistoryLocation{url, name.isEmpty() ? url : name, path.isEmpty() ? url : path};
    }
    return HistoryLocation{url, url, std::nullopt};
}

QList<PrivacyRecord> PrivacyAggregate::byHost(Browser browser, PrivacyKind kind, const QStringList& hosts)
{
    QHash<QString, std::int64_t> counts;
    for (const QString& host : hosts)
        ++counts[host];
    return byHost(browser, kind, counts);
}

QList<PrivacyRecord> PrivacyAggregate::byHost(Browser browser, PrivacyKind kind, const QHash<QString, std::int64_t>& counts)
{
    QList<PrivacyRecord> records;
    records.reserve(counts.size());
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        records << PrivacyRecord{browser, kind, it.key(), it.key(), std::nullopt, it.value()};
    std::sort(records.begin(), records.end(), [](const PrivacyRecord& a, const PrivacyRecord& b) {
        if (a.relatedCount != b.relatedCount)
            return a.relatedCount > b.relatedCount;
        return a.key < b.key;
    });
    return records;
}

}  // namespace hl
