// The screens of the main window, their titles and which edition offers them.
#pragma once

#include "core/DistributionCapabilities.h"

#include <QList>
#include <QString>

#include <optional>

namespace hl {

// Raw values are the case names, exactly as written here (case-sensitive).
enum class Screen {
    overview,
    scan,
    large,
    dup,
    uninstall,
    advanced,
    security,
    privacy,
    startup,
    systemData,
    diskMap,
    performance,
    accessDiagnostics,
    log,
    settings,
};

namespace Screens {

// Every screen in declaration order.
const QList<Screen>& allCases();
// The six screens reached through the advanced hub.
const QList<Screen>& advancedFamily();
bool isAdvanced(Screen screen);

QString id(Screen screen);
std::optional<Screen> fromRawValue(const QString& rawValue);
// Simplified Chinese; callers localize it like any other literal.
QString title(Screen screen);

// The capability gate of navigation.
bool isOffered(Screen screen, const DistributionCapabilities& capabilities);

}  // namespace Screens

namespace SidebarNav {
// The sidebar's navigation rows for an edition (log and settings are the sidebar's own rows).
QList<Screen> primary(const DistributionCapabilities& capabilities);
}  // namespace SidebarNav

}  // namespace hl
