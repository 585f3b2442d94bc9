/*
 * Turns probe results into diagnostic items that hold a status, interface texts and an optional
 * action. scan completes the given Environment, starts the notification probe and the update
 * request on their own threads, runs the local probes on the calling thread, then waits for both
 * and grades their answers. The item builders choose a status by ordered tests, so the first
 * matching case decides, and they reach the system only through the Environment functions, which
 * can be replaced one by one. The rawValue functions give the enums a text form, and
 * accessDiagnosticActionFromRawValue reads one back for actions.
 */
#include "AccessDiagnosticChecks.h"

#include "FullDiskAccess.h"
#include "core/Bundle.h"
#include "core/UserPaths.h"
#include "rules/RuntimeConfig.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <future>

#ifndef HL_DEVELOPMENT_BUILD
// A build that doesn't define the macro counts as a normal build, so defaultEnvironment leaves
// isDevelopmentBuild false.
#define HL_DEVELOPMENT_BUILD 0
#endif

namespace hl {

// The switch has no default, so a compiler can warn when a new enumerator lacks a text. The same
// holds for the two overloads below.
QString rawValue(AccessDiagnosticKind kind)
{
    switch (kind) {
    case AccessDiagnosticKind::fullDiskAccess: return QStringLiteral("fullDiskAccess");
    case AccessDiagnosticKind::folderAccess: return QStringLiteral("folderAccess");
    case AccessDiagnosticKind::notifications: return QStringLiteral("notifications");
    case AccessDiagnosticKind::loginItem: return QStringLiteral("loginItem");
    case AccessDiagnosticKind::updateConnection: return QStringLiteral("updateConnection");
    case AccessDiagnosticKind::runtimeLocation: return QStringLiteral("runtimeLocation");
    case AccessDiagnosticKind::appIdentity: return QStringLiteral("appIdentity");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

QString rawValue(AccessDiagnosticStatus status)
{
    switch (status) {
    case AccessDiagnosticStatus::normal: return QStringLiteral("normal");
    case AccessDiagnosticStatus::unauthorized: return QStringLiteral("unauthorized");
    case AccessDiagnosticStatus::attention: return QStringLiteral("attention");
    case AccessDiagnosticStatus::unknown: return QStringLiteral("unknown");
    case AccessDiagnosticStatus::notNeeded: return QStringLiteral("notNeeded");
    case AccessDiagnosticStatus::notApplicable: return QStringLiteral("notApplicable");
    }
    return {};
}

QString rawValue(AccessDiagnosticAction action)
{
    switch (action) {
    case AccessDiagnosticAction::fullDiskSettings: return QStringLiteral("fullDiskSettings");
    case AccessDiagnosticAction::folderAuthorization: return QStringLiteral("folderAuthorization");
    case AccessDiagnosticAction::notificationSettings: return QStringLiteral("notificationSettings");
    case AccessDiagnosticAction::loginItemSettings: return QStringLiteral("loginItemSettings");
    case AccessDiagnosticAction::revealRunningCopy: return QStringLiteral("revealRunningCopy");
    }
    return {};
}

// Inverse of rawValue for actions, found by trying each listed action. A new action must be added
// to this list as well as to rawValue, or its text will not be recognised here.
std::optional<AccessDiagnosticAction> accessDiagnosticActionFromRawValue(const QString& text)
{
    for (auto action : {AccessDiagnosticAction::fullDiskSettings, AccessDiagnosticAction::folderAuthorization,
                        AccessDiagnosticAction::notificationSettings, AccessDiagnosticAction::loginItemSettings,
                        AccessDiagnosticAction::revealRunningCopy}) {
        // The comparison is exact and case-sensitive: "revealRunningCopy" is found,
        // "RevealRunningCopy" gives nullopt.
        if (rawValue(action) == text)
            return action;
    }
    return std::nullopt;
}

bool needsAttention(AccessDiagnosticStatus status)
{
    return status == AccessDiagnosticStatus::unauthorized || status == AccessDiagnosticStatus::attention ||
           status == AccessDiagnosticStatus::unknown;
}

namespace RuntimeLocationDiagnostic {

// The order of the tests matters because a path can satisfy several of them. With home "/Users/u",
// "/Users/u/Downloads/X.app" passes the translocation and volume tests unmatched and returns
// downloads.
RuntimeLocationKind classify(const QString& path, const QString& homePath, bool isDevelopmentBuild)
{
    // A relative path is anchored at the root, so "Applications/X.app" becomes
    // "/Applications/X.app". Cleaning also drops trailing slashes and resolves "..", which the
    // plain text comparisons below rely on.
    const QString p = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::rootPath() + path);
    // The slash added to the folder keeps siblings with the same prefix out:
    // "/ApplicationsOld/X.app" is not below "/Applications", while "/Applications" itself and
    // "/Applications/X.app" both match.
    const auto equalsOrBelow = [&p](const QString& folder) {
        return p == folder || p.startsWith(folder + u'/');
    };
    // Looks for the folder anywhere in the path, so it must come before the prefix tests:
    // "/Volumes/A/AppTranslocation/B/X.app" is translocated, not diskImage.
    if (p.contains(QStringLiteral("/AppTranslocation/")))
        return RuntimeLocationKind::translocated;
    if (equalsOrBelow(QStringLiteral("/Volumes")))
        return RuntimeLocationKind::diskImage;
    // Cleaning the joined path absorbs a trailing slash in homePath: "/Users/u/" gives
    // "/Users/u//Downloads", which becomes "/Users/u/Downloads".
    if (equalsOrBelow(QDir::cleanPath(homePath + QStringLiteral("/Downloads"))))
        return RuntimeLocationKind::downloads;
    if (equalsOrBelow(QStringLiteral("/Applications")) || equalsOrBelow(QDir::cleanPath(homePath + QStringLiteral("/Applications"))))
        return RuntimeLocationKind::applications;
    // The build kind counts only when no location rule matched: a development build started from
    // "/Applications" is still classified as applications.
    return isDevelopmentBuild ? RuntimeLocationKind::developmentBuild : RuntimeLocationKind::other;
}

}  // namespace RuntimeLocationDiagnostic

namespace AccessDiagnosticsProvider {
namespace {

// Common constructor of the items here. Leaving out the last two arguments makes an item without a
// button.
AccessDiagnosticItem item(AccessDiagnosticKind kind, const QString& title, const QString& symbol,
                          AccessDiagnosticStatus status, const QString& summary, const QString& impact,
                          QStringList details, std::optional<AccessDiagnosticAction> action = std::nullopt,
                          const QString& actionTitle = {})
{
    AccessDiagnosticItem it;
    it.kind = kind;
    it.title = title;
    it.symbol = symbol;
    it.status = status;
    it.summary = summary;
    it.impact = impact;
    it.details = std::move(details);
    it.action = action;
    // Sets the title only together with an action, so a title passed without one is dropped and
    // the two optionals stay in step.
    if (action)
        it.actionTitle = actionTitle;
    return it;
}

// Only these three exact texts count as a failed verification. A missing detail or any other text
// is an ordinary failure, which updateConnectionItem doesn't report.
bool isVerificationFailure(const std::optional<QString>& detail)
{
    return detail && (*detail == QLatin1String("hashMismatch") || *detail == QLatin1String("signatureMismatch") ||
                      *detail == QLatin1String("invalidManifest"));
}

}  // namespace

// Each probe is wrapped in a lambda, so building an Environment queries nothing; the system is
// asked when a member is called. systemSignsCode is not set here and keeps its default of false.
Environment defaultEnvironment()
{
    Environment e;
    e.fullDiskAccessGranted = [] { return FullDiskAccess::isGranted(); };
    // Uses the default timeout of notificationAuthorization, 2000 ms. In scan this lambda runs on
    // a worker thread, so the session bus is obtained there too.
    e.notificationAuthorization = [] { return notificationAuthorization(QDBusConnection::sessionBus()); };
    e.loginItemStatus = [] { return LoginItem::status(); };
    // The manifest URL is read at each call, so a later request sees the value the store returns
    // at that time.
    e.askUpdateService = [](const std::atomic<bool>& cancelled) {
        UpdateServiceRequest request;
        request.url = RuntimeConfigStore::manifestURL();
        return askUpdateService(request, cancelled);
    };
    e.ruleUpdateRecords = [] { return RuleUpdateStatusStore::all(); };
    // absolutePath gives the directory that holds the named entry: "/Applications/X.app/Contents"
    // yields "/Applications/X.app". This depends on a path without a trailing slash, with which
    // QFileInfo would return the Contents directory itself.
    e.bundlePath = [] { return QFileInfo(Bundle::contentsDirectory()).absolutePath(); };
    e.homePath = [] { return UserPaths::home(); };
    e.isDevelopmentBuild = HL_DEVELOPMENT_BUILD != 0;
    e.inspect = [](const QString& path) { return AppInspection::inspect(path); };
    e.now = [] { return QDateTime::currentDateTimeUtc(); };
    return e;
}

// An empty std::function throws when called, so scan passes its environment through here before
// using any probe. The two bool members have no unset state and are kept as given: a caller who
// starts from an empty Environment gets false for both, whatever the build.
Environment completed(Environment environment)
{
    const Environment d = defaultEnvironment();
    if (!environment.fullDiskAccessGranted)
        environment.fullDiskAccessGranted = d.fullDiskAccessGranted;
    if (!environment.notificationAuthorization)
        environment.notificationAuthorization = d.notificationAuthorization;
    if (!environment.loginItemStatus)
        environment.loginItemStatus = d.loginItemStatus;
    if (!environment.askUpdateService)
        environment.askUpdateService = d.askUpdateService;
    if (!environment.ruleUpdateRecords)
        environment.ruleUpdateRecords = d.ruleUpdateRecords;
    if (!environment.bundlePath)
        environment.bundlePath = d.bundlePath;
    if (!environment.homePath)
        environment.homePath = d.homePath;
    if (!environment.inspect)
        environment.inspect = d.inspect;
    if (!environment.now)
        environment.now = d.now;
    return environment;
}

// Grades the access probe. Missing access counts as unauthorized and offers the system settings.
AccessDiagnosticItem fullDiskItem(const AccessDiagnosticCapabilities& capabilities, const Environment& environment)
{
    const auto kind = AccessDiagnosticKind::fullDiskAccess;
    const QString title = QStringLiteral("完整磁盘访问");
    const QString symbol = QStringLiteral("externaldrive.badge.checkmark");
    // Tested first, so an edition without these features never calls the access probe for this
    // item.
    if (!capabilities.hasFullDiskFeatures) {
        return item(kind, title, symbol, AccessDiagnosticStatus::notNeeded, QStringLiteral("当前版本不使用这项系统权限"),
                    QStringLiteral("App Store 版本通过你选择的文件夹获得访问权限。"),
                    {QStringLiteral("不会请求或修改完整磁盘访问权限。")});
    }
    const QString impact = QStringLiteral("影响智能清理、安全检测、卸载残留和专项数据分析。");
    if (environment.fullDiskAccessGranted()) {
        return item(kind, title, symbol, AccessDiagnosticStatus::normal, QStringLiteral("已允许读取需要检查的系统位置"),
                    impact, {QStringLiteral("当前运行副本已通过访问检测。")});
    }
    return item(kind, title, symbol, AccessDiagnosticStatus::unauthorized, QStringLiteral("部分缓存、日志和残留可能无法扫描"),
                impact,
                {QStringLiteral("请在系统设置中允许当前运行的 Harrowlight。"), QStringLiteral("授权后可能需要重新启动 App。")},
                AccessDiagnosticAction::fullDiskSettings, QStringLiteral("打开系统设置"));
}

// Works in two modes. Without a need for chosen folders it follows the full disk probe and ignores
// authorizedFolderCount; otherwise only the count decides and the probe is not called.
AccessDiagnosticItem folderAccessItem(const AccessDiagnosticCapabilities& capabilities, int authorizedFolderCount,
                                      const Environment& environment)
{
    const auto kind = AccessDiagnosticKind::folderAccess;
    const QString symbol = QStringLiteral("folder.badge.gearshape");
    if (!capabilities.requiresAuthorizedScanFolders) {
        const QString title = QStringLiteral("常用文件夹访问");
        const QString impact = QStringLiteral("影响文件扫描结果是否完整。");
        const QStringList details{QStringLiteral("此项跟随完整磁盘访问状态，不会创建测试文件。")};
        // Asks the probe again instead of reusing the answer fullDiskItem got, so one scan can
        // call it twice. A replacement probe must allow that.
        if (environment.fullDiskAccessGranted()) {
            return item(kind, title, symbol, AccessDiagnosticStatus::normal, QStringLiteral("桌面、下载和文稿可随扫描范围读取"),
                        impact, details);
        }
        // The same missing access that fullDiskItem grades as unauthorized is only attention here.
        // Both statuses satisfy needsAttention, and both items lead to the same settings.
        return item(kind, title, symbol, AccessDiagnosticStatus::attention, QStringLiteral("部分受保护文件夹可能无法完整读取"),
                    impact, details, AccessDiagnosticAction::fullDiskSettings, QStringLiteral("检查权限"));
    }
    const QString title = QStringLiteral("文件夹访问");
    const QString impact = QStringLiteral("影响智能清理、大文件、重复文件和专项数据分析。");
    // One folder is enough for normal, and the action stays available to manage the choice. Zero
    // or a negative count falls through to unauthorized.
    if (authorizedFolderCount > 0) {
        return item(kind, title, symbol, AccessDiagnosticStatus::normal, QStringLiteral("已授权扫描位置"), impact,
                    {QStringLiteral("Harrowlight 只访问你主动选择的文件夹。")}, AccessDiagnosticAction::folderAuthorization,
                    QStringLiteral("管理授权"));
    }
    return item(kind, title, symbol, AccessDiagnosticStatus::unauthorized, QStringLiteral("尚未选择可扫描的文件夹"), impact,
                {QStringLiteral("建议授权用户目录；Applications 可作为应用识别的补充授权。")},
                AccessDiagnosticAction::folderAuthorization, QStringLiteral("选择文件夹"));
}

// Since scanning and cleaning don't depend on notifications, a denied or undetermined permission
// is notNeeded and raises no attention. Only an answer that could not be determined becomes
// unknown, which does.
AccessDiagnosticItem notificationItem(NotificationAuthorization authorization)
{
    const auto kind = AccessDiagnosticKind::notifications;
    const QString title = QStringLiteral("通知");
    switch (authorization) {
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional:
    case NotificationAuthorization::ephemeral:
        return item(kind, title, QStringLiteral("bell.badge"), AccessDiagnosticStatus::normal, QStringLiteral("系统通知已允许"),
                    QStringLiteral("当前扫描和清理功能不依赖通知。"), {QStringLiteral("关闭通知不会影响核心功能。")},
                    AccessDiagnosticAction::notificationSettings, QStringLiteral("通知设置"));
    case NotificationAuthorization::denied:
        return item(kind, title, QStringLiteral("bell.slash"), AccessDiagnosticStatus::notNeeded, QStringLiteral("系统通知已关闭"),
                    QStringLiteral("当前扫描和清理功能不受影响。"), {QStringLiteral("需要提醒功能时可在系统设置中重新允许。")},
                    AccessDiagnosticAction::notificationSettings, QStringLiteral("通知设置"));
    // The one listed state without an action, so this item shows no button.
    case NotificationAuthorization::notDetermined:
        return item(kind, title, QStringLiteral("bell"), AccessDiagnosticStatus::notNeeded,
                    QStringLiteral("当前版本尚未请求通知权限"), QStringLiteral("扫描和清理功能不受影响。"),
                    {QStringLiteral("没有需要时，Harrowlight 不会主动请求通知。")});
    // Leaves the switch for the shared unknown result below, which also catches a value outside
    // the enumerators.
    case NotificationAuthorization::other:
        break;
    }
    return item(kind, title, QStringLiteral("bell"), AccessDiagnosticStatus::unknown, QStringLiteral("无法确认系统通知状态"),
                QStringLiteral("扫描和清理功能不受影响。"), {});
}

// Only a registration that waits for approval needs attention. Start at login is optional, so its
// absence is notNeeded; each result offers the same settings action.
AccessDiagnosticItem loginItemItem(LoginItem::Status status)
{
    const auto kind = AccessDiagnosticKind::loginItem;
    const QString title = QStringLiteral("登录与后台活动");
    const QString symbol = QStringLiteral("power");
    const auto action = AccessDiagnosticAction::loginItemSettings;
    switch (status) {
    case LoginItem::Status::RequiresApproval:
        return item(kind, title, symbol, AccessDiagnosticStatus::unauthorized, QStringLiteral("随系统启动正在等待 macOS 允许"),
                    QStringLiteral("影响 Harrowlight 是否能在登录后自动运行菜单栏功能。"),
                    {QStringLiteral("手动打开 Harrowlight 不受影响。")}, action, QStringLiteral("打开系统设置"));
    case LoginItem::Status::Enabled:
        return item(kind, title, symbol, AccessDiagnosticStatus::normal, QStringLiteral("已允许随登录启动"),
                    QStringLiteral("Harrowlight 可在登录后自动运行菜单栏功能。"), {QStringLiteral("可以在设置中随时关闭。")},
                    action, QStringLiteral("系统设置"));
    // Both states mean that nothing starts at login, so they share the result after the switch.
    case LoginItem::Status::NotRegistered:
    case LoginItem::Status::NotFound:
        break;
    }
    return item(kind, title, symbol, AccessDiagnosticStatus::notNeeded, QStringLiteral("未开启随系统启动"),
                QStringLiteral("不影响手动打开和使用 Harrowlight。"), {QStringLiteral("只有需要菜单栏常驻时才需要开启。")}, action,
                QStringLiteral("系统设置"));
}

// Resolves and classifies the bundle path, then picks the texts for that location. Each result
// offers to reveal the running copy.
AccessDiagnosticItem runtimeLocationItem(const Environment& environment)
{
    // absoluteFilePath resolves a relative bundle path against the current directory, so it is
    // already absolute when classify would otherwise anchor it at the root. Symbolic links are not
    // followed: the location is judged by the path as given.
    const QString path = QDir::cleanPath(QFileInfo(environment.bundlePath()).absoluteFilePath());
    const RuntimeLocationKind where =
        RuntimeLocationDiagnostic::classify(path, environment.homePath(), environment.isDevelopmentBuild);
    // The shortened form is for display only; classification above needs the full path to compare
    // it with the home folder.
    const QString shown = UserPaths::abbreviated(path);
    const auto kind = AccessDiagnosticKind::runtimeLocation;
    const QString title = QStringLiteral("运行位置");
    const auto action = AccessDiagnosticAction::revealRunningCopy;
    const QString actionTitle = QStringLiteral("在访达中显示");
    // Holds what the location results share, so a case supplies only its symbol, status and texts.
    // The symbol is read as Latin-1, so it must stay plain ASCII.
    const auto make = [&](const char* symbol, AccessDiagnosticStatus status, const QString& summary, const QString& impact,
                          QStringList details) {
        // The path goes after the case's own advice, so it is the last detail, and the only one
        // where a case passes an empty list.
        details << shown;
        return item(kind, title, QLatin1String(symbol), status, summary, impact, details, action, actionTitle);
    };
    switch (where) {
    case RuntimeLocationKind::applications:
        return make("app.badge.checkmark", AccessDiagnosticStatus::normal, QStringLiteral("正在从 Applications 运行"),
                    QStringLiteral("更新、权限和后台服务可对应到稳定的 App 副本。"), {});
    case RuntimeLocationKind::downloads:
        return make("arrow.down.circle", AccessDiagnosticStatus::attention, QStringLiteral("正在从下载目录运行"),
                    QStringLiteral("移动 App 后，系统权限可能仍对应旧副本。"),
                    {QStringLiteral("建议将 Harrowlight 移入 Applications 后重新打开。")});
    case RuntimeLocationKind::diskImage:
        return make("opticaldiscdrive", AccessDiagnosticStatus::attention, QStringLiteral("正在从磁盘镜像运行"),
                    QStringLiteral("弹出安装镜像后 App 将无法继续从当前位置运行。"),
                    {QStringLiteral("请先将 Harrowlight 拖入 Applications。")});
    case RuntimeLocationKind::translocated:
        return make("arrow.triangle.branch", AccessDiagnosticStatus::attention, QStringLiteral("macOS 正在使用临时隔离副本"),
                    QStringLiteral("权限可能授予到另一个同名副本。"),
                    {QStringLiteral("请将 App 移入 Applications 后重新打开。")});
    case RuntimeLocationKind::developmentBuild:
        return make("hammer", AccessDiagnosticStatus::normal, QStringLiteral("正在运行开发构建"),
                    QStringLiteral("Debug 与正式版会使用不同的 Bundle ID 和权限记录。"), {});
    // A location outside the known folders still gets attention, through the result after the
    // switch.
    case RuntimeLocationKind::other:
        break;
    }
    return make("app.dashed", AccessDiagnosticStatus::attention, QStringLiteral("当前 App 不在 Applications 中"),
                QStringLiteral("移动 App 后，已有权限和后台活动可能需要重新确认。"), {});
}

namespace {

// The signature's grade, where the system has signatures to grade.
std::pair<AccessDiagnosticStatus, QString> signatureGrade(AppSigningStatus signing)
{
    switch (signing) {
    case AppSigningStatus::Valid: return {AccessDiagnosticStatus::normal, QStringLiteral("签名有效")};
    case AppSigningStatus::Invalid: return {AccessDiagnosticStatus::attention, QStringLiteral("签名异常")};
    case AppSigningStatus::Unsigned: return {AccessDiagnosticStatus::attention, QStringLiteral("未签名")};
    // A signature that could not be examined is unknown rather than attention, though
    // needsAttention is true for both.
    case AppSigningStatus::Unavailable: break;
    }
    return {AccessDiagnosticStatus::unknown, QStringLiteral("无法确认")};
}

}  // namespace

AccessDiagnosticItem appIdentityItem(const AppInspection& inspection, bool systemSignsCode)
{
    // With systemSignsCode false the inspection's signingStatus is not read, so even Invalid gives
    // notApplicable.
    const auto [status, summary] = systemSignsCode
        ? signatureGrade(inspection.signingStatus)
        : std::pair{AccessDiagnosticStatus::notApplicable, QStringLiteral("此系统不使用代码签名")};
    QStringList details;
    // An identifier the inspection didn't find adds no line, so the details can be empty. They
    // don't affect the status.
    if (inspection.bundleIdentifier)
        details << QStringLiteral("Bundle ID：") + *inspection.bundleIdentifier;
    if (inspection.teamIdentifier)
        details << QStringLiteral("Team ID：") + *inspection.teamIdentifier;
    if (!inspection.architectures.isEmpty())
        details << QStringLiteral("Architecture: ") + inspection.architectures.join(QStringLiteral(" / "));
    return item(AccessDiagnosticKind::appIdentity, QStringLiteral("当前 App 身份"), QStringLiteral("checkmark.seal"), status,
                summary, QStringLiteral("用于区分同名副本、Debug 与正式版本。"), details);
}

// The tests run from the most basic condition to the most specific: no answer, a bad answer, a
// failed rule verification, then the updater's readiness. An earlier problem hides the later ones.
AccessDiagnosticItem updateConnectionItem(const UpdateServiceAnswer& answer,
                                          const std::map<QString, RuleUpdateRecord>& records,
                                          std::optional<AutomaticUpdateReadiness> readiness)
{
    const auto kind = AccessDiagnosticKind::updateConnection;
    const QString title = QStringLiteral("更新连接");
    // Must come before the status test: a failed answer normally has status 0 and would otherwise
    // be described as an abnormal response instead of a lost connection.
    if (answer.kind == UpdateServiceAnswer::Kind::failed) {
        return item(kind, title, QStringLiteral("network.slash"), AccessDiagnosticStatus::unknown,
                    QStringLiteral("暂时无法连接更新服务"), QStringLiteral("在线配置和规则库将继续使用本地有效版本。"),
                    {QStringLiteral("这不是系统权限问题，请检查网络后重新检测。")});
    }
    // Both ends of the range are accepted: 200 and 399 go on, 199 and 404 stop here. scan applies
    // the same limits before it loads the records, so change both together.
    if (answer.kind == UpdateServiceAnswer::Kind::notHttp || answer.status < 200 || answer.status > 399) {
        return item(kind, title, QStringLiteral("network"), AccessDiagnosticStatus::unknown,
                    QStringLiteral("更新服务返回了异常响应"), QStringLiteral("影响在线配置和规则库更新。"),
                    {QStringLiteral("这不是系统权限问题，请稍后重新检测。")});
    }
    // Only the latest failure counts: a later failure of another kind hides an older one.
    const RuleUpdateRecord* latestFailure = nullptr;
    for (const auto& [name, record] : records) {
        if (record.state != QLatin1String("failed"))
            continue;
        // The comparison is strict, so of two failures with the same checkedAt the first in the
        // map's key order is kept. The pointer refers into records, which outlives its use here.
        if (!latestFailure || record.checkedAt > latestFailure->checkedAt)
            latestFailure = &record;
    }
    // The pointer stays null when no record has failed, so it is tested before the detail is read.
    if (latestFailure && isVerificationFailure(latestFailure->detail)) {
        return item(kind, title, QStringLiteral("checkmark.shield"), AccessDiagnosticStatus::attention,
                    QStringLiteral("服务可以连接，但最近一次规则校验失败"), QStringLiteral("现有内置规则仍可继续使用。"),
                    {QStringLiteral("校验失败与网络权限无关，Harrowlight 不会采用未通过验证的规则。")});
    }
    // An empty optional equals neither readiness value, so without an in-app updater both tests
    // are passed over and the result is normal, as it is for ready.
    if (readiness == AutomaticUpdateReadiness::notReady) {
        return item(kind, title, QStringLiteral("arrow.triangle.2.circlepath"), AccessDiagnosticStatus::attention,
                    QStringLiteral("更新服务可以连接，但自动更新组件尚未就绪"), QStringLiteral("规则库仍可检查更新。"),
                    {QStringLiteral("请稍后重新检测；这不是系统权限问题。")});
    }
    // Still starting up is normal rather than attention, as the state is expected to pass by
    // itself.
    if (readiness == AutomaticUpdateReadiness::initializing) {
        return item(kind, title, QStringLiteral("hourglass"), AccessDiagnosticStatus::normal,
                    QStringLiteral("自动更新组件正在初始化"), QStringLiteral("启动后约 3 秒即可检查应用更新。"),
                    {QStringLiteral("规则库仍可检查更新。")});
    }
    return item(kind, title, QStringLiteral("network"), AccessDiagnosticStatus::normal,
                QStringLiteral("在线配置与规则服务可以连接"), QStringLiteral("自动更新可按当前渠道正常检查。"), {});
}

// GetNameOwner answers with the owner's unique bus name, such as ":1.42". Any non-empty text
// counts as authorized; a reply without arguments or with an empty name is other.
NotificationAuthorization notificationAuthorizationFromReply(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const QList<QVariant> arguments = reply.arguments();
        if (!arguments.isEmpty() && !arguments.first().toString().isEmpty())
            return NotificationAuthorization::authorized;
        return NotificationAuthorization::other;
    }
    // The bus reports a name nobody holds as an error, so this one error name is an answer in
    // itself. Other errors, such as a time-out or refused access, say nothing about the server and
    // end as other.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return NotificationAuthorization::notDetermined;
    return NotificationAuthorization::other;
}

// Sends the question asynchronously and waits in a local event loop. That loop also delivers other
// events of the calling thread while it waits.
NotificationAuthorization notificationAuthorization(const QDBusConnection& bus, int timeoutMs)
{
    // Without a connection there is nobody to ask, and the result is other at once, with no wait.
    if (!bus.isConnected())
        return NotificationAuthorization::other;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << QStringLiteral("org.freedesktop.Notifications");
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, timeoutMs));
    // A call that has failed or been answered already needs no loop.
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // The bus answers a time-out itself; this only guards against a reply that never comes.
        QTimer::singleShot(timeoutMs + 1000, &loop, &QEventLoop::quit);
        // Asked again after the signal is connected, just before blocking, so that a reply already
        // in hand isn't waited for.
        if (!watcher.isFinished())
            loop.exec();
    }
    // True only when the guard timer ended the loop, by default after 2000 + 1000 = 3000 ms.
    if (!watcher.isFinished())
        return NotificationAuthorization::other;
    return notificationAuthorizationFromReply(watcher.reply());
}

// Runs the request in a local event loop that ends through the reply's finished signal. Time-out
// and cancellation both go through abort, which emits that signal too, so there is a single way
// out.
UpdateServiceAnswer askUpdateService(const UpdateServiceRequest& request, const std::atomic<bool>& cancelled)
{
    const QUrl& url = request.url;
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || cancelled)
        return {};
    // Created here so that it belongs to the calling thread, whose event loop below delivers its
    // signals. It also owns the reply, which therefore must not outlive it.
    QNetworkAccessManager network;
    network.setCache(nullptr);
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest get(url);
    // Skips stored copies when loading; with the next attribute nothing is saved either. A cached
    // manifest would say nothing about the connection.
    get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    get.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Without a configuration of its own the request keeps Qt's default TLS settings.
    if (request.ssl)
        get.setSslConfiguration(*request.ssl);
    QNetworkReply* reply = network.get(get);
    // Only whether the service answers matters: the body is read in small pieces and dropped.
    reply->setReadBufferSize(64 * 1024);
    // Draining is required, not just tidy: once the 64 KiB buffer is full Qt takes in no more, and
    // a longer body would stall until the deadline. A full buffer empties in four reads of 16 KiB;
    // read returns 0 or -1 when nothing is left and ends the loop.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        char sink[16 * 1024];
        while (reply->read(sink, sizeof sink) > 0) {
        }
    });

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The limit covers the whole exchange: a body that never ends is cut off too.
    QTimer deadline;
    deadline.setSingleShot(true);
    // abort finishes the reply with OperationCanceledError, which is below 200, so a time-out is
    // read as failed below.
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(request.timeoutMs);
    QTimer poll;
    // An atomic flag sends no signal, so it is polled. With the 50 ms interval a cancellation ends
    // the request about 50 ms later at most, as long as the event loop isn't held up.
    QObject::connect(&poll, &QTimer::timeout, reply, [reply, &cancelled] {
        if (cancelled)
            reply->abort();
    });
    poll.start(50);
    // A reply that has finished already may not signal again, so the loop is entered only while it
    // is still running.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    poll.stop();

    UpdateServiceAnswer answer;
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors below 200 are the connection's own (refused, time-out, TLS, an insecure redirect,
    // proxy): the request failed. From 200 on Qt reports the server's status as an error.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
        // Tested before the HTTP status: a body cut off by the deadline counts as failed even if
        // its header said 200. A 404, in contrast, has error 203 in Qt, passes this test and is
        // stored below as status 404.
        answer.kind = UpdateServiceAnswer::Kind::failed;
    } else if (!status.isValid()) {
        // No HTTP status without an error means that something other than HTTP answered; with an
        // error the request counts as failed.
        answer.kind = error == QNetworkReply::NoError ? UpdateServiceAnswer::Kind::notHttp : UpdateServiceAnswer::Kind::failed;
    } else {
        answer.kind = UpdateServiceAnswer::Kind::status;
        answer.status = status.toInt();
    }
    // Deleted directly, while its manager still exists. deleteLater would need an event loop, and
    // the worker thread that scan uses runs none after this.
    delete reply;
    return answer;
}

// Collects the items in a fixed order, whichever probe finishes first. The local probes run one
// after another on the calling thread.
AccessDiagnosticResult scan(const Input& input, const Environment& given, const std::atomic<bool>& cancelled)
{
    // Both tasks hold references to this copy, so it is declared before their futures. A future
    // from std::async waits for its task when destroyed, so even if a local probe throws, the
    // tasks end before the copy goes away.
    const Environment environment = completed(given);
    // The two checks that wait on other processes run beside the local ones.
    auto notifications = std::async(std::launch::async, [&environment] { return environment.notificationAuthorization(); });
    // Only this task receives the flag. The other probes run to their end, so a cancelled scan
    // still returns a full result, with the update item graded from whatever answer came back.
    auto connection = std::async(std::launch::async, [&environment, &cancelled] {
        return environment.askUpdateService(cancelled);
    });

    AccessDiagnosticResult result;
    result.items.push_back(fullDiskItem(input.capabilities, environment));
    result.items.push_back(folderAccessItem(input.capabilities, input.authorizedFolderCount, environment));
    result.items.push_back(loginItemItem(environment.loginItemStatus()));
    result.items.push_back(runtimeLocationItem(environment));
    // The path is asked for again here, after runtimeLocationItem did so itself; bundlePath should
    // give the same answer both times for the two items to describe one copy.
    result.items.push_back(appIdentityItem(environment.inspect(environment.bundlePath()), environment.systemSignsCode));

    // Blocks until the bus probe is done. An exception from a task would be rethrown by get.
    result.items.push_back(notificationItem(notifications.get()));
    const UpdateServiceAnswer answer = connection.get();
    // The records are loaded only for an answer in the range updateConnectionItem accepts. In the
    // other cases it returns before it looks at them, so an empty map is enough.
    const auto records = answer.kind == UpdateServiceAnswer::Kind::status && answer.status >= 200 && answer.status <= 399
                             ? environment.ruleUpdateRecords()
                             : std::map<QString, RuleUpdateRecord>{};
    result.items.push_back(updateConnectionItem(answer, records, input.automaticUpdateReadiness));
    // Taken after the last answer, so it marks the end of the scan rather than its start.
    result.checkedAt = environment.now();
    return result;
}

}  // namespace AccessDiagnosticsProvider

}  // namespace hl
