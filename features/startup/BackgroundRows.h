// What the startup screen's group and item rows show for a group on a tab: badge, owner line,
// developer sections, kind text, the switch or the note in its place; and the help panel's
// texts per tab. Pure functions of the values; texts are zh-Hans (their own keys).
#pragma once

#include "LaunchItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hl::BackgroundRows {

// The badge's colour family: orange (ember), green (success), blue (brand), grey.
enum class Tone { orange, green, blue, grey };
struct Badge {
    QString text;
    Tone tone = Tone::grey;
    bool operator==(const Badge&) const = default;
};
Badge badge(const LaunchGroup& group, BackgroundProjectTab tab);

// "Team ID <id>" when the group has a team (not a text to translate), else the tab's line.
QString ownerSummary(const LaunchGroup& group, BackgroundProjectTab tab);

struct DeveloperSection {
    std::optional<QString> teamID;
    QList<LaunchItem> items;
    bool operator==(const DeveloperSection&) const = default;
};
// The group's items by signing team: teams first (case-insensitive order), then those without.
QList<DeveloperSection> detailSections(const LaunchGroup& group);
// Sub-headers only for a group without an application whose items come from several teams.
bool showsDeveloperHeaders(const LaunchGroup& group);

// The item's kind column on a tab.
QString detailKind(const LaunchItem& item, BackgroundProjectTab tab);
// The texts that column joins with " · ": one, or each of the item's start conditions. Each
// is an interface text of its own; the joined text is none.
QStringList detailKinds(const LaunchItem& item, BackgroundProjectTab tab);

// What stands in an item row's switch column.
enum class ItemControl { cannotRun, disabledByConfiguration, toggle };
ItemControl itemControl(const LaunchItem& item, BackgroundProjectTab tab);

// "用户服务", "全局服务", "系统守护".
QString scopeText(LaunchScope scope);

// The program when something is there, else the definition file.
QString revealPath(const LaunchItem& item);
// The path line of an item row: the program, or the definition without one.
QString pathLine(const LaunchItem& item);

bool hasCleanableResidual(const LaunchGroup& group);

}  // namespace hl::BackgroundRows

namespace hl::BackgroundTabHelp {

struct Section {
    QString title;
    QStringList bullets;
    bool operator==(const Section&) const = default;
};
// Always the three sections "是什么", "需要处理吗", "操作影响" of the tab.
QList<Section> sections(BackgroundProjectTab tab);
// The system symbol of a tab ("power", "gearshape.2.fill", …).
QString symbol(BackgroundProjectTab tab);

}  // namespace hl::BackgroundTabHelp
