// An application's executable: thin and universal Mach-O headers or an ELF header, read for
// the processor architectures and the signing state.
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
    hl::fuzz::writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>CFBundleExecutable</key><string>Fuzz</string>"
                        "<key>CFBundleIdentifier</key><string>com.example.fuzz</string>"
                        "</dict></plist>\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    hl::fuzz::writeFile(bundle + QStringLiteral("/Contents/MacOS/Fuzz"),
                        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    hl::AppInspection::inspect(bundle);
    return 0;
}
