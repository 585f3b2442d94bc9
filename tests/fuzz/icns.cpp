// An application's icon file: the icns table read to pick the one picture drawn.
#include "FuzzSupport.h"

#include "features/uninstall/IcnsEntries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<hl::Icns::Entry> entries = hl::Icns::entries(bytes);
    qsizetype total = 0;
    for (const hl::Icns::Entry& e : entries) {
        // Every entry lies within the input: touch its first and last byte.
        if (e.length > 0)
            total += bytes.at(e.offset) + bytes.at(e.offset + e.length - 1);
    }
    const qsizetype best = hl::Icns::closest(entries, int(size % 2048));
    if (best >= entries.size())
        __builtin_trap();
    return total == -1;
}
