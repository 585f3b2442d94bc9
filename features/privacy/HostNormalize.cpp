// Hosts and history locations of browser records.
#include "HostNormalize.h"

#include <QUrl>

#include <algorithm>

namespace hl {

std::optional<QString> HostNormalize::host(const QString& url)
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
