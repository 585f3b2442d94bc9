// Digest and signature checks of signed downloads.
#include "SignedContentVerifier.h"

#include "JsonFields.h"

#include <openssl/evp.h>

#include <memory>

namespace hl {

// Decides whether a downloaded payload matches its manifest. The manifest is decoded first;
// verify() then hashes the payload, checks the payload signature and finally the signature over
// kind, version and digest, stopping at the first failure. Manifests up to a fixed version per
// kind may lack that last signature. The names returned here are part of the signed bytes, so
// changing one invalidates the existing version signatures of that kind.
QString signedContentKindName(SignedContentKind kind)
{
    switch (kind) {
    case SignedContentKind::Junk: return QStringLiteral("junk");
    case SignedContentKind::Threat: return QStringLiteral("threat");
    case SignedContentKind::Vendor: return QStringLiteral("vendor");
    case SignedContentKind::RuntimeConfig: return QStringLiteral("runtime-config");
    }
    return {};
}

// Indexed by enumerator value: Junk 3, Threat 6, Vendor 4, RuntimeConfig 5. A new or moved kind
// needs its number at the same position, or the lookup reads the wrong entry or past the end.
qint64 firstGenerationVersionCeiling(SignedContentKind kind)
{
    static constexpr qint64 ceilings[] = {3, 6, 4, 5};
    return ceilings[static_cast<int>(kind)];
}

// Only checks that the fields can be read. Whether the URL, digest and signatures are usable is
// decided later by the fetch and by verify().
std::optional<SignatureManifest> SignatureManifest::decode(const QByteArray& bytes)
{
    const auto object = JsonFields::parseObject(bytes);
    if (!object)
        return std::nullopt;
    SignatureManifest m;
    if (!JsonFields::integer(*object, QStringLiteral("version"), m.version)
        || !JsonFields::string(*object, QStringLiteral("url"), m.url)
        || !JsonFields::string(*object, QStringLiteral("sha256"), m.sha256)
        || !JsonFields::string(*object, QStringLiteral("signature"), m.signature)
        || !JsonFields::optionalString(*object, QStringLiteral("signatureV2"), m.signatureV2))
        return std::nullopt;
    return m;
}

namespace SignedContentVerifier {

// Gives 64 lowercase hex digits, or an empty string if OpenSSL fails; verify() treats the empty
// string as a mismatch.
QString sha256Hex(const QByteArray& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// Must match the signed bytes exactly. For Threat, version 7, the header is followed by "threat",
// "7" and the digest, each but the last ending in a line feed: 30 + 7 + 2 + 64 = 103 bytes.
QByteArray v2Message(SignedContentKind kind, qint64 version, const QString& sha256)
{
    QByteArray message(v2Header);
    message += signedContentKindName(kind).toUtf8() + '\n';
    message += QByteArray::number(version) + '\n';
    message += sha256.toLower().toUtf8();
    return message;
}

std::optional<QByteArray> decodeBase64Strict(const QString& text)
{
    // "QUI=" passes this test, while the unpadded "QUI" stops here. An empty text passes and
    // decodes to nothing, which callers catch by size.
    if (text.size() % 4 != 0)
        return std::nullopt;
    int padding = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'=') {
            ++padding;
            continue;
        }
        // Data after padding, or a character outside the standard alphabet.
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'/';
        if (padding > 0 || !alphabet)
            return std::nullopt;
    }
    if (padding > 2)
        return std::nullopt;
    // The loop has let only ASCII through, so the conversion to Latin-1 loses nothing.
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // The sizes of a raw Ed25519 key and signature. The key size must be settled first, since 32
    // bytes are read through the pointer below.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
        EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL requires a null digest type
    // and the one-shot verify call for it.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a valid signature. Zero is a mismatch and a negative value an error, so the
    // result must not be used as a plain truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size()))
        == 1;
}

std::optional<Failure> verify(const SignatureManifest& manifest, const QByteArray& payload, SignedContentKind kind,
                              const QString& publicKeyBase64)
{
    // Computed from the received bytes and used again in the version-bound message, so that
    // signature covers this very payload.
    const QString digest = sha256Hex(payload);
    if (digest.isEmpty() || digest.compare(manifest.sha256, Qt::CaseInsensitive) != 0)
        return Failure::HashMismatch;

    const auto key = decodeBase64Strict(publicKeyBase64);
    if (!key || key->size() != 32)
        return Failure::SignatureMismatch;

    // The payload signature is required even when the version-bound one is present.
    const auto signature = decodeBase64Strict(manifest.signature);
    if (!signature || !verifyEd25519(*key, payload, *signature))
        return Failure::SignatureMismatch;

    // Once present, this signature decides: a bad one is refused even for a version under the
    // ceiling. An empty string goes on to the ceiling test.
    if (manifest.signatureV2 && !manifest.signatureV2->isEmpty()) {
        const auto signatureV2 = decodeBase64Strict(*manifest.signatureV2);
        if (!signatureV2 || !verifyEd25519(*key, v2Message(kind, manifest.version, digest), *signatureV2))
            return Failure::VersionSignatureMismatch;
        return std::nullopt;
    }
    // For Junk, version 3 is accepted without the version signature and version 4 is refused.
    if (manifest.version > firstGenerationVersionCeiling(kind))
        return Failure::VersionSignatureMissing;
    return std::nullopt;
}

}  // namespace SignedContentVerifier
}  // namespace hl
