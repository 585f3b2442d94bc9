// The memory grades from meminfo and pressure files, the tray's CPU and memory shares over a
// made-up /proc, and the sleep locks from a fake logind on the test's own bus.
#include "features/performance/MemoryPressureProvider.h"
#include "features/performance/SleepAssertionProvider.h"
#include "features/performance/SystemStatsSampler.h"

#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace hl;

namespace {

// Creates the parent folders and truncates any earlier content, so a test can rewrite the same
// path between readings. The ASSERT returns only from this helper: after a failed open the failure
// is recorded, but the calling test goes on. The file closes on return, so the bytes are on hand
// for the next reader.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// SwapFree is fixed at 1000 kB and SwapTotal is that plus the wanted use, so total minus free
// gives back swapUsedKb. MemFree stays at 1000 kB in every file, which would give the wrong
// percentage if it were read in place of MemAvailable.
QByteArray meminfo(std::uint64_t totalKb, std::uint64_t availableKb, std::uint64_t swapUsedKb = 0)
{
    return "MemTotal:       " + QByteArray::number(totalKb) + " kB\nMemFree:  1000 kB\nMemAvailable:   "
        + QByteArray::number(availableKb) + " kB\nSwapTotal: " + QByteArray::number(swapUsedKb + 1000)
        + " kB\nSwapFree: 1000 kB\n";
}

// Two decimals keep 9.99 just under 10 in the text; one decimal would round it up to 10.0 and lose
// the boundary case. Only the avg10 figures vary.
QByteArray psi(double some, double full)
{
    return "some avg10=" + QByteArray::number(some, 'f', 2) + " avg60=0.00 avg300=0.00 total=1\nfull avg10="
        + QByteArray::number(full, 'f', 2) + " avg60=0.00 avg300=0.00 total=1\n";
}

}  // namespace

TEST(MemoryPressure, GradesFromTheAvailableShareRaisedByStalls)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray meminfo;
        std::optional<QByteArray> pressure;
        std::optional<int> percent;
        MemoryPressureLevel level;
    };
    const Case cases[] = {
        {"8 % available", meminfo(1'000'000, 80'000), std::nullopt, 8, MemoryPressureLevel::critical},
        {"15 % available", meminfo(1'000'000, 150'000), std::nullopt, 15, MemoryPressureLevel::warning},
        {"20 % available, much swap", meminfo(1'000'000, 200'000, 3'000'000), std::nullopt, 20, MemoryPressureLevel::normal},
        {"19.9 % rounds down", meminfo(1'000'000, 199'999), std::nullopt, 19, MemoryPressureLevel::warning},
        {"20 % with some stalls", meminfo(1'000'000, 200'000), psi(10.0, 0.0), 20, MemoryPressureLevel::warning},
        {"20 % with stalls below 10", meminfo(1'000'000, 200'000), psi(9.99, 9.99), 20, MemoryPressureLevel::normal},
        {"15 % with full stalls", meminfo(1'000'000, 150'000), psi(30.0, 10.0), 15, MemoryPressureLevel::critical},
        {"8 % never lowered by calm stalls", meminfo(1'000'000, 80'000), psi(0, 0), 8, MemoryPressureLevel::critical},
        {"no pressure file content", meminfo(1'000'000, 500'000), QByteArray("garbage\n"), 50, MemoryPressureLevel::normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps a pressure file written for one row from being read by a later
        // row that has none.
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        MemoryPressureProvider::Sources sources{folder + QStringLiteral("/meminfo"), folder + QStringLiteral("/pressure")};
        writeFile(sources.meminfo, c.meminfo);
        // Without a value the file is never created, so the reader meets a missing path. The
        // garbage row covers the other case, a file that exists but holds no figures.
        if (c.pressure)
            writeFile(sources.pressure, *c.pressure);
        const PerformanceMemorySnapshot s = MemoryPressureProvider::current(sources);
        EXPECT_EQ(s.availablePercent, c.percent);
        EXPECT_EQ(s.level, c.level);
        // The kB of meminfo are units of 1024 bytes, and every row uses the same total.
        EXPECT_EQ(s.physicalBytes, 1'000'000ull * 1024);
        EXPECT_LE(s.usedBytes, s.physicalBytes);
    }
}

TEST(MemoryPressure, WithoutAnAvailableFigureTheShareInUseAndSwapDecide)
{
    using ProcFiles = platform::ProcFiles::MemInfo;
    // Builds the parsed form directly and sets no available figure. The 10 bytes added to the
    // total and left free cancel out, so the swap in use is exactly swapUsed.
    auto mem = [](std::uint64_t total, std::uint64_t swapUsed) {
        ProcFiles m;
        m.totalBytes = total;
        m.swapTotalBytes = swapUsed + 10;
        m.swapFreeBytes = 10;
        return m;
    };
    // The share in use cannot be told without MemAvailable: only physical memory and swap.
    EXPECT_EQ(MemoryPressureProvider::snapshot(mem(1000, 3'000'000'000), std::nullopt).level, MemoryPressureLevel::normal);
    EXPECT_FALSE(MemoryPressureProvider::snapshot(mem(1000, 0), std::nullopt).availablePercent);
    // With neither source there is nothing to report, and the result must equal a
    // default-constructed snapshot in every compared field.
    EXPECT_EQ(MemoryPressureProvider::snapshot(std::nullopt, std::nullopt), PerformanceMemorySnapshot{});
    // Stalls still raise it.
    platform::ProcFiles::Pressure full;
    // Only the full figure is set and no memory information is given, so the critical level can
    // come from nothing else.
    full.fullAvg10 = 12;
    EXPECT_EQ(MemoryPressureProvider::snapshot(std::nullopt, full).level, MemoryPressureLevel::critical);
    // A missing file is no figure.
    QTemporaryDir dir;
    // The temporary folder is new and empty, so neither path exists.
    const PerformanceMemorySnapshot none = MemoryPressureProvider::current({dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))});
    EXPECT_EQ(none.physicalBytes, 0u);
    EXPECT_EQ(none.level, MemoryPressureLevel::normal);
    // Raw values.
    EXPECT_EQ(memoryPressureLevelFromRawValue(QStringLiteral("warning")), MemoryPressureLevel::warning);
    // The raw value is matched with its case; a capital letter gives no level.
    EXPECT_FALSE(memoryPressureLevelFromRawValue(QStringLiteral("Warning")));
}

// One sampler is used throughout because each CPU share is measured against the reading it kept
// from an earlier call. The writes and samples therefore depend on their order.
TEST(SystemStatsSampler, FirstCpuSampleIsZeroThenTheShareBetweenCalls)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    SystemStatsSampler sampler(root);
    writeFile(root + QStringLiteral("/stat"), "cpu  100 0 100 800 0 0 0 0 0 0\n");
    EXPECT_EQ(sampler.sampleCPU(), 0.0);
    // 300 busy and 100 idle ticks later.
    writeFile(root + QStringLiteral("/stat"), "cpu  300 0 200 880 20 0 0 0 0 0\n");
    // User grew by 200 and system by 100, which is 300 busy; idle grew by 80 and iowait by 20,
    // which is 100 idle. 300 / 400 is 0.75. Counting iowait as busy would give 0.8.
    EXPECT_DOUBLE_EQ(sampler.sampleCPU(), 0.75);
    // An unreadable reading gives 0 and the next one measures from the last good one.
    writeFile(root + QStringLiteral("/stat"), "nonsense\n");
    EXPECT_EQ(sampler.sampleCPU(), 0.0);
    writeFile(root + QStringLiteral("/stat"), "cpu  400 0 200 980 20 0 0 0 0 0\n");
    // Measured from the reading before the nonsense: user grew by 100 and idle by 100, so 100 /
    // 200 is 0.5.
    EXPECT_DOUBLE_EQ(sampler.sampleCPU(), 0.5);
    // No tick passed.
    EXPECT_EQ(sampler.sampleCPU(), 0.0);

    writeFile(root + QStringLiteral("/meminfo"), meminfo(1000, 250));
    // The share in use is what is not available: (1000 - 250) / 1000.
    EXPECT_DOUBLE_EQ(sampler.sampleMemory(), 0.75);
    writeFile(root + QStringLiteral("/meminfo"), "MemTotal: 0 kB\nMemAvailable: 0 kB\n");
    // A total of zero must give 0 and not a division by zero.
    EXPECT_EQ(sampler.sampleMemory(), 0.0);
    // The machine's own files read.
    SystemStatsSampler real;
    real.sampleCPU();
    const double memory = real.sampleMemory();
    // The load of the real machine is unknown, so only the range can be checked.
    EXPECT_GT(memory, 0.0);
    EXPECT_LE(memory, 1.0);
}

namespace {

// The members follow the order and types of one entry in logind's ListInhibitors reply: four
// strings, then two unsigned 32-bit numbers.
struct FakeLock {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
};

// The order written here is the order on the wire, and the structure calls make the six values one
// D-Bus struct. It must stay in step with the reading operator below.
QDBusArgument& operator<<(QDBusArgument& argument, const FakeLock& lock)
{
    argument.beginStructure();
    argument << lock.what << lock.who << lock.why << lock.mode << lock.uid << lock.pid;
    argument.endStructure();
    return argument;
}

// The fake only sends locks, but qDBusRegisterMetaType needs both operators to compile.
const QDBusArgument& operator>>(const QDBusArgument& argument, FakeLock& lock)
{
    argument.beginStructure();
    argument >> lock.what >> lock.who >> lock.why >> lock.mode >> lock.uid >> lock.pid;
    argument.endStructure();
    return argument;
}

}  // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and reopened after.
Q_DECLARE_METATYPE(FakeLock)

namespace {

// logind's manager object as far as the reader asks it: a scripted answer, or none at all.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    enum class Answer { locks, wrongSignature, error, silent };
    Answer answer = Answer::locks;
    QList<FakeLock> locks;
    // QDBusConnection has no default constructor, so the member needs an initial value; the test
    // assigns the connected one before it registers the object.
    QDBusConnection connection{QString()};
    QList<QDBusMessage> held;

public slots:
    // Exported as a D-Bus method under its own name. QtDBus passes the call itself as the trailing
    // QDBusMessage parameter, which lets the slot choose its reply.
    void ListInhibitors(const QDBusMessage& message)
    {
        // Without this QtDBus would send an empty reply when the slot returns, so the silent case
        // would be answered after all.
        message.setDelayedReply(true);
        switch (answer) {
        case Answer::locks: connection.send(message.createReply(QVariant::fromValue(locks))); break;
        // A plain array of strings where the reader expects an array of structs.
        case Answer::wrongSignature: connection.send(message.createReply(QStringList{QStringLiteral("sleep")})); break;
        case Answer::error:
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("no")));
            break;
        case Answer::silent: held << message; break;
        }
    }
};

// The question runs on a pool thread while this one keeps processing events. Waiting here without
// the loop would keep the fake from answering, and even good questions would run into the
// time-out.
QList<SleepAssertionItem> askOnWorker(const SleepAssertionProvider::Source& source)
{
    auto future = QtConcurrent::run([source] { return SleepAssertionProvider::current(source); });
    // The fake answers from this thread's loop.
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.result();
}

}  // namespace

TEST(SleepAssertions, FakeLogindLocksMappedDelaysAndRepeatsDropped)
{
    QTemporaryDir dir;
    QProcess daemon;
    QByteArray address;
    if (!test::startPrivateBus(daemon, dir, &address))
        GTEST_SKIP() << "dbus-daemon could not be started";
    // Both the struct and its list must be registered before a reply carries them, or QtDBus
    // cannot marshal the list.
    qDBusRegisterMetaType<FakeLock>();
    qDBusRegisterMetaType<QList<FakeLock>>();
    FakeLogin fake;
    fake.connection = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake-login1"));
    ASSERT_TRUE(fake.connection.isConnected());
    ASSERT_TRUE(fake.connection.registerService(QStringLiteral("org.example.FakeLogin1")));
    ASSERT_TRUE(fake.connection.registerObject(QStringLiteral("/org/freedesktop/login1"), &fake, QDBusConnection::ExportAllSlots));

    // This test's own process stands for a lock holder whose name can be read.
    const uint me = uint(::getpid());
    // Six locks give three items: the two equal Player locks become one, the Video lock gives two,
    // and the delay, lid switch and shutdown locks give none.
    fake.locks = {
        {QStringLiteral("sleep"), QStringLiteral("Player"), QStringLiteral("Playing audio"), QStringLiteral("block"), 1000, me},
        {QStringLiteral("sleep"), QStringLiteral("Player"), QStringLiteral("Playing audio"), QStringLiteral("block"), 1000, me},
        {QStringLiteral("idle:sleep"), QStringLiteral("Video"), QStringLiteral(""), QStringLiteral("block"), 1000, 999999},
        {QStringLiteral("sleep"), QStringLiteral("NetworkManager"), QStringLiteral("wait"), QStringLiteral("delay"), 0, 700},
        {QStringLiteral("handle-lid-switch"), QStringLiteral("gnome"), QStringLiteral("lid"), QStringLiteral("block"), 1000, 701},
        {QStringLiteral("shutdown"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("block"), 1000, 702},
    };
    SleepAssertionProvider::Source source;
    const QString busName = QStringLiteral("reader");
    source.bus = [address, busName] { return QDBusConnection::connectToBus(QString::fromUtf8(address), busName); };
    source.service = QStringLiteral("org.example.FakeLogin1");
    // Short, because the silent case has to wait it out in full.
    source.timeoutMs = 400;

    const QList<SleepAssertionItem> items = askOnWorker(source);
    // The kernel keeps at most 15 characters of a process name, so the expected name is cut to
    // match.
    const QString comm = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
    const QList<SleepAssertionItem> expected = {
        {pid_t(me), comm, QStringLiteral("PreventSystemSleep"), QStringLiteral("Playing audio")},
        // Two kinds in one lock; an empty reason gives the kind; an unreadable pid gives who.
        {999999, QStringLiteral("Video"), QStringLiteral("PreventSystemSleep"), QStringLiteral("PreventSystemSleep")},
        {999999, QStringLiteral("Video"), QStringLiteral("PreventUserIdleDisplaySleep"), QStringLiteral("PreventUserIdleDisplaySleep")},
    };
    // The order counts too: the sleep item comes before the idle one although the lock says
    // "idle:sleep".
    EXPECT_EQ(items, expected);

    // Malformed, refused and unanswered questions give nothing, the last within the time-out.
    for (const auto answer : {FakeLogin::Answer::wrongSignature, FakeLogin::Answer::error, FakeLogin::Answer::silent}) {
        fake.answer = answer;
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(askOnWorker(source).isEmpty()) << int(answer);
        // Far above the 400 ms asked for, to leave room on a busy machine, yet well below QtDBus's
        // default time-out of 25 seconds.
        EXPECT_LT(clock.elapsed(), 3000) << int(answer);
    }
    // No such service on the bus, and no bus at all.
    source.service = QStringLiteral("org.example.Nobody");
    EXPECT_TRUE(askOnWorker(source).isEmpty());
    // No connection was ever opened under this name, so the reader is handed a disconnected one.
    source.bus = [] { return QDBusConnection(QStringLiteral("never-connected")); };
    EXPECT_TRUE(askOnWorker(source).isEmpty());
    // Named connections are kept for the whole process until they are dropped by name, so both are
    // closed before the daemon is stopped.
    QDBusConnection::disconnectFromBus(busName);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-login1"));
    daemon.terminate();
    daemon.waitForFinished(3000);
}

#include "ReadersTest.moc"
