// The real program on the virtual display with a tray host (trayer): background launch,
// menu-bar-only mode on close and quit, the tray's open and quit, power-off.
#include "ChildProgram.h"
#include "TrayHostFixture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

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
