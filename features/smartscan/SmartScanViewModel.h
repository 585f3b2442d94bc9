// The smart scan: builds and measures the junk catalog, keeps the selection, asks running
// applications to quit, cleans entry by entry and reports what was freed. One instance lives
// for the program's life; the screen and its rows only bind to it.
#pragma once

#include "SmartCleanRun.h"

#include "core/DistributionCapabilities.h"
#include "core/ActivityStore.h"
#include "core/DiagnosticLog.h"
#include "services/TrashFailure.h"
#include "junk/JunkCatalogModel.h"
#include "junk/JunkEstimateService.h"
#include "junk/RunningAppGuard.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <deque>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace hl {

class SmartScanRowModel;

enum class ScanPhase { Scanning, Ready, Cleaning, Done };

// What the view model needs of the rest of the program. Every unset member reaches the live
// app state (or the real engine); tests set their own.
struct SmartScanServices {
    using Recorder = std::function<void(DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&)>;

    std::function<DistributionCapabilities()> capabilities;
    // The smart scan screen is the one shown.
    std::function<bool()> scanScreenShown;
    // Hands the default-cleanable total to the overview; does nothing once the app state is gone.
    std::function<void(qint64 bytes, const QString& source)> applyDefaultCleanableBytes;
    // The activity history; used from the clean's worker.
    std::function<ActivityStore*()> activity;
    // The folder chooser of the authorized-folder centre (main thread); true after a choice.
    std::function<bool()> chooseRecommendedScanFolders;
    std::function<bool(const QString& path)> hasAccessCovering;
    // Builds the catalog on the scan's worker, given the copied flags and the resolved roots.
    std::function<QList<JunkItem>(const DistributionCapabilities&, const QStringList& roots)> buildCatalog;
    std::function<QDateTime()> now;
    Recorder record;
    // "打开访达": the trash in the file manager. Silent on failure.
    std::function<void()> openTrash;
    // Shows an entry in the file manager.
    std::function<void(const QString& path)> reveal;
    // The byte text of the interface language.
    std::function<QString(qint64)> byteText;
    int runningAppsPollMs = 2000;
    double quitTimeoutSeconds = 8.0;
};

class SmartScanViewModel : public QObject, public ReusableJunkTotalSource {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by AppState")
    // "scanning", "ready", "cleaning", "done".
    Q_PROPERTY(QString phase READ phaseId NOTIFY phaseChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentPathChanged)
    Q_PROPERTY(qint64 cleanedBytes READ cleanedBytes NOTIFY resultChanged)
    Q_PROPERTY(int remainingAfterCleanCount READ remainingAfterCleanCount NOTIFY resultChanged)
    Q_PROPERTY(qint64 movedToTrashBytes READ movedToTrashBytes NOTIFY resultChanged)
    Q_PROPERTY(int skippedRunningCount READ skippedRunningCount NOTIFY resultChanged)
    Q_PROPERTY(bool needsScanFolderAuthorization READ needsScanFolderAuthorization NOTIFY needsScanFolderAuthorizationChanged)
    // A TrashFailure for the shared alert, or nothing.
    Q_PROPERTY(QVariant cleanFailure READ cleanFailureValue NOTIFY cleanFailureChanged)
    Q_PROPERTY(bool finderAutoEmptiesTrash READ finderAutoEmptiesTrash NOTIFY finderAutoEmptiesTrashChanged)
    Q_PROPERTY(bool quitting READ quitting NOTIFY quittingChanged)
    Q_PROPERTY(bool hasItems READ hasItems NOTIFY itemsChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY displayChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY displayChanged)
    Q_PROPERTY(qint64 selectedBytes READ selectedBytes NOTIFY displayChanged)
    // {title, message} of the risk confirmation, or null.
    Q_PROPERTY(QVariant pendingRisk READ pendingRiskValue NOTIFY pendingRiskChanged)
    // {title, message} of the quit confirmation, or null.
    Q_PROPERTY(QVariant pendingQuit READ pendingQuitValue NOTIFY pendingQuitChanged)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    // The screen's texts, in the interface language.
    Q_PROPERTY(bool busy READ busy NOTIFY displayChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY displayChanged)
    Q_PROPERTY(QString barText READ barText NOTIFY displayChanged)
    Q_PROPERTY(QString footerMain READ footerMain NOTIFY displayChanged)
    Q_PROPERTY(QString resultLine READ resultLine NOTIFY displayChanged)
    Q_PROPERTY(QString cleanLabel READ cleanLabel NOTIFY displayChanged)
    Q_PROPERTY(bool cleanEnabled READ cleanEnabled NOTIFY displayChanged)
    Q_PROPERTY(QString rescanTitle READ rescanTitle NOTIFY displayChanged)
public:
    static constexpr double freshness = 600.0;
    static constexpr double overviewReuseFreshness = 600.0;

    explicit SmartScanViewModel(SmartScanServices services = {}, QObject* parent = nullptr);
    ~SmartScanViewModel() override;

    // Observed state.
    const QList<JunkItem>& items() const { return m_items; }
    const QSet<QString>& selected() const { return m_selected; }
    const QSet<QString>& expanded() const { return m_expanded; }
    ScanPhase phase() const { return m_phase; }
    QString phaseId() const;
    double progress() const { return m_progress; }
    QString currentPath() const { return m_currentPath; }
    qint64 cleanedBytes() const { return m_cleanedBytes; }
    int remainingAfterCleanCount() const { return m_remainingAfterCleanCount; }
    bool needsScanFolderAuthorization() const { return m_needsScanFolderAuthorization; }
    const std::optional<TrashFailure>& cleanFailure() const { return m_cleanFailure; }
    QVariant cleanFailureValue() const;
    qint64 movedToTrashBytes() const { return m_movedToTrashBytes; }
    int skippedRunningCount() const { return m_skippedRunningCount; }
    const QSet<QString>& runningBundleIDs() const { return m_runningBundleIDs; }
    const QList<platform::RunningApplication>& runningApps() const { return m_runningApps; }
    bool finderAutoEmptiesTrash() const { return m_finderAutoEmptiesTrash; }
    bool quitting() const { return m_quitting; }
    bool isActive() const { return m_isActive; }
    std::optional<QDateTime> lastScan() const { return m_lastScan; }
    bool hasItems() const { return !m_items.isEmpty(); }

    // Computed from the groups at each read.
    QList<JunkEntry> allEntries() const;
    qint64 totalBytes() const;
    qint64 defaultCleanableBytes() const;
    bool hasScanned() const;
    qint64 selectedBytes() const;
    QList<JunkCategory> categories() const;
    QList<JunkItem> items(JunkCategory category) const;
    qint64 categoryTotal(JunkCategory category) const;
    // 0 none, 1 some, 2 all of the group's cleanable entries.
    int selectionState(const JunkItem& item) const;
    std::optional<qint64> reusableOverviewJunkBytes() const override;

    // Scan run.
    Q_INVOKABLE void startIfNeeded();
    Q_INVOKABLE void startScan();
    void invalidateAfterExternalCleanup();

    // Selection.
    void toggleItem(const JunkItem& item);
    void toggleEntry(const JunkEntry& entry);
    Q_INVOKABLE void toggleExpand(const QString& groupId);
    // The open list's order of one group: largest first unless flipped.
    Q_INVOKABLE void toggleSizeOrder(const QString& groupId);
    bool sizeAscending(const QString& groupId) const { return m_sizeAscending.contains(groupId); }

    // Clean run.
    QList<platform::RunningApplication> runningAppsBlockingSelection() const;
    // Asks the applications to quit on a worker, waits up to the time-out there and then calls
    // `done` on the main thread with the names of those still running.
    void quitApps(const QList<platform::RunningApplication>& apps, std::function<void(QStringList)> done);
    void startClean();

    // The screen's decisions.
    Q_INVOKABLE void scanOrAuthorize();
    Q_INVOKABLE void authorizeAndScan();
    Q_INVOKABLE void requestToggleItem(const QString& groupId);
    Q_INVOKABLE void requestToggleEntry(const QString& entryId);
    Q_INVOKABLE void confirmRisk();
    Q_INVOKABLE void cancelRisk();
    Q_INVOKABLE void requestClean();
    Q_INVOKABLE void quitAndClean();
    Q_INVOKABLE void skipBlockedAndClean();
    Q_INVOKABLE void cancelQuit();
    Q_INVOKABLE void dismissCleanFailure();
    // The screen went away: its open confirmations go with it. A quit wait goes on.
    Q_INVOKABLE void screenHidden();
    Q_INVOKABLE void revealEntry(const QString& entryId);
    Q_INVOKABLE void openTrash();

    QVariant pendingRiskValue() const;
    QVariant pendingQuitValue() const;
    QObject* rowsObject() const;
    SmartScanRowModel* rows() const { return m_rows; }

    bool busy() const { return m_phase == ScanPhase::Scanning || m_phase == ScanPhase::Cleaning; }
    QString subtitle() const;
    QString barText() const;
    QString footerMain() const;
    QString resultLine() const;
    QString cleanLabel() const;
    bool cleanEnabled() const;
    QString rescanTitle() const;
    QString byteText(qint64 bytes) const;
    // The names of the running applications an entry waits for, from the last listing.
    QStringList blockingNames(const JunkEntry& entry) const;
    bool isBlocked(const JunkEntry& entry) const;

    // Finds a group or an entry of the current result by id.
    const JunkItem* group(const QString& groupId) const;
    const JunkEntry* entry(const QString& entryId) const;

    // Lets tests wait for the workers.
    bool waitForIdle(int timeoutMs = 30000);

signals:
    void itemsChanged();
    void selectedChanged();
    void expandedChanged();
    void phaseChanged();
    void progressChanged();
    void currentPathChanged();
    void resultChanged();
    void needsScanFolderAuthorizationChanged();
    void cleanFailureChanged();
    void runningBundleIDsChanged();
    void finderAutoEmptiesTrashChanged();
    void quittingChanged();
    void pendingRiskChanged();
    void pendingQuitChanged();
    void displayChanged();
    // One entry's size changed during a scan.
    void entrySizeChanged(const QString& groupId, const QString& entryId);
    void sizeOrderChanged(const QString& groupId);

private:
    // A list of groups with its entry index, made on a worker so that the main thread only
    // takes it over: ten thousand entries copied and indexed there held the screen for a frame
    // or more.
    struct ShownItems {
        QList<JunkItem> items;
        QHash<QString, std::pair<int, int>> index;  // entry id -> (group, entry)
    };
    static ShownItems shownItems(QList<JunkItem> items);

    // The texts of the question are made when read, from the item's own (untranslated) name
    // and description, so a question left up across a change of language reads in the new one.
    struct PendingRisk {
        QString name;
        QString desc;  // a group's description; none for an entry
        bool group = false;
        QString id;
    };

    // Hands an update from a worker to the main thread, after every update sent before it.
    void publish(std::function<void()> update);
    void drainUpdates();
    void markDisplayChanged();

    QDateTime now() const;
    DistributionCapabilities capabilities() const;
    bool authorizationMissing(const DistributionCapabilities& caps) const;
    void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                const DiagnosticMetadata& metadata = {}) const;
    void observeRunningAppsIfNeeded();
    void pollRunningApps();
    void setRunningApps(const QList<platform::RunningApplication>& apps);
    void cancelTask();

    void setPhase(ScanPhase phase);
    void setProgress(double progress);
    void setCurrentPath(const QString& path);
    void setItems(QList<JunkItem> items);
    void setShownItems(ShownItems shown);
    void setSelected(QSet<QString> selected);
    void setQuitting(bool quitting);

    void prepareScan(ShownItems catalog, QSet<QString> chosen, const QUuid& scanID);
    void applySize(const QUuid& scanID, const QString& groupId, const QString& entryId, qint64 size, double progress);
    void finishScan(const QUuid& scanID, std::optional<bool> trashSetting, std::optional<ShownItems> measured);
    void applyCleanProgress(const QUuid& cleanID, const QString& path, double fraction);
    void finishClean(const SmartClean::Result& result, const QUuid& cleanID, std::optional<ShownItems> left);
    void beginClean();
    void quitThenClean(const QList<platform::RunningApplication>& apps);

    SmartScanServices m_services;
    SmartScanRowModel* m_rows = nullptr;
    std::unique_ptr<QThreadPool> m_pool;        // scans and cleans, low priority
    std::unique_ptr<QThreadPool> m_quickPool;   // quit waits and /proc reads

    QList<JunkItem> m_items;
    QHash<QString, std::pair<int, int>> m_entryIndex;  // entry id -> (group, entry)
    quint64 m_itemsVersion = 0;  // counts the changes of m_items, so a worker's copy is known current
    QSet<QString> m_selected;
    QSet<QString> m_expanded;
    QSet<QString> m_sizeAscending;
    ScanPhase m_phase = ScanPhase::Scanning;
    double m_progress = 0.0;
    QString m_currentPath;
    qint64 m_cleanedBytes = 0;
    int m_remainingAfterCleanCount = 0;
    bool m_needsScanFolderAuthorization = false;
    std::optional<TrashFailure> m_cleanFailure;
    qint64 m_movedToTrashBytes = 0;
    int m_skippedRunningCount = 0;
    QSet<QString> m_runningBundleIDs;
    QList<platform::RunningApplication> m_runningApps;
    bool m_finderAutoEmptiesTrash = true;
    QTimer m_runningAppsTimer;
    bool m_observingApps = false;
    bool m_pollInFlight = false;
    std::shared_ptr<std::atomic<bool>> m_taskCancelled;
    QUuid m_scanID = QUuid::createUuid();
    QUuid m_cleanID = QUuid::createUuid();
    std::optional<QDateTime> m_lastScan;
    std::optional<QDateTime> m_scanStartedAt;
    std::optional<QDateTime> m_cleanStartedAt;
    bool m_isActive = false;

    bool m_quitting = false;
    bool m_checkingBlockers = false;
    std::optional<PendingRisk> m_pendingRisk;
    std::optional<QList<platform::RunningApplication>> m_pendingQuit;
    std::atomic<int> m_outstanding{0};

    std::mutex m_updatesMutex;
    std::deque<std::function<void()>> m_updates;
    bool m_drainPosted = false;  // guarded by m_updatesMutex
    bool m_batching = false;
    bool m_displayDirty = false;
};

}  // namespace hl
