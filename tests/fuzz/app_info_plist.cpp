// An application's Info.plist, read through its bundle folder as the app list and the
// uninstaller inspect it.
#include "FuzzSupport.h"

#include "core/AppInspection.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {
QString bundle;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    bundle = hl::fuzz::home() + QStringLiteral("/Applications/Fuzz.app");
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    // The executable most seeds name, so the whole inspection runs on them.
    hl::fuzz::writeFile(bundle + QStringLiteral("/Contents/MacOS/Fuzz"), QByteArray("\xCF\xFA\xED\xFE", 4));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    hl::fuzz::writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    hl::AppInspection::inspect(bundle);
    return 0;
}
