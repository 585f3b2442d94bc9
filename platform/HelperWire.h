// The wire between the main program and its root helper: one request and one reply per
// connection, each a 4-byte big-endian length followed by a UTF-8 JSON object.
//
// Both ends read through the same Decoder, so a frame one side refuses the other never sends:
// a length over the reader's cap is refused before any of the body is buffered, and a body that
// is not exactly one JSON object of valid UTF-8 without U+0000 is refused whole.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

namespace hl::platform::HelperWire {

inline constexpr char defaultSocketPath[] = "/run/harrowlight/privileged-helper.sock";
inline constexpr int protocolVersion = 3;
inline constexpr qsizetype replyCap = 1 << 20;
inline constexpr qsizetype requestCap = 256 << 10;

namespace Method {
inline constexpr char ping[] = "ping";
inline constexpr char removeApplication[] = "removeApplication";
inline constexpr char measureOtherUserHomes[] = "measureOtherUserHomes";
}  // namespace Method

namespace Key {
// Requests.
inline constexpr char method[] = "method";
inline constexpr char path[] = "path";
inline constexpr char expectedBundleIdentifier[] = "expectedBundleIdentifier";
inline constexpr char protectedResidualPaths[] = "protectedResidualPaths";
inline constexpr char requestIdentifier[] = "requestIdentifier";
// Replies.
inline constexpr char reply[] = "reply";  // the ping's only key
inline constexpr char status[] = "status";
inline constexpr char requestId[] = "request_id";
inline constexpr char protocolVersion[] = "protocol_version";
inline constexpr char protectedRemovedCount[] = "protected_removed_count";
inline constexpr char protectedAbsentCount[] = "protected_absent_count";
inline constexpr char protectedFailedCount[] = "protected_failed_count";
inline constexpr char errorDomain[] = "error_domain";
inline constexpr char errorCode[] = "error_code";
inline constexpr char bytes[] = "bytes";
inline constexpr char userCount[] = "user_count";
inline constexpr char unreadableCount[] = "unreadable_count";
}  // namespace Key

namespace Status {
inline constexpr char removed[] = "removed";
inline constexpr char alreadyAbsent[] = "alreadyAbsent";
inline constexpr char partial[] = "partial";
inline constexpr char rejected[] = "rejected";
inline constexpr char failed[] = "failed";
inline constexpr char ok[] = "ok";
}  // namespace Status

// The ping's reply text: the protocol version in decimal.
inline constexpr char pingReply[] = "3";

// Length prefix + compact JSON.
QByteArray encode(const QJsonObject& object);

// Reads one frame incrementally. Never buffers more than 4 + cap bytes.
class Decoder {
public:
    explicit Decoder(qsizetype cap);

    enum class State { NeedMore, Complete, Invalid };

    // Invalid: a length over the cap, a body that is not one JSON object, bad UTF-8, U+0000
    // anywhere in a key or a text, or bytes after the frame. Once Complete or Invalid, every
    // further byte makes it Invalid.
    State feed(QByteArrayView bytes);
    State state() const { return m_state; }
    // The frame's object once Complete; empty otherwise.
    QJsonObject object() const { return m_object; }
    // How many more bytes the frame needs (4 while the length is unread); 0 when done.
    qsizetype missing() const;

private:
    void finish();

    qsizetype m_cap;
    qsizetype m_length = -1;  // unknown until the four length bytes are in
    QByteArray m_buffer;
    QJsonObject m_object;
    State m_state = State::NeedMore;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes);

}  // namespace hl::platform::HelperWire
