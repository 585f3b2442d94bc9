// The startup item values' derived rules and display texts.
#include "LaunchItem.h"

#include <algorithm>
#include <unistd.h>

namespace hl {

// Holds the rules that turn recorded facts about a startup definition into answers for the screen.
// Whether an item counts as on builds on whether it is manageable, and the group answers build on
// the item answers, so a change to the item rule reaches badges and groups alike. The owner's
// assessment and the program's existence decide separately which tab an item appears on and
// whether it may be cleaned up. The remaining functions map enumerators to names and display
// texts.
QString launchScopeName(LaunchScope scope)
{
    switch (scope) {
    case LaunchScope::userAgent: return QStringLiteral("userAgent");
    case LaunchScope::globalAgent: return QStringLiteral("globalAgent");
    case LaunchScope::globalDaemon: return QStringLiteral("globalDaemon");
    }
    return QStringLiteral("userAgent");
}

// For user 501, both agent scopes give "gui/501"; a daemon gives "system" and the uid is ignored.
QString launchScopeDomain(LaunchScope scope, uid_t uid)
{
    // A system-wide agent runs in the user's session, so it is addressed there too.
    return scope == LaunchScope::globalDaemon ? QStringLiteral("system") : QStringLiteral("gui/%1").arg(uid);
}

// Uses the real user id, which can differ from the effective one in a set-user-ID process.
QString launchScopeDomain(LaunchScope scope) { return launchScopeDomain(scope, ::getuid()); }

QString activationText(LaunchActivation activation)
{
    switch (activation) {
    case LaunchActivation::login: return QStringLiteral("开机或登录");
    case LaunchActivation::continuous: return QStringLiteral("持续运行");
    case LaunchActivation::onDemand: return QStringLiteral("按需触发");
    case LaunchActivation::scheduled: return QStringLiteral("定时运行");
    }
    return {};
}

QString runtimeStateText(BackgroundRuntimeState state)
{
    switch (state) {
    case BackgroundRuntimeState::running: return QStringLiteral("正在运行");
    case BackgroundRuntimeState::waiting: return QStringLiteral("等待触发");
    case BackgroundRuntimeState::stopped: return QStringLiteral("未运行");
    }
    return {};
}

QString tabTitle(BackgroundProjectTab tab)
{
    switch (tab) {
    case BackgroundProjectTab::startup: return QStringLiteral("开机启动");
    case BackgroundProjectTab::services: return QStringLiteral("后台服务");
    case BackgroundProjectTab::extensions: return QStringLiteral("App 扩展");
    case BackgroundProjectTab::residuals: return QStringLiteral("残留项目");
    }
    return {};
}

std::optional<BackgroundProjectTab> tabFromTitle(const QString& title)
{
    // Needs an exact match with tabTitle(), so a title kept from before a rewording finds no tab.
    for (const BackgroundProjectTab tab : allBackgroundProjectTabs) {
        if (tabTitle(tab) == title)
            return tab;
    }
    return std::nullopt;
}

bool LaunchItem::isEffectivelyEnabled() const
{
    if (!isManageable())
        return false;
    // An explicit approval wins over the disabled flag, which counts only while the authorization
    // is unknown. Pending approval means off, whatever the flag says.
    return authorization == StartupAuthorization::enabled
        || (authorization == StartupAuthorization::unknown && !disabled);
}

bool LaunchItem::isCleanableResidual() const
{
    // Stricter than the residuals tab: an item whose program is missing but which still has an
    // installed owner is shown there, yet is not cleanable.
    return !programExists && owner && owner->assessment == BackgroundItemAssessment::orphaned;
}

BackgroundProjectTab backgroundTab(const LaunchItem& item)
{
    // Checked first, so a scheduled item whose program is gone goes to residuals and not to
    // services.
    if (!item.programExists || (item.owner && item.owner->assessment == BackgroundItemAssessment::orphaned))
        return BackgroundProjectTab::residuals;
    if (item.activation == LaunchActivation::onDemand || item.activation == LaunchActivation::scheduled)
        return BackgroundProjectTab::services;
    return BackgroundProjectTab::startup;
}

bool LaunchGroup::anyEnabled() const
{
    return std::any_of(items.begin(), items.end(), [](const LaunchItem& i) { return i.isEffectivelyEnabled(); });
}

bool LaunchGroup::allEnabled() const
{
    // std::all_of is true for an empty range, so without this guard an empty group would count as
    // fully on.
    return !items.isEmpty()
        && std::all_of(items.begin(), items.end(), [](const LaunchItem& i) { return i.isEffectivelyEnabled(); });
}

QList<LaunchItem> LaunchGroup::manageableItems() const
{
    QList<LaunchItem> out;
    for (const LaunchItem& item : items) {
        if (item.isManageable())
            out.append(item);
    }
    return out;
}

std::optional<QString> LaunchGroup::teamID() const
{
    // The first team in item order stands for the whole group, even if later items have another.
    for (const LaunchItem& item : items) {
        if (item.owner && item.owner->teamID)
            return item.owner->teamID;
    }
    return std::nullopt;
}

}  // namespace hl
