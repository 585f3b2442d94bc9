// The overview's three figures: start-up volume, default-cleanable junk, installed apps.
#pragma once

#include "core/DiagnosticLog.h"
#include "core/DiskInfo.h"

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace hl {

class AppState;

class OverviewViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by AppState")
    // {volumeName, totalBytes, availableBytes, usedBytes}, or null while unknown.
    Q_PROPERTY(QVariant disk READ diskValue NOTIFY diskChanged)
    // Bytes, or null while unknown or being estimated.
    Q_PROPERTY(QVariant junkBytes READ junkBytesValue NOTIFY junkBytesChanged)
    // A count, or null until counted.
    Q_PROPERTY(QVariant installedApps READ installedAppsValue NOTIFY installedAppsChanged)
public:
    using Clock = std::function<QDateTime()>;
    using Recorder = std::function<void(DiagnosticLevel, DiagnosticCategory, const QString&,
                                        const DiagnosticMetadata&)>;

    struct Dependencies {
        Clock now;  // unset: the system clock
        // One volume query on the main thread; none when the volume cannot be read.
        // Unset: DiskInfo::current().
        std::function<std::optional<DiskInfo>()> readDisk;
        // Runs on a pool thread. Unset: InstalledApps::count().
        std::function<int()> countInstalledApps;
        Recorder record;  // unset: the diagnostic log
    };

    static constexpr double freshnessSeconds = 600;
    static constexpr double junkFreshnessSeconds = 60;

    explicit OverviewViewModel(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~OverviewViewModel() override;

    const std::optional<DiskInfo>& disk() const { return m_disk; }
    std::optional<qint64> junkBytes() const { return m_junkBytes; }
    std::optional<int> installedApps() const { return m_installedApps; }
    bool junkRefreshInProgress() const { return m_junkRefreshInProgress; }
    std::optional<QDateTime> lastLoad() const { return m_lastLoad; }
    std::optional<QDateTime> lastJunkRefresh() const { return m_lastJunkRefresh; }

    QVariant diskValue() const;
    QVariant junkBytesValue() const;
    QVariant installedAppsValue() const;

    // When the overview is shown: everything, unless the last load is under 600 s old.
    Q_INVOKABLE void loadIfNeeded(hl::AppState* app);
    // Forgets the junk figure, the app count and both timestamps, then loads again.
    Q_INVOKABLE void refresh(hl::AppState* app);
    // Disk figures and junk figure: skipped while an estimate is outstanding, and (unforced)
    // within 60 s of the last refresh.
    void refreshJunk(AppState* app, bool force, const QUuid& loadID);
    Q_INVOKABLE void refreshJunk(hl::AppState* app, bool force) { refreshJunk(app, force, QUuid::createUuid()); }
    // A total computed elsewhere ("smart_scan", "smart_clean", "menu_bar"); ends any estimate.
    Q_INVOKABLE void applyDefaultCleanableBytes(qint64 total, const QString& source);

signals:
    void diskChanged();
    void junkBytesChanged();
    void installedAppsChanged();

private:
    struct JunkTask {
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    QDateTime now() const;
    double ageSeconds(const std::optional<QDateTime>& since) const;
    void record(DiagnosticLevel level, const QString& event, const DiagnosticMetadata& metadata) const;
    void readDisk();
    void setDisk(std::optional<DiskInfo> disk);
    void setJunkBytes(std::optional<qint64> bytes);
    void setInstalledApps(std::optional<int> count);
    void setJunk(qint64 total, const QUuid& loadID);
    void cancelJunkTask();
    void countInstalledApps(const QUuid& loadID);

    Dependencies m_deps;
    std::optional<DiskInfo> m_disk;
    std::optional<qint64> m_junkBytes;
    std::optional<int> m_installedApps;
    std::optional<QDateTime> m_lastLoad;
    std::optional<QDateTime> m_lastJunkRefresh;
    bool m_junkRefreshInProgress = false;
    std::optional<JunkTask> m_junkTask;
    QUuid m_junkLoadID = QUuid::createUuid();            // results of older loads are dropped
    QUuid m_installedAppsLoadID = QUuid::createUuid();   // likewise for the app count
};

}  // namespace hl
