// The performance screen's state: samples, progress, and what the screen shows of a result.
#include "PerformanceViewModel.h"

#include "core/TextFormat.h"
#include "core/UserPaths.h"
#include "platform/Reveal.h"
#include "services/InterfaceNumbers.h"
#include "services/LocalizationManager.h"
#include "shell/ShellFormat.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QGuiApplication>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace hl {
namespace {

// These limits sort processes into lists that may overlap. 30% CPU is both slow and energy-hungry,
// 12% with a quiet disk is only energy-hungry, and 5% with 9 MB/s of disk traffic is only slow.
constexpr double slowCpuPercent = 25.0;
constexpr double energyCpuPercent = 10.0;
constexpr std::uint64_t slowDiskBytesPerSecond = 8'000'000;
// Lower than the slow limit: disk traffic is worth a mention in the reason text well before it
// makes a process slow.
constexpr std::uint64_t reasonDiskBytesPerSecond = 1'000'000;

// Reads and writes count together, so 5 MB/s of each passes the 8 MB/s limit although neither does
// alone.
std::uint64_t diskRate(const PerformanceProcess& p) { return p.diskReadBytesPerSecond + p.diskWriteBytesPerSecond; }

QString sizeText(std::uint64_t bytes)
{
    // Capped before the cast, since a larger unsigned value would turn into a negative size.
    return ShellFormat::byteText(std::int64_t(std::min<std::uint64_t>(bytes, INT64_MAX)),
                                 LocalizationManager::shared().effectiveCode());
}

QString languageCode() { return LocalizationManager::shared().effectiveCode(); }

// A share of the processor with one decimal, "12,3%" in the interface language's style.
QString cpuShare(double percent) { return InterfaceNumbers::percent(percent, 1, languageCode()); }

// The looked-up format with its one "%.1f" filled (one decimal, in the interface language's
// style) and "%%" made "%".
QString fillOneDecimal(const QString& key, double value)
{
    // The placeholder is searched in the translated text, because a translation may move it. A
    // looked-up "CPU %.1f%%" with 12.34 becomes "CPU 12.3%" where the decimal mark is a point. A
    // text without the placeholder is used without the number.
    QString text = ui(key);
    const qsizetype at = text.indexOf(QLatin1String("%.1f"));
    if (at >= 0)
        text.replace(at, 4, InterfaceNumbers::decimal(value, 1, languageCode()));
    return TextFormat::fill(text, {});
}

// Title and status are lookup keys and get translated here, while the value must arrive ready to
// show. An empty status means no sample yet and gives the waiting text in the muted tone, whatever
// tone was passed.
QVariantMap metric(const QString& title, const QString& value, const QString& status, const QString& tone)
{
    return {{QStringLiteral("title"), ui(title)},
            {QStringLiteral("value"), value},
            {QStringLiteral("status"), status.isEmpty() ? ui(QStringLiteral("等待采样")) : ui(status)},
            {QStringLiteral("tone"), status.isEmpty() ? QStringLiteral("muted") : tone}};
}

// The entry's icon when the desktop has it (a theme name or an image file); else none, and the
// view draws its symbol.
QString availableIconName(const PerformanceProcess& p)
{
    // An entry with a bundle path is drawn from that path (iconPath in the rows), so it gets no
    // icon name.
    if (p.bundleURL || !p.iconName || p.iconName->isEmpty())
        return {};
    const QString& name = *p.iconName;
    // An absolute path must be an existing file. Anything else is taken as a theme name and
    // checked against the current icon theme.
    if (QDir::isAbsolutePath(name))
        return QFileInfo(name).isFile() ? name : QString();
    return QIcon::hasThemeIcon(name) ? name : QString();
}

QString launchText(const QDateTime& when)
{
    const QString code = languageCode();
    return ShellFormat::trendDate(when.date(), code) + u' ' + InterfaceNumbers::shortTime(when.time(), code);
}

}  // namespace

PerformanceViewModel::PerformanceViewModel(PerformanceServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_pool(std::make_unique<QThreadPool>())
{
    // Unset services get their defaults here and are called unchecked later; only the clock may
    // stay empty, and now() tests for that.
    if (!m_services.runningApplications)
        m_services.runningApplications = [] { return ProcessSampler::runningApplications(); };
    if (!m_services.sample) {
        m_services.sample = [](const QList<PerformanceAppCandidate>& candidates, int seconds, const FileSizes::CancelCheck& cancelled) {
            return ProcessSampler::sample(candidates, seconds, cancelled);
        };
    }
    if (!m_services.copyText) {
        m_services.copyText = [](const QString& text) {
            // The clipboard needs a GUI application; under a plain QCoreApplication copying does
            // nothing.
            if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                app->clipboard()->setText(text);
        };
    }
    if (!m_services.reveal)
        m_services.reveal = [](const QString& path) { platform::Reveal::reveal(path); };
    // With one thread two samplings never overlap: a new run waits until the cancelled one has
    // noticed its flag and returned.
    m_pool->setMaxThreadCount(1);
    // At least 1 ms, as a zero interval would fire on each pass of the event loop.
    m_ticker.setInterval(std::max(1, m_services.tickMilliseconds));
    connect(&m_ticker, &QTimer::timeout, this, &PerformanceViewModel::tick);
}

PerformanceViewModel::~PerformanceViewModel()
{
    // The flag is raised before the wait, so a running sampling can end early instead of holding
    // up destruction for its full length.
    if (m_cancelled)
        m_cancelled->store(true);
    m_pool->waitForDone();
}

QDateTime PerformanceViewModel::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTime();
}

// Starts a sampling unless one is running or the last one is still fresh. Cancelled runs do not
// move m_lastScan, so they never make an old result look fresh.
void PerformanceViewModel::startIfNeeded()
{
    if (m_scanning)
        return;
    // A last sample in the future counts as fresh: the clock was set back.
    if (m_lastScan && m_lastScan->secsTo(now()) < freshnessSeconds)
        return;
    rescan();
}

void PerformanceViewModel::rescan()
{
    // Retires the previous run first. Its flag stops the work, and its replaced identity makes
    // finish() ignore an answer that is already queued.
    cancel();
    const QUuid id = QUuid::createUuid();
    m_scanID = id;
    m_scanning = true;
    m_progressSeconds = 0;
    m_ticker.start();
    emit progressChanged();

    // Each run gets a flag of its own. Setting one shared flag back to false would revive a
    // cancelled run that has not looked at it yet.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_cancelled = cancelled;
    // The length and the services are copied, so the worker does not read the model's members from
    // its thread.
    const int seconds = m_sampleSeconds;
    // The candidates are listed on the worker too: a walk of /proc has no place on the main thread.
    auto list = m_services.runningApplications;
    auto sample = m_services.sample;
    QPointer<PerformanceViewModel> self(this);
    (void)QtConcurrent::run(m_pool.get(), [self, id, cancelled, seconds, list, sample] {
        const FileSizes::CancelCheck isCancelled = [cancelled] { return cancelled->load(); };
        std::optional<PerformanceScanResult> outcome;
        // The run may have been cancelled while it waited for the pool's single thread, in which
        // case the applications are not even listed.
        if (!isCancelled())
            outcome = sample(list(), seconds, isCancelled);
        // Whatever the sampler returned after a cancel, perhaps a partial measurement, is thrown
        // away.
        if (isCancelled())
            outcome.reset();
        // The result is handed over on the model's thread, because finish() changes state that the
        // view reads.
        QMetaObject::invokeMethod(
            self.data(), [self, id, outcome] {
                if (self)
                    self->finish(id, outcome);
            },
            Qt::QueuedConnection);
    });
}

// Does not wait for the worker: it raises the flag, forgets the run and returns, so the button
// answers at once. The last result stays on screen.
void PerformanceViewModel::cancel()
{
    m_scanID = QUuid::createUuid();
    if (m_cancelled)
        m_cancelled->store(true);
    // Drops only this reference; the worker holds its own, so the flag outlives the run that reads
    // it.
    m_cancelled.reset();
    m_ticker.stop();
    // Signals only if a run was really stopped, so a rescan from idle announces its progress once,
    // not twice.
    if (m_scanning) {
        m_scanning = false;
        emit progressChanged();
    }
}

void PerformanceViewModel::pressButton()
{
    if (m_scanning)
        cancel();
    else
        rescan();
}

// Counts for display only; the sampling keeps its own time on the worker. If m_sampleSeconds is
// 10, the tenth tick shows 10/10 and stops the ticker, and the text stays there until finish()
// arrives.
void PerformanceViewModel::tick()
{
    if (!m_scanning || m_progressSeconds >= m_sampleSeconds) {
        m_ticker.stop();
        return;
    }
    ++m_progressSeconds;
    if (m_progressSeconds >= m_sampleSeconds)
        m_ticker.stop();
    emit progressChanged();
}

void PerformanceViewModel::finish(const QUuid& id, std::optional<PerformanceScanResult> sample)
{
    // A run replaced by cancel() or rescan() must change nothing here, since the scanning state
    // and the ticker may belong to its successor.
    if (id != m_scanID || !sample)
        return;
    m_result = std::move(sample);
    // Freshness counts from the moment of sampling, not from the delivery of the result.
    m_lastScan = m_result->sampledAt;
    m_scanning = false;
    // The count of ticks gives way to the seconds the sampler reports.
    m_progressSeconds = m_result->sampledSeconds;
    m_ticker.stop();
    m_cancelled.reset();
    // The signals come last, so a view reading the model in response finds the result and the
    // scanning state in agreement.
    emit resultChanged();
    emit progressChanged();
}

// Either limit is enough, and a value equal to it counts. The order of the result is kept.
QList<PerformanceProcess> PerformanceViewModel::slowProcesses() const
{
    QList<PerformanceProcess> out;
    if (m_result) {
        for (const PerformanceProcess& p : m_result->processes)
            if (p.cpuPercent >= slowCpuPercent || diskRate(p) >= slowDiskBytesPerSecond)
                out << p;
    }
    return out;
}

// Looks at the processor share alone; disk traffic plays no part here.
QList<PerformanceProcess> PerformanceViewModel::energyProcesses() const
{
    QList<PerformanceProcess> out;
    if (m_result) {
        for (const PerformanceProcess& p : m_result->processes)
            if (p.cpuPercent >= energyCpuPercent)
                out << p;
    }
    return out;
}

// The rest after the other three lists: below 10% CPU, below 8 MB/s of disk traffic and not
// keeping the machine awake. A process left out here therefore appears in at least one of the
// others.
QList<PerformanceProcess> PerformanceViewModel::normalProcesses() const
{
    QList<PerformanceProcess> out;
    if (!m_result)
        return out;
    // Collected into a set first, so that the loop below needs one quick lookup per process
    // instead of a walk through the assertions.
    QSet<pid_t> holding;
    for (const SleepAssertionItem& item : m_result->sleepAssertions)
        holding.insert(item.pid);
    for (const PerformanceProcess& p : m_result->processes)
        if (p.cpuPercent < energyCpuPercent && diskRate(p) < slowDiskBytesPerSecond && !holding.contains(p.pid))
            out << p;
    return out;
}

QList<SleepAssertionItem> PerformanceViewModel::sleepAssertions() const
{
    return m_result ? m_result->sleepAssertions : QList<SleepAssertionItem>{};
}

QString PerformanceViewModel::buttonTitle() const
{
    if (m_scanning)
        return uiFormat(QStringLiteral("采样中 %lld/%lld 秒"), {QString::number(m_progressSeconds), QString::number(m_sampleSeconds)});
    return ui(QStringLiteral("重新采样"));
}

QString PerformanceViewModel::buttonSymbol() const
{
    return m_scanning ? QStringLiteral("stop.fill") : QStringLiteral("arrow.clockwise");
}

QVariantList PerformanceViewModel::summaryMetrics() const
{
    const QString dash = QStringLiteral("—");
    // Without a result the list is empty, so the last tile reads 0 items while the other three
    // show a dash.
    const int highLoad = int(slowProcesses().size());
    const QString highLoadText = uiFormat(QStringLiteral("%lld 项"), {QString::number(highLoad)});
    // Same four tiles in the same order as with a result, so the layout does not jump when the
    // first sample arrives.
    if (!m_result) {
        return {metric(QStringLiteral("系统 CPU"), dash, {}, {}), metric(QStringLiteral("内存"), dash, {}, {}),
                metric(QStringLiteral("Swap 使用"), dash, {}, {}), metric(QStringLiteral("高负载 App"), highLoadText, {}, {})};
    }
    const double cpu = m_result->systemCPUFraction;
    QString cpuStatus = QStringLiteral("正常");
    QString cpuTone = QStringLiteral("success");
    // The higher limit is tested first. The unrounded fraction decides: 0.846 is shown as 85% but
    // is still graded as busy, not as high load.
    if (cpu >= 0.85) {
        cpuStatus = QStringLiteral("负载较高");
        cpuTone = QStringLiteral("danger");
    } else if (cpu >= 0.60) {
        cpuStatus = QStringLiteral("较忙");
        cpuTone = QStringLiteral("warning");
    }
    // The status comes from the snapshot's grade, which also weighs stalls, so a modest share in
    // use can still be shown as high pressure. The swap tile takes the same status and has no
    // grade of its own.
    QString memoryStatus = QStringLiteral("正常");
    QString memoryTone = QStringLiteral("success");
    if (m_result->memory.level == MemoryPressureLevel::warning) {
        memoryStatus = QStringLiteral("需要留意");
        memoryTone = QStringLiteral("warning");
    } else if (m_result->memory.level == MemoryPressureLevel::critical) {
        memoryStatus = QStringLiteral("压力较高");
        memoryTone = QStringLiteral("danger");
    }
    const std::uint64_t physical = m_result->memory.physicalBytes;
    // An unknown amount of installed memory gives 0% instead of a division by zero, and the share
    // never exceeds 100%.
    const double memoryShare =
        physical == 0 ? 0.0 : std::min(double(m_result->memory.usedBytes) / double(physical), 1.0);
    return {metric(QStringLiteral("系统 CPU"), QString::asprintf("%.0f%%", cpu * 100.0), cpuStatus, cpuTone),
            metric(QStringLiteral("内存"), QString::asprintf("%.0f%%", memoryShare * 100.0), memoryStatus, memoryTone),
            metric(QStringLiteral("Swap 使用"), sizeText(m_result->memory.swapUsedBytes), memoryStatus, memoryTone),
            metric(QStringLiteral("高负载 App"), highLoadText, highLoad > 0 ? QStringLiteral("需要留意") : QStringLiteral("正常"),
                   highLoad > 0 ? QStringLiteral("warning") : QStringLiteral("success"))};
}

QString PerformanceViewModel::sampleNote() const
{
    if (!m_result)
        return ui(QStringLiteral("等待采样"));
    return QString::number(m_result->sampledSeconds) + u' ' + ui(QStringLiteral("秒采样"));
}

QString PerformanceViewModel::processReason(const PerformanceProcess& process)
{
    QStringList parts{fillOneDecimal(QStringLiteral("10 秒平均 CPU %.1f%%"), process.cpuPercent)};
    // Reading 600,000 and writing 600,000 bytes per second adds the disk part; at 400,000 each the
    // reason names the processor only.
    if (diskRate(process) >= reasonDiskBytesPerSecond)
        parts << uiFormat(QStringLiteral("磁盘活动 %@/秒"), {sizeText(diskRate(process))});
    return parts.join(QStringLiteral(" · "));
}

QString PerformanceViewModel::rateText(std::uint64_t bytesPerSecond)
{
    // Only an exact 0 gets the words for no activity; even one byte per second is shown as a rate.
    if (bytesPerSecond == 0)
        return ui(QStringLiteral("无持续活动"));
    return sizeText(bytesPerSecond) + u'/' + ui(QStringLiteral("秒"));
}

QString PerformanceViewModel::sleepReason(const SleepAssertionItem& item)
{
    // The match is case-sensitive and finds "Display" anywhere in the type. Every other type is
    // described as blocking automatic sleep.
    return item.assertionType.contains(QLatin1String("Display")) ? ui(QStringLiteral("正在保持显示器唤醒"))
                                                                  : ui(QStringLiteral("正在阻止 Mac 自动睡眠"));
}

// Builds the row shared by the slow, energy and normal lists. At most one of iconPath and iconName
// is filled; with both empty the view falls back to its symbol.
QVariantMap PerformanceViewModel::processRow(const PerformanceProcess& p) const
{
    return {{QStringLiteral("id"), p.id()},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("reason"), processReason(p)},
            {QStringLiteral("cpuText"), cpuShare(p.cpuPercent) + QStringLiteral(" CPU")},
            {QStringLiteral("memoryText"), sizeText(p.memoryBytes)},
            {QStringLiteral("iconPath"), p.bundleURL.value_or(QString())},
            {QStringLiteral("iconName"), availableIconName(p)}};
}

QVariantList PerformanceViewModel::slowRows() const
{
    QVariantList rows;
    for (const PerformanceProcess& p : slowProcesses())
        rows << processRow(p);
    return rows;
}

QVariantList PerformanceViewModel::energyRows() const
{
    QVariantList rows;
    for (const PerformanceProcess& p : energyProcesses())
        rows << processRow(p);
    return rows;
}

QVariantList PerformanceViewModel::normalRows() const
{
    QVariantList rows;
    for (const PerformanceProcess& p : normalProcesses()) {
        // The limit cuts only what is shown; normalProcesses() still returns the full list. The
        // first entries in the result's order are kept.
        if (rows.size() >= normalRowLimit)
            break;
        rows << processRow(p);
    }
    return rows;
}

QVariantList PerformanceViewModel::sleepRows() const
{
    QVariantList rows;
    for (const SleepAssertionItem& item : sleepAssertions()) {
        rows << QVariantMap{{QStringLiteral("id"), item.id()},
                            {QStringLiteral("name"), item.processName},
                            {QStringLiteral("reason"), sleepReason(item)},
                            {QStringLiteral("pidText"), QStringLiteral("PID ") + QString::number(item.pid)}};
    }
    return rows;
}

// Looks the process up in the latest result, so an id kept from an earlier sample can be gone. An
// empty map then tells the caller that there is nothing to show.
QVariantMap PerformanceViewModel::detail(const QString& id) const
{
    if (!m_result)
        return {};
    const auto found = std::find_if(m_result->processes.begin(), m_result->processes.end(),
                                    [&](const PerformanceProcess& p) { return p.id() == id; });
    if (found == m_result->processes.end())
        return {};
    const PerformanceProcess& p = *found;
    const QString unknown = ui(QStringLiteral("无法确认"));
    QVariantList rows;
    auto row = [&rows](const QString& label, const QString& value) {
        rows << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    };
    row(QStringLiteral("PID"), QString::number(p.pid));
    row(ui(QStringLiteral("CPU 平均占用")), cpuShare(p.cpuPercent));
    row(ui(QStringLiteral("内存占用")), sizeText(p.memoryBytes));
    row(ui(QStringLiteral("磁盘读取速度")), rateText(p.diskReadBytesPerSecond));
    row(ui(QStringLiteral("磁盘写入速度")), rateText(p.diskWriteBytesPerSecond));
    // Launch time, signer and the two locations are left out when not known, whereas architecture,
    // signature and team always have a row, with the "cannot confirm" text if need be.
    if (p.launchDate)
        row(ui(QStringLiteral("启动时间")), launchText(*p.launchDate));
    // An inspection can exist and still list no architecture, so the joined text is tested rather
    // than the inspection alone.
    const QString architectures = p.inspection ? p.inspection->architectures.join(QStringLiteral(" / ")) : QString();
    row(ui(QStringLiteral("架构")), architectures.isEmpty() ? unknown : architectures);
    row(ui(QStringLiteral("签名")), p.inspection ? ui(signingStatusText(p.inspection->signingStatus)) : unknown);
    row(QStringLiteral("Team ID"), p.inspection && p.inspection->teamIdentifier ? *p.inspection->teamIdentifier : unknown);
    if (p.inspection && p.inspection->signer)
        row(ui(QStringLiteral("签名开发者")), *p.inspection->signer);
    if (p.bundleURL)
        row(ui(QStringLiteral("App 位置")), UserPaths::abbreviated(*p.bundleURL));
    if (p.executableURL)
        row(ui(QStringLiteral("可执行文件")), UserPaths::abbreviated(*p.executableURL));
    // The location is the full path, unlike the abbreviated ones in the rows, and prefers the
    // bundle over the executable. It is empty when neither is known.
    return {{QStringLiteral("id"), p.id()},
            {QStringLiteral("name"), p.name},
            {QStringLiteral("subtitle"), p.bundleIdentifier.value_or(ui(QStringLiteral("无法确认 Bundle ID")))},
            {QStringLiteral("iconPath"), p.bundleURL.value_or(QString())},
            {QStringLiteral("iconName"), availableIconName(p)},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("location"), p.bundleURL ? *p.bundleURL : p.executableURL.value_or(QString())}};
}

void PerformanceViewModel::copyPath(const QString& path)
{
    // An empty location would replace the clipboard's content with nothing, so it is ignored.
    if (!path.isEmpty())
        m_services.copyText(path);
}

void PerformanceViewModel::reveal(const QString& path)
{
    // Nothing to show in the file manager for an entry without a known location.
    if (!path.isEmpty())
        m_services.reveal(path);
}

}  // namespace hl
