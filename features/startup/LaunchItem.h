// Startup definitions of other vendors as values: one definition (a launchd property list or an
// autostart entry), the definitions of one owner, their classifications, the screen's tabs and
// what switching and clean-up return.
#pragma once

#include "BackgroundActivityInspector.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace hl {

enum class LaunchScope : std::uint8_t { userAgent, globalAgent, globalDaemon };
// "userAgent", "globalAgent", "globalDaemon".
QString launchScopeName(LaunchScope scope);
// "gui/<uid>" for both agent scopes, "system" for daemons.
QString launchScopeDomain(LaunchScope scope, uid_t uid);
QString launchScopeDomain(LaunchScope scope);  // of the running process's user

enum class StartupAuthorization : std::uint8_t { enabled, requiresApproval, unknown };

enum class LaunchActivation : std::uint8_t { login, continuous, onDemand, scheduled };
// "开机或登录", "持续运行", "按需触发", "定时运行".
QString activationText(LaunchActivation activation);

enum class BackgroundRuntimeState : std::uint8_t { running, waiting, stopped };
// "正在运行", "等待触发", "未运行".
QString runtimeStateText(BackgroundRuntimeState state);

enum class BackgroundProjectTab : std::uint8_t { startup, services, extensions, residuals };
inline constexpr BackgroundProjectTab allBackgroundProjectTabs[] = {
    BackgroundProjectTab::startup, BackgroundProjectTab::services, BackgroundProjectTab::extensions,
    BackgroundProjectTab::residuals};
// The title, which is also the tab's identity: "开机启动", "后台服务", "App 扩展", "残留项目".
QString tabTitle(BackgroundProjectTab tab);
std::optional<BackgroundProjectTab> tabFromTitle(const QString& title);

struct LaunchItem {
    QString id;  // the definition file's path
    QString label;
    QString plistPath;
    LaunchScope scope = LaunchScope::userAgent;
    std::optional<QString> programPath;
    bool disabled = false;
    bool runAtLoad = false;
    bool programExists = true;
    bool disabledInPlist = false;
    StartupAuthorization authorization = StartupAuthorization::unknown;
    std::optional<BackgroundOwner> owner;
    LaunchActivation activation = LaunchActivation::onDemand;
    QStringList triggerLabels;
    BackgroundRuntimeState runtimeState = BackgroundRuntimeState::stopped;

    // Only these are ever switched: the program is there and the definition does not switch
    // itself off.
    bool isManageable() const { return programExists && !disabledInPlist; }
    // Counts as on: manageable, and approved by the system or (unknown to it) not disabled.
    bool isEffectivelyEnabled() const;
    // Its program is gone and nobody installed still owns it: the only kind clean-up removes.
    bool isCleanableResidual() const;

    bool operator==(const LaunchItem&) const = default;
};

struct LaunchGroup {
    QString id;  // the owner's bundle path, "__orphan__::<label>" or "__unknown__"
    QString name;
    std::optional<QString> appPath;
    QList<LaunchItem> items;

    bool anyEnabled() const;
    bool allEnabled() const;
    QList<LaunchItem> manageableItems() const;
    std::optional<QString> teamID() const;

    bool operator==(const LaunchGroup&) const = default;
};

// The tab a definition is shown on: residuals when its program is gone or nobody installed owns
// it, background services when something other than login starts it, else start at boot.
BackgroundProjectTab backgroundTab(const LaunchItem& item);

namespace LaunchItems {

struct ToggleResult {
    QSet<QString> changed;
    QSet<QString> failed;
    QSet<QString> systemManaged;
    bool operator==(const ToggleResult&) const = default;
};

struct ResidualCleanupResult {
    QSet<QString> cleaned;
    QSet<QString> failed;
    bool operator==(const ResidualCleanupResult&) const = default;
};

}  // namespace LaunchItems
}  // namespace hl
