// The performance view model over scripted samples and a set clock: when it samples, what a
// cancelled or replaced run leaves, the lists' thresholds and the texts the screen binds to.
#include "features/performance/PerformanceViewModel.h"

#include "ScopedLanguage.h"
#include "TestHome.h"
#include "GateDeadline.h"

#include <QLocale>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <gtest/gtest.h>

using namespace hl;

namespace {

// Builds one sampled row. A pid of 0 takes the next number from the counter, so rows without a
// launch date still get distinct ids; pass a pid only when something else, such as a sleep
// assertion, must point at the same process.
PerformanceProcess process(const QString& name, double cpu, std::uint64_t read = 0, std::uint64_t write = 0, pid_t pid = 0)
{
    // The counter is shared by all tests of the run, so a row's pid depends on what ran before it.
    // Compare through id() or a pid given by the test, not through a fixed number.
    static pid_t next = 1000;
    PerformanceProcess p;
    p.pid = pid ? pid : next++;
    p.name = name;
    p.cpuPercent = cpu;
    p.diskReadBytesPerSecond = read;
    p.diskWriteBytesPerSecond = write;
    p.memoryBytes = 120'000'000;
    return p;
}

// Samples answered by the test: each call waits until the test releases it (or it is cancelled)
// and returns the result the test set for it.
struct Script {
    // Atomic because the test reads the count while a sample may be running on another thread.
    std::atomic<int> calls = 0;
    QSemaphore gate;
    bool blocking = false;
    // Read only once the gate has let a call through, so a test may change it while a blocked run
    // is still waiting.
    PerformanceScanResult next;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);

    // The returned functions hold a pointer to this Script, so it must outlive the view model;
    // each test declares it first for that reason.
    PerformanceServices services()
    {
        PerformanceServices s;
        s.runningApplications = [] { return QList<PerformanceAppCandidate>{}; };
        s.sample = [this](const QList<PerformanceAppCandidate>&, int seconds, const FileSizes::CancelCheck& cancelled)
            -> std::optional<PerformanceScanResult> {
            // Counted on entry, before the wait, so a run that is cancelled later still counts as
            // a call.
            ++calls;
            if (blocking) {
                const auto until = std::chrono::steady_clock::now() + test::gateDeadline;
                // Waits in slices of 10 ms so that a cancellation is noticed between them. When
                // the deadline passes without a release, the call goes on and answers as if it had
                // been let through, which keeps a failing test from hanging.
                while (!gate.tryAcquire(1, 10) && std::chrono::steady_clock::now() < until) {
                    if (cancelled())
                        return std::nullopt;
                }
            }
            // The length and time of the sample are overwritten on the copy, so setting them in
            // next has no effect: they follow the seconds asked for and the script's clock.
            PerformanceScanResult r = next;
            r.sampledSeconds = seconds;
            r.sampledAt = now;
            return r;
        };
        // Reads the member at each call, so moving script.now moves the view model's clock at
        // once.
        s.now = [this] { return now; };
        // A short tick lets the tests wait for two or three seconds of progress well within their
        // 5 s limits.
        s.tickMilliseconds = 20;
        return s;
    }
};

// Keeps the list's order, so comparing the names checks order as well as membership.
QStringList names(const QList<PerformanceProcess>& list)
{
    QStringList out;
    for (const PerformanceProcess& p : list)
        out << p.name;
    return out;
}

}  // namespace

TEST(PerformanceViewModel, SamplesWhenShownOnlyAfterSixHundredSeconds)
{
    test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Script script;
    PerformanceViewModel vm(script.services());
    vm.startIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.hasResult() && !vm.scanning(); }, 5000));
    // With no earlier result, the first showing samples at once.
    EXPECT_EQ(script.calls, 1);
    EXPECT_EQ(vm.lastScan(), script.now);
    // Progress stays at the full ten seconds after a finished run; it is not reset to 0.
    EXPECT_EQ(vm.progressSeconds(), 10);

    struct Step {
        int afterSeconds;
        bool samples;
    };
    const QDateTime first = script.now;
    // Each step counts from the first sample, not from the step before. 599 s is too early, -30 s
    // stands for a clock that was set back and must not count as expired, and 600 s is the first
    // age that samples. That step has to come last, because its new sample moves the time the next
    // age is measured from.
    for (const Step& step : {Step{599, false}, Step{-30, false}, Step{600, true}}) {
        script.now = first.addSecs(step.afterSeconds);
        const int before = script.calls;
        vm.startIfNeeded();
        // Gives an unwanted sample time to reach the counter; without the pause a wrong start
        // could go unseen.
        QTest::qWait(50);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
        EXPECT_EQ(script.calls - before, step.samples ? 1 : 0) << step.afterSeconds;
    }
}

TEST(PerformanceViewModel, CancelAndReplaceNeverPublishAnOlderRun)
{
    test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Script script;
    script.next.processes = {process(QStringLiteral("First"), 1)};
    PerformanceViewModel vm(script.services());
    vm.rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.hasResult(); }, 5000));
    // Copied out now, as the comparison after the cancelled run needs the time as it was before.
    const QDateTime firstScan = *vm.lastScan();

    // Showing again while a sample runs starts nothing; leaving cancels and keeps the result.
    script.blocking = true;
    // 700 s is past the 600 s limit, so the next showing is due to sample.
    script.now = script.now.addSecs(700);
    // A name of its own for this run: if the cancelled sample were published, the list would read
    // Second.
    script.next.processes = {process(QStringLiteral("Second"), 1)};
    vm.startIfNeeded();
    ASSERT_TRUE(vm.scanning());
    vm.startIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.progressSeconds() >= 2; }, 5000));
    // The expected text is built from the current progress, since the number may have moved past 2
    // by the time the wait returns.
    EXPECT_EQ(vm.buttonTitle(), QStringLiteral("采样中 %1/10 秒").arg(vm.progressSeconds()));
    EXPECT_EQ(vm.buttonSymbol(), QStringLiteral("stop.fill"));
    vm.cancel();
    // Scanning ends with the call itself, without waiting for the sample to return.
    EXPECT_FALSE(vm.scanning());
    EXPECT_EQ(vm.buttonTitle(), QStringLiteral("重新采样"));
    // The worker may see the cancellation first and return nothing, or take this permit and return
    // a full result. In either case the first result has to stay.
    script.gate.release();  // the cancelled run would have finished now
    QTest::qWait(100);
    EXPECT_EQ(names(vm.result()->processes), QStringList{QStringLiteral("First")});
    EXPECT_EQ(vm.lastScan(), firstScan);
    // One call for the rescan and one for the first showing after 700 s; the second showing added
    // none.
    EXPECT_EQ(script.calls, 2);

    // A rescan during a run replaces it: progress starts again and only the new run lands.
    script.gate.acquire(script.gate.available());
    // Any permit the cancelled run left behind has been drained, so this run is held at the gate
    // until it is replaced.
    vm.rescan();
    // Progress has to be above 0 before the replacement, or the reset checked below would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.progressSeconds() >= 3; }, 5000));
    script.next.processes = {process(QStringLiteral("Third"), 1)};
    vm.rescan();
    EXPECT_EQ(vm.progressSeconds(), 0);
    // Two permits, because the replaced run may take one before it notices its cancellation; with
    // a single one the new run could be left waiting for the gate's deadline.
    script.gate.release(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(names(vm.result()->processes), QStringList{QStringLiteral("Third")});
}

TEST(PerformanceViewModel, ListsByCpuAndDiskThresholds)
{
    test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Script script;
    // Shared by the row Awake and the sleep assertion, which is how the assertion is tied to that
    // process.
    const pid_t holder = 4242;
    script.next.processes = {
        process(QStringLiteral("Thirty"), 30),
        process(QStringLiteral("Twelve"), 12),
        process(QStringLiteral("DiskReader"), 2, 9'000'000),
        process(QStringLiteral("Under"), 5, 7'999'999),
        process(QStringLiteral("AtLimit"), 5, 4'000'000, 4'000'000),
        process(QStringLiteral("Quiet"), 2),
        process(QStringLiteral("Awake"), 2, 0, 0, holder),
        process(QStringLiteral("JustUnderTen"), 9.999),
    };
    script.next.sleepAssertions = {{holder, QStringLiteral("awake"), QStringLiteral("PreventSystemSleep"), QStringLiteral("x")}};
    PerformanceViewModel vm(script.services());
    EXPECT_TRUE(vm.slowProcesses().isEmpty());
    EXPECT_TRUE(vm.energyProcesses().isEmpty());
    EXPECT_TRUE(vm.normalProcesses().isEmpty());
    EXPECT_TRUE(vm.sleepAssertions().isEmpty());
    vm.rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.hasResult(); }, 5000));
    // Slow by processor or by disk: 30 % is enough and 12 % is not. For the disk, reads and writes
    // are added: 4,000,000 + 4,000,000 reaches the limit of 8,000,000 bytes per second, while
    // 7,999,999 stays below it.
    EXPECT_EQ(names(vm.slowProcesses()), (QStringList{QStringLiteral("Thirty"), QStringLiteral("DiskReader"), QStringLiteral("AtLimit")}));
    // Thirty is in this list and the slow one, so the two may overlap. 12 % is in and 9.999 % is
    // out.
    EXPECT_EQ(names(vm.energyProcesses()), (QStringList{QStringLiteral("Thirty"), QStringLiteral("Twelve")}));
    // Only what no other list claims: Awake uses as little as Quiet but is missing here because it
    // holds a sleep assertion.
    EXPECT_EQ(names(vm.normalProcesses()), (QStringList{QStringLiteral("Under"), QStringLiteral("Quiet"), QStringLiteral("JustUnderTen")}));
    EXPECT_EQ(vm.sleepRows().size(), 1);

    // Twenty quiet ones: the screen gets the first twelve.
    script.next.processes.clear();
    script.next.sleepAssertions.clear();
    for (int i = 0; i < 20; ++i)
        script.next.processes << process(QStringLiteral("App %1").arg(i), 1);
    vm.rescan();
    // Waits on scanning, because hasResult is already true from the first run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
    // The cut to twelve is made in the rows for the screen; the process list itself stays whole.
    EXPECT_EQ(vm.normalProcesses().size(), 20);
    ASSERT_EQ(vm.normalRows().size(), 12);
    EXPECT_EQ(vm.normalRows().first().toMap().value(QStringLiteral("name")), QStringLiteral("App 0"));
}

TEST(PerformanceViewModel, SummaryAndRowTexts)
{
    test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Script script;
    PerformanceViewModel vm(script.services());
    // An index or key that does not exist gives an empty string, so a missing metric fails the
    // comparison instead of crashing.
    auto metric = [&](int i, const char* key) { return vm.summaryMetrics().value(i).toMap().value(QLatin1String(key)).toString(); };
    EXPECT_EQ(metric(0, "value"), QStringLiteral("—"));
    // Before the first sample the count reads as zero items, while the processor's share shows a
    // dash.
    EXPECT_EQ(metric(3, "value"), QStringLiteral("0 项"));
    EXPECT_EQ(metric(0, "status"), QStringLiteral("等待采样"));
    EXPECT_EQ(vm.sampleNote(), QStringLiteral("等待采样"));

    struct Case {
        double cpu;
        const char* status;
        const char* tone;
    };
    // Both limits belong to the higher level: 0.85 is already danger and 0.60 already warning,
    // while 0.5999 is still normal.
    for (const Case& c : {Case{0.85, "负载较高", "danger"}, Case{0.60, "较忙", "warning"}, Case{0.5999, "正常", "success"}}) {
        script.next.systemCPUFraction = c.cpu;
        script.next.memory = {MemoryPressureLevel::warning, 3'000'000'000, 0, 0, std::nullopt};
        vm.rescan();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning() && vm.hasResult(); }, 5000));
        QTest::qWait(30);
        EXPECT_EQ(metric(0, "status"), QString::fromUtf8(c.status)) << c.cpu;
        EXPECT_EQ(metric(0, "tone"), QLatin1String(c.tone)) << c.cpu;
    }
    // No physical memory reads 0 %; the swap figure shares the memory's status.
    EXPECT_EQ(metric(1, "value"), QStringLiteral("0%"));
    EXPECT_EQ(metric(1, "status"), QStringLiteral("需要留意"));
    EXPECT_EQ(metric(2, "value"), QStringLiteral("0 KB"));
    EXPECT_EQ(metric(2, "status"), QStringLiteral("需要留意"));
    EXPECT_EQ(vm.sampleNote(), QStringLiteral("10 秒采样"));
    // 9 GB used of 8 GB would be 112.5 %; the figure is capped at 100 %.
    script.next.memory = {MemoryPressureLevel::critical, 9'000'000'000, 8'000'000'000, 1'500'000'000, 5};
    vm.rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.scanning(); }, 5000));
    QTest::qWait(30);
    EXPECT_EQ(metric(1, "value"), QStringLiteral("100%"));
    EXPECT_EQ(metric(1, "status"), QStringLiteral("压力较高"));
    EXPECT_EQ(metric(2, "value"), QStringLiteral("1.5 GB"));

    // Disk activity is mentioned from 1,000,000 bytes per second; one byte less leaves only the
    // processor's share.
    const std::pair<std::uint64_t, const char*> reasons[] = {
        {999'999, "10 秒平均 CPU 12.3%"},
        {1'000'000, "10 秒平均 CPU 12.3% · 磁盘活动 1 MB/秒"},
    };
    for (const auto& [rate, text] : reasons) {
        PerformanceProcess p = process(QStringLiteral("X"), 12.345, rate);
        EXPECT_EQ(PerformanceViewModel::processReason(p), QString::fromUtf8(text));
    }
    EXPECT_EQ(PerformanceViewModel::rateText(0), QStringLiteral("无持续活动"));
    // Megabytes are decimal: 2,500,000 bytes give 2.5, not the 2.4 that units of 1,048,576 would.
    EXPECT_EQ(PerformanceViewModel::rateText(2'500'000), QStringLiteral("2.5 MB/秒"));
    const std::pair<const char*, const char*> sleeps[] = {
        {"PreventUserIdleDisplaySleep", "正在保持显示器唤醒"},
        {"NoDisplaySleepAssertion", "正在保持显示器唤醒"},
        {"PreventUserIdleSystemSleep", "正在阻止这台电脑自动睡眠"},
        {"PreventSystemSleep", "正在阻止这台电脑自动睡眠"},
    };
    for (const auto& [type, text] : sleeps)
        EXPECT_EQ(PerformanceViewModel::sleepReason({1, QStringLiteral("a"), QLatin1String(type), QString()}), QString::fromUtf8(text));
}

TEST(PerformanceViewModel, DetailSheetRowsAndActions)
{
    test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    test::TestHome home;
    Script script;
    QStringList copied, revealed;
    PerformanceServices services = script.services();
    // Recorded instead of carried out, so the test can compare the exact paths and touches neither
    // the clipboard nor a file manager.
    services.copyText = [&](const QString& text) { copied << text; };
    services.reveal = [&](const QString& path) { revealed << path; };

    PerformanceProcess bundled = process(QStringLiteral("Bundled"), 12.345);
    bundled.bundleIdentifier = QStringLiteral("com.example.bundled");
    // Placed under the test's home folder so that the rows can show it shortened to a tilde.
    bundled.bundleURL = home.file(QStringLiteral("Applications/Bundled.app"));
    bundled.executableURL = home.file(QStringLiteral("Applications/Bundled.app/Contents/MacOS/bundled"));
    bundled.launchDate = QDateTime(QDate(2024, 5, 1), QTime(9, 30));
    bundled.memoryBytes = 0;
    AppInspection inspection;
    inspection.architectures = {QStringLiteral("x86-64"), QStringLiteral("aarch64")};
    inspection.signingStatus = AppSigningStatus::Unsigned;
    // A signer next to an unsigned status, with no team: the signer's row must appear whatever the
    // status says, and the team reads as unconfirmed.
    inspection.signer = QStringLiteral("Example Signer");
    bundled.inspection = inspection;
    PerformanceProcess bare = process(QStringLiteral("Bare"), 1);
    bare.executableURL = QStringLiteral("/usr/bin/bare");
    // Has neither bundle nor executable, for the case of a process with no location at all.
    PerformanceProcess nothing = process(QStringLiteral("Nothing"), 0.5);
    script.next.processes = {bundled, bare, nothing};
    PerformanceViewModel vm(services);
    vm.rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.hasResult(); }, 5000));

    // Flattens each row to label=value, so one string checks both and a prefix ending in the
    // equals sign checks that a label is present.
    auto rowsOf = [](const QVariantMap& detail) {
        QStringList out;
        for (const QVariant& row : detail.value(QStringLiteral("rows")).toList())
            out << row.toMap().value(QStringLiteral("label")).toString() + u'=' + row.toMap().value(QStringLiteral("value")).toString();
        return out;
    };
    const QVariantMap a = vm.detail(bundled.id());
    const QStringList rowsA = rowsOf(a);
    EXPECT_EQ(a.value(QStringLiteral("subtitle")), QStringLiteral("com.example.bundled"));
    EXPECT_TRUE(rowsA.contains(QStringLiteral("CPU 平均占用=12.3%")));
    EXPECT_TRUE(rowsA.contains(QStringLiteral("内存占用=0 KB")));
    EXPECT_TRUE(rowsA.contains(QStringLiteral("磁盘读取速度=无持续活动")));
    EXPECT_TRUE(rowsA.contains(QStringLiteral("架构=x86-64 / aarch64")));
    EXPECT_TRUE(rowsA.contains(QStringLiteral("签名=未签名")));
    EXPECT_TRUE(rowsA.contains(QStringLiteral("Team ID=无法确认")));
    EXPECT_TRUE(rowsA.contains(QStringLiteral("签名开发者=Example Signer")));
    EXPECT_TRUE(rowsA.contains(QStringLiteral("App 位置=~/Applications/Bundled.app")));
    EXPECT_TRUE(rowsA.contains(QStringLiteral("可执行文件=~/Applications/Bundled.app/Contents/MacOS/bundled")));
    EXPECT_TRUE(std::any_of(rowsA.begin(), rowsA.end(), [](const QString& r) { return r.startsWith(QStringLiteral("启动时间=")); }));
    // Copy and reveal act on the bundle, with the full path.
    vm.copyPath(a.value(QStringLiteral("location")).toString());
    vm.reveal(a.value(QStringLiteral("location")).toString());
    // The rows shorten the home folder, but the location handed to the actions must remain the
    // full path.
    EXPECT_EQ(copied, QStringList{*bundled.bundleURL});
    EXPECT_EQ(revealed, QStringList{*bundled.bundleURL});

    const QVariantMap b = vm.detail(bare.id());
    const QStringList rowsB = rowsOf(b);
    EXPECT_EQ(b.value(QStringLiteral("subtitle")), QStringLiteral("无法确认 Bundle ID"));
    // Without a bundle the location falls back to the executable.
    EXPECT_EQ(b.value(QStringLiteral("location")), QStringLiteral("/usr/bin/bare"));
    for (const char* label : {"架构", "签名", "Team ID"})
        EXPECT_TRUE(rowsB.contains(QString::fromUtf8(label) + QStringLiteral("=无法确认"))) << label;
    // These rows are dropped when their value is missing, unlike the three above, which stay and
    // read as unconfirmed.
    for (const char* absent : {"签名开发者=", "App 位置=", "启动时间="})
        EXPECT_FALSE(std::any_of(rowsB.begin(), rowsB.end(), [&](const QString& r) { return r.startsWith(QString::fromUtf8(absent)); }))
            << absent;
    EXPECT_TRUE(vm.detail(nothing.id()).value(QStringLiteral("location")).toString().isEmpty());
    // No row has pid 0, as the counter starts at 1000; an unknown id gives an empty map.
    EXPECT_TRUE(vm.detail(QStringLiteral("0-0.0")).isEmpty());
}

// A process's share of the processor and its start time are written as the interface language
// writes numbers and times, whatever the process locale: "12,3 %" in French as "1,5 GB" beside
// it, and Taiwan's day-period letter never shown as a letter ("B15:04").
TEST(PerformanceViewModel, SharesAndTimesTakeTheInterfaceLanguagesStyle)
{
    Script script;
    PerformanceProcess started = process(QStringLiteral("Started"), 12.345);
    // An afternoon time, so that the 12-hour and 24-hour forms differ: 3:04 PM against 15:04.
    started.launchDate = QDateTime(QDate(2024, 5, 1), QTime(15, 4));
    script.next.processes = {started};
    PerformanceViewModel vm(script.services());
    vm.rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.hasResult(); }, 5000));

    struct Case {
        const char* code;
        const char* decimal;
        const char* share;
        const char* time;
    } cases[] = {
        {"fr", "12,3", "12,3%", "15:04"},     {"de", "12,3", "12,3%", "15:04"},
        {"ru", "12,3", "12,3%", "15:04"},     {"en", "12.3", "12.3%", "3:04 PM"},
        {"zh-Hans", "12.3", "12.3%", "15:04"}, {"zh-Hant", "12.3", "12.3%", "15:04"},
    };
    // The labels are given as the Chinese source texts and translated to the current language
    // before comparing. A missing row returns a marker text, so the failure message names the
    // label.
    const auto rowValue = [](const QVariantList& rows, const QString& key, const char* label) {
        for (const QVariant& row : rows)
            if (row.toMap().value(key).toString() == LocalizationManager::shared().localized(QString::fromUtf8(label)))
                return row.toMap().value(QStringLiteral("value")).toString();
        return QStringLiteral("<no row %1>").arg(QString::fromUtf8(label));
    };
    test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // Holds the default locale as it was before the loop, which replaces it for the whole process.
    const QLocale saved;
    for (const char* locale : {"C", "de_DE", "en_US"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.code) + " in a process of locale " + locale);
            // The sample is not repeated after the switch, so the texts must be built anew from
            // the stored result each time they are read.
            language.set(QString::fromLatin1(c.code));
            const QString reason = PerformanceViewModel::processReason(started);
            EXPECT_TRUE(reason.contains(QString::fromUtf8(c.decimal))) << reason.toStdString();
            const QString share = QString::fromUtf8(c.share);
            QStringList cpuTexts;
            // All three lists are joined, so the check does not depend on which thresholds put the
            // process where.
            for (const QVariant& row : vm.normalRows() + vm.slowRows() + vm.energyRows())
                cpuTexts << row.toMap().value(QStringLiteral("cpuText")).toString();
            EXPECT_TRUE(cpuTexts.contains(share + QStringLiteral(" CPU"))) << cpuTexts.join(u'|').toStdString();
            const QVariantList rows = vm.detail(started.id()).value(QStringLiteral("rows")).toList();
            EXPECT_EQ(rowValue(rows, QStringLiteral("label"), "CPU 平均占用"), share);
            const QString launched = rowValue(rows, QStringLiteral("label"), "启动时间");
            // Only the end is compared, as the date before it differs by language. The space in
            // front of the time rules out a letter stuck to it.
            EXPECT_TRUE(launched.endsWith(u' ' + QString::fromUtf8(c.time)) && !launched.contains(u'B')) << launched.toStdString();
        }
    }
    // The loop uses EXPECT only: a failing ASSERT would return before this line and leave later
    // tests with a changed locale.
    QLocale::setDefault(saved);
}
