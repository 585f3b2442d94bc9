// The state behind the performance screen: a 10-second sample of the running applications when
// the screen is shown and its last result is older than 600 s, the seconds of the running
// sample, and the lists and texts the screen shows. Reads only; lives on the main thread and
// the app state keeps one.
#pragma once

#include "ProcessSampler.h"

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace hl {

// Everything the view model needs of the rest of the program; each unset member has a default.
struct PerformanceServices {
    using Sample = std::function<std::optional<PerformanceScanResult>(const QList<PerformanceAppCandidate>&, int seconds,
                                                                      const FileSizes::CancelCheck& isCancelled)>;
    // The candidates; called on the sample's worker (a walk of /proc). Default: the sampler's.
    std::function<QList<PerformanceAppCandidate>()> runningApplications;
    Sample sample;                         // default: ProcessSampler::sample
    std::function<QDateTime()> now;        // default: the clock
    int tickMilliseconds = 1000;           // the progress ticker's second
    std::function<void(const QString&)> copyText;  // default: the clipboard
    std::function<void(const QString&)> reveal;    // default: platform::Reveal
};

class PerformanceViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    Q_PROPERTY(bool scanning READ scanning NOTIFY progressChanged)
    Q_PROPERTY(int progressSeconds READ progressSeconds NOTIFY progressChanged)
    Q_PROPERTY(int sampleSeconds READ sampleSeconds CONSTANT)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY progressChanged)
    Q_PROPERTY(QString buttonSymbol READ buttonSymbol NOTIFY progressChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    // [{title, value, status, color}] for "系统 CPU", "内存", "Swap 使用", "高负载 App"; a
    // missing status is empty with the muted colour.
    Q_PROPERTY(QVariantList summaryMetrics READ summaryMetrics NOTIFY resultChanged)
    Q_PROPERTY(QString sampleNote READ sampleNote NOTIFY resultChanged)
    // Rows {id, name, reason, cpuText, memoryText, iconPath, iconName}.
    Q_PROPERTY(QVariantList slowRows READ slowRows NOTIFY resultChanged)
    Q_PROPERTY(QVariantList energyRows READ energyRows NOTIFY resultChanged)
    Q_PROPERTY(QVariantList normalRows READ normalRows NOTIFY resultChanged)
    // Rows {id, name, reason, pidText}.
    Q_PROPERTY(QVariantList sleepRows READ sleepRows NOTIFY resultChanged)
public:
    static constexpr double freshnessSeconds = 600;
    static constexpr int normalRowLimit = 12;

    explicit PerformanceViewModel(PerformanceServices services = {}, QObject* parent = nullptr);
    // Stops the running sample and waits for its worker, which reads the services.
    ~PerformanceViewModel() override;

    bool scanning() const { return m_scanning; }
    int progressSeconds() const { return m_progressSeconds; }
    int sampleSeconds() const { return m_sampleSeconds; }
    const std::optional<PerformanceScanResult>& result() const { return m_result; }
    bool hasResult() const { return m_result.has_value(); }
    std::optional<QDateTime> lastScan() const { return m_lastScan; }

    QList<PerformanceProcess> slowProcesses() const;
    QList<PerformanceProcess> energyProcesses() const;
    QList<PerformanceProcess> normalProcesses() const;
    QList<SleepAssertionItem> sleepAssertions() const;

    QString buttonTitle() const;
    QString buttonSymbol() const;
    QVariantList summaryMetrics() const;
    QString sampleNote() const;
    QVariantList slowRows() const;
    QVariantList energyRows() const;
    QVariantList normalRows() const;
    QVariantList sleepRows() const;

    // The screen is shown: samples unless one runs or the last result is younger than 600 s.
    Q_INVOKABLE void startIfNeeded();
    // A new sample at once, replacing a running one.
    Q_INVOKABLE void rescan();
    // Stops the running sample; the earlier result stays.
    Q_INVOKABLE void cancel();
    // The header button: stops while sampling, else samples anew.
    Q_INVOKABLE void pressButton();

    // The detail sheet of one row of the result, captured now: {name, subtitle, iconPath,
    // iconName, rows: [{label, value}], location, note}; empty for an unknown id.
    Q_INVOKABLE QVariantMap detail(const QString& id) const;
    Q_INVOKABLE void copyPath(const QString& path);
    Q_INVOKABLE void reveal(const QString& path);

    // "10 秒平均 CPU 12.3%", with " · 磁盘活动 2.5 MB/秒" from 1,000,000 bytes a second on.
    static QString processReason(const PerformanceProcess& process);
    // "无持续活动" for 0, else the size and "/秒".
    static QString rateText(std::uint64_t bytesPerSecond);
    static QString sleepReason(const SleepAssertionItem& item);

signals:
    void progressChanged();
    void resultChanged();

private:
    void tick();
    void finish(const QUuid& id, std::optional<PerformanceScanResult> sample);
    QVariantMap processRow(const PerformanceProcess& process) const;
    QDateTime now() const;

    PerformanceServices m_services;
    std::optional<PerformanceScanResult> m_result;
    bool m_scanning = false;
    int m_progressSeconds = 0;
    std::optional<QDateTime> m_lastScan;
    QUuid m_scanID = QUuid::createUuid();
    int m_sampleSeconds = 10;
    QTimer m_ticker;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    std::unique_ptr<QThreadPool> m_pool;
};

}  // namespace hl
