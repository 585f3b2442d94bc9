// simctl's JSON listings: unavailable devices and simulator runtimes.
#include "ToolOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl::ToolCleanups;
    const QByteArray json = hl::fuzz::toolOutput(data, size).toUtf8();
    parseUnavailableDevices(json);
    parseRuntimes(json);
    return 0;
}
