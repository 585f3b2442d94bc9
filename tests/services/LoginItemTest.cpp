// The program's login item: the agent entry it writes (valid, starting exactly the agent's
// path whatever characters that holds), removal in any state, the older entry moved over, and
// what the log records.
#include "services/LoginItem.h"

#include "DesktopFileValidate.h"
#include "QtPrinters.h"
#include "LogTail.h"
#include "ScopedEnvironment.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hl;

namespace {

struct Fixture {
    QTemporaryDir dir;
    LoginItem::Environment environment{{dir.path() + QStringLiteral("/autostart"), {dir.path() + QStringLiteral("/xdg")}},
                                       QStringLiteral("/opt/Harrowlight.app/Contents/MacOS/harrowlight-agent")};
    QString agentPath() const { return environment.roots.user + QStringLiteral("/net.pellucor.Harrowlight.agent.desktop"); }
    QString legacyPath() const { return environment.roots.user + QStringLiteral("/app.qtz.Harrowlight.desktop"); }
    void write(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(environment.roots.user);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

// What the session would run: the Exec value read back and split as the format says.
QStringList execOf(const QString& path)
{
    const auto entry = platform::DesktopEntry::readFile(path);
    if (!entry || !entry->exec())
        return {};
    const auto fields = platform::DesktopEntry::splitExec(*entry->exec());
    return fields ? platform::DesktopEntry::expandFieldCodes(*fields, std::nullopt, QString(), path) : QStringList();
}

}  // namespace

TEST(LoginItem, TheAgentEntryIsValidAndStartsExactlyTheAgentWhateverItsPathHolds)
{
    const QString paths[] = {
        QStringLiteral("/opt/Harrowlight.app/Contents/MacOS/harrowlight-agent"),
        QStringLiteral("/home/u/My Apps/Harrowlight.app/Contents/MacOS/harrowlight-agent"),
        QStringLiteral("/tmp/it's \"quoted\" $(touch pwned) `id` 100% back\\slash\\\\/harrowlight-agent"),
        QStringLiteral("/tmp/semi;colon&amp|pipe<>~#*?()/tab\there/harrowlight-agent"),
        QStringLiteral("/tmp/中文 目录/%f %%u/harrowlight-agent"),
    };
    for (const QString& program : paths) {
        Fixture f;
        f.environment.agentProgram = program;
        ASSERT_TRUE(LoginItem::set(true, f.environment)) << program.toStdString();
        EXPECT_EQ(test::desktopFileComplaints(f.agentPath()), QString()) << program.toStdString();
        EXPECT_EQ(execOf(f.agentPath()), QStringList{program}) << program.toStdString();
        EXPECT_EQ(LoginItem::status(f.environment), LoginItem::Status::Enabled);
        EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    }
}

TEST(LoginItem, APathWithALineBreakIsRefusedAndNothingIsWritten)
{
    for (const QString& program : {QStringLiteral("/tmp/a\nExec=/bin/evil"), QStringLiteral("/tmp/a\rb"), QString()}) {
        Fixture f;
        f.environment.agentProgram = program;
        const qint64 start = test::logSize();
        EXPECT_FALSE(LoginItem::set(true, f.environment));
        EXPECT_FALSE(QFile::exists(f.agentPath()));
        const QString log = test::logSince(start);
        EXPECT_TRUE(log.contains(QLatin1String("login_item_change_failed"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String("error_code=22"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String("error_domain=NSPOSIXErrorDomain"))) << log.toStdString();
    }
}

TEST(LoginItem, SwitchingOnAndOffInEveryStateOfTheEntries)
{
    const QByteArray enabled = "[Desktop Entry]\nType=Application\nName=H\nExec=/old/harrowlight\n";
    const QByteArray hidden = enabled + "Hidden=true\n";
    const struct {
        const char* name;
        QByteArray agentBefore;   // empty: no file
        QByteArray legacyBefore;  // empty: no file
        bool enable;
        bool agentAfter;
        bool legacyAfter;
    } cases[] = {
        {"on from nothing", {}, {}, true, true, false},
        {"on again rewrites the entry", enabled, {}, true, true, false},
        {"on over a hidden entry", hidden, {}, true, true, false},
        {"on removes the enabled older entry", {}, enabled, true, true, false},
        {"on leaves a hidden older entry", {}, hidden, true, true, true},
        {"off removes an enabled entry", enabled, {}, false, false, false},
        {"off removes a hidden entry too", hidden, {}, false, false, false},
        {"off with nothing there", {}, {}, false, false, false},
        {"off removes the enabled older entry", enabled, enabled, false, false, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (!c.agentBefore.isEmpty())
            f.write(f.agentPath(), c.agentBefore);
        if (!c.legacyBefore.isEmpty())
            f.write(f.legacyPath(), c.legacyBefore);
        const qint64 start = test::logSize();
        EXPECT_TRUE(LoginItem::set(c.enable, f.environment)) << c.name;
        EXPECT_EQ(QFile::exists(f.agentPath()), c.agentAfter) << c.name;
        EXPECT_EQ(QFile::exists(f.legacyPath()), c.legacyAfter) << c.name;
        EXPECT_EQ(LoginItem::status(f.environment),
                  c.agentAfter ? LoginItem::Status::Enabled : LoginItem::Status::NotRegistered)
            << c.name;
        if (c.agentAfter) {
            EXPECT_EQ(execOf(f.agentPath()), QStringList{f.environment.agentProgram}) << c.name;
        }
        const QString log = test::logSince(start);
        EXPECT_TRUE(log.contains(QStringLiteral("login_item_change_started enabled=%1").arg(c.enable ? "true" : "false")))
            << c.name << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("login_item_change_completed enabled=%1 status_after=%2")
                                     .arg(c.enable ? "true" : "false", c.agentAfter ? "enabled" : "notRegistered")))
            << c.name << log.toStdString();
    }
}

TEST(LoginItem, FailuresAreReportedWithTheirErrno)
{
    // The autostart folder cannot be made: a file stands where a folder above it would go.
    Fixture f;
    f.environment.roots.user = f.dir.path() + QStringLiteral("/config/autostart");
    QFile blocker(f.dir.path() + QStringLiteral("/config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const qint64 start = test::logSize();
    EXPECT_FALSE(LoginItem::set(true, f.environment));
    const QString log = test::logSince(start);
    EXPECT_TRUE(log.contains(QLatin1String("[ERROR] [startup] login_item_change_failed"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("error_code=20"))) << log.toStdString();  // ENOTDIR
    // Off with nothing there still succeeds: the entry is absent, which is what off means.
    EXPECT_TRUE(LoginItem::set(false, f.environment));
}

TEST(LoginItem, TheOlderEntryMovesOverToTheAgentOnce)
{
    const QByteArray legacy = "[Desktop Entry]\nType=Application\nName=H\nExec=/old/harrowlight\n";
    {
        Fixture f;
        f.write(f.legacyPath(), legacy);
        const qint64 start = test::logSize();
        LoginItem::migrateLegacyRegistrationIfNeeded(f.environment);
        EXPECT_FALSE(QFile::exists(f.legacyPath()));
        EXPECT_EQ(execOf(f.agentPath()), QStringList{f.environment.agentProgram});
        EXPECT_EQ(test::desktopFileComplaints(f.agentPath()), QString());
        const QString log = test::logSince(start);
        EXPECT_TRUE(log.contains(QLatin1String("[NOTICE] [startup] legacy_login_item_migration_started")));
        EXPECT_TRUE(log.contains(QLatin1String("legacy_login_item_migration_completed agent_status=enabled")));
    }
    {
        // An agent entry already enabled is kept as it is.
        Fixture f;
        const QByteArray agent = "[Desktop Entry]\nType=Application\nName=A\nExec=/custom/agent\n";
        f.write(f.legacyPath(), legacy);
        f.write(f.agentPath(), agent);
        LoginItem::migrateLegacyRegistrationIfNeeded(f.environment);
        EXPECT_FALSE(QFile::exists(f.legacyPath()));
        QFile kept(f.agentPath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), agent);
    }
    for (const QByteArray& notEnabled : {QByteArray(), legacy + "Hidden=true\n"}) {
        // Nothing to move: nothing written, nothing logged.
        Fixture f;
        if (!notEnabled.isEmpty())
            f.write(f.legacyPath(), notEnabled);
        const qint64 start = test::logSize();
        LoginItem::migrateLegacyRegistrationIfNeeded(f.environment);
        EXPECT_FALSE(QFile::exists(f.agentPath()));
        EXPECT_EQ(test::logSince(start), QString());
    }
}

TEST(LoginItem, DefaultsUseTheHomesAutostartFolderAndTheBundlesAgent)
{
    test::TestHome home;
    const test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const LoginItem::Environment environment = LoginItem::defaultEnvironment();
    EXPECT_EQ(environment.roots.user, home.file(QStringLiteral(".config/autostart")));
    EXPECT_TRUE(environment.agentProgram.endsWith(QLatin1String("/Contents/MacOS/harrowlight-agent")));
    ASSERT_TRUE(LoginItem::set(true));
    EXPECT_EQ(execOf(home.file(QStringLiteral(".config/autostart/net.pellucor.Harrowlight.agent.desktop"))),
              QStringList{environment.agentProgram});
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::Enabled);
    ASSERT_TRUE(LoginItem::set(false));
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::NotRegistered);
}
