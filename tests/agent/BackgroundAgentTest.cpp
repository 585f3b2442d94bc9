// The login agent's start sequence against a made-up world: which paths end how, what the main
// program is started with, the retries, the minimum lifetime and the watchdog; and the running
// check against real processes of a fixture bundle.
#include "AgentFixture.h"
#include "agent/BackgroundAgent.h"
#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <sys/wait.h>

using hl::agent::BackgroundAgent;
using hl::agent::LogLevel;
using hl::test::AgentBundle;

namespace {

using LogLine = std::pair<LogLevel, QString>;

// The fake world and what the agent did to it.
struct World {
    // Empty stands for a path that cannot be determined. The lambda in environment() reads it when
    // it is called, so a test may set it before or after building the environment.
    std::optional<QString> executable;
    bool running = false;
    // The outcome of each start in turn: an empty text is a start that went through.
    QStringList openErrors;

    // Guards logs and immediateStatus, which the log and exitNow callbacks write. The other fields
    // are written and read without it, so a callback that comes to run on another thread has to
    // take the lock as well.
    mutable std::mutex mutex;
    std::vector<LogLine> logs;
    QStringList askedIds;
    QStringList programs;
    QList<QStringList> arguments;
    QList<QProcessEnvironment> environments;
    QList<qint64> openTimes;
    // Set by the exit callback, while immediateStatus is set by exitNow. Keeping the two apart
    // lets a test tell a run that ended in the ordinary way from one the watchdog cut short.
    std::optional<int> status;
    // Milliseconds on clock, or -1 as long as exit has not been called.
    qint64 statusAt = -1;
    std::optional<int> immediateStatus;
    QElapsedTimer clock;

    // Builds the callbacks around this object's address: the World must stay where it is and
    // outlive the agent. The tests declare it before the agent, so it is destroyed after it. The
    // clock starts here, a moment before agent.start(), so the times count from this call.
    hl::agent::Environment environment(hl::agent::Timing timing)
    {
        clock.start();
        hl::agent::Environment e;
        e.timing = timing;
        e.executablePath = [this] { return executable; };
        // The id is noted before the answer is given, so askedIds shows both whether the check was
        // made and what it asked for.
        e.mainProgramRunning = [this](const QString& id) {
            askedIds << id;
            return running;
        };
        e.open = [this](const QString& program, const QStringList& args, const QProcessEnvironment& env, QString* error) {
            // Taken before the program is appended, so it is the number of earlier starts. With
            // {"e1", "e2", "e3", "e4", ""} the fifth call has index 4, reads the empty text and
            // succeeds.
            const int index = int(programs.size());
            programs << program;
            arguments << args;
            environments << env;
            openTimes << clock.elapsed();
            // value() gives an empty text past the end of the list, so an empty openErrors means
            // that each start goes through.
            const QString outcome = openErrors.value(index);
            if (outcome.isEmpty())
                return true;
            *error = outcome;
            return false;
        };
        e.log = [this](LogLevel level, const QString& message) {
            std::lock_guard lock(mutex);
            logs.emplace_back(level, message);
        };
        // Records the status and returns, so the agent object is still there afterwards for the
        // test to examine.
        e.exit = [this](int code) {
            status = code;
            statusAt = clock.elapsed();
        };
        // Takes the lock because the watchdog test polls immediateStatus while the run is still
        // going on.
        e.exitNow = [this](int code) {
            std::lock_guard lock(mutex);
            immediateStatus = code;
        };
        QProcessEnvironment base;
        base.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
        // Deliberately a wrong value: the start has to replace an inherited "0" with "1", not just
        // fill in a variable that is absent.
        base.insert(QStringLiteral("HARROWLIGHT_BACKGROUND_LAUNCH"), QStringLiteral("0"));
        e.baseEnvironment = base;
        return e;
    }
    // Hands out a copy made under the lock, so the caller can compare it without holding the lock.
    std::vector<LogLine> logLines() const
    {
        std::lock_guard lock(mutex);
        return logs;
    }
};

// In order: minimum lifetime, retry delay and watchdog in milliseconds, then the number of
// attempts. Five attempts have four gaps, 4 x 60 = 240 ms, which fits into the 400 ms lifetime.
// The watchdog's 20 s lie beyond the 10 s a test waits, so it does not interfere.
constexpr hl::agent::Timing kQuick{400, 60, 20'000, 5};

QString agentIn(const QString& bundle) { return bundle + QStringLiteral("/Contents/MacOS/harrowlight-agent"); }

}  // namespace

TEST(BackgroundAgent, EachStartEndsAsItShould)
{
    AgentBundle fixture;
    ASSERT_TRUE(fixture.writeInfoPlist(QStringLiteral("app.qtz.Harrowlight")));
    AgentBundle broken(QStringLiteral("Broken.app"));
    // The file exists but breaks off inside a key, so reading it yields no identifier.
    ASSERT_TRUE(AgentBundle::writeFile(broken.bundle + QStringLiteral("/Contents/Info.plist"), "<plist><dict><key>"));
    // Just a path: nothing is created there. The case turns on the spelling of the suffix.
    const QString upper = fixture.dir.path() + QStringLiteral("/X.APP");

    const LogLine opened{LogLevel::Info, QStringLiteral("Harrowlight opened in background mode")};
    struct Case {
        const char* name;
        std::optional<QString> executable;
        // What the running check would answer. It is true in the "unreadable Info.plist" row so
        // that a check made in spite of the missing id would show: the run would then end as
        // already running with no start instead of one.
        bool running;
        QStringList openErrors;
        std::vector<LogLine> logs;
        int status;
        // Counts the calls of open, failed ones included: "four failures, then opened" makes 5.
        int opens;
        // The row with five failures still lists a single id, because the check comes before the
        // first attempt and is not repeated for the retries.
        QStringList askedIds;
    };
    const std::vector<Case> cases = {
        {"no executable path", std::nullopt, false, {}, {{LogLevel::Error, "Cannot determine the Agent executable path"}}, 1, 0, {}},
        {"directly in Contents", fixture.bundle + QStringLiteral("/Contents/harrowlight-agent"), false, {},
         {{LogLevel::Error, "Cannot resolve the containing Harrowlight application"}}, 1, 0, {}},
        {"bundle named in capitals", agentIn(upper), false, {},
         {{LogLevel::Error, "Cannot resolve the containing Harrowlight application"}}, 1, 0, {}},
        {"main program already runs", agentIn(fixture.bundle), true, {},
         {{LogLevel::Info, "Harrowlight is already running"}}, 0, 0, {"app.qtz.Harrowlight"}},
        {"opened at once", agentIn(fixture.bundle), false, {}, {opened}, 0, 1, {"app.qtz.Harrowlight"}},
        // No id to look for: no running check, the bundle is opened.
        {"unreadable Info.plist", agentIn(broken.bundle), true, {}, {opened}, 0, 1, {}},
        {"four failures, then opened", agentIn(fixture.bundle), false, {"e1", "e2", "e3", "e4", ""},
         {{LogLevel::Error, "Open attempt 1 failed: e1"},
          {LogLevel::Error, "Open attempt 2 failed: e2"},
          {LogLevel::Error, "Open attempt 3 failed: e3"},
          {LogLevel::Error, "Open attempt 4 failed: e4"},
          opened},
         0, 5, {"app.qtz.Harrowlight"}},
        {"five failures", agentIn(fixture.bundle), false, {"e1", "e2", "e3", "e4", "No such file or directory"},
         {{LogLevel::Error, "Open attempt 1 failed: e1"},
          {LogLevel::Error, "Open attempt 2 failed: e2"},
          {LogLevel::Error, "Open attempt 3 failed: e3"},
          {LogLevel::Error, "Open attempt 4 failed: e4"},
          {LogLevel::Error, "Unable to open Harrowlight: No such file or directory"}},
         1, 5, {"app.qtz.Harrowlight"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so that logs, starts and the clock begin empty.
        World world;
        world.executable = c.executable;
        world.running = c.running;
        world.openErrors = c.openErrors;
        BackgroundAgent agent(world.environment(kQuick));
        agent.start();
        // qWaitFor keeps the event loop turning while it waits; the agent's delays could not run
        // out if the test merely slept.
        ASSERT_TRUE(QTest::qWaitFor([&] { return world.status.has_value(); }, 10'000));
        EXPECT_EQ(*world.status, c.status);
        // Whatever the outcome, the agent stays its minimum lifetime.
        EXPECT_GE(world.statusAt, kQuick.minimumLifetimeMs);
        EXPECT_EQ(world.logLines(), c.logs);
        EXPECT_EQ(world.programs.size(), c.opens);
        EXPECT_EQ(world.askedIds, c.askedIds);
        // A watchdog only once something is being opened.
        EXPECT_EQ(agent.watchdogArmed(), c.opens > 0);
        // A watchdog that is armed must not have fired within this short run.
        EXPECT_FALSE(world.immediateStatus.has_value());
        // Compares neighbouring starts, so it checks four gaps after five attempts and nothing
        // after none or one.
        for (int i = 1; i < world.openTimes.size(); ++i)
            EXPECT_GE(world.openTimes[i] - world.openTimes[i - 1], kQuick.retryDelayMs) << "retry " << i;
    }
}

TEST(BackgroundAgent, StartsTheMainProgramWithTheBackgroundFlagAndVariable)
{
    AgentBundle fixture;
    ASSERT_TRUE(fixture.writeInfoPlist(QStringLiteral("app.qtz.Harrowlight")));
    World world;
    world.executable = agentIn(fixture.bundle);
    BackgroundAgent agent(world.environment(kQuick));
    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.status.has_value(); }, 10'000));
    // Has to stop the test on failure, since the lines below index the first element of each list.
    ASSERT_EQ(world.programs.size(), 1);
    // The blanks, quotes, "%" and "$" of the path are a file name, not a command line.
    EXPECT_EQ(world.programs[0], fixture.bundle + QStringLiteral("/Contents/MacOS/harrowlight"));
    EXPECT_EQ(world.arguments[0], QStringList{QStringLiteral("--harrowlight-background-agent")});
    const QProcessEnvironment& env = world.environments[0];
    EXPECT_EQ(env.value(QStringLiteral("HARROWLIGHT_BACKGROUND_LAUNCH")), QStringLiteral("1"));
    // The rest of the base environment is passed on; the start adds to it instead of beginning
    // with an empty one.
    EXPECT_EQ(env.value(QStringLiteral("HOME")), QStringLiteral("/home/someone"));
}

TEST(BackgroundAgent, TheStoreEditionsNameCarriesItsOwnIdentifier)
{
    AgentBundle fixture;
    // A bundle whose Info.plist would say otherwise, if it were read.
    ASSERT_TRUE(fixture.writeInfoPlist(QStringLiteral("app.qtz.Harrowlight")));
    World world;
    // The file name of the agent is what selects the identifier here; the folders are the same as
    // for the other agent.
    world.executable = fixture.bundle + QStringLiteral("/Contents/MacOS/HarrowlightAppStoreAgent");
    // Lets the run end at the check, with status 0, so no main program comes into play.
    world.running = true;
    BackgroundAgent agent(world.environment(kQuick));
    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.status.has_value(); }, 10'000));
    EXPECT_EQ(world.askedIds, QStringList{QStringLiteral("app.qtz.Harrowlight.appstore")});
    EXPECT_EQ(*world.status, 0);
}

TEST(BackgroundAgent, TheWatchdogEndsARunThatTakesTooLongAtOnce)
{
    AgentBundle fixture;
    ASSERT_TRUE(fixture.writeInfoPlist(QStringLiteral("app.qtz.Harrowlight")));
    World world;
    world.executable = agentIn(fixture.bundle);
    // A text for each possible attempt, though the second would come only after 30 s and the
    // watchdog fires after 300 ms.
    world.openErrors = {"e1", "e2", "e3", "e4", "e5"};
    // Retries far apart and a long minimum lifetime: only the watchdog can end this run.
    BackgroundAgent agent(world.environment({60'000, 30'000, 300, 5}));
    agent.start();
    // Polls under the lock, as exitNow writes the value under it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(world.mutex);
        return world.immediateStatus.has_value();
    }, 10'000));
    EXPECT_EQ(*world.immediateStatus, 1);
    // The ordinary exit must not have been used as well: it would have waited for the 60 s of
    // minimum lifetime.
    EXPECT_FALSE(world.status.has_value());
    const auto logs = world.logLines();
    ASSERT_FALSE(logs.empty());
    // The message has to be logged before exitNow is called: the wait above ends as soon as
    // immediateStatus is set, and the logs are read straight after it.
    EXPECT_EQ(logs.back(), (LogLine{LogLevel::Error, QStringLiteral("Timed out while opening Harrowlight")}));
    EXPECT_EQ(world.programs.size(), 1);
}

TEST(BackgroundAgent, ContainingBundleIsThreeLevelsUpAndCalledApp)
{
    // The test creates none of these paths, so the answer has to come from the text. Three levels
    // above /X.app/Contents/MacOS/agent lies /X.app, which counts. Above /opt/X.app/Contents/agent
    // it is /opt, and with the extra "sub" it is /opt/X.app/Contents: neither ends in ".app". The
    // suffix is matched with its case, needs a name before it, and the path must be absolute.
    const struct {
        const char* executable;
        std::optional<QString> bundle;
    } cases[] = {
        {"/Applications/Harrowlight.app/Contents/MacOS/harrowlight-agent", QStringLiteral("/Applications/Harrowlight.app")},
        {"/a b/it's \"x\" 100% $HOME.app/Contents/MacOS/agent", QStringLiteral("/a b/it's \"x\" 100% $HOME.app")},
        {"/X.app/Contents/MacOS/agent", QStringLiteral("/X.app")},
        {"/opt/X.app/Contents/agent", std::nullopt},
        {"/opt/X.app/Contents/MacOS/sub/agent", std::nullopt},
        {"/opt/X.APP/Contents/MacOS/agent", std::nullopt},
        {"/opt/X.apps/Contents/MacOS/agent", std::nullopt},
        {"/opt/.app/Contents/MacOS/agent", std::nullopt},
        {"/Contents/MacOS/agent", std::nullopt},
        {"relative/X.app/Contents/MacOS/agent", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hl::agent::containingBundle(QString::fromUtf8(c.executable)), c.bundle) << c.executable;
}

namespace {

// Real processes: a copy of sleep(1) under a given name in a fixture bundle.
struct Sleepers {
    QList<pid_t> children;
    // Forks and runs the program with the argument "60", so a sleeper that is left alone ends by
    // itself after a minute. It returns without waiting for exec; callers use listed() for that.
    pid_t start(const QString& program)
    {
        // Encoded before the fork, so the child has nothing left to allocate between fork and
        // exec.
        const QByteArray path = QFile::encodeName(program);
        const pid_t pid = ::fork();
        // If exec fails the child leaves through _exit, which runs none of the test program's exit
        // handlers and does not write out its copied stdio buffers a second time.
        if (pid == 0) {
            const char* argv[] = {path.constData(), "60", nullptr};
            ::execv(path.constData(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        children << pid;
        return pid;
    }
    // Also runs when an ASSERT_ leaves the test early. Waiting after the kill removes the child's
    // process entry, so it does not linger as a zombie.
    ~Sleepers()
    {
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// True once the listing shows `bundle` with `count` processes (exec may lag the fork).
bool listed(const QString& bundle, int count)
{
    // Takes a fresh listing at each poll, for up to 5 s. Path and count must match exactly; the
    // comparison of paths as text works because the fixture makes the temporary folder's path
    // canonical.
    return QTest::qWaitFor([&] {
        hl::platform::RunningApplications::Sources sources;
        sources.ownPid = 0;
        for (const auto& app : hl::platform::RunningApplications::list(sources))
            if (app.bundlePath == bundle && app.processes().size() == count)
                return true;
        return false;
    }, 5000);
}

}  // namespace

TEST(BackgroundAgent, OnlyTheMainProgramOfABundleWithThatIdCountsAsRunning)
{
    // This test looks at the real processes of the machine, so with a fixed id a Harrowlight
    // running there could be taken for the fixture's.
    const QString id = AgentBundle::uniqueIdentifier();
    AgentBundle ours(QStringLiteral("Ours.app"));
    ASSERT_TRUE(ours.writeInfoPlist(id));
    AgentBundle other(QStringLiteral("Other.app"));
    ASSERT_TRUE(other.writeInfoPlist(id + QStringLiteral(".other")));
    for (const QString& program : {ours.macos(QStringLiteral("harrowlight")), ours.macos(QStringLiteral("harrowlight-agent")),
                                   other.macos(QStringLiteral("harrowlight"))})
        ASSERT_TRUE(AgentBundle::install(QStringLiteral("/bin/sleep"), program));

    // Declared after the bundles and therefore destroyed before them: the processes are gone when
    // their temporary folders are removed. Each step below adds a process to those already
    // running.
    Sleepers sleepers;
    // Nothing of ours runs.
    EXPECT_FALSE(hl::agent::isMainProgramRunning(id));
    // An agent of the bundle (another login's, or this one) is no main program.
    sleepers.start(ours.macos(QStringLiteral("harrowlight-agent")));
    // Without this wait the check below could pass just because the new process had not reached
    // its exec yet.
    ASSERT_TRUE(listed(ours.bundle, 1));
    EXPECT_FALSE(hl::agent::isMainProgramRunning(id));
    // The main program of a bundle with another id is not ours.
    sleepers.start(other.macos(QStringLiteral("harrowlight")));
    ASSERT_TRUE(listed(other.bundle, 1));
    EXPECT_FALSE(hl::agent::isMainProgramRunning(id));
    // Our main program, beside the agent.
    sleepers.start(ours.macos(QStringLiteral("harrowlight")));
    // Two, because the agent started in the first step is still running.
    ASSERT_TRUE(listed(ours.bundle, 2));
    EXPECT_TRUE(hl::agent::isMainProgramRunning(id));
}

// The program tests run the agent with shortened delays; the shipped program keeps these.
TEST(BackgroundAgent, TheShippedDelaysAreTenSecondsTwoSecondsAndThirtyFive)
{
    const hl::agent::Timing shipped = hl::agent::Environment::system().timing;
    EXPECT_EQ(shipped.minimumLifetimeMs, 10'000);
    EXPECT_EQ(shipped.retryDelayMs, 2'000);
    EXPECT_EQ(shipped.watchdogMs, 35'000);
    // Five attempts 2 s apart take about 8 s of waiting, which stays within the 10 s lifetime and
    // well below the watchdog's 35 s. Changing one of these values means checking that relation
    // again.
    EXPECT_EQ(shipped.maxAttempts, 5);
}
