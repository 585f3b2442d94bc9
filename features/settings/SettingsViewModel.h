// The state behind the settings page: the login item and the tray icon, the language, the scan
// folders and duplicate exclusions, the access check's row, the rule libraries and their manual
// update, the version row, device information, support contact and the diagnostic log export.
// Lives on the main thread; the app state keeps one. The page's own state (switch values, open
// sheets, notices) starts afresh each time the page is made, as a new page would.
#pragma once

#include "SavePicker.h"
#include "SettingsText.h"
#include "core/DiagnosticLog.h"
#include "core/DistributionCapabilities.h"
#include "features/largefiles/ScanRules.h"
#include "rules/RuntimeConfig.h"
#include "services/LoginItem.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QThreadPool>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>

namespace hl {

namespace platform {
class UserDefaults;
}
class AccessDiagnosticsViewModel;
class FolderPicker;
class LocalizationManager;
class ScanDirectoryAccessCenter;
class UpdaterController;

// What the page needs of the rest of the program. Every member has a default (the program's
// own), so a view model made with none works.
struct SettingsServices {
    // The edition's flags, read each time the page asks. Default: the app state's, else the
    // direct edition's.
    std::function<DistributionCapabilities()> capabilities;
    platform::UserDefaults* defaults = nullptr;  // default: the standard defaults
    LocalizationManager* localization = nullptr;  // default: the shared manager
    // The launch agent's login item. Defaults: LoginItem::set, status, openSystemSettings.
    std::function<bool(bool)> setLoginItem;
    std::function<LoginItem::Status()> loginItemStatus;
    std::function<void()> openLoginItemSettings;
    // The authorized scan folders. Default: none (no folder rows, nothing to add).
    std::function<ScanDirectoryAccessCenter*()> scanDirectoryAccess;
    // The access check the row sums up. Default: none ("尚未扫描", no check).
    std::function<AccessDiagnosticsViewModel*()> accessDiagnostics;
    // The one navigation entry, by screen id. Default: the app state's.
    std::function<void(const QString&)> go;
    // The folder panel of the exclusion add row, and the save panel. Defaults: the dialogs.
    std::shared_ptr<FolderPicker> folderPicker;
    std::shared_ptr<SavePicker> savePicker;
    // The rule libraries. Defaults: the versions in use, the status store, and the shared
    // coordinator's manual run (blocking; called off the main thread).
    std::function<RuleVersions()> ruleVersions;
    std::function<std::map<QString, RuleUpdateRecord>()> ruleRecords;
    std::function<RuleUpdateOutcome()> forceRuleUpdate;
    // Writes all log files into the path; false with errno and a message when it cannot
    // (blocking; called off the main thread). Default: the diagnostic log's export.
    std::function<bool(const QString& path, int* error, QString* message)> exportLog;
    std::function<void(DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&)> record;
    // Device facts and the outside world. Defaults: the runtime configuration, the helper's
    // status text, the Full Disk Access probe, the system's name, the bundle's Info.plist, the
    // clipboard and the desktop's URL opener.
    std::function<RuntimeConfig()> runtimeConfig;
    std::function<QString()> helperStatusKey;
    std::function<bool()> fullDiskAccessGranted;
    std::function<QString()> systemVersion;
    std::function<QVariant(const QString&)> infoValue;
    std::function<void(const QString&)> copyText;
    std::function<bool(const QUrl&)> openUrl;
    std::function<QDateTime()> now;
};

class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    // The updater wrapper of the page (the root view's); null: none in this run.
    Q_PROPERTY(QObject* updater READ updaterObject WRITE setUpdaterObject NOTIFY updaterChanged)
    Q_PROPERTY(bool supportsLoginItem READ supportsLoginItem NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool requiresAuthorizedScanFolders READ requiresAuthorizedScanFolders NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool usesInAppUpdater READ usesInAppUpdater NOTIFY capabilitiesChanged)
    // General
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool menuBarIcon READ menuBarIcon NOTIFY menuBarIconChanged)
    Q_PROPERTY(bool showLoginItemApproval READ showLoginItemApproval NOTIFY showLoginItemApprovalChanged)
    // [{code, name, checked}] in the language table's order; the names localized.
    Q_PROPERTY(QVariantList languages READ languages NOTIFY languageChanged)
    Q_PROPERTY(QString currentLanguageName READ currentLanguageName NOTIFY languageChanged)
    // Scan folders: [{id, displayName, displayPath}] in the centre's order.
    Q_PROPERTY(QVariantList authorizedFolders READ authorizedFolders NOTIFY authorizedFoldersChanged)
    // Duplicate exclusions: [{path, display}] in the stored order.
    Q_PROPERTY(bool useBuiltinDevDirs READ useBuiltinDevDirs NOTIFY rulesChanged)
    Q_PROPERTY(QVariantList excludePaths READ excludePaths NOTIFY rulesChanged)
    // The access row.
    Q_PROPERTY(QString accessStatusText READ accessStatusText NOTIFY accessStatusChanged)
    Q_PROPERTY(bool accessNeedsAttention READ accessNeedsAttention NOTIFY accessStatusChanged)
    // About: the version row and the rule libraries.
    Q_PROPERTY(QString currentVersionDisplay READ currentVersionDisplay NOTIFY updaterStateChanged)
    Q_PROPERTY(bool showsCurrentVersionUpdateBadge READ showsCurrentVersionUpdateBadge NOTIFY updaterStateChanged)
    // The update check the user started from the version row, as its alert shows it: "" (none
    // shown), "checking" while the feed is read, then "upToDate", "available" or "failed"; and
    // the alert's message (localized).
    Q_PROPERTY(QString updateCheckState READ updateCheckState NOTIFY updateCheckChanged)
    Q_PROPERTY(QString updateCheckMessage READ updateCheckMessage NOTIFY updateCheckChanged)
    Q_PROPERTY(QString ruleSummary READ ruleSummary NOTIFY rulesStatusChanged)
    Q_PROPERTY(bool ruleSummaryFailed READ ruleSummaryFailed NOTIFY rulesStatusChanged)
    // [{title, version, status, statusKind ("none", "failed", "ok"), time, checked}] for the
    // junk, threat and vendor packs; `checked` is empty without a record.
    Q_PROPERTY(QVariantList ruleDetails READ ruleDetails NOTIFY rulesStatusChanged)
    Q_PROPERTY(bool rulesUpdating READ rulesUpdating NOTIFY rulesUpdatingChanged)
    Q_PROPERTY(bool showRuleDetails READ showRuleDetails WRITE setShowRuleDetails NOTIFY showRuleDetailsChanged)
    // The two notices; empty when absent.
    Q_PROPERTY(QString ruleUpdateNotice READ ruleUpdateNotice NOTIFY ruleUpdateNoticeChanged)
    Q_PROPERTY(QString diagnosticLogNotice READ diagnosticLogNotice NOTIFY diagnosticLogNoticeChanged)
    // The sheets.
    Q_PROPERTY(bool showDeviceInfo READ showDeviceInfo NOTIFY showDeviceInfoChanged)
    Q_PROPERTY(bool showContactSupport READ showContactSupport NOTIFY showContactSupportChanged)
    // [{label, value}]: the labels localized, read afresh when a sheet opens.
    Q_PROPERTY(QVariantList deviceInfoItems READ deviceInfoItemMaps NOTIFY deviceInfoItemsChanged)
    Q_PROPERTY(bool deviceInfoCopied READ deviceInfoCopied NOTIFY copiedChanged)
    Q_PROPERTY(bool contactInfoCopied READ contactInfoCopied NOTIFY copiedChanged)
    Q_PROPERTY(QString supportEmail READ supportEmail NOTIFY showContactSupportChanged)
public:
    explicit SettingsViewModel(SettingsServices services = {}, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    QObject* updaterObject() const;
    void setUpdaterObject(QObject* updater);
    void setUpdater(UpdaterController* updater);

    DistributionCapabilities capabilities() const;
    bool supportsLoginItem() const { return capabilities().supportsLoginItem; }
    bool requiresAuthorizedScanFolders() const { return capabilities().requiresAuthorizedScanFolders; }
    bool usesInAppUpdater() const { return capabilities().usesInAppUpdater; }

    bool launchAtLogin() const { return m_launchAtLogin; }
    bool menuBarIcon() const { return m_menuBarIcon; }
    bool showLoginItemApproval() const { return m_showLoginItemApproval; }
    QVariantList languages() const;
    QString currentLanguageName() const;
    QVariantList authorizedFolders() const;
    const ScanRules& rules() const { return m_rules; }
    bool useBuiltinDevDirs() const { return m_rules.useBuiltinDevDirs; }
    QVariantList excludePaths() const;
    QString accessStatusText() const;
    bool accessNeedsAttention() const;
    QString versionString() const;
    QString currentVersionDisplay() const;
    bool showsCurrentVersionUpdateBadge() const;
    QString updateCheckState() const;
    QString updateCheckMessage() const;
    const RuleVersions& ruleVersions() const { return m_ruleVersions; }
    const std::map<QString, RuleUpdateRecord>& ruleStatusRecords() const { return m_ruleRecords; }
    QString ruleSummary() const;
    bool ruleSummaryFailed() const;
    QVariantList ruleDetails() const;
    bool rulesUpdating() const { return m_rulesUpdating; }
    bool showRuleDetails() const { return m_showRuleDetails; }
    void setShowRuleDetails(bool shown);
    QString ruleUpdateNotice() const { return m_ruleUpdateNotice.value_or(QString()); }
    bool hasRuleUpdateNotice() const { return m_ruleUpdateNotice.has_value(); }
    QString diagnosticLogNotice() const { return m_diagnosticLogNotice.value_or(QString()); }
    bool hasDiagnosticLogNotice() const { return m_diagnosticLogNotice.has_value(); }
    bool showDeviceInfo() const { return m_showDeviceInfo; }
    bool showContactSupport() const { return m_showContactSupport; }
    bool deviceInfoCopied() const { return m_deviceInfoCopied; }
    bool contactInfoCopied() const { return m_contactInfoCopied; }
    QString supportEmail() const;

    // The ten facts of this moment, and their text.
    QList<SettingsText::DeviceInfoItem> deviceInfoItems() const;
    QVariantList deviceInfoItemMaps() const;
    QString deviceInformationReport() const;
    QString supportEmailSubject() const;
    QString supportEmailBody() const;

    // The page was made (shown): its state from the start, the login item read anew, the
    // settings badge seen and the access row checked when its result is missing or old.
    Q_INVOKABLE void screenShown();
    Q_INVOKABLE void screenHidden();
    // The program became the active one (back from elsewhere) while the page is shown.
    void applicationBecameActive();

    // General
    Q_INVOKABLE void toggleLaunchAtLogin();
    Q_INVOKABLE void toggleMenuBarIcon();
    Q_INVOKABLE void openLoginItemSettings();
    Q_INVOKABLE void dismissLoginItemApproval();
    // Changes the language once the current event is done (the page is rebuilt by it).
    Q_INVOKABLE void chooseLanguage(const QString& code);
    // Scan folders
    Q_INVOKABLE void addAuthorizedFolders();
    Q_INVOKABLE void removeAuthorizedFolder(const QString& id);
    // Duplicate exclusions
    Q_INVOKABLE void toggleBuiltinDevDirs();
    Q_INVOKABLE void addExcludeFolder();
    Q_INVOKABLE void removeExcludePath(const QString& path);
    // Rows that move elsewhere
    Q_INVOKABLE void openAccessDiagnostics();
    Q_INVOKABLE void openActivityLog();
    // Version and rules
    // Starts the user's update check; its progress and then its result show in the page's alert.
    Q_INVOKABLE void checkForUpdates();
    // The found update's download page in the browser; the alert is done.
    Q_INVOKABLE void openUpdateDownloadPage();
    // The alert closed: a check still under way is no longer waited for here.
    Q_INVOKABLE void dismissUpdateCheck();
    Q_INVOKABLE void updateRules();
    Q_INVOKABLE void toggleRuleDetails();
    Q_INVOKABLE void clearRuleUpdateNotice();
    Q_INVOKABLE void clearDiagnosticLogNotice();
    // Sheets
    Q_INVOKABLE void openDeviceInfo();
    Q_INVOKABLE void closeDeviceInfo();
    Q_INVOKABLE void openContactSupport();
    Q_INVOKABLE void closeContactSupport();
    Q_INVOKABLE void copyDeviceInfo();
    Q_INVOKABLE void copyContactDiagnosticInfo();
    Q_INVOKABLE void openHomepage();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void sendSupportEmail();
    Q_INVOKABLE void exportDiagnosticLog();

    // Waits until the background work started so far has ended (tests).
    void waitForWorkers() { m_pool.waitForDone(); }

signals:
    void updaterChanged();
    void capabilitiesChanged();
    void launchAtLoginChanged();
    void menuBarIconChanged();
    void showLoginItemApprovalChanged();
    void languageChanged();
    void authorizedFoldersChanged();
    void rulesChanged();
    void accessStatusChanged();
    void updaterStateChanged();
    void updateCheckChanged();
    void rulesStatusChanged();
    void rulesUpdatingChanged();
    void showRuleDetailsChanged();
    void ruleUpdateNoticeChanged();
    void diagnosticLogNoticeChanged();
    void showDeviceInfoChanged();
    void showContactSupportChanged();
    void deviceInfoItemsChanged();
    void copiedChanged();

private:
    bool loginItemEnabled() const;
    // A change of the switch's value runs the change handler, whatever made it.
    void setLaunchAtLogin(bool on);
    void runLoginItemChange(bool on);
    void setRules(const ScanRules& rules);
    void resetPageState();
    void watchAccessDiagnostics();
    void checkAccessIfStale();
    void refreshDeviceInfo();
    void record(DiagnosticLevel level, const QString& event, const DiagnosticMetadata& metadata = {}) const;
    void openConfiguredUrl(QString RuntimeURLs::*member, const QString& event);
    platform::UserDefaults& defaults() const;
    LocalizationManager& localization() const;

    SettingsServices m_services;
    QPointer<UpdaterController> m_updater;
    bool m_updateChecking = false;
    std::optional<int> m_updateCheckOutcome;  // an UpdaterController::CheckOutcome
    QPointer<AccessDiagnosticsViewModel> m_access;
    QPointer<ScanDirectoryAccessCenter> m_folders;
    bool m_screenShown = false;
    int m_loginHandlerDepth = 0;

    bool m_launchAtLogin = false;
    bool m_menuBarIcon = true;
    bool m_showLoginItemApproval = false;
    ScanRules m_rules;
    RuleVersions m_ruleVersions;
    std::map<QString, RuleUpdateRecord> m_ruleRecords;
    bool m_rulesUpdating = false;
    bool m_showRuleDetails = false;
    std::optional<QString> m_ruleUpdateNotice;
    std::optional<QString> m_diagnosticLogNotice;
    bool m_showDeviceInfo = false;
    bool m_showContactSupport = false;
    bool m_deviceInfoCopied = false;
    bool m_contactInfoCopied = false;
    QList<SettingsText::DeviceInfoItem> m_deviceInfo;

    // Manual rule updates and log exports; waited for when the view model goes.
    QThreadPool m_pool;
};

}  // namespace hl
