// The program's login item: the agent entry it writes (valid, starting exactly the agent's
// path whatever characters that holds), removal in any state, the older entry moved over, and
// what the log records.
#include "services/LoginItem.h"

#include "ChildProcess.h"
#include "DesktopFileValidate.h"
#include "LaterTemp.h"
#include "tests/platform/ImmutableFlag.h"
#include "QtPrinters.h"
#include "LogTail.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "TestHome.h"
#include "core/Bundle.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hl;

namespace {

// A program file at `relative` below `base`, every folder on the way made 0755 whatever the
// umask, so the program is one the user alone could have placed.
QString makeProgram(const QString& base, const QString& relative, const QByteArray& contents = "#!/bin/sh\n")
{
    if (base.isEmpty())  // no folder to put it in: never the root of the file system
        return {};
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
    file.write(contents);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// The programs an entry names lie in a LaterDir, where a program may be named for later wherever
// the temporary folder lies; a test that names none may use a plain temporary folder.
template <class Dir>
struct BasicFixture {
    Dir dir;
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
using Fixture = BasicFixture<test::LaterDir>;
using PlainFixture = BasicFixture<test::TempDir>;

// Without a LaterDir (not root, and the temporary folder below /tmp) the test cannot run.
#define REQUIRE_LATER_PLACE()                                                                      \
    if (!test::laterPlaceMissing().isEmpty())                                                      \
    GTEST_SKIP() << "needs root to mount a place for programs named for later: "                  \
                 << qPrintable(test::laterPlaceMissing())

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
    REQUIRE_LATER_PLACE();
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
        PlainFixture f;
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
    REQUIRE_LATER_PLACE();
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
    REQUIRE_LATER_PLACE();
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
    REQUIRE_LATER_PLACE();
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
    // The build's bundle, or a copy where its agent may be named when the build lies below /tmp.
    const test::LaterBundle bundle;
    if (!bundle.isValid())
        GTEST_SKIP() << "needs root to mount a place for the build's agent: " << qPrintable(test::laterPlaceMissing());
    Bundle::overrideContentsDirectoryForTesting(bundle.contents());
    struct BundleBack {
        ~BundleBack() { Bundle::overrideContentsDirectoryForTesting(QStringLiteral(HL_TEST_BUNDLE_CONTENTS)); }
    } bundleBack;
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
    REQUIRE_LATER_PLACE();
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
    REQUIRE_LATER_PLACE();
    const char* removed = "[NOTICE] [startup] login_item_removed_untrusted entry=net.pellucor.Harrowlight.agent.desktop";
    runStartCases({
        {"names this program", [](Fixture& f) { return f.environment.agentProgram; }, StartCase::Unchanged, nullptr},
        // Which sound copy starts at login is the user's choice: running another one (a download
        // tried once) does not move the entry to it.
        {"names a sound bundle elsewhere", [](Fixture& f) { return f.agent(QStringLiteral("Old/Harrowlight.app")); },
         StartCase::Unchanged, nullptr},
        {"names a bundle that is gone",
         [](Fixture& f) { return f.dir.filePath(QStringLiteral("gone/Harrowlight.app/Contents/MacOS/harrowlight-agent")); },
         StartCase::Rewritten, "[INFO] [startup] login_item_updated path="},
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
    REQUIRE_LATER_PLACE();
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

// A sticky folder writable by all (/tmp, /var/tmp, /dev/shm) keeps the user's folder in it safe
// only while it exists: once it is gone (cleaned at boot, a download deleted) another user can
// make the same path, and the entry would start their program at this user's next login.
TEST(LoginItem, NothingBelowAStickyFolderIsNamedInTheEntry)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a root-owned sticky folder";
    REQUIRE_LATER_PLACE();
    auto sticky = [](const Fixture& f, const char* folder) {
        ASSERT_EQ(::chmod(QFile::encodeName(f.dir.filePath(QLatin1String(folder))).constData(), 01777), 0);
    };
    auto download = [&](Fixture& f) {
        const QString program = f.agent(QStringLiteral("tmp/download/Harrowlight.app"));
        sticky(f, "tmp");
        return program;
    };
    const char* removed = "[NOTICE] [startup] login_item_removed_untrusted entry=net.pellucor.Harrowlight.agent.desktop";
    runStartCases({
        {"names this program, below a sticky folder",
         [&](Fixture& f) {
             f.environment.agentProgram = download(f);
             return f.environment.agentProgram;
         },
         StartCase::Removed, removed},
        {"names a sound bundle elsewhere, this one below a sticky folder",
         [&](Fixture& f) {
             f.environment.agentProgram = download(f);
             return f.agent(QStringLiteral("Applications/Harrowlight.app"));
         },
         StartCase::Unchanged, nullptr},
        {"names a bundle that is gone, this one below a sticky folder",
         [&](Fixture& f) {
             f.environment.agentProgram = download(f);
             return f.dir.filePath(QStringLiteral("gone/Harrowlight.app/Contents/MacOS/harrowlight-agent"));
         },
         StartCase::Removed, removed},
        {"names a bundle below a sticky folder, this one sound", [&](Fixture& f) { return download(f); },
         StartCase::Rewritten, "login_item_updated"},
    });

    // Switched on from there: refused with the reason, nothing written, so the switch shows off.
    Fixture f;
    f.environment.agentProgram = download(f);
    const QString tmp = QFileInfo(f.dir.filePath(QStringLiteral("tmp"))).canonicalFilePath();
    const qint64 start = test::logSize();
    EXPECT_FALSE(LoginItem::set(true, f.environment));
    EXPECT_FALSE(QFile::exists(f.agentPath()));
    EXPECT_EQ(LoginItem::status(f.environment), LoginItem::Status::NotRegistered);
    const QString log = test::logSince(start);
    EXPECT_TRUE(log.contains(QStringLiteral("[NOTICE] [security] login_item_program_untrusted path=%1 reason=%2 writable by others")
                                 .arg(f.environment.agentProgram, tmp)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("login_item_change_failed enabled=true error_code=1"))) << log.toStdString();
    // Nor does moving the older entry over write one; an older entry naming a program there goes.
    const QString olderProgram = makeProgram(f.dir.filePath(QStringLiteral("tmp")), QStringLiteral("old/harrowlight"));
    f.write(f.legacyPath(), "[Desktop Entry]\nType=Application\nName=H\nExec=" + olderProgram.toUtf8() + "\n");
    LoginItem::migrateLegacyRegistrationIfNeeded(f.environment);
    EXPECT_FALSE(QFile::exists(f.agentPath()));
    LoginItem::keepRegistrationCurrent(f.environment);
    EXPECT_FALSE(QFile::exists(f.legacyPath()));
}

namespace {

constexpr uid_t kVictim = 54320;
constexpr uid_t kOtherUser = 54321;

bool dropTo(uid_t user)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0;
}

// Runs `body` as `user` in a forked child: its answer, or 99 when the child could not drop.
int asUser(uid_t user, const std::function<int()>& body)
{
    return test::inChild([&] { return dropTo(user) ? body() : 99; });
}

// A program that writes the id of the user running it into $HL_MARKS/<mark>.
QByteArray markingProgram(const char* mark)
{
    return QByteArrayLiteral("#!/bin/sh\nid -u > \"$HL_MARKS/") + mark + "\"\n";
}

// What the desktop session does at login: an XDG autostart runner (dex) as `user` starts every
// enabled entry in `autostart`. dex starts the programs and ends without waiting for them; a
// child that makes itself their subreaper waits until each has ended, so what they do is done
// when this returns. dex's exit status, or 97 when dex is missing, 98/99 when the child failed.
int loginAs(uid_t user, const QString& home, const QString& autostart, const QString& marks)
{
    const QString dex = QStandardPaths::findExecutable(QStringLiteral("dex"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (dex.isEmpty())
        return 97;
    const QList<QByteArray> arguments{QFile::encodeName(dex), "-a", "-s", QFile::encodeName(autostart)};
    const QList<QByteArray> variables{"HOME=" + QFile::encodeName(home), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                      "HL_MARKS=" + QFile::encodeName(marks)};
    std::vector<char*> argv, envp;
    for (const QByteArray& a : arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    for (const QByteArray& v : variables)
        envp.push_back(const_cast<char*>(v.constData()));
    envp.push_back(nullptr);
    return test::inChild([&] {
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
            return 98;
        const pid_t runner = ::fork();
        if (runner == 0) {
            if (dropTo(user))
                ::execve(argv[0], argv.data(), envp.data());
            ::_exit(99);
        }
        int result = 98;
        for (;;) {
            int status = 0;
            const pid_t ended = ::wait(&status);
            if (ended < 0 && errno == EINTR)
                continue;
            if (ended < 0)
                break;
            if (ended == runner)
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return result;
    });
}

}  // namespace

// The whole path of the fault, with a real autostart runner: the victim runs a download from a
// sticky folder once, the folder goes, another user makes the same path with a program of their
// own, and the victim logs in. That program must not run as the victim, whether the download was
// the only copy or a sound copy (an installed one) was registered before.
TEST(LoginItem, AtLoginAnotherUsersProgramAtAVacatedDownloadPathNeverRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to the victim and another user";
    REQUIRE_LATER_PLACE();
    for (const bool installedFirst : {false, true}) {
        SCOPED_TRACE(installedFirst ? "an installed copy registered before" : "the download the only copy");
        test::LaterDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString root = dir.path();
        ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
        // The system's temporary folder: root's, sticky, writable by all.
        const QString tmp = root + QStringLiteral("/tmp");
        ASSERT_EQ(::mkdir(QFile::encodeName(tmp).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        const QString home = root + QStringLiteral("/home");
        const QString marks = root + QStringLiteral("/marks");
        for (const QString& folder : {home, marks}) {
            ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kVictim, kVictim), 0);
        }
        const QString bundleAgent = QStringLiteral("Harrowlight.app/Contents/MacOS/harrowlight-agent");
        const LoginItem::Environment installed{
            {home + QStringLiteral("/.config/autostart"), {root + QStringLiteral("/xdg")}},
            makeProgram(root, QStringLiteral("Applications/") + bundleAgent, markingProgram("installed-copy"))};
        ASSERT_FALSE(installed.agentProgram.isEmpty());
        const LoginItem::Environment download{installed.roots, tmp + QStringLiteral("/download/") + bundleAgent};
        const QString entry = installed.roots.user + QStringLiteral("/net.pellucor.Harrowlight.agent.desktop");

        if (installedFirst) {
            ASSERT_EQ(asUser(kVictim,
                             [&] {
                                 UserPaths::overrideHomeForTesting(home);
                                 return LoginItem::set(true, installed) ? 0 : 1;
                             }),
                      0);
            ASSERT_EQ(execOf(entry), QStringList{installed.agentProgram});
        }
        // The victim unpacks the download and runs it once: what the program does at each start.
        ASSERT_EQ(asUser(kVictim,
                         [&] {
                             UserPaths::overrideHomeForTesting(home);
                             if (makeProgram(tmp, QStringLiteral("download/") + bundleAgent, markingProgram("downloaded-copy")).isEmpty())
                                 return 1;
                             LoginItem::keepRegistrationCurrent(download);
                             if (LoginItem::status(download) != LoginItem::Status::Enabled)
                                 LoginItem::set(true, download);
                             return 0;
                         }),
                  0);
        // The download's folder goes, and another user makes the same path with their program.
        ASSERT_TRUE(QDir(tmp + QStringLiteral("/download")).removeRecursively());
        ASSERT_EQ(asUser(kOtherUser,
                         [&] {
                             return makeProgram(tmp, QStringLiteral("download/") + bundleAgent, markingProgram("other-users-program"))
                                        .isEmpty();
                         }),
                  0);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(download.agentProgram).constData(), &st), 0);
        ASSERT_EQ(st.st_uid, kOtherUser);

        // The victim's next login.
        ASSERT_EQ(loginAs(kVictim, home, installed.roots.user, marks), 0) << "97: dex is missing";
        EXPECT_FALSE(QFile::exists(marks + QStringLiteral("/other-users-program"))) << "another user's program ran as the victim";
        EXPECT_FALSE(QFile::exists(marks + QStringLiteral("/downloaded-copy")));
        if (installedFirst) {
            // The entry stayed with the installed copy, which started as the victim.
            EXPECT_EQ(execOf(entry), QStringList{installed.agentProgram});
            QFile mark(marks + QStringLiteral("/installed-copy"));
            ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
            EXPECT_EQ(mark.readAll(), QByteArray::number(kVictim) + '\n');
        } else {
            // Never written: the settings switch reads off.
            EXPECT_FALSE(QFile::exists(entry));
            EXPECT_EQ(LoginItem::status(download), LoginItem::Status::NotRegistered);
        }
    }
}

TEST(LoginItem, AtEachStartAnOlderEntryStartsOnlyWhatPasses)
{
    REQUIRE_LATER_PLACE();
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
        PlainFixture f;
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
