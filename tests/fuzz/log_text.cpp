// Stored activity texts (a key and its arguments joined by U+001F) shown in the language in
// force: English, so the string table and the filling both run.
#include "FuzzSupport.h"

#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "platform/UserDefaults.h"

#include <cstddef>
#include <cstdint>

namespace {
hl::LocalizationManager* manager = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    auto* defaults = new hl::platform::UserDefaults(hl::fuzz::home() + QStringLiteral("/defaults.plist"));
    manager = new hl::LocalizationManager(*defaults, QStringLiteral(HL_SOURCE_DIR "/resources/strings"),
                                          [] { return QStringList{QStringLiteral("en")}; });
    manager->setCode(QStringLiteral("en"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The activity store hands its texts back decoded from UTF-8.
    hl::LogText::loc(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), *manager);
    return 0;
}
