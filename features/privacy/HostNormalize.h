// The keys by which browser records are grouped and deleted: the host of a visited URL, the
// host a cookie belongs to, and the record a history URL stands for.
#pragma once

#include "PrivacyModel.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace hl {

namespace HostNormalize {

// The grouping key of one history record and the texts shown for it.
struct HistoryLocation {
    QString key;
    QString title;
    std::optional<QString> subtitle;

    bool operator==(const HistoryLocation&) const = default;
};

// The lower-cased host of a URL; nothing when it does not parse or has no host. A further
// label in front makes another host: subdomains are keys of their own.
std::optional<QString> host(const QString& url);
// The same through the full URL parser alone. host() reads the plain web addresses a browser
// history is made of by itself, many times faster, and must answer alike for every text.
std::optional<QString> hostThroughParser(const QString& url);
// A cookie's host_key without its leading dots, lower-cased; nothing when that is empty.
std::optional<QString> hostFromCookieKey(const QString& hostKey);
// A URL with a host: that host. One with a scheme but no host: the URL itself, titled by its
// file name for a file URL (whose path is then the subtitle). Nothing without a scheme.
std::optional<HistoryLocation> historyLocation(const QString& url);

}  // namespace HostNormalize

namespace PrivacyAggregate {

// One record per distinct host, its count the host's occurrences; most first, then by host.
QList<PrivacyRecord> byHost(Browser browser, PrivacyKind kind, const QStringList& hosts);
// The same from hosts already counted.
QList<PrivacyRecord> byHost(Browser browser, PrivacyKind kind, const QHash<QString, std::int64_t>& counts);

}  // namespace PrivacyAggregate

}  // namespace hl
