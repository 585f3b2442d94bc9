// The real program as a child process without a display or tray: single instance, SIGTERM,
// and a background launch where no tray could bring the window back.
#include "ChildProgram.h"

#include <gtest/gtest.h>

#include <csignal>

using hl::test::ChildProgram;
using hl::test::hasEvent;

TEST(AppLifecycle, SecondStartShowsTheRunningWindowAndEnds)
{
    ChildProgram program;
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.runSecondCopy(), 0);
    ASSERT_TRUE(program.waitForEvent(QStringLiteral("main_window_requested")));
    EXPECT_TRUE(program.running());
    // Only the first copy launched.
    EXPECT_EQ(program.events().filter(QStringLiteral("application_launched")).size(), 1);
}

TEST(AppLifecycle, SigtermCountsAsPowerOff)
{
    ChildProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForExit());
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList events = program.events();
    EXPECT_TRUE(hasEvent(events, QStringLiteral("system_power_off_requested")));
    EXPECT_TRUE(hasEvent(events, QStringLiteral("termination_allowed"), {QStringLiteral("shutdown=true")}))
        << events.join(u'\n').toStdString();
}

TEST(AppLifecycle, WithoutATrayABackgroundLaunchShowsTheWindow)
{
    ChildProgram program;
    program.setEnvironment(QStringLiteral("HARROWLIGHT_BACKGROUND_LAUNCH"), QStringLiteral("1"));
    // The wait for a tray host, shortened from the program's 10 s.
    program.setEnvironment(QStringLiteral("HL_TEST_TRAY_WAIT_MS"), QStringLiteral("600"));
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.command("state").startsWith("state visible=0"));
    ASSERT_TRUE(program.waitForEvent(QStringLiteral("tray_host_unavailable")));
    EXPECT_TRUE(program.command("state").startsWith("state visible=1"));
    const QStringList events = program.events();
    EXPECT_TRUE(hasEvent(events, QStringLiteral("application_launched"),
                         {QStringLiteral("background=true"), QStringLiteral("menu_bar_enabled=false")}));
    EXPECT_TRUE(hasEvent(events, QStringLiteral("tray_host_wait_started"), {QStringLiteral("timeout_ms=600")}));
    EXPECT_FALSE(hasEvent(events, QStringLiteral("background_launch_hidden")));
    // Closing ends the program: nothing could show the window again.
    EXPECT_EQ(program.command("close"), QByteArray("closed"));
    ASSERT_TRUE(program.waitForExit());
    EXPECT_TRUE(hasEvent(program.events(), QStringLiteral("termination_allowed"),
                         {QStringLiteral("menu_bar_enabled=false"), QStringLiteral("full_quit=false")}));
}

TEST(AppLifecycle, AStartDuringAQuitBecomesTheMainInstance)
{
    ChildProgram program;
    // Its junk estimate is a long walk (600 items of 1 s) that is still running at the quit.
    program.setEnvironment(QStringLiteral("HL_TEST_JUNK_ESTIMATE_ITEM_MS"), QStringLiteral("1000"));
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForEvent(QStringLiteral("overview_refresh_started")));
    ASSERT_EQ(program.command("keyboard-quit"), QByteArray("quit-requested"));

    // Started while the first one is on its way out: it must not take the silence of a
    // closing program for a running one and end with nothing running.
    ChildProgram second(program);
    ASSERT_TRUE(second.start()) << "the start during the quit did not run";
    // The estimate stopped at its next item: the quit did not wait out the walk.
    ASSERT_TRUE(program.waitForExit(8000));
    EXPECT_EQ(program.exitCode(), 0);

    // It is the main instance now: a third start hands over to it and ends.
    EXPECT_EQ(second.runSecondCopy(), 0);
    EXPECT_TRUE(second.waitForEvent(QStringLiteral("main_window_requested")));
    EXPECT_TRUE(second.running());
    EXPECT_EQ(second.events().filter(QStringLiteral("application_launched")).size(), 2);
}

// The program is not dumpable: another program of the same user can neither attach to it nor
// read its memory, so none can speak to the root helper through it.
TEST(AppLifecycle, NoOtherProgramOfTheUserMayAttach)
{
    ChildProgram program;
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.command("state").contains(" dumpable=0")) << program.command("state").constData();
}
