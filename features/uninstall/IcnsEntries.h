// The table of an icns file (an application's icon at several sizes): which pictures it holds,
// at what side, and where their data lies, so that only the one picture drawn is decoded.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace hl::Icns {

struct Entry {
    QByteArray type;       // the four-letter code, "ic07"
    int pixels = 0;        // the picture's side in pixels
    qsizetype offset = 0;  // where its data starts in the file
    qsizetype length = 0;  // the data's length
};

// The picture entries, in file order; masks, tables of contents and unknown codes are left out.
// Empty when the bytes are no icns file. An entry that claims to run past the end stops the
// table there; nothing is read outside `data`.
QList<Entry> entries(QByteArrayView data);

// The side in pixels of a picture type code; 0 for a code that holds no picture.
int pixelsOf(QByteArrayView type);

// Of `entries`, the smallest not smaller than `wanted` pixels, else the largest; -1 when empty.
qsizetype closest(const QList<Entry>& entries, int wanted);

}  // namespace hl::Icns
