// Desktop entries as installed applications and autostart entries carry them: the bytes are
// one entry, read through every accessor and its Exec split and filled.
#include "FuzzSupport.h"

#include "platform/DesktopEntry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using hl::platform::DesktopEntry;
    const auto entry = DesktopEntry::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!entry)
        return 0;
    for (const QString& group : entry->groups()) {
        for (const QString& key : entry->keys(group)) {
            entry->string(key, group);
            entry->boolean(key, group);
            entry->stringList(key, group);
        }
    }
    const QString name = entry->name(QStringLiteral("sr_YU.UTF-8@latin")).value_or(QString());
    entry->type();
    entry->noDisplay();
    entry->hidden();
    if (const auto exec = entry->exec()) {
        if (const auto fields = DesktopEntry::splitExec(*exec))
            DesktopEntry::expandFieldCodes(*fields, entry->icon(), name, QStringLiteral("/a/b.desktop"));
    }
    return 0;
}
