// The delegate's decisions in process: background markers, menu-bar setting, first-run
// defaults, closing and quitting, background hiding, and the SIGTERM watch.
#include "AppDelegate.h"
#include "QueuedCalls.h"
#include "ChildProgram.h"
#include "TestHome.h"
#include "PowerOffWatcher.h"
#include "shell/AppState.h"
#include "tests/shell/ShellTestSupport.h"
#include "SingleInstance.h"
#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace hl;

namespace {

// The events written to the run's diagnostic log since construction.
class LogMark {
public:
    // Flushes first: events still waiting to be written would otherwise land behind the offset and
    // be taken for new ones. A file that does not exist yet has size 0, so reading then begins at
    // its start.
    LogMark()
    {
        DiagnosticLog::store().flush();
        m_offset = QFile(path()).size();
    }
    // The offset does not move, so each call returns everything since construction, including what
    // an earlier call already returned. An unreadable log gives an empty list.
    QStringList events() const
    {
        DiagnosticLog::store().flush();
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(m_offset);
        // logEvents takes the path of a file, so the part behind the offset is copied into one of
        // its own. The folder goes away with the copy when this method returns.
        QTemporaryDir dir;
        const QString copy = dir.path() + QStringLiteral("/tail.log");
        QFile out(copy);
        out.open(QIODevice::WriteOnly);
        out.write(f.readAll());
        out.close();
        // The copy was closed above, so its buffered bytes are on file before it is read back.
        return test::logEvents(copy);
    }

private:
    static QString path() { return DiagnosticLog::store().currentFilePath(); }
    // In bytes from the start of the log file.
    qint64 m_offset = 0;
};

// The order of the members matters: the defaults file lies in dir and the delegate is built on the
// defaults, so they are constructed in this order and destroyed in reverse. Each fixture begins
// with an empty defaults file, as on a first run.
struct Fixture {
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.path() + QStringLiteral("/defaults.plist")};
    AppDelegate delegate{defaults};
    bool tray = true;
    Fixture()
    {
        // The delegate gets a function instead of a value, so a test can change tray later and the
        // next question sees the change.
        delegate.setTrayAvailability([this] { return tray; });
        delegate.setCreatesMenuBar(false);
    }
};

}  // namespace

TEST(AppDelegate, BackgroundMarkers)
{
    // Both markers are matched as a whole: an argument with "=1" appended does not count, and
    // neither does a variable that merely reads like a yes or a one, such as "true", "01" or " 1".
    struct Case {
        QStringList arguments;
        QByteArray variable;
        bool argument, environment;
    } cases[] = {
        {{QStringLiteral("harrowlight")}, QByteArray(), false, false},
        {{QStringLiteral("harrowlight"), QStringLiteral("--harrowlight-background-agent")}, QByteArray(), true, false},
        {{QStringLiteral("harrowlight"), QStringLiteral("--harrowlight-background-agent=1")}, QByteArray(), false, false},
        {{QStringLiteral("harrowlight")}, QByteArrayLiteral("1"), false, true},
        {{QStringLiteral("harrowlight")}, QByteArrayLiteral("true"), false, false},
        {{QStringLiteral("harrowlight")}, QByteArrayLiteral("01"), false, false},
        {{QStringLiteral("harrowlight")}, QByteArrayLiteral(" 1"), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppDelegate::isBackgroundArgument(c.arguments), c.argument) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(AppDelegate::isBackgroundEnvironment(c.variable), c.environment) << c.variable.toStdString();
    }
}

TEST(AppDelegate, MenuBarSettingAbsentOrNotABoolCountsAsOn)
{
    Fixture f;
    EXPECT_TRUE(f.delegate.menuBarEnabled());
    // A text is not interpreted, whatever it says; only a stored bool can switch the icon off.
    f.defaults.setValue(QStringLiteral("menuBarIcon"), QStringLiteral("no"));
    EXPECT_TRUE(f.delegate.menuBarEnabled());
    // The integer 0 is no bool either, although QVariant would convert it to false. The type has
    // to be checked before the value.
    f.defaults.setValue(QStringLiteral("menuBarIcon"), 0);
    EXPECT_TRUE(f.delegate.menuBarEnabled());
    f.defaults.setValue(QStringLiteral("menuBarIcon"), false);
    EXPECT_FALSE(f.delegate.menuBarEnabled());
    f.defaults.setValue(QStringLiteral("menuBarIcon"), true);
    EXPECT_TRUE(f.delegate.menuBarEnabled());
    // No tray host: a hidden window could not come back, so the icon counts as off.
    f.tray = false;
    EXPECT_FALSE(f.delegate.menuBarEnabled());
}

TEST(AppDelegate, FirstRunDefaultsNeverOverwriteTheUsersChoice)
{
    {
        Fixture f;
        // No registration function was set on this delegate, so just the menu-bar half of the
        // first-run defaults can be completed. Each half has its own marker for that reason.
        f.delegate.applicationDidFinishLaunching({}, {});
        EXPECT_EQ(f.defaults.value(QStringLiteral("menuBarIcon")), QVariant(true));
        EXPECT_EQ(f.defaults.value(QStringLiteral("didInitMenuBarDefault")), QVariant(true));
        // No login-item registration available: tried again at the next launch.
        EXPECT_FALSE(f.defaults.contains(QStringLiteral("didInitDefaults")));
    }
    {
        Fixture f;
        // Stands for a choice made before the first-run step: the step may set its marker but must
        // leave this value as it is.
        f.defaults.setValue(QStringLiteral("menuBarIcon"), false);
        int registrations = 0;
        // Reports success, and that is what allows didInitDefaults to be written below.
        f.delegate.setLoginItemRegistration([&] {
            ++registrations;
            return true;
        });
        f.delegate.applicationDidFinishLaunching({}, {});
        EXPECT_EQ(f.defaults.value(QStringLiteral("menuBarIcon")), QVariant(false));
        EXPECT_EQ(f.defaults.value(QStringLiteral("didInitDefaults")), QVariant(true));
        EXPECT_EQ(registrations, 1);
        EXPECT_FALSE(f.delegate.menuBarEnabled());
    }
    {
        Fixture f;
        // Both markers are set, as after an earlier complete first run.
        f.defaults.setValue(QStringLiteral("didInitDefaults"), true);
        f.defaults.setValue(QStringLiteral("didInitMenuBarDefault"), true);
        bool asked = false;
        // Notes that it was called and returns true in the same expression.
        f.delegate.setLoginItemRegistration([&] { return asked = true; });
        f.delegate.applicationDidFinishLaunching({}, {});
        EXPECT_FALSE(asked);
        // Already initialised: an absent setting stays absent (and still counts as on).
        EXPECT_FALSE(f.defaults.contains(QStringLiteral("menuBarIcon")));
    }
}

TEST(AppDelegate, LaunchEventCarriesTheMarkers)
{
    // Made before the launch, so that the launch event falls behind its offset.
    LogMark mark;
    Fixture f;
    f.defaults.setValue(QStringLiteral("menuBarIcon"), false);
    // The marker comes through the variable alone, which suffices for a background launch; the
    // event reports the two sources separately.
    f.delegate.applicationDidFinishLaunching({QStringLiteral("x")}, QByteArrayLiteral("1"));
    EXPECT_TRUE(f.delegate.launchedInBackground());
    EXPECT_TRUE(test::hasEvent(mark.events(), QStringLiteral("application_launched"),
                               {QStringLiteral("background=true"), QStringLiteral("background_argument=false"),
                                QStringLiteral("background_environment=true"), QStringLiteral("channel=direct_xq"),
                                QStringLiteral("menu_bar_enabled=false")}));
}

TEST(AppDelegate, BackgroundLaunchStaysHiddenOnlyWithTheIcon)
{
    {
        LogMark mark;
        Fixture f;
        f.delegate.applicationDidFinishLaunching({QStringLiteral("--harrowlight-background-agent")}, {});
        // Declared after the fixture, so the window is destroyed before the delegate that was
        // given it.
        QWindow window;
        // Handing over the window is the moment at which the delegate shows it or keeps it hidden;
        // the launch call before it has only settled the mode.
        f.delegate.setMainWindow(&window);
        EXPECT_FALSE(window.isVisible());
        const QStringList events = mark.events();
        EXPECT_TRUE(test::hasEvent(events, QStringLiteral("background_launch_hidden")));
        EXPECT_TRUE(test::hasEvent(events, QStringLiteral("entered_menu_bar_only")));
        EXPECT_TRUE(f.delegate.launchedInBackground());
        // An explicit request ends the background state for good: the window appears and
        // launchedInBackground() turns false.
        f.delegate.showMainWindow();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(f.delegate.launchedInBackground());
        EXPECT_TRUE(test::hasEvent(mark.events(), QStringLiteral("main_window_requested")));
    }
    {
        LogMark mark;
        Fixture f;
        // Without the icon there would be no way to bring a hidden window back, so the marker is
        // overruled and the window is shown.
        f.defaults.setValue(QStringLiteral("menuBarIcon"), false);
        f.delegate.applicationDidFinishLaunching({QStringLiteral("--harrowlight-background-agent")}, {});
        QWindow window;
        f.delegate.setMainWindow(&window);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(test::hasEvent(mark.events(), QStringLiteral("background_launch_hidden")));
    }
}

TEST(AppDelegate, BackgroundLaunchWaitsForALateTrayHost)
{
    struct Case {
        const char* name;
        // Measured from the setting of the window. 300 ms lies well inside the 1200 ms wait set
        // below.
        int hostAfterMs;  // -1: none comes
        bool shown;
        const char* event;
    };
    const Case cases[] = {
        {"host comes within the wait", 300, false, "background_launch_hidden"},
        {"no host within the wait", -1, true, "tray_host_unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogMark mark;
        Fixture f;
        f.tray = false;
        // Shortened so that the case without a host is over in little more than a second; it has
        // to stay above the 300 ms of the other case.
        f.delegate.setTrayHostWait(1200);
        f.delegate.applicationDidFinishLaunching({QStringLiteral("--harrowlight-background-agent")}, {});
        QWindow window;
        f.delegate.setMainWindow(&window);
        // While the question is open the window stays hidden in both cases, so a late host does
        // not make it flash up and vanish.
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(f.delegate.waitingForTrayHost());
        if (c.hostAfterMs >= 0)
            QTimer::singleShot(c.hostAfterMs, [&f] { f.tray = true; });
        // This wait also runs the event loop in which the timer above fires. Its 5 s leave room
        // beyond the 1200 ms after which the delegate gives up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.delegate.waitingForTrayHost(); }, 5000));
        EXPECT_EQ(window.isVisible(), c.shown);
        EXPECT_TRUE(test::hasEvent(mark.events(), QLatin1String(c.event)));
        // Follows the outcome: a window shown for want of a host may end the program when it
        // closes, whereas a hidden one must leave it running.
        EXPECT_EQ(QGuiApplication::quitOnLastWindowClosed(), c.shown);
    }
    // Showing the window during the wait ends it.
    Fixture f;
    // Stays false to the end, so it is the call of showMainWindow and not a host that finishes the
    // wait.
    f.tray = false;
    f.delegate.applicationDidFinishLaunching({QStringLiteral("--harrowlight-background-agent")}, {});
    QWindow window;
    f.delegate.setMainWindow(&window);
    f.delegate.showMainWindow();
    EXPECT_FALSE(f.delegate.waitingForTrayHost());
    EXPECT_TRUE(window.isVisible());
}

TEST(AppDelegate, ClosingTheWindowHidesItWhileTheIconIsOn)
{
    LogMark mark;
    Fixture f;
    f.delegate.applicationDidFinishLaunching({}, {});
    // With the icon on, the program has to survive without a visible window.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    QWindow window;
    f.delegate.setMainWindow(&window);
    ASSERT_TRUE(window.isVisible());
    // false means that the close was refused; the delegate hides the window instead, which keeps
    // it usable for showMainWindow below.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(test::hasEvent(mark.events(), QStringLiteral("entered_menu_bar_only")));

    // The same window comes back.
    f.delegate.showMainWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(f.delegate.mainWindow(), &window);

    // Icon switched off: closing really closes, and the program may end after its last window.
    f.defaults.setValue(QStringLiteral("menuBarIcon"), false);
    // No call to the delegate comes between the change of the setting and this check, so the
    // delegate has to follow the defaults by itself.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(f.delegate.windowShouldClose());
    // The flag belongs to the application object that the tests of this process share. Left at
    // true, closing the last window in a later test could end the run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

TEST(AppDelegate, TerminationPolicy)
{
    // A quit is turned into hiding just when the icon is on and neither a full quit nor a shutdown
    // was announced; either announcement is enough to let it through.
    struct Case {
        bool menuBar, fullQuit, shutdown, allowed;
        const char* event;
    } cases[] = {
        {true, false, false, false, "termination_converted_to_menu_bar"},
        {false, false, false, true, "termination_allowed"},
        {true, true, false, true, "termination_allowed"},
        {true, false, true, true, "termination_allowed"},
    };
    for (const Case& c : cases) {
        LogMark mark;
        Fixture f;
        f.defaults.setValue(QStringLiteral("menuBarIcon"), c.menuBar);
        // The announcements have to come before applicationShouldTerminate, which decides from
        // what it has been told up to then.
        if (c.fullQuit)
            f.delegate.updaterWillRestart();
        if (c.shutdown)
            f.delegate.systemWillPowerOff();
        EXPECT_EQ(f.delegate.applicationShouldTerminate(), c.allowed);
        const QStringList events = mark.events();
        if (c.allowed) {
            // Writes a bool the way the log's fields spell it.
            auto b = [](bool v) { return QString::fromLatin1(v ? "true" : "false"); };
            EXPECT_TRUE(test::hasEvent(events, QStringLiteral("termination_allowed"),
                                       {QStringLiteral("full_quit=") + b(c.fullQuit),
                                        QStringLiteral("shutdown=") + b(c.shutdown),
                                        QStringLiteral("menu_bar_enabled=") + b(c.menuBar)}))
                << events.join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(test::hasEvent(events, QString::fromLatin1(c.event)));
            // A refused quit ends in the same state as closing the window, so it leaves the same
            // event.
            EXPECT_TRUE(test::hasEvent(events, QStringLiteral("entered_menu_bar_only")));
        }
        if (c.shutdown) {
            EXPECT_TRUE(test::hasEvent(events, QStringLiteral("system_power_off_requested")));
        }
        if (c.fullQuit) {
            EXPECT_TRUE(test::hasEvent(events, QStringLiteral("updater_restart_requested")));
        }
    }
}

TEST(AppDelegate, QuitEventIsRefusedWhileTheIconIsOn)
{
    Fixture f;
    f.delegate.applicationDidFinishLaunching({}, {});
    // The filter sees the quit request before the application acts on it.
    QEvent quit(QEvent::Quit);
    // true from an event filter stops the event here, so the application does not get to act on
    // it.
    EXPECT_TRUE(f.delegate.eventFilter(QCoreApplication::instance(), &quit));
    // A QEvent starts out accepted, so this shows that the filter refused it explicitly and did
    // not merely swallow it.
    EXPECT_FALSE(quit.isAccepted());
}

TEST(PowerOffWatcher, SigtermArrivesOnTheMainThread)
{
    PowerOffWatcher watcher;
    // Must stop the test on failure: with no handler in place the SIGTERM raised below would end
    // the whole test program.
    ASSERT_TRUE(watcher.isActive());
    QSignalSpy spy(&watcher, &PowerOffWatcher::terminationRequested);
    ASSERT_EQ(::raise(SIGTERM), 0);
    // wait() succeeds only for a signal emitted while it runs, so this also shows that the notice
    // comes through the event loop and not from within raise().
    EXPECT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.count(), 1);
}

TEST(SingleInstance, PeerUidOfAConnectedSocketIsOurs)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends were made by this process, so the peer's user is its own. The comparison is made
    // in long long because a user id is unsigned, and the -1 for failure has to stay distinct from
    // every id.
    EXPECT_EQ(peerUid(pair[0]), static_cast<long long>(::geteuid()));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(peerUid(-1), -1);
}

// A Unix socket bound at `path` (listening when asked), as a run of the program leaves it.
static int boundSocket(const QString& path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Cuts off a path that is too long for the array and still ends it with a zero.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || (listening && ::listen(fd, 4) != 0)) {
        // Reached for a failure at any of the three steps; the descriptor exists only if socket()
        // succeeded.
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // From here on the caller owns the descriptor. Closing it does not remove the socket file.
    return fd;
}

TEST(SingleInstance, LeftoverSocketIsReplacedAndForeignFilesAreLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.sock");
    {
        // A socket file that nobody serves any more, as a crashed run leaves it.
        const int fd = boundSocket(path, false);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // Confirms the starting point: closing a bound Unix socket leaves its file behind, and a
        // new bind to that path would fail until the file is gone.
        ASSERT_TRUE(QFile::exists(path));
    }
    SingleInstance first(path);
    // Nobody answers at the leftover socket, so the claim may replace it and take the role.
    EXPECT_EQ(first.claim(), SingleInstance::Role::Primary);

    const QString plain = dir.path() + QStringLiteral("/plain");
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SingleInstance second(plain);
    // An ordinary file in the way is neither removed nor taken for another instance: the program
    // runs on its own, without the single-instance service.
    EXPECT_EQ(second.claim(), SingleInstance::Role::Standalone);
    EXPECT_TRUE(QFile::exists(plain));
}

TEST(SingleInstance, ALiveInstanceThatHasNotAnsweredYetKeepsItsSocket)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.sock");
    // Listening, but its event loop has not run yet (a first start still loading its window).
    const int fd = boundSocket(path, true);
    ASSERT_GE(fd, 0);
    // Kept for the inode number: a socket that was removed and bound again would have the same
    // path but would be a different file.
    struct stat before{};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);

    SingleInstance second(path);
    // The kernel completes a connection to a listening socket by putting it into the queue,
    // without an accept() on the other side. That is enough to know that somebody is there, so a
    // slow answer must not be read as a dead instance.
    EXPECT_EQ(second.claim(), SingleInstance::Role::Secondary);
    struct stat after{};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the running instance's socket was replaced";

    // The request waits for it in the queue.
    const int peer = ::accept(fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // Filled with zeros and larger than the message, so the text built from it below ends after
    // the bytes that were read.
    char buffer[16] = {};
    // Six letters and the line end make 7 bytes.
    EXPECT_EQ(::read(peer, buffer, sizeof buffer), 7);
    EXPECT_EQ(QByteArray(buffer), QByteArrayLiteral("reopen\n"));
    ::close(peer);
    ::close(fd);
}

TEST(SingleInstance, DefaultPathIsPerUserAndPerHome)
{
    const QString path = SingleInstance::defaultSocketPath();
    EXPECT_TRUE(path.contains(QStringLiteral("harrowlight-%1-").arg(::geteuid()))) << path.toStdString();
    // A Unix socket address has room for little more than a hundred bytes of path (108 on Linux),
    // so the default has to stay short whatever the home folder's path is.
    EXPECT_LT(QFile::encodeName(path).size(), 100);
    const QString before = path;
    UserPaths::overrideHomeForTesting(QStringLiteral("/tmp/another-home"));
    // The same user with another home gets another socket, so the two runs do not take each other
    // for the running instance.
    EXPECT_NE(SingleInstance::defaultSocketPath(), before);
    // The override holds for the whole process; without this the tests that follow would work with
    // the made-up home.
    UserPaths::overrideHomeForTesting(test::runHome());
}

TEST(AppDelegate, ShowingTheWindowRefreshesTheOverviewOnlyWhenItIsShown)
{
    for (const Screen shown : {Screen::overview, Screen::scan}) {
        // Shared with the services below, so the test can still see the calls after the services
        // have been moved into the state.
        auto estimates = std::make_shared<test::FakeJunkEstimates>();
        AppStateServices services;
        services.junkEstimates = estimates;
        // Together with the app count below, this keeps the real disk and the installed programs
        // out of the test.
        services.overview.readDisk = [] { return std::optional<DiskInfo>(); };
        services.overview.countInstalledApps = [] { return 0; };
        AppState app(std::move(services));
        if (shown != Screen::overview)
            app.go(shown);
        // Building the state and changing the screen must not ask for estimates, or the counts
        // below would not belong to showMainWindow.
        ASSERT_TRUE(estimates->calls.empty());
        Fixture f;
        QWindow window;
        f.delegate.setMainWindow(&window);
        // Set up before the window is shown, so that the call queued by showMainWindow is counted.
        test::QueuedCalls later(&f.delegate);
        f.delegate.showMainWindow();
        // The refresh runs after showMainWindow returns, as a call queued to the delegate.
        EXPECT_TRUE(estimates->calls.empty());
        // Required for both screens: the call is queued either way, and the screen decides when it
        // runs. For the scan screen this also makes the 0 below meaningful, as the call has then
        // really been made.
        ASSERT_TRUE(later.waitUntilTaken(1));
        EXPECT_EQ(estimates->calls.size(), shown == Screen::overview ? 1u : 0u);
        if (!estimates->calls.empty()) {
            // Showing the window asks for an ordinary refresh, not a forced one.
            EXPECT_FALSE(estimates->calls.front().force);
            estimates->finish(0, 5);
        }
    }
}
