// What a caller sends the root helper: bytes read off its socket in pieces, decoded into one
// frame, then read as a request, as the helper's server does.
#include "FuzzSupport.h"

#include "helper/Service.h"
#include "helper/TargetValidation.h"
#include "platform/HelperWire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Wire = hl::platform::HelperWire;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The first byte picks the piece size, so frames split anywhere are tried.
    const qsizetype piece = size ? qsizetype(data[0] % 17) + 1 : 1;
    Wire::Decoder decoder(Wire::requestCap);
    auto state = Wire::Decoder::State::NeedMore;
    for (qsizetype at = 1; at < bytes.size() && state == Wire::Decoder::State::NeedMore; at += piece)
        state = decoder.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    if (state != Wire::Decoder::State::Complete)
        return 0;
    const auto request = hl::helper::Request::parse(decoder.object());
    if (request) {
        (void)hl::helper::TargetValidation::isRequestIdentifier(request->requestIdentifier);
        (void)hl::helper::TargetValidation::isSafeBundleIdentifier(request->expectedBundleIdentifier);
        (void)hl::helper::TargetValidation::isProtectedBundleIdentifier(request->expectedBundleIdentifier);
    }
    (void)Wire::encode(decoder.object());
    return 0;
}
