// The update feed (RSS) as the updater reads it after its capped download.
#include "rules/UpdaterController.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The feed download's cap.
    if (qint64(size) > hl::UpdateFeed::byteLimit)
        return 0;
    bool malformed = false;
    hl::UpdateFeed::newestItem(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &malformed);
    return 0;
}
