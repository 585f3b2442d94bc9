/*
 * Runs the uninstaller behind its screen: it finds the installed applications, measures them,
 * looks into the selected one, removes it or launches its own uninstaller, and turns the state
 * into texts and rows for the view. Slow work goes to a private thread pool with copies of the
 * services, scope and list, and its results return as queued calls on the object's thread, where
 * the members change. Two guards keep late results out: a cancel flag for each list run and a
 * generation number for each detail run. A load ends by selecting an application, which starts a
 * detail run, and uninstalling needs the files that run found. The services are replaceable
 * functions, with the real implementations put in where the caller gave none.
 */
#include "UninstallerViewModel.h"

#include "InstalledApplications.h"
#include "LeftoverDiscovery.h"
#include "ResidualMonitor.h"
#include "UninstallFlow.h"
#include "PrivilegedUninstallService.h"
#include "access/AuthorizedScanScope.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "shell/ShellFormat.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "core/UserPaths.h"
#include "services/LoginItem.h"
#include "platform/Reveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace hl {

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Paths compare as the file system reads them: "." and ".." resolved, no trailing slash.
QString standardized(const QString& path) { return QDir::cleanPath(path); }

QString issueName(const std::optional<PrivilegedHelperIssue>& issue)
{
    return issue ? rawValue(*issue) : QStringLiteral("none");
}

std::int64_t sumOf(const QList<AssociatedFile>& files)
{
    std::int64_t sum = 0;
    for (const AssociatedFile& f : files)
        sum += f.sizeBytes;
    return sum;
}

bool pathExists(const QString& path)
{
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // existing. With stat, such a link left at the application's path would read as removed.
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Gives each empty service its real implementation and leaves the ones the caller set, so the rest
// of the code calls them without testing for empty. Each function is filled on its own: a caller
// that replaces only some of the monitor's functions gets the shared monitor behind the others.
void fillDefaults(UninstallerServices& s)
{
    if (!s.capabilities)
        s.capabilities = [] { return DistributionCapabilities::direct(); };
    if (!s.installedApps)
        s.installedApps = [](const QStringList& roots) { return AppUninstall::installedApps(roots); };
    // The body has to run before the call returns. Callers pass lambdas that write to their own
    // local variables by reference and read those variables straight afterwards.
    if (!s.withAuthorizedRoots)
        s.withAuthorizedRoots = [](const std::function<void(const QStringList&)>& body) {
            AuthorizedScanScope::withResolvedRootsSync([&body](const QStringList& roots) { body(roots); });
        };
    if (!s.associatedCount)
        s.associatedCount = [](const InstalledAppInfo& app, ResidualCleanupScope scope, const QList<InstalledAppInfo>& apps) {
            return int(AppUninstall::associatedURLs(app, scope, apps).size());
        };
    if (!s.associatedFiles)
        s.associatedFiles = [](const InstalledAppInfo& app, ResidualCleanupScope scope, const QList<InstalledAppInfo>& apps) {
            return AppUninstall::associatedFiles(app, scope, apps);
        };
    if (!s.sizeOf)
        s.sizeOf = [](const QString& path) { return AppUninstall::sizeOf(path); };
    if (!s.inspect)
        s.inspect = [](const QString& path) -> std::optional<AppInspection> { return AppInspection::inspect(path); };
    if (!s.officialUninstaller)
        s.officialUninstaller = [](const InstalledAppInfo& app, const AppInspection& inspection) {
            return OfficialUninstallerDiscovery::find(app, inspection);
        };
    if (!s.vendorRemoval)
        s.vendorRemoval = [](const InstalledAppInfo& app, const AppInspection& inspection) {
            // The pack in force, read from the store's cache.
            return VendorOfficialRemovalResolver::resolve(app, inspection, UninstallEnvironment{}.rules());
        };
    if (!s.remove)
        s.remove = [](const QList<AssociatedFile>& files, AppRemovalStrategy strategy, bool useScope) {
            return AppUninstall::removeNow(files, strategy, useScope);
        };
    if (!s.exists)
        s.exists = pathExists;
    if (!s.hasAccessCovering)
        s.hasAccessCovering = [](const QString& path) { return AuthorizedScanScope::hasAccessCovering(path); };
    if (!s.chooseFolderCoveringApp)
        s.chooseFolderCoveringApp = [](const QString& path) {
            return ScanDirectoryAccessCenter::shared().chooseFolderCoveringApp(path);
        };
    if (!s.chooseUserLibraryFolder)
        s.chooseUserLibraryFolder = [] { return ScanDirectoryAccessCenter::shared().chooseUserLibraryFolderForAppResidues(); };
    // An empty return means the launch worked. The launcher reports only a message, so the domain
    // and code of a failure are fixed values here.
    if (!s.launchOfficialUninstaller)
        s.launchOfficialUninstaller = [](const OfficialUninstallerInfo& info) -> std::optional<UninstallerLaunchFailure> {
            QString message;
            if (OfficialUninstallerDiscovery::launch(info, &message))
                return std::nullopt;
            return UninstallerLaunchFailure{QStringLiteral("AppLaunch"), QStringLiteral("1"), message};
        };
    if (!s.launchVendorRemoval)
        s.launchVendorRemoval = [](const VendorOfficialRemovalInfo& info) -> std::optional<UninstallerLaunchFailure> {
            QString message;
            if (VendorOfficialRemovalResolver::launch(info, &message))
                return std::nullopt;
            return UninstallerLaunchFailure{QStringLiteral("AppLaunch"), QStringLiteral("1"), message};
        };
    if (!s.bundleIdentifier)
        s.bundleIdentifier = [](const QString& path) -> std::optional<QString> {
            const auto metadata = AppInspection::bundleMetadata(path);
            return metadata ? metadata->bundleIdentifier : std::nullopt;
        };
    if (!s.reveal)
        s.reveal = [](const QString& path) { platform::Reveal::reveal(path); };
    if (!s.openHelperSettings)
        s.openHelperSettings = [] { PrivilegedUninstallService::openSystemSettings(); };
    if (!s.openUrl)
        s.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The default drops the entry. Activities are kept only when the creator of the view model
    // supplies this function.
    if (!s.addActivity)
        s.addActivity = [](ActivityType, const QString&, const QString&, const QString&, const QStringList&) {};
    if (!s.record)
        s.record = [](DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                      const DiagnosticMetadata& metadata) { DiagnosticLog::record(level, category, event, metadata); };
    if (!s.now)
        s.now = [] { return QDateTime::currentDateTimeUtc(); };
    // The action must be able to outlive the view model, because openHelperSettingsAfter hands
    // over a lambda that holds the services and not the object.
    if (!s.after)
        s.after = [](int ms, std::function<void()> action) { QTimer::singleShot(ms, std::move(action)); };
    UninstallerMonitorPort& m = s.monitor;
    if (!m.candidates)
        m.candidates = [] { return UninstallResidualMonitor::shared().candidates(); };
    if (!m.observe)
        m.observe = [](const QList<InstalledAppInfo>& apps, ResidualCleanupScope scope, bool useScope) {
            UninstallResidualMonitor::shared().observe(apps, scope, useScope);
        };
    if (!m.retainUserData)
        m.retainUserData = [](const InstalledAppInfo& app, const QList<AssociatedFile>& files) {
            UninstallResidualMonitor::shared().retainUserData(app, files);
        };
    if (!m.reconcileAfterCleanup)
        m.reconcileAfterCleanup = [](const UninstallResidualCandidate& candidate) {
            UninstallResidualMonitor::shared().reconcileAfterCleanup(candidate);
        };
    if (!m.isStillSafeToOffer)
        m.isStillSafeToOffer = &UninstallResidualMonitor::isStillSafeToOffer;
}

// The order of the space composition; kinds outside it are not shown there.
const QStringList& compositionKinds()
{
    // These strings are keys, compared with AssociatedFile::kind exactly as written, and are
    // translated only for display in compositionChips. Changing one here without the code that
    // produces the kind would drop that kind from the composition.
    static const QStringList kinds{QStringLiteral("应用本体"), QStringLiteral("支持文件"), QStringLiteral("沙盒容器"),
                                   QStringLiteral("缓存文件"), QStringLiteral("日志"),     QStringLiteral("偏好设置"),
                                   QStringLiteral("启动项"),   QStringLiteral("其它")};
    return kinds;
}

}  // namespace

// ---- the rows ----

int UninstallerAppList::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children. Before the first reset there is no list
    // and the count is 0.
    return parent.isValid() || !m_apps ? 0 : int(m_apps->size());
}

QVariant UninstallerAppList::data(const QModelIndex& index, int role) const
{
    // The row is checked here, before the provider runs, because the provider and the row text
    // functions index m_apps without a check of their own.
    if (!m_apps || !index.isValid() || index.row() >= m_apps->size())
        return {};
    const InstalledAppInfo& app = m_apps->at(index.row());
    switch (role) {
    case NameRole:
        return app.name;
    case PathRole:
        return app.url;
    case IndexRole:
        return index.row();
    default:
        // Roles that depend on more than the application itself (size, subtitle, selection) are
        // answered by the view model through this callback.
        return provider ? provider(index.row(), role) : QVariant();
    }
}

QHash<int, QByteArray> UninstallerAppList::roleNames() const
{
    return {{NameRole, "name"},         {PathRole, "path"},         {SizeTextRole, "sizeText"},
            {SubtitleRole, "subtitle"}, {SelectedRole, "selected"}, {IndexRole, "row"}};
}

void UninstallerAppList::reset(const QList<InstalledAppInfo>* apps)
{
    beginResetModel();
    // Only the pointer is kept, so the list must outlive the model. Call reset again whenever rows
    // were added or removed, as the views learn of a new row count from this reset alone.
    m_apps = apps;
    endResetModel();
    emit countChanged();
}

void UninstallerAppList::changedRow(int row)
{
    // A row outside the list is ignored, which lets callers pass the -1 of rowOf without testing
    // it. Name and path are not announced, since they change only with a reset of the whole list.
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row), index(row), {SizeTextRole, SubtitleRole, SelectedRole});
}

// ---- the view model ----

UninstallerViewModel::UninstallerViewModel(UninstallerServices services, QObject* parent) : QObject(parent)
{
    // This has to be read before fillDefaults, which sets candidates in every case. It tells
    // whether the real shared monitor is in use and its signal is worth following.
    const bool sharedMonitor = !services.monitor.candidates;
    fillDefaults(services);
    // Workers and timers hold this shared pointer instead of the view model, so the functions they
    // call stay alive for as long as they need them. It is const because several threads read it
    // at once.
    m_services = std::make_shared<const UninstallerServices>(std::move(services));
    // List scans, detail runs, removals and leftover clean-ups share these four threads. A list
    // run holds one of them until its last application is measured.
    m_pool.setMaxThreadCount(4);
    m_appList.provider = [this](int row, int role) -> QVariant {
        switch (role) {
        case UninstallerAppList::SizeTextRole:
            return rowSizeText(row);
        case UninstallerAppList::SubtitleRole:
            return rowSubtitle(row);
        case UninstallerAppList::SelectedRole:
            return m_selected && m_selected->url == m_apps.at(row).url;
        default:
            return {};
        }
    };
    // The address of m_apps stays the same for the life of the view model, so later resets pass
    // the same pointer and only the contents differ.
    m_appList.reset(&m_apps);
    refreshScope();
    if (sharedMonitor)
        connect(&UninstallResidualMonitor::shared(), &UninstallResidualMonitor::candidatesChanged, this,
                &UninstallerViewModel::residualCandidatesChanged);
}

UninstallerViewModel::~UninstallerViewModel()
{
    // The list run tests this flag between applications, so it ends after the one at hand and does
    // not measure the rest of the list first.
    if (m_listRun)
        m_listRun->cancelled = true;
    // Work in the pool finishes before the members go away. A removal under way is therefore
    // completed and its activity recorded, although its result no longer reaches the screen.
    m_pool.waitForDone();
}

DistributionCapabilities UninstallerViewModel::capabilities() const { return m_services->capabilities(); }

std::optional<std::int64_t> UninstallerViewModel::totalSize(const QString& url) const
{
    // An empty value means not measured yet, which differs from a measured size of 0: the row
    // shows an ellipsis for the first and a size for the second.
    const auto it = m_totalSize.constFind(url);
    return it == m_totalSize.constEnd() ? std::nullopt : std::optional<std::int64_t>(*it);
}

std::optional<int> UninstallerViewModel::assocCount(const QString& url) const
{
    const auto it = m_assocCount.constFind(url);
    return it == m_assocCount.constEnd() ? std::nullopt : std::optional<int>(*it);
}

QList<UninstallResidualCandidate> UninstallerViewModel::residualCandidates() const
{
    return m_services->monitor.candidates();
}

bool UninstallerViewModel::isStillSafeToOffer(const UninstallResidualCandidate& candidate) const
{
    // The answer depends on the list as it is now, so it can change after a load or an uninstall
    // and should be asked again when it matters.
    return m_services->monitor.isStillSafeToOffer(candidate, m_apps);
}

QList<AssociatedFile> UninstallerViewModel::automaticRemovalFiles() const
{
    // The disposition splits the associated files into three groups. Those marked automatic go
    // with every uninstall, user data goes only if the user agreed, and the files of keptFiles are
    // not handed to the removal by uninstallSelected.
    QList<AssociatedFile> out;
    for (const AssociatedFile& f : m_associated)
        if (f.disposition == ResidualRemovalDisposition::automatic)
            out << f;
    return out;
}

QList<AssociatedFile> UninstallerViewModel::userDataFiles() const
{
    QList<AssociatedFile> out;
    for (const AssociatedFile& f : m_associated)
        if (f.disposition == ResidualRemovalDisposition::askForUserData)
            out << f;
    return out;
}

QList<AssociatedFile> UninstallerViewModel::keptFiles() const
{
    QList<AssociatedFile> out;
    for (const AssociatedFile& f : m_associated)
        if (f.disposition == ResidualRemovalDisposition::keep)
            out << f;
    return out;
}

// Counts all three groups, kept files included, so it can be larger than what an uninstall frees.
std::int64_t UninstallerViewModel::selectedTotal() const { return sumOf(m_associated); }

QList<QPair<QString, std::int64_t>> UninstallerViewModel::spaceComposition() const
{
    // Sizes are first added up by kind and then read out in the fixed order. Two cache files of
    // 300 and 200 bytes give one entry of 500, and a kind that adds up to 0 is left out.
    QHash<QString, std::int64_t> byKind;
    for (const AssociatedFile& f : m_associated)
        byKind[f.kind] += f.sizeBytes;
    QList<QPair<QString, std::int64_t>> out;
    for (const QString& kind : compositionKinds()) {
        const std::int64_t bytes = byKind.value(kind);
        if (bytes > 0)
            out.append({kind, bytes});
    }
    return out;
}

void UninstallerViewModel::record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                                  const DiagnosticMetadata& metadata) const
{
    m_services->record(level, category, event, metadata);
}

void UninstallerViewModel::refreshScope()
{
    // The scope is cached for scans and texts, and runs copy it when they start. The uninstall
    // itself asks capabilities() again, so that it follows the flags in force at that moment.
    const DistributionCapabilities flags = capabilities();
    m_residueScope = flags.residualCleanupScope;
    m_usesAuthorizedScope = flags.requiresAuthorizedScanFolders;
    emit capabilitiesChanged();
}

void UninstallerViewModel::setLoadingList(bool loading)
{
    if (m_loadingList == loading)
        return;
    m_loadingList = loading;
    emit loadingListChanged();
}

int UninstallerViewModel::rowOf(const QString& url) const
{
    // Compares the paths exactly as listed, without cleaning them. An empty path, as passed when
    // nothing was selected before, normally finds no row and gives -1.
    for (int i = 0; i < m_apps.size(); ++i)
        if (m_apps.at(i).url == url)
            return i;
    return -1;
}

void UninstallerViewModel::startIfNeeded()
{
    refreshScope();
    // A load under way is left to finish with the scope it copied at its start. Starting another
    // would cancel it and begin the measuring again.
    if (m_loadingList)
        return;
    if (!m_lastLoad) {
        loadList();
        return;
    }
    const qint64 ageMs = m_lastLoad->msecsTo(m_services->now());
    // A recent list is used again, but an empty one is reloaded however recent it is, so that a
    // scan that found nothing is not held on to until it ages.
    if (ageMs < qint64(freshnessSeconds) * 1000 && !m_apps.isEmpty())
        return;
    loadList();
}

void UninstallerViewModel::loadList()
{
    // Each run has its own flag. Setting the old one stops that run for good, and the new run
    // cannot bring it back by starting with a cleared flag.
    if (m_listRun)
        m_listRun->cancelled = true;
    // An application already gone from disk is deselected at once, so its detail does not stay up
    // while the scan runs.
    if (m_selected && !m_services->exists(m_selected->url))
        clearSelection();
    m_listStartedAt = m_services->now();
    setLoadingList(true);
    record(DiagnosticLevel::Info, DiagnosticCategory::Uninstall, QStringLiteral("installed_apps_scan_started"),
           {{QStringLiteral("residue_scope"), residualScopeName(m_residueScope)},
            {QStringLiteral("authorized_scope"), boolText(m_usesAuthorizedScope)}});

    // The worker gets copies of everything it needs, taken here on the object's thread, so it does
    // not read members that may change during the scan. It delivers the list first and the sizes
    // afterwards, one application at a time.
    auto run = std::make_shared<ListRun>();
    m_listRun = run;
    const auto services = m_services;
    const ResidualCleanupScope scope = m_residueScope;
    const bool useScope = m_usesAuthorizedScope;
    QPointer<UninstallerViewModel> self(this);
    QThreadPool* pool = &m_pool;
    (void)QtConcurrent::run(pool, [self, run, services, scope, useScope] {
        QList<InstalledAppInfo> apps;
        services->withAuthorizedRoots([&](const QStringList& roots) { apps = services->installedApps(roots); });
        if (run->cancelled)
            return;
        // The flag is tested again when the queued call runs. A newer load may have begun between
        // posting and running, and its state must not be overwritten by this older list.
        QMetaObject::invokeMethod(self.data(), [self, run, apps] {
            if (self && !run->cancelled)
                self->setApps(apps);
        }, Qt::QueuedConnection);
        for (const InstalledAppInfo& app : apps) {
            if (run->cancelled)
                return;
            int count = 0;
            // With authorized folders the roots are opened around the count of each application in
            // turn, and the lambda ignores the list of roots it is given.
            if (useScope)
                services->withAuthorizedRoots([&](const QStringList&) { count = services->associatedCount(app, scope, apps); });
            else
                count = services->associatedCount(app, scope, apps);
            const std::int64_t size = services->sizeOf(app.url);
            // Each figure is sent as soon as it is known, so the rows fill one after another. The
            // queue keeps the order, so the list itself has landed before its first size.
            QMetaObject::invokeMethod(self.data(), [self, run, url = app.url, count, size] {
                if (self && !run->cancelled)
                    self->setSize(url, count, size);
            }, Qt::QueuedConnection);
        }
    });
}

void UninstallerViewModel::setApps(const QList<InstalledAppInfo>& apps)
{
    // The path is kept in cleaned form, as the new scan may spell it differently:
    // "/Applications/A.app/" and "/Applications/A.app" are the same application. It is taken
    // before m_apps is replaced and the selection made anew.
    const std::optional<QString> remembered =
        m_selected ? std::optional<QString>(standardized(m_selected->url)) : std::nullopt;
    m_apps = apps;
    QSet<QString> listed;
    for (const InstalledAppInfo& app : m_apps)
        listed.insert(standardized(app.url));
    // Figures of applications still listed stay, so their rows show the last known size until the
    // worker brings a new one. The rest are dropped. erase returns the next position, which is why
    // the loop header does not advance.
    for (auto it = m_totalSize.begin(); it != m_totalSize.end();)
        it = listed.contains(standardized(it.key())) ? std::next(it) : m_totalSize.erase(it);
    for (auto it = m_assocCount.begin(); it != m_assocCount.end();)
        it = listed.contains(standardized(it.key())) ? std::next(it) : m_assocCount.erase(it);
    m_appList.reset(&m_apps);
    // Set directly, so that the signal goes out only after m_lastLoad is set as well and its
    // listeners see both values up to date.
    m_loadingList = false;
    const QDateTime now = m_services->now();
    // Freshness counts from the end of the scan, not from its start.
    m_lastLoad = now;
    emit loadingListChanged();
    emit listChanged();
    record(DiagnosticLevel::Info, DiagnosticCategory::Uninstall, QStringLiteral("installed_apps_scan_completed"),
           {{QStringLiteral("app_count"), QString::number(m_apps.size())},
            {QStringLiteral("duration_ms"), QString::number(m_listStartedAt ? m_listStartedAt->msecsTo(now) : 0)}});
    m_listStartedAt.reset();
    // The monitor compares against the list just stored, and the banner reads the monitor's
    // candidates, so the signal has to follow this call.
    m_services->monitor.observe(m_apps, m_residueScope, m_usesAuthorizedScope);
    emit bannerChanged();

    // The same application is selected again if it is still there, which also starts a new detail
    // run for it. Otherwise the choice falls on the first row, or on nothing when the list is
    // empty.
    if (remembered) {
        for (const InstalledAppInfo& app : m_apps) {
            if (standardized(app.url) == *remembered) {
                select(app);
                return;
            }
        }
    }
    if (!m_apps.isEmpty())
        select(m_apps.first());
    else
        clearSelection();
}

void UninstallerViewModel::setSize(const QString& url, int count, std::int64_t size)
{
    // setDetail writes the same two entries for the selected application, so whichever result
    // arrives last is the one shown.
    m_assocCount.insert(url, count);
    m_totalSize.insert(url, size);
    m_appList.changedRow(rowOf(url));
}

void UninstallerViewModel::select(const InstalledAppInfo& app)
{
    // Remembered before the change because two rows need repainting: the one that loses the
    // highlight and the one that gains it. Both are announced after m_selected is set, as the
    // provider reads it to answer the selected role.
    const QString previous = m_selected ? m_selected->url : QString();
    m_selected = app;
    // The detail of the former application goes at once. Until the new run lands there are no
    // files, so nothing of the old application can be shown or removed under the new name.
    m_associated.clear();
    m_inspection.reset();
    m_officialUninstaller.reset();
    m_vendorOfficialRemoval.reset();
    m_loadingDetail = true;
    m_appList.changedRow(rowOf(previous));
    m_appList.changedRow(rowOf(app.url));
    emit selectionChanged();
    emit detailChanged();
    startDetail(app, false, {});
}

void UninstallerViewModel::selectRow(int row)
{
    if (row >= 0 && row < m_apps.size())
        select(m_apps.at(row));
}

void UninstallerViewModel::refreshDetail(const InstalledAppInfo& app, std::function<void()> done)
{
    // Unlike select, this keeps the present files and inspection in place while the new run works,
    // so the detail does not go blank.
    m_loadingDetail = true;
    emit detailChanged();
    startDetail(app, true, std::move(done));
}

void UninstallerViewModel::startDetail(const InstalledAppInfo& app, bool inspectFirst, std::function<void()> done)
{
    // Every start makes earlier runs outdated. If run 7 is still working when run 8 begins, the
    // result of 7 arrives with generation 7, finds 8 here, and is dropped by setDetail.
    const quint64 generation = ++m_detailGeneration;
    const auto services = m_services;
    const QList<InstalledAppInfo> apps = m_apps;
    const ResidualCleanupScope scope = m_residueScope;
    const bool useScope = m_usesAuthorizedScope;
    QPointer<UninstallerViewModel> self(this);
    (void)QtConcurrent::run(&m_pool, [=, done = std::move(done)] {
        Detail detail;
        // Fills detail.files, inside the authorized roots when the scope asks for them. It is a
        // lambda because the order differs: after a selection the files come first, and in a
        // refresh the inspection does.
        auto files = [&] {
            if (useScope)
                services->withAuthorizedRoots([&](const QStringList&) { detail.files = services->associatedFiles(app, scope, apps); });
            else
                detail.files = services->associatedFiles(app, scope, apps);
        };
        if (!inspectFirst)
            files();
        detail.inspection = services->inspect(app.url);
        if (inspectFirst)
            files();
        // When the bundle could not be inspected, the two lookups still run, with an empty
        // inspection. detail.inspection itself stays empty, so no identity card is shown.
        const AppInspection inspection = detail.inspection.value_or(AppInspection{});
        detail.official = services->officialUninstaller(app, inspection);
        detail.vendor = services->vendorRemoval(app, inspection);
        QMetaObject::invokeMethod(self.data(), [self, generation, url = app.url, detail, done] {
            if (!self)
                return;
            self->setDetail(generation, url, detail);
            // The callback runs even when setDetail dropped the result as outdated, so a caller
            // that waits for the refresh gets its answer. Only the end of the view model leaves it
            // uncalled.
            if (done)
                done();
        }, Qt::QueuedConnection);
    });
}

void UninstallerViewModel::setDetail(quint64 generation, const QString& url, const Detail& detail)
{
    // Only the newest run for the selected application lands: an older one, also for the same
    // application, would put back files that a later run no longer found.
    if (generation != m_detailGeneration || !m_selected || m_selected->url != url)
        return;
    m_associated = detail.files;
    m_inspection = detail.inspection;
    m_officialUninstaller = detail.official;
    m_vendorOfficialRemoval = detail.vendor;
    // From here the row shows the sum and number of the files found, in place of the list run's
    // figure, which measured the application's path alone. Row and detail then agree.
    const std::int64_t total = sumOf(m_associated);
    m_totalSize.insert(url, total);
    m_assocCount.insert(url, int(m_associated.size()));
    m_loadingDetail = false;
    m_appList.changedRow(rowOf(url));
    emit detailChanged();
    record(DiagnosticLevel::Debug, DiagnosticCategory::Uninstall, QStringLiteral("app_residues_discovered"),
           {{QStringLiteral("file_count"), QString::number(m_associated.size())},
            {QStringLiteral("total_bytes"), QString::number(total)}});
}

void UninstallerViewModel::clearSelection()
{
    // Makes a detail run still at work outdated, so its result cannot land after the selection was
    // cleared.
    ++m_detailGeneration;
    const QString previous = m_selected ? m_selected->url : QString();
    m_selected.reset();
    m_inspection.reset();
    m_officialUninstaller.reset();
    m_vendorOfficialRemoval.reset();
    m_associated.clear();
    m_loadingDetail = false;
    m_appList.changedRow(rowOf(previous));
    emit selectionChanged();
    emit detailChanged();
}

void UninstallerViewModel::revealSelected()
{
    if (m_selected)
        m_services->reveal(m_selected->url);
}

void UninstallerViewModel::residualCandidatesChanged() { emit bannerChanged(); }

// ---- actions ----

bool UninstallerViewModel::ensureUninstallAuthorization()
{
    if (!m_selected)
        return false;
    // No question is put when the distribution needs no folder access, or when the access already
    // held covers the application.
    if (!capabilities().requiresAuthorizedScanFolders || m_services->hasAccessCovering(m_selected->url))
        return true;
    const bool granted = m_services->chooseFolderCoveringApp(m_selected->url);
    record(DiagnosticLevel::Info, DiagnosticCategory::Permission, QStringLiteral("uninstall_app_folder_authorization"),
           {{QStringLiteral("granted"), boolText(granted)}});
    return granted;
}

// Gets the access an uninstall needs and reads the detail anew, so that the decision rests on the
// files as they are now. The callback gets false at once if nothing is selected or access was
// refused, and true later, when the refresh has ended.
void UninstallerViewModel::prepareUninstall(std::function<void(bool)> done)
{
    if (!m_selected || !ensureUninstallAuthorization()) {
        done(false);
        return;
    }
    if (m_residueScope == ResidualCleanupScope::authorizedUserLibrary) {
        const QString library = standardized(UserPaths::home() + QStringLiteral("/Library"));
        // The Library folder is offered once in the life of the view model, and refusing it does
        // not stop the uninstall. The flag is set before the question, so neither a refusal nor a
        // second call during it leads to another.
        if (!m_services->hasAccessCovering(library) && !m_offeredResidueAuthorization) {
            m_offeredResidueAuthorization = true;
            const bool granted = m_services->chooseUserLibraryFolder();
            record(DiagnosticLevel::Info, DiagnosticCategory::Permission,
                   QStringLiteral("uninstall_library_authorization"), {{QStringLiteral("granted"), boolText(granted)}});
        }
    }
    // Tested again after the folder questions, since the selection is read below and must still
    // exist.
    if (!m_selected) {
        done(false);
        return;
    }
    refreshDetail(*m_selected, [done] { done(true); });
}

// Removes the selected application with the files the detail run found. The callback gets an empty
// optional when there is nothing ready to hand over, a failed result when access is refused, and
// otherwise the engine's result once the list has been updated. In the last case it runs later, on
// the object's thread.
void UninstallerViewModel::uninstallSelected(bool includeUserData,
                                             std::function<void(std::optional<AppUninstallResult>)> done)
{
    if (!m_selected) {
        done(AppUninstallResult{});
        return;
    }
    // Nothing to hand over yet (the detail is loading, or came back empty): the engine would
    // remove nothing and the result would read as a finished uninstall.
    if (!canUninstall()) {
        done(std::nullopt);
        return;
    }
    // A copy, because the selection may change during the question below or while the removal
    // runs, and everything after must still speak of this application.
    const InstalledAppInfo app = *m_selected;
    // Asked here as well as in prepareUninstall, so the removal does not depend on the caller
    // having gone through that step.
    if (!ensureUninstallAuthorization()) {
        AppUninstallResult refused;
        // Nothing was touched, so every associated file counts as failed, including those that
        // would have been kept. No activity is recorded for a refusal.
        refused.failed = int(m_associated.size());
        refused.firstError = ui(QStringLiteral("未获得所需目录授权。"));
        refused.appRemovalFailed = true;
        done(refused);
        return;
    }
    const DistributionCapabilities flags = capabilities();
    const bool useScope = flags.requiresAuthorizedScanFolders;
    const AppRemovalStrategy strategy = flags.appRemovalStrategy;
    // With 4 automatic files, 2 of user data and 1 marked keep, agreeing to remove user data hands
    // over 6 and keeps none. Declining hands over 4 and puts 2 in kept. The file marked keep is in
    // neither list.
    QList<AssociatedFile> files = automaticRemovalFiles();
    QList<AssociatedFile> kept;
    if (includeUserData)
        files += userDataFiles();
    else
        kept = userDataFiles();
    // The byte total covers all associated files, while the file count covers only those handed
    // over, so the two need not describe the same set.
    record(DiagnosticLevel::Info, DiagnosticCategory::Uninstall, QStringLiteral("app_uninstall_started"),
           {{QStringLiteral("strategy"), removalStrategyName(strategy)},
            {QStringLiteral("file_count"), QString::number(files.size())},
            {QStringLiteral("total_bytes"), QString::number(selectedTotal())},
            {QStringLiteral("authorized_scope"), boolText(useScope)}});
    QStringList paths;
    for (const AssociatedFile& f : files)
        paths << UserPaths::abbreviated(f.url);

    const auto services = m_services;
    QPointer<UninstallerViewModel> self(this);
    (void)QtConcurrent::run(&m_pool, [=] {
        AppUninstallResult result = services->remove(files, strategy, useScope);
        // Whether the bundle is gone decides everything after the removal, so it is looked at
        // first: a bundle still in place is a failed removal whatever the result says.
        const bool stillPresent = services->exists(app.url);
        // The bundle is added to the failures only if the engine has not reported it already, so
        // that it is not counted twice.
        if (stillPresent && !result.appRemovalFailed) {
            result.failed += 1;
            result.appRemovalFailed = true;
        }
        // Recorded here, where the removal happened: a quit before the main thread takes the
        // result (at logout, say) must not leave removed files without their record.
        recordUninstall(*services, app, int(files.size()), kept, paths, strategy, result, stillPresent);
        // Members change only in this queued call. If the view model is gone by then, the list
        // update and the callback are skipped, while the record above is already written.
        QMetaObject::invokeMethod(self.data(), [=] {
            if (self)
                self->finishUninstall(app, int(files.size()), kept, strategy, result, stillPresent, done);
        }, Qt::QueuedConnection);
    });
}

void UninstallerViewModel::recordUninstall(const UninstallerServices& services, const InstalledAppInfo& app, int handed,
                                           const QList<AssociatedFile>& kept, const QStringList& paths,
                                           AppRemovalStrategy strategy, const AppUninstallResult& r, bool stillPresent)
{
    // An attempt that freed nothing and failed for every file leaves no activity entry. With 3
    // files handed over, 3 failures and 0 bytes freed are skipped, but 3 failures with some bytes
    // freed are recorded.
    if (r.freed <= 0 && r.failed >= handed)
        return;
    // The failure count can exceed the files handed over, because the worker adds one for a bundle
    // still in place. With 3 handed over and 4 failures this gives 0 and not -1.
    const int removed = std::max(0, handed - r.failed);
    // The stronger wording is used only when the removal was permanent and the bundle did not go
    // to the Trash, from where it could still be restored.
    const QString title = (strategy == AppRemovalStrategy::permanent && !r.appMovedToTrash)
                              ? LogText::make(QStringLiteral("彻底卸载「%@」"), {app.name})
                              : LogText::make(QStringLiteral("卸载「%@」"), {app.name});
    QString detail;
    // Kept user data is mentioned before anything else. With 5 files handed over, 1 failure and 2
    // kept, the entry reads 4 cleaned and 2 kept, whatever the strategy was.
    if (!kept.isEmpty())
        detail = LogText::make(QStringLiteral("已清理 %@ 项 · 保留 %@ 项用户数据"),
                               {QString::number(removed), QString::number(kept.size())});
    else if (r.appMovedToTrash)
        detail = LogText::make(QStringLiteral("应用已移入废纸篓 · 关联残留已清理"));
    else if (strategy == AppRemovalStrategy::trash)
        detail = LogText::make(QStringLiteral("移入废纸篓"));
    else
        detail = LogText::make(QStringLiteral("移除 %@ 个关联文件 · %@"), {QString::number(removed), sizeText(r.freed)});
    // A bundle still in place was not uninstalled: its leftovers went, the app stays.
    const QString status = stillPresent  ? QStringLiteral("部分未清理")
                           : r.failed > 0 ? QStringLiteral("已卸载，部分残留未清理")
                                          : QStringLiteral("已卸载");
    services.addActivity(ActivityType::Uninstall, title, detail, LogText::make(status), paths);
}

void UninstallerViewModel::finishUninstall(const InstalledAppInfo& app, int handed, const QList<AssociatedFile>& kept,
                                           AppRemovalStrategy strategy, const AppUninstallResult& r, bool stillPresent,
                                           const std::function<void(std::optional<AppUninstallResult>)>& done)
{
    // One failed file is enough to log the whole uninstall as an error, even if the bundle itself
    // is gone.
    record(r.failed <= 0 ? DiagnosticLevel::Info : DiagnosticLevel::Error, DiagnosticCategory::Uninstall,
           r.failed <= 0 ? QStringLiteral("app_uninstall_completed") : QStringLiteral("app_uninstall_completed_with_failures"),
           {{QStringLiteral("strategy"), removalStrategyName(strategy)},
            {QStringLiteral("file_count"), QString::number(handed)},
            {QStringLiteral("failed_count"), QString::number(r.failed)},
            {QStringLiteral("freed_bytes"), QString::number(r.freed)},
            {QStringLiteral("requires_admin"), boolText(r.requiresAdminApp)},
            {QStringLiteral("app_removal_failed"), boolText(r.appRemovalFailed)},
            {QStringLiteral("app_moved_to_trash"), boolText(r.appMovedToTrash)},
            {QStringLiteral("helper_issue"), issueName(r.helperIssue)},
            {QStringLiteral("first_error"), r.firstError.value_or(QStringLiteral("none"))}});

    // The application stays in the list and is selected again, which starts a new detail run and
    // shows which of its files are left.
    if (stillPresent) {
        select(app);
    } else {
        // The monitor learns of the files the user chose to keep only when the bundle is really
        // gone. While it is in place they still belong to an installed application.
        if (!kept.isEmpty())
            m_services->monitor.retainUserData(app, kept);
        bool changed = false;
        // Goes from the end to the start, so that removing an entry does not shift the ones still
        // to be visited. It does not stop at the first match, so a path listed twice goes
        // completely.
        for (int i = int(m_apps.size()) - 1; i >= 0; --i) {
            if (m_apps.at(i).url == app.url) {
                m_apps.removeAt(i);
                changed = true;
            }
        }
        m_totalSize.remove(app.url);
        m_assocCount.remove(app.url);
        // If a load has already replaced the list with one without this application, there is no
        // row to take out and the views are not reset.
        if (changed) {
            m_appList.reset(&m_apps);
            emit listChanged();
            emit bannerChanged();
        }
        m_associated.clear();
        if (!m_apps.isEmpty())
            select(m_apps.first());
        else
            clearSelection();
    }
    // Called last, so the caller finds the list, the selection and the banner already up to date.
    done(r);
}

void UninstallerViewModel::cleanResidualCandidate(const UninstallResidualCandidate& candidate,
                                                  std::function<void(AppUninstallResult)> done)
{
    // This method does not ask isStillSafeToOffer, so that question belongs before the call.
    // Otherwise the files of an application installed again would be removed.
    const bool useScope = capabilities().requiresAuthorizedScanFolders;
    const auto services = m_services;
    QPointer<UninstallerViewModel> self(this);
    (void)QtConcurrent::run(&m_pool, [=] {
        // Leftovers go to the Trash whatever removal strategy the distribution uses for
        // applications.
        const AppUninstallResult result = services->remove(candidate.files, AppRemovalStrategy::trash, useScope);
        // Recorded where the removal happened, so that a quit before the main thread's turn
        // keeps the record.
        QStringList paths;
        for (const AssociatedFile& f : candidate.files)
            paths << UserPaths::abbreviated(f.url);
        const QString title = LogText::make(QStringLiteral("清理「%@」的卸载遗留"), {candidate.app.name});
        // Any failure selects the wording for a partial clean-up. An entry is written in both
        // cases, unlike recordUninstall, which skips an attempt that achieved nothing.
        if (result.failed != 0)
            services->addActivity(ActivityType::Uninstall, title,
                                  LogText::make(QStringLiteral("已清理部分遗留 · %@ 项未能删除"), {QString::number(result.failed)}),
                                  LogText::make(QStringLiteral("部分未清理")), paths);
        else
            services->addActivity(ActivityType::Uninstall, title,
                                  LogText::make(QStringLiteral("移除 %@ 项关联文件 · %@"),
                                                {QString::number(candidate.files.size()), sizeText(result.freed)}),
                                  LogText::make(QStringLiteral("已清理")), paths);
        QMetaObject::invokeMethod(self.data(), [=] {
            if (!self)
                return;
            // The monitor is brought up to date before the signal, because bannerEntries reads its
            // candidates again in answer to it.
            services->monitor.reconcileAfterCleanup(candidate);
            emit self->bannerChanged();
            done(result);
        }, Qt::QueuedConnection);
    });
}

void UninstallerViewModel::launchOfficialUninstaller(std::function<void(std::optional<LaunchMessage>)> done)
{
    if (!m_officialUninstaller) {
        // The message is a function, so its text is made when it is read and follows a change of
        // the interface language. An empty optional passed to the callback means the launch
        // worked.
        done(LaunchMessage([] { return ui(QStringLiteral("未找到可用的官方卸载器。")); }));
        return;
    }
    // Copied before the launch, so that a change of selection in the meantime cannot alter what is
    // launched or logged.
    const OfficialUninstallerInfo info = *m_officialUninstaller;
    const QString target = m_selected && m_selected->bundleID ? *m_selected->bundleID : QStringLiteral("unknown");
    // The launch runs on the calling thread and the callback is called before this method returns,
    // unlike the removals, which answer later.
    if (const auto failure = m_services->launchOfficialUninstaller(info)) {
        record(DiagnosticLevel::Error, DiagnosticCategory::Uninstall, QStringLiteral("official_uninstaller_launch_failed"),
               {{QStringLiteral("error_domain"), failure->domain},
                {QStringLiteral("error_code"), failure->code},
                {QStringLiteral("error_message"), failure->message}});
        // The system's own words, shown as they came.
        done(LaunchMessage([text = failure->message] { return text; }));
        return;
    }
    record(DiagnosticLevel::Info, DiagnosticCategory::Uninstall, QStringLiteral("official_uninstaller_launched"),
           {{QStringLiteral("target_bundle_id"), target},
            {QStringLiteral("uninstaller_bundle_id"), m_services->bundleIdentifier(info.url).value_or(QStringLiteral("unknown"))}});
    done(std::nullopt);
}

void UninstallerViewModel::launchVendorOfficialRemoval(std::function<void(std::optional<LaunchMessage>)> done)
{
    // Takes the same course as launchOfficialUninstaller, with the vendor's way of removal. The
    // log names the rule that matched, since there need not be an uninstaller bundle to name.
    if (!m_vendorOfficialRemoval) {
        done(LaunchMessage([] { return ui(QStringLiteral("未找到可用的厂商卸载方式。")); }));
        return;
    }
    const VendorOfficialRemovalInfo info = *m_vendorOfficialRemoval;
    const QString target = m_selected && m_selected->bundleID ? *m_selected->bundleID : QStringLiteral("unknown");
    if (const auto failure = m_services->launchVendorRemoval(info)) {
        record(DiagnosticLevel::Error, DiagnosticCategory::Uninstall, QStringLiteral("vendor_official_removal_open_failed"),
               {{QStringLiteral("error_domain"), failure->domain},
                {QStringLiteral("error_code"), failure->code},
                {QStringLiteral("error_message"), failure->message}});
        // The system's own words, shown as they came.
        done(LaunchMessage([text = failure->message] { return text; }));
        return;
    }
    record(DiagnosticLevel::Info, DiagnosticCategory::Uninstall, QStringLiteral("vendor_official_removal_opened"),
           {{QStringLiteral("target_bundle_id"), target}, {QStringLiteral("rule_id"), info.ruleID}});
    done(std::nullopt);
}

void UninstallerViewModel::openHelperSettings() { m_services->openHelperSettings(); }

void UninstallerViewModel::openHelperSettingsAfter(int milliseconds)
{
    const auto services = m_services;
    // The lambda holds the services and not the view model, so the settings still open if the
    // screen has been closed before the delay is over.
    services->after(milliseconds, [services] { services->openHelperSettings(); });
}

void UninstallerViewModel::reveal(const QString& path) { m_services->reveal(path); }

bool UninstallerViewModel::openUrl(const QUrl& url) { return m_services->openUrl(url); }

// ---- view values ----

QString UninstallerViewModel::sizeText(std::int64_t bytes)
{
    // The number format follows the language of the interface, so a size text has to be made again
    // when that language changes.
    return ShellFormat::byteText(bytes, LocalizationManager::shared().effectiveCode());
}

QString UninstallerViewModel::title() const
{
    return ui(supportsAppRemoval() ? QStringLiteral("应用卸载") : QStringLiteral("应用管理"));
}

QString UninstallerViewModel::subtitle() const
{
    switch (m_residueScope) {
    case ResidualCleanupScope::none:
        return ui(QStringLiteral("卸载应用本体；应用将移入废纸篓，可随时恢复。"));
    case ResidualCleanupScope::authorizedUserLibrary:
        return ui(QStringLiteral("卸载应用，并尝试清理已授权范围内可明确识别的缓存、偏好设置与日志。"));
    case ResidualCleanupScope::full:
        break;
    }
    return ui(QStringLiteral("卸载应用、清理关联文件，并发现已卸载应用的遗留。"));
}

QString UninstallerViewModel::noSelectionText() const
{
    return ui(m_loadingList ? QStringLiteral("正在读取已安装应用…") : QStringLiteral("未找到可卸载的应用"));
}

QString UninstallerViewModel::detailSummary() const
{
    // Without leftover clean-up a file count would say little, so only the size is given.
    if (m_residueScope == ResidualCleanupScope::none)
        return uiFormat(QStringLiteral("应用大小 %@"), {sizeText(selectedTotal())});
    return uiFormat(QStringLiteral("共 %lld 项 · 合计 %@"), {QString::number(m_associated.size()), sizeText(selectedTotal())});
}

QString UninstallerViewModel::identityState() const
{
    // The card is tested before the loading flag, so a refresh leaves it on screen. The loading
    // state appears only when there is no inspection to show, and an empty string means neither.
    if (m_inspection)
        return QStringLiteral("card");
    return m_loadingDetail ? QStringLiteral("loading") : QString();
}

QVariantList UninstallerViewModel::identityValues() const
{
    if (!m_inspection)
        return {};
    const AppInspection& i = *m_inspection;
    const QString unknown = ui(QStringLiteral("未知"));
    // Holds the untranslated key, which ui() turns into the shown text at the end, as entry does
    // with the labels.
    QString signing;
    switch (i.signingStatus) {
    case AppSigningStatus::Valid:
        signing = QStringLiteral("签名有效");
        break;
    case AppSigningStatus::Invalid:
        signing = QStringLiteral("签名异常");
        break;
    case AppSigningStatus::Unsigned:
        signing = QStringLiteral("未签名");
        break;
    case AppSigningStatus::Unavailable:
        signing = QStringLiteral("无法确认");
        break;
    }
    auto entry = [](const QString& label, const QString& value) {
        return QVariantMap{{QStringLiteral("label"), ui(label)}, {QStringLiteral("value"), value}};
    };
    // Values the bundle does not state are shown as unknown, so there are three entries whenever
    // there is an inspection. Architectures are joined, for example "arm64 + x86_64".
    return {entry(QStringLiteral("版本"), i.version.value_or(unknown)),
            entry(QStringLiteral("架构"), i.architectures.isEmpty() ? unknown : i.architectures.join(QStringLiteral(" + "))),
            entry(QStringLiteral("签名"), ui(signing))};
}

QVariantList UninstallerViewModel::identityLines() const
{
    if (!m_inspection)
        return {};
    const AppInspection& i = *m_inspection;
    auto entry = [](const QString& label, const QString& value) {
        return QVariantMap{{QStringLiteral("label"), ui(label)}, {QStringLiteral("value"), value}};
    };
    QVariantList lines;
    lines << entry(QStringLiteral("Bundle ID"), i.bundleIdentifier.value_or(ui(QStringLiteral("未知"))));
    // Team and executable lines are left out when the bundle has none, while a missing bundle
    // identifier is shown as unknown. The signer follows the team after a dot, and the team stands
    // alone if no signer is known.
    if (i.teamIdentifier)
        lines << entry(QStringLiteral("Team ID"),
                       i.signer ? *i.teamIdentifier + QStringLiteral(" \u00B7 ") + *i.signer : *i.teamIdentifier);
    lines << entry(QStringLiteral("位置"), UserPaths::abbreviated(i.bundleURL));
    if (i.executableURL)
        lines << entry(QStringLiteral("可执行文件"), UserPaths::abbreviated(*i.executableURL));
    return lines;
}

QStringList UninstallerViewModel::compositionChips() const
{
    QStringList chips;
    for (const auto& [name, bytes] : spaceComposition()) {
        // These are the first three kinds in the fixed order, not the three largest. If the
        // application, support files, caches and logs all take space, the logs are left out even
        // when they are the biggest.
        if (chips.size() == 3)
            break;
        chips << ui(name) + u' ' + sizeText(bytes);
    }
    return chips;
}

QString UninstallerViewModel::associatedHeader() const
{
    return ui(m_residueScope == ResidualCleanupScope::none ? QStringLiteral("应用文件") : QStringLiteral("将一并移除"));
}

QVariantList UninstallerViewModel::associatedRows() const
{
    QVariantList rows;
    rows.reserve(m_associated.size());
    for (const AssociatedFile& f : m_associated) {
        // Badge and colour follow from the disposition, so the row tells in advance what
        // uninstallSelected will do with the file. A colour is either a name such as "success" or
        // a hexadecimal value, and the view has to accept both.
        QString badge;
        QString colour;
        switch (f.disposition) {
        case ResidualRemovalDisposition::automatic:
            badge = QStringLiteral("随应用清理");
            colour = QStringLiteral("success");
            break;
        case ResidualRemovalDisposition::askForUserData:
            badge = QStringLiteral("卸载时询问");
            colour = QStringLiteral("#d97706");
            break;
        case ResidualRemovalDisposition::keep:
            badge = QStringLiteral("保留");
            colour = QStringLiteral("textMuted");
            break;
        }
        rows << QVariantMap{{QStringLiteral("kind"), ui(f.kind)},
                            {QStringLiteral("path"), UserPaths::abbreviated(f.url)},
                            {QStringLiteral("sizeText"), sizeText(f.sizeBytes)},
                            {QStringLiteral("badge"), ui(badge)},
                            {QStringLiteral("badgeColor"), colour}};
    }
    return rows;
}

QString UninstallerViewModel::vendorButton() const
{
    // When both ways were found, the official uninstaller is the one offered. An empty string
    // means there is no such button.
    if (m_officialUninstaller)
        return QStringLiteral("official");
    if (m_vendorOfficialRemoval)
        return QStringLiteral("vendor");
    return {};
}

QString UninstallerViewModel::uninstallButtonTitle() const
{
    // Only the full scope promises a thorough removal and names the application. The narrower
    // scopes use the plain word.
    if (m_residueScope == ResidualCleanupScope::full)
        return uiFormat(QStringLiteral("彻底卸载 %@"), {selectedName()});
    return ui(QStringLiteral("卸载"));
}

QVariantList UninstallerViewModel::bannerEntries() const
{
    QVariantList out;
    // Every candidate gets an entry, in the monitor's order, so a position here is also the
    // position in residualCandidates() as long as the monitor does not change. One whose
    // application is installed again stays visible but is marked as not offerable.
    for (const UninstallResidualCandidate& c : residualCandidates()) {
        const bool offerable = isStillSafeToOffer(c);
        out << QVariantMap{
            {QStringLiteral("name"), c.app.name},
            {QStringLiteral("line"), offerable ? uiFormat(QStringLiteral("%lld 项 · %@ · 点击清理"),
                                                          {QString::number(c.files.size()), sizeText(sumOf(c.files))})
                                               : ui(QStringLiteral("应用已重新安装，暂不清理"))},
            {QStringLiteral("offerable"), offerable}};
    }
    return out;
}

QString UninstallerViewModel::rowSizeText(int row) const
{
    const auto size = totalSize(m_apps.at(row).url);
    // The ellipsis stands for a size the list run has not delivered yet. The row must be valid
    // here, which data() and changedRow see to.
    return size ? sizeText(*size) : QStringLiteral("\u2026");
}

QString UninstallerViewModel::rowSubtitle(int row) const
{
    // Without leftover clean-up the number of associated files has no use in the row, so a fixed
    // text is shown even if a count is known.
    if (m_residueScope == ResidualCleanupScope::none)
        return ui(QStringLiteral("应用文件"));
    const auto count = assocCount(m_apps.at(row).url);
    return count ? uiFormat(QStringLiteral("%lld 个关联文件"), {QString::number(*count)}) : ui(QStringLiteral("统计中…"));
}

}  // namespace hl
