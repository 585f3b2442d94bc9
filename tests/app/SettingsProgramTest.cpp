// The real program's settings page in a fixture home: its first start registers the login agent,
// and the "随系统启动" switch, clicked in the window, removes and writes the autostart entry.
#include "ChildProgram.h"

#include "DesktopFileValidate.h"
#include "LaterTemp.h"
#include "QtPrinters.h"
#include "core/ProductIdentity.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using hl::test::ChildProgram;
using hl::test::hasEvent;

namespace {

bool waitForFile(const QString& path, bool present, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (QFileInfo::exists(path) != present && !deadline.hasExpired())
        QThread::msleep(20);
    return QFileInfo::exists(path) == present;
}

int eventCount(const ChildProgram& program, const QString& name)
{
    int n = 0;
    for (const QString& event : program.events())
        n += event == name || event.startsWith(name + u' ') ? 1 : 0;
    return n;
}

// The program runs from the build's bundle, or from a copy whose agent may be named in a login
// entry when the build lies below /tmp; without one (not root) the test cannot run.
#define REQUIRE_LATER_BUNDLE(bundle)                                                               \
    if (!(bundle).isValid())                                                                       \
    GTEST_SKIP() << "needs root to mount a place for the build's agent: " << qPrintable(hl::test::laterPlaceMissing())

}  // namespace

TEST(SettingsProgram, TheLoginSwitchRemovesAndWritesTheAgentsEntry)
{
    const hl::test::LaterBundle bundle;
    REQUIRE_LATER_BUNDLE(bundle);
    ChildProgram program;
    program.setEnvironment(QStringLiteral("HL_TEST_BUNDLE_CONTENTS"), bundle.contents());
    // The autostart folder below the fixture home, whatever the test's own environment says.
    program.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), program.home() + QStringLiteral("/.config"));
    const QString entry = program.home() + QStringLiteral("/.config/autostart/net.pellucor.Harrowlight.agent.desktop");
    ASSERT_TRUE(program.start());

    // The first start asks for the login item.
    ASSERT_TRUE(waitForFile(entry, true));
    EXPECT_EQ(hl::test::desktopFileComplaints(entry), QString());
    QFile first(entry);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray written = first.readAll();
    EXPECT_TRUE(written.contains("/Contents/MacOS/" + QByteArray(hl::ProductIdentity::agentExecutableName))) << written.toStdString();

    ASSERT_EQ(program.command("go settings"), QByteArray("screen settings"));
    // Off: the entry goes.
    ASSERT_EQ(program.command("click launchAtLoginSwitch"), QByteArray("clicked"));
    EXPECT_TRUE(waitForFile(entry, false));
    // On again: the same entry comes back, and the change is logged each time.
    ASSERT_EQ(program.command("click launchAtLoginSwitch"), QByteArray("clicked"));
    ASSERT_TRUE(waitForFile(entry, true));
    EXPECT_EQ(hl::test::desktopFileComplaints(entry), QString());
    QFile again(entry);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), written);
    ASSERT_TRUE(program.waitForEvent(QStringLiteral("login_item_change_completed")));
    EXPECT_GE(eventCount(program, QStringLiteral("login_item_change_completed")), 3)
        << program.events().filter(QStringLiteral("login_item")).join(u'\n').toStdString();
    EXPECT_FALSE(hasEvent(program.events(), QStringLiteral("login_item_change_failed")));

    ASSERT_EQ(program.command("keyboard-quit"), QByteArray("quit-requested"));
    EXPECT_TRUE(program.waitForExit());
}

// Left by a start from a folder that is gone, the entry follows the program that starts now, so
// whoever makes that folder again cannot have a program started at this user's login.
TEST(SettingsProgram, AtStartAnEntryNamingAnotherProgramFollowsThisOne)
{
    const hl::test::LaterBundle bundle;
    REQUIRE_LATER_BUNDLE(bundle);
    ChildProgram program;
    program.setEnvironment(QStringLiteral("HL_TEST_BUNDLE_CONTENTS"), bundle.contents());
    program.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), program.home() + QStringLiteral("/.config"));
    const QString entry = program.home() + QStringLiteral("/.config/autostart/net.pellucor.Harrowlight.agent.desktop");
    const QByteArray gone = QFile::encodeName(program.home()) + "/gone/Harrowlight.app/Contents/MacOS/harrowlight-agent";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Harrowlight\nExec=" + gone + "\n");
    }
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForEvent(QStringLiteral("login_item_updated")))
        << program.events().filter(QStringLiteral("login_item")).join(u'\n').toStdString();
    QFile rewritten(entry);
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    const QByteArray text = rewritten.readAll();
    EXPECT_FALSE(text.contains(gone)) << text.toStdString();
    EXPECT_TRUE(text.contains("/Contents/MacOS/" + QByteArray(hl::ProductIdentity::agentExecutableName))) << text.toStdString();
    EXPECT_EQ(hl::test::desktopFileComplaints(entry), QString());

    ASSERT_EQ(program.command("keyboard-quit"), QByteArray("quit-requested"));
    EXPECT_TRUE(program.waitForExit());
}

// The program itself puts Qt's own texts (the folder panel's buttons) and the application font
// in the interface language chosen, at its start and after a switch, in a session of another
// language: the QML engine installs Qt's texts of the session's language as it starts.
TEST(SettingsProgram, QtsOwnTextsAndTheApplicationFontFollowTheChosenLanguage)
{
    ChildProgram program;
    program.writeDefaults("<key>appLanguage</key><string>zh-Hant</string>");
    // A session in another language, which neither may follow.
    program.setEnvironment(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
    program.setEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("ja_JP.UTF-8"));
    program.setEnvironment(QStringLiteral("LANGUAGE"), QStringLiteral("ja"));
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.command("texts").toStdString(), "texts font=Noto Sans CJK TC cancel=取消");
    ASSERT_EQ(program.command("language de"), QByteArray("language de"));
    EXPECT_EQ(program.command("texts").toStdString(), "texts font=Noto Sans,Noto Sans CJK SC cancel=Abbrechen");
    // English: Qt's own words, not the session's.
    ASSERT_EQ(program.command("language en"), QByteArray("language en"));
    EXPECT_EQ(program.command("texts").toStdString(), "texts font=Noto Sans,Noto Sans CJK SC cancel=Cancel");
    ASSERT_EQ(program.command("keyboard-quit"), QByteArray("quit-requested"));
    EXPECT_TRUE(program.waitForExit());
}
