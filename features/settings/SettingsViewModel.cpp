// The settings page's state and actions.
#include "SettingsViewModel.h"

#include "access/AccessDiagnosticsViewModel.h"
#include "access/FullDiskAccess.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "core/Bundle.h"
#include "core/DeploymentSettings.h"
#include "core/UserPaths.h"
#include "features/uninstall/PrivilegedUninstallService.h"
#include "platform/UserDefaults.h"
#include "rules/RuleUpdateCoordinator.h"
#include "rules/RuleUpdaters.h"
#include "rules/UpdaterController.h"
#include "services/LocalizationManager.h"
#include "shell/AppState.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSysInfo>
#include <QVariantMap>

#include <cerrno>

namespace hl {
namespace {

// Read with true as the default wherever it is used below, so the icon counts as shown until a
// value is stored.
const QString kMenuBarIcon = QStringLiteral("menuBarIcon");
const QString kDidChooseLoginItem = QStringLiteral("didChooseLoginItem");

// A status that keeps changing under the handler would call it for ever; real ones settle in two.
constexpr int kMaxLoginItemRounds = 4;

// Fills each hook the caller left empty with the real service and keeps those that were set, so
// the class can call them without a test. The defaults and localization pointers may stay null;
// defaults() and localization() resolve those. The lambdas look up AppState::shared() when called,
// not when made, so they follow a state that appears later.
SettingsServices withDefaults(SettingsServices s)
{
    if (!s.capabilities)
        s.capabilities = [] {
            const AppState* state = AppState::shared();
            return state ? state->capabilities() : DistributionCapabilities::direct();
        };
    if (!s.setLoginItem)
        s.setLoginItem = [](bool on) { return LoginItem::set(on); };
    if (!s.loginItemStatus)
        s.loginItemStatus = [] { return LoginItem::status(); };
    if (!s.openLoginItemSettings)
        s.openLoginItemSettings = [] { LoginItem::openSystemSettings(); };
    if (!s.scanDirectoryAccess)
        s.scanDirectoryAccess = []() -> ScanDirectoryAccessCenter* {
            AppState* state = AppState::shared();
            return state ? state->scanDirectoryAccess() : nullptr;
        };
    if (!s.accessDiagnostics)
        s.accessDiagnostics = []() -> AccessDiagnosticsViewModel* {
            AppState* state = AppState::shared();
            return state ? qobject_cast<AccessDiagnosticsViewModel*>(state->accessDiagnosticsVM()) : nullptr;
        };
    if (!s.go)
        s.go = [](const QString& screen) {
            if (AppState* state = AppState::shared())
                state->go(screen);
        };
    if (!s.folderPicker)
        s.folderPicker = std::make_shared<DialogFolderPicker>();
    if (!s.savePicker)
        s.savePicker = std::make_shared<DialogSavePicker>();
    if (!s.ruleVersions)
        s.ruleVersions = [] { return RuleUpdates::currentVersions(); };
    if (!s.ruleRecords)
        s.ruleRecords = [] { return RuleUpdateStatusStore::all(); };
    if (!s.forceRuleUpdate)
        s.forceRuleUpdate = [] { return RuleUpdateCoordinator::shared().forceUpdate(); };
    // The hook takes the error before the message, the store the other way round.
    if (!s.exportLog)
        s.exportLog = [](const QString& path, int* error, QString* message) {
            return DiagnosticLog::store().exportTo(path, message, error);
        };
    if (!s.record)
        s.record = [](DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                      const DiagnosticMetadata& metadata) { DiagnosticLog::record(level, category, event, metadata); };
    if (!s.runtimeConfig)
        s.runtimeConfig = [] { return RuntimeConfigStore::current(); };
    if (!s.helperStatusKey)
        s.helperStatusKey = [] { return PrivilegedUninstallService::diagnosticStatusKey(); };
    if (!s.fullDiskAccessGranted)
        s.fullDiskAccessGranted = [] { return FullDiskAccess::isGranted(); };
    if (!s.systemVersion)
        s.systemVersion = [] { return QSysInfo::prettyProductName(); };
    if (!s.infoValue)
        s.infoValue = [](const QString& key) { return Bundle::infoValue(key); };
    if (!s.copyText)
        s.copyText = [](const QString& text) {
            if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
                app->clipboard()->clear();
                app->clipboard()->setText(text);
            }
        };
    if (!s.openUrl)
        s.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!s.now)
        s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}

}  // namespace

// Subscribes to the store, the language and the application state, then loads the first state
// through resetPageState(), which emits nothing itself. The services must be complete by then, as
// the login item and rule hooks are called there.
SettingsViewModel::SettingsViewModel(SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_services(withDefaults(std::move(services)))
{
    // Room for a rule update and a log export side by side; a further job waits its turn.
    m_pool.setMaxThreadCount(2);
    connect(&defaults(), &platform::UserDefaults::changed, this, [this](const QString& key) {
        // The tray's own switch, or another writer: the row follows the stored value.
        if (key != kMenuBarIcon)
            return;
        // toggleMenuBarIcon() sets m_menuBarIcon before it stores the value, so its own write
        // finds no difference here and the row is told once.
        const bool stored = defaults().boolValue(kMenuBarIcon, true);
        if (stored != m_menuBarIcon) {
            m_menuBarIcon = stored;
            emit menuBarIconChanged();
        }
    });
    connect(&localization(), &LocalizationManager::codeChanged, this, [this] {
        // These texts are translated when they are read, so a new language needs only the signals
        // that have them read again.
        emit languageChanged();
        emit accessStatusChanged();
        emit rulesStatusChanged();
        emit updaterStateChanged();
    });
    // Under a plain QCoreApplication the cast gives null and the connection is left out.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    resetPageState();
}

SettingsViewModel::~SettingsViewModel()
{
    // A manual rule update or an export still under way ends here; their posts to this object
    // go with it.
    m_pool.waitForDone();
}

platform::UserDefaults& SettingsViewModel::defaults() const
{
    return m_services.defaults ? *m_services.defaults : platform::UserDefaults::standard();
}

LocalizationManager& SettingsViewModel::localization() const
{
    return m_services.localization ? *m_services.localization : LocalizationManager::shared();
}

void SettingsViewModel::record(DiagnosticLevel level, const QString& event, const DiagnosticMetadata& metadata) const
{
    m_services.record(level, DiagnosticCategory::Storage, event, metadata);
}

DistributionCapabilities SettingsViewModel::capabilities() const { return m_services.capabilities(); }

// ---- the updater ------------------------------------------------------------------------------

QObject* SettingsViewModel::updaterObject() const { return m_updater.data(); }

// An object of another type turns into null, which detaches the present updater.
void SettingsViewModel::setUpdaterObject(QObject* updater) { setUpdater(qobject_cast<UpdaterController*>(updater)); }

// Swaps the updater: the old one's connections to this object go first, so it can no longer change
// the page. Null is allowed and leaves the page without an updater. Passing the same object again
// changes nothing, which keeps its signals connected once.
void SettingsViewModel::setUpdater(UpdaterController* updater)
{
    if (m_updater == updater)
        return;
    if (m_updater)
        disconnect(m_updater, nullptr, this, nullptr);
    m_updater = updater;
    if (m_updater) {
        connect(m_updater, &UpdaterController::availableUpdateChanged, this, [this] {
            // An update that becomes known while the page is shown counts as seen by its badge.
            if (m_screenShown && m_updater && m_updater->hasAvailableUpdate())
                m_updater->markSettingsBadgeSeen();
            emit updaterStateChanged();
        });
        connect(m_updater, &UpdaterController::badgesChanged, this, &SettingsViewModel::updaterStateChanged);
        // An answer reaches the page only while m_updateChecking is set. dismissUpdateCheck() and
        // resetPageState() clear it, so the answer to a check given up there is dropped rather
        // than shown.
        connect(m_updater, &UpdaterController::userCheckFinished, this, [this](UpdaterController::CheckOutcome outcome) {
            // Only the check this page shows progress for is answered here.
            if (!m_updateChecking)
                return;
            m_updateChecking = false;
            m_updateCheckOutcome = int(outcome);
            emit updateCheckChanged();
        });
        if (m_screenShown)
            m_updater->markSettingsBadgeSeen();
    }
    emit updaterChanged();
    emit updaterStateChanged();
}

QString SettingsViewModel::versionString() const
{
    return SettingsText::versionString(m_services.infoValue(QStringLiteral("CFBundleShortVersionString")),
                                       m_services.infoValue(QStringLiteral("CFBundleVersion")));
}

QString SettingsViewModel::currentVersionDisplay() const
{
    // The update's texts are fetched only from an updater that has an update; otherwise empty
    // strings go along and are not used.
    const bool known = m_updater && m_updater->hasAvailableUpdate();
    return SettingsText::currentVersionDisplay(versionString(), known ? m_updater->availableDisplayVersion() : QString(),
                                               known ? m_updater->availableBuildVersion() : QString(), known);
}

bool SettingsViewModel::showsCurrentVersionUpdateBadge() const
{
    return m_updater && m_updater->showsCurrentVersionUpdateBadge();
}

// Starts a new check and drops the former outcome. The flag has to be up before the call, since
// the userCheckFinished handler ignores an answer that comes while it is down. Without an updater
// the state stays as it was.
void SettingsViewModel::checkForUpdates()
{
    if (!m_updater)
        return;
    // Shown before the check starts: a feed at hand answers within the call.
    m_updateChecking = true;
    m_updateCheckOutcome.reset();
    emit updateCheckChanged();
    m_updater->checkForUpdates();
}

// A running check goes before a stored outcome, and no outcome gives an empty string. Both kinds
// of failure give "failed" here; updateCheckMessage() tells them apart.
QString SettingsViewModel::updateCheckState() const
{
    using Outcome = UpdaterController::CheckOutcome;
    if (m_updateChecking)
        return QStringLiteral("checking");
    if (!m_updateCheckOutcome)
        return {};
    switch (Outcome(*m_updateCheckOutcome)) {
    case Outcome::UpToDate: return QStringLiteral("upToDate");
    case Outcome::UpdateFound: return QStringLiteral("available");
    case Outcome::Unreachable:
    case Outcome::UnreadableFeed: break;
    }
    return QStringLiteral("failed");
}

QString SettingsViewModel::updateCheckMessage() const
{
    using Outcome = UpdaterController::CheckOutcome;
    if (m_updateChecking)
        return ui(QStringLiteral("正在读取更新信息…"));
    if (!m_updateCheckOutcome)
        return {};
    switch (Outcome(*m_updateCheckOutcome)) {
    case Outcome::UpToDate:
        return uiFormat(QStringLiteral("Harrowlight %@ 已是最新版本。"), {versionString()});
    case Outcome::UpdateFound: {
        // The updater may have been replaced since the outcome was stored, so it is asked again
        // before its versions are read.
        const QString update = m_updater && m_updater->hasAvailableUpdate()
            ? m_updater->availableDisplayVersion() + QStringLiteral(" (") + m_updater->availableBuildVersion() + u')'
            : QString();
        return uiFormat(QStringLiteral("Harrowlight %@ 已可下载，当前版本为 %@。下载页面将在浏览器中打开。"),
                        {update, versionString()});
    }
    case Outcome::Unreachable:
        return ui(QStringLiteral("无法连接更新服务器，请检查网络连接后重试。"));
    case Outcome::UnreadableFeed:
        break;
    }
    return ui(QStringLiteral("更新服务器返回的内容无法识别，请稍后重试。"));
}

// Hands over to the updater and closes the message either way; a missing updater or a refusal
// leaves a notice in the log.
void SettingsViewModel::openUpdateDownloadPage()
{
    const bool opened = m_updater && m_updater->installUpdate();
    if (!opened)
        record(DiagnosticLevel::Notice, QStringLiteral("settings_update_download_page_not_opened"));
    dismissUpdateCheck();
}

// Ends what the page shows, not the check itself: the updater is not told, and its late answer
// finds m_updateChecking down and is ignored.
void SettingsViewModel::dismissUpdateCheck()
{
    if (!m_updateChecking && !m_updateCheckOutcome)
        return;
    m_updateChecking = false;
    m_updateCheckOutcome.reset();
    emit updateCheckChanged();
}

// ---- the page's life ----------------------------------------------------------------------------

void SettingsViewModel::resetPageState()
{
    // The fields are set without a signal: screenShown() emits for them afterwards, and during
    // construction nobody is connected yet.
    m_menuBarIcon = defaults().boolValue(kMenuBarIcon, true);
    m_launchAtLogin = loginItemEnabled();
    m_showLoginItemApproval = false;
    m_rules = ScanRules::load(defaults());
    m_ruleVersions = m_services.ruleVersions();
    m_ruleRecords = m_services.ruleRecords();
    // A manual update still under way keeps its button waiting and reports to the new page.
    m_showRuleDetails = false;
    m_ruleUpdateNotice.reset();
    m_diagnosticLogNotice.reset();
    m_showDeviceInfo = false;
    m_showContactSupport = false;
    m_deviceInfoCopied = false;
    m_contactInfoCopied = false;
    m_updateChecking = false;
    m_updateCheckOutcome.reset();
}

// Brings the page up to date each time it opens. The state is reset first and then announced in
// full, changed or not. watchAccessDiagnostics() has to run before checkAccessIfStale(), which
// asks the object the former stores in m_access.
void SettingsViewModel::screenShown()
{
    resetPageState();
    m_screenShown = true;
    m_folders = m_services.scanDirectoryAccess();
    if (m_folders) {
        // The page may be shown many times with the same centre; dropping the earlier connection
        // first keeps one change from being reported several times.
        disconnect(m_folders, nullptr, this, nullptr);
        connect(m_folders, &ScanDirectoryAccessCenter::foldersChanged, this, &SettingsViewModel::authorizedFoldersChanged);
    }
    emit capabilitiesChanged();
    emit menuBarIconChanged();
    emit launchAtLoginChanged();
    emit showLoginItemApprovalChanged();
    emit languageChanged();
    emit authorizedFoldersChanged();
    emit rulesChanged();
    emit rulesStatusChanged();
    emit rulesUpdatingChanged();
    emit showRuleDetailsChanged();
    emit ruleUpdateNoticeChanged();
    emit diagnosticLogNoticeChanged();
    emit showDeviceInfoChanged();
    emit showContactSupportChanged();
    emit copiedChanged();
    emit updateCheckChanged();
    // The status as it is now: after System Settings, or a change made elsewhere.
    setLaunchAtLogin(loginItemEnabled());
    if (m_updater)
        m_updater->markSettingsBadgeSeen();
    emit updaterStateChanged();
    watchAccessDiagnostics();
    checkAccessIfStale();
}

// While the page is hidden, a return to the application does not read the login item, and a newly
// known update is not marked as seen.
void SettingsViewModel::screenHidden() { m_screenShown = false; }

// Catches a change made in System Settings while the application was in the background. A status
// that differs from m_launchAtLogin goes through setLaunchAtLogin(), which also passes it on to
// setLoginItem.
void SettingsViewModel::applicationBecameActive()
{
    if (m_screenShown)
        setLaunchAtLogin(loginItemEnabled());
}

// ---- general ------------------------------------------------------------------------------------

bool SettingsViewModel::loginItemEnabled() const { return m_services.loginItemStatus() == LoginItem::Status::Enabled; }

void SettingsViewModel::toggleLaunchAtLogin() { setLaunchAtLogin(!m_launchAtLogin); }

// Shows the new position first and asks the system after that. The test for an equal value ends
// the back and forth with runLoginItemChange(), which calls here again to correct the switch.
void SettingsViewModel::setLaunchAtLogin(bool on)
{
    if (m_launchAtLogin == on)
        return;
    m_launchAtLogin = on;
    emit launchAtLoginChanged();
    runLoginItemChange(on);
}

// Asks the system for the change and answers a refusal with the real status. If "on" is refused
// with RequiresApproval, setLaunchAtLogin(false) turns the switch back and starts a second round
// with "off"; once that returns, the first round raises the approval hint. The depth counts rounds
// nested in this way, and kMaxLoginItemRounds cuts them off at four.
void SettingsViewModel::runLoginItemChange(bool on)
{
    if (m_loginHandlerDepth >= kMaxLoginItemRounds)
        return;
    ++m_loginHandlerDepth;
    if (m_services.setLoginItem(on)) {
        // Stored only after the system took the change, for off as well as for on.
        defaults().setValue(kDidChooseLoginItem, true);
    } else {
        // The switch shows what the system really has; only a refused "on" that waits for the
        // user's approval says more.
        const LoginItem::Status status = m_services.loginItemStatus();
        // This may run a whole further round, so the hint below relies on the status read before
        // it.
        setLaunchAtLogin(status == LoginItem::Status::Enabled);
        if (on && status == LoginItem::Status::RequiresApproval && !m_showLoginItemApproval) {
            m_showLoginItemApproval = true;
            emit showLoginItemApprovalChanged();
        }
    }
    --m_loginHandlerDepth;
}

void SettingsViewModel::openLoginItemSettings()
{
    m_services.openLoginItemSettings();
    dismissLoginItemApproval();
}

void SettingsViewModel::dismissLoginItemApproval()
{
    if (!m_showLoginItemApproval)
        return;
    m_showLoginItemApproval = false;
    emit showLoginItemApprovalChanged();
}

void SettingsViewModel::toggleMenuBarIcon()
{
    const bool on = !m_menuBarIcon;
    m_menuBarIcon = on;
    // Written at once: the tray and the delegate read it from the store.
    defaults().setValue(kMenuBarIcon, on);
    emit menuBarIconChanged();
}

QVariantList SettingsViewModel::languages() const
{
    QVariantList out;
    // The chosen code decides the tick, not effectiveCode(), which the rule dates and the device
    // report use.
    const QString chosen = localization().code();
    for (const LocalizationManager::Language& language : LocalizationManager::supported())
        out << QVariantMap{{QStringLiteral("code"), language.code},
                           {QStringLiteral("name"), ui(language.displayName)},
                           {QStringLiteral("checked"), language.code == chosen}};
    return out;
}

QString SettingsViewModel::currentLanguageName() const
{
    const QString chosen = localization().code();
    for (const LocalizationManager::Language& language : LocalizationManager::supported())
        if (language.code == chosen)
            return ui(language.displayName);
    // A stored code that no supported language has reads as automatic.
    return ui(QStringLiteral("自动"));
}

// The code is copied, as the caller's string may be gone when the queued call runs; the call is
// dropped if this object goes first.
void SettingsViewModel::chooseLanguage(const QString& code)
{
    // The whole window is made anew for a new language, this page and its menu included: the
    // change waits until the click that chose it is over.
    QMetaObject::invokeMethod(this, [this, code] { localization().setCode(code); }, Qt::QueuedConnection);
}

// ---- scan folders and exclusions ----------------------------------------------------------------

QVariantList SettingsViewModel::authorizedFolders() const { return m_folders ? m_folders->folderList() : QVariantList{}; }

void SettingsViewModel::addAuthorizedFolders()
{
    // m_folders is null until the page is first shown, and stays so without a centre; the list is
    // then empty, and adding or removing does nothing. Changes come back through foldersChanged.
    if (m_folders)
        m_folders->chooseFolders();
}

void SettingsViewModel::removeAuthorizedFolder(const QString& id)
{
    if (m_folders)
        m_folders->remove(id);
}

QVariantList SettingsViewModel::excludePaths() const
{
    QVariantList out;
    // "path" is the exact text removeExcludePath() needs; "display" is only for reading.
    for (const QString& path : m_rules.customExcludePaths)
        out << QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("display"), UserPaths::abbreviated(path)}};
    return out;
}

// The actions below change the rules through here, so memory, store and signal stay in step. They
// alter a copy and pass it in, leaving m_rules untouched until then.
void SettingsViewModel::setRules(const ScanRules& rules)
{
    m_rules = rules;
    m_rules.save(defaults());
    emit rulesChanged();
}

void SettingsViewModel::toggleBuiltinDevDirs()
{
    ScanRules changed = m_rules;
    changed.useBuiltinDevDirs = !changed.useBuiltinDevDirs;
    setRules(changed);
}

void SettingsViewModel::addExcludeFolder()
{
    const FolderPicker::Result result = m_services.folderPicker->pick({{}, ui(QStringLiteral("排除此文件夹")), {}, false});
    if (!result.confirmed || result.folders.isEmpty())
        return;
    const QString path = result.folders.first();
    // Compared as exact text, so the same folder spelled otherwise counts as another entry; a
    // repeat stores nothing.
    if (path.isEmpty() || m_rules.customExcludePaths.contains(path))
        return;
    ScanRules changed = m_rules;
    changed.customExcludePaths.append(path);
    setRules(changed);
}

void SettingsViewModel::removeExcludePath(const QString& path)
{
    ScanRules changed = m_rules;
    // Every copy: the row stands for the text, however often it was stored.
    if (changed.customExcludePaths.removeAll(path) == 0)
        return;
    setRules(changed);
}

// ---- the access row -------------------------------------------------------------------------------

void SettingsViewModel::watchAccessDiagnostics()
{
    AccessDiagnosticsViewModel* access = m_services.accessDiagnostics();
    // This runs at each showing: the same object keeps its single set of connections, while
    // another one, or null, takes its place below.
    if (access == m_access)
        return;
    if (m_access)
        disconnect(m_access, nullptr, this, nullptr);
    m_access = access;
    if (m_access) {
        connect(m_access, &AccessDiagnosticsViewModel::itemsChanged, this, &SettingsViewModel::accessStatusChanged);
        connect(m_access, &AccessDiagnosticsViewModel::scanningChanged, this, &SettingsViewModel::accessStatusChanged);
        connect(m_access, &AccessDiagnosticsViewModel::lastScanChanged, this, &SettingsViewModel::accessStatusChanged);
    }
    emit accessStatusChanged();
}

void SettingsViewModel::checkAccessIfStale()
{
    // A running check (from the access screen, say) is left to finish; a result younger than
    // ten minutes stands; one stamped in the future (the clock went back) does not.
    if (!m_access || m_access->scanning() || m_access->hasFreshResult())
        return;
    m_access->rescan();
}

QString SettingsViewModel::accessStatusText() const
{
    // No scan running, nothing to attend to and no last scan: this comes out as "尚未扫描".
    if (!m_access)
        return SettingsText::accessStatus(false, false, 0, false);
    return SettingsText::accessStatus(m_access->scanning(), !m_access->items().empty(), m_access->attentionCount(),
                                      m_access->hasLastScan());
}

bool SettingsViewModel::accessNeedsAttention() const { return m_access && m_access->attentionCount() > 0; }

void SettingsViewModel::openAccessDiagnostics() { m_services.go(QStringLiteral("accessDiagnostics")); }

void SettingsViewModel::openActivityLog() { m_services.go(QStringLiteral("log")); }

// ---- rule libraries -------------------------------------------------------------------------------

QString SettingsViewModel::ruleSummary() const { return SettingsText::ruleSummary(m_ruleRecords); }

bool SettingsViewModel::ruleSummaryFailed() const { return SettingsText::failedRecordCount(m_ruleRecords) > 0; }

QVariantList SettingsViewModel::ruleDetails() const
{
    const QString language = localization().effectiveCode();
    // The rows appear in this order, and ruleLibraryName() gives the key that ties a pack to its
    // entry in m_ruleRecords. A pack without a record still gets a row, with "none" as its kind.
    const struct {
        const char* title;
        RuleLibrary library;
        qint64 version;
    } packs[] = {
        {"垃圾清理规则", RuleLibrary::Junk, m_ruleVersions.junk},
        {"威胁特征库", RuleLibrary::Threat, m_ruleVersions.threat},
        {"厂商卸载规则", RuleLibrary::Vendor, m_ruleVersions.vendor},
    };
    QVariantList out;
    for (const auto& pack : packs) {
        std::optional<RuleUpdateRecord> record;
        if (const auto found = m_ruleRecords.find(ruleLibraryName(pack.library)); found != m_ruleRecords.end())
            record = found->second;
        // Any state but "failed" counts as "ok" here, even one whose status text says it is
        // unknown.
        const QString kind = !record                                  ? QStringLiteral("none")
            : record->state == QLatin1String("failed") ? QStringLiteral("failed")
                                                       : QStringLiteral("ok");
        out << QVariantMap{
            {QStringLiteral("title"), ui(QString::fromUtf8(pack.title))},
            {QStringLiteral("version"), QStringLiteral("v%1").arg(pack.version)},
            {QStringLiteral("status"), SettingsText::ruleRecordStatus(record)},
            {QStringLiteral("statusKind"), kind},
            {QStringLiteral("time"), SettingsText::ruleUpdateTime(record, language)},
            {QStringLiteral("checked"),
             record ? uiFormat(QStringLiteral("最近检查：%@"), {SettingsText::localizedDateTime(record->checkedAt, language)})
                    : QString()},
        };
    }
    return out;
}

void SettingsViewModel::setShowRuleDetails(bool shown)
{
    if (m_showRuleDetails == shown)
        return;
    m_showRuleDetails = shown;
    emit showRuleDetailsChanged();
}

void SettingsViewModel::toggleRuleDetails() { setShowRuleDetails(!m_showRuleDetails); }

// Runs the update off the page's thread and brings the result back to it. m_rulesUpdating bars a
// second run until the queued call clears it, and it outlives resetPageState(), so reopening the
// page cannot start another run beside the first.
void SettingsViewModel::updateRules()
{
    if (m_rulesUpdating)
        return;
    m_rulesUpdating = true;
    emit rulesUpdatingChanged();
    // Kept from before the run, so the notice can tell whether a version moved.
    const RuleVersions before = m_ruleVersions;
    // The hook is copied, so the worker reads no member of this object; "this" serves only as the
    // target of the posted call. The destructor waits for the pool, so the target still exists
    // when the call is posted.
    m_pool.start([this, before, force = m_services.forceRuleUpdate] {
        RuleUpdateOutcome outcome = force();
        // A run that joined an automatic one which skipped the packs checked none of them: the
        // user asked for them, so they are asked for once more, by hand.
        if (outcome.results.empty())
            outcome = force();
        QMetaObject::invokeMethod(
            this,
            [this, before, outcome] {
                // Back on this object's thread. The fields are all set before the first signal, so
                // whoever reacts to one reads a state that fits together.
                m_ruleVersions = outcome.versions;
                m_ruleRecords = m_services.ruleRecords();
                m_rulesUpdating = false;
                m_ruleUpdateNotice = SettingsText::ruleUpdateNotice(before, outcome);
                emit rulesStatusChanged();
                emit rulesUpdatingChanged();
                emit ruleUpdateNoticeChanged();
            },
            Qt::QueuedConnection);
    });
}

void SettingsViewModel::clearRuleUpdateNotice()
{
    if (!m_ruleUpdateNotice)
        return;
    m_ruleUpdateNotice.reset();
    emit ruleUpdateNoticeChanged();
}

void SettingsViewModel::clearDiagnosticLogNotice()
{
    if (!m_diagnosticLogNotice)
        return;
    m_diagnosticLogNotice.reset();
    emit diagnosticLogNoticeChanged();
}

// ---- device information and support ----------------------------------------------------------------

QList<SettingsText::DeviceInfoItem> SettingsViewModel::deviceInfoItems() const
{
    auto onOff = [](bool on) { return ui(on ? QStringLiteral("已开启") : QStringLiteral("未开启")); };
    // Labels stay in the source language and are translated where they are shown; values that need
    // it are translated here. The login item and the menu bar icon are read from the system and
    // the store, not from the page's own fields, so the report does not depend on how fresh the
    // page is.
    return {
        {QStringLiteral("应用版本"), versionString()},
        {QStringLiteral("分发渠道"), ui(QStringLiteral("官网奥斯特拉版"))},
        {QStringLiteral("系统版本"), m_services.systemVersion()},
        {QStringLiteral("硬件架构"), SettingsText::buildArchitecture()},
        {QStringLiteral("界面语言"), localization().effectiveCode()},
        {QStringLiteral("随系统启动"), onOff(loginItemEnabled())},
        {QStringLiteral("菜单栏图标"), onOff(defaults().boolValue(kMenuBarIcon, true))},
        {QStringLiteral("卸载服务"), ui(m_services.helperStatusKey())},
        {QStringLiteral("卸载协议"), QStringLiteral("3")},
        {QStringLiteral("完全磁盘访问"),
         ui(m_services.fullDiskAccessGranted() ? QStringLiteral("已授权") : QStringLiteral("未授权"))},
    };
}

QVariantList SettingsViewModel::deviceInfoItemMaps() const
{
    QVariantList out;
    for (const SettingsText::DeviceInfoItem& item : m_deviceInfo)
        out << QVariantMap{{QStringLiteral("label"), ui(item.label)}, {QStringLiteral("value"), item.value}};
    return out;
}

QString SettingsViewModel::deviceInformationReport() const
{
    // Reads the facts anew and leaves m_deviceInfo, which deviceInfoItemMaps() shows, as it is.
    return SettingsText::deviceInformationReport(deviceInfoItems());
}

void SettingsViewModel::refreshDeviceInfo()
{
    m_deviceInfo = deviceInfoItems();
    emit deviceInfoItemsChanged();
}

QString SettingsViewModel::supportEmail() const
{
    // An address in the runtime configuration wins; an empty one falls back to that of the
    // deployment settings.
    const QString configured = m_services.runtimeConfig().supportEmail;
    return configured.isEmpty() ? DeploymentSettings::current().supportAddress : configured;
}

QString SettingsViewModel::supportEmailSubject() const
{
    return ui(QStringLiteral("Harrowlight 支持请求")) + QStringLiteral(" - ") + versionString();
}

QString SettingsViewModel::supportEmailBody() const
{
    return ui(QStringLiteral("请描述遇到的问题，并附上诊断信息，方便我们更快定位。")) + QStringLiteral("\n\n---\n")
        + deviceInformationReport();
}

// The facts are read before the sheet is announced, so it opens with them in place. The mark for
// an earlier copy is taken back, as it belonged to the former opening.
void SettingsViewModel::openDeviceInfo()
{
    refreshDeviceInfo();
    m_deviceInfoCopied = false;
    emit copiedChanged();
    m_showDeviceInfo = true;
    emit showDeviceInfoChanged();
}

void SettingsViewModel::closeDeviceInfo()
{
    if (!m_showDeviceInfo)
        return;
    m_showDeviceInfo = false;
    emit showDeviceInfoChanged();
}

void SettingsViewModel::openContactSupport()
{
    m_contactInfoCopied = false;
    emit copiedChanged();
    m_showContactSupport = true;
    emit showContactSupportChanged();
}

void SettingsViewModel::closeContactSupport()
{
    if (!m_showContactSupport)
        return;
    m_showContactSupport = false;
    emit showContactSupportChanged();
}

void SettingsViewModel::copyDeviceInfo()
{
    // What is copied is what the sheet shows: both read now.
    refreshDeviceInfo();
    m_services.copyText(SettingsText::deviceInformationReport(m_deviceInfo));
    m_deviceInfoCopied = true;
    emit copiedChanged();
    record(DiagnosticLevel::Info, QStringLiteral("device_information_copied"));
}

void SettingsViewModel::copyContactDiagnosticInfo()
{
    // Takes a fresh report and does not refresh the device sheet's items, unlike copyDeviceInfo().
    m_services.copyText(deviceInformationReport());
    m_contactInfoCopied = true;
    emit copiedChanged();
    record(DiagnosticLevel::Info, QStringLiteral("support_diagnostic_information_copied"));
}

// The member pointer chooses which of the configured addresses to open, so the homepage and the
// privacy policy share this path. The event is recorded first and tells that opening was asked
// for, not that it worked.
void SettingsViewModel::openConfiguredUrl(QString RuntimeURLs::*member, const QString& event)
{
    const QUrl url = m_services.runtimeConfig().url(member);
    record(DiagnosticLevel::Info, event);
    m_services.openUrl(url);
}

void SettingsViewModel::openHomepage() { openConfiguredUrl(&RuntimeURLs::homepage, QStringLiteral("support_homepage_opened")); }

void SettingsViewModel::openPrivacyPolicy()
{
    openConfiguredUrl(&RuntimeURLs::privacyPolicy, QStringLiteral("support_privacy_opened"));
}

void SettingsViewModel::sendSupportEmail()
{
    const std::optional<QUrl> url = SettingsText::supportMailto(supportEmail(), supportEmailSubject(), supportEmailBody());
    // With no valid URL nothing is opened and nothing recorded.
    if (!url)
        return;
    record(DiagnosticLevel::Info, QStringLiteral("support_email_opened"));
    m_services.openUrl(*url);
}

// Asks for a place first, then writes on a pool thread and posts the notice back to this object's
// thread. A confirmed panel without a path counts as a cancel. The exportLog and record hooks are
// called on the pool thread, so a replacement for either has to cope with that.
void SettingsViewModel::exportDiagnosticLog()
{
    const SavePicker::Result chosen =
        m_services.savePicker->pick({SettingsText::proposedDiagnosticLogName(m_services.now()), {}});
    if (!chosen.confirmed || chosen.path.isEmpty()) {
        record(DiagnosticLevel::Notice, QStringLiteral("diagnostic_log_export_cancelled"));
        return;
    }
    // Queued before the export's own work on the log's queue, so the file holds this line.
    record(DiagnosticLevel::Info, QStringLiteral("diagnostic_log_export_started"));
    m_pool.start([this, path = chosen.path, exportLog = m_services.exportLog, recordEvent = m_services.record] {
        int error = 0;
        QString message;
        const bool ok = exportLog(path, &error, &message);
        // Recorded here, so a quit before the page hears of it keeps the outcome in the log.
        if (ok) {
            recordEvent(DiagnosticLevel::Info, DiagnosticCategory::Storage, QStringLiteral("diagnostic_log_export_completed"), {});
        } else {
            DiagnosticMetadata metadata;
            // A failure without an error number is logged as EIO, so the entry never carries 0,
            // which would read as success.
            addPosixErrorMetadata(metadata, error != 0 ? error : EIO);
            recordEvent(DiagnosticLevel::Error, DiagnosticCategory::Storage, QStringLiteral("diagnostic_log_export_failed"),
                        metadata);
        }
        QMetaObject::invokeMethod(
            this,
            [this, ok] {
                // Translated here, on this object's thread, so the text is in the language in use
                // when the notice appears.
                m_diagnosticLogNotice = ok ? ui(QStringLiteral("诊断日志已导出。")) : ui(QStringLiteral("诊断日志导出失败，请稍后重试。"));
                emit diagnosticLogNoticeChanged();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace hl
