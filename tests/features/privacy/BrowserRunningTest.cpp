// Which processes are a browser and which its services (a made-up /proc), and quitting real
// processes: stand-ins that quit, refuse, or leave a helper behind, and a headless chromium.
#include "RunningFixture.h"
#include "TestHome.h"

#include "core/PropertyList.h"
#include "features/privacy/ChromiumProvider.h"
#include "features/privacy/PrivacyClean.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace hl {
namespace {

using platform::ProcessIdentity;

// A /proc of made-up processes, each with its stat, program and command line.
struct FakeProc {
    QString root;
    explicit FakeProc(const QString& base) : root(base + QStringLiteral("/proc"))
    {
        test::writeFile(root + QStringLiteral("/stat"), "cpu  1 2 3 4 5 6 7 8 0 0\nbtime 1700000000\n");
    }
    void add(pid_t pid, pid_t ppid, const QString& exe, const QStringList& arguments)
    {
        const QString dir = root + u'/' + QString::number(pid);
        test::writeFile(dir + QStringLiteral("/stat"), QByteArray::number(pid) + " (p) S " + QByteArray::number(ppid)
                                                           + " 1 1 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 " + QByteArray::number(pid)
                                                           + " 100 10\n");
        QByteArray cmdline;
        for (const QString& a : arguments)
            cmdline += a.toLocal8Bit() + '\0';
        test::writeFile(dir + QStringLiteral("/cmdline"), cmdline);
        ASSERT_EQ(::symlink(QFile::encodeName(exe).constData(), QFile::encodeName(dir + QStringLiteral("/exe")).constData()), 0);
    }
};

QString executable(const QString& path)
{
    test::writeFile(path, "#!/bin/true\n");
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

QString bundle(const QString& folder, const QString& identifier, const QString& program)
{
    test::writeFile(folder + QStringLiteral("/Contents/Info.plist"),
                    PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier}}));
    return executable(folder + QStringLiteral("/Contents/MacOS/") + program);
}

QList<pid_t> pids(const QList<ProcessIdentity>& processes)
{
    QList<pid_t> out;
    for (const ProcessIdentity& p : processes)
        out << p.pid;
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BrowserRunning, InstancesAndServicesOfEachBrowser)
{
    test::StubChrome stub;
    const QString base = stub.root.path();
    FakeProc proc(base);
    const QString chrome = executable(base + QStringLiteral("/opt/google/chrome/chrome"));
    const QString crashpad = executable(base + QStringLiteral("/opt/google/chrome/chrome_crashpad_handler"));
    test::writeFile(base + QStringLiteral("/applications/google-chrome.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=" + QFile::encodeName(chrome) + " %U\n");
    proc.add(100, 1, chrome, {chrome});
    proc.add(101, 100, chrome, {chrome, QStringLiteral("--type=renderer")});
    proc.add(102, 1, crashpad, {crashpad, QStringLiteral("--database=x")});
    proc.add(103, 1, chrome, {chrome, QStringLiteral("--new-window")});  // a second window process
    const QString app = bundle(base + QStringLiteral("/Apps/Google Chrome.app"), QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"));
    const QString helper = bundle(base + QStringLiteral("/Apps/Helper.app"), QStringLiteral("com.google.Chrome.helper.Renderer"), QStringLiteral("H"));
    const QString near = bundle(base + QStringLiteral("/Apps/Near.app"), QStringLiteral("com.google.ChromeCast"), QStringLiteral("N"));
    proc.add(200, 1, app, {app});
    proc.add(201, 1, helper, {helper});
    proc.add(202, 1, near, {near});
    const QString history = bundle(base + QStringLiteral("/Apps/History.app"), QStringLiteral("com.apple.Safari.History"), QStringLiteral("h"));
    const QString agent = bundle(base + QStringLiteral("/Apps/Agent.app"), QStringLiteral("com.apple.Safari.HistoryAgent"), QStringLiteral("a"));
    proc.add(300, 1, history, {history});
    proc.add(301, 1, agent, {agent});

    BrowserRunning::Environment environment = stub.environment();
    environment.sources.procRoot = proc.root;
    environment.sources.ownPid = 1;
    const auto apps = platform::RunningApplications::list(environment.sources);

    const auto chromeProcesses = BrowserRunning::processesOf(Browser::chrome, apps, environment);
    EXPECT_EQ(pids(chromeProcesses.instances), (QList<pid_t>{100, 103, 200}));
    EXPECT_EQ(pids(chromeProcesses.services), (QList<pid_t>{101, 102, 201}));
    const auto safari = BrowserRunning::processesOf(Browser::safari, apps, environment);
    EXPECT_TRUE(safari.instances.isEmpty());
    EXPECT_EQ(pids(safari.services), QList<pid_t>{300});
    EXPECT_TRUE(BrowserRunning::processesOf(Browser::edge, apps, environment).services.isEmpty());
    EXPECT_EQ(BrowserRunning::running({}, environment), QList<Browser>());
    EXPECT_EQ(BrowserRunning::running({Browser::safari, Browser::edge, Browser::chrome}, environment), QList<Browser>{Browser::chrome});
}

TEST(BrowserRunning, ABrowserThatQuitsLeavesNoHelperBehind)
{
    test::StubChrome stub;
    // The browser quits when asked; its helper ignores the request and is stopped by force
    // once its time is up.
    const pid_t browser = stub.start({QStringLiteral("--helper=utility"), QStringLiteral("--helper-ignores-term")});
    ASSERT_TRUE(stub.waitRunning(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::childrenOf(browser).size() == 1; }, 5000));
    const pid_t helper = test::childrenOf(browser).first();

    const auto started = std::chrono::steady_clock::now();
    const auto result = BrowserRunning::quitAndWait({Browser::chrome}, std::chrono::seconds(6), stub.environment());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.quit, QList<Browser>{Browser::chrome});
    EXPECT_TRUE(result.stillRunning.isEmpty());
    EXPECT_TRUE(test::gone(browser));
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::gone(helper); }, 1000));
    // It was given its two seconds before the forced stop.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
}

TEST(BrowserRunning, ABrowserThatRefusesIsSkippedNeverKilled)
{
    test::StubChrome stub;
    const pid_t browser = stub.start({QStringLiteral("--ignore-term"), QStringLiteral("--helper=renderer")});
    ASSERT_TRUE(stub.waitRunning(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::childrenOf(browser).size() == 1; }, 5000));
    const pid_t helper = test::childrenOf(browser).first();

    const auto result = BrowserRunning::quitAndWait({Browser::chrome}, std::chrono::milliseconds(1200), stub.environment());
    EXPECT_EQ(result.stillRunning, QList<Browser>{Browser::chrome});
    EXPECT_TRUE(result.quit.isEmpty());
    EXPECT_FALSE(test::gone(browser));  // asked 1.2 s ago, never forced
    // A running browser's services are its own: not asked to quit (this one would have, and
    // a signalled process ends within moments, not half a second).
    BrowserRunning::quiescePrivacyServices(Browser::chrome, std::chrono::seconds(2), stub.environment());
    QTest::qWait(500);
    EXPECT_FALSE(test::gone(helper));

    // A time-out of nothing asks and does not wait.
    const auto now = BrowserRunning::quitAndWait({Browser::chrome}, std::chrono::milliseconds(0), stub.environment());
    EXPECT_EQ(now.stillRunning, QList<Browser>{Browser::chrome});
    EXPECT_TRUE(BrowserRunning::quitAndWait({}, std::chrono::seconds(6), stub.environment()).quit.isEmpty());
}

TEST(BrowserRunning, ALeftoverHelperIsStoppedAfterItsTime)
{
    test::StubChrome stub;
    // A helper whose browser is gone, that ignores the polite request.
    const pid_t helper = stub.start({QStringLiteral("--type=utility"), QStringLiteral("--ignore-term")});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto apps = platform::RunningApplications::list(stub.environment().sources);
        return !BrowserRunning::processesOf(Browser::chrome, apps, stub.environment()).services.isEmpty();
    }, 5000));
    EXPECT_TRUE(stub.waitRunning(false, 100));  // services alone are no running browser

    const auto started = std::chrono::steady_clock::now();
    BrowserRunning::quiescePrivacyServices(Browser::chrome, std::chrono::seconds(2), stub.environment());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::gone(helper); }, 1000));
}

TEST(BrowserRunning, HeadlessChromiumAsChromeQuitsWithItsChildrenAndIsNotCleanedWhileItRuns)
{
    if (!QFileInfo(QString::fromLatin1(test::chromiumProgram())).isExecutable())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
    test::TestHome home;
    test::StubChrome entry(QString::fromLatin1(test::chromiumProgram()));
    const QString data = home.file(QStringLiteral(".config/google-chrome"));
    test::writeFile(home.file(QStringLiteral("page.html")), "<html><body>hello</body></html>");
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + data,
                          QStringLiteral("file://") + home.file(QStringLiteral("page.html"))};
    if (::geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    const pid_t chromium = test::launch(QString::fromLatin1(test::chromiumProgram()), arguments,
                                        {QStringLiteral("HOME=") + home.path(), QStringLiteral("TMPDIR=") + home.mkdir(QStringLiteral("tmp"))});
    entry.started << chromium;
    ASSERT_TRUE(entry.waitRunning(true, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(data + QStringLiteral("/Default/History")); }, 20000));
    // The browser holds its History locked and commits the visit within ten seconds or so, far
    // later on a machine busy with other work (past 30 s seen): read through a copy, it shows
    // once it is written.
    const QString profile = data + QStringLiteral("/Default");
    const QString page = QStringLiteral("file://") + home.file(QStringLiteral("page.html"));
    const ChromiumProvider reader(Browser::chrome, {profile}, home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto groups = reader.scan();
        return groups.ok() && !groups.value().isEmpty() && groups.value().first().records.first().key == page;
    }, 90000));

    // While it runs, a clean touches none of its files: the browser is skipped.
    PrivacyClean::Request request;
    request.records = {PrivacyRecord{Browser::chrome, PrivacyKind::history, page, QStringLiteral("page.html"), std::nullopt, 1}};
    request.providers = {std::make_shared<ChromiumProvider>(Browser::chrome, QStringList{profile}, home.path())};
    request.environment = entry.environment();
    const PrivacyClean::Outcome outcome = PrivacyClean::run(request);
    EXPECT_EQ(outcome.skipped, QList<Browser>{Browser::chrome});
    EXPECT_TRUE(outcome.cleaned.isEmpty());
    EXPECT_TRUE(outcome.failed.isEmpty());

    const auto apps = platform::RunningApplications::list(entry.environment().sources);
    const auto processes = BrowserRunning::processesOf(Browser::chrome, apps, entry.environment());
    ASSERT_FALSE(processes.instances.isEmpty());
    EXPECT_FALSE(processes.services.isEmpty());  // zygotes, renderers, the crash handler

    const auto started = std::chrono::steady_clock::now();
    const auto result = BrowserRunning::quitAndWait({Browser::chrome}, std::chrono::seconds(6), entry.environment());
    EXPECT_LE(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
    EXPECT_EQ(result.quit, QList<Browser>{Browser::chrome});
    EXPECT_TRUE(test::gone(chromium));
    // Services that outstay the polite request are stopped by force on the way out; a killed
    // process still takes a moment to end and be reaped.
    for (const ProcessIdentity& p : processes.instances + processes.services)
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.isTerminated(); }, 5000)) << p.pid;
    EXPECT_TRUE(BrowserRunning::running({Browser::chrome}, entry.environment()).isEmpty());
    // The visit the skipped clean was given is still there.
    EXPECT_EQ(test::column(profile + QStringLiteral("/History"), QStringLiteral("SELECT url FROM urls")), QStringList{page});
}

}  // namespace
}  // namespace hl
