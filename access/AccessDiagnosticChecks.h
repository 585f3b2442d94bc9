// The access diagnostics: which of the program's rights and run conditions are in order, as
// seven checks that only observe (nothing is requested, created or changed). Every text of an
// item is the Chinese interface text, which is also its translation key.
#pragma once

#include "core/AppInspection.h"
#include "services/LoginItem.h"
#include "rules/RuleUpdateStatus.h"

#include <QDateTime>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QDBusConnection;
class QDBusMessage;

namespace hl {

// Declaration order is the display tie-break.
enum class AccessDiagnosticKind {
    fullDiskAccess,
    folderAccess,
    notifications,
    loginItem,
    updateConnection,
    runtimeLocation,
    appIdentity,
};
inline constexpr int accessDiagnosticKindCount = 7;

// `notApplicable`: the check has nothing to look at on this system (no code signatures here);
// like `notNeeded` it never needs attention.
enum class AccessDiagnosticStatus { normal, unauthorized, attention, unknown, notNeeded, notApplicable };

enum class AccessDiagnosticAction {
    fullDiskSettings,
    folderAuthorization,
    notificationSettings,
    loginItemSettings,
    revealRunningCopy,
};

QString rawValue(AccessDiagnosticKind kind);
QString rawValue(AccessDiagnosticStatus status);
QString rawValue(AccessDiagnosticAction action);
std::optional<AccessDiagnosticAction> accessDiagnosticActionFromRawValue(const QString& text);
// A state that could not be determined needs attention too.
bool needsAttention(AccessDiagnosticStatus status);

struct AccessDiagnosticItem {
    AccessDiagnosticKind kind = AccessDiagnosticKind::fullDiskAccess;
    QString title;
    QString symbol;
    AccessDiagnosticStatus status = AccessDiagnosticStatus::unknown;
    QString summary;
    QString impact;
    QStringList details;
    std::optional<AccessDiagnosticAction> action;
    std::optional<QString> actionTitle;  // present exactly when `action` is
    bool operator==(const AccessDiagnosticItem&) const = default;
};

struct AccessDiagnosticResult {
    std::vector<AccessDiagnosticItem> items;
    QDateTime checkedAt;
};

enum class AutomaticUpdateReadiness { initializing, ready, notReady };

enum class RuntimeLocationKind { applications, downloads, diskImage, translocated, developmentBuild, other };

// The edition's flags that the checks read.
struct AccessDiagnosticCapabilities {
    bool hasFullDiskFeatures = true;
    bool requiresAuthorizedScanFolders = false;
    bool usesInAppUpdater = true;
    bool operator==(const AccessDiagnosticCapabilities&) const = default;
};

// What the notification service says of this program. The desktop only tells whether a
// notification server runs; the other answers keep the vocabulary of permission systems.
enum class NotificationAuthorization { authorized, provisional, ephemeral, denied, notDetermined, other };

// The answer of one request to the update service.
struct UpdateServiceAnswer {
    enum class Kind { failed, notHttp, status };
    Kind kind = Kind::failed;
    int status = 0;
    bool operator==(const UpdateServiceAnswer&) const = default;
};

struct UpdateServiceRequest {
    QUrl url;                 // the configuration manifest
    int timeoutMs = 8000;     // for the whole exchange, body included
    std::optional<QSslConfiguration> ssl;  // the system's trust when absent
};

namespace RuntimeLocationDiagnostic {
// Pure: exact, case-sensitive comparisons on cleaned paths; the first matching rule wins.
RuntimeLocationKind classify(const QString& path, const QString& homePath, bool isDevelopmentBuild);
}  // namespace RuntimeLocationDiagnostic

namespace AccessDiagnosticsProvider {

struct Environment {
    std::function<bool()> fullDiskAccessGranted;                      // FullDiskAccess::isGranted
    std::function<NotificationAuthorization()> notificationAuthorization;  // session bus, 2 s
    std::function<LoginItem::Status()> loginItemStatus;               // LoginItem::status
    // One GET of the configuration manifest; gives up when `cancelled` turns true.
    std::function<UpdateServiceAnswer(const std::atomic<bool>& cancelled)> askUpdateService;
    std::function<std::map<QString, RuleUpdateRecord>()> ruleUpdateRecords;  // RuleUpdateStatusStore::all
    std::function<QString()> bundlePath;                              // the .app above Contents/
    std::function<QString()> homePath;                                // UserPaths::home
    bool isDevelopmentBuild = false;
    // Whether the system signs programs at all. Linux has no code signatures, so the identity
    // check cannot grade one and reads as not applicable.
    bool systemSignsCode = false;
    std::function<AppInspection(const QString&)> inspect;             // AppInspection::inspect
    std::function<QDateTime()> now;
};
// The program's own environment: the real probes, this build's kind.
Environment defaultEnvironment();
// Fills the unset members of `environment` with the defaults.
Environment completed(Environment environment);

struct Input {
    AccessDiagnosticCapabilities capabilities;
    int authorizedFolderCount = 0;
    std::optional<AutomaticUpdateReadiness> automaticUpdateReadiness;  // none: no in-app updater
};

// Runs the seven checks (notifications and the update connection beside the others) and
// blocks until all have answered; never fails. Items in the order: full disk access, folder
// access, login item, runtime location, app identity, notifications, update connection.
// Call it off the main thread. `cancelled` stops the network request (state "request failed").
AccessDiagnosticResult scan(const Input& input, const Environment& environment, const std::atomic<bool>& cancelled);

// The single checks, for the scan and its tests.
AccessDiagnosticItem fullDiskItem(const AccessDiagnosticCapabilities& capabilities, const Environment& environment);
AccessDiagnosticItem folderAccessItem(const AccessDiagnosticCapabilities& capabilities, int authorizedFolderCount,
                                      const Environment& environment);
AccessDiagnosticItem notificationItem(NotificationAuthorization authorization);
AccessDiagnosticItem loginItemItem(LoginItem::Status status);
AccessDiagnosticItem runtimeLocationItem(const Environment& environment);
// Without code signatures on the system the signature is not graded: "不适用" whatever the
// inspection found, the identifiers and architectures still listed.
AccessDiagnosticItem appIdentityItem(const AppInspection& inspection, bool systemSignsCode);
AccessDiagnosticItem updateConnectionItem(const UpdateServiceAnswer& answer,
                                          const std::map<QString, RuleUpdateRecord>& records,
                                          std::optional<AutomaticUpdateReadiness> readiness);

// Whether org.freedesktop.Notifications has an owner on `bus`, asked without blocking the bus
// for longer than `timeoutMs`: an owner is authorized, no owner not determined, any error other.
NotificationAuthorization notificationAuthorization(const QDBusConnection& bus, int timeoutMs = 2000);
// The reading of the bus's answer to GetNameOwner.
NotificationAuthorization notificationAuthorizationFromReply(const QDBusMessage& reply);

// One GET without cache, TLS checked, never leaving HTTPS, the body dropped as it arrives.
// A URL without HTTPS or host is not sent and counts as failed. Blocks the calling thread.
UpdateServiceAnswer askUpdateService(const UpdateServiceRequest& request, const std::atomic<bool>& cancelled);

}  // namespace AccessDiagnosticsProvider

}  // namespace hl
