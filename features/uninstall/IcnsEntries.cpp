/*
 * Walks an icns file's records, each a four-byte code and a big-endian length, without decoding a
 * picture. The walk keeps the records whose code has a known pixel size, and a separate choice by
 * size works on that list. No state is shared, and offsets count from the start of the bytes
 * passed in.
 */
#include "IcnsEntries.h"

#include <QtEndian>

namespace hl::Icns {

int pixelsOf(QByteArrayView type)
{
    struct Code {
        const char* code;
        int pixels;
    };
    // The retina codes ("ic11": 16 at twice the density) count their real pixels.
    static constexpr Code codes[] = {
        {"icp4", 16}, {"icp5", 32}, {"icp6", 64},  {"ic07", 128}, {"ic08", 256},  {"ic09", 512},
        {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}, {"is32", 16},
        {"il32", 32}, {"ih32", 48},  {"it32", 128}, {"ic04", 16}, {"ic05", 32},
    };
    for (const Code& c : codes)
        if (type == QByteArrayView(c.code, 4))
            return c.pixels;
    return 0;
}

QList<Entry> entries(QByteArrayView data)
{
    QList<Entry> out;
    constexpr qsizetype header = 8;
    if (data.size() < header || data.first(4) != QByteArrayView("icns", 4))
        return out;
    // The file's own length bounds the table when it is shorter than the data.
    const qsizetype declared = qsizetype(qFromBigEndian<quint32>(data.data() + 4));
    // A declared length under 8 leaves the loop below nothing to read.
    const qsizetype end = std::min(data.size(), declared);
    qsizetype at = header;
    while (end - at >= header) {
        const QByteArrayView type = data.sliced(at, 4);
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(data.data() + at + 4));
        // The length includes the 8-byte header, so a smaller one, such as 0, would keep the walk
        // from advancing. Entries already found are kept.
        if (length < header || length > end - at)
            break;
        if (const int pixels = pixelsOf(type); pixels > 0)
            out.append({type.toByteArray(), pixels, at + header, length - header});
        at += length;
    }
    return out;
}

qsizetype closest(const QList<Entry>& entries, int wanted)
{
    qsizetype best = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (best < 0) {
            best = i;
            continue;
        }
        const int p = entries[i].pixels;
        const int b = entries[best].pixels;
        const bool large = p >= wanted;
        const bool bestLarge = b >= wanted;
        // Strict comparisons keep the earlier of equal sizes. For 48 wanted among 32, 128, 64: 128
        // replaces 32, then 64 replaces 128.
        if ((large && (!bestLarge || p < b)) || (!large && !bestLarge && p > b))
            best = i;
    }
    return best;
}

}  // namespace hl::Icns
