// The icns table: which pictures a file holds and where, whatever the file claims.
#include "features/uninstall/IcnsEntries.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace hl;

namespace {

// Most significant byte first, as icns stores its lengths: 24 becomes 00 00 00 18. The explicit
// size of 4 keeps the zero bytes, which would otherwise end the array early.
QByteArray be32(quint32 v)
{
    char b[4];
    qToBigEndian<quint32>(v, b);
    return QByteArray(b, 4);
}

// The stored length counts the 8-byte entry header too, so "sixteen" with its 7 bytes is written
// as 15. The type must have four characters.
QByteArray entry(const char* type, const QByteArray& data) { return QByteArray(type, 4) + be32(quint32(data.size() + 8)) + data; }

// Without a declared size the header tells the truth, body plus 8. Any value from 0 up is written
// as it is, to make a file that misstates its length.
QByteArray file(const QByteArray& body, qint64 declared = -1)
{
    return QByteArray("icns") + be32(quint32(declared >= 0 ? declared : body.size() + 8)) + body;
}

QStringList types(const QList<Icns::Entry>& entries)
{
    QStringList out;
    for (const Icns::Entry& e : entries)
        out << QString::fromLatin1(e.type) + u':' + QString::number(e.pixels);
    return out;
}

}  // namespace

TEST(IcnsEntries, ListsThePicturesWithinTheFileAlone)
{
    // Starts at byte 8 of the file: "TOC " takes 24 bytes, icp4 15, s8mk 264, ic07 21 and ic10 14.
    // The table and the mask are no pictures and must be stepped over, not listed.
    const QByteArray body = entry("TOC ", QByteArray(16, 't')) + entry("icp4", "sixteen") + entry("s8mk", QByteArray(256, 'm')) +
                            entry("ic07", "one-two-eight") + entry("ic10", "retina");
    const struct {
        const char* name;
        QByteArray data;
        QStringList expected;
    } cases[] = {
        {"whole", file(body), {"icp4:16", "ic07:128", "ic10:1024"}},
        {"not icns", QByteArray("\x89PNG\r\n\x1a\n", 8) + body, {}},
        {"empty", {}, {}},
        {"header only", file({}), {}},
        // The data stops inside the third entry: the table stops before it.
        {"cut short", file(body).left(8 + 24 + 15 + 264 + 10), {"icp4:16"}},
        // The file says it ends after the second entry.
        {"declared shorter", file(body, 8 + 24 + 15), {"icp4:16"}},
        // An entry claiming to be shorter than its own header, or longer than the file.
        {"entry too short", file(entry("icp4", "x") + QByteArray("ic07") + be32(4) + entry("ic08", "y")), {"icp4:16"}},
        {"entry too long", file(entry("icp4", "x") + QByteArray("ic07") + be32(0xffffffffu) + QByteArray(8, 'z')), {"icp4:16"}},
    };
    for (const auto& c : cases) {
        const QList<Icns::Entry> entries = Icns::entries(c.data);
        EXPECT_EQ(types(entries), c.expected) << c.name;
        for (const Icns::Entry& e : entries) {
            // No picture can start before 16: 8 bytes of file header and 8 of its own entry header
            // come first.
            EXPECT_GE(e.offset, 16) << c.name;
            EXPECT_LE(e.offset + e.length, c.data.size()) << c.name;
        }
    }
    const QList<Icns::Entry> whole = Icns::entries(file(body));
    ASSERT_EQ(whole.size(), 3);
    // The offset points past the entry header, so the slice is the picture's data alone.
    EXPECT_EQ(file(body).mid(whole[1].offset, whole[1].length), QByteArray("one-two-eight"));
}

TEST(IcnsEntries, ClosestIsTheSmallestLargeEnoughElseTheLargest)
{
    // Deliberately out of order, so the answer cannot rest on sorting. For 76 the 128 at index 2
    // wins over the nearer 64, which is too small; for 512 nothing is large enough and the 256 at
    // index 0 is taken.
    const QList<Icns::Entry> entries{{"ic08", 256, 0, 0}, {"icp4", 16, 0, 0}, {"ic07", 128, 0, 0}, {"icp6", 64, 0, 0}};
    const struct {
        int wanted;
        qsizetype index;
    } cases[] = {{76, 2}, {128, 2}, {16, 1}, {1, 1}, {65, 2}, {512, 0}, {64, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(Icns::closest(entries, c.wanted), c.index) << c.wanted;
    EXPECT_EQ(Icns::closest({}, 64), -1);
}
