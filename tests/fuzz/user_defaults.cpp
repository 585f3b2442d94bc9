// The defaults file read at start, whatever another writer or a damaged disk left in it. A
// file that does not read is set aside; it is removed again so each run starts clean.
#include "FuzzSupport.h"

#include "platform/UserDefaults.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {
QString folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = hl::fuzz::home() + QStringLiteral("/Library/Preferences");
    QDir().mkpath(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = folder + QStringLiteral("/app.qtz.Harrowlight.plist");
    hl::fuzz::writeFile(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    {
        hl::platform::UserDefaults defaults(path);
        defaults.value(QStringLiteral("language"));
    }
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
    return 0;
}
