// URLs and cookie host keys as the privacy records key them: each line of the input is given
// to the history location, the host and the cookie host readers, and all of them are counted.
#include "FuzzSupport.h"

#include "features/privacy/HostNormalize.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList hosts;
    for (const QString& line : text.split(u'\n')) {
        if (const auto location = HostNormalize::historyLocation(line)) {
            // A location always has a key and a title.
            if (location->key.isEmpty() || location->title.isEmpty())
                __builtin_trap();
            hosts << location->key;
        }
        // The quick reading of plain web addresses answers exactly as the full parser.
        const auto host = HostNormalize::host(line);
        if ((host && host->isEmpty()) || host != HostNormalize::hostThroughParser(line))
            __builtin_trap();
        if (const auto cookieHost = HostNormalize::hostFromCookieKey(line)) {
            if (cookieHost->isEmpty() || cookieHost->startsWith(u'.'))
                __builtin_trap();
            hosts << *cookieHost;
        }
    }
    PrivacyAggregate::byHost(Browser::chrome, PrivacyKind::cookies, hosts);
    return 0;
}
