// The state behind the uninstaller screen: the installed applications with their sizes and
// leftover counts, the selected application's files, bundle facts and vendor routes, and the
// actions that remove an application or the leftovers of one removed elsewhere. Lives on the
// main thread; long work runs on its own pool and comes back queued.
#pragma once

#include "OfficialUninstaller.h"
#include "UninstallModel.h"
#include "VendorRemoval.h"
#include "core/DistributionCapabilities.h"
#include "core/ActivityStore.h"
#include "core/AppInspection.h"
#include "core/DiagnosticLog.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QThreadPool>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hl {

// Why opening an uninstaller or a vendor's application failed.
struct UninstallerLaunchFailure {
    QString domain;
    QString code;
    QString message;
};

// The residual monitor as the view model uses it.
struct UninstallerMonitorPort {
    std::function<QList<UninstallResidualCandidate>()> candidates;
    std::function<void(const QList<InstalledAppInfo>&, ResidualCleanupScope, bool useAuthorizedScope)> observe;
    std::function<void(const InstalledAppInfo&, const QList<AssociatedFile>&)> retainUserData;
    std::function<void(const UninstallResidualCandidate&)> reconcileAfterCleanup;
    std::function<bool(const UninstallResidualCandidate&, const QList<InstalledAppInfo>&)> isStillSafeToOffer;
};

// What the view model needs of the rest of the program. Unset members take the program's own
// (the engine, the shared monitor, the authorized scope, the diagnostic log, the real clock).
struct UninstallerServices {
    using Apps = QList<InstalledAppInfo>;
    using Recorder = std::function<void(DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&)>;

    std::function<DistributionCapabilities()> capabilities;
    std::function<Apps(const QStringList& additionalRoots)> installedApps;
    // Runs the body inside the authorized folder scope with the resolved folders.
    std::function<void(const std::function<void(const QStringList& roots)>&)> withAuthorizedRoots;
    std::function<int(const InstalledAppInfo&, ResidualCleanupScope, const Apps&)> associatedCount;
    std::function<QList<AssociatedFile>(const InstalledAppInfo&, ResidualCleanupScope, const Apps&)> associatedFiles;
    std::function<std::int64_t(const QString& path)> sizeOf;
    std::function<std::optional<AppInspection>(const QString& bundlePath)> inspect;
    std::function<std::optional<OfficialUninstallerInfo>(const InstalledAppInfo&, const AppInspection&)> officialUninstaller;
    std::function<std::optional<VendorOfficialRemovalInfo>(const InstalledAppInfo&, const AppInspection&)> vendorRemoval;
    std::function<AppUninstallResult(const QList<AssociatedFile>&, AppRemovalStrategy, bool useAuthorizedScope)> remove;
    std::function<bool(const QString& path)> exists;
    std::function<bool(const QString& path)> hasAccessCovering;
    std::function<bool(const QString& appPath)> chooseFolderCoveringApp;
    std::function<bool()> chooseUserLibraryFolder;
    std::function<std::optional<UninstallerLaunchFailure>(const OfficialUninstallerInfo&)> launchOfficialUninstaller;
    std::function<std::optional<UninstallerLaunchFailure>(const VendorOfficialRemovalInfo&)> launchVendorRemoval;
    std::function<std::optional<QString>(const QString& bundlePath)> bundleIdentifier;
    std::function<void(const QString& path)> reveal;
    // Records "privileged_helper_settings_opened" and opens the helper's settings page.
    std::function<void()> openHelperSettings;
    std::function<bool(const QUrl&)> openUrl;
    std::function<void(ActivityType, const QString& title, const QString& detail, const QString& status,
                       const QStringList& paths)>
        addActivity;
    Recorder record;
    std::function<QDateTime()> now;
    // Runs `action` on the main thread after `milliseconds`.
    std::function<void(int milliseconds, std::function<void()> action)> after;
    UninstallerMonitorPort monitor;
};

// The installed applications as rows; sizes and counts fill in one row at a time.
class UninstallerAppList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole, SizeTextRole, SubtitleRole, SelectedRole, IndexRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    void reset(const QList<InstalledAppInfo>* apps);
    void changedRow(int row);
    std::function<QVariant(int row, int role)> provider;

signals:
    void countChanged();

private:
    const QList<InstalledAppInfo>* m_apps = nullptr;
};

class UninstallerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    Q_PROPERTY(QObject* appList READ appList CONSTANT)
    Q_PROPERTY(bool loadingList READ loadingList NOTIFY loadingListChanged)
    Q_PROPERTY(bool loadingDetail READ loadingDetail NOTIFY detailChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedPath READ selectedPath NOTIFY selectionChanged)
    Q_PROPERTY(QString title READ title NOTIFY capabilitiesChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool supportsAppRemoval READ supportsAppRemoval NOTIFY capabilitiesChanged)
    Q_PROPERTY(QString noSelectionText READ noSelectionText NOTIFY loadingListChanged)
    Q_PROPERTY(QString detailSummary READ detailSummary NOTIFY detailChanged)
    // The identity card: "loading" (placeholder), "card" or "" (nothing).
    Q_PROPERTY(QString identityState READ identityState NOTIFY detailChanged)
    // [{label, value}] of the card's first row and of its lines.
    Q_PROPERTY(QVariantList identityValues READ identityValues NOTIFY detailChanged)
    Q_PROPERTY(QVariantList identityLines READ identityLines NOTIFY detailChanged)
    // The first three chips of the space composition, as shown.
    Q_PROPERTY(QStringList compositionChips READ compositionChips NOTIFY detailChanged)
    Q_PROPERTY(QString associatedHeader READ associatedHeader NOTIFY capabilitiesChanged)
    // [{kind, path, sizeText, badge, badgeColor}]
    Q_PROPERTY(QVariantList associatedRows READ associatedRows NOTIFY detailChanged)
    // "official", "vendor" or "" (no vendor button).
    Q_PROPERTY(QString vendorButton READ vendorButton NOTIFY detailChanged)
    Q_PROPERTY(QString uninstallButtonTitle READ uninstallButtonTitle NOTIFY selectionChanged)
    Q_PROPERTY(bool canUninstall READ canUninstall NOTIFY detailChanged)
    // [{name, line, offerable}] of the leftover banner, in the monitor's order.
    Q_PROPERTY(QVariantList bannerEntries READ bannerEntries NOTIFY bannerChanged)
public:
    static constexpr int freshnessSeconds = 600;

    explicit UninstallerViewModel(UninstallerServices services = {}, QObject* parent = nullptr);
    ~UninstallerViewModel() override;

    // State of the list and the detail.
    const QList<InstalledAppInfo>& apps() const { return m_apps; }
    std::optional<std::int64_t> totalSize(const QString& url) const;
    std::optional<int> assocCount(const QString& url) const;
    int sizeEntryCount() const { return int(m_totalSize.size()); }
    int countEntryCount() const { return int(m_assocCount.size()); }
    const std::optional<InstalledAppInfo>& selected() const { return m_selected; }
    const QList<AssociatedFile>& associated() const { return m_associated; }
    bool loadingList() const { return m_loadingList; }
    bool loadingDetail() const { return m_loadingDetail; }
    const std::optional<AppInspection>& inspection() const { return m_inspection; }
    const std::optional<OfficialUninstallerInfo>& officialUninstaller() const { return m_officialUninstaller; }
    const std::optional<VendorOfficialRemovalInfo>& vendorOfficialRemoval() const { return m_vendorOfficialRemoval; }
    ResidualCleanupScope residueScope() const { return m_residueScope; }
    bool usesAuthorizedScope() const { return m_usesAuthorizedScope; }
    DistributionCapabilities capabilities() const;
    QList<UninstallResidualCandidate> residualCandidates() const;
    bool isStillSafeToOffer(const UninstallResidualCandidate& candidate) const;

    QList<AssociatedFile> automaticRemovalFiles() const;
    QList<AssociatedFile> userDataFiles() const;
    QList<AssociatedFile> keptFiles() const;
    std::int64_t selectedTotal() const;
    QList<QPair<QString, std::int64_t>> spaceComposition() const;

    // Operations of the list and the detail.
    void startIfNeeded();
    Q_INVOKABLE void startShown() { startIfNeeded(); }
    Q_INVOKABLE void loadList();
    void select(const InstalledAppInfo& app);
    Q_INVOKABLE void selectRow(int row);
    // Reloads the application's detail; `done` runs once it was applied or dropped.
    void refreshDetail(const InstalledAppInfo& app, std::function<void()> done = {});
    Q_INVOKABLE void revealSelected();

    // Actions. Each completion runs on the main thread, also when nothing was done.
    bool ensureUninstallAuthorization();
    void prepareUninstall(std::function<void(bool mayShowSheet)> done);
    // None when the uninstall was refused before the engine (nothing to hand over yet).
    void uninstallSelected(bool includeUserData, std::function<void(std::optional<AppUninstallResult>)> done);
    void cleanResidualCandidate(const UninstallResidualCandidate& candidate,
                                std::function<void(AppUninstallResult)> done);
    // A failure hands over its message as a maker, so an alert that keeps it reads the
    // program's own texts in the language in force when shown; none when it opened.
    using LaunchMessage = std::function<QString()>;
    void launchOfficialUninstaller(std::function<void(std::optional<LaunchMessage> message)> done);
    void launchVendorOfficialRemoval(std::function<void(std::optional<LaunchMessage> message)> done);

    // The helper's settings page, now or after a delay; each opening records its event.
    void openHelperSettings();
    void openHelperSettingsAfter(int milliseconds);
    void reveal(const QString& path);
    bool openUrl(const QUrl& url);

    // View values.
    QObject* appList() { return &m_appList; }
    bool hasSelection() const { return m_selected.has_value(); }
    QString selectedName() const { return m_selected ? m_selected->name : QString(); }
    QString selectedPath() const { return m_selected ? m_selected->url : QString(); }
    QString title() const;
    QString subtitle() const;
    bool supportsAppRemoval() const { return capabilities().supportsAppRemoval; }
    QString noSelectionText() const;
    QString detailSummary() const;
    QString identityState() const;
    QVariantList identityValues() const;
    QVariantList identityLines() const;
    QStringList compositionChips() const;
    QString associatedHeader() const;
    QVariantList associatedRows() const;
    QString vendorButton() const;
    QString uninstallButtonTitle() const;
    bool canUninstall() const { return m_selected && !m_loadingDetail && !m_associated.isEmpty(); }
    QVariantList bannerEntries() const;
    QString rowSizeText(int row) const;
    QString rowSubtitle(int row) const;

    static QString sizeText(std::int64_t bytes);

public slots:
    // The monitor's list changed.
    void residualCandidatesChanged();

signals:
    void loadingListChanged();
    void listChanged();
    void selectionChanged();
    void detailChanged();
    void capabilitiesChanged();
    void bannerChanged();

private:
    struct ListRun {
        std::atomic<bool> cancelled{false};
    };
    struct Detail {
        QList<AssociatedFile> files;
        std::optional<AppInspection> inspection;
        std::optional<OfficialUninstallerInfo> official;
        std::optional<VendorOfficialRemovalInfo> vendor;
    };

    void refreshScope();
    void setApps(const QList<InstalledAppInfo>& apps);
    void setSize(const QString& url, int count, std::int64_t size);
    void startDetail(const InstalledAppInfo& app, bool inspectFirst, std::function<void()> done);
    void setDetail(quint64 generation, const QString& url, const Detail& detail);
    void clearSelection();
    void setLoadingList(bool loading);
    void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                const DiagnosticMetadata& metadata = {}) const;
    int rowOf(const QString& url) const;
    void finishUninstall(const InstalledAppInfo& app, int handed, const QList<AssociatedFile>& kept,
                         AppRemovalStrategy strategy, const AppUninstallResult& result, bool stillPresent,
                         const std::function<void(std::optional<AppUninstallResult>)>& done);
    // The activity record of a removal; written on the worker that removed the files.
    static void recordUninstall(const UninstallerServices& services, const InstalledAppInfo& app, int handed,
                                const QList<AssociatedFile>& kept, const QStringList& paths,
                                AppRemovalStrategy strategy, const AppUninstallResult& result, bool stillPresent);

    std::shared_ptr<const UninstallerServices> m_services;
    UninstallerAppList m_appList;
    QList<InstalledAppInfo> m_apps;
    QHash<QString, std::int64_t> m_totalSize;
    QHash<QString, int> m_assocCount;
    std::optional<InstalledAppInfo> m_selected;
    QList<AssociatedFile> m_associated;
    bool m_loadingList = false;
    bool m_loadingDetail = false;
    std::optional<AppInspection> m_inspection;
    std::optional<OfficialUninstallerInfo> m_officialUninstaller;
    std::optional<VendorOfficialRemovalInfo> m_vendorOfficialRemoval;

    std::optional<QDateTime> m_lastLoad;
    std::optional<QDateTime> m_listStartedAt;
    std::shared_ptr<ListRun> m_listRun;
    // Every detail run takes the next number; only the newest one is applied.
    quint64 m_detailGeneration = 0;
    ResidualCleanupScope m_residueScope = ResidualCleanupScope::full;
    bool m_usesAuthorizedScope = false;
    bool m_offeredResidueAuthorization = false;
    QThreadPool m_pool;
};

}  // namespace hl
