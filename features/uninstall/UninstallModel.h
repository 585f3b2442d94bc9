// The values the uninstaller passes around: an installed app, one leftover with its grading, a
// set of leftovers offered after the fact, the outcome of a removal and the helper's refusals.
#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace hl {

// Kind labels: display texts that are also their own string-table keys.
namespace AssociatedKind {
inline const QString appBundle = QStringLiteral("应用本体");
inline const QString caches = QStringLiteral("缓存文件");
inline const QString preferences = QStringLiteral("偏好设置");
inline const QString userData = QStringLiteral("用户数据");
inline const QString savedState = QStringLiteral("运行状态");
inline const QString webData = QStringLiteral("网站数据");
inline const QString logs = QStringLiteral("日志");
inline const QString scripts = QStringLiteral("应用脚本");
inline const QString sharedData = QStringLiteral("共享数据");
inline const QString launchItem = QStringLiteral("启动项");
inline const QString extensions = QStringLiteral("扩展与插件");
}  // namespace AssociatedKind

// The case names are the raw values, stored as they stand.
enum class ResidualAttribution { appBundle, exactBundleID, exactAppName, vendorProductRule, heuristic, shared };
enum class ResidualDataRisk { appBundle, recreatable, settings, userData, shared };
enum class ResidualRemovalDisposition { automatic, askForUserData, keep };
enum class UninstallResidualOrigin { externalUninstall, retainedUserData };
enum class PrivilegedHelperIssue { approvalRequired, applicationLocationRequired, updateRequired, unavailable };

QString rawValue(ResidualAttribution value);
QString rawValue(ResidualDataRisk value);
QString rawValue(ResidualRemovalDisposition value);
QString rawValue(UninstallResidualOrigin value);
QString rawValue(PrivilegedHelperIssue value);
// Nothing for a text that is not exactly one of the case names.
std::optional<ResidualAttribution> residualAttributionFromRaw(const QString& text);
std::optional<ResidualDataRisk> residualDataRiskFromRaw(const QString& text);
std::optional<ResidualRemovalDisposition> residualDispositionFromRaw(const QString& text);
std::optional<UninstallResidualOrigin> residualOriginFromRaw(const QString& text);
std::optional<PrivilegedHelperIssue> privilegedHelperIssueFromRaw(const QString& text);

// What the uninstaller may do with a discovered item: anything that other apps may use, or that
// was tied to the app only by a name fragment, is never removed; user data only on request.
ResidualRemovalDisposition dispositionFor(ResidualAttribution attribution, ResidualDataRisk risk);

struct InstalledAppInfo {
    QString url;                      // standardized path of the ".app" bundle
    QString name;                     // bundle file name without its extension
    std::optional<QString> bundleID;  // CFBundleIdentifier; none when the Info.plist has none

    const QString& id() const { return url; }
    bool operator==(const InstalledAppInfo&) const = default;
};
size_t qHash(const InstalledAppInfo& app, size_t seed = 0);

struct AssociatedFile {
    QString url;  // path of the file or folder
    QString kind;
    std::int64_t sizeBytes = 0;  // allocated bytes at discovery
    ResidualAttribution attribution = ResidualAttribution::heuristic;
    ResidualDataRisk dataRisk = ResidualDataRisk::shared;
    ResidualRemovalDisposition disposition = ResidualRemovalDisposition::keep;

    const QString& id() const { return url; }
    bool operator==(const AssociatedFile&) const = default;

    // {"url": "file:///…", "kind", "sizeBytes", "attribution", "dataRisk", "disposition"}.
    QJsonObject toJson() const;
    // Every key required with its type, "url" an absolute file URL, enumerations by their
    // exact raw values; anything else gives nothing rather than a guessed record.
    static std::optional<AssociatedFile> fromJson(const QJsonValue& value);
};
size_t qHash(const AssociatedFile& file, size_t seed = 0);

struct UninstallResidualCandidate {
    InstalledAppInfo app;
    QList<AssociatedFile> files;  // discovery order
    QDateTime detectedAt;
    UninstallResidualOrigin origin = UninstallResidualOrigin::externalUninstall;

    const QString& id() const { return app.url; }
    bool operator==(const UninstallResidualCandidate&) const = default;
    std::int64_t totalBytes() const;
};
size_t qHash(const UninstallResidualCandidate& candidate, size_t seed = 0);

// The outcome of one uninstall or residual clean-up.
struct AppUninstallResult {
    std::int64_t freed = 0;  // deleted for good; what went to the Trash adds nothing
    int failed = 0;
    std::optional<QString> firstError;
    bool requiresAdminApp = false;
    bool appRemovalFailed = false;
    bool appMovedToTrash = false;
    std::optional<PrivilegedHelperIssue> helperIssue;
    int userDataMovedToTrash = 0;
};

// Why a permanent bundle removal through the root helper did not happen. The descriptions are
// English on purpose: they go into logs and support mails as they stand.
struct PrivilegedAppRemovalError {
    enum class Kind { failed, approvalRequired, applicationLocationRequired, updateRequired, unavailable, rejected };
    Kind kind = Kind::unavailable;
    std::optional<QString> domain;  // failed only
    std::optional<qint64> code;     // failed only

    static PrivilegedAppRemovalError failed(std::optional<QString> domain, std::optional<qint64> code)
    {
        return {Kind::failed, std::move(domain), code};
    }
    static PrivilegedAppRemovalError of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }

    QString errorDescription() const;
    bool operator==(const PrivilegedAppRemovalError&) const = default;
};

namespace AppUninstall {
// One location found by leftover discovery, before it is measured.
struct PathCandidate {
    QString url;
    QString kind;
    ResidualAttribution attribution = ResidualAttribution::heuristic;
    ResidualDataRisk risk = ResidualDataRisk::shared;
    bool operator==(const PathCandidate&) const = default;
};
}  // namespace AppUninstall

// Two app names are the same app name when they agree in letters and digits, whatever their
// case, accents, blanks or punctuation ("Café Tool" and "cafe-tool").
QString appNameKey(const QString& name);

}  // namespace hl
