// The os-release file that names an unlabelled start-up volume: the bytes are the file, read
// through the same path setting the program uses.
#include "FuzzSupport.h"

#include "core/DiskInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
QString releaseFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    releaseFile = hl::fuzz::home() + QStringLiteral("/os-release");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    hl::fuzz::writeFile(releaseFile, bytes);
    const QString name = hl::DiskInfo::displayName(QString(), QStringLiteral("/"), releaseFile);
    // A name is never blank: the mount point stands in for a file without one.
    if (name.trimmed().isEmpty() || name != name.trimmed())
        std::abort();
    hl::DiskInfo::prettyName(bytes);
    return 0;
}
