// Whether the root helper can be used: its service's state, registering it when allowed, and
// the checks on the bundle's helper files that registering rests on.
#include "HelperReadiness.h"

#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/ProductIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {

namespace {

const QString helperRelativePath = QStringLiteral("Contents/Resources/HarrowlightOstraPrivilegedHelper");
const QString unitsRelativePath = QStringLiteral("Contents/Library/LaunchDaemons");

void logPermission(DiagnosticLevel level, const QString& event, const DiagnosticMetadata& metadata = {})
{
    DiagnosticLog::record(level, DiagnosticCategory::Permission, event, metadata);
}

// Root owns it and only root may change it: not writable by group or others, except a folder
// with the sticky bit (as /tmp), where others cannot rename or delete root's entries.
bool isRootControlled(const struct stat& st, bool folder)
{
    if (st.st_uid != 0)
        return false;
    if (!(st.st_mode & (S_IWGRP | S_IWOTH)))
        return true;
    // A root-owned folder with mode 1777 passes and one with 0775 fails. For a file the sticky bit
    // changes nothing: writable by group or others is a refusal.
    return folder && (st.st_mode & S_ISVTX);
}

// The file and every folder above it up to "/" are root's. The path must be the real one: a
// link anywhere on the way could be turned elsewhere later.
bool isRootControlledPath(const QString& path, bool mustBeExecutable)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray encoded = QFile::encodeName(clean);
    char resolved[PATH_MAX];
    // Comparing the resolved path with the cleaned one catches a link in any component: if
    // /opt/app links to /srv/app, the two differ and the path is refused. A missing file fails in
    // realpath, and a relative path can never equal the absolute result, so the loop below starts
    // from an absolute path.
    if (!::realpath(encoded.constData(), resolved) || QByteArray(resolved) != encoded)
        return false;
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !isRootControlled(st, false))
        return false;
    // access() answers for the real user of this process, so the file must be executable by
    // whoever runs this program, not just by root.
    if (mustBeExecutable && ::access(encoded.constData(), X_OK) != 0)
        return false;
    QString folder = clean;
    // The root folder is tested too, since the loop condition is looked at only after its turn:
    // /opt/app/tool checks /opt/app, then /opt, then "/". One folder that others control is enough
    // to refuse, because whoever may write there could replace what lies below it.
    while (folder != u"/") {
        const qsizetype slash = folder.lastIndexOf(u'/');
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !isRootControlled(st, true))
            return false;
    }
    return true;
}

std::shared_ptr<platform::HelperServiceManager> systemdManager(const QString& bundlePath)
{
    // The manager is told where the unit files lie inside this bundle. The path must be given:
    // unlike in the functions that fall back to mainBundlePath(), an empty one is not replaced
    // here.
    platform::SystemdHelperServiceManager::Configuration configuration;
    configuration.unitsDirectory = QDir::cleanPath(bundlePath + u'/' + unitsRelativePath);
    return std::make_shared<platform::SystemdHelperServiceManager>(configuration);
}

}  // namespace

QString rawValue(PrivilegedHelperReadiness value)
{
    switch (value) {
    case PrivilegedHelperReadiness::ready: return QStringLiteral("ready");
    case PrivilegedHelperReadiness::approvalRequired: return QStringLiteral("approvalRequired");
    case PrivilegedHelperReadiness::applicationLocationRequired: return QStringLiteral("applicationLocationRequired");
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumeration.
    case PrivilegedHelperReadiness::unavailable: break;
    }
    return QStringLiteral("unavailable");
}

QString PrivilegedUninstallService::mainBundlePath()
{
    // The ".." is removed as text, without asking the file system: /Applications/X.app/Contents/..
    // becomes /Applications/X.app.
    return QDir::cleanPath(Bundle::contentsDirectory() + QStringLiteral("/.."));
}

bool PrivilegedUninstallService::embeddedArtifactsExist(const QString& bundlePath)
{
    const QString bundle = bundlePath.isEmpty() ? mainBundlePath() : bundlePath;
    if (!isRootControlledPath(bundle + u'/' + helperRelativePath, true))
        return false;
    const QString units = bundle + u'/' + unitsRelativePath + u'/';
    // The helper above must be executable; the two unit files are only read, so they need just the
    // ownership and folder checks. All three have to pass.
    return isRootControlledPath(units + platform::SystemdHelperServiceManager::serviceUnitName, false)
        && isRootControlledPath(units + platform::SystemdHelperServiceManager::socketUnitName, false);
}

bool PrivilegedUninstallService::isInstalledInApplications(const QString& bundlePath, const QString& systemRoot)
{
    const QString path = QDir::cleanPath(bundlePath.isEmpty() ? mainBundlePath() : bundlePath);
    // An empty root stands for "/", and cleanPath folds the doubled slash, giving /Applications. A
    // root of /tmp/t gives /tmp/t/Applications.
    const QString applications = QDir::cleanPath((systemRoot.isEmpty() ? QStringLiteral("/") : systemRoot) + QStringLiteral("/Applications"));
    // The added slash keeps /ApplicationsOld/X.app out, while a bundle in a subfolder, such as
    // /Applications/Tools/X.app, is accepted. The comparison is on text alone; links are not
    // resolved here.
    return path.startsWith(applications + u'/') && path.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive);
}

QString PrivilegedUninstallService::diagnosticStatusKey(platform::HelperServiceManager* manager, const QString& bundlePath)
{
    const QString bundle = bundlePath.isEmpty() ? mainBundlePath() : bundlePath;
    // Keeps a manager made here alive until the return, as `manager` is only a borrowed pointer.
    std::shared_ptr<platform::HelperServiceManager> owned;
    if (!manager) {
        owned = systemdManager(bundle);
        manager = owned.get();
    }
    switch (manager->state().status) {
    case platform::HelperServiceStatus::enabled: return QStringLiteral("已授权");
    case platform::HelperServiceStatus::requiresApproval: return QStringLiteral("等待批准");
    case platform::HelperServiceStatus::notRegistered:
    case platform::HelperServiceStatus::notFound:
        // Without a registration the bundle's files decide: this key tells a helper that could
        // still be registered from one whose files are absent or fail the root checks.
        return embeddedArtifactsExist(bundle) ? QStringLiteral("按需启用") : QStringLiteral("程序不存在");
    case platform::HelperServiceStatus::unknown: break;
    }
    return QStringLiteral("不可用");
}

void PrivilegedUninstallService::openSystemSettings()
{
    logPermission(DiagnosticLevel::Info, QStringLiteral("privileged_helper_settings_opened"));
}

// Shared with the service's engine through the configuration it was made with.
PrivilegedHelperReadiness readinessOf(platform::HelperServiceManager& manager, const QString& bundlePath,
                                      const QString& systemRoot, bool registerIfNeeded,
                                      const std::function<bool(QString* why)>& liveHelperAnswers)
{
    using platform::HelperServiceStatus;
    // One reading decides the whole first switch, so its cases cannot disagree. Only notRegistered
    // and notFound go on to registration; the other states return from the switch.
    const platform::HelperServiceState state = manager.state();
    switch (state.status) {
    case HelperServiceStatus::unknown:
        if (!manager.serviceManagerRunning()) {
            // Nothing to ask and nothing to register with: a helper someone started on its
            // socket is used when it is root's and speaks our protocol.
            QString why = QStringLiteral("no live helper check");
            // An empty callback counts as no answer, and `why` then keeps its initial text for the
            // log. Otherwise the callback may replace it with its own reason.
            const bool live = liveHelperAnswers && liveHelperAnswers(&why);
            DiagnosticMetadata metadata{{QStringLiteral("status"), live ? QStringLiteral("ready") : QStringLiteral("unavailable")}};
            if (!live)
                metadata.emplace(QStringLiteral("reason"), why);
            logPermission(live ? DiagnosticLevel::Info : DiagnosticLevel::Error,
                          QStringLiteral("privileged_helper_without_service_manager"), metadata);
            return live ? PrivilegedHelperReadiness::ready : PrivilegedHelperReadiness::unavailable;
        }
        // The service manager runs but its answer is not understood, so neither the live check nor
        // a registration is tried.
        logPermission(DiagnosticLevel::Error, QStringLiteral("privileged_helper_unknown_status"), {{QStringLiteral("status"), state.text()}});
        return PrivilegedHelperReadiness::unavailable;
    case HelperServiceStatus::enabled:
        return PrivilegedHelperReadiness::ready;
    case HelperServiceStatus::requiresApproval:
        return PrivilegedHelperReadiness::approvalRequired;
    case HelperServiceStatus::notRegistered:
    case HelperServiceStatus::notFound:
        break;
    }
    // Callers that only want to know stop here, before anything is changed on the system.
    if (!registerIfNeeded)
        return PrivilegedHelperReadiness::unavailable;
    // Both bundle checks come before registering, since the units and the helper they start must
    // not be changeable by others. The files are tested first: a bundle that fails both checks
    // reports unavailable, not applicationLocationRequired.
    if (!PrivilegedUninstallService::embeddedArtifactsExist(bundlePath)) {
        logPermission(DiagnosticLevel::Error, QStringLiteral("privileged_helper_artifacts_missing"));
        return PrivilegedHelperReadiness::unavailable;
    }
    if (!PrivilegedUninstallService::isInstalledInApplications(bundlePath, systemRoot)) {
        logPermission(DiagnosticLevel::Error, QStringLiteral("privileged_helper_invalid_app_location"),
                      {{QStringLiteral("bundle_name"), QFileInfo(QDir::cleanPath(bundlePath)).fileName()}});
        return PrivilegedHelperReadiness::applicationLocationRequired;
    }
    // A returned error means failure, and an empty result means the registration was accepted.
    if (const auto error = manager.registerService()) {
        DiagnosticMetadata metadata{{QStringLiteral("status"), manager.state().text()}};
        addErrorMetadata(metadata, error->domain, error->code, error->message);
        logPermission(DiagnosticLevel::Error, QStringLiteral("privileged_helper_registration_failed"), metadata);
        // The state is read again because the attempt itself may have left the service waiting for
        // approval. That outweighs the error code; only after it does a denied code also count as
        // approvalRequired, and other errors as unavailable.
        if (manager.state().status == HelperServiceStatus::requiresApproval)
            return PrivilegedHelperReadiness::approvalRequired;
        return error->code == platform::helperServiceDeniedCode ? PrivilegedHelperReadiness::approvalRequired
                                                                : PrivilegedHelperReadiness::unavailable;
    }
    logPermission(DiagnosticLevel::Info, QStringLiteral("privileged_helper_registered"), {{QStringLiteral("status"), manager.state().text()}});
    // An accepted registration is not yet readiness: the fresh state must say enabled. A service
    // still reported as notRegistered, notFound or unknown gives unavailable.
    switch (manager.state().status) {
    case HelperServiceStatus::enabled: return PrivilegedHelperReadiness::ready;
    case HelperServiceStatus::requiresApproval: return PrivilegedHelperReadiness::approvalRequired;
    default: return PrivilegedHelperReadiness::unavailable;
    }
}

std::shared_ptr<platform::HelperServiceManager> defaultHelperServiceManager(const QString& bundlePath)
{
    return systemdManager(bundlePath);
}

}  // namespace hl
