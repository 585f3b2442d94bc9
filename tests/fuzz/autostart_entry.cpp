// Autostart entries as the desktop's folders hold them: the bytes are one entry file, read for
// its effective state and switched off and on in memory, and what switching writes must read
// back the way it was meant (hidden after off, not hidden by "Hidden" after on).
#include "FuzzSupport.h"

#include "platform/XdgAutostart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using hl::platform::DesktopEntry;
    using hl::platform::XdgAutostart;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto entry = DesktopEntry::parse(bytes);
    if (entry)
        XdgAutostart::isHidden(*entry);

    const XdgAutostart::Edit off{{{QStringLiteral("Hidden"), QStringLiteral("true")}}, {}, {}};
    const XdgAutostart::Edit on{{}, {QStringLiteral("Hidden")}, {{QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}}};
    const auto hidden = XdgAutostart::edited(bytes, off);
    const auto shown = XdgAutostart::edited(bytes, on);
    // An edit exists exactly for an entry, and reads back as intended.
    if (hidden.has_value() != entry.has_value() || shown.has_value() != entry.has_value())
        std::abort();
    if (hidden) {
        const auto again = DesktopEntry::parse(*hidden);
        if (!again || !again->hidden())
            std::abort();
    }
    if (shown) {
        const auto again = DesktopEntry::parse(*shown);
        if (!again || again->rawValue(QStringLiteral("Hidden")) || XdgAutostart::isHidden(*again))
            std::abort();
    }
    return 0;
}
