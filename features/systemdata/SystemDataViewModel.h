// The state behind the system data screen: the measuring on a worker with results of older runs
// dropped, the day's snapshot and the trends, the overview's growth summary, the custom baseline,
// the build data cleanup (refused while Xcode runs) with its record, and which rows are open.
// Lives on the main thread; the app state keeps one.
#pragma once

#include "SystemDataModel.h"
#include "core/ActivityStore.h"
#include "core/DiagnosticLog.h"

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QThreadPool>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace hl {

namespace platform {
class UserDefaults;
}

// Everything the view model needs of the rest of the program; each unset member has a default.
struct SystemDataServices {
    using CancelCheck = std::function<bool()>;
    using Scan = std::function<SystemDataScanResult(const QList<SystemDataCandidate>&, bool scopeLimited, const CancelCheck&)>;
    using Clean = std::function<SystemDataCleanupResult(const SystemDataCleanupTarget&, const QString& home, const CancelCheck&)>;
    using ScopedScan = std::function<SystemDataScanResult(const std::function<SystemDataScanResult(const QStringList& roots)>&)>;

    std::function<QDateTime()> now;                    // default: the clock
    platform::UserDefaults* defaults = nullptr;        // default: the program's settings
    std::function<QString()> home;                     // default: UserPaths::home
    std::function<bool()> protectedDataAccess;         // default: ProtectedDataAccess::isGranted
    std::function<bool()> requiresAuthorizedFolders;   // default: the app state's edition
    Scan scan;                                         // default: SystemDataScanner::scan
    Clean clean;                                       // default: SystemDataCleaner::clean
    // The authorized-folders edition: the body runs inside the granted folders' scope with their
    // roots (default: AuthorizedScanScope::withResolvedRootsSync).
    ScopedScan withAuthorizedRoots;
    std::function<QStringList()> authorizedRoots;          // default: AuthorizedScanScope::resolvedRoots
    std::function<bool()> hasUserScanFolder;               // default: AuthorizedScanScope
    std::function<bool(const QString&)> hasAccessCovering; // default: AuthorizedScanScope
    std::function<QStringList(const QStringList&)> contentScanRoots;  // default: AuthorizedScanScope
    std::function<bool()> chooseUserLibraryFolder;     // default: the app state's chooser centre
    std::function<bool()> chooseHomeFolder;            // default: the app state's chooser centre
    std::function<QSet<QString>()> runningBundleIDs;   // default: RunningAppGuard
    std::function<void(const QString& path)> reveal;   // default: platform::Reveal
    std::function<void(const QString& bundleID)> openManagingApp;  // default: nothing
    std::function<void(const QVariant& summary)> setGrowthSummary;  // default: the app state's
    std::function<void(ActivityType, const QString& title, const QString& detail, const QString& status,
                       const QStringList& paths)>
        addActivity;  // default: the app state's activity store
    std::function<void(DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&)> record;
};

class SystemDataViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    // [{category, title, symbol, explanation, consequence, sizeAvailable, sizeText, shareText,
    //   allocatedText, logicalText, showsSizeComparison, expanded, managingAppTitle,
    //   managingAppBundleID, locations: [{path, display, cleanupKind}]}]
    Q_PROPERTY(QVariantList groups READ groupList NOTIFY changed)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(qint64 inaccessiblePathCount READ inaccessiblePathCount NOTIFY changed)
    Q_PROPERTY(bool scopeLimited READ scopeLimited NOTIFY changed)
    Q_PROPERTY(QVariant lastScan READ lastScanValue NOTIFY changed)
    // [{category, title, symbol, deltaText, shrinking}], largest change first.
    Q_PROPERTY(QVariantList trends READ trendList NOTIFY changed)
    Q_PROPERTY(QVariant trendBaselineDay READ trendBaselineDayValue NOTIFY changed)
    // "与 … 的记录相比" / "自 … 设定基准以来", or empty without a baseline day.
    Q_PROPERTY(QString baselineText READ baselineText NOTIFY changed)
    Q_PROPERTY(int trendDays READ trendDays NOTIFY changed)
    Q_PROPERTY(bool usesCustomTrendBaseline READ usesCustomTrendBaseline NOTIFY changed)
    Q_PROPERTY(bool hasCustomTrendBaseline READ hasCustomTrendBaseline NOTIFY changed)
    Q_PROPERTY(bool needsAuthorization READ needsAuthorization NOTIFY changed)
    Q_PROPERTY(int authorizedLocationCount READ authorizedLocationCount NOTIFY changed)
    Q_PROPERTY(bool hasAppDataCoverage READ hasAppDataCoverage NOTIFY changed)
    Q_PROPERTY(bool requiresAuthorizedFolders READ requiresAuthorizedFolders CONSTANT)
    // "xcodeDerivedData" while the cleanup runs, else empty.
    Q_PROPERTY(QString cleaningTarget READ cleaningTargetName NOTIFY changed)
    // {id, message, removedItemCount} of the last cleanup request, or null.
    Q_PROPERTY(QVariant cleanupFeedback READ cleanupFeedbackValue NOTIFY changed)
    Q_PROPERTY(qint64 totalDiskUsage READ totalDiskUsage NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
public:
    inline static constexpr qint64 freshnessSeconds = 600;
    inline static const QString xcodeBundleID = QStringLiteral("com.apple.dt.Xcode");

    struct Feedback {
        QUuid id;
        SystemDataCleanupResult result;
    };

    explicit SystemDataViewModel(SystemDataServices services = {}, QObject* parent = nullptr);
    ~SystemDataViewModel() override;

    const QList<SystemDataGroup>& groups() const { return m_groups; }
    int groupCount() const { return int(m_groups.size()); }
    bool scanning() const { return m_scanning; }
    qint64 inaccessiblePathCount() const { return m_inaccessiblePathCount; }
    bool scopeLimited() const { return m_scopeLimited; }
    std::optional<QDateTime> lastScan() const { return m_lastScan; }
    const QList<SystemDataTrend>& trends() const { return m_trends; }
    std::optional<QDateTime> trendBaselineDay() const { return m_trendBaselineDay; }
    int trendDays() const { return m_trendDays; }
    bool usesCustomTrendBaseline() const { return m_usesCustomTrendBaseline; }
    bool hasCustomTrendBaseline() const { return m_hasCustomTrendBaseline; }
    const std::set<SystemDataCategory>& expanded() const { return m_expanded; }
    bool needsAuthorization() const { return m_needsAuthorization; }
    int authorizedLocationCount() const { return m_authorizedLocationCount; }
    bool hasAppDataCoverage() const { return m_hasAppDataCoverage; }
    bool requiresAuthorizedFolders() const;
    std::optional<SystemDataCleanupKind> cleaningTarget() const { return m_cleaningTarget; }
    const std::optional<Feedback>& cleanupFeedback() const { return m_cleanupFeedback; }
    qint64 totalDiskUsage() const;

    QVariantList groupList() const;
    QVariantList trendList() const;
    QVariant lastScanValue() const;
    QVariant trendBaselineDayValue() const;
    QString baselineText() const;
    QString cleaningTargetName() const;
    QVariant cleanupFeedbackValue() const;
    QString totalText() const;

    // The screen's operations.
    Q_INVOKABLE void startIfNeeded();
    Q_INVOKABLE void rescan();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void refreshTrends();
    Q_INVOKABLE void setCurrentAsTrendBaseline();
    Q_INVOKABLE void clearCustomTrendBaseline();
    Q_INVOKABLE void authorizeMoreAppDataAndScan();
    // The authorization prompt of the authorized-folders edition: the home folder, then a scan.
    Q_INVOKABLE void authorizeHomeAndScan();
    // A period button: that period against the automatic baseline.
    Q_INVOKABLE void choosePeriod(int days);
    // The custom button: only while a custom baseline is stored.
    Q_INVOKABLE void chooseCustomBaseline();
    void setTrendDays(int days);
    void setUsesCustomTrendBaseline(bool uses);
    void clean(const SystemDataCleanupTarget& target);
    // The confirmed cleanup of a location row ("xcodeDerivedData", the location's path).
    Q_INVOKABLE void clean(const QString& kind, const QString& url);
    Q_INVOKABLE void toggle(const QString& category);
    void toggle(SystemDataCategory category);
    Q_INVOKABLE void openManagingApp(const QString& bundleID);
    Q_INVOKABLE void reveal(const QString& path);
    // Sizes as the screen writes them.
    Q_INVOKABLE QString byteText(qint64 bytes) const;
    // "−1.5 MB", "+0 KB", "+2 GB".
    static QString deltaText(std::int64_t bytes, const QString& localeCode);
    // The cleanup message for a result, in the interface language.
    static QString cleanupMessage(const SystemDataCleanupResult& result, const QString& localeCode);

signals:
    void changed();

private:
    struct CleanupRun;
    void finish(const SystemDataScanResult& result, const QUuid& scanID);
    void finishCleanup(const SystemDataCleanupResult& result, const SystemDataCleanupTarget& target);
    void recordCleanup(const SystemDataCleanupResult& result, const SystemDataCleanupTarget& target);
    void publishGrowthSummary();
    void stopScanTask();
    QDateTime now() const;
    platform::UserDefaults& defaults() const;
    void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                const DiagnosticMetadata& metadata = {}) const;

    SystemDataServices m_services;
    QThreadPool m_pool;
    QList<SystemDataGroup> m_groups;
    bool m_scanning = false;
    qint64 m_inaccessiblePathCount = 0;
    bool m_scopeLimited = false;
    std::optional<QDateTime> m_lastScan;
    QList<SystemDataTrend> m_trends;
    std::optional<QDateTime> m_trendBaselineDay;
    int m_trendDays = 7;
    bool m_usesCustomTrendBaseline = false;
    bool m_hasCustomTrendBaseline = false;
    std::set<SystemDataCategory> m_expanded;
    bool m_needsAuthorization = false;
    int m_authorizedLocationCount = 0;
    bool m_hasAppDataCoverage = false;
    std::optional<SystemDataCleanupKind> m_cleaningTarget;
    std::optional<Feedback> m_cleanupFeedback;
    QUuid m_scanID = QUuid::createUuid();
    std::shared_ptr<std::atomic<bool>> m_scanCancel;
    std::shared_ptr<CleanupRun> m_cleanup;
};

}  // namespace hl
