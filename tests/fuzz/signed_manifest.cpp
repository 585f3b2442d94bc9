// The signed manifest of a rule download, then the check of a payload against it.
#include "rules/SignedContentVerifier.h"
#include "rules/SignedFetch.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    // The download stops at the manifest cap.
    if (qint64(size) > SignedFetch::manifestLimit)
        return 0;
    const auto manifest = SignatureManifest::decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!manifest)
        return 0;
    // Any well-formed key: the signature texts are decoded and checked against it.
    static const QString key = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    SignedContentVerifier::verify(*manifest, QByteArrayLiteral("{}"), SignedContentKind::Junk, key);
    return 0;
}
