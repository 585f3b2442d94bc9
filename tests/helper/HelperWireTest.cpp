/*
 * Checks the framing of the helper's messages: four big-endian length bytes, then that many bytes
 * holding one JSON object. Output of the real encoder goes through a decoder first, then
 * hand-built frames probe what the decoder must refuse. A decoder keeps its state from one feed()
 * to the next, so each case starts with a new one; object() and missing() are read after the feed
 * they describe.
 */
#include "platform/HelperWire.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace Wire = hl::platform::HelperWire;
using State = Wire::Decoder::State;

namespace {

// Builds the header by hand instead of with Wire::encode, so that bodies which are no object, or
// no JSON at all, can be framed too. A body of 300 bytes gets the header 00 00 01 2c.
QByteArray frame(const QByteArray& body)
{
    const quint32 n = quint32(body.size());
    QByteArray out;
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return out + body;
}

}  // namespace

TEST(HelperWire, EncodedObjectDecodesByteByByte)
{
    QJsonObject request{{Wire::Key::method, Wire::Method::removeApplication},
                        {Wire::Key::path, QStringLiteral("/Applications/Foo 应用.app")},
                        {Wire::Key::protectedResidualPaths, QJsonArray{QStringLiteral("/a"), QStringLiteral("/b")}}};
    const QByteArray bytes = Wire::encode(request);
    ASSERT_EQ(quint8(bytes[0]), 0);
    // The lowest length byte can stand for the whole length only while the body stays under 256
    // bytes; a longer request here would need all four.
    EXPECT_EQ(qsizetype(quint8(bytes[3])), bytes.size() - 4);  // big-endian length of the body

    Wire::Decoder decoder(Wire::requestCap);
    // Stops one byte short, so that every proper prefix, even one ending inside the header, has to
    // report NeedMore.
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        ASSERT_EQ(decoder.feed(bytes.sliced(i, 1)), State::NeedMore) << "byte " << i;
    ASSERT_EQ(decoder.feed(bytes.sliced(bytes.size() - 1)), State::Complete);
    EXPECT_EQ(decoder.object(), request);
    // Anything after the one frame spoils it.
    EXPECT_EQ(decoder.feed("x"), State::Invalid);
    EXPECT_TRUE(decoder.object().isEmpty());
}

TEST(HelperWire, RefusesFramesThatAreNotOneCleanObject)
{
    // The raw nul case gives its length, 16, because a QByteArray made from the bare literal would
    // end at the nul.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty body", frame("")},
        {"array", frame("[1,2]")},
        {"string", frame("\"ping\"")},
        {"not json", frame("method=ping")},
        {"cut json", frame("{\"method\":\"pi")},
        {"two objects", frame("{}{}")},
        {"escaped nul in value", frame("{\"method\":\"pi\\u0000ng\"}")},
        {"escaped nul in key", frame("{\"me\\u0000thod\":\"ping\"}")},
        {"nul deep in array", frame("{\"a\":[[\"x\\u0000\"]]}")},
        {"raw nul", frame(QByteArray("{\"method\":\"p\0g\"}", 16))},
        {"bad utf-8", frame("{\"path\":\"\xff\xfe\"}")},
        {"overlong slash", frame("{\"path\":\"\xc0\xaf\"}")},
        {"surrogate", frame("{\"path\":\"\xed\xa0\x80\"}")},
        {"cut sequence", frame("{\"path\":\"\xe4\xb8\"}")},
        {"trailing bytes", frame("{}") + "x"},
    };
    for (const auto& c : cases) {
        Wire::Decoder decoder(Wire::requestCap);
        EXPECT_EQ(decoder.feed(c.bytes), State::Invalid) << c.name;
        EXPECT_TRUE(decoder.object().isEmpty()) << c.name;
    }
}

TEST(HelperWire, LengthOverTheCapIsRefusedBeforeTheBody)
{
    Wire::Decoder decoder(Wire::requestCap);
    // 2 MiB announced: refused on the length alone.
    EXPECT_EQ(decoder.feed(QByteArray::fromHex("00200000")), State::Invalid);

    // Exactly the cap is a frame; one more byte is not.
    QByteArray atCap = "{\"k\":\"" + QByteArray(Wire::requestCap - 8, 'a') + "\"}";
    // The wrapping {"k":""} takes 8 bytes, hence the cap less 8 letters; the four header bytes do
    // not count towards the cap.
    ASSERT_EQ(atCap.size(), Wire::requestCap);
    Wire::Decoder fits(Wire::requestCap);
    EXPECT_EQ(fits.feed(frame(atCap)), State::Complete);
    Wire::Decoder over(Wire::requestCap);
    // A trailing space is legal JSON, so only the length can make this frame invalid.
    EXPECT_EQ(over.feed(frame(atCap + " ")), State::Invalid);

    // A cut frame stays incomplete, and says how much it still needs.
    Wire::Decoder cut(Wire::replyCap);
    EXPECT_EQ(cut.feed(frame("{\"reply\":\"3\"}").chopped(3)), State::NeedMore);
    // The body has 13 bytes and the frame 17; 14 were fed, which leaves 3.
    EXPECT_EQ(cut.missing(), 3);
}

TEST(HelperWire, Utf8Validation)
{
    EXPECT_TRUE(Wire::isValidUtf8("plain"));
    EXPECT_TRUE(Wire::isValidUtf8("\xe5\xba\x94\xf0\x9f\x98\x80"));  // 应 and an emoji
    EXPECT_TRUE(Wire::isValidUtf8("\xf4\x8f\xbf\xbf"));              // U+10FFFF
    EXPECT_FALSE(Wire::isValidUtf8("\xf4\x90\x80\x80"));             // above U+10FFFF
    EXPECT_FALSE(Wire::isValidUtf8("\xe0\x80\xaf"));                 // overlong
    EXPECT_FALSE(Wire::isValidUtf8("\x80"));                         // stray continuation
    EXPECT_FALSE(Wire::isValidUtf8("\xf0\x9f\x98"));                 // cut at the end
}
