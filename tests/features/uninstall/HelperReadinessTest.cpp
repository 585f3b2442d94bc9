// Registration and readiness of the root helper: systemctl's answers read into states, the
// bundle's helper files that registering requires, and registering through fake systemctl and
// pkexec programs that record what they were asked.
#include "HelperTestSupport.h"

#include "platform/FakeHelperServiceManager.h"
#include "platform/HelperServiceManager.h"
#include "features/uninstall/PrivilegedUninstallService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

using platform::FakeHelperServiceManager;
using platform::HelperServiceStatus;
using platform::SystemdHelperServiceManager;
using test::LogCapture;

// Creates missing parent folders and replaces any earlier file at the path. The ASSERT leaves this
// helper alone, not the calling test, which carries on with a failure recorded. The mode is set by
// chmod at the end, so the umask cannot change it, and rewriting a script with 0644 takes its
// execute bit away.
void writeFile(const QString& path, const QByteArray& contents, int mode)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// A root with "Applications/Harrowlight.app" carrying the helper program and its two units,
// and fake systemctl and pkexec programs whose state lives in a file.
struct Installation {
    // Declared first because the paths below are built from it in declaration order: root from
    // dir, bundle from root, helper and units from bundle. Moving a member above one it uses would
    // read an unbuilt value. The whole tree is deleted when the Installation goes.
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/root");
    QString bundle = root + QStringLiteral("/Applications/Harrowlight.app");
    QString helper = bundle + QStringLiteral("/Contents/Resources/HarrowlightOstraPrivilegedHelper");
    QString units = bundle + QStringLiteral("/Contents/Library/LaunchDaemons");
    // The only memory the fake systemctl has: "show" prints this file and "enable" overwrites it,
    // so a test sets or reads the registration state through it.
    QString state = dir.path() + QStringLiteral("/unit-state");
    // Both fake programs append to this file. It does not exist until one of them has run.
    QString calls = dir.path() + QStringLiteral("/calls.log");
    QString systemctl = dir.path() + QStringLiteral("/bin/systemctl");
    QString pkexec = dir.path() + QStringLiteral("/bin/pkexec");

    // Builds an installation ready to be registered but not yet registered. Everything written
    // belongs to the user running the test, which is why tests that need root's helper files skip
    // themselves otherwise.
    Installation()
    {
        writeFile(helper, "#!/bin/sh\n", 0755);
        writeFile(units + u'/' + SystemdHelperServiceManager::serviceUnitName, "[Service]\n", 0644);
        writeFile(units + u'/' + SystemdHelperServiceManager::socketUnitName, "[Socket]\n", 0644);
        // Loaded but disabled reads as notRegistered, the state from which readiness(true) goes on
        // to register.
        setUnitState("LoadState=loaded\nUnitFileState=disabled\n");
        // "show" prints the state file; "enable" marks the unit enabled; every call is recorded.
        writeFile(systemctl,
                  "#!/bin/sh\necho \"systemctl $*\" >> '" + calls.toUtf8() + "'\n"
                  "case \"$1\" in\n"
                  "  show) cat '" + state.toUtf8() + "' ;;\n"
                  "  enable) printf 'LoadState=loaded\\nUnitFileState=enabled\\n' > '" + state.toUtf8() + "' ;;\n"
                  "esac\n",
                  0755);
        // By default the administrator script really runs, so its "enable" reaches the fake
        // systemctl and changes the state file.
        setPkexecExit(-1);
    }

    // -1: run the script as a real pkexec would after authorization; else exit with `status`.
    void setPkexecExit(int status)
    {
        // With a negative status the shell is replaced by the command it was given, so that
        // command's exit status becomes pkexec's. With 126 the body is just "exit 126". The call
        // is logged before either, so a refused attempt also shows in the call log.
        const QByteArray body = status < 0 ? QByteArray("exec \"$@\"\n") : "exit " + QByteArray::number(status) + "\n";
        writeFile(pkexec, "#!/bin/sh\necho \"pkexec $*\" >> '" + calls.toUtf8() + "'\n" + body, 0755);
    }
    void setUnitState(const QByteArray& text) { writeFile(state, text, 0644); }

    // Each call makes a new manager, but the programs are found by path, so a script rewritten
    // later is still the one that runs. Settings not assigned here, such as runtimeDirectory, keep
    // their defaults.
    std::shared_ptr<SystemdHelperServiceManager> manager(double statusTimeout = 5) const
    {
        SystemdHelperServiceManager::Configuration c;
        c.unitsDirectory = units;
        c.systemctl = systemctl;
        c.pkexec = pkexec;
        c.statusTimeout = statusTimeout;
        return std::make_shared<SystemdHelperServiceManager>(c);
    }
    // The service shares ownership of the manager it is given, so a test can keep its own pointer
    // and go on steering a fake one.
    PrivilegedUninstallService::Configuration configuration(std::shared_ptr<platform::HelperServiceManager> m) const
    {
        PrivilegedUninstallService::Configuration c;
        // No test here creates this socket: readiness is judged from the unit state and the helper
        // files, without a helper listening.
        c.socketPath = dir.path() + QStringLiteral("/none.sock");
        c.bundlePath = bundle;
        // The bundle lies in the Applications folder directly under this root, which lets a temp
        // folder play the part of the real one.
        c.systemRoot = root;
        c.serviceManager = std::move(m);
        return c;
    }
    // A missing log gives an empty string, so "nothing was called" needs no special case in the
    // tests.
    QString callLog() const
    {
        QFile file(calls);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// Both properties must be there exactly once, in either order: a missing UnitFileState or a
// repeated one is unknown, not a guess from the rest. LoadState=error outweighs an enabled unit
// file. A linked unit counts as notRegistered, since linking is only the first half of
// registering.
TEST(HelperServiceManager, ShowOutputBecomesAState)
{
    const struct {
        const char* output;
        HelperServiceStatus expected;
    } cases[] = {
        {"LoadState=not-found\nUnitFileState=\n", HelperServiceStatus::notFound},
        {"LoadState=loaded\nUnitFileState=enabled\n", HelperServiceStatus::enabled},
        {"LoadState=masked\nUnitFileState=masked\n", HelperServiceStatus::requiresApproval},
        {"LoadState=loaded\nUnitFileState=disabled\n", HelperServiceStatus::notRegistered},
        {"LoadState=loaded\nUnitFileState=linked\n", HelperServiceStatus::notRegistered},
        {"UnitFileState=enabled\nLoadState=loaded\n", HelperServiceStatus::enabled},
        {"LoadState=loaded\nUnitFileState=static\n", HelperServiceStatus::unknown},
        {"LoadState=error\nUnitFileState=enabled\n", HelperServiceStatus::unknown},
        {"LoadState=loaded\n", HelperServiceStatus::unknown},
        {"LoadState=loaded\nUnitFileState=enabled\nUnitFileState=disabled\n", HelperServiceStatus::unknown},
        {"System has not been booted with systemd as init system (PID 1).\n", HelperServiceStatus::unknown},
        {"\x01\xff garbage", HelperServiceStatus::unknown},
        {"", HelperServiceStatus::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // The stray 0xff byte is not valid UTF-8 and turns into a replacement character, so the
        // parser meets text that matches no property.
        EXPECT_EQ(SystemdHelperServiceManager::parseShowOutput(QString::fromUtf8(c.output)).status, c.expected);
    }
}

// systemctl failing or hanging is an unknown state, read within the status time-out.
TEST(HelperServiceManager, FailingOrHangingSystemctlIsUnknown)
{
    Installation installation;
    // The state file still holds a readable answer, but this script never prints it, so only the
    // error text and exit status are left to judge by.
    writeFile(installation.systemctl, "#!/bin/sh\necho 'Failed to connect to bus' >&2\nexit 1\n", 0755);
    EXPECT_EQ(installation.manager()->state().status, HelperServiceStatus::unknown);

    // With exec the sleep is the started process itself. A plain "sleep 30" would be a child of
    // the shell and could outlive it when the shell is killed.
    writeFile(installation.systemctl, "#!/bin/sh\nexec sleep 30\n", 0755);
    QElapsedTimer clock;
    clock.start();
    const auto state = installation.manager(0.3)->state();
    EXPECT_EQ(state.status, HelperServiceStatus::unknown);
    EXPECT_TRUE(state.text().contains(QStringLiteral("timedOut"))) << state.text().toStdString();
    // Five seconds is far more than the time-out needs, even on a slow machine, yet well short of
    // the 30-second sleep, so passing means the wait was cut off and did not simply run out.
    EXPECT_LT(clock.elapsed(), 5000);

    installation.setUnitState("");
    // Without any execute bit even root cannot run a file, so this case holds whoever runs the
    // test.
    writeFile(installation.systemctl, "", 0644);  // not executable: cannot be started
    EXPECT_EQ(installation.manager()->state().status, HelperServiceStatus::unknown);
}

// systemd runs when its runtime folder exists (a real folder, not a file or a link to one).
TEST(HelperServiceManager, RunningOnlyWithItsRuntimeFolder)
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/file"), "x", 0644);
    QDir().mkpath(dir.path() + QStringLiteral("/system"));
    // The link leads to a real folder, so a check that followed links would answer true. The
    // expected false requires looking at the link itself.
    QFile::link(dir.path() + QStringLiteral("/system"), dir.path() + QStringLiteral("/link"));
    // The first element names the pair type and the braces after it convert to that. "absent" is
    // the one name for which nothing was created.
    for (const auto& [name, running] : {std::pair{"system", true}, {"absent", false}, {"file", false}, {"link", false}}) {
        SystemdHelperServiceManager::Configuration c;
        c.runtimeDirectory = dir.path() + u'/' + QLatin1String(name);
        EXPECT_EQ(SystemdHelperServiceManager(c).serviceManagerRunning(), running) << name;
    }
}

// A bundle in Applications with its helper files registers through one administrator script:
// the units linked, then the socket enabled and started.
TEST(HelperReadiness, RegistersThroughOneAdministratorScript)
{
    // New files belong to the effective user, so only a run as root can produce helper files that
    // pass the ownership check.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the helper files must be root's";
    Installation installation;
    PrivilegedUninstallService service(installation.configuration(installation.manager()));
    LogCapture log;
    // The state reads notRegistered, so pkexec runs the script. The fake systemctl does nothing
    // but log "link" and exits 0, which lets "&&" go on to "enable", and that writes the enabled
    // state behind the ready answer.
    EXPECT_EQ(service.readiness(true), PrivilegedHelperReadiness::ready);
    const QString calls = installation.callLog();
    // Both units are linked by full path, but only the socket unit is enabled, by its bare name.
    // The expected text has no quotes around the script as a whole because the fake pkexec logs
    // "$*", which joins its arguments with spaces.
    const QString script = QStringLiteral("'%1' 'link' '%2/%3' '%2/%4' && '%1' 'enable' '--now' '%4'")
                               .arg(installation.systemctl, installation.units, SystemdHelperServiceManager::serviceUnitName,
                                    SystemdHelperServiceManager::socketUnitName);
    EXPECT_TRUE(calls.contains(QStringLiteral("pkexec /bin/sh -c ") + script)) << calls.toStdString();
    // Written by the fake systemctl, not by pkexec: it shows that the script ran, with its quotes
    // already taken off by the shell.
    EXPECT_TRUE(calls.contains(QStringLiteral("systemctl enable --now ") + SystemdHelperServiceManager::socketUnitName));
    // value(0) gives an empty string when there is no such line, so the check fails instead of
    // reading past the list.
    EXPECT_TRUE(log.lines(QStringLiteral("privileged_helper_registered")).value(0).contains(QStringLiteral("status=enabled")));
    // Registered: the next check reads the state and asks for nothing.
    EXPECT_EQ(service.readiness(true), PrivilegedHelperReadiness::ready);
    // The log is never cleared, so one mention covers both readiness calls: the first registered
    // and the second did not ask.
    EXPECT_EQ(installation.callLog().count(QStringLiteral("pkexec")), 1);
}

// The password prompt dismissed (126) asks for approval; pkexec refusing otherwise (127) leaves
// the helper unavailable. Both are logged with the error's code.
TEST(HelperReadiness, DismissedOrRefusedRegistration)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the helper files must be root's";
    // The dismissed prompt's 126 is logged as the denied error's code 11, while 127 is logged
    // unchanged. Only the former leads to approvalRequired.
    const struct {
        int exit;
        PrivilegedHelperReadiness expected;
        const char* code;
    } cases[] = {
        {126, PrivilegedHelperReadiness::approvalRequired, "error_code=11"},
        {127, PrivilegedHelperReadiness::unavailable, "error_code=127"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        // A new installation for each case keeps the call log and the unit state of one exit
        // status out of the next.
        Installation installation;
        installation.setPkexecExit(c.exit);
        PrivilegedUninstallService service(installation.configuration(installation.manager()));
        LogCapture log;
        EXPECT_EQ(service.readiness(true), c.expected);
        const QStringList failed = log.lines(QStringLiteral("privileged_helper_registration_failed"));
        // ASSERT rather than EXPECT, because first() below must not be called on an empty list.
        ASSERT_EQ(failed.size(), 1) << log.text().toStdString();
        EXPECT_TRUE(failed.first().contains(QLatin1String(c.code))) << failed.first().toStdString();
        // The fake pkexec exited before running the script, so the state file still says loaded
        // and disabled.
        EXPECT_TRUE(failed.first().contains(QStringLiteral("status=notRegistered")));
    }
}

// Helper files that are missing, not executable, or that someone other than root could change
// are never registered; the settings sheet says the program is missing.
TEST(HelperReadiness, ArtifactsMissingOrNotRootsAreNotRegistered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the helper files must be root's";
    // Each case spoils one thing in an otherwise good installation. The folders count as well as
    // the files, because whoever can write to a folder can replace what lies in it.
    const struct {
        const char* name;
        std::function<void(Installation&)> spoil;
    } cases[] = {
        {"helper without x bit", [](Installation& i) { ::chmod(QFile::encodeName(i.helper).constData(), 0644); }},
        {"helper chowned", [](Installation& i) { ::chown(QFile::encodeName(i.helper).constData(), 65534, 65534); }},
        {"helper group-writable", [](Installation& i) { ::chmod(QFile::encodeName(i.helper).constData(), 0775); }},
        {"socket unit missing", [](Installation& i) { QFile::remove(i.units + u'/' + SystemdHelperServiceManager::socketUnitName); }},
        {"units folder chowned", [](Installation& i) { ::chown(QFile::encodeName(i.units).constData(), 65534, 65534); }},
        {"bundle folder writable by all", [](Installation& i) { ::chmod(QFile::encodeName(i.bundle).constData(), 0777); }},
        {"helper is a link", [](Installation& i) {
             // The moved file keeps its owner and its execute bit, so being reached through a link
             // is the only thing wrong with it.
             const QString real = i.dir.path() + QStringLiteral("/real-helper");
             QFile::rename(i.helper, real);
             QFile::link(real, i.helper);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation;
        // Checked before spoiling, so that the false below can only come from the change this case
        // made.
        EXPECT_TRUE(PrivilegedUninstallService::embeddedArtifactsExist(installation.bundle));
        c.spoil(installation);
        EXPECT_FALSE(PrivilegedUninstallService::embeddedArtifactsExist(installation.bundle));
        PrivilegedUninstallService service(installation.configuration(installation.manager()));
        LogCapture log;
        EXPECT_EQ(service.readiness(true), PrivilegedHelperReadiness::unavailable);
        EXPECT_EQ(log.lines(QStringLiteral("privileged_helper_artifacts_missing")).size(), 1);
        // The missing files must stop registration before any password prompt; calls to systemctl
        // are not ruled out here.
        EXPECT_FALSE(installation.callLog().contains(QStringLiteral("pkexec")));
        // The fake systemctl still reports a loaded, disabled unit, so this text comes from the
        // files and not from the unit state. The temporary manager lives until the end of the full
        // expression, long enough for the raw pointer.
        EXPECT_EQ(PrivilegedUninstallService::diagnosticStatusKey(installation.manager().get(), installation.bundle),
                  QStringLiteral("程序不存在"));
    }
}

// Outside Applications nothing is registered; a service registered earlier is used wherever
// the program now lies; not allowed to register, nothing is written.
TEST(HelperReadiness, LocationAndPermissionToRegister)
{
    // Points into the manager of the service made last, without owning it. It is good only while
    // that service lives, and each makeService call redirects it.
    FakeHelperServiceManager* fake = nullptr;
    const auto makeService = [&fake](const Installation& installation, const QString& bundle) {
        auto manager = std::make_shared<FakeHelperServiceManager>();
        fake = manager.get();
        auto configuration = installation.configuration(manager);
        configuration.bundlePath = bundle;
        return std::make_unique<PrivilegedUninstallService>(configuration);
    };
    Installation installation;
    // Only this half needs root's files. The half below expects an answer that does not depend on
    // them and runs for every user.
    if (::geteuid() == 0) {
        const QString elsewhere = installation.dir.path() + QStringLiteral("/Downloads/Harrowlight.app");
        // Renaming does not create the target's parent folder, so Downloads has to exist first.
        QDir().mkpath(QFileInfo(elsewhere).path());
        // Moves the bundle whole, so its helper files stay in order and the location is the only
        // thing left to object to.
        QDir().rename(installation.bundle, elsewhere);
        auto service = makeService(installation, elsewhere);
        fake->setState(HelperServiceStatus::notFound);
        LogCapture log;
        EXPECT_EQ(service->readiness(true), PrivilegedHelperReadiness::applicationLocationRequired);
        EXPECT_TRUE(log.lines(QStringLiteral("privileged_helper_invalid_app_location")).value(0).contains(QStringLiteral("bundle_name=Harrowlight.app")));
        EXPECT_EQ(fake->registerCalls(), 0);

        // Both states mean that a registration is already there, so the location that was refused
        // a moment ago no longer matters.
        for (const auto status : {HelperServiceStatus::enabled, HelperServiceStatus::requiresApproval}) {
            fake->setState(status);
            EXPECT_EQ(service->readiness(true), status == HelperServiceStatus::enabled ? PrivilegedHelperReadiness::ready
                                                                                      : PrivilegedHelperReadiness::approvalRequired);
        }
    }
    // In a root run the bundle was moved away above, so this path no longer exists; otherwise it
    // is still in place. Either way readiness(false) must answer unavailable without registering
    // or logging, not even a note about missing files.
    auto service = makeService(installation, installation.bundle);
    fake->setState(HelperServiceStatus::notRegistered);
    LogCapture log;
    EXPECT_EQ(service->readiness(false), PrivilegedHelperReadiness::unavailable);
    EXPECT_EQ(fake->registerCalls(), 0);
    EXPECT_TRUE(log.text().isEmpty()) << log.text().toStdString();
}

// Registration reports: denied while the state still reads not registered asks for approval;
// a state nobody knows is logged and unavailable.
TEST(HelperReadiness, RegistrationOutcomesAndUnknownStates)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the helper files must be root's";
    Installation installation;
    auto manager = std::make_shared<FakeHelperServiceManager>();
    // The service and the test hold the same manager, so each change below takes effect at the
    // next readiness call. The steps build on one another and their order matters.
    PrivilegedUninstallService service(installation.configuration(manager));

    manager->setState(HelperServiceStatus::notRegistered);
    manager->setRegisterError(platform::HelperServiceError{platform::helperServiceErrorDomain, platform::helperServiceDeniedCode, QStringLiteral("dismissed")});
    EXPECT_EQ(service.readiness(true), PrivilegedHelperReadiness::approvalRequired);

    // The error has to be cleared first, or registering would fail again before the new state
    // could apply. The state is still notRegistered from the step above.
    manager->setRegisterError(std::nullopt);
    manager->setStateAfterRegister(HelperServiceStatus::requiresApproval);
    EXPECT_EQ(service.readiness(true), PrivilegedHelperReadiness::approvalRequired);

    // Put back because the previous registration left requiresApproval behind. This time
    // registering reports no error yet changes nothing, which counts as unavailable and not as
    // waiting for approval.
    manager->setState(HelperServiceStatus::notRegistered);
    manager->setStateAfterRegister(HelperServiceStatus::notRegistered);
    EXPECT_EQ(service.readiness(true), PrivilegedHelperReadiness::unavailable);

    manager->setState(HelperServiceStatus::unknown);
    // Started only now, so the single line counted below belongs to the unknown state and not to
    // the registrations before it.
    LogCapture log;
    EXPECT_EQ(service.readiness(true), PrivilegedHelperReadiness::unavailable);
    EXPECT_EQ(log.lines(QStringLiteral("privileged_helper_unknown_status")).size(), 1);
}

TEST(HelperReadiness, DiagnosticStatusKeys)
{
    Installation installation;
    // The files decide the text only for notRegistered and notFound. The other three states read
    // the same with or without them, so those rows hold for every user.
    const bool artifacts = ::geteuid() == 0;  // root's files only when the test is root
    const struct {
        HelperServiceStatus status;
        const char* text;
    } cases[] = {
        {HelperServiceStatus::enabled, "已授权"},
        {HelperServiceStatus::requiresApproval, "等待批准"},
        {HelperServiceStatus::notRegistered, artifacts ? "按需启用" : "程序不存在"},
        {HelperServiceStatus::notFound, artifacts ? "按需启用" : "程序不存在"},
        {HelperServiceStatus::unknown, "不可用"},
    };
    FakeHelperServiceManager manager;
    for (const auto& c : cases) {
        manager.setState(c.status);
        EXPECT_EQ(PrivilegedUninstallService::diagnosticStatusKey(&manager, installation.bundle), QString::fromUtf8(c.text));
    }
    // Removing the helper makes the files incomplete for root as well, so from here the expected
    // text is the same for every user.
    QFile::remove(installation.helper);
    manager.setState(HelperServiceStatus::notFound);
    EXPECT_EQ(PrivilegedUninstallService::diagnosticStatusKey(&manager, installation.bundle), QStringLiteral("程序不存在"));
    // The fake counted every register call since it was made, so asking for the status text in all
    // these states never tried to register.
    EXPECT_EQ(manager.registerCalls(), 0);
}

// Judged by the path text alone; the test creates none of these bundles. A subfolder counts and
// the extension may be in capitals, but ".." is resolved before comparing, and Applications must
// be a whole folder name at the root: "/ApplicationsX" and "/home/me/Applications" both fail.
TEST(HelperReadiness, InstalledInApplications)
{
    const struct {
        const char* bundle;
        bool expected;
    } cases[] = {
        {"/Applications/Harrowlight.app", true},
        {"/Applications/Tools/Harrowlight.APP", true},
        {"/Applications/../home/Harrowlight.app", false},
        {"/Applications", false},
        {"/home/me/Applications/Harrowlight.app", false},
        {"/ApplicationsX/Harrowlight.app", false},
        {"/Applications/Harrowlight", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedUninstallService::isInstalledInApplications(QString::fromUtf8(c.bundle)), c.expected) << c.bundle;
}

}  // namespace
}  // namespace hl
