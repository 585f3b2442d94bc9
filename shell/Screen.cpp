// Screen identifiers, titles and the gate that hides what an edition does not offer.
#include "Screen.h"

#include <array>

namespace hl {
namespace {

// The id is read as Latin-1 and the title as UTF-8, so an id has to stay plain ASCII while a title
// may hold any script.
struct ScreenRow {
    Screen screen;
    const char* id;
    const char* title;
};

// One row per case, in declaration order.
const std::array<ScreenRow, 15>& rows()
{
    static const std::array<ScreenRow, 15> table{{
        {Screen::overview, "overview", "概览"},
        {Screen::scan, "scan", "智能清理"},
        {Screen::large, "large", "大文件"},
        {Screen::dup, "dup", "重复文件"},
        {Screen::uninstall, "uninstall", "应用卸载"},
        {Screen::advanced, "advanced", "专业工具"},
        {Screen::security, "security", "安全检测"},
        {Screen::privacy, "privacy", "隐私清理"},
        {Screen::startup, "startup", "后台项目管理"},
        {Screen::systemData, "systemData", "专项数据分析"},
        {Screen::diskMap, "diskMap", "磁盘透视"},
        {Screen::performance, "performance", "性能与耗电诊断"},
        {Screen::accessDiagnostics, "accessDiagnostics", "权限与访问诊断"},
        {Screen::log, "log", "操作记录"},
        {Screen::settings, "settings", "设置"},
    }};
    return table;
}

// The enum's value is the index: Screen::large is 2 and takes the third row. A row out of order
// would give a screen another's id and title, and a new case needs its row at the same position.
const ScreenRow& row(Screen screen) { return rows()[static_cast<size_t>(screen)]; }

}  // namespace

namespace Screens {

const QList<Screen>& allCases()
{
    // Built from the table on the first call and then kept, so the returned reference stays valid
    // for later callers.
    static const QList<Screen> all = [] {
        QList<Screen> list;
        for (const auto& r : rows())
            list << r.screen;
        return list;
    }();
    return all;
}

// accessDiagnostics is not in this family although a capability gates it too; isAdvanced() is
// false for it, and ShellText::navRowSelected() puts it under the settings row.
const QList<Screen>& advancedFamily()
{
    static const QList<Screen> family{Screen::security, Screen::privacy, Screen::startup,
                                      Screen::systemData, Screen::diskMap, Screen::performance};
    return family;
}

bool isAdvanced(Screen screen) { return advancedFamily().contains(screen); }

QString id(Screen screen) { return QString::fromLatin1(row(screen).id); }

std::optional<Screen> fromRawValue(const QString& rawValue)
{
    // The comparison is exact: "diskMap" is found, "diskmap" is not. An unknown id gives nullopt,
    // which leaves the fallback to the caller.
    for (const auto& r : rows()) {
        if (rawValue == QLatin1String(r.id))
            return r.screen;
    }
    return std::nullopt;
}

QString title(Screen screen) { return QString::fromUtf8(row(screen).title); }

bool isOffered(Screen screen, const DistributionCapabilities& c)
{
    // Without a default label the compiler can warn when a new case is not handled; the return
    // after the switch hides a value outside the enum.
    switch (screen) {
    case Screen::overview:
    case Screen::scan:
    case Screen::large:
    case Screen::dup:
    case Screen::log:
    case Screen::settings:
        return true;
    case Screen::uninstall:
        return c.supportsAppRemoval;
    case Screen::advanced:
        return c.offersAdvancedTools();
    case Screen::security:
        return c.supportsSecurityScanning;
    case Screen::privacy:
        return c.supportsBrowserPrivacyCleanup;
    case Screen::startup:
        return c.supportsThirdPartyStartupManagement;
    case Screen::systemData:
        return c.supportsSystemDataAnalysis;
    case Screen::diskMap:
        return c.supportsDiskMap;
    case Screen::performance:
        return c.supportsPerformanceDiagnostics;
    case Screen::accessDiagnostics:
        return c.supportsAccessDiagnostics;
    }
    return false;
}

}  // namespace Screens

namespace SidebarNav {

QList<Screen> primary(const DistributionCapabilities& c)
{
    // The first four rows are offered in every edition. The two conditions below are the same as
    // in isOffered(), so a change to one place needs the other, or a row and its gate would
    // disagree.
    QList<Screen> list{Screen::overview, Screen::scan, Screen::large, Screen::dup};
    if (c.supportsAppRemoval)
        list << Screen::uninstall;
    if (c.offersAdvancedTools())
        list << Screen::advanced;
    return list;
}

}  // namespace SidebarNav

}  // namespace hl
