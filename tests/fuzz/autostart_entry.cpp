// Autostart entries as the desktop's folders hold them: the bytes are one entry file, read for its
// effective state, made into a startup item as the user's own entry and as a system entry the
// user switched off, and switched off and on in memory; what switching writes must read back the
// way it was meant (hidden after off, not hidden by "Hidden" after on).
#include "FuzzSupport.h"

#include "features/startup/LaunchItems.h"
#include "platform/XdgAutostart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    using platform::DesktopEntry;
    using platform::XdgAutostart;
    fuzz::home();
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
    if (!entry)
        return 0;

    platform::AutostartEntry own;
    own.id = QStringLiteral("x.desktop");
    own.userPath = QStringLiteral("/home/u/.config/autostart/x.desktop");
    own.user = entry;
    LaunchItems::autostartItem(own, {}, {own.id}, {});

    // A system entry the user's copy switched off is never listed as on.
    platform::AutostartEntry system = own;
    system.systemPath = QStringLiteral("/etc/xdg/autostart/x.desktop");
    system.system = entry;
    system.user = DesktopEntry::parse(*hidden);
    if (!system.hidden())
        std::abort();
    const QSet<QString> disabled{system.id};
    if (const auto item = LaunchItems::autostartItem(system, disabled, {}, {}); item && item->isEffectivelyEnabled())
        std::abort();
    return 0;
}
