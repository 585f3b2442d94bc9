// launchd property lists as the startup scan reads them: the bytes are one file's contents,
// parsed as the scan parses them and made into an item of each scope, then grouped and drawn as
// the rows would draw it.
#include "FuzzSupport.h"

#include "core/PropertyList.h"
#include "features/startup/BackgroundRows.h"
#include "features/startup/LaunchItems.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    fuzz::home();
    // The scan reads at most this much of a file.
    if (size > std::size_t(PropertyList::defaultMaxFileBytes))
        return 0;
    const auto plist = PropertyList::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!plist)
        return 0;
    if (plist->typeId() == QMetaType::QVariantMap)
        LaunchItems::triggerInfo(plist->toMap());
    QList<LaunchItem> items;
    for (const LaunchScope scope : {LaunchScope::userAgent, LaunchScope::globalAgent, LaunchScope::globalDaemon}) {
        const auto item = LaunchItems::plistItem(*plist, QStringLiteral("/Library/LaunchDaemons/x.plist"), scope,
                                                 {QStringLiteral("x")}, {});
        if (item)
            items.append(*item);
    }
    for (const LaunchGroup& group : LaunchItems::groups(LaunchItems::attributedSiblings(items))) {
        for (const BackgroundProjectTab tab : allBackgroundProjectTabs) {
            BackgroundRows::badge(group, tab);
            BackgroundRows::ownerSummary(group, tab);
            for (const LaunchItem& item : group.items)
                BackgroundRows::detailKind(item, tab);
        }
        BackgroundRows::detailSections(group);
    }
    return 0;
}
