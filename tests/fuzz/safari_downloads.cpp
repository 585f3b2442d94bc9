// Safari's Downloads.plist as the privacy scan reads it and its clean rewrites it: the bytes
// are the file; its entries are keyed, the first of them removed, and the rest read back.
#include "FuzzSupport.h"

#include "features/privacy/SafariStore.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {
QString plist;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDir().mkpath(hl::fuzz::home() + QStringLiteral("/Library/Safari"));
    plist = hl::fuzz::home() + QStringLiteral("/Library/Safari/Downloads.plist");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    fuzz::writeFile(plist, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QList<PrivacyRecord> records = SafariStore::readDownloads(plist, fuzz::home());
    if (records.isEmpty())
        return 0;
    if (SafariStore::deleteDownloads(plist, {records.first().key}, fuzz::home()))
        return 0;
    // What was written must read again, without the removed entry.
    const auto again = SafariStore::loadDownloads(plist, fuzz::home());
    if (!again.ok())
        __builtin_trap();
    for (const QVariant& entry : again.value().entries)
        if (SafariStore::downloadKey(entry) == records.first().key)
            __builtin_trap();
    return 0;
}
