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
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.command("state").startsWith("state visible=1"));
    const QStringList events = program.events();
    EXPECT_TRUE(hasEvent(events, QStringLiteral("application_launched"),
                         {QStringLiteral("background=true"), QStringLiteral("menu_bar_enabled=false")}));
    EXPECT_FALSE(hasEvent(events, QStringLiteral("background_launch_hidden")));
    // Closing ends the program: nothing could show the window again.
    EXPECT_EQ(program.command("close"), QByteArray("closed"));
    ASSERT_TRUE(program.waitForExit());
    EXPECT_TRUE(hasEvent(program.events(), QStringLiteral("termination_allowed"),
                         {QStringLiteral("menu_bar_enabled=false"), QStringLiteral("full_quit=false")}));
}
