// The kernel's /proc text files as the process sampler and the memory readers take them: the
// first byte picks the reader, the rest is the file.
#include "FuzzSupport.h"

#include "platform/ProcFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace ProcFiles = hl::platform::ProcFiles;
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 6) {
    case 0: ProcFiles::parseStat(text); break;
    case 1:
        ProcFiles::parseStatusMemoryBytes(text);
        ProcFiles::parseStatusTracerPid(text);
        break;
    case 2: ProcFiles::parseIo(text); break;
    case 3:
        ProcFiles::parseHostCpu(text);
        ProcFiles::parseBootTime(text);
        break;
    case 4: ProcFiles::parseMeminfo(text); break;
    case 5: ProcFiles::parsePressure(text); break;
    }
    return 0;
}
