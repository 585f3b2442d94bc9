// Checks a downloaded rule pack against its manifest: SHA-256 digest, the payload signature and
// the signature that binds kind and version to the payload (Ed25519 through OpenSSL).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace hl {

enum class SignedContentKind { Junk, Threat, Vendor, RuntimeConfig };
// The name written into the version-bound signed message.
QString signedContentKindName(SignedContentKind kind);
// The highest version a manifest may announce without the version-bound signature.
qint64 firstGenerationVersionCeiling(SignedContentKind kind);

struct SignatureManifest {
    qint64 version = 0;
    QString url;
    QString sha256;
    QString signature;
    // Empty counts as absent.
    std::optional<QString> signatureV2;

    static std::optional<SignatureManifest> decode(const QByteArray& bytes);
};

namespace SignedContentVerifier {

enum class Failure { HashMismatch, SignatureMismatch, VersionSignatureMissing, VersionSignatureMismatch };

// The constant first line of the version-bound message (30 bytes with its line feed); the
// signing side writes exactly the same.
inline constexpr char v2Header[] = "HARROWLIGHT-SIGNED-CONTENT-V2\n";
static_assert(sizeof(v2Header) - 1 == 30);

QString sha256Hex(const QByteArray& data);
QByteArray v2Message(SignedContentKind kind, qint64 version, const QString& sha256);
// Standard Base64 only: no whitespace, no URL alphabet, padding required.
std::optional<QByteArray> decodeBase64Strict(const QString& text);
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);
// Nothing when the payload is accepted.
std::optional<Failure> verify(const SignatureManifest& manifest, const QByteArray& payload, SignedContentKind kind,
                              const QString& publicKeyBase64);

}  // namespace SignedContentVerifier
}  // namespace hl
