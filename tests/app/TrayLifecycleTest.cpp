// The real program on the virtual display with a tray host (trayer): background launch,
// menu-bar-only mode on close and quit, the tray's open and quit, power-off.
#include "ChildProgram.h"
#include "TrayHostFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using hl::test::ChildProgram;
using hl::test::hasEvent;

namespace {

class TrayHost : public hl::test::TrayHostFixture {};

}  // namespace

TEST_F(TrayHost, BackgroundLaunchStartsHiddenInMenuBarOnlyMode)
{
    struct Case {
        const char* variable;
        QStringList arguments;
        bool hidden;
    } cases[] = {
        {"1", {}, true},
        {nullptr, {QStringLiteral("--harrowlight-background-agent")}, true},
        {"true", {}, false},
    };
    for (const Case& c : cases) {
        ChildProgram program(QStringLiteral("xcb"));
        if (c.variable)
            program.setEnvironment(QStringLiteral("HARROWLIGHT_BACKGROUND_LAUNCH"), QString::fromLatin1(c.variable));
        ASSERT_TRUE(program.start(c.arguments));
        const QByteArray state = program.command("state");
        EXPECT_TRUE(state.contains("tray=1")) << state.toStdString();
        EXPECT_TRUE(state.contains(c.hidden ? "visible=0" : "visible=1")) << state.toStdString();
        program.command("tray-quit");
        ASSERT_TRUE(program.waitForExit());
        const QStringList events = program.events();
        EXPECT_EQ(hasEvent(events, QStringLiteral("background_launch_hidden")), c.hidden);
        EXPECT_EQ(hasEvent(events, QStringLiteral("entered_menu_bar_only")), c.hidden);
        EXPECT_TRUE(hasEvent(events, QStringLiteral("application_launched"),
                             {QStringLiteral("menu_bar_enabled=true"),
                              QStringLiteral("background=") + QLatin1String(c.hidden ? "true" : "false")}));
    }
}

TEST_F(TrayHost, CloseAndQuitKeepTheProgramUntilTheTraysQuit)
{
    ChildProgram program(QStringLiteral("xcb"));
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.command("state").startsWith("state visible=1 tray=1 quitOnLastWindowClosed=0"));

    EXPECT_EQ(program.command("close"), QByteArray("closed"));
    EXPECT_TRUE(program.command("state").startsWith("state visible=0"));
    EXPECT_TRUE(program.running());

    EXPECT_EQ(program.command("tray-open"), QByteArray("open-triggered"));
    EXPECT_TRUE(program.command("state").startsWith("state visible=1"));

    EXPECT_EQ(program.command("keyboard-quit"), QByteArray("quit-requested"));
    EXPECT_TRUE(program.command("state").startsWith("state visible=0"));
    EXPECT_TRUE(program.running());

    EXPECT_EQ(program.command("tray-quit"), QByteArray("quit-triggered"));
    ASSERT_TRUE(program.waitForExit());
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList events = program.events();
    EXPECT_TRUE(hasEvent(events, QStringLiteral("termination_converted_to_menu_bar")));
    EXPECT_TRUE(hasEvent(events, QStringLiteral("main_window_requested")));
    EXPECT_TRUE(hasEvent(events, QStringLiteral("termination_allowed"),
                         {QStringLiteral("full_quit=true"), QStringLiteral("shutdown=false"),
                          QStringLiteral("menu_bar_enabled=true")}))
        << events.join(u'\n').toStdString();
}

TEST_F(TrayHost, SigtermEndsTheProgramEvenWithTheIconOn)
{
    ChildProgram program(QStringLiteral("xcb"));
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.command("state").contains("tray=1"));
    ASSERT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForExit());
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(hasEvent(program.events(), QStringLiteral("termination_allowed"),
                         {QStringLiteral("full_quit=false"), QStringLiteral("shutdown=true"),
                          QStringLiteral("menu_bar_enabled=true")}));
}

TEST_F(TrayHost, StoredOffSettingDropsTheIconAndClosingEnds)
{
    ChildProgram program(QStringLiteral("xcb"));
    program.writeDefaults("<key>menuBarIcon</key><false/>");
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.command("state").startsWith("state visible=1 tray=0 quitOnLastWindowClosed=1"));
    EXPECT_EQ(program.command("close"), QByteArray("closed"));
    ASSERT_TRUE(program.waitForExit());
    EXPECT_TRUE(hasEvent(program.events(), QStringLiteral("termination_allowed"),
                         {QStringLiteral("menu_bar_enabled=false")}));
}

namespace {

QList<int> numbers(const QByteArray& line)
{
    QList<int> out;
    for (const QByteArray& part : line.split(' ')) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (ok)
            out << value;
    }
    return out;
}

// A real pointer click on the virtual display, as a user's on the tray or the popover.
bool clickAt(int x, int y, int button = 1)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                                              QStringLiteral("click"), QString::number(button)});
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

// "key=value" of a "popover …" line.
QByteArray field(const QByteArray& line, const QByteArray& key)
{
    for (const QByteArray& part : line.split(' '))
        if (part.startsWith(key + '='))
            return part.mid(key.size() + 1);
    return {};
}

// The tray icon's place once it sits in the tray host's panel (docking follows the start by a
// moment); empty when it never does.
QList<int> dockedIcon(ChildProgram& program)
{
    QDeadlineTimer deadline(8000);
    QList<int> last;
    while (!deadline.hasExpired()) {
        const QList<int> now = numbers(program.command("tray-geometry"));
        // The same place twice in a row, with a size, away from the screen's origin.
        if (now.size() == 4 && now == last && now[2] > 0 && (now[0] > 0 || now[1] > 0))
            return now;
        last = now;
        QThread::msleep(250);
    }
    return {};
}

// The program's answer to `command` once `wanted` takes it (what a click or a switch changes
// reaches the program's window a moment later, longer on a busy machine); the last answer when
// none does within `timeoutMs`.
QByteArray answerOnce(ChildProgram& program, const QByteArray& command, const std::function<bool(const QByteArray&)>& wanted,
                      int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray answer = program.command(command);
    while (!wanted(answer) && !deadline.hasExpired()) {
        QThread::msleep(50);
        answer = program.command(command);
    }
    return answer;
}

bool waitForPopover(ChildProgram& program, bool visible)
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (field(program.command("popover"), "visible") == (visible ? "1" : "0"))
            return true;
        QThread::msleep(100);
    }
    return false;
}

}  // namespace

TEST(TrayHostLate, ABackgroundLaunchWaitsForTheTrayHostAndShowsTheWindowWithoutOne)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    const QString trayerProgram = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayerProgram.isEmpty())
        GTEST_SKIP() << "trayer is not installed (scripts/setup.sh installs it)";

    // The tray host comes 3 s after the program: the window stays hidden and the icon docks.
    {
        ChildProgram program(QStringLiteral("xcb"));
        program.setEnvironment(QStringLiteral("HARROWLIGHT_BACKGROUND_LAUNCH"), QStringLiteral("1"));
        ASSERT_TRUE(program.start());
        EXPECT_TRUE(program.command("state").startsWith("state visible=0"));
        QThread::msleep(3000);
        QProcess trayer;
        ASSERT_TRUE(hl::test::startTrayer(trayer, trayerProgram));
        ASSERT_TRUE(program.waitForEvent(QStringLiteral("background_launch_hidden"), 8000));
        const QByteArray state = answerOnce(program, "state", [](const QByteArray& answer) {
            return answer.startsWith("state visible=0 tray=1 quitOnLastWindowClosed=0");
        });
        EXPECT_TRUE(state.startsWith("state visible=0 tray=1 quitOnLastWindowClosed=0")) << state.toStdString();
        // The icon docks in the panel a moment after it is shown.
        EXPECT_EQ(numbers(answerOnce(program, "tray-geometry", [](const QByteArray& answer) {
                      return numbers(answer).value(2, 0) > 0;
                  })).value(2, 0) > 0,
                  true);
        EXPECT_FALSE(hasEvent(program.events(), QStringLiteral("tray_host_unavailable")));
        program.command("tray-quit");
        EXPECT_TRUE(program.waitForExit());
        hl::test::stopTrayer(trayer);
    }
    // None comes within 10 s: the window shows, and closing it ends the program.
    {
        ChildProgram program(QStringLiteral("xcb"));
        program.setEnvironment(QStringLiteral("HARROWLIGHT_BACKGROUND_LAUNCH"), QStringLiteral("1"));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(program.start());
        EXPECT_TRUE(program.command("state").startsWith("state visible=0"));
        ASSERT_TRUE(program.waitForEvent(QStringLiteral("tray_host_unavailable"), 14000));
        EXPECT_GE(clock.elapsed(), 9500);
        EXPECT_TRUE(program.command("state").startsWith("state visible=1 tray=0 quitOnLastWindowClosed=1"));
        EXPECT_EQ(program.command("close"), QByteArray("closed"));
        EXPECT_TRUE(program.waitForExit());
    }
}

TEST_F(TrayHost, LeftClickOpensThePopoverAtTheIconAndAClickOutsideClosesIt)
{
    ChildProgram program(QStringLiteral("xcb"));
    program.writeDefaults("<key>appLanguage</key><string>zh-Hans</string>");
    ASSERT_TRUE(program.start());
    const QList<int> icon = dockedIcon(program);
    ASSERT_EQ(icon.size(), 4);
    EXPECT_EQ(program.command("popover"), program.command("popover"));  // stable while closed
    EXPECT_EQ(field(program.command("popover"), "ticking"), "0");

    ASSERT_TRUE(clickAt(icon[0] + icon[2] / 2, icon[1] + icon[3] / 2));
    ASSERT_TRUE(waitForPopover(program, true));
    const QByteArray open = program.command("popover");
    EXPECT_EQ(field(open, "w"), "300");
    // Under the icon, centred on it as far as the screen allows.
    const int x = field(open, "x").toInt();
    const int y = field(open, "y").toInt();
    EXPECT_EQ(y, icon[1] + icon[3] + 4);
    EXPECT_LE(x, icon[0] + icon[2] / 2);
    EXPECT_GE(x + 300, icon[0] + icon[2] / 2);
    EXPECT_EQ(field(open, "ticking"), "1");  // the gauges sample while it is shown

    // A click elsewhere on the screen closes it, and the sampling stops.
    ASSERT_TRUE(clickAt(200, 600));
    ASSERT_TRUE(waitForPopover(program, false));
    EXPECT_EQ(field(program.command("popover"), "ticking"), "0");

    // Open again, then a second click on the icon closes it once.
    ASSERT_TRUE(clickAt(icon[0] + icon[2] / 2, icon[1] + icon[3] / 2));
    ASSERT_TRUE(waitForPopover(program, true));
    ASSERT_TRUE(clickAt(icon[0] + icon[2] / 2, icon[1] + icon[3] / 2));
    ASSERT_TRUE(waitForPopover(program, false));
    QThread::msleep(500);
    EXPECT_EQ(field(program.command("popover"), "visible"), "0");

    // A right click while it is shown closes it and opens the menu.
    ASSERT_TRUE(clickAt(icon[0] + icon[2] / 2, icon[1] + icon[3] / 2));
    ASSERT_TRUE(waitForPopover(program, true));
    ASSERT_TRUE(clickAt(icon[0] + icon[2] / 2, icon[1] + icon[3] / 2, 3));
    ASSERT_TRUE(waitForPopover(program, false));
    EXPECT_EQ(answerOnce(program, "menu-state", [](const QByteArray& answer) { return answer == "menu visible=1"; }),
              QByteArray("menu visible=1"));
    // A click elsewhere closes the menu; until it has gone, it holds the pointer.
    ASSERT_TRUE(clickAt(200, 600));
    ASSERT_EQ(answerOnce(program, "menu-state", [](const QByteArray& answer) { return answer == "menu visible=0"; }),
              QByteArray("menu visible=0"));

    // Switching the icon off while the popover is shown closes it and removes the icon.
    ASSERT_TRUE(clickAt(icon[0] + icon[2] / 2, icon[1] + icon[3] / 2));
    ASSERT_TRUE(waitForPopover(program, true));
    EXPECT_EQ(program.command("menubar-icon off"), QByteArray("menubar-icon-set"));
    EXPECT_EQ(field(program.command("popover"), "visible"), "0");
    EXPECT_EQ(field(program.command("popover"), "ticking"), "0");
    EXPECT_TRUE(program.command("state").contains("tray=0"));
    EXPECT_EQ(program.command("menubar-icon on"), QByteArray("menubar-icon-set"));
    EXPECT_TRUE(answerOnce(program, "state", [](const QByteArray& answer) { return answer.contains("tray=1"); }).contains("tray=1"));
    program.command("tray-quit");
    EXPECT_TRUE(program.waitForExit());
}

TEST_F(TrayHost, QuickCleanFromThePopoverCleansTheHomeForGood)
{
    ChildProgram program(QStringLiteral("xcb"));
    program.writeDefaults("<key>appLanguage</key><string>zh-Hans</string>");
    const QString home = program.home();
    auto write = [&](const QString& relative, qint64 bytes) {
        QDir().mkpath(QFileInfo(home + u'/' + relative).path());
        QFile f(home + u'/' + relative);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(bytes, 'j'));
    };
    write(QStringLiteral("Library/Caches/org.example.viewer/cache.db"), 6'000'000);
    write(QStringLiteral("Library/Logs/viewer.log"), 300'000);
    write(QStringLiteral("Documents/keep.txt"), 1000);
    ASSERT_TRUE(program.start());
    const QList<int> icon = dockedIcon(program);
    ASSERT_EQ(icon.size(), 4);
    ASSERT_TRUE(clickAt(icon[0] + icon[2] / 2, icon[1] + icon[3] / 2));
    ASSERT_TRUE(waitForPopover(program, true));
    // The estimate of the home lands in the figure.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && field(program.command("popover"), "bytes").toLongLong() < 5'000'000)
        QThread::msleep(200);
    ASSERT_GE(field(program.command("popover"), "bytes").toLongLong(), 5'000'000);
    const QString shots = QStringLiteral(HL_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    EXPECT_EQ(program.command("popover-save " + QFile::encodeName(shots + QStringLiteral("/tray-popover-figure.png"))), "saved");

    const QList<int> button = numbers(program.command("popover-item cleanButton"));
    ASSERT_EQ(button.size(), 4);
    ASSERT_TRUE(clickAt(button[0] + button[2] / 2, button[1] + button[3] / 2));
    deadline = QDeadlineTimer(10000);
    while (!deadline.hasExpired() && field(program.command("popover"), "result") != "cleaned")
        QThread::msleep(200);
    ASSERT_EQ(field(program.command("popover"), "result"), "cleaned");
    EXPECT_EQ(program.command("popover-save " + QFile::encodeName(shots + QStringLiteral("/tray-popover-cleaned.png"))), "saved");

    // On disk: the junk is gone for good, the document stays, nothing went to the Trash.
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/Library/Caches/org.example.viewer/cache.db")));
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/Library/Logs/viewer.log")));
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Documents/keep.txt")));
    EXPECT_TRUE(QDir(home + QStringLiteral("/.local/share/Trash/files")).isEmpty());
    // One activity record with what went.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {home + QStringLiteral("/Library/Application Support/Harrowlight-Ostra/activity.sqlite"),
                                             QStringLiteral("select type, title, status, paths from activity_log")});
    ASSERT_TRUE(sqlite.waitForFinished(5000));
    const QStringList records = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().split(u'\n');
    ASSERT_EQ(records.size(), 1) << records.join(u'\n').toStdString();
    EXPECT_TRUE(records[0].startsWith(QStringLiteral("清理|菜单栏一键清理|已完成|"))) << records[0].toStdString();
    EXPECT_TRUE(records[0].contains(QStringLiteral("org.example.viewer")));
    EXPECT_TRUE(hasEvent(program.events(), QStringLiteral("menu_bar_cleanup_completed")));

    // Closed, the outcome goes; opened again, the clean row is back.
    ASSERT_TRUE(clickAt(200, 600));
    ASSERT_TRUE(waitForPopover(program, false));
    EXPECT_EQ(field(program.command("popover"), "result"), "none");
    program.command("tray-quit");
    EXPECT_TRUE(program.waitForExit());
}
