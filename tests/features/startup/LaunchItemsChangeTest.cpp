// Switching definitions and removing dead ones, with the fake launchctl and polkit launcher:
// who runs what, with which words, what is confirmed, and what stays untouched.
#include "StartupFixture.h"

#include "ChildProcess.h"
#include "DesktopFileValidate.h"
#include "QtPrinters.h"

#include <QFileInfo>

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>

using namespace hl;
using test::StartupFixture;

namespace {

// The id is the definition's path. The result sets hold ids, so tests can compare them directly
// with paths they wrote. The default authorization, unknown, leaves the item to be switched here;
// enabled and requiresApproval put it among the system-managed ones.
LaunchItem item(const QString& label, LaunchScope scope, const QString& plistPath,
                StartupAuthorization authorization = StartupAuthorization::unknown)
{
    LaunchItem i;
    i.id = plistPath;
    i.plistPath = plistPath;
    i.label = label;
    i.scope = scope;
    i.authorization = authorization;
    return i;
}

// A dead definition as the scan reports it: its absolute program gone, no owner left.
LaunchItem residual(const QString& label, LaunchScope scope, const QString& plistPath, const QString& program)
{
    LaunchItem i = item(label, scope, plistPath);
    i.programPath = program;
    // This flag and the orphaned assessment below make the item a cleanable residual. Both are
    // only claims of the list: cleanupResiduals() looks at the disk again, so a test can make them
    // disagree with it.
    i.programExists = false;
    i.owner = BackgroundOwner{};
    i.owner->assessment = BackgroundItemAssessment::orphaned;
    return i;
}

// Results are compared as sets because agents, daemons and autostart entries take different
// routes, and the order in which they finish means nothing.
QSet<QString> ids(const QList<LaunchItem>& items)
{
    QSet<QString> out;
    for (const LaunchItem& i : items)
        out.insert(i.id);
    return out;
}

}  // namespace

TEST(LaunchItemsChange, AgentsSwitchAsTheUserAndDaemonsInOneElevatedRun)
{
    StartupFixture f;
    // One item for each route, plus a daemon whose label holds a quote, a blank and a command
    // substitution. Were that label ever pasted into script text, the shell would stumble over the
    // quote or create a file named pwned.
    const QList<LaunchItem> items{
        item(QStringLiteral("com.u.agent"), LaunchScope::userAgent, f.userAgents() + QStringLiteral("/com.u.agent.plist")),
        item(QStringLiteral("com.g.agent"), LaunchScope::globalAgent, f.globalAgents() + QStringLiteral("/com.g.agent.plist")),
        item(QStringLiteral("com.d.one"), LaunchScope::globalDaemon, f.globalDaemons() + QStringLiteral("/com.d.one.plist")),
        item(QStringLiteral("com.d.it's $(touch pwned)"), LaunchScope::globalDaemon, f.globalDaemons() + QStringLiteral("/q.plist")),
    };
    // Daemons and agents are passed in one mixed list; setEnabled() has to sort them by scope
    // itself.
    const auto off = LaunchItems::setEnabled(items, false, QStringLiteral("prompt"), f.environment());
    EXPECT_EQ(off.changed, ids(items));
    EXPECT_TRUE(off.failed.isEmpty());
    EXPECT_TRUE(off.systemManaged.isEmpty());

    const QString uid = QString::number(::getuid());
    // The fake launchctl's log also shows what was called from inside the elevated run, so the
    // daemons' calls are found here beside the agents'.
    const QStringList calls = f.launchctlCalls();
    EXPECT_TRUE(calls.contains(QStringLiteral("disable gui/") + uid + QStringLiteral("/com.u.agent")));
    // A system-wide agent is switched in the user's domain, without a prompt.
    EXPECT_TRUE(calls.contains(QStringLiteral("disable gui/") + uid + QStringLiteral("/com.g.agent")));
    EXPECT_TRUE(calls.contains(QStringLiteral("disable system/com.d.one")));
    // The label comes through as a single unchanged word: neither the blank split it nor did the
    // shell expand it.
    EXPECT_TRUE(calls.contains(QStringLiteral("disable system/com.d.it's $(touch pwned)")));
    // One elevated run; the items are its argument words after the fixed script.
    EXPECT_EQ(f.pkexecRuns(), 1);
    const QStringList argv = f.pkexecArgv();
    // Guards the offsets below: with fewer than six words, argv.size() - 6 would be negative and
    // mid() would compare the wrong part.
    ASSERT_GE(argv.size(), 8);
    EXPECT_EQ(argv.mid(0, 2), (QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c")}));
    // The words are joined with line breaks before the search, so the script is found whether it
    // was logged as one entry or line by line.
    EXPECT_EQ(argv.join(u'\n').contains(QLatin1String(LaunchItems::toggleScript)), true);
    // With sh -c, the first word after the script becomes $0 and the rest become $1 onwards. So
    // the name comes first, then launchctl's path, the verb and one target for each daemon. The
    // very last logged entry is left out of the comparison.
    EXPECT_EQ(argv.mid(argv.size() - 6, 5),
              (QStringList{QStringLiteral("harrowlight-startup"), f.launchctlPath(), QStringLiteral("disable"),
                           QStringLiteral("system/com.d.one"), QStringLiteral("system/com.d.it's $(touch pwned)")}));
    // A relative name lands in the working directory of whichever process ran it, so both the
    // test's directory and the tools folder are looked at.
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(f.tools() + QStringLiteral("/pwned")));

    // And back on, confirmed by the lists read afterwards.
    const auto on = LaunchItems::setEnabled(items, true, QStringLiteral("prompt"), f.environment());
    // The same items go back in, which shows that the result depends on the state read afterwards
    // and not on the state stored in the items.
    EXPECT_EQ(on.changed, ids(items));
    EXPECT_TRUE(f.list(QStringLiteral("disabled-system")).isEmpty());
    EXPECT_TRUE(f.list(QStringLiteral("disabled-user")).isEmpty());
}

TEST(LaunchItemsChange, EachDaemonCountsOnlyItsOwnSuccessLine)
{
    StartupFixture f;
    QList<LaunchItem> daemons;
    QStringList failing;
    // Eleven is the smallest number that gives a two-digit position: with positions 0 to 10, "1"
    // is a prefix of "10".
    for (int i = 0; i < 11; ++i) {
        const QString label = QStringLiteral("com.d.n%1").arg(i);
        daemons << item(label, LaunchScope::globalDaemon, f.globalDaemons() + u'/' + label + QStringLiteral(".plist"));
        if (i != 10)
            failing << label;
    }
    // The fake launchctl fails for the labels in this list, here those at positions 0 to 9.
    f.setList(QStringLiteral("fail"), failing);
    const auto result = LaunchItems::setEnabled(daemons, false, {}, f.environment());
    // Only the item at position 10 went; "HARROWLIGHT_OK_10" never counts for position 1.
    EXPECT_EQ(result.changed, QSet<QString>{daemons[10].id});
    // The failures all come before the one success, so the run must go on after a failed item and
    // not stop at the first.
    EXPECT_EQ(result.failed.size(), 10);
    // Position 1 is checked by name because it is the one a plain substring search would wrongly
    // take from the line for position 10.
    EXPECT_TRUE(result.failed.contains(daemons[1].id));
    // Ten failures cause no second attempt, so the user sees one administrator dialog however many
    // daemons fail.
    EXPECT_EQ(f.pkexecRuns(), 1);
}

TEST(LaunchItemsChange, ADismissedAdministratorDialogFailsOnlyTheDaemons)
{
    StartupFixture f;
    // Has to come before setEnabled(): from here on the fake launcher answers as if the dialog had
    // been dismissed.
    f.refuseAdministrator();
    const QList<LaunchItem> items{
        item(QStringLiteral("com.u.agent"), LaunchScope::userAgent, f.userAgents() + QStringLiteral("/u.plist")),
        item(QStringLiteral("com.d.one"), LaunchScope::globalDaemon, f.globalDaemons() + QStringLiteral("/d1.plist")),
        item(QStringLiteral("com.d.two"), LaunchScope::globalDaemon, f.globalDaemons() + QStringLiteral("/d2.plist")),
    };
    const auto result = LaunchItems::setEnabled(items, false, {}, f.environment());
    // The agent is switched without the launcher, so its success does not hang on the dialog.
    EXPECT_EQ(result.changed, QSet<QString>{items[0].id});
    // A refused run reports no success line at all, and each daemon in it counts as failed.
    EXPECT_EQ(result.failed, (QSet<QString>{items[1].id, items[2].id}));
    // The lists are the fake's own state, so this checks what really changed, not only what the
    // result claims.
    EXPECT_EQ(f.list(QStringLiteral("disabled-user")), QStringList{QStringLiteral("com.u.agent")});
    EXPECT_TRUE(f.list(QStringLiteral("disabled-system")).isEmpty());
}

TEST(LaunchItemsChange, WhatIsNotSwitchedAndWhatIsNotConfirmed)
{
    StartupFixture f;
    // Approved and pending are both system-managed, one an agent and one a daemon: the
    // authorization decides before the scope does.
    LaunchItem approved = item(QStringLiteral("com.a.approved"), LaunchScope::userAgent, QStringLiteral("/a.plist"),
                               StartupAuthorization::enabled);
    LaunchItem pending = item(QStringLiteral("com.a.pending"), LaunchScope::globalDaemon, QStringLiteral("/b.plist"),
                              StartupAuthorization::requiresApproval);
    // This one and the next, disabled by its own definition, are not manageable. They are dropped
    // without being reported as changed, failed or system-managed.
    LaunchItem missing = item(QStringLiteral("com.a.missing"), LaunchScope::userAgent, QStringLiteral("/c.plist"));
    missing.programExists = false;
    LaunchItem selfDisabled = item(QStringLiteral("com.a.self"), LaunchScope::userAgent, QStringLiteral("/d.plist"));
    selfDisabled.disabledInPlist = true;
    LaunchItem lying = item(QStringLiteral("com.a.lying"), LaunchScope::userAgent, QStringLiteral("/e.plist"));
    // A line break would split the word wherever words or answers are read line by line, so the
    // item fails before any prompt is shown.
    LaunchItem broken = item(QStringLiteral("com.d.line\nbreak"), LaunchScope::globalDaemon, QStringLiteral("/f.plist"));

    // A launchctl that answers success but changes nothing.
    LaunchItems::Environment environment = f.environment();
    environment.launchctl = StartupFixture::writeExecutable(f.tools() + QStringLiteral("/yes"), "#!/bin/sh\nexit 0\n");
    const auto result = LaunchItems::setEnabled({approved, pending, missing, selfDisabled, lying, broken}, false, {}, environment);
    EXPECT_EQ(result.systemManaged, (QSet<QString>{approved.id, pending.id}));
    EXPECT_TRUE(result.changed.isEmpty());
    // Neither manageable one is in any set; the line break never reached the elevated run.
    EXPECT_EQ(result.failed, (QSet<QString>{lying.id, broken.id}));
    // The two daemons in the list are pending, which is system-managed, and broken, which is
    // refused. With nothing left to run as administrator, there must be no dialog.
    EXPECT_EQ(f.pkexecRuns(), 0);

    // Nothing to switch: only the two reads of the lists.
    StartupFixture g;
    const auto none = LaunchItems::setEnabled({}, true, {}, g.environment());
    // Equality with a default result means that every set in it is empty.
    EXPECT_EQ(none, LaunchItems::ToggleResult{});
    EXPECT_EQ(g.launchctlCalls().size(), 2);
}

TEST(LaunchItemsChange, AutostartEntriesSwitchThroughTheUsersCopyAndAreConfirmedByReadingItBack)
{
    StartupFixture f;
    // Ends with a line break and has one group only, so that a key appended at the end still
    // belongs to [Desktop Entry]. The comparison of the copy below relies on this.
    const QByteArray system = "[Desktop Entry]\nType=Application\nName=Sync\nComment=Keeps files in sync\n"
                              "Exec=/opt/sync/bin/sync --background\nX-GNOME-Autostart-enabled=true\n";
    const QString systemPath = StartupFixture::write(f.systemAutostart() + QStringLiteral("/sync.desktop"), system);
    const QString ownPath = StartupFixture::write(f.userAutostart() + QStringLiteral("/own.desktop"),
                                                  "[Desktop Entry]\nType=Application\nName=Own\nExec=/bin/true\n");
    // For autostart entries the label is the file name. The first entry belongs to the system
    // folder, which the user may not write, and the second to the user's own.
    const QList<LaunchItem> items{item(QStringLiteral("sync.desktop"), LaunchScope::globalAgent, systemPath),
                                  item(QStringLiteral("own.desktop"), LaunchScope::userAgent, ownPath)};

    const auto off = LaunchItems::setEnabled(items, false, {}, f.environment());
    EXPECT_EQ(off.changed, ids(items));
    // By the desktop autostart standard, a file of the same name in the user's folder takes the
    // place of the system's. Switching off a system entry therefore means writing this file.
    const QString copy = f.userAutostart() + QStringLiteral("/sync.desktop");
    EXPECT_EQ(test::desktopFileComplaints(copy), QString());
    // The copy keeps every byte of the original, comment and extra key included, and only gains
    // Hidden=true. A copy made of known keys alone would lose the rest.
    EXPECT_EQ(StartupFixture::read(copy), system + "Hidden=true\n");
    EXPECT_EQ(StartupFixture::read(systemPath), system);
    // No launchctl switch and no elevated run for an autostart entry.
    EXPECT_EQ(f.pkexecRuns(), 0);
    // Reading the lists is the one thing launchctl is asked for; a disable or enable call for a
    // .desktop name would have no job to act on.
    for (const QString& call : f.launchctlCalls())
        EXPECT_TRUE(call.startsWith(QLatin1String("print-disabled"))) << call.toStdString();

    // Re-read by a fresh scan: both off.
    const QList<LaunchGroup> groups = LaunchItems::scan(f.environment());
    for (const LaunchGroup& g : groups)
        for (const LaunchItem& i : g.items)
            EXPECT_FALSE(i.isEffectivelyEnabled()) << i.label.toStdString();

    // On again: the copy that only hid the system entry goes, the user's own entry is switched.
    const auto on = LaunchItems::setEnabled(items, true, {}, f.environment());
    EXPECT_EQ(on.changed, ids(items));
    // Removing the copy, instead of setting Hidden=false in it, lets the system's file apply again
    // together with any later change to it.
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(StartupFixture::read(systemPath), system);
    // This time the flag itself is read and not isEffectivelyEnabled(), which also depends on the
    // program: /opt/sync/bin/sync need not exist on the machine running the test.
    for (const LaunchGroup& g : LaunchItems::scan(f.environment()))
        for (const LaunchItem& i : g.items)
            EXPECT_FALSE(i.disabled) << i.label.toStdString();
}

TEST(LaunchItemsChange, ResidualsAreCheckedAgainOnDiskRightBeforeRemoval)
{
    StartupFixture f;
    const QString gone = f.root() + QStringLiteral("/opt/gone/bin/gone");
    // Writes a definition whose program is missing and returns its path, which serves as the
    // item's id further down.
    auto dead = [&](const QString& folder, const QString& name, const QString& label) {
        return f.plist(folder, name, StartupFixture::runs(label, gone));
    };
    const QString userOne = dead(f.userAgents(), QStringLiteral("gone.one.plist"), QStringLiteral("gone.one"));
    const QString userTwo = dead(f.userAgents(), QStringLiteral("gone.two.plist"), QStringLiteral("gone.two"));
    // Both the file name and the label hold quotes and a command substitution, because the removal
    // handles the name as a path and the label as something to compare.
    const QString daemon = dead(f.globalDaemons(), QStringLiteral("a'$(touch pwned)'.plist"), QStringLiteral("gone.q'$(touch pwned)'"));
    const QString agent = dead(f.globalAgents(), QStringLiteral("gone.agent.plist"), QStringLiteral("gone.agent"));
    const QString entry = StartupFixture::write(f.userAutostart() + QStringLiteral("/gone.desktop"),
                                                "[Desktop Entry]\nType=Application\nName=G\nExec=" + gone.toUtf8() + "\n");
    const QString systemEntry = StartupFixture::write(f.systemAutostart() + QStringLiteral("/gone-sys.desktop"),
                                                      "[Desktop Entry]\nType=Application\nName=G\nExec=" + gone.toUtf8() + "\n");
    // Changed since the scan: the program came back, the label changed, the file moved into a
    // subfolder, or the owner is not orphaned.
    const QString back = f.root() + QStringLiteral("/opt/back/bin/back");
    const QString reinstalled = f.plist(f.userAgents(), QStringLiteral("back.plist"), StartupFixture::runs(QStringLiteral("back"), back));
    // The program is created, while the item below still says that it is missing. Only a new look
    // at the disk can tell.
    StartupFixture::program(back);
    // The file says "new.label" and the list will say "old.label": the path now holds some other
    // definition than the one the user was shown.
    const QString relabelled = f.plist(f.globalDaemons(), QStringLiteral("relabel.plist"), StartupFixture::runs(QStringLiteral("new.label"), gone));
    // The definition is dead and its label matches. What rules it out is that it does not lie
    // directly in the scope folder.
    const QString nested = dead(f.globalDaemons() + QStringLiteral("/sub"), QStringLiteral("nested.plist"), QStringLiteral("nested"));
    const QString owned = dead(f.userAgents(), QStringLiteral("owned.plist"), QStringLiteral("owned"));
    // Except for its com.apple label this is the same case as gone.one, so the label alone is what
    // keeps it.
    const QString apple = dead(f.userAgents(), QStringLiteral("com.apple.gone.plist"), QStringLiteral("com.apple.gone"));

    QList<LaunchItem> items{
        residual(QStringLiteral("gone.one"), LaunchScope::userAgent, userOne, gone),
        residual(QStringLiteral("gone.two"), LaunchScope::userAgent, userTwo, gone),
        residual(QStringLiteral("gone.q'$(touch pwned)'"), LaunchScope::globalDaemon, daemon, gone),
        residual(QStringLiteral("gone.agent"), LaunchScope::globalAgent, agent, gone),
        residual(QStringLiteral("gone.desktop"), LaunchScope::userAgent, entry, gone),
        residual(QStringLiteral("gone-sys.desktop"), LaunchScope::globalAgent, systemEntry, gone),
        residual(QStringLiteral("back"), LaunchScope::userAgent, reinstalled, back),
        residual(QStringLiteral("old.label"), LaunchScope::globalDaemon, relabelled, gone),
        residual(QStringLiteral("nested"), LaunchScope::globalDaemon, nested, gone),
        residual(QStringLiteral("owned"), LaunchScope::userAgent, owned, gone),
        residual(QStringLiteral("com.apple.gone"), LaunchScope::userAgent, apple, gone),
    };
    // Index 9 is "owned", counting from 0. An item inserted above it in the list would shift this
    // to the wrong one.
    items[9].owner->assessment = BackgroundItemAssessment::normal;

    const auto result = LaunchItems::cleanupResiduals(items, QStringLiteral("prompt"), f.environment());
    const QSet<QString> removed{userOne, userTwo, daemon, agent, entry, systemEntry};
    EXPECT_EQ(result.cleaned, removed);
    // Eleven items go in, six are removed, and the other five must all be reported as failed: a
    // refused item is not dropped in silence.
    EXPECT_EQ(result.failed, ids(items) - removed);
    for (const QString& path : removed)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : {reinstalled, relabelled, nested, owned, apple})
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // Nothing created by the hostile name, here or in the folders.
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(f.globalDaemons() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(f.tools() + QStringLiteral("/pwned")));
    // QDir::Files leaves out the subfolder "sub", so the relabelled definition is the one entry
    // left. It also shows that no temporary or renamed file stays behind.
    EXPECT_EQ(QDir(f.globalDaemons()).entryList(QDir::Files), QStringList{QStringLiteral("relabel.plist")});

    // The user's own went without a prompt; the rest in one elevated run with the items as words.
    EXPECT_EQ(f.pkexecRuns(), 1);
    const QStringList argv = f.pkexecArgv();
    // The name is the script's $0, so the words after it are the script's arguments. Looking it up
    // saves counting the lines of the script.
    const qsizetype name = argv.indexOf(QStringLiteral("harrowlight-startup"));
    ASSERT_GE(name, 0);
    // Thirteen words: launchctl's path, then four for each of three items, namely domain, folder,
    // file name and program. The autostart entry has an empty domain because there is no launchd
    // job to unload, but the word must stay or the groups of four would shift.
    EXPECT_EQ(argv.mid(name + 1, 13),
              (QStringList{f.launchctlPath(), QStringLiteral("system"), f.globalDaemons(), QStringLiteral("a'$(touch pwned)'.plist"), gone,
                           QStringLiteral("gui/%1").arg(::getuid()), f.globalAgents(), QStringLiteral("gone.agent.plist"), gone,
                           QString(), f.systemAutostart(), QStringLiteral("gone-sys.desktop"), gone}));
    const QString uid = QString::number(::getuid());
    // Both the direct removal and the elevated one unload the job by its definition's path, the
    // user's in gui/<uid> and the daemon's in system.
    EXPECT_TRUE(f.launchctlCalls().contains(QStringLiteral("bootout gui/") + uid + u' ' + userOne));
    EXPECT_TRUE(f.launchctlCalls().contains(QStringLiteral("bootout system ") + daemon));
}

TEST(LaunchItemsChange, AScopeFolderReachedThroughALinkLosesNothing)
{
    StartupFixture f;
    const QString gone = f.root() + QStringLiteral("/opt/gone/bin/gone");
    // The real folders elsewhere, the scope folders links to them.
    const QString elsewhere = f.root() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere + QStringLiteral("/agents"));
    QDir().mkpath(elsewhere + QStringLiteral("/daemons"));
    // The fixture's own folders have to go first, as symlink() fails when the target name exists.
    QDir(f.userAgents()).removeRecursively();
    QDir(f.globalDaemons()).removeRecursively();
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + QStringLiteral("/agents")).constData(),
                        QFile::encodeName(f.userAgents()).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + QStringLiteral("/daemons")).constData(),
                        QFile::encodeName(f.globalDaemons()).constData()), 0);
    // Written through the link, so the file really lies under "elsewhere", while the item carries
    // the path through the scope folder.
    const QString user = f.plist(f.userAgents(), QStringLiteral("gone.u.plist"), StartupFixture::runs(QStringLiteral("gone.u"), gone));
    const QString daemon = f.plist(f.globalDaemons(), QStringLiteral("gone.d.plist"), StartupFixture::runs(QStringLiteral("gone.d"), gone));

    const auto result = LaunchItems::cleanupResiduals(
        {residual(QStringLiteral("gone.u"), LaunchScope::userAgent, user, gone),
         residual(QStringLiteral("gone.d"), LaunchScope::globalDaemon, daemon, gone)},
        {}, f.environment());
    // The user's own item and the daemon take different routes, and both have to refuse a linked
    // folder: otherwise a path that looks like a scope folder would remove files somewhere else.
    EXPECT_TRUE(result.cleaned.isEmpty());
    EXPECT_EQ(result.failed.size(), 2);
    // Checked at the real place and not through the link, so a replaced or removed link cannot
    // hide a loss.
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/agents/gone.u.plist")));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/daemons/gone.d.plist")));
}

TEST(LaunchItemsChange, ADismissedDialogKeepsTheSystemsResidualsAndStillRemovesTheUsers)
{
    StartupFixture f;
    f.refuseAdministrator();
    const QString gone = f.root() + QStringLiteral("/opt/gone");
    const QString user = f.plist(f.userAgents(), QStringLiteral("gone.u.plist"), StartupFixture::runs(QStringLiteral("gone.u"), gone));
    const QString daemon = f.plist(f.globalDaemons(), QStringLiteral("gone.d.plist"), StartupFixture::runs(QStringLiteral("gone.d"), gone));
    // A line break is legal in a file name, so this definition really exists on disk and is as
    // dead as the other two.
    const QString broken = f.plist(f.globalDaemons(), QStringLiteral("line\nbreak.plist"),
                                   StartupFixture::runs(QStringLiteral("line\nbreak"), gone));
    const auto result = LaunchItems::cleanupResiduals(
        {residual(QStringLiteral("gone.u"), LaunchScope::userAgent, user, gone),
         residual(QStringLiteral("gone.d"), LaunchScope::globalDaemon, daemon, gone),
         residual(QStringLiteral("line\nbreak"), LaunchScope::globalDaemon, broken, gone)},
        {}, f.environment());
    EXPECT_EQ(result.cleaned, QSet<QString>{user});
    // The same outcome for two reasons: the daemon was in the refused run, while the broken name
    // was sorted out before it.
    EXPECT_EQ(result.failed, (QSet<QString>{daemon, broken}));
    EXPECT_TRUE(QFileInfo::exists(daemon));
    EXPECT_TRUE(QFileInfo::exists(broken));
    // The word with a line break was never handed to the elevated run.
    EXPECT_FALSE(f.pkexecArgv().join(u'|').contains(QLatin1String("line")));
}

// The administrator run looks at the program again, as root, right before it removes anything: a
// daemon whose program is back by the time the run starts is kept, while a dead agent in the same
// run still goes.
TEST(LaunchItemsChange, ADaemonWhoseProgramIsBackWhenTheAdministratorRunStartsIsKept)
{
    StartupFixture f;
    // Not created here. When cleanupResiduals() makes its own check the program is still missing,
    // so the daemon gets past it and into the elevated run.
    const QString back = f.root() + QStringLiteral("/opt/back/bin/back");
    const QString gone = f.root() + QStringLiteral("/opt/gone/bin/gone");
    const QString daemon = f.plist(f.globalDaemons(), QStringLiteral("back.plist"), StartupFixture::runs(QStringLiteral("back"), back));
    const QString agent = f.plist(f.globalAgents(), QStringLiteral("gone.plist"), StartupFixture::runs(QStringLiteral("gone"), gone));
    // The program is installed again between the check and the elevated run.
    LaunchItems::Environment environment = f.environment();
    // The launcher first writes the program file and then runs its words unchanged through exec
    // "$@", so the script itself is the real one. The file gets no execute bit: being there is
    // enough to keep the daemon.
    environment.launcher.program = StartupFixture::writeExecutable(
        f.tools() + QStringLiteral("/reinstalling-pkexec"),
        "#!/bin/sh\nmkdir -p '" + QFile::encodeName(QFileInfo(back).path()) + "' && printf '#!/bin/sh\\n' > '"
            + QFile::encodeName(back) + "'\nexec \"$@\"\n");

    const auto result = LaunchItems::cleanupResiduals(
        {residual(QStringLiteral("back"), LaunchScope::globalDaemon, daemon, back),
         residual(QStringLiteral("gone"), LaunchScope::globalAgent, agent, gone)},
        {}, environment);
    // Tells a broken launcher from a broken check: without the file, the daemon would rightly be
    // removed and the checks below would point the wrong way.
    ASSERT_TRUE(QFileInfo::exists(back)) << "the launcher did not put the program back";
    // One item kept does not end the run: the daemon comes before the agent in the list, and the
    // agent is still removed.
    EXPECT_EQ(result.cleaned, QSet<QString>{agent});
    EXPECT_EQ(result.failed, QSet<QString>{daemon});
    EXPECT_TRUE(QFileInfo::exists(daemon));
    EXPECT_FALSE(QFileInfo::exists(agent));
    // The check has to come before the unloading. A definition that was kept but whose job had
    // been stopped would still be a loss.
    EXPECT_FALSE(f.launchctlCalls().contains(QStringLiteral("bootout system ") + daemon));
}

// Seen by a user who may not look into the folders holding them, a root daemon's program behind
// a 0700 folder and a system-wide autostart entry's program behind a 0750 folder of another group
// are there, not gone: neither is offered as a residual nor handed to the administrator run, even
// in a stale list. A program that is really gone still makes its definition a residual.
TEST(LaunchItemsChange, ProgramsBehindFoldersTheUserMayNotOpenAreNotDead)
{
    // Only root can give folders to another group and then change to another user; for root
    // itself, the closed folders would be no obstacle.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    // 65534 is the usual id of the unprivileged user. The group below only has to be one that this
    // user is not in.
    constexpr uid_t nobody = 65534;
    constexpr gid_t otherGroup = 4242;
    StartupFixture f;
    const QString sealedFolder = f.root() + QStringLiteral("/opt/sealed");
    const QString groupFolder = f.root() + QStringLiteral("/opt/grouped");
    // Both programs really exist, so any answer of "missing" later on comes from the folders'
    // permissions and nothing else.
    const QString sealed = StartupFixture::program(sealedFolder + QStringLiteral("/bin/daemon"));
    const QString grouped = StartupFixture::program(groupFolder + QStringLiteral("/bin/sync"));
    const QString gone = f.root() + QStringLiteral("/opt/gone/bin/gone");
    const QString daemon = f.plist(f.globalDaemons(), QStringLiteral("com.vendor.sealed.plist"),
                                   StartupFixture::runs(QStringLiteral("com.vendor.sealed"), sealed));
    const QString dead = f.plist(f.globalDaemons(), QStringLiteral("com.vendor.gone.plist"),
                                 StartupFixture::runs(QStringLiteral("com.vendor.gone"), gone));
    const QString entry = StartupFixture::write(f.systemAutostart() + QStringLiteral("/sync.desktop"),
                                                "[Desktop Entry]\nType=Application\nName=Sync\nExec=" + grouped.toUtf8() + "\n");
    // A temporary folder is commonly open to its owner alone. The dropped user must be able to
    // pass through it, or everything would look closed and the test would prove nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(f.root()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sealedFolder).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(groupFolder).constData(), 0, otherGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(groupFolder).constData(), 0750), 0);
    // The fake tools are the user's: it may run them, and they may keep their logs.
    for (const QString& name : QDir(f.tools()).entryList(QDir::Files) + QStringList{QString()})
        ASSERT_EQ(::chown(QFile::encodeName(f.tools() + u'/' + name).constData(), nobody, nobody), 0);

    // The order is part of the message further down: the values become the child's exit status,
    // from Sound as 0 to GoneNotHanded as 10. A new outcome in the middle would make that text
    // wrong.
    enum Outcome { Sound, NotDropped, Unreachable, FixtureVisible, NotListed, SealedDead, GroupedDead, Offered, GoneNotOffered, Handed, GoneNotHanded };
    // Giving up root cannot be undone, so it happens in a child process and the parent stays able
    // to clean up. A failed expectation inside the child would not reach the parent's test result,
    // hence the numbered outcomes.
    const int status = test::inChild([&] {
        // Groups first, then the group id, the user id last: once the user id is gone, the process
        // may no longer change the other two. A kept group could open the 0750 folder after all.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0)
            return int(NotDropped);
        // Reading and entering are both needed to list the definitions. Failing here says
        // something about the machine's temporary folder, not about the scan.
        if (::access(QFile::encodeName(f.globalDaemons()).constData(), R_OK | X_OK) != 0)
            return int(Unreachable);
        struct stat st {};
        // EACCES is the point of the test: "may not look" as opposed to ENOENT, "not there". errno
        // is read right after each lstat(), before another call can overwrite it.
        if (::lstat(QFile::encodeName(sealed).constData(), &st) == 0 || errno != EACCES
            || ::lstat(QFile::encodeName(grouped).constData(), &st) == 0 || errno != EACCES)
            return int(FixtureVisible);
        QList<LaunchItem> all;
        for (const LaunchGroup& g : LaunchItems::scan(f.environment()))
            all += g.items;
        // Returns a copy or an empty optional, so a definition the scan left out becomes NotListed
        // and not an access past the end.
        auto find = [&](const QString& id) {
            const auto it = std::find_if(all.begin(), all.end(), [&](const LaunchItem& i) { return i.id == id; });
            return it == all.end() ? std::optional<LaunchItem>() : std::optional<LaunchItem>(*it);
        };
        const auto d = find(daemon), e = find(entry), g = find(dead);
        if (!d || !e || !g)
            return int(NotListed);
        // A path that cannot be looked at has to count as present; taking any failed lstat() for
        // "missing" would end here.
        if (!d->programExists)
            return int(SealedDead);
        if (!e->programExists)
            return int(GroupedDead);
        if (d->isCleanableResidual() || e->isCleanableResidual())
            return int(Offered);
        // The counter-check: a scan that called every program present would pass the checks above,
        // but not this one.
        if (!g->isCleanableResidual())
            return int(GoneNotOffered);
        // A list made before the folders were closed: both taken for dead.
        QList<LaunchItem> stale{*d, *e, *g};
        // The list now claims what the scan did not, so only the check inside cleanupResiduals()
        // stands between the two live definitions and the elevated run. The owner is dereferenced,
        // so the scan must have set one on each.
        for (LaunchItem& i : stale) {
            i.programExists = false;
            i.owner->assessment = BackgroundItemAssessment::orphaned;
        }
        // The result is not looked at; what matters here is which words were passed to the
        // administrator run.
        LaunchItems::cleanupResiduals(stale, {}, f.environment());
        const QString argv = f.pkexecArgv().join(u'|');
        if (argv.contains(QLatin1String("com.vendor.sealed")) || argv.contains(QLatin1String("sync.desktop")))
            return int(Handed);
        // Shows that an elevated run was really asked for. With an empty log the check above would
        // pass without meaning anything.
        if (!argv.contains(QLatin1String("com.vendor.gone.plist")))
            return int(GoneNotHanded);
        return int(Sound);
    });
    // The first three outcomes are faults of the setup and end the test with their own message;
    // the ones after them are findings about the code.
    ASSERT_NE(status, NotDropped) << "could not drop to an unprivileged user";
    ASSERT_NE(status, Unreachable) << "the unprivileged user cannot reach the fixture: the temporary folder must be open to it";
    ASSERT_NE(status, FixtureVisible) << "the unprivileged user sees into the closed folders";
    EXPECT_EQ(status, Sound) << "0 sound, 4 not all listed, 5 the daemon's program taken for gone, 6 the entry's, "
                                "7 offered as residual, 8 the dead one not offered, 9 handed to the administrator run, "
                                "10 the dead one not handed over";
    // Back in the parent, which is still root and sees into every folder: both live definitions
    // are on disk after the cleanup.
    EXPECT_TRUE(QFileInfo::exists(daemon));
    EXPECT_TRUE(QFileInfo::exists(entry));
}
