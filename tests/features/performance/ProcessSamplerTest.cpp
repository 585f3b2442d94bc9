// The process sampler over real child processes placed in fixture bundles and desktop-entry
// folders: CPU of one and two busy processes, a nested bundle apart, disk writes as a rate,
// processes that exit or run another program within the window, and cancellation.
#include "features/performance/ProcessSampler.h"

#include "core/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <atomic>
#include <csignal>
#include <optional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hl;

namespace {

const QString kChild = QStringLiteral(HL_PERFORMANCE_CHILD);

// Child processes of one test, each leading a process group of its own: whatever it started
// goes with it when the test ends.
struct Children {
    QList<pid_t> groups;
    // >= 0: every child runs on this one processor only.
    int processor = -1;
    pid_t start(const QString& program, const QStringList& arguments)
    {
        QList<QByteArray> args{QFile::encodeName(program)};
        for (const QString& a : arguments)
            args << a.toUtf8();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            if (processor >= 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(processor, &set);
                ::sched_setaffinity(0, sizeof set, &set);
            }
            std::vector<char*> argv;
            for (QByteArray& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        groups << pid;
        return pid;
    }
    ~Children()
    {
        for (const pid_t group : groups) {
            ::kill(-group, SIGKILL);
            ::waitpid(group, nullptr, 0);
        }
    }
};

// The fixture's folders; programs are copies of the test child.
struct Fixture {
    QTemporaryDir dir;
    QString base = QFileInfo(dir.path()).canonicalFilePath();

    QString program(const QString& path)
    {
        const QString full = base + u'/' + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile::copy(kChild, full);
        ::chmod(QFile::encodeName(full).constData(), 0755);
        return full;
    }
    QString bundle(const QString& path, const QString& name)
    {
        const QString full = base + u'/' + path;
        QDir().mkpath(full + QStringLiteral("/Contents"));
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.") + name.toLower()},
                               {QStringLiteral("CFBundleName"), name},
                               {QStringLiteral("CFBundleExecutable"), name.toLower()}};
        QFile file(full + QStringLiteral("/Contents/Info.plist"));
        file.open(QIODevice::WriteOnly);
        file.write(PropertyList::toXml(info));
        return full;
    }
    void write(const QString& path, const QByteArray& bytes, bool executable = false)
    {
        const QString full = base + u'/' + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        if (executable)
            ::chmod(QFile::encodeName(full).constData(), 0755);
    }

    // The listing as the fixture sees it: its own entry folder and search path.
    platform::RunningApplications::Sources sources() const
    {
        platform::RunningApplications::Sources s;
        s.applicationFolders = QStringList{base + QStringLiteral("/applications")};
        s.searchPath = base + QStringLiteral("/bin");
        return s;
    }
    ProcessSampler::Environment environment() const
    {
        ProcessSampler::Environment e;
        const auto s = sources();
        e.listApplications = [s] { return platform::RunningApplications::list(s); };
        e.memory = [] { return PerformanceMemorySnapshot{}; };
        e.sleepAssertions = [] { return QList<SleepAssertionItem>{}; };
        return e;
    }
    // Candidates of this fixture only, once `count` of them are listed (exec may lag the fork).
    QList<PerformanceAppCandidate> candidates(int count) const
    {
        ProcessSampler::Environment e = environment();
        QList<PerformanceAppCandidate> mine;
        for (int i = 0; i < 200; ++i) {
            mine.clear();
            for (const PerformanceAppCandidate& c : ProcessSampler::runningApplications(e)) {
                if (c.bundleURL.value_or(c.desktopEntryPath).startsWith(base))
                    mine << c;
            }
            if (mine.size() >= count)
                break;
            ::usleep(20'000);
        }
        return mine;
    }
};

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0.0;
}

// One processor this test may run on.
int someProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set))
                return i;
    }
    return 0;
}

// Whether the machine kept at least one processor's worth idle through a sample's window: then
// no busy child waited for a processor, and each had a whole one.
bool hadRoomToSpare(const PerformanceScanResult& result)
{
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return (1.0 - result.systemCPUFraction) * double(processors) >= 1.0;
}

const PerformanceProcess* row(const PerformanceScanResult& result, const QString& name)
{
    for (const PerformanceProcess& p : result.processes)
        if (p.name == name)
            return &p;
    return nullptr;
}

}  // namespace

// One run of the busy bundles: One with one busy process, Two with two, Inner nested in Two and
// launched by itself, Idle asleep; every child on `processor` alone when it is not -1.
struct BusyBundlesRun {
    Fixture f;
    Children children;
    QString one, two, inner, idle;
    std::optional<PerformanceScanResult> result;

    explicit BusyBundlesRun(int processor)
    {
        children.processor = processor;
        one = f.bundle(QStringLiteral("One.app"), QStringLiteral("One"));
        two = f.bundle(QStringLiteral("Two.app"), QStringLiteral("Two"));
        inner = f.bundle(QStringLiteral("Two.app/Contents/Library/Inner.app"), QStringLiteral("Inner"));
        idle = f.bundle(QStringLiteral("Idle.app"), QStringLiteral("Idle"));
        children.start(f.program(QStringLiteral("One.app/Contents/MacOS/one")), {QStringLiteral("busy")});
        const QString twoProgram = f.program(QStringLiteral("Two.app/Contents/MacOS/two"));
        children.start(twoProgram, {QStringLiteral("busy")});
        children.start(twoProgram, {QStringLiteral("busy")});
        children.start(f.program(QStringLiteral("Two.app/Contents/Library/Inner.app/Contents/MacOS/inner")),
                       {QStringLiteral("busy")});
        children.start(f.program(QStringLiteral("Idle.app/Contents/MacOS/idle")), {QStringLiteral("sleep")});
        const QList<PerformanceAppCandidate> candidates = f.candidates(4);
        if (candidates.size() == 4)
            result = ProcessSampler::sample(candidates, 3, {}, f.environment());
    }

};

TEST(ProcessSampler, BusyBundlesOneAndTwoProcessesAndANestedBundleApart)
{
    // Where four processors are free through the window, one busy process is one processor's
    // worth (80–120 %), two in one bundle twice that. On a machine busy with other work the
    // children get whatever each processor has left, and not even their proportions hold: there
    // they all share one processor, which the scheduler divides evenly among them, so the two of
    // one bundle still read twice the one. Whether the machine was free is read off the window
    // itself (a load average lags by a minute, and work may start during the window).
    std::optional<BusyBundlesRun> run;
    bool freeProcessors = loadAverage() + 4 <= QThread::idealThreadCount();
    if (freeProcessors) {
        run.emplace(-1);
        freeProcessors = run->result && hadRoomToSpare(*run->result);
    }
    if (!freeProcessors) {
        run.reset();
        run.emplace(someProcessor());
    }
    ASSERT_TRUE(run->result);
    const PerformanceScanResult& result = *run->result;
    ASSERT_EQ(result.processes.size(), 4);
    const PerformanceProcess* rowOne = row(result, QStringLiteral("One"));
    const PerformanceProcess* rowTwo = row(result, QStringLiteral("Two"));
    const PerformanceProcess* rowInner = row(result, QStringLiteral("Inner"));
    const PerformanceProcess* rowIdle = row(result, QStringLiteral("Idle"));
    ASSERT_TRUE(rowOne && rowTwo && rowInner && rowIdle);
    // The nested bundle is an app of its own: it reads as one busy process, not in Two's row.
    for (const PerformanceProcess* single : {rowOne, rowInner}) {
        EXPECT_GE(single->cpuPercent, freeProcessors ? 80 : 2) << single->name.toStdString();
        EXPECT_LE(single->cpuPercent, freeProcessors ? 120 : 40) << single->name.toStdString();
    }
    EXPECT_GE(rowTwo->cpuPercent, freeProcessors ? 160 : 4);
    EXPECT_LE(rowTwo->cpuPercent, freeProcessors ? 240 : 80);
    EXPECT_GE(rowTwo->cpuPercent / rowInner->cpuPercent, 1.4);
    EXPECT_LE(rowTwo->cpuPercent / rowInner->cpuPercent, 2.8);
    EXPECT_GE(rowTwo->cpuPercent / rowOne->cpuPercent, 1.4);
    EXPECT_LE(rowTwo->cpuPercent / rowOne->cpuPercent, 2.8);
    EXPECT_LT(rowIdle->cpuPercent, 5);
    EXPECT_EQ(result.processes.first().name, QStringLiteral("Two"));  // most expensive first
    EXPECT_EQ(result.processes.last().name, QStringLiteral("Idle"));
    EXPECT_EQ(rowTwo->bundleURL, run->two);
    EXPECT_EQ(rowInner->bundleURL, run->inner);
    EXPECT_EQ(rowOne->bundleURL, run->one);
    EXPECT_EQ(rowIdle->bundleURL, run->idle);
    EXPECT_GT(rowOne->memoryBytes, 0u);
    // The inspection reads the copied program's own processor.
    ASSERT_TRUE(rowOne->inspection);
    EXPECT_FALSE(rowOne->inspection->architectures.isEmpty());
    EXPECT_EQ(result.sampledSeconds, 3);
    EXPECT_GT(result.systemCPUFraction, 0.0);
    EXPECT_LE(result.systemCPUFraction, 1.0);
}

TEST(ProcessSampler, AFiftyMegabyteWriteShowsAsARate)
{
    Fixture f;
    Children children;
    f.bundle(QStringLiteral("Writer.app"), QStringLiteral("Writer"));
    children.start(f.program(QStringLiteral("Writer.app/Contents/MacOS/writer")),
                   {QStringLiteral("write"), f.base + QStringLiteral("/out.bin"), QStringLiteral("50"), QStringLiteral("0.8")});
    const QList<PerformanceAppCandidate> candidates = f.candidates(1);
    ASSERT_EQ(candidates.size(), 1);
    const auto result = ProcessSampler::sample(candidates, 3, {}, f.environment());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->processes.size(), 1);
    const PerformanceProcess& writer = result->processes.first();
    // 50 MB over a window of a little more than 3 s.
    EXPECT_GE(writer.diskWriteBytesPerSecond, 50'000'000u / 4);
    EXPECT_LE(writer.diskWriteBytesPerSecond, 52'428'800u / 3 + 1);
    EXPECT_EQ(QFileInfo(f.base + QStringLiteral("/out.bin")).size(), 50 * 1024 * 1024);
}

TEST(ProcessSampler, DesktopEntryWrapperAndSharedFolderProgram)
{
    const double loadAverageBefore = loadAverage();
    Fixture f;
    Children children;
    // A wrapper script beside its binary, which it starts and waits for.
    const QString binary = f.program(QStringLiteral("opt/viewer/viewer-bin"));
    f.write(QStringLiteral("opt/viewer/viewer"), "#!/bin/sh\n\"$(dirname \"$0\")/viewer-bin\" busy\n", true);
    f.write(QStringLiteral("applications/org.example.Viewer.desktop"),
            "[Desktop Entry]\nType=Application\nName=Viewer\nIcon=image-viewer\nExec=" + f.base.toUtf8()
                + "/opt/viewer/viewer %F\n");
    // A program in a folder of the search path, starting a busy sibling of that folder.
    const QString tool = f.program(QStringLiteral("bin/tool"));
    const QString sibling = f.program(QStringLiteral("bin/sibling"));
    f.write(QStringLiteral("applications/tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool spawn\n");
    children.start(f.base + QStringLiteral("/opt/viewer/viewer"), {});
    children.start(tool, {QStringLiteral("spawn"), sibling, QStringLiteral("busy")});

    const QList<PerformanceAppCandidate> candidates = f.candidates(2);
    ASSERT_EQ(candidates.size(), 2);
    const auto result = ProcessSampler::sample(candidates, 2, {}, f.environment());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->processes.size(), 2);
    const PerformanceProcess* viewer = row(*result, QStringLiteral("Viewer"));
    const PerformanceProcess* toolRow = row(*result, QStringLiteral("Tool"));
    ASSERT_TRUE(viewer && toolRow);
    // The wrapper itself only waits: the figure is its busy binary's. With two cores free that
    // is most of one; on a machine busy with other work, before or during the window, the two
    // busy children share what is left.
    const bool freeCores = loadAverageBefore + 2 <= QThread::idealThreadCount() && hadRoomToSpare(*result);
    EXPECT_GE(viewer->cpuPercent, freeCores ? 40 : 2);
    EXPECT_EQ(viewer->iconName, QStringLiteral("image-viewer"));
    EXPECT_EQ(viewer->bundleIdentifier, QStringLiteral("org.example.Viewer.desktop"));
    EXPECT_EQ(viewer->executableURL, binary);
    EXPECT_FALSE(viewer->bundleURL);
    ASSERT_TRUE(viewer->inspection);
    EXPECT_FALSE(viewer->inspection->architectures.isEmpty());
    // The busy sibling lies in a shared folder: the tool counts its own process only, which
    // waits, so it stays far below the viewer's busy binary whatever the machine's load.
    EXPECT_LT(toolRow->cpuPercent, 10);
    EXPECT_LT(toolRow->cpuPercent, viewer->cpuPercent / 2);
}

TEST(ProcessSampler, ProcessesEndingOrBecomingAnotherProgramAreLeftOut)
{
    Fixture f;
    Children children;
    f.bundle(QStringLiteral("Stays.app"), QStringLiteral("Stays"));
    f.bundle(QStringLiteral("Ends.app"), QStringLiteral("Ends"));
    f.bundle(QStringLiteral("Execs.app"), QStringLiteral("Execs"));
    children.start(f.program(QStringLiteral("Stays.app/Contents/MacOS/stays")), {QStringLiteral("sleep")});
    const pid_t ends = children.start(f.program(QStringLiteral("Ends.app/Contents/MacOS/ends")), {QStringLiteral("sleep")});
    children.start(f.program(QStringLiteral("Execs.app/Contents/MacOS/execs")),
                   {QStringLiteral("exec"), QStringLiteral("1.0"), QStringLiteral("/bin/sleep")});
    const QList<PerformanceAppCandidate> candidates = f.candidates(3);
    ASSERT_EQ(candidates.size(), 3);

    ProcessSampler::Environment environment = f.environment();
    // The window's first slice ends one of them, as a quit during the window would.
    std::atomic<bool> killed = false;
    environment.sleep = [&](int ms) {
        if (!killed.exchange(true))
            ::kill(ends, SIGKILL);
        QThread::msleep(ulong(ms));
    };
    const auto result = ProcessSampler::sample(candidates, 2, {}, environment);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->processes.size(), 1);
    EXPECT_EQ(result->processes.first().name, QStringLiteral("Stays"));

    // No candidates: still the host's share and the readers' figures.
    const auto empty = ProcessSampler::sample({}, 0, {}, environment);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->processes.isEmpty());
    EXPECT_EQ(empty->sampledSeconds, 0);
}

TEST(ProcessSampler, CancellingEndsTheWindowWithNothing)
{
    Fixture f;
    Children children;
    f.bundle(QStringLiteral("One.app"), QStringLiteral("One"));
    children.start(f.program(QStringLiteral("One.app/Contents/MacOS/one")), {QStringLiteral("sleep")});
    const QList<PerformanceAppCandidate> candidates = f.candidates(1);
    ASSERT_EQ(candidates.size(), 1);
    std::atomic<bool> cancelled = false;
    std::atomic<qint64> cancelledAtMs = 0;
    QElapsedTimer clock;
    clock.start();
    auto future = QtConcurrent::run([&] {
        return ProcessSampler::sample(candidates, 30, [&] { return cancelled.load(); }, f.environment());
    });
    QThread::msleep(300);
    cancelledAtMs = clock.elapsed();
    cancelled = true;
    future.waitForFinished();
    EXPECT_FALSE(future.result());
    // Ended at the next slice, long before the 30 s window.
    EXPECT_LT(clock.elapsed() - cancelledAtMs, 2000);
}

TEST(ProcessSampler, RowIdentityAndTicks)
{
    const std::pair<std::optional<QDateTime>, const char*> cases[] = {
        {std::nullopt, "512-0.0"},
        {QDateTime::fromMSecsSinceEpoch(1'700'000'000'000), "512-1700000000.0"},
        {QDateTime::fromMSecsSinceEpoch(1'700'000'000'250), "512-1700000000.25"},
    };
    for (const auto& [launch, id] : cases) {
        PerformanceProcess p;
        p.pid = 512;
        p.launchDate = launch;
        EXPECT_EQ(p.id(), QLatin1String(id));
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    EXPECT_EQ(ProcessSampler::ticksToNanoseconds(std::uint64_t(ticks)), 1'000'000'000u);
    EXPECT_EQ(ProcessSampler::ticksToNanoseconds(std::uint64_t(ticks) * 3 / 2), 1'500'000'000u);
}
