// The running-application guard: blocking logic over a listed set, and real child processes
// found in /proc, asked to quit and never killed.
#include "junk/RunningAppGuard.h"

#include "JunkTestSupport.h"

#include "core/PropertyList.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>

#include <gtest/gtest.h>

using namespace hl;

namespace {

// Leaves the start time at its default, which the last test of the group sees as 0 in
// `processes()`. Nothing here needs a live process, so the pids can be small made-up numbers.
platform::RunningApplication app(pid_t pid, std::optional<QString> id, std::optional<QString> name)
{
    platform::RunningApplication a;
    a.pid = pid;
    a.bundleIdentifier = std::move(id);
    a.localizedName = std::move(name);
    return a;
}

// Every field except the quit list is a filler, so two entries made here differ only in the
// identifiers that must not be running while they are cleaned.
JunkEntry quitting(QStringList ids)
{
    return JunkEntry(QStringLiteral("/c"), QStringLiteral("/c"), QStringLiteral("c"), Safety::Safe,
                     JunkCleanupPolicy::Permanent, false, std::nullopt, ids, std::nullopt, std::nullopt, false);
}

// Replaces the system's process listing with a fixed one while it is in scope, and counts how
// often the guard asks for it. The count is what lets a test prove that the listing was not
// consulted at all.
struct SourceGuard {
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    explicit SourceGuard(QList<platform::RunningApplication> apps)
    {
        // The lambda captures a copy of the shared pointer and not `this`, so the installed source
        // owns its counter and never points back into this object.
        auto counter = reads;
        RunningAppGuard::setSourceForTesting([apps, counter] {
            ++*counter;
            return apps;
        });
    }
    // The source is shared by the whole process. Without the reset, a later test that looks for
    // its real child would be answered from this fixed list.
    ~SourceGuard() { RunningAppGuard::setSourceForTesting({}); }
};

// An application bundle whose executable is a copy of sleep(1).
struct FixtureApp {
    // `outer` is initialised from `dir` and `executable` from `outer`, in declaration order, so
    // these three members must keep their order.
    QTemporaryDir dir;
    QString outer = dir.path() + QStringLiteral("/Outer.app");
    QString executable = outer + QStringLiteral("/Contents/MacOS/sleeper");
    explicit FixtureApp(const QString& identifier = QStringLiteral("com.example.sleeper"))
    {
        // `QFile::copy` does not create missing folders, so Contents/MacOS has to exist before the
        // copy.
        QDir().mkpath(QFileInfo(executable).absolutePath());
        QFile::copy(QStringLiteral("/bin/sleep"), executable);
        ::chmod(QFile::encodeName(executable).constData(), 0755);
        // These two values are what the listing must read back as `bundleIdentifier` and
        // `localizedName` for a process started from this bundle.
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), identifier},
                         {QStringLiteral("CFBundleName"), QStringLiteral("Sleeper")}};
        QDir().mkpath(outer + QStringLiteral("/Contents"));
        test::writeFile(outer + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(info));
    }
    // Starts the sleeper for `seconds`; with `ignoreTerm` it ignores SIGTERM (kept across exec).
    pid_t start(bool ignoreTerm, const char* seconds = "60") const
    {
        // Encoded before the fork, so that the child has no allocation left to do. In a process
        // that may have other threads, only async-signal-safe calls are sound between fork and
        // exec.
        const QByteArray path = QFile::encodeName(executable);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (ignoreTerm)
                ::signal(SIGTERM, SIG_IGN);
            // If the exec fails, the child leaves through `_exit` with 127. It must not return
            // from here, since it would then run the rest of the test as a second copy of the test
            // program.
            const char* argv[] = {path.constData(), seconds, nullptr};
            ::execv(path.constData(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        // May be -1 when the fork failed. The callers pass it through `Children::add`, which
        // ignores such a value, and then assert that it is positive.
        return pid;
    }
};

// Polls the real listing up to 100 times with 20 ms between the tries, so it gives up after about
// 2 s plus the time the listings take.
std::optional<platform::RunningApplication> findApp(pid_t pid)
{
    // exec may not have happened yet right after fork.
    for (int i = 0; i < 100; ++i) {
        for (const platform::RunningApplication& a : platform::RunningApplications::list()) {
            // Compares with each process of an application and not just with `a.pid`: a second
            // process with the same identifier is listed under the first one's entry and would
            // otherwise not be found.
            for (const platform::ProcessIdentity& p : a.processes()) {
                if (p.pid == pid)
                    return a;
            }
        }
        ::usleep(20'000);
    }
    return std::nullopt;
}

// Children a test started; whatever still runs at the end is stopped by its pid and reaped, also
// when a failed assertion ends the test first.
struct Children {
    // Holds the children that have not been reaped. A pid must leave the list as soon as it is
    // reaped, because the system may then give the number to an unrelated process, which the
    // destructor would kill.
    QList<pid_t> running;
    pid_t add(pid_t pid)
    {
        // A failed fork gives -1, and `kill(-1, SIGKILL)` would reach every process this user may
        // signal. Such a value must never get into the list.
        if (pid > 0)
            running.append(pid);
        return pid;
    }
    // The wait status of a child that has ended (reaping it), nothing while it still runs.
    std::optional<int> ended(pid_t pid)
    {
        // With WNOHANG, `waitpid` answers 0 while the child runs and -1 on an error. Both differ
        // from `pid` and come back as nothing, so a second call for a child already reaped also
        // gives nothing.
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid)
            return std::nullopt;
        running.removeOne(pid);
        return status;
    }
    // Waits for the child to end on its own and answers its wait status.
    std::optional<int> wait(pid_t pid)
    {
        // Blocks without a time limit, so it is meant for a child that has ended, is about to end
        // or has been sent SIGKILL.
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return std::nullopt;
        running.removeOne(pid);
        return status;
    }
    // Stops a child that still runs and reaps it.
    void stop(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        // SIGKILL cannot be ignored, so this blocking wait comes to an end even for a sleeper that
        // ignores SIGTERM.
        wait(pid);
    }
    // Repeats the kill and the wait here and does not call `stop()`, which would remove pids from
    // the list while the loop walks over it.
    ~Children()
    {
        for (const pid_t pid : running) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
};

}  // namespace

TEST(RunningAppGuard, EmptyQuitListIsNeverBlockedAndReadsNothing)
{
    SourceGuard source({app(1, QStringLiteral("com.a"), QStringLiteral("A"))});
    EXPECT_FALSE(RunningAppGuard::isBlocked(quitting({})));
    // An empty set handed in by the caller is taken as the answer "nothing runs". It does not fall
    // back to the source, although the source does list com.a.
    EXPECT_FALSE(RunningAppGuard::isBlocked(quitting({QStringLiteral("com.a")}), QSet<QString>{}));
    EXPECT_TRUE(RunningAppGuard::blockingApps({quitting({})}).isEmpty());
    EXPECT_EQ(source.reads->load(), 0);
    // The counterpart to the checks above: with the same source and a filled quit list the listing
    // is read, exactly once, which shows that the zero before it was not a dead counter.
    EXPECT_TRUE(RunningAppGuard::isBlocked(quitting({QStringLiteral("com.a")})));
    EXPECT_EQ(source.reads->load(), 1);
}

TEST(RunningAppGuard, BlockingAppsOnePerIdentifierSortedByName)
{
    // The identifier com.q covers com.q and com.q.helper but not com.qx, since a longer identifier
    // has to go on with a dot. Pid 13 repeats the identifier of 12 and gets no entry of its own,
    // and 14 has no identifier to match.
    SourceGuard source({
        app(10, QStringLiteral("com.q.helper"), QStringLiteral("Zed")),
        app(11, QStringLiteral("com.qx"), QStringLiteral("Not a continuation")),
        app(12, QStringLiteral("com.q"), QStringLiteral("Beta")),
        app(13, QStringLiteral("com.q"), QStringLiteral("Second instance")),
        app(14, std::nullopt, QStringLiteral("No identifier")),
        app(15, QStringLiteral("com.r"), std::nullopt),
        app(16, QStringLiteral("com.r.tool"), QStringLiteral("Beta")),
    });
    const QList<platform::RunningApplication> apps =
        RunningAppGuard::blockingApps({quitting({}), quitting({QStringLiteral("com.q")}), quitting({QStringLiteral("com.r")})});
    QList<pid_t> pids;
    for (const platform::RunningApplication& a : apps)
        pids << a.pid;
    // The nameless one sorts first; equal names keep their listing order.
    EXPECT_EQ(pids, (QList<pid_t>{15, 12, 16, 10}));
    // Four applications give three names: 15 has no name and is shown by its identifier, and the
    // two called Beta appear once.
    EXPECT_EQ(RunningAppGuard::displayNames(apps),
              (QStringList{QStringLiteral("com.r"), QStringLiteral("Beta"), QStringLiteral("Zed")}));
    // With neither a name nor an identifier there is nothing to show, whether the values are
    // missing or are present but empty, so such applications are left out.
    EXPECT_TRUE(RunningAppGuard::displayNames({app(1, std::nullopt, std::nullopt), app(2, QString(), QString())}).isEmpty());
}

TEST(RunningAppGuard, FindsARealApplicationAndQuitsItPolitely)
{
    FixtureApp fixture;
    // Declared after the fixture and therefore destroyed before it: the sleepers are stopped
    // before the temporary folder that holds their executable is removed.
    Children children;
    const pid_t pid = children.add(fixture.start(false));
    ASSERT_GT(pid, 0);
    const auto found = findApp(pid);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->bundlePath, fixture.outer);
    EXPECT_EQ(found->bundleIdentifier, QStringLiteral("com.example.sleeper"));
    EXPECT_EQ(found->localizedName, QStringLiteral("Sleeper"));
    EXPECT_TRUE(RunningAppGuard::runningBundleIDs().contains(QStringLiteral("com.example.sleeper")));
    // The quit list names com.example and the sleeper is com.example.sleeper, so the dotted
    // continuation also counts for a real process.
    EXPECT_TRUE(RunningAppGuard::isBlocked(quitting({QStringLiteral("com.example")})));

    QElapsedTimer clock;
    clock.start();
    // Nobody has reaped the child at this point, so after SIGTERM it stays behind as a zombie. The
    // empty answer therefore also shows that a zombie counts as having quit; otherwise the call
    // would run to its 8 s deadline.
    const QList<platform::RunningApplication> left = RunningAppGuard::quitAndWait({*found}, 8);
    EXPECT_TRUE(left.isEmpty());
    EXPECT_LT(clock.elapsed(), 3000);  // returns as soon as it has quit, not at the deadline
    // The wait status is still there to collect, and its signal number tells a polite request
    // (SIGTERM) from a forced end (SIGKILL).
    const std::optional<int> status = children.wait(pid);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

TEST(RunningAppGuard, ApplicationIgnoringQuitIsReportedAndNeverKilled)
{
    FixtureApp fixture;
    Children children;
    const pid_t pid = children.add(fixture.start(true));
    ASSERT_GT(pid, 0);
    const auto found = findApp(pid);
    ASSERT_TRUE(found.has_value());
    QElapsedTimer clock;
    clock.start();
    const QList<platform::RunningApplication> left = RunningAppGuard::quitAndWait({*found}, 8);
    const qint64 waited = clock.elapsed();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().pid, pid);
    // The bounds stand around the 8 s time-out: 100 ms below it for timer rounding and 1.5 s above
    // it for a slow machine.
    EXPECT_GE(waited, 7900);
    EXPECT_LE(waited, 9500);
    EXPECT_FALSE(found->isTerminated());
    EXPECT_FALSE(children.ended(pid).has_value());  // still running: never force-quit
    children.stop(pid);
    // `stop()` has also reaped the child, so its process entry is gone and the same object that
    // answered false a moment ago now answers true.
    EXPECT_TRUE(found->isTerminated());
}

// A process is identified by its pid together with its start time. With the pid alone, a number
// handed out again would let a quit request reach a stranger.
TEST(RunningAppGuard, ReusedPidIsNeverSignalled)
{
    FixtureApp fixture;
    Children children;
    const pid_t pid = children.add(fixture.start(false));
    ASSERT_GT(pid, 0);
    auto found = findApp(pid);
    ASSERT_TRUE(found.has_value());
    platform::RunningApplication impostor = *found;
    impostor.startTime += 1;  // another process under the same pid
    EXPECT_TRUE(impostor.isTerminated());
    EXPECT_FALSE(impostor.terminate());
    // A time-out of 0 is enough because the impostor already counts as terminated, so there is
    // nothing to ask and nothing to wait for.
    EXPECT_TRUE(RunningAppGuard::quitAndWait({impostor}, 0).isEmpty());
    EXPECT_FALSE(children.ended(pid).has_value());
}

TEST(RunningAppGuard, AnApplicationHasQuitOnlyWhenAllItsProcessesHave)
{
    // How the second of two processes behaves. The first one always obeys SIGTERM, so the outcome
    // of each case depends on the second.
    enum class Second { QuitsOnRequest, IgnoresThenEndsItself, IgnoresToTheEnd };
    struct Case {
        const char* name;
        Second second;
        // In seconds. The last case uses 1 so that the test need not sit through the full 8 s for
        // a sleeper that runs for 60.
        double timeout;
        bool quit;
    };
    const QList<Case> cases = {
        {"both quit on request", Second::QuitsOnRequest, 8, true},
        {"second ends on its own a little later", Second::IgnoresThenEndsItself, 8, true},
        {"second never ends within the wait", Second::IgnoresToTheEnd, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An identifier of this run only, so processes of other test runs never join in.
        const QString id = QStringLiteral("com.example.pair%1").arg(::getpid());
        FixtureApp fixture(id);
        Children children;
        const pid_t first = children.add(fixture.start(false));
        // A sleeper of 1.5 s that ignores SIGTERM outlives the request but ends well within the 8
        // s, with exit status 0.
        const pid_t second = children.add(c.second == Second::QuitsOnRequest          ? fixture.start(false)
                                          : c.second == Second::IgnoresThenEndsItself ? fixture.start(true, "1.5")
                                                                                      : fixture.start(true));
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        // Both children must have passed their exec and be listed before `blockingApps` is called.
        // Otherwise the application could be captured with one process and the wait would not
        // cover the other.
        ASSERT_TRUE(findApp(first).has_value());
        ASSERT_TRUE(findApp(second).has_value());

        const QList<platform::RunningApplication> apps = RunningAppGuard::blockingApps({quitting({id})});
        ASSERT_EQ(apps.size(), 1);
        EXPECT_EQ(apps.first().processes().size(), 2);
        const QList<platform::RunningApplication> left = RunningAppGuard::quitAndWait(apps, c.timeout);
        // Each status is collected once and kept: `ended()` reaps the child, so asking again would
        // give nothing.
        const std::optional<int> firstStatus = children.ended(first);
        const std::optional<int> secondStatus = children.ended(second);

        // The request reached both processes.
        ASSERT_TRUE(firstStatus.has_value());
        EXPECT_TRUE(WIFSIGNALED(*firstStatus) && WTERMSIG(*firstStatus) == SIGTERM);
        switch (c.second) {
        case Second::QuitsOnRequest:
            ASSERT_TRUE(secondStatus.has_value());
            EXPECT_TRUE(WIFSIGNALED(*secondStatus) && WTERMSIG(*secondStatus) == SIGTERM);
            break;
        case Second::IgnoresThenEndsItself:
            // Reported quit only once it had ended, and by itself: never forced.
            ASSERT_TRUE(secondStatus.has_value());
            // Exit status 0 means that sleep ran its time out; a forced end would show up as a
            // signal instead.
            EXPECT_TRUE(WIFEXITED(*secondStatus) && WEXITSTATUS(*secondStatus) == 0);
            break;
        case Second::IgnoresToTheEnd:
            EXPECT_FALSE(secondStatus.has_value());  // still running: never force-quit
            break;
        }
        EXPECT_EQ(left.isEmpty(), c.quit);
        if (!c.quit) {
            ASSERT_EQ(left.size(), 1);
            EXPECT_FALSE(left.first().isTerminated());
        }
    }
}

TEST(RunningAppGuard, LaterProcessesOfAnIdentifierJoinTheFirstApplication)
{
    platform::RunningApplication helper = app(21, QStringLiteral("com.q"), QStringLiteral("Helper"));
    // A start time other than the default shows that a process which joins keeps its own identity:
    // it must come out as {21, 7} and not with the start time of the first one.
    helper.startTime = 7;
    SourceGuard source({app(20, QStringLiteral("com.q"), QStringLiteral("Main")), helper,
                        app(22, QStringLiteral("com.other"), QStringLiteral("Other")),
                        app(23, QStringLiteral("com.q"), QStringLiteral("Second instance"))});
    const QList<platform::RunningApplication> apps = RunningAppGuard::blockingApps({quitting({QStringLiteral("com.q")})});
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps.first().localizedName, QStringLiteral("Main"));
    // The processes stay in listing order with the first application's own at the front. Pid 22
    // has another identifier and is missing from both the applications and the processes.
    EXPECT_EQ(apps.first().processes(), (QList<platform::ProcessIdentity>{{20, 0}, {21, 7}, {23, 0}}));
}
