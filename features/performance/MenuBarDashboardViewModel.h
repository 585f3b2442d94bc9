// The state behind the tray popover: disk, memory and CPU gauges sampled every 5 s while it is
// shown, the cleanable-junk figure from the shared estimates (or the smart scan's fresh total),
// and the one-click quick clean. Lives on the main thread, for the program's life.
#pragma once

#include "QuickClean.h"
#include "SystemStatsSampler.h"

#include "core/DiagnosticLog.h"
#include "core/DiskInfo.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace hl {

class AppState;

// Everything the model needs of the rest of the program; each unset member has a default.
struct MenuBarDashboardServices {
    using Recorder = std::function<void(DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&)>;
    std::function<std::optional<DiskInfo>()> disk;  // default: DiskInfo::current()
    std::function<double()> sampleMemory;           // default: a SystemStatsSampler's
    std::function<double()> sampleCPU;              // default: the same sampler's
    std::function<QSet<QString>()> runningBundleIDs;  // default: RunningAppGuard
    // The clean itself, on a worker: roots (none: the whole catalog), deep user caches, the
    // running applications' ids. Default: QuickClean::clean.
    std::function<QuickClean::Result(const std::optional<QStringList>&, bool, const QSet<QString>&)> quickClean;
    // Runs `body` with the resolved authorized folders. Default: AuthorizedScanScope.
    std::function<QuickClean::Result(const std::function<QuickClean::Result(const QStringList&)>&)> insideAuthorizedScope;
    // The smart scan forgets its last scan (it may scan again when shown). Default: nothing.
    std::function<void(AppState*)> invalidateSmartScan;
    std::function<QDateTime()> now;  // default: the clock
    int tickMilliseconds = 5000;
    Recorder record;  // default: the diagnostic log
    std::function<QString(qint64)> byteText;  // default: the interface language's
};

class MenuBarDashboardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tray")
    Q_PROPERTY(double diskFraction READ diskFraction NOTIFY usageChanged)
    Q_PROPERTY(double memoryFraction READ memoryFraction NOTIFY usageChanged)
    Q_PROPERTY(double cpuFraction READ cpuFraction NOTIFY usageChanged)
    Q_PROPERTY(qint64 cleanableBytes READ cleanableBytes NOTIFY figureChanged)
    Q_PROPERTY(QString cleanableText READ cleanableText NOTIFY figureChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY figureChanged)
    Q_PROPERTY(bool cleaning READ cleaning NOTIFY cleaningChanged)
    // "none", "cleaned" or "allClean".
    Q_PROPERTY(QString result READ resultName NOTIFY resultChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QString resultSubtitle READ resultSubtitle NOTIFY resultChanged)
public:
    enum class Result { none, cleaned, allClean };
    static constexpr qint64 cleanThreshold = 5'000'000;

    explicit MenuBarDashboardViewModel(MenuBarDashboardServices services = {}, QObject* parent = nullptr);
    // Waits for a running quick clean, which reads the services.
    ~MenuBarDashboardViewModel() override;
    // Returns once no quick clean runs. A running one writes into the app state's activity
    // history, so whoever ends the app state calls this first.
    void waitForClean();

    const SystemUsage& usage() const { return m_usage; }
    double diskFraction() const { return m_usage.disk; }
    double memoryFraction() const { return m_usage.memory; }
    double cpuFraction() const { return m_usage.cpu; }
    qint64 cleanableBytes() const { return m_cleanableBytes; }
    qint64 quickCleanableBytes() const { return m_quickCleanableBytes; }
    QString cleanableText() const;
    bool scanning() const { return m_scanning; }
    bool cleaning() const { return m_cleaning; }
    Result result() const { return m_result; }
    qint64 cleanedBytes() const { return m_cleanedBytes; }
    QString resultName() const;
    QString resultTitle() const;
    QString resultSubtitle() const;
    bool pendingForcedEstimate() const { return m_pendingForcedEstimate; }
    bool shown() const { return m_timer.isActive(); }

    // The popover is about to show / has closed.
    void onAppear(AppState* app);
    void onDisappear();
    // The clean button.
    Q_INVOKABLE void clean();

signals:
    void usageChanged();
    void figureChanged();
    void cleaningChanged();
    void resultChanged();
    // A quick clean has ended (for the tray and tests).
    void cleanFinished();

private:
    void tick();
    void observeJunkChanges();
    void estimateJunk(bool force);
    void finishEstimate(const QUuid& id, bool authorized, qint64 bytes);
    void finishClean(const QuickClean::Result& result);
    void setResult(Result result, qint64 bytes = 0);
    void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                const DiagnosticMetadata& metadata = {}) const;
    QDateTime now() const;

    MenuBarDashboardServices m_services;
    std::shared_ptr<SystemStatsSampler> m_sampler;
    SystemUsage m_usage;
    qint64 m_cleanableBytes = 0;
    bool m_scanning = false;
    bool m_cleaning = false;
    Result m_result = Result::none;
    qint64 m_cleanedBytes = 0;

    QTimer m_timer;
    QMetaObject::Connection m_changeObserver;
    QPointer<AppState> m_app;
    qint64 m_quickCleanableBytes = 0;
    bool m_quickCleanIncludesDeepUserCaches = true;
    std::optional<QDateTime> m_estimateStartedAt;
    QUuid m_estimateID = QUuid::createUuid();
    bool m_pendingForcedEstimate = false;
    std::optional<QDateTime> m_cleanStartedAt;
    std::unique_ptr<QThreadPool> m_pool;
};

}  // namespace hl
