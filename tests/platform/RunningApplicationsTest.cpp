// Running applications: the rules that gather processes into ".app" and desktop-entry
// applications over a made-up /proc, then real child processes listed and asked to quit only
// by their (pid, start time).
#include "platform/RunningApplications.h"

#include "core/PropertyList.h"

#include "TestHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hl;
using platform::ProcessIdentity;
using platform::RunningApplication;
namespace RunningApplications = platform::RunningApplications;

namespace {

QString canonicalTemp(const QTemporaryDir& dir)
{
    return QFileInfo(dir.path()).canonicalFilePath();
}

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (executable)
        ::chmod(QFile::encodeName(path).constData(), 0755);
}

void writeInfoPlist(const QString& bundle, const QString& id, const QString& name)
{
    const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), id}, {QStringLiteral("CFBundleName"), name}};
    writeFile(bundle + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(info));
}

// A made-up /proc: one folder per process with its stat line and its exe link.
struct FakeProc {
    QString root;
    explicit FakeProc(const QString& base)
        : root(base + QStringLiteral("/proc"))
    {
        writeFile(root + QStringLiteral("/stat"), "cpu  1 2 3 4 5 6 7 8 0 0\nbtime 1700000000\n");
    }
    // Plain system calls: thousands of these make one test's fixture.
    void add(pid_t pid, pid_t ppid, const QString& exe, quint64 start, char state = 'S',
             const QByteArray& comm = "proc")
    {
        const QByteArray dir = QFile::encodeName(root) + '/' + QByteArray::number(pid);
        ASSERT_EQ(::mkdir(dir.constData(), 0755), 0);
        const QByteArray stat = QByteArray::number(pid) + " (" + comm + ") " + state + ' ' + QByteArray::number(ppid)
            + " 1 1 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 " + QByteArray::number(start) + " 100 10\n";
        const int fd = ::open((dir + "/stat").constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, stat.constData(), size_t(stat.size())), ssize_t(stat.size()));
        ::close(fd);
        ASSERT_EQ(::symlink(QFile::encodeName(exe).constData(), (dir + "/exe").constData()), 0);
    }
};

struct Listed {
    QString key;  // bundle folder, or desktop file id
    pid_t pid;
    QList<pid_t> others;
};

QList<Listed> summary(const QList<RunningApplication>& apps, const QString& base)
{
    QList<Listed> out;
    for (const RunningApplication& app : apps) {
        Listed l{app.kind == RunningApplication::Kind::Bundle ? QString(app.bundlePath).remove(base)
                                                               : app.bundleIdentifier.value_or(QString()),
                 app.pid, {}};
        for (const ProcessIdentity& p : app.otherProcesses)
            l.others << p.pid;
        out << l;
    }
    return out;
}

std::string describe(const QList<Listed>& list)
{
    std::string text;
    for (const Listed& l : list) {
        text += l.key.toStdString() + " pid " + std::to_string(l.pid) + " +";
        for (const pid_t p : l.others)
            text += " " + std::to_string(p);
        text += "\n";
    }
    return text;
}

}  // namespace

TEST(RunningApplications, BundleProcessesGatherByFolderAndParent)
{
    QTemporaryDir tmp;
    const QString base = canonicalTemp(tmp);
    FakeProc proc(base);
    const QString a = base + QStringLiteral("/Apps/A.app");
    writeInfoPlist(a, QStringLiteral("com.example.a"), QStringLiteral("Alpha"));
    writeInfoPlist(a + QStringLiteral("/Contents/Library/N.app"), QStringLiteral("com.example.n"), QStringLiteral("Nested"));

    proc.add(100, 1, a + QStringLiteral("/Contents/MacOS/a"), 500);
    // A helper in a bundle nested inside, started by the application: the application's.
    proc.add(101, 100, a + QStringLiteral("/Contents/Frameworks/H.app/Contents/MacOS/h"), 510);
    // The nested bundle started on its own: an application of its own.
    proc.add(102, 1, a + QStringLiteral("/Contents/Library/N.app/Contents/MacOS/n"), 520);
    // A second instance started apart, earlier: the same application, and it leads.
    proc.add(103, 1, a + QStringLiteral("/Contents/MacOS/a"), 400);
    // A shell the application started runs no program of it.
    proc.add(104, 100, QStringLiteral("/bin/dash"), 530);
    // Its child back inside the bundle has no parent in the application: it starts anew.
    proc.add(105, 104, a + QStringLiteral("/Contents/MacOS/tool"), 540);
    proc.add(106, 1, QStringLiteral("/usr/bin/bash"), 550);
    proc.add(107, 1, base + QStringLiteral("/Apps/Z.app/Contents/MacOS/z"), 560, 'Z');  // a zombie
    proc.add(108, 1, base + QStringLiteral("/Apps/Own.app/Contents/MacOS/own"), 570);
    proc.add(109, 108, base + QStringLiteral("/Apps/Own.app/Contents/MacOS/helper"), 580);
    proc.add(110, 1, base + QStringLiteral("/Apps/Plain.app/Contents/MacOS/p"), 590, 'R', "a) b (c");

    RunningApplications::Sources sources;
    sources.procRoot = proc.root;
    sources.applicationFolders = QStringList{};
    sources.ownPid = 109;
    const QList<RunningApplication> apps = RunningApplications::list(sources);
    const QList<Listed> got = summary(apps, base);
    // Ordered by the pid that stands for each.
    const QList<Listed> expected = {
        {QStringLiteral("/Apps/A.app/Contents/Library/N.app"), 102, {}},
        {QStringLiteral("/Apps/A.app"), 103, {100, 101, 105}},
        {QStringLiteral("/Apps/Plain.app"), 110, {}},
    };
    ASSERT_EQ(got.size(), expected.size()) << describe(got);
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].key, expected[i].key) << describe(got);
        EXPECT_EQ(got[i].pid, expected[i].pid) << describe(got);
        EXPECT_EQ(got[i].others, expected[i].others) << describe(got);
    }
    ASSERT_EQ(apps.size(), 3);
    EXPECT_EQ(apps[1].bundleIdentifier, QStringLiteral("com.example.a"));
    EXPECT_EQ(apps[1].localizedName, QStringLiteral("Alpha"));
    EXPECT_EQ(apps[1].executablePath, a + QStringLiteral("/Contents/MacOS/a"));
    EXPECT_EQ(apps[1].startTime, 400u);
    EXPECT_EQ(apps[0].localizedName, QStringLiteral("Nested"));
    EXPECT_FALSE(apps[2].bundleIdentifier);  // no Info.plist: the folder's name stands in
    EXPECT_EQ(apps[2].localizedName, QStringLiteral("Plain"));
    // Boot time plus the start time in clock ticks.
    const long ticks = ::sysconf(_SC_CLK_TCK);
    EXPECT_EQ(apps[1].launchDate, QDateTime::fromMSecsSinceEpoch(1700000000000LL + 400 * 1000 / ticks));
}

TEST(RunningApplications, DesktopEntriesClaimTheirProgramsAndOwnFolders)
{
    QTemporaryDir tmp;
    const QString base = canonicalTemp(tmp);
    FakeProc proc(base);
    const QString home = base + QStringLiteral("/data-home/applications");
    const QString system = base + QStringLiteral("/data-dir/applications");
    const QString bin = base + QStringLiteral("/bin");  // on the search path: a shared folder

    // A wrapper script beside its binary, quoted with blanks in its path.
    const QString editorDir = base + QStringLiteral("/opt/My Editor");
    writeFile(editorDir + QStringLiteral("/editor.sh"), "#!/bin/sh\nexec \"$(dirname \"$0\")/editor-bin\"\n", true);
    writeFile(editorDir + QStringLiteral("/editor-bin"), "bin", true);
    writeFile(editorDir + QStringLiteral("/crash-reporter"), "bin", true);
    writeFile(system + QStringLiteral("/org.example.Editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nName[zh_CN]=编辑器\nIcon=accessories-text-editor\n"
              "Exec=\"" + editorDir.toUtf8() + "/editor.sh\" %F\n");
    // A program in the shared folder, found by its bare name through a link.
    writeFile(bin + QStringLiteral("/tool-real"), "bin", true);
    QFile::link(bin + QStringLiteral("/tool-real"), bin + QStringLiteral("/tool"));
    writeFile(bin + QStringLiteral("/other"), "bin", true);
    writeFile(system + QStringLiteral("/tools/tool.desktop"),
              "[Desktop Entry]\nType=Application\nName=Tool\nExec=env LANG=C tool --flag\n");
    // Entries that claim nothing.
    writeFile(bin + QStringLiteral("/hidden-prog"), "bin", true);
    writeFile(bin + QStringLiteral("/nodisplay-prog"), "bin", true);
    writeFile(bin + QStringLiteral("/link-prog"), "bin", true);
    writeFile(bin + QStringLiteral("/shadowed-prog"), "bin", true);
    writeFile(system + QStringLiteral("/hidden.desktop"), "[Desktop Entry]\nType=Application\nName=H\nHidden=true\nExec=hidden-prog\n");
    writeFile(system + QStringLiteral("/nodisplay.desktop"), "[Desktop Entry]\nType=Application\nName=N\nNoDisplay=true\nExec=nodisplay-prog\n");
    writeFile(system + QStringLiteral("/link.desktop"), "[Desktop Entry]\nType=Link\nName=L\nURL=x\nExec=link-prog\n");
    writeFile(system + QStringLiteral("/noexec.desktop"), "[Desktop Entry]\nType=Application\nName=E\n");
    writeFile(system + QStringLiteral("/unbalanced.desktop"), "[Desktop Entry]\nType=Application\nName=U\nExec=\"other\n");
    writeFile(system + QStringLiteral("/shell.desktop"), "[Desktop Entry]\nType=Application\nName=S\nExec=sh -c \"other\"\n");
    writeFile(system + QStringLiteral("/missing.desktop"), "[Desktop Entry]\nType=Application\nName=M\nExec=no-such-program\n");
    // The user's own folder hides the system's entry of the same id.
    writeFile(system + QStringLiteral("/shadowed.desktop"), "[Desktop Entry]\nType=Application\nName=Sh\nExec=shadowed-prog\n");
    writeFile(home + QStringLiteral("/shadowed.desktop"), "[Desktop Entry]\nType=Application\nName=Sh\nHidden=true\n");

    proc.add(200, 1, QStringLiteral("/bin/dash"), 100);                                    // the wrapper's shell
    proc.add(201, 200, editorDir + QStringLiteral("/editor-bin"), 110);                     // beside the wrapper
    proc.add(202, 201, editorDir + QStringLiteral("/crash-reporter"), 120);                 // its own folder
    proc.add(203, 201, QStringLiteral("/usr/bin/xdg-open"), 130);
    proc.add(210, 1, bin + QStringLiteral("/tool-real"), 200);                              // the program itself
    proc.add(211, 210, bin + QStringLiteral("/other"), 210);                                // shared folder: not the tool's
    proc.add(212, 210, bin + QStringLiteral("/tool-real"), 220);                            // the tool again, under it
    proc.add(220, 1, bin + QStringLiteral("/hidden-prog"), 300);
    proc.add(221, 1, bin + QStringLiteral("/nodisplay-prog"), 310);
    proc.add(222, 1, bin + QStringLiteral("/link-prog"), 320);
    proc.add(223, 1, bin + QStringLiteral("/shadowed-prog"), 330);

    RunningApplications::Sources sources;
    sources.procRoot = proc.root;
    sources.applicationFolders = QStringList{home, system};
    sources.searchPath = bin;
    sources.locale = QStringLiteral("zh_CN.UTF-8");
    sources.ownPid = 999;
    const QList<RunningApplication> apps = RunningApplications::list(sources);
    const QList<Listed> got = summary(apps, base);
    ASSERT_EQ(got.size(), 2) << describe(got);
    EXPECT_EQ(got[0].key, QStringLiteral("org.example.Editor.desktop"));
    EXPECT_EQ(got[0].pid, 201);
    EXPECT_EQ(got[0].others, QList<pid_t>{202});
    EXPECT_EQ(got[1].key, QStringLiteral("tools-tool.desktop"));
    EXPECT_EQ(got[1].pid, 210);
    EXPECT_EQ(got[1].others, QList<pid_t>{212});

    EXPECT_EQ(apps[0].kind, RunningApplication::Kind::DesktopEntry);
    EXPECT_EQ(apps[0].localizedName, QStringLiteral("编辑器"));
    EXPECT_EQ(apps[0].iconName, QStringLiteral("accessories-text-editor"));
    EXPECT_EQ(apps[0].desktopEntryPath, system + QStringLiteral("/org.example.Editor.desktop"));
    EXPECT_EQ(apps[0].executablePath, editorDir + QStringLiteral("/editor-bin"));
    EXPECT_TRUE(apps[0].bundlePath.isEmpty());
    EXPECT_EQ(apps[1].localizedName, QStringLiteral("Tool"));
    EXPECT_FALSE(apps[1].iconName);
}

TEST(RunningApplications, AnEntryChangedOnDiskIsReadAnewAtTheNextListing)
{
    // The entries stay parsed between listings. A change must show at the next one even when
    // the file keeps its size and its modification time: an editor that writes in place and
    // keeps the time, a package upgrade that puts a new file with the packaged time in place.
    struct Case {
        const char* name;
        bool replaceFile;
    };
    for (const Case c : {Case{"rewritten in place", false}, Case{"replaced by a new file", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString base = canonicalTemp(tmp);
        FakeProc proc(base);
        const QString folder = base + QStringLiteral("/applications");
        const QString entry = folder + QStringLiteral("/org.example.Viewer.desktop");
        writeFile(base + QStringLiteral("/bin/viewer"), "bin", true);
        writeFile(entry, "[Desktop Entry]\nType=Application\nName=Alpha\nExec=viewer\n");
        proc.add(300, 1, base + QStringLiteral("/bin/viewer"), 100);
        RunningApplications::Sources sources;
        sources.procRoot = proc.root;
        sources.applicationFolders = QStringList{folder};
        sources.searchPath = base + QStringLiteral("/bin");
        sources.ownPid = 999;
        QList<RunningApplication> apps = RunningApplications::list(sources);
        ASSERT_EQ(apps.size(), 1);
        EXPECT_EQ(apps[0].localizedName, QStringLiteral("Alpha"));

        const QByteArray path = QFile::encodeName(entry);
        struct stat before {};
        ASSERT_EQ(::stat(path.constData(), &before), 0);
        const QByteArray changed = "[Desktop Entry]\nType=Application\nName=Bravo\nExec=viewer\n";
        if (c.replaceFile) {
            writeFile(entry + QStringLiteral(".new"), changed);
            ASSERT_EQ(::rename((path + ".new").constData(), path.constData()), 0);
        } else {
            writeFile(entry, changed);
        }
        // The old modification time back; until the change time has moved on (it counts in
        // the kernel's clock ticks), set again.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        struct stat after {};
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
            ASSERT_EQ(::stat(path.constData(), &after), 0);
            if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
                break;
            ::usleep(1000);
        }
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        apps = RunningApplications::list(sources);
        ASSERT_EQ(apps.size(), 1);
        EXPECT_EQ(apps[0].localizedName, QStringLiteral("Bravo"));
    }
}

TEST(RunningApplications, OtherUsersProcessesAndDeepChains)
{
    // Thousands of small files: in memory, as the real /proc is, where the machine has it.
    QTemporaryDir tmp((QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                      + QStringLiteral("/hl-proc-XXXXXX"));
    const QString base = canonicalTemp(tmp);
    FakeProc proc(base);
    const QString app = base + QStringLiteral("/X.app/Contents/MacOS/x");
    // A chain of 5,000 processes, each started by the one before: resolved without recursion.
    for (pid_t pid = 1000; pid < 6000; ++pid)
        proc.add(pid, pid == 1000 ? 1 : pid - 1, app, quint64(pid));
    RunningApplications::Sources sources;
    sources.procRoot = proc.root;
    sources.applicationFolders = QStringList{};
    sources.ownPid = 1;
    QList<RunningApplication> apps = RunningApplications::list(sources);
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps[0].pid, 1000);
    EXPECT_EQ(apps[0].otherProcesses.size(), 4999);

    // Processes of another account are not the user's applications.
    sources.uid = ::getuid() + 1;
    EXPECT_TRUE(RunningApplications::list(sources).isEmpty());
    // A /proc that cannot be read lists nothing.
    sources.procRoot = base + QStringLiteral("/none");
    sources.uid.reset();
    EXPECT_TRUE(RunningApplications::list(sources).isEmpty());
}

TEST(RunningApplications, InnermostBundle)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/A.app/Contents/B.app/Contents/MacOS/b", "/opt/A.app/Contents/B.app"},
        {"/opt/A.app/Contents/MacOS/a", "/opt/A.app"},
        {"/usr/bin/sleep", ""},
        {"/opt/x.app", ""},
        {"/opt/.app/bin", ""},
    };
    for (const auto& [path, bundle] : cases)
        EXPECT_EQ(RunningApplications::innermostBundle(QString::fromUtf8(path)), QString::fromUtf8(bundle)) << path;
}

namespace {

// Real processes of a fixture ".app" whose program is a copy of sleep(1).
struct SleeperApp {
    QTemporaryDir dir;
    QString bundle = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/Sleeper.app");
    QString executable = bundle + QStringLiteral("/Contents/MacOS/sleeper");
    QList<pid_t> children;
    explicit SleeperApp(const QString& id)
    {
        QDir().mkpath(QFileInfo(executable).path());
        QFile::copy(QStringLiteral("/bin/sleep"), executable);
        ::chmod(QFile::encodeName(executable).constData(), 0755);
        writeInfoPlist(bundle, id, QStringLiteral("Sleeper"));
    }
    pid_t start()
    {
        const QByteArray path = QFile::encodeName(executable);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const char* argv[] = {path.constData(), "60", nullptr};
            ::execv(path.constData(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        children << pid;
        return pid;
    }
    ~SleeperApp()
    {
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The listed application of this bundle once `count` of its processes run (exec may lag the fork).
std::optional<RunningApplication> waitForApp(const QString& bundle, int count)
{
    for (int i = 0; i < 200; ++i) {
        for (const RunningApplication& app : RunningApplications::list()) {
            if (app.bundlePath == bundle && app.processes().size() == count)
                return app;
        }
        ::usleep(20'000);
    }
    return std::nullopt;
}

}  // namespace

TEST(RunningApplications, RealProcessesOfABundleAreOneApplicationSignalledOnlyByIdentity)
{
    SleeperApp sleeper(QStringLiteral("com.example.sleeper%1").arg(::getpid()));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    const pid_t first = sleeper.start();
    ASSERT_TRUE(waitForApp(sleeper.bundle, 1));
    const pid_t second = sleeper.start();
    const auto app = waitForApp(sleeper.bundle, 2);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->pid, first);  // both started apart; the older one leads
    EXPECT_EQ(app->otherProcesses.size(), 1);
    EXPECT_EQ(app->otherProcesses.value(0).pid, second);
    EXPECT_EQ(app->localizedName, QStringLiteral("Sleeper"));
    EXPECT_EQ(app->executablePath, sleeper.executable);
    ASSERT_TRUE(app->launchDate);
    EXPECT_GE(*app->launchDate, before);
    EXPECT_LE(*app->launchDate, QDateTime::currentDateTime().addSecs(2));

    // Another start time under the first pid: never signalled.
    const ProcessIdentity impostor{first, app->startTime + 1};
    EXPECT_TRUE(impostor.isTerminated());
    EXPECT_FALSE(impostor.terminate());
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0);

    const ProcessIdentity real{second, app->otherProcesses.value(0).startTime};
    EXPECT_FALSE(real.isTerminated());
    ASSERT_TRUE(real.terminate());
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    sleeper.children.removeOne(second);
    // Reaped, the pid names nothing: a further request goes nowhere.
    EXPECT_TRUE(real.isTerminated());
    EXPECT_FALSE(real.terminate());
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0);
}

TEST(RunningApplications, RealWrapperStartedBinaryIsTheEntrysApplication)
{
    QTemporaryDir tmp;
    const QString base = canonicalTemp(tmp);
    const QString folder = base + QStringLiteral("/opt/viewer");
    const QString binary = folder + QStringLiteral("/viewer-bin");
    QDir().mkpath(folder);
    QFile::copy(QStringLiteral("/bin/sleep"), binary);
    ::chmod(QFile::encodeName(binary).constData(), 0755);
    // The wrapper keeps running beside the binary it started, as many launch scripts do.
    writeFile(folder + QStringLiteral("/viewer"), "#!/bin/sh\n\"$(dirname \"$0\")/viewer-bin\" 60\n", true);
    const QString id = QStringLiteral("org.example.Viewer%1.desktop").arg(::getpid());
    writeFile(base + QStringLiteral("/applications/") + id,
              "[Desktop Entry]\nType=Application\nName=Viewer\nIcon=viewer\nExec=" + folder.toUtf8() + "/viewer %U\n");

    const pid_t shell = ::fork();
    if (shell == 0) {
        ::setpgid(0, 0);
        const QByteArray script = QFile::encodeName(folder + QStringLiteral("/viewer"));
        const char* argv[] = {script.constData(), nullptr};
        ::execv(script.constData(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ASSERT_GT(shell, 0);
    RunningApplications::Sources sources;
    sources.applicationFolders = QStringList{base + QStringLiteral("/applications")};
    std::optional<RunningApplication> found;
    for (QDeadlineTimer deadline(20000); !found && !deadline.hasExpired();) {
        for (const RunningApplication& app : RunningApplications::list(sources)) {
            if (app.bundleIdentifier == id)
                found = app;
        }
        if (!found)
            ::usleep(20'000);
    }
    ::kill(-shell, SIGKILL);  // the script and the binary it started: this test's own group
    ::waitpid(shell, nullptr, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, RunningApplication::Kind::DesktopEntry);
    EXPECT_EQ(found->localizedName, QStringLiteral("Viewer"));
    EXPECT_EQ(found->iconName, QStringLiteral("viewer"));
    EXPECT_EQ(found->executablePath, binary);
    EXPECT_NE(found->pid, shell);  // the shell running the script is no part of it
    EXPECT_TRUE(found->otherProcesses.isEmpty());
}
