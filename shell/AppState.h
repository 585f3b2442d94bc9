// The one app-wide state: shown screen, onboarding, the edition's flags, counters for the
// overview and the view models of the feature screens, each made on first use and kept.
#pragma once

#include "core/DistributionCapabilities.h"
#include "junk/JunkEstimateService.h"
#include "OverviewViewModel.h"
#include "Screen.h"
#include "core/ActivityStore.h"
#include "core/DiagnosticLog.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace hl {

class ScanDirectoryAccessCenter;

// The feature view models other than the overview's, in the order the app state lists them.
enum class ViewModelSlot {
    largeFiles,
    duplicates,
    smartScan,
    uninstaller,
    systemData,
    diskMap,
    accessDiagnostics,
    security,
    privacy,
    startup,
    performance,
    // The settings page's: it runs manual rule updates and log exports on threads of its own,
    // so it ends with the others.
    settings,
};
inline constexpr int viewModelSlotCount = 12;

// What the app state needs of the rest of the program. Each feature wires its part where the
// program starts; what is not wired stays unknown (no view model, no estimate, no summary).
struct AppStateServices {
    using Recorder = OverviewViewModel::Recorder;
    using ViewModelFactory = std::function<QObject*()>;

    Recorder record;  // unset: the diagnostic log
    // The Full Disk Access probe. Unset: this platform has no such privacy gate, so access
    // counts as granted.
    std::function<bool()> fullDiskAccessGranted;
    // The activity history. Unset: opened, migrated and pruned at its default place.
    std::shared_ptr<ActivityStore> activity;
    // The shared junk estimate coordinator (60 s freshness), behind its seam.
    std::shared_ptr<JunkEstimateService> junkEstimates;
    // The program's scan folder chooser centre, taken (made and loaded) while the app state is
    // built. Unset: no authorized folders in this run.
    std::function<ScanDirectoryAccessCenter*()> scanDirectoryAccess;
    // The 7-day system-data growth summary (custom baseline preferred, now, standard
    // defaults): a map for the overview, or null when nothing can be compared.
    std::function<QVariant()> readSystemDataGrowthSummary;
    // Starts the automatic rule updates; called once, after construction, on the main thread.
    std::function<void()> startAutomaticRuleUpdates;
    OverviewViewModel::Dependencies overview;
    // No-argument constructors of the feature view models; an unset one leaves its slot empty.
    std::array<ViewModelFactory, viewModelSlotCount> viewModels;
};

class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The shown screen's id (Screen raw value).
    Q_PROPERTY(QString screen READ screenId NOTIFY screenChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding NOTIFY showOnboardingChanged)
    Q_PROPERTY(QString channel READ channelId CONSTANT)
    Q_PROPERTY(QVariantMap capabilities READ capabilitiesMap CONSTANT)
    Q_PROPERTY(QStringList allScreens READ allScreens CONSTANT)
    Q_PROPERTY(QStringList advancedFamily READ advancedFamily CONSTANT)
    Q_PROPERTY(QStringList sidebarPrimary READ sidebarPrimary CONSTANT)
    // Optional counts: null until their feature reports.
    Q_PROPERTY(QVariant largeFileCount READ largeFileCountValue NOTIFY largeFileCountChanged)
    Q_PROPERTY(QVariant duplicateFileCount READ duplicateFileCountValue NOTIFY duplicateFileCountChanged)
    Q_PROPERTY(QVariant riskCount READ riskCountValue NOTIFY riskCountChanged)
    // {totalDeltaBytes, baselineDay, leadingCategoryTitle, usesCustomBaseline} or null.
    Q_PROPERTY(QVariant systemDataGrowthSummary READ systemDataGrowthSummary NOTIFY systemDataGrowthSummaryChanged)
    Q_PROPERTY(hl::OverviewViewModel* overviewVM READ overviewVM CONSTANT)
    // The scan folder chooser centre (folders, choosers, removal), or null when not wired.
    Q_PROPERTY(QObject* scanDirectoryAccess READ scanDirectoryAccessObject CONSTANT)
    Q_PROPERTY(QObject* largeFilesVM READ largeFilesVM CONSTANT)
    Q_PROPERTY(QObject* duplicatesVM READ duplicatesVM CONSTANT)
    Q_PROPERTY(QObject* smartScanVM READ smartScanVM CONSTANT)
    Q_PROPERTY(QObject* uninstallerVM READ uninstallerVM CONSTANT)
    Q_PROPERTY(QObject* systemDataVM READ systemDataVM CONSTANT)
    Q_PROPERTY(QObject* diskMapVM READ diskMapVM CONSTANT)
    Q_PROPERTY(QObject* accessDiagnosticsVM READ accessDiagnosticsVM CONSTANT)
    Q_PROPERTY(QObject* securityVM READ securityVM CONSTANT)
    Q_PROPERTY(QObject* privacyVM READ privacyVM CONSTANT)
    Q_PROPERTY(QObject* startupVM READ startupVM CONSTANT)
    Q_PROPERTY(QObject* performanceVM READ performanceVM CONSTANT)
    Q_PROPERTY(QObject* settingsVM READ settingsVM CONSTANT)
public:
    // No default for `services`: a default-constructible type would be built anew by QML
    // instead of going through create().
    explicit AppState(AppStateServices services,
                      DistributionCapabilities capabilities = DistributionCapabilities::direct(),
                      QObject* parent = nullptr);
    ~AppState() override;

    // The live instance, or null before it is built and after it is gone.
    static AppState* shared();
    // The QML singleton is the live instance; a new one (owned by the engine) when none exists.
    static AppState* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    Screen screen() const { return m_screen; }
    QString screenId() const { return Screens::id(m_screen); }
    bool showOnboarding() const { return m_showOnboarding; }
    DistributionChannel channel() const { return m_channel; }
    QString channelId() const { return channelRawValue(m_channel); }
    const DistributionCapabilities& capabilities() const { return m_capabilities; }
    QVariantMap capabilitiesMap() const { return m_capabilities.toVariantMap(); }
    QStringList allScreens() const;
    QStringList advancedFamily() const;
    QStringList sidebarPrimary() const;
    ActivityStore& activity() const { return *m_services.activity; }
    // The same store, for work that may outlast the app state (a clean ending as the program
    // quits still writes its record).
    std::shared_ptr<ActivityStore> sharedActivity() const { return m_services.activity; }
    // Null until the junk engine is wired.
    JunkEstimateService* junkEstimateCoordinator() const { return m_services.junkEstimates.get(); }
    // Null when not wired.
    ScanDirectoryAccessCenter* scanDirectoryAccess() const { return m_scanDirectoryAccess; }
    QObject* scanDirectoryAccessObject() const;

    std::optional<qint64> largeFileCount() const { return m_largeFileCount; }
    std::optional<qint64> duplicateFileCount() const { return m_duplicateFileCount; }
    std::optional<qint64> riskCount() const { return m_riskCount; }
    void setLargeFileCount(std::optional<qint64> count);
    void setDuplicateFileCount(std::optional<qint64> count);
    void setRiskCount(std::optional<qint64> count);
    QVariant largeFileCountValue() const;
    QVariant duplicateFileCountValue() const;
    QVariant riskCountValue() const;
    QVariant systemDataGrowthSummary() const { return m_systemDataGrowthSummary; }
    void setSystemDataGrowthSummary(const QVariant& summary);

    OverviewViewModel* overviewVM();
    QObject* viewModel(ViewModelSlot slot);
    QObject* largeFilesVM() { return viewModel(ViewModelSlot::largeFiles); }
    QObject* duplicatesVM() { return viewModel(ViewModelSlot::duplicates); }
    QObject* smartScanVM() { return viewModel(ViewModelSlot::smartScan); }
    QObject* uninstallerVM() { return viewModel(ViewModelSlot::uninstaller); }
    QObject* systemDataVM() { return viewModel(ViewModelSlot::systemData); }
    QObject* diskMapVM() { return viewModel(ViewModelSlot::diskMap); }
    QObject* accessDiagnosticsVM() { return viewModel(ViewModelSlot::accessDiagnostics); }
    QObject* securityVM() { return viewModel(ViewModelSlot::security); }
    QObject* privacyVM() { return viewModel(ViewModelSlot::privacy); }
    QObject* startupVM() { return viewModel(ViewModelSlot::startup); }
    QObject* performanceVM() { return viewModel(ViewModelSlot::performance); }
    QObject* settingsVM() { return viewModel(ViewModelSlot::settings); }

    // The smart scan's recent default-cleanable total, when its view model offers one.
    std::optional<qint64> reusableSmartScanJunkBytes();

    // The one way to change the shown screen; refuses what the edition does not offer.
    void go(Screen target);
    // The advanced hub's entry: a refused screen becomes an ordinary move to the overview.
    void open(Screen target);
    // QML forms, by screen id. An id that names no screen is refused like an unoffered one.
    Q_INVOKABLE void go(const QString& target);
    Q_INVOKABLE void open(const QString& target);
    Q_INVOKABLE bool isOffered(const QString& target) const;
    Q_INVOKABLE QString screenTitle(const QString& target) const;
    Q_INVOKABLE bool isAdvanced(const QString& target) const;

    // Closes onboarding when access is present (always, for an edition without the probe).
    Q_INVOKABLE void recheckFullDiskAccess();
    // The onboarding's "later": the main layout until the program quits; nothing is stored,
    // so the next launch asks again while access is still missing.
    Q_INVOKABLE void skipOnboarding();

signals:
    void screenChanged();
    void showOnboardingChanged();
    void largeFileCountChanged();
    void duplicateFileCountChanged();
    void riskCountChanged();
    void systemDataGrowthSummaryChanged();

private:
    bool probeFullDiskAccess() const;
    void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                const DiagnosticMetadata& metadata = {}) const;
    void setScreen(Screen screen);

    AppStateServices m_services;
    ScanDirectoryAccessCenter* m_scanDirectoryAccess = nullptr;
    Screen m_screen = Screen::overview;
    bool m_showOnboarding = false;
    DistributionChannel m_channel = DistributionChannel::direct;
    DistributionCapabilities m_capabilities;
    std::optional<qint64> m_largeFileCount;
    std::optional<qint64> m_duplicateFileCount;
    std::optional<qint64> m_riskCount;
    QVariant m_systemDataGrowthSummary;
    OverviewViewModel* m_overviewVM = nullptr;
    std::array<QObject*, viewModelSlotCount> m_viewModels{};
    std::array<bool, viewModelSlotCount> m_viewModelMade{};  // a factory runs at most once

    static QPointer<AppState> s_shared;
};

}  // namespace hl
