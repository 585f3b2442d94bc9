/*
 * Turns JSON objects into length-prefixed frames and reads such frames back from pieces of any
 * size. Incoming bytes go through feed(), which collects the four length bytes, checks them
 * against the cap, then collects the body in the same buffer and hands it to finish(). That step
 * checks the encoding, parses, and searches the result for NUL characters before it publishes the
 * object. A decoder serves one frame: there is no reset, so each message needs a new one.
 */
#include "platform/HelperWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <utility>

namespace hl::platform::HelperWire {

namespace {

bool hasNul(const QString& text)
{
    return text.contains(QChar(u'\0'));
}

// Declared ahead because the two overloads call each other: an object checks its values, and a
// value may be an object again.
bool isClean(const QJsonValue& value, int depth);

bool isClean(const QJsonObject& object, int depth)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (hasNul(it.key()) || !isClean(it.value(), depth + 1))
            return false;
    }
    return true;
}

bool isClean(const QJsonValue& value, int depth)
{
    // Bounds the recursion on nested input. Each level of objects costs two steps, one for the
    // value and one for the object inside it, while a level of arrays costs one.
    if (depth > 1024)
        return false;
    switch (value.type()) {
    case QJsonValue::String:
        return !hasNul(value.toString());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!isClean(element, depth + 1))
                return false;
        }
        return true;
    }
    case QJsonValue::Object:
        return isClean(value.toObject(), depth + 1);
    default:
        return true;
    }
}

}  // namespace

// Writes the length most significant byte first, whatever the host's byte order: a body of 300
// bytes starts with 00 00 01 2c. The length counts the body without its own four bytes.
QByteArray encode(const QJsonObject& object)
{
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const quint32 length = quint32(body.size());
    QByteArray frame;
    frame.reserve(4 + body.size());
    frame.append(char((length >> 24) & 0xff));
    frame.append(char((length >> 16) & 0xff));
    frame.append(char((length >> 8) & 0xff));
    frame.append(char(length & 0xff));
    frame.append(body);
    return frame;
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte tells how many bytes follow, which of its bits belong to the code point,
        // and the smallest code point that needs this length. For e2 82 ac that is two more bytes,
        // a start value of 2 and a minimum of 0x800; the loop below makes it 0x82, then 0x20ac.
        int extra;
        char32_t code;
        char32_t min;
        if ((c & 0xe0) == 0xc0) {
            extra = 1, code = c & 0x1f, min = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2, code = c & 0x0f, min = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3, code = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // n - i still counts the lead byte, so equality already means that one byte is missing.
        // This keeps p[i + k] inside the buffer.
        if (n - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = p[i + k];
            if ((d & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3f);
        }
        // The minimum refuses overlong forms: c0 80 decodes to 0, which is below 0x80.
        if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

Decoder::Decoder(qsizetype cap) : m_cap(cap) {}

qsizetype Decoder::missing() const
{
    if (m_state != State::NeedMore)
        return 0;
    if (m_length < 0)
        return 4 - m_buffer.size();
    return m_length - m_buffer.size();
}

Decoder::State Decoder::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return m_state;
    // A late byte also takes back an object that was already complete, so a caller must not act on
    // a message while more input may follow.
    if (m_state != State::NeedMore) {
        m_state = State::Invalid;
        m_object = {};
        return m_state;
    }
    while (!bytes.isEmpty() && m_state == State::NeedMore) {
        const qsizetype want = missing();
        if (bytes.size() > want && m_length >= 0) {
            // More than the frame holds: the peer sent a second message or garbage.
            m_state = State::Invalid;
            m_buffer.clear();
            return m_state;
        }
        // While the length is unread, at most its missing bytes are taken, and the rest waits for
        // the next turn of the loop. Fed six bytes of a frame with a five-byte body, the first
        // turn takes four, the second two, and missing() then answers 3.
        const qsizetype take = qMin(want, bytes.size());
        m_buffer.append(bytes.first(take));
        bytes = bytes.sliced(take);
        if (m_length < 0 && m_buffer.size() == 4) {
            // Read as unsigned: a plain char of 0x80 or more may be negative and would spoil the
            // sum.
            const auto* b = reinterpret_cast<const unsigned char*>(m_buffer.constData());
            const quint64 length = (quint64(b[0]) << 24) | (quint64(b[1]) << 16)
                                   | (quint64(b[2]) << 8) | quint64(b[3]);
            m_buffer.clear();
            if (length == 0 || length > quint64(m_cap)) {
                m_state = State::Invalid;
                return m_state;
            }
            m_length = qsizetype(length);
            m_buffer.reserve(m_length);
        }
        if (m_length >= 0 && m_buffer.size() == m_length) {
            if (!bytes.isEmpty()) {
                m_state = State::Invalid;
                m_buffer.clear();
                return m_state;
            }
            finish();
        }
    }
    return m_state;
}

void Decoder::finish()
{
    // Takes the body out of the member, so the buffer is released whatever the outcome. The state
    // is set to Invalid up front, which makes each early return below a refusal; only the last
    // line can say Complete.
    const QByteArray body = std::exchange(m_buffer, {});
    m_state = State::Invalid;
    if (!isValidUtf8(body))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    if (!isClean(object, 0))
        return;
    m_object = object;
    m_state = State::Complete;
}

}  // namespace hl::platform::HelperWire
