// Removing a detected item through the fixed script with a fake launchctl and fake
// administrator launchers: which markers give which result, who runs what, the program going
// with its item, the values of a hostile item staying data, and files or folders swapped between
// the check and the removal.
#include "SecurityFixture.h"

#include "QtPrinters.h"
#include "TempTree.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using namespace hl;
using hl::test::SecurityTree;
using Result = SecurityScanner::RemovalResult;

namespace {

// Returns the path it was given, so a call can be assigned straight to a field of the environment.
// An existing file is truncated, which lets a test put a second script in the place of the first.
// A failed open is reported as a test failure but does not stop the caller.
QString writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + body);
    // Closed before anything runs it: closing flushes the buffered text, and Linux refuses to
    // execute a file that is still open for writing.
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// The tree and its tools: a launchctl that writes each call's words to a log and answers
// bootout and print with the given statuses, and a launcher that records that it ran.
struct Machine {
    // The tree comes first because the members below are built from it in this order, and it is
    // destroyed after them. Each Machine therefore starts with its own folder and empty logs.
    SecurityTree tree;
    RemovalEnvironment environment = tree.removal();
    QString log = tree.path(QStringLiteral("tools/launchctl.log"));
    QString launcherLog = tree.path(QStringLiteral("tools/launcher.log"));

    // The defaults describe a job that unloads cleanly: bootout exits 0, and print, if it were
    // asked, exits 1 for a job that is not there. Machine(1, 0) is the opposite, a job that cannot
    // be unloaded and is still found.
    Machine(int bootout = 0, int print = 1)
    {
        QDir().mkpath(tree.path(QStringLiteral("tools")));
        // Each word is written with a NUL after it and each call ends with a line break, so
        // spaces, quotes and stars in a word survive into the log. The log's path stands between
        // single quotes in the script and must hold none itself. Any word other than bootout or
        // print as the first argument exits 1.
        environment.launchctl = writeScript(
            tree.path(QStringLiteral("tools/launchctl")),
            "printf '%s\\0' \"$@\" >> '" + QFile::encodeName(log) + "'\nprintf '\\n' >> '" + QFile::encodeName(log)
                + "'\ncase \"$1\" in bootout) exit " + QByteArray::number(bootout) + ";; print) exit "
                + QByteArray::number(print) + ";; esac\nexit 1\n");
        // With exec the launcher becomes the command it was handed, so the script's own output and
        // exit status are what the caller gets.
        setLauncher("exec \"$@\"\n");
    }
    // The administrator launcher: `body` runs with the shell's command line as "$@".
    void setLauncher(const QByteArray& body)
    {
        // The record is written before the body, so a launcher that exits at once or fails still
        // counts as having run. Calling this again overwrites the script the constructor made.
        environment.launcher.program = writeScript(tree.path(QStringLiteral("tools/launcher")),
                                                   "echo ran >> '" + QFile::encodeName(launcherLog) + "'\n" + body);
        environment.launcher.shell = QStringLiteral("/bin/sh");
    }
    // Each launchctl call's words.
    QList<QStringList> calls() const
    {
        // No log means launchctl was not called, which gives an empty list and not a failure.
        QFile f(log);
        QList<QStringList> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // A call logged as bootout NUL gui/501 NUL /x.plist NUL splits into four parts, the last
        // of them empty, and becomes three words. A line break ends a call, so a logged word that
        // held one would come out as two entries.
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList words;
            for (const QByteArray& word : line.split('\0'))
                words << QString::fromUtf8(word);
            words.removeLast();  // after the last NUL
            out << words;
        }
        return out;
    }
    bool launcherRan() const { return QFile::exists(launcherLog); }

    // Fills in the item alone and writes nothing to disk, so a test can name a file that is
    // missing, is a folder or was planted in some other way.
    RiskItem risk(const QString& relative, std::optional<QString> label = QStringLiteral("com.evil.agent")) const
    {
        RiskItem r;
        r.url = tree.path(relative);
        r.signatureID = QStringLiteral("adware.evil");
        r.name = QStringLiteral("Evil");
        r.category = QStringLiteral("adware");
        r.label = std::move(label);
        return r;
    }
    RiskItem plantAgent(const QString& relative, std::optional<QString> label = QStringLiteral("com.evil.agent")) const
    {
        // Without a label the plist still gets one, "x", while the returned item has none. What
        // the removal does then depends on the item it is handed and not on the file.
        tree.write(relative, test::plistBytes(test::launchd(label.value_or(QStringLiteral("x")), {QStringLiteral("/opt/x")})));
        return risk(relative, std::move(label));
    }
    // A program under vendor/bin that the risk's rule allows to go.
    void withProgram(RiskItem& r, const QString& relative = QStringLiteral("vendor/bin/agent")) const
    {
        // The item must come from the same Machine, because both the program and the one allowed
        // folder, vendor, are paths in this tree. This overwrites programPath, so a test that
        // wants another path sets it afterwards.
        tree.write(relative, "#!/bin/sh\n");
        r.programPath = tree.path(relative);
        r.remediation = ThreatRemediation{true, {tree.path(QStringLiteral("vendor"))}};
    }
    Result remove(const RiskItem& r, bool removeProgram = false) const
    {
        return SecurityScanner::removeStartupItem(r, removeProgram, QStringLiteral("prompt"), environment);
    }
};

// Paths relative to the tree, one for each way to launchd: the first is removed as the user in the
// gui domain, the second through the launcher but still in the gui domain, the third through the
// launcher in the system domain.
const QString userAgent = QStringLiteral("home/Library/LaunchAgents/com.evil.agent.plist");
const QString globalAgent = QStringLiteral("Library/LaunchAgents/com.evil.agent.plist");
const QString daemonItem = QStringLiteral("Library/LaunchDaemons/com.evil.daemonItem.plist");

}  // namespace

// Parses written output without running a script. A marker counts as a whole line, so
// XHARROWLIGHT_REMOVED and HARROWLIGHT_REMOVED_NOT give nothing, and HARROWLIGHT_STILL_RUNNING
// outweighs HARROWLIGHT_STOPPED when both appear. Empty output reads as nothing stopped and
// nothing removed.
TEST(SecurityRemoval, MarkersGiveTheResult)
{
    struct Case {
        const char* output;
        // Whether the stop markers are to be believed at all: with false, a HARROWLIGHT_STOPPED
        // line leaves stopped false.
        bool stopMarkers;
        // Whether a program's removal was asked for. If it was, a missing program marker means
        // false; if not, the answer stays empty, which tells "not done" from "not asked".
        bool program;
        Result expected;
    } cases[] = {
        {"HARROWLIGHT_STOPPED\nHARROWLIGHT_REMOVED\n", true, false, {true, true, std::nullopt, std::nullopt}},
        {"HARROWLIGHT_STOPPED\nHARROWLIGHT_STILL_RUNNING\nHARROWLIGHT_REMOVED\n", true, false, {false, true, std::nullopt, std::nullopt}},
        {"HARROWLIGHT_STILL_RUNNING\nHARROWLIGHT_REMOVED\nHARROWLIGHT_PROGRAM_REMOVED\n", true, true, {false, true, true, std::nullopt}},
        {"HARROWLIGHT_STOPPED\nHARROWLIGHT_REMOVED\n", true, true, {true, true, false, std::nullopt}},
        {"", true, true, {false, false, false, std::nullopt}},
        {"HARROWLIGHT_STOPPED\n", false, false, {false, false, std::nullopt, std::nullopt}},
        {"XHARROWLIGHT_REMOVED\nHARROWLIGHT_REMOVED_NOT\n", true, false, {false, false, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecurityScanner::parseMarkers(QString::fromUtf8(c.output), c.stopMarkers, c.program), c.expected) << c.output;
    EXPECT_EQ(SecurityScanner::launchdDomain(QStringLiteral("/Library/LaunchDaemons/x.plist"), 501), QStringLiteral("system"));
    EXPECT_EQ(SecurityScanner::launchdDomain(QStringLiteral("/Library/LaunchAgents/x.plist"), 501), QStringLiteral("gui/501"));
    // The folder's name has to match whole: LaunchDaemonsX merely begins like LaunchDaemons and so
    // falls to the user's domain.
    EXPECT_EQ(SecurityScanner::launchdDomain(QStringLiteral("/Library/LaunchDaemonsX/x.plist"), 501), QStringLiteral("gui/501"));
}

TEST(SecurityRemoval, WhoRunsTheScriptAndWhichDomain)
{
    const QString uid = QString::number(::getuid());
    struct Case {
        QString item;
        bool launcher;
        QString domain;  // empty: no launchctl call
    } cases[] = {
        {userAgent, false, QStringLiteral("gui/") + uid},
        {globalAgent, true, QStringLiteral("gui/") + uid},
        {daemonItem, true, QStringLiteral("system")},
        {QStringLiteral("home/.config/autostart/evil.desktop"), false, {}},
        {QStringLiteral("etc/xdg/autostart/evil.desktop"), true, {}},
    };
    for (const Case& c : cases) {
        // A new Machine for each case, since the checks on the launcher and on the number of calls
        // read logs that would otherwise pile up.
        Machine m;
        if (c.item.endsWith(QLatin1String(".desktop")))
            m.tree.write(c.item, test::desktopEntry(QStringLiteral("/opt/evil --x")));
        else
            m.plantAgent(c.item);
        const Result result = m.remove(m.risk(c.item));
        EXPECT_TRUE(result.plistRemoved) << c.item.toStdString();
        EXPECT_TRUE(result.stopped) << c.item.toStdString();
        EXPECT_FALSE(m.tree.exists(c.item)) << c.item.toStdString();
        EXPECT_EQ(m.launcherRan(), c.launcher) << c.item.toStdString();
        if (c.domain.isEmpty()) {
            EXPECT_TRUE(m.calls().isEmpty()) << c.item.toStdString();
        } else {
            // One call and no more: bootout exits 0 here, so print is not asked. The size is
            // asserted before the first call is indexed.
            ASSERT_EQ(m.calls().size(), 1) << c.item.toStdString();
            EXPECT_EQ(m.calls()[0], (QStringList{QStringLiteral("bootout"), c.domain, m.tree.path(c.item)}));
        }
    }
}

// launchctl print is the second opinion after a failed bootout, and it needs a label to ask about.
// With bootout 1 and print 0 the job is still found, so stopped is false after two calls; with
// print 1 it is gone, so stopped is true. Without a label there is nothing to ask, and a failed
// bootout stands as not stopped after one call. The plist goes in every case, whatever became of
// the job.
TEST(SecurityRemoval, StoppedAsLaunchctlAnswers)
{
    struct Case {
        const char* what;
        // Exit statuses of the fake launchctl. In the first case print would answer 0, "still
        // there", yet stopped is true: a bootout that succeeds settles it.
        int bootout;
        int print;
        std::optional<QString> label;
        bool absentTool;
        bool stopped;
        int calls;
    } cases[] = {
        {"bootout succeeds", 0, 0, QStringLiteral("com.evil.agent"), false, true, 1},
        {"bootout fails, print still finds the job", 1, 0, QStringLiteral("com.evil.agent"), false, false, 2},
        {"bootout fails, print finds nothing", 1, 1, QStringLiteral("com.evil.agent"), false, true, 2},
        {"bootout fails without a label", 1, 1, std::nullopt, false, false, 1},
        {"a blank label is no label", 1, 1, QStringLiteral(" \t "), false, false, 1},
        {"launchctl absent, with a label", 0, 0, QStringLiteral("com.evil.agent"), true, true, 0},
        {"launchctl absent, without a label", 0, 0, std::nullopt, true, false, 0},
    };
    for (const Case& c : cases) {
        Machine m(c.bootout, c.print);
        // The path names no file, so the log stays empty and zero calls are expected. The item
        // then counts as stopped if it has a label and as not stopped if it has none.
        if (c.absentTool)
            m.environment.launchctl = m.tree.path(QStringLiteral("tools/no-such-launchctl"));
        const Result result = m.remove(m.plantAgent(globalAgent, c.label));
        EXPECT_EQ(result.stopped, c.stopped) << c.what;
        EXPECT_TRUE(result.plistRemoved) << c.what;
        EXPECT_EQ(m.calls().size(), c.calls) << c.what;
        if (c.calls == 2) {
            // Unlike bootout, which gets the domain and the file as two words, print gets a single
            // word joined from domain and label, such as gui/501/com.evil.agent.
            EXPECT_EQ(m.calls()[1], (QStringList{QStringLiteral("print"), QStringLiteral("gui/") + QString::number(::getuid())
                                                                              + QStringLiteral("/com.evil.agent")}));
        }
    }
}

TEST(SecurityRemoval, DismissedPromptAndAFailingStatus)
{
    {
        Machine m;
        m.setLauncher("exit 126\n");  // the dialog was dismissed: no output at all
        RiskItem r = m.plantAgent(daemonItem);
        m.withProgram(r);
        // The program was asked for and allowed, so the result says false and names its path,
        // although the script did not get to run. An empty programRemoved would mean that no
        // program was in question.
        EXPECT_EQ(m.remove(r, true), (Result{false, false, false, m.tree.path(QStringLiteral("vendor/bin/agent"))}));
        EXPECT_TRUE(m.tree.exists(daemonItem));
        EXPECT_TRUE(m.tree.exists(QStringLiteral("vendor/bin/agent")));
    }
    {
        // The script did its work and the run still ended with a failure: what it removed counts.
        Machine m;
        // No exec here: the launcher's shell has to outlive the script in order to end with status
        // 1 after the markers were printed.
        m.setLauncher("\"$@\"\nexit 1\n");
        const Result result = m.remove(m.plantAgent(daemonItem));
        EXPECT_TRUE(result.plistRemoved);
        EXPECT_FALSE(m.tree.exists(daemonItem));
    }
}

TEST(SecurityRemoval, ProgramGoesAfterItsItem)
{
    {
        Machine m;
        RiskItem r = m.plantAgent(daemonItem);
        m.withProgram(r);
        // A neighbour in the same folder, to show that one file is removed and not the folder
        // around it.
        m.tree.write(QStringLiteral("vendor/bin/other"), "keep");
        const Result result = m.remove(r, true);
        EXPECT_EQ(result, (Result{true, true, true, m.tree.path(QStringLiteral("vendor/bin/agent"))}));
        EXPECT_FALSE(m.tree.exists(QStringLiteral("vendor/bin/agent")));
        EXPECT_TRUE(m.tree.exists(QStringLiteral("vendor/bin/other")));
    }
    {
        // Not asked: the program stays and nothing is said of it.
        Machine m;
        RiskItem r = m.plantAgent(userAgent);
        m.withProgram(r);
        EXPECT_EQ(m.remove(r, false).programRemoved, std::nullopt);
        EXPECT_TRUE(m.tree.exists(QStringLiteral("vendor/bin/agent")));
    }
    {
        // Asked, but the rule allows no program: the same.
        Machine m;
        RiskItem r = m.plantAgent(userAgent);
        m.withProgram(r);
        // withProgram sets this flag to true, so it has to be cleared after that call.
        r.remediation->removeMatchedProgram = false;
        EXPECT_EQ(m.remove(r, true).programRemoved, std::nullopt);
        EXPECT_TRUE(m.tree.exists(QStringLiteral("vendor/bin/agent")));
    }
    {
        // A program that is a link inside the allowed folder goes as the link; its target stays.
        Machine m;
        RiskItem r = m.plantAgent(userAgent);
        m.withProgram(r, QStringLiteral("vendor/bin/real"));
        // The link's target is relative, vendor/bin/real beside it. programPath is then moved from
        // the real file, where withProgram left it, to the link.
        ASSERT_EQ(::symlink("real", QFile::encodeName(m.tree.path(QStringLiteral("vendor/bin/agent"))).constData()), 0);
        r.programPath = m.tree.path(QStringLiteral("vendor/bin/agent"));
        EXPECT_EQ(m.remove(r, true).programRemoved, std::optional<bool>(true));
        EXPECT_FALSE(m.tree.exists(QStringLiteral("vendor/bin/agent")));
        EXPECT_TRUE(m.tree.exists(QStringLiteral("vendor/bin/real")));
    }
}

// Values an item chose (its file name, its label, its program's name) reach the script as data:
// no command inside them runs, and launchctl is handed them word for word.
TEST(SecurityRemoval, HostileValuesCreateNothing)
{
    test::TempDir cwd;
    const QString previous = QDir::currentPath();
    // A relative "touch pwned" run from this process's folder would land here, so the folder
    // starts empty and has to end empty. The former folder is restored at the end because the
    // current directory belongs to the whole process and later tests share it.
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    struct Case {
        QString name;
        QString label;
        QString program;
    } cases[] = {
        {QStringLiteral("$(touch pwned).plist"), QStringLiteral("x'; touch pwned; '"), QStringLiteral("`touch pwned`")},
        {QStringLiteral("it's \"quoted\".plist"), QStringLiteral("$(touch pwned)"), QStringLiteral("a'b")},
        {QStringLiteral("-rf .plist"), QStringLiteral("-- ; touch pwned"), QStringLiteral("-f")},
        {QStringLiteral("star * ?.plist"), QStringLiteral("com.evil.*"), QStringLiteral("$HOME")},
    };
    for (const Case& c : cases) {
        // Both ways to the script are tried: the home folder runs it as the user, the other one
        // through the launcher, which passes the values along one more command line.
        for (const QString& folder : {QStringLiteral("home/Library/LaunchAgents/"), QStringLiteral("Library/LaunchAgents/")}) {
            // bootout fails so that print is asked as well; otherwise the label would not reach
            // launchctl and its quoting would go untested.
            Machine m(1, 0);
            RiskItem r = m.plantAgent(folder + c.name, c.label);
            m.withProgram(r, QStringLiteral("vendor/bin/") + c.program);
            const Result result = m.remove(r, true);
            EXPECT_TRUE(result.plistRemoved) << c.name.toStdString();
            EXPECT_EQ(result.programRemoved, std::optional<bool>(true)) << c.name.toStdString();
            EXPECT_FALSE(m.tree.exists(folder + c.name));
            ASSERT_EQ(m.calls().size(), 2) << c.name.toStdString();
            EXPECT_EQ(m.calls()[0][2], m.tree.path(folder + c.name));
            EXPECT_EQ(m.calls()[1][1], QStringLiteral("gui/") + QString::number(::getuid()) + u'/' + c.label);
            // Only the item and the program went.
            EXPECT_TRUE(QDir(m.tree.path(QStringLiteral("vendor/bin"))).isEmpty());
            // Looks through the whole tree, hidden entries included, for a file made by a command
            // that ran in some folder other than the current one.
            QDirIterator it(m.tree.root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                EXPECT_NE(it.next().section(u'/', -1), QStringLiteral("pwned"));
        }
    }
    EXPECT_TRUE(QDir(cwd.path()).isEmpty()) << "a command in a value ran";
    QDir::setCurrent(previous);
}

TEST(SecurityRemoval, ValuesWithLineBreaks)
{
    {
        // A name the script could not be handed whole: nothing runs, the file stays.
        Machine m;
        // The part after the break begins with the text of a marker, so a name echoed into the
        // output could be mistaken for one.
        const QString item = QStringLiteral("Library/LaunchAgents/evil\nHARROWLIGHT_REMOVED.plist");
        const Result result = m.remove(m.plantAgent(item));
        EXPECT_EQ(result, Result{});
        EXPECT_TRUE(m.tree.exists(item));
        EXPECT_FALSE(m.launcherRan());
        EXPECT_TRUE(m.calls().isEmpty());
    }
    {
        // Such a label is no usable label: the job is booted out by its file alone.
        Machine m(1, 0);
        // The single call is what proves the label was dropped: bootout fails, and with a usable
        // label print would have followed as a second call.
        const Result result = m.remove(m.plantAgent(globalAgent, QStringLiteral("com.evil\necho HARROWLIGHT_STOPPED")));
        EXPECT_TRUE(result.plistRemoved);
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(m.calls().size(), 1);
    }
}

// Each item breaks one condition: it lies in a subfolder, outside the persistence folders, has the
// other folder's suffix, is a directory, or gets to the subfolder through "..". The refusal is a
// default Result, with the item left in place. One Machine serves them all, so the two checks at
// the end cover every attempt.
TEST(SecurityRemoval, OnlyItemsOfThePersistenceFolders)
{
    Machine m;
    m.tree.write(QStringLiteral("home/Library/LaunchAgents/sub/evil.plist"), "x");
    m.tree.write(QStringLiteral("home/Documents/evil.plist"), "x");
    m.tree.write(QStringLiteral("home/Library/LaunchAgents/evil.desktop"), "x");
    m.tree.write(QStringLiteral("home/.config/autostart/evil.plist"), "x");
    QDir().mkpath(m.tree.path(QStringLiteral("home/Library/LaunchAgents/folder.plist")));
    for (const QString& item : {QStringLiteral("home/Library/LaunchAgents/sub/evil.plist"), QStringLiteral("home/Documents/evil.plist"),
                                QStringLiteral("home/Library/LaunchAgents/evil.desktop"),
                                QStringLiteral("home/.config/autostart/evil.plist"),
                                QStringLiteral("home/Library/LaunchAgents/folder.plist"),
                                QStringLiteral("home/Library/LaunchAgents/../LaunchAgents/sub/evil.plist")}) {
        EXPECT_EQ(m.remove(m.risk(item)), Result{}) << item.toStdString();
        EXPECT_TRUE(m.tree.exists(item)) << item.toStdString();
    }
    // tree.path would make the path absolute, so the relative one is set by hand afterwards.
    RiskItem relative = m.risk(QString());
    relative.url = QStringLiteral("home/Library/LaunchAgents/evil.plist");
    EXPECT_EQ(m.remove(relative), Result{});
    EXPECT_TRUE(m.calls().isEmpty());
    EXPECT_FALSE(m.launcherRan());
}

// Checked as the user, removed up to two minutes later with other rights: what changed meanwhile
// is left alone.
TEST(SecurityRemoval, SwapsBetweenTheCheckAndTheRemoval)
{
    {
        // The program's folder becomes a link to another folder holding a file of that name.
        Machine m;
        RiskItem r = m.plantAgent(globalAgent);
        m.withProgram(r);
        m.tree.write(QStringLiteral("decoy/agent"), "precious");
        const QByteArray vendor = QFile::encodeName(m.tree.path(QStringLiteral("vendor")));
        // After the swap vendor/bin/agent still leads to a file, but to decoy/agent. The program
        // was accepted by the check and then left alone by the script, hence false and not an
        // empty answer. The item itself did not change and still goes.
        m.setLauncher("mv '" + vendor + "/bin' '" + vendor + "/old' && ln -s '" + QFile::encodeName(m.tree.path(QStringLiteral("decoy")))
                      + "' '" + vendor + "/bin'\nexec \"$@\"\n");
        const Result result = m.remove(r, true);
        EXPECT_TRUE(result.plistRemoved);
        EXPECT_EQ(result.programRemoved, std::optional<bool>(false));
        EXPECT_TRUE(m.tree.exists(QStringLiteral("decoy/agent")));
        EXPECT_TRUE(m.tree.exists(QStringLiteral("vendor/old/agent")));
    }
    {
        // The item is replaced by another file: neither it nor the program goes.
        Machine m;
        RiskItem r = m.plantAgent(globalAgent);
        m.withProgram(r);
        const QByteArray item = QFile::encodeName(m.tree.path(globalAgent));
        // The copy has the same name and the same bytes, so comparing either would miss the swap;
        // it is a different file all the same. The program follows its item: when the item stays,
        // so does the program.
        m.setLauncher("cp '" + item + "' '" + item + ".new' && mv '" + item + ".new' '" + item + "'\nexec \"$@\"\n");
        const Result result = m.remove(r, true);
        EXPECT_FALSE(result.plistRemoved);
        EXPECT_EQ(result.programRemoved, std::optional<bool>(false));
        EXPECT_TRUE(m.tree.exists(globalAgent));
        EXPECT_TRUE(m.tree.exists(QStringLiteral("vendor/bin/agent")));
    }
    {
        // The user's own item: its folder swapped for a link, as the user.
        Machine m;
        RiskItem r = m.plantAgent(userAgent);
        const QByteArray agents = QFile::encodeName(m.tree.environment.userAgentsDir);
        m.tree.write(QStringLiteral("decoy/com.evil.agent.plist"), "precious");
        m.environment.userShell = writeScript(
            m.tree.path(QStringLiteral("tools/shell")),
            "mv '" + agents + "' '" + agents + ".old' && ln -s '" + QFile::encodeName(m.tree.path(QStringLiteral("decoy"))) + "' '"
                + agents + "'\nexec /bin/sh \"$@\"\n");
        EXPECT_FALSE(m.remove(r).plistRemoved);
        EXPECT_TRUE(m.tree.exists(QStringLiteral("decoy/com.evil.agent.plist")));
        EXPECT_TRUE(m.tree.exists(QStringLiteral("home/Library/LaunchAgents.old/com.evil.agent.plist")));
    }
    {
        // Once the sheet was open, the program's folder became a link to /etc: no program is
        // removable any more, and only the item goes.
        Machine m;
        RiskItem r = m.plantAgent(daemonItem);
        // Named passwd so that, once the folder is a link to /etc, the same path leads to a real
        // system file.
        m.withProgram(r, QStringLiteral("vendor/bin/passwd"));
        ASSERT_TRUE(QDir().rename(m.tree.path(QStringLiteral("vendor/bin")), m.tree.path(QStringLiteral("vendor/old"))));
        ASSERT_EQ(::symlink("/etc", QFile::encodeName(m.tree.path(QStringLiteral("vendor/bin"))).constData()), 0);
        struct stat before {};
        ASSERT_EQ(::stat("/etc/passwd", &before), 0);
        const Result result = m.remove(r, true);
        EXPECT_TRUE(result.plistRemoved);
        EXPECT_EQ(result.programRemoved, std::nullopt);
        struct stat after {};
        ASSERT_EQ(::stat("/etc/passwd", &after), 0);
        // The same inode number shows that the file was neither removed nor replaced by a new one.
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_TRUE(m.tree.exists(QStringLiteral("vendor/old/passwd")));
    }
}

// An autostart entry is not unloaded: it counts as stopped once no process of it runs.
TEST(SecurityRemoval, AutostartEntryStoppedOnlyWithoutItsProcess)
{
    Machine m;
    // Puts the real process check in place of the one the tree supplies, since this test starts a
    // real process.
    m.environment.autostartEntryRunning = defaultRemovalEnvironment().autostartEntryRunning;
    // A program of its own, so no other process on the machine passes for it.
    const QString program = m.tree.path(QStringLiteral("vendor/bin/evil-sleeper"));
    // QFile::copy does not create missing folders.
    QDir().mkpath(m.tree.path(QStringLiteral("vendor/bin")));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    const QString item = QStringLiteral("home/.config/autostart/evil-sleeper.desktop");

    QProcess child;
    child.start(program, {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    m.tree.write(item, test::desktopEntry(QStringLiteral("\"") + program + QStringLiteral("\" 60")));
    Result result = m.remove(m.risk(item, QStringLiteral("evil-sleeper.desktop")));
    EXPECT_TRUE(result.plistRemoved);
    EXPECT_FALSE(result.stopped) << "its process still runs";
    EXPECT_EQ(child.state(), QProcess::Running) << "nothing is signalled";
    // Waiting after the kill makes sure the process has ended before the second removal looks for
    // it.
    child.kill();
    child.waitForFinished();

    // The first removal deleted the entry, so it is written again. Everything but the process is
    // the same, so the change of stopped from false to true can come from nothing else.
    m.tree.write(item, test::desktopEntry(QStringLiteral("\"") + program + QStringLiteral("\" 60")));
    result = m.remove(m.risk(item, QStringLiteral("evil-sleeper.desktop")));
    EXPECT_TRUE(result.plistRemoved);
    EXPECT_TRUE(result.stopped);
}
