// The program's login item: the agent entry it writes (valid, starting exactly the agent's
// path whatever characters that holds), removal in any state, the older entry moved over, and
// what the log records.
#include "services/LoginItem.h"

#include "DesktopFileValidate.h"
#include "tests/platform/ImmutableFlag.h"
#include "QtPrinters.h"
#include "LogTail.h"
#include "ScopedEnvironment.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace hl;

namespace {

// A program file at `relative` below `base`, every folder on the way made 0755 whatever the
// umask, so the program is one the user alone could have placed.
QString makeProgram(const QString& base, const QString& relative)
{
    QString path = base;
    const QStringList parts = relative.split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += u'/' + parts[i];
        QDir().mkdir(path);
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    path += u'/' + parts.last();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n");
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

struct Fixture {
    QTemporaryDir dir;
    LoginItem::Environment environment{{dir.path() + QStringLiteral("/autostart"), {dir.path() + QStringLiteral("/xdg")}},
                                       agent(QStringLiteral("Harrowlight.app"))};
    // The agent of a bundle of that name below the fixture folder.
    QString agent(const QString& bundle) const
    {
        return makeProgram(dir.path(), bundle + QStringLiteral("/Contents/MacOS/harrowlight-agent"));
    }
    QString bytes(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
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
        QStringLiteral("Harrowlight.app/Contents/MacOS/harrowlight-agent"),
        QStringLiteral("My Apps/Harrowlight.app/Contents/MacOS/harrowlight-agent"),
        QStringLiteral("it's \"quoted\" $(touch pwned) `id` 100% back\\slash\\\\/harrowlight-agent"),
        QStringLiteral("semi;colon&amp|pipe<>~#*?()/tab\there/harrowlight-agent"),
        QStringLiteral("中文 目录/%f %%u/harrowlight-agent"),
    };
    for (const QString& relative : paths) {
        Fixture f;
        const QString program = makeProgram(f.dir.path(), relative);
        ASSERT_FALSE(program.isEmpty()) << relative.toStdString();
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

// The entry starts its program at every login with the user's rights: a program in a place
// others can write (or another user's) is never written into it.
TEST(LoginItem, OnlyAProgramNobodyElseCouldHavePlacedIsRegistered)
{
    Fixture f;
    const QString bundle = f.dir.path() + QStringLiteral("/Shared");
    f.environment.agentProgram = f.agent(QStringLiteral("Shared/Harrowlight.app"));
    ASSERT_EQ(::chmod(QFile::encodeName(bundle).constData(), 0777), 0);
    const qint64 start = test::logSize();
    EXPECT_FALSE(LoginItem::set(true, f.environment));
    EXPECT_FALSE(QFile::exists(f.agentPath()));
    EXPECT_EQ(LoginItem::status(f.environment), LoginItem::Status::NotRegistered);
    const QString log = test::logSince(start);
    EXPECT_TRUE(log.contains(QStringLiteral("[NOTICE] [security] login_item_program_untrusted path=%1 reason=%2 writable by others")
                                 .arg(f.environment.agentProgram, bundle)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("login_item_change_failed enabled=true error_code=1")))
        << log.toStdString();

    // Moving the older entry over cannot register it either.
    f.write(f.legacyPath(), "[Desktop Entry]\nType=Application\nName=H\nExec=/bin/true\n");
    LoginItem::migrateLegacyRegistrationIfNeeded(f.environment);
    EXPECT_FALSE(QFile::exists(f.agentPath()));
}

namespace {

struct StartCase {
    const char* name;
    // Makes the world and returns the program the agent entry names (empty: no entry); may
    // change f.environment.agentProgram, the program that runs now.
    std::function<QString(Fixture& f)> arrange;
    enum { Unchanged, Rewritten, Removed } after;
    const char* event;  // what the log says, if anything
};

void openUp(const Fixture& f, const char* folder)
{
    ASSERT_EQ(::chmod(QFile::encodeName(f.dir.filePath(QLatin1String(folder))).constData(), 0777), 0);
}

void runStartCases(const std::vector<StartCase>& cases)
{
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const QString named = c.arrange(f);
        f.write(f.agentPath(), *LoginItem::agentEntryContents(named));
        const QString before = f.bytes(f.agentPath());
        const qint64 start = test::logSize();
        LoginItem::keepRegistrationCurrent(f.environment);
        const QString log = test::logSince(start);
        switch (c.after) {
        case StartCase::Unchanged:
            EXPECT_EQ(f.bytes(f.agentPath()), before);
            EXPECT_EQ(LoginItem::status(f.environment), LoginItem::Status::Enabled);
            break;
        case StartCase::Rewritten:
            EXPECT_EQ(execOf(f.agentPath()), QStringList{f.environment.agentProgram});
            EXPECT_EQ(test::desktopFileComplaints(f.agentPath()), QString());
            break;
        case StartCase::Removed:
            EXPECT_FALSE(QFile::exists(f.agentPath()));
            // The settings switch reads this: off.
            EXPECT_EQ(LoginItem::status(f.environment), LoginItem::Status::NotRegistered);
            break;
        }
        if (c.event) {
            EXPECT_TRUE(log.contains(QLatin1String(c.event))) << log.toStdString();
        } else {
            EXPECT_EQ(log, QString());
        }
    }
}

}  // namespace

TEST(LoginItem, AtEachStartTheEntryFollowsThisProgramOrGoes)
{
    const char* removed = "[NOTICE] [startup] login_item_removed_untrusted entry=net.pellucor.Harrowlight.agent.desktop";
    runStartCases({
        {"names this program", [](Fixture& f) { return f.environment.agentProgram; }, StartCase::Unchanged, nullptr},
        {"names a bundle elsewhere", [](Fixture& f) { return f.agent(QStringLiteral("Old/Harrowlight.app")); },
         StartCase::Rewritten, "[INFO] [startup] login_item_updated path="},
        {"names a bundle that is gone",
         [](Fixture& f) { return f.dir.filePath(QStringLiteral("gone/Harrowlight.app/Contents/MacOS/harrowlight-agent")); },
         StartCase::Rewritten, "login_item_updated"},
        {"names a bundle others can now change, this one is sound",
         [](Fixture& f) {
             const QString old = f.agent(QStringLiteral("tmp/Harrowlight.app"));
             openUp(f, "tmp");
             return old;
         },
         StartCase::Rewritten, "login_item_updated"},
        {"names this program, which others can now change",
         [](Fixture& f) {
             f.environment.agentProgram = f.agent(QStringLiteral("tmp/Harrowlight.app"));
             openUp(f, "tmp");
             return f.environment.agentProgram;
         },
         StartCase::Removed, removed},
        {"names a bundle that is gone, this one others can change",
         [](Fixture& f) {
             f.environment.agentProgram = f.agent(QStringLiteral("tmp/Harrowlight.app"));
             openUp(f, "tmp");
             return f.dir.filePath(QStringLiteral("gone/Harrowlight.app/Contents/MacOS/harrowlight-agent"));
         },
         StartCase::Removed, removed},
        {"names a sound bundle elsewhere, this one others can change",
         [](Fixture& f) {
             f.environment.agentProgram = f.agent(QStringLiteral("tmp/Harrowlight.app"));
             openUp(f, "tmp");
             return f.agent(QStringLiteral("Applications/Harrowlight.app"));
         },
         StartCase::Unchanged, nullptr},
    });
}

// The program started from a temporary folder that went, and another user made the same path:
// that user's program must not start at this user's next login.
TEST(LoginItem, AnotherUsersProgramAtTheOldPathIsNeverStarted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    auto takeOver = [](Fixture& f) {
        const QString old = f.agent(QStringLiteral("tmp/Harrowlight.app"));
        for (const char* path : {"tmp/Harrowlight.app", "tmp/Harrowlight.app/Contents", "tmp/Harrowlight.app/Contents/MacOS",
                                 "tmp/Harrowlight.app/Contents/MacOS/harrowlight-agent"}) {
            EXPECT_EQ(::lchown(QFile::encodeName(f.dir.filePath(QLatin1String(path))).constData(), 54321, gid_t(-1)), 0);
        }
        return old;
    };
    runStartCases({
        {"this program is sound", takeOver, StartCase::Rewritten, "login_item_updated"},
        {"this program is not",
         [&](Fixture& f) {
             f.environment.agentProgram = f.agent(QStringLiteral("open/Harrowlight.app"));
             openUp(f, "open");
             return takeOver(f);
         },
         StartCase::Removed, "belongs to user 54321"},
    });
}

TEST(LoginItem, AtEachStartAnOlderEntryStartsOnlyWhatPasses)
{
    for (const bool sound : {true, false}) {
        for (const bool hiddenAgent : {true, false}) {
            SCOPED_TRACE(sound ? "sound" : "others can change it");
            SCOPED_TRACE(hiddenAgent ? "beside a hidden agent entry" : "beside the current agent entry");
            Fixture f;
            const QString old = makeProgram(f.dir.path(), QStringLiteral("old/harrowlight"));
            if (!sound)
                openUp(f, "old");
            f.write(f.legacyPath(), "[Desktop Entry]\nType=Application\nName=H\nExec=" + old.toUtf8() + "\n");
            // A hidden agent entry starts nothing and is left as it is, whatever it names.
            const QByteArray agent = hiddenAgent
                ? "[Desktop Entry]\nType=Application\nName=H\nExec=" + old.toUtf8() + "\nHidden=true\n"
                : *LoginItem::agentEntryContents(f.environment.agentProgram);
            f.write(f.agentPath(), agent);
            const qint64 start = test::logSize();
            LoginItem::keepRegistrationCurrent(f.environment);
            EXPECT_EQ(QFile::exists(f.legacyPath()), sound);
            EXPECT_EQ(f.bytes(f.agentPath()).toUtf8(), agent);
            const QString log = test::logSince(start);
            EXPECT_EQ(log.contains(QLatin1String("login_item_removed_untrusted entry=app.qtz.Harrowlight.desktop")), !sound)
                << log.toStdString();
        }
    }
}

// Off reports what happened: an entry that cannot be removed is a failure, and it stays on.
TEST(LoginItem, TurningOffReportsAnEntryThatCouldNotBeRemoved)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to set the immutable flag";
    const QByteArray enabled = "[Desktop Entry]\nType=Application\nName=H\nExec=/old/harrowlight\n";
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "the older entry stays" : "the agent entry stays");
        Fixture f;
        f.write(f.agentPath(), enabled);
        if (legacy)
            f.write(f.legacyPath(), enabled);
        const QString stuck = legacy ? f.legacyPath() : f.agentPath();
        const test::ImmutableFlag flag(stuck);
        ASSERT_TRUE(flag.ok());
        const qint64 start = test::logSize();
        EXPECT_FALSE(LoginItem::set(false, f.environment));
        EXPECT_TRUE(QFile::exists(stuck));
        EXPECT_EQ(legacy ? LoginItem::legacyStatus(f.environment) : LoginItem::status(f.environment),
                  LoginItem::Status::Enabled);
        const QString log = test::logSince(start);
        EXPECT_TRUE(log.contains(QLatin1String("[ERROR] [startup] login_item_change_failed enabled=false")))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String("error_code=1 "))) << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("login_item_change_completed"))) << log.toStdString();
    }
}
