// What `systemctl show --property=LoadState,UnitFileState` printed for the root helper's socket
// unit, decoded as the process runner decodes it, read into a service state.
#include "FuzzSupport.h"

#include "core/BoundedProcessRunner.h"
#include "platform/HelperServiceManager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The status read caps its output at 64 KiB.
    constexpr std::size_t cap = 64 * 1024;
    const bool truncated = size > cap;
    const QString output = hl::BoundedProcessRunner::decodeOutput(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(truncated ? cap : size)), truncated);
    const auto state = hl::platform::SystemdHelperServiceManager::parseShowOutput(output);
    (void)state.text();
    return 0;
}
