// The startup rows' derived texts and states, and the tab help's texts.
#include "BackgroundRows.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>

namespace hl::BackgroundRows {

// Derives what the startup rows display from a launch group or item and the tab it is shown on.
// The tab is checked early in most functions, because the same item reads differently as a
// service, a boot item or a residual. Group texts build on the group's own enabled and team rules,
// while item texts use the owner's reasons and the recorded triggers. Apart from one look at the
// disk when choosing a path to reveal, results depend only on the arguments. The help panel's
// fixed texts and symbols are chosen by the same tab value.
Badge badge(const LaunchGroup& group, BackgroundProjectTab tab)
{
    const auto any = [&group](auto predicate) { return std::any_of(group.items.begin(), group.items.end(), predicate); };
    // Returns before the items are examined, so each group on this tab carries the same badge,
    // even one with an item marked for review.
    if (tab == BackgroundProjectTab::residuals)
        return {QStringLiteral("无主残留"), Tone::orange};
    // A single item needing review is enough, and it outranks both the running states and the on
    // and off states below.
    if (any([](const LaunchItem& i) { return i.owner && i.owner->assessment == BackgroundItemAssessment::review; }))
        return {QStringLiteral("建议检查"), Tone::orange};
    if (tab == BackgroundProjectTab::services) {
        // Running is tested before waiting: a group with one running and two waiting items shows
        // "正在运行".
        if (any([](const LaunchItem& i) { return i.runtimeState == BackgroundRuntimeState::running; }))
            return {QStringLiteral("正在运行"), Tone::green};
        if (any([](const LaunchItem& i) { return i.runtimeState == BackgroundRuntimeState::waiting; }))
            return {QStringLiteral("等待触发"), Tone::blue};
        return {QStringLiteral("未运行"), Tone::grey};
    }
    // The full test must come before the partial one, since a group that is completely on
    // satisfies both. With two of three items on, the first fails and the second gives "部分开启"; an
    // empty group fails both and shows as off.
    if (group.allEnabled())
        return {QStringLiteral("已开启"), Tone::green};
    if (group.anyEnabled())
        return {QStringLiteral("部分开启"), Tone::orange};
    return {QStringLiteral("已关闭"), Tone::grey};
}

QString ownerSummary(const LaunchGroup& group, BackgroundProjectTab tab)
{
    // A known team replaces the tab's line on all tabs, residuals included.
    if (const auto team = group.teamID())
        return QStringLiteral("Team ID ") + *team;
    switch (tab) {
    case BackgroundProjectTab::startup: return QStringLiteral("开机或登录时自动启动");
    case BackgroundProjectTab::residuals: return QStringLiteral("所属应用已不存在或目标程序失效");
    case BackgroundProjectTab::services:
    case BackgroundProjectTab::extensions: return QStringLiteral("由 App 或系统条件触发");
    }
    return {};
}

QList<DeveloperSection> detailSections(const LaunchGroup& group)
{
    QList<DeveloperSection> sections;
    for (const LaunchItem& item : group.items) {
        // An item without an owner and an item whose owner has no team both yield an empty team,
        // so they share one section.
        const std::optional<QString> team = item.owner ? item.owner->teamID : std::nullopt;
        // Sections are compared as optionals, so two empty teams are equal. Items with teams B,
        // none, A, B give the sections B (two items), none and A, which the sort below turns into
        // A, B, none.
        auto it = std::find_if(sections.begin(), sections.end(), [&team](const DeveloperSection& s) { return s.teamID == team; });
        if (it == sections.end())
            sections.append({team, {item}});
        else
            it->items.append(item);
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(sections.begin(), sections.end(), [&collator](const DeveloperSection& a, const DeveloperSection& b) {
        // Exactly one side has a team here, and that side goes first. When neither has one, the
        // comparison below returns false, so no absent team is dereferenced.
        if (a.teamID.has_value() != b.teamID.has_value())
            return a.teamID.has_value();
        return a.teamID && collator.compare(*a.teamID, *b.teamID) < 0;
    });
    return sections;
}

bool showsDeveloperHeaders(const LaunchGroup& group)
{
    // The section without a team counts as well, so one signed and one unsigned item are enough
    // for headers. A group with an application path never gets them.
    return !group.appPath && detailSections(group).size() >= 2;
}

QStringList detailKinds(const LaunchItem& item, BackgroundProjectTab tab)
{
    switch (tab) {
    case BackgroundProjectTab::startup: return {activationText(item.activation)};
    case BackgroundProjectTab::residuals:
        // Only the first reason is shown; for an orphaned item inspect() puts the missing program
        // ahead of the missing owner. The text below covers items that have no owner or no
        // reasons.
        if (item.owner && !item.owner->reasons.isEmpty())
            return {item.owner->reasons.first()};
        return {QStringLiteral("目标程序不存在")};
    case BackgroundProjectTab::services:
    // May be empty when no triggers were recorded, and detailKind() then returns an empty string.
    case BackgroundProjectTab::extensions: return item.triggerLabels;
    }
    return {};
}

QString detailKind(const LaunchItem& item, BackgroundProjectTab tab)
{
    return detailKinds(item, tab).join(QStringLiteral(" · "));
}

ItemControl itemControl(const LaunchItem& item, BackgroundProjectTab tab)
{
    // Tested before manageability, so an item on the residuals tab gets no switch even if its
    // program exists.
    if (tab == BackgroundProjectTab::residuals)
        return ItemControl::cannotRun;
    // Items with a missing program are sorted onto the residuals tab by backgroundTab(), so on the
    // other tabs this normally means that the definition disables itself.
    if (!item.isManageable())
        return ItemControl::disabledByConfiguration;
    return ItemControl::toggle;
}

QString scopeText(LaunchScope scope)
{
    switch (scope) {
    case LaunchScope::userAgent: return QStringLiteral("用户服务");
    case LaunchScope::globalAgent: return QStringLiteral("全局服务");
    case LaunchScope::globalDaemon: return QStringLiteral("系统守护");
    }
    return {};
}

QString revealPath(const LaunchItem& item)
{
    // Asks the disk now instead of relying on the stored programExists, since the program may have
    // gone since the item was read.
    if (item.programPath && QFileInfo::exists(*item.programPath))
        return *item.programPath;
    return item.plistPath;
}

// Makes no existence check, unlike revealPath(), so a missing program's path stays visible in the
// row.
QString pathLine(const LaunchItem& item) { return item.programPath.value_or(item.plistPath); }

bool hasCleanableResidual(const LaunchGroup& group)
{
    // One cleanable item is enough; an empty group has none.
    return std::any_of(group.items.begin(), group.items.end(), [](const LaunchItem& i) { return i.isCleanableResidual(); });
}

}  // namespace hl::BackgroundRows

namespace hl::BackgroundTabHelp {

QList<Section> sections(BackgroundProjectTab tab)
{
    // The titles are shared so that each tab returns the same three headings in the same order,
    // with only the bullets differing.
    const QString what = QStringLiteral("是什么");
    const QString needed = QStringLiteral("需要处理吗");
    const QString effect = QStringLiteral("操作影响");
    switch (tab) {
    case BackgroundProjectTab::startup:
        return {{what, {QStringLiteral("开机或登录后自动运行的第三方项目。")}},
                {needed, {QStringLiteral("通常无需全部关闭，只处理你确认不需要自动启动的项目。")}},
                {effect, {QStringLiteral("关闭后仍可手动打开 App，但自动同步、更新或菜单栏功能可能延迟。")}}};
    case BackgroundProjectTab::services:
        return {{what,
                 {QStringLiteral("App 或系统在需要时调用的辅助程序，“未运行”通常是正常状态。"),
                  QStringLiteral("“App 需要时启动”表示由所属 App 调用；“文件变化时启动”表示监测指定目录后响应。"),
                  QStringLiteral("定时、网络、磁盘和条件触发表示不同的启动时机，不代表异常。")}},
                {needed, {QStringLiteral("只关闭你确认不再需要所属 App 功能的服务。")}},
                {effect, {QStringLiteral("可能影响自动更新、同步、VPN、虚拟机或网络连接。")}}};
    case BackgroundProjectTab::extensions:
        return {{what, {QStringLiteral("App 提供给访达、共享菜单、快速查看、云盘或网络功能的扩展。")}},
                {needed, {QStringLiteral("通常无需处理；出现异常或不再使用时，再前往系统设置或所属 App 管理。")}},
                {effect, {QStringLiteral("关闭后可能失去右键菜单、同步状态、云端文件或网络功能。")}}};
    case BackgroundProjectTab::residuals:
        return {{what, {QStringLiteral("所属 App 和目标程序均已不存在的失效后台启动定义。")}},
                {needed, {QStringLiteral("确认不再使用对应 App 后可以清理；判断不够确定的项目只提供查看。")}},
                {effect, {QStringLiteral("只删除失效的启动定义，不删除用户文件；重新安装 App 后可能再次创建。")}}};
    }
    return {};
}

QString symbol(BackgroundProjectTab tab)
{
    // These are SF Symbols names, so they must be kept exactly as spelled.
    switch (tab) {
    case BackgroundProjectTab::startup: return QStringLiteral("power");
    case BackgroundProjectTab::services: return QStringLiteral("gearshape.2.fill");
    case BackgroundProjectTab::extensions: return QStringLiteral("puzzlepiece.extension.fill");
    case BackgroundProjectTab::residuals: return QStringLiteral("exclamationmark.triangle.fill");
    }
    return {};
}

}  // namespace hl::BackgroundTabHelp
