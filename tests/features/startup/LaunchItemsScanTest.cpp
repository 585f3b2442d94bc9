// The startup scan on a fixture machine: which definitions become items, what each says, how
// they group, sort and fall into tabs; and the readers of property lists, launchctl output and
// autostart entries on their own, including what they refuse.
#include "StartupFixture.h"

#include "QtPrinters.h"

#include "features/startup/BackgroundRows.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace hl;
using test::StartupFixture;

namespace {

// Runs the startup scan and its readers against made-up machines and checks the results exactly.
// The scan tests write definitions, programs and launchctl answers into a fixture's folders, pass
// its environment to LaunchItems::scan, and look items up by label in the returned groups. The
// other tests hand values straight to a single step: turning a property list into an item, reading
// the disabled list, sharing teams between siblings, or grouping. Definitions, programs and
// answers have to be in place before the scan, because each result shows the machine as it was at
// that call.
const QByteArray kAtSpi = "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=AT-SPI D-Bus Bus\n"
                          "Exec=/usr/libexec/at-spi-bus-launcher --launch-immediately\n"
                          "NoDisplay=true\n"
                          "X-GNOME-AutoRestart=true\n"
                          "X-GNOME-Autostart-Phase=Initialization\n";

// Builds the smallest autostart entry. The exec text goes in as it is, so a caller that wants
// quotes or field codes writes them itself. Extra lines land after Exec and must bring their own
// line end, as "Hidden=true\n" does.
QByteArray entry(const QString& name, const QString& exec, const QByteArray& more = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec.toUtf8() + "\n" + more;
}

// Returns the first item with exactly this label, or nullptr, which the tests also use to prove
// that a definition was left out. The pointer leads into the caller's list, so it holds only while
// that list lives unchanged; after a new scan the label has to be looked up again.
const LaunchItem* find(const QList<LaunchGroup>& groups, const QString& label)
{
    // Both loops go by reference on purpose: with copies, the returned address would belong to a
    // loop variable that is gone on return.
    for (const LaunchGroup& g : groups)
        for (const LaunchItem& i : g.items)
            if (i.label == label)
                return &i;
    return nullptr;
}

// A machine with two installed apps and a mix of definitions, some to be listed and some to be
// ignored, all written by the constructor. The first test states its complete result, so one more
// definition here changes the expected groups there, and one more listed property list also
// changes the count of launchctl calls.
struct Machine : StartupFixture {
    QString foo, zed, opt;
    Machine()
    {
        // Programs outside the app bundles live below the fixture's root. Their absolute paths in
        // the definitions therefore lead to files this constructor controls, and the checks for
        // missing programs do not depend on the real /opt.
        opt = root() + QStringLiteral("/opt");
        // The identifiers matter as much as the paths: labels such as com.foo.app.sync begin with
        // com.foo.app, and that is how a program outside the bundle still finds its owner.
        foo = app(applications(), QStringLiteral("Foo"), QStringLiteral("com.foo.app"));
        zed = app(applications(), QStringLiteral("Zed"), QStringLiteral("com.zed.zed"));
        // A Finder extension inside the bundle. It is no launch definition, and the expected
        // groups hold nothing for it.
        component(foo + QStringLiteral("/Contents/PlugIns"), QStringLiteral("FooFinder.appex"),
                  {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Foo Finder")},
                   {QStringLiteral("NSExtension"),
                    QVariantMap{{QStringLiteral("NSExtensionPointIdentifier"), QStringLiteral("com.apple.FinderSync")}}}});
        // These four programs exist. The paths /gone/bin/gone and /missing/updater used further
        // down are never created, which is what makes their items leftovers.
        program(opt + QStringLiteral("/foo-sync"));
        program(opt + QStringLiteral("/sbin/exampled"));
        program(opt + QStringLiteral("/sync/bin/sync-client"));
        program(opt + QStringLiteral("/own/own-app"));

        const QString fooProgram = foo + QStringLiteral("/Contents/MacOS/Foo");
        plist(userAgents(), QStringLiteral("com.foo.app.helper.plist"),
              runs(QStringLiteral("com.foo.app.helper"), fooProgram, {{QStringLiteral("RunAtLoad"), true}}));
        // The program lies outside Foo.app, so its path says nothing about the owner. Only the
        // label ties it to Foo, and the test checks that this is the reason given.
        plist(userAgents(), QStringLiteral("com.foo.app.sync.plist"),
              agent(QStringLiteral("com.foo.app.sync"),
                    {{QStringLiteral("Program"), opt + QStringLiteral("/foo-sync")}, {QStringLiteral("StartInterval"), 3600}}),
              true);
        plist(userAgents(), QStringLiteral("com.apple.mdworker.plist"),
              runs(QStringLiteral("com.apple.mdworker"), QStringLiteral("/usr/bin/true"), {{QStringLiteral("RunAtLoad"), true}}));
        plist(userAgents(), QStringLiteral("net.pellucor.Harrowlight.agent.plist"),
              runs(QStringLiteral("net.pellucor.Harrowlight.agent"), QStringLiteral("/usr/bin/true")));
        // The ending is matched with its case: "Upper.PLIST" is not read, although its content
        // would make a valid item.
        plist(userAgents(), QStringLiteral("Upper.PLIST"), runs(QStringLiteral("upper.case"), QStringLiteral("/usr/bin/true")));
        plist(userAgents(), QStringLiteral(".hidden.plist"), runs(QStringLiteral("hidden.one"), QStringLiteral("/usr/bin/true")));
        plist(userAgents() + QStringLiteral("/sub"), QStringLiteral("nested.plist"),
              runs(QStringLiteral("nested.one"), QStringLiteral("/usr/bin/true")));
        // Neither the program nor an app matching the label exists. Both together make the item
        // orphaned and give it a group of its own, named after the label.
        plist(userAgents(), QStringLiteral("gone.vendor.plist"),
              agent(QStringLiteral("gone.vendor"),
                    {{QStringLiteral("Program"), opt + QStringLiteral("/gone/bin/gone")}, {QStringLiteral("RunAtLoad"), true}}));
        plist(globalAgents(), QStringLiteral("com.zed.zed.agent.plist"),
              runs(QStringLiteral("com.zed.zed.agent"), zed + QStringLiteral("/Contents/MacOS/Zed"),
                   {{QStringLiteral("KeepAlive"), true}}),
              true);
        // MachServices and an empty Sockets dictionary side by side: the key being there is enough
        // for a trigger, so this daemon gets two trigger labels.
        plist(globalDaemons(), QStringLiteral("org.example.daemon.plist"),
              agent(QStringLiteral("org.example.daemon"),
                    {{QStringLiteral("Program"), opt + QStringLiteral("/sbin/exampled")},
                     {QStringLiteral("MachServices"), QVariantMap{{QStringLiteral("org.example.daemon"), true}}},
                     {QStringLiteral("Sockets"), QVariantMap()}}));
        // The counterpart to gone.vendor: the program is missing too, but the label matches the
        // installed Foo. The item stays in Foo's group with a normal assessment and still falls
        // into the tab for leftovers.
        plist(globalDaemons(), QStringLiteral("com.foo.app.updater.plist"),
              agent(QStringLiteral("com.foo.app.updater"),
                    {{QStringLiteral("Program"), opt + QStringLiteral("/missing/updater")}, {QStringLiteral("RunAtLoad"), true}}));

        // Written among the system's entries, where it could pass for an ordinary login item; the
        // scan has to drop it as part of the desktop itself.
        write(systemAutostart() + QStringLiteral("/at-spi-dbus-bus.desktop"), kAtSpi);
        write(systemAutostart() + QStringLiteral("/sync-client.desktop"),
              entry(QStringLiteral("Sync"), opt + QStringLiteral("/sync/bin/sync-client --background")));
        // The same file name in the system and the user folder is one entry, not two. The user's
        // copy says Hidden=true, so the single item is disabled, while its path and scope remain
        // those of the system file.
        write(systemAutostart() + QStringLiteral("/paused.desktop"),
              entry(QStringLiteral("Paused"), opt + QStringLiteral("/sync/bin/sync-client --paused")));
        write(userAutostart() + QStringLiteral("/paused.desktop"),
              entry(QStringLiteral("Paused"), opt + QStringLiteral("/sync/bin/sync-client --paused"), "Hidden=true\n"));
        // The program is in quotes and followed by the field code %U. Both have to be gone from
        // the program path that the scan reports.
        write(userAutostart() + QStringLiteral("/own-app.desktop"),
              entry(QStringLiteral("Own"), QStringLiteral("\"") + opt + QStringLiteral("/own/own-app\" %U")));
        write(userAutostart() + QStringLiteral("/net.pellucor.Harrowlight.agent.desktop"),
              entry(QStringLiteral("Harrowlight"), QStringLiteral("/opt/Harrowlight.app/Contents/MacOS/harrowlight-agent")));

        setList(QStringLiteral("running"), {QStringLiteral("org.example.daemon")});
        setList(QStringLiteral("waiting"), {QStringLiteral("com.foo.app.sync")});
    }
};

}  // namespace

TEST(LaunchItemsScan, AFixtureMachineScansToGroupsInOrderWithTabsAndCounts)
{
    Machine m;
    const QList<LaunchGroup> groups = LaunchItems::scan(m.environment());

    // Each group is flattened to one text of identifier, name and labels with their tabs, so a
    // single comparison covers membership, order and tab at once, and a failure prints the whole
    // layout.
    QStringList shape;
    for (const LaunchGroup& g : groups) {
        QStringList labels;
        for (const LaunchItem& i : g.items)
            labels << i.label + u'@' + tabTitle(backgroundTab(i));
        // Only the part after the last slash is kept, because the path in front of it belongs to
        // the fixture's root. "__unknown__" and the orphan identifiers have no slash and stay
        // whole.
        shape << g.id.section(u'/', -1) + u'|' + g.name + u'|' + labels.join(u',');
    }
    // By name, case-insensitively, the group of unknown owners last; inside a group by label.
    EXPECT_EQ(shape, (QStringList{
                         QStringLiteral("Foo.app|Foo|com.foo.app.helper@开机启动,com.foo.app.sync@后台服务,"
                                        "com.foo.app.updater@残留项目"),
                         QStringLiteral("__orphan__::gone.vendor|gone.vendor|gone.vendor@残留项目"),
                         QStringLiteral("Zed.app|Zed|com.zed.zed.agent@开机启动"),
                         QStringLiteral("__unknown__|其他应用|org.example.daemon@后台服务,own-app.desktop@开机启动,"
                                        "paused.desktop@开机启动,sync-client.desktop@开机启动"),
                     }));

    // One row for each of the nine items in the groups above. The runtime column follows from the
    // running and waiting lists of the fixture, the assessment column from whether an owner or at
    // least the program was found.
    const struct {
        const char* label;
        LaunchScope scope;
        LaunchActivation activation;
        bool disabled;
        BackgroundRuntimeState runtime;
        BackgroundItemAssessment assessment;
    } items[] = {
        {"com.foo.app.helper", LaunchScope::userAgent, LaunchActivation::login, false, BackgroundRuntimeState::stopped,
         BackgroundItemAssessment::normal},
        {"com.foo.app.sync", LaunchScope::userAgent, LaunchActivation::scheduled, false, BackgroundRuntimeState::waiting,
         BackgroundItemAssessment::normal},
        {"com.zed.zed.agent", LaunchScope::globalAgent, LaunchActivation::continuous, false, BackgroundRuntimeState::stopped,
         BackgroundItemAssessment::normal},
        {"org.example.daemon", LaunchScope::globalDaemon, LaunchActivation::onDemand, false,
         BackgroundRuntimeState::running, BackgroundItemAssessment::normal},
        {"com.foo.app.updater", LaunchScope::globalDaemon, LaunchActivation::login, false, BackgroundRuntimeState::stopped,
         BackgroundItemAssessment::normal},
        {"gone.vendor", LaunchScope::userAgent, LaunchActivation::login, false, BackgroundRuntimeState::stopped,
         BackgroundItemAssessment::orphaned},
        {"sync-client.desktop", LaunchScope::globalAgent, LaunchActivation::login, false, BackgroundRuntimeState::stopped,
         BackgroundItemAssessment::normal},
        {"paused.desktop", LaunchScope::globalAgent, LaunchActivation::login, true, BackgroundRuntimeState::stopped,
         BackgroundItemAssessment::normal},
        {"own-app.desktop", LaunchScope::userAgent, LaunchActivation::login, false, BackgroundRuntimeState::stopped,
         BackgroundItemAssessment::normal},
    };
    for (const auto& x : items) {
        const LaunchItem* item = find(groups, QString::fromLatin1(x.label));
        // The assertion leaves the test at the first missing label, so the lines below never go
        // through a null pointer.
        ASSERT_TRUE(item) << x.label;
        EXPECT_EQ(item->scope, x.scope) << x.label;
        EXPECT_EQ(item->activation, x.activation) << x.label;
        // Only paused.desktop is disabled, through the Hidden=true of the user's copy. It keeps
        // its login activation: being switched off does not change how an item would start.
        EXPECT_EQ(item->disabled, x.disabled) << x.label;
        EXPECT_EQ(item->runtimeState, x.runtime) << x.label;
        ASSERT_TRUE(item->owner) << x.label;
        EXPECT_EQ(item->owner->assessment, x.assessment) << x.label;
        // The scan by itself leaves the authorization unknown for all nine items, whatever their
        // kind.
        EXPECT_EQ(item->authorization, StartupAuthorization::unknown) << x.label;
        // The path of the definition serves as the identifier, for autostart entries as well as
        // property lists. Labels would not do, since two folders can hold the same one.
        EXPECT_EQ(item->id, item->plistPath) << x.label;
    }
    EXPECT_EQ(find(groups, QStringLiteral("com.foo.app.sync"))->triggerLabels, QStringList{QStringLiteral("定时启动")});
    EXPECT_EQ(find(groups, QStringLiteral("org.example.daemon"))->triggerLabels,
              (QStringList{QStringLiteral("App 需要时启动"), QStringLiteral("网络需要时启动")}));
    EXPECT_EQ(find(groups, QStringLiteral("own-app.desktop"))->programPath, m.opt + QStringLiteral("/own/own-app"));
    // The override in the user's folder changes the state of the entry, not where it is said to
    // come from.
    EXPECT_EQ(find(groups, QStringLiteral("paused.desktop"))->plistPath, m.systemAutostart() + QStringLiteral("/paused.desktop"));
    EXPECT_EQ(find(groups, QStringLiteral("com.foo.app.sync"))->owner->reasons, QStringList{QStringLiteral("服务标签与已安装应用匹配")});
    // The order of the reasons is part of the result: first the missing program, then the missing
    // app.
    EXPECT_EQ(find(groups, QStringLiteral("gone.vendor"))->owner->reasons,
              (QStringList{QStringLiteral("目标程序不存在"), QStringLiteral("未找到仍安装的所属应用")}));

    // Apple's, this program's and the desktop's own definitions, other extensions, hidden files
    // and subfolders are absent.
    for (const char* label : {"com.apple.mdworker", "net.pellucor.Harrowlight.agent", "net.pellucor.Harrowlight.agent.desktop",
                              "at-spi-dbus-bus.desktop", "upper.case", "hidden.one", "nested.one"})
        EXPECT_FALSE(find(groups, QString::fromLatin1(label))) << label;

    // Two reads of the disabled lists, then one "print" per property list; nothing else ran.
    const QStringList calls = m.launchctlCalls();
    // The user's domain is asked for before the system's, and the user's is named by the numeric
    // id of whoever runs the test, hence getuid rather than a fixed number.
    EXPECT_EQ(calls.mid(0, 2), (QStringList{QStringLiteral("print-disabled gui/%1").arg(::getuid()),
                                           QStringLiteral("print-disabled system")}));
    // Six listed property lists: three user agents, one global agent and two daemons. The four
    // autostart entries cost no call, and neither do the definitions that were ignored, so
    // filtering has to come before asking launchctl.
    EXPECT_EQ(calls.size(), 2 + 6);
    // Scanning only reads, so it must never bring up a request for administrator rights.
    EXPECT_EQ(m.pkexecRuns(), 0);
}

TEST(LaunchItemsScan, AnAutostartEntryWhoseProgramRunsIsRunning)
{
    StartupFixture f;
    // A program of the entry's own, running as this user.
    const QString ticker = f.root() + QStringLiteral("/opt/ticker/ticker");
    QDir().mkpath(QFileInfo(ticker).path());
    // A copy has a path of its own, so some other sleep running on the machine cannot be taken for
    // this entry's program.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), ticker));
    QFile::setPermissions(ticker, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    f.write(f.userAutostart() + QStringLiteral("/ticker.desktop"), entry(QStringLiteral("Ticker"), ticker + QStringLiteral(" 30")));
    f.write(f.userAutostart() + QStringLiteral("/idle.desktop"), entry(QStringLiteral("Idle"), QStringLiteral("/bin/true")));
    LaunchItems::Environment environment = f.environment();
    environment.runningAutostartIds = nullptr;  // the running applications, read from /proc

    QProcess process;
    process.start(ticker, {QStringLiteral("30")});
    // The process has to be there before the scan looks, otherwise the result would depend on
    // timing.
    ASSERT_TRUE(process.waitForStarted());
    const QList<LaunchGroup> groups = LaunchItems::scan(environment);
    // Stopped before the assertions, because a failing ASSERT returns at once and would skip the
    // clean-up. The groups already hold the state found while it ran.
    process.kill();
    process.waitForFinished();

    ASSERT_TRUE(find(groups, QStringLiteral("ticker.desktop")));
    EXPECT_EQ(runtimeStateText(find(groups, QStringLiteral("ticker.desktop"))->runtimeState), QStringLiteral("正在运行"));
    ASSERT_TRUE(find(groups, QStringLiteral("idle.desktop")));
    EXPECT_EQ(find(groups, QStringLiteral("idle.desktop"))->runtimeState, BackgroundRuntimeState::stopped);
}

// Feeds single property lists to plistItem and compares the fields derived from them. The rows
// cover which key wins when several are present, values of the wrong type, and definitions that
// yield no item at all.
TEST(LaunchItemsScan, PropertyListsBecomeItemsByTheirKeys)
{
    StartupFixture f;
    const QString present = StartupFixture::program(f.root() + QStringLiteral("/bin/present"));
    // KeepAlive as a dictionary sets conditions instead of asking for a permanent run. It adds the
    // last trigger label, but leaves the activation to the other keys: login with RunAtLoad,
    // scheduled with StartInterval.
    const QVariantMap keepAliveDict{{QStringLiteral("SuccessfulExit"), false}};
    const struct {
        const char* name;
        QVariant plist;
        // False for a definition that must yield no item. The loop then skips the remaining
        // columns, so their values in such rows mean nothing.
        bool listed;
        // KeepAlive true gives continuous even next to RunAtLoad false. Without it, RunAtLoad
        // gives login, an interval or a calendar gives scheduled, and with none of these the item
        // is onDemand. RunAtLoad counts only as a real boolean; the text "true" leaves the item
        // onDemand.
        LaunchActivation activation;
        // Not a plain copy of the key: with KeepAlive true and RunAtLoad false the item still
        // reports true, since a job that is kept alive starts at load anyway.
        bool runAtLoad;
        // The order is fixed and does not follow the keys. In the row with every trigger, seven
        // keys give six labels, because WatchPaths and QueueDirectories share the one for changed
        // files. Empty lists and dictionaries count as well. When no key yields a label, the
        // on-demand one is used so that the list is not empty.
        QStringList triggers;
        // Program comes before ProgramArguments. Arguments with a single element that is no text,
        // as in {present, 3}, are rejected as a whole, and the item stays listed without a
        // program.
        std::optional<QString> program;
        // False only for an absolute path with nothing there. No program, or a relative one such
        // as bin/x, counts as present, because there is no path to check and an item must not look
        // like a leftover on a guess.
        bool programExists;
        bool disabledInPlist;
    } cases[] = {
        {"run at load with a KeepAlive dictionary",
         StartupFixture::runs(QStringLiteral("a.b.c"), present, {{QStringLiteral("RunAtLoad"), true}, {QStringLiteral("KeepAlive"), keepAliveDict}}),
         true, LaunchActivation::login, true, {QStringLiteral("满足条件时运行")}, present, true, false},
        {"KeepAlive true wins over RunAtLoad false",
         StartupFixture::runs(QStringLiteral("a.b.c"), present, {{QStringLiteral("RunAtLoad"), false}, {QStringLiteral("KeepAlive"), true}}),
         true, LaunchActivation::continuous, true, {QStringLiteral("App 需要时启动")}, present, true, false},
        {"a calendar only", StartupFixture::agent(QStringLiteral("a.b.c"), {{QStringLiteral("StartCalendarInterval"), QVariantMap()}}),
         true, LaunchActivation::scheduled, false, {QStringLiteral("定时启动")}, std::nullopt, true, false},
        {"no start keys", StartupFixture::agent(QStringLiteral("a.b.c")), true, LaunchActivation::onDemand, false,
         {QStringLiteral("App 需要时启动")}, std::nullopt, true, false},
        {"every trigger once, in order",
         StartupFixture::agent(QStringLiteral("a.b.c"),
                               {{QStringLiteral("StartOnMount"), true}, {QStringLiteral("QueueDirectories"), QVariantList()},
                                {QStringLiteral("WatchPaths"), QVariantList()}, {QStringLiteral("Sockets"), QVariantMap()},
                                {QStringLiteral("MachServices"), QVariantMap()}, {QStringLiteral("StartInterval"), 5},
                                {QStringLiteral("KeepAlive"), keepAliveDict}}),
         true, LaunchActivation::scheduled, false,
         {QStringLiteral("App 需要时启动"), QStringLiteral("网络需要时启动"), QStringLiteral("文件变化时启动"),
          QStringLiteral("定时启动"), QStringLiteral("连接磁盘时启动"), QStringLiteral("满足条件时运行")},
         std::nullopt, true, false},
        {"RunAtLoad as text is not true",
         StartupFixture::agent(QStringLiteral("a.b.c"), {{QStringLiteral("RunAtLoad"), QStringLiteral("true")}}), true,
         LaunchActivation::onDemand, false, {QStringLiteral("App 需要时启动")}, std::nullopt, true, false},
        {"Program before ProgramArguments; a missing absolute program",
         StartupFixture::runs(QStringLiteral("a.b.c"), present, {{QStringLiteral("Program"), QStringLiteral("/nowhere/x")}}),
         true, LaunchActivation::onDemand, false, {QStringLiteral("App 需要时启动")}, QStringLiteral("/nowhere/x"), false, false},
        {"a relative program counts as present",
         StartupFixture::agent(QStringLiteral("a.b.c"), {{QStringLiteral("Program"), QStringLiteral("bin/x")}}), true,
         LaunchActivation::onDemand, false, {QStringLiteral("App 需要时启动")}, QStringLiteral("bin/x"), true, false},
        {"arguments that are not all texts name no program",
         StartupFixture::agent(QStringLiteral("a.b.c"), {{QStringLiteral("ProgramArguments"), QVariantList{present, 3}}}), true,
         LaunchActivation::onDemand, false, {QStringLiteral("App 需要时启动")}, std::nullopt, true, false},
        {"disabled by itself", StartupFixture::agent(QStringLiteral("a.b.c"), {{QStringLiteral("Disabled"), true}}), true,
         LaunchActivation::onDemand, false, {QStringLiteral("App 需要时启动")}, std::nullopt, true, true},
        {"not a dictionary", QVariantList{QStringLiteral("Label")}, false, {}, false, {}, std::nullopt, true, false},
        {"Label not a text", QVariantMap{{QStringLiteral("Label"), QVariantList{QStringLiteral("x")}}}, false, {}, false, {},
         std::nullopt, true, false},
        {"Apple's", StartupFixture::agent(QStringLiteral("com.apple.x")), false, {}, false, {}, std::nullopt, true, false},
        {"this program's, old identifier", StartupFixture::agent(QStringLiteral("app.qtz.Harrowlight.helper")), false, {},
         false, {}, std::nullopt, true, false},
        {"this program's", StartupFixture::agent(QStringLiteral("net.pellucor.Harrowlight.x")), false, {}, false, {},
         std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        const auto item = LaunchItems::plistItem(c.plist, QStringLiteral("/x.plist"), LaunchScope::userAgent, {}, {});
        // Compares presence first. Past this line the item is either there as expected or absent
        // as expected, and the next check skips the second case before anything is dereferenced.
        ASSERT_EQ(item.has_value(), c.listed) << c.name;
        if (!item)
            continue;
        EXPECT_EQ(item->activation, c.activation) << c.name;
        EXPECT_EQ(item->runAtLoad, c.runAtLoad) << c.name;
        EXPECT_EQ(item->triggerLabels, c.triggers) << c.name;
        EXPECT_EQ(item->programPath, c.program) << c.name;
        EXPECT_EQ(item->programExists, c.programExists) << c.name;
        EXPECT_EQ(item->disabledInPlist, c.disabledInPlist) << c.name;
        // The set of disabled labels passed in is empty, so the property list's own key is the
        // only thing that can disable the item here.
        EXPECT_EQ(item->disabled, c.disabledInPlist) << c.name;
    }
    // Disabled by launchd: only the list of the item's own domain counts (the caller picks it).
    const auto listed = LaunchItems::plistItem(StartupFixture::agent(QStringLiteral("a.b.c")), QStringLiteral("/x.plist"),
                                               LaunchScope::globalDaemon, {QStringLiteral("a.b.c")}, {});
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->disabled);
    // The two sources stay apart: launchd's list sets disabled but must not make it look as if the
    // file itself carried the key.
    EXPECT_FALSE(listed->disabledInPlist);
}

// A program is gone only when nothing is at its path or a folder on the way is gone or not a
// folder; whatever else the path answers, it is taken as there.
TEST(LaunchItemsScan, AProgramIsMissingOnlyWhenNothingIsThere)
{
    StartupFixture f;
    const QString present = StartupFixture::program(f.root() + QStringLiteral("/bin/present"));
    const QString file = StartupFixture::write(f.root() + QStringLiteral("/plain"), "x");
    // The link's target does not exist, so a check that follows links would call the program
    // missing. The link itself is there, and that is what counts.
    const QString dangling = f.root() + QStringLiteral("/dangling");
    ASSERT_TRUE(QFile::link(f.root() + QStringLiteral("/nowhere"), dangling));
    const QString loop = f.root() + QStringLiteral("/loop");
    // A link to itself cannot be resolved, and the system reports a loop rather than a missing
    // file. An answer of that kind is no proof of absence, so the program counts as there.
    ASSERT_TRUE(QFile::link(loop, loop));
    const struct {
        const char* name;
        QString program;
        bool programExists;
    } cases[] = {
        {"a file", present, true},
        {"nothing at the path", f.root() + QStringLiteral("/bin/absent"), false},
        {"a folder on the way is gone", f.root() + QStringLiteral("/opt/gone/bin/x"), false},
        {"a folder on the way is a file", file + QStringLiteral("/x"), false},
        {"a link, wherever it leads", dangling, true},
        {"a loop of links on the way", loop + QStringLiteral("/x"), true},
    };
    for (const auto& c : cases) {
        const auto item = LaunchItems::plistItem(StartupFixture::runs(QStringLiteral("a.b.c"), c.program),
                                                 QStringLiteral("/x.plist"), LaunchScope::globalDaemon, {}, {});
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(item->programExists, c.programExists) << c.name;
        // Here a missing program alone makes the item cleanable. A wrong "missing" would therefore
        // offer a working item for removal, which is why doubtful answers count as present.
        EXPECT_EQ(item->isCleanableResidual(), !c.programExists) << c.name;
    }
}

TEST(LaunchItemsScan, DaemonsAreDisabledOnlyByTheSystemDomainsList)
{
    StartupFixture f;
    const QString present = StartupFixture::program(f.root() + QStringLiteral("/bin/present"));
    f.plist(f.globalDaemons(), QStringLiteral("d.one.plist"), StartupFixture::runs(QStringLiteral("d.one"), present));
    f.plist(f.globalDaemons(), QStringLiteral("d.two.plist"), StartupFixture::runs(QStringLiteral("d.two"), present));
    f.plist(f.globalAgents(), QStringLiteral("a.one.plist"), StartupFixture::runs(QStringLiteral("a.one"), present));
    // The labels are crossed on purpose: d.one is in the system's list, while d.two, also a
    // daemon, is only in the user's. If the scan merged the lists or picked the wrong one, d.two
    // would come out disabled.
    f.setList(QStringLiteral("disabled-system"), {QStringLiteral("d.one")});
    f.setList(QStringLiteral("disabled-user"), {QStringLiteral("d.two"), QStringLiteral("a.one")});
    const QList<LaunchGroup> groups = LaunchItems::scan(f.environment());
    EXPECT_TRUE(find(groups, QStringLiteral("d.one"))->disabled);
    EXPECT_FALSE(find(groups, QStringLiteral("d.two"))->disabled);
    // A system-wide agent lives in the user's domain.
    EXPECT_TRUE(find(groups, QStringLiteral("a.one"))->disabled);
}

TEST(LaunchItemsScan, PrintDisabledOutputIsReadInBothForms)
{
    // One line for each form and its opposite: the words disabled and enabled, and true and false,
    // where true means disabled. The word is read without regard to case. A line whose label is
    // not enclosed in a pair of quotes adds nothing.
    const QString output = QStringLiteral("disabled services = {\n"
                                          "\t\"com.a.one\" => disabled\n"
                                          "\t\"com.a.two\" => enabled\n"
                                          "\t\"com.a.three\" => true\n"
                                          "\t\"com.a.four\" => false\n"
                                          "\t\"com.a.five\" => DISABLED\n"
                                          "\tno quotes => disabled\n"
                                          "\t\"open quote => disabled\n"
                                          "\t\"\" => disabled\n"
                                          "}\n\n");
    EXPECT_EQ(LaunchItems::parseDisabled(output),
              (QSet<QString>{QStringLiteral("com.a.one"), QStringLiteral("com.a.three"), QStringLiteral("com.a.five"), QString()}));
    EXPECT_TRUE(LaunchItems::parseDisabled(QString()).isEmpty());
}

TEST(LaunchItemsScan, SiblingsShareOneVendorsOnlyTeam)
{
    // Makes an item with just what the sharing of teams looks at. With owner set to false the item
    // has no owner at all, which is different from an owner whose team is unknown.
    auto item = [](const QString& label, std::optional<QString> team, bool owner = true) {
        LaunchItem i;
        i.id = label;
        i.label = label;
        if (owner) {
            i.owner = BackgroundOwner{};
            i.owner->teamID = team;
            i.owner->assessment = BackgroundItemAssessment::review;
        }
        return i;
    };
    {
        // The first two labels agree in com.vendor once case is ignored, so the second takes over
        // TEAM1. The third matches too but has no owner to hold a team, and org.other.x belongs to
        // another vendor.
        const auto out = LaunchItems::attributedSiblings(
            {item(QStringLiteral("com.vendor.a"), QStringLiteral("TEAM1")), item(QStringLiteral("com.Vendor.b"), std::nullopt),
             item(QStringLiteral("com.vendor.c"), std::nullopt, false), item(QStringLiteral("org.other.x"), std::nullopt)});
        EXPECT_EQ(out[1].owner->teamID, QStringLiteral("TEAM1"));
        // Only the team travels.
        EXPECT_EQ(out[1].owner->assessment, BackgroundItemAssessment::review);
        EXPECT_FALSE(out[2].owner);
        EXPECT_FALSE(out[3].owner->teamID);
        // Items come back in the order they went in, which the checks by index rely on.
        EXPECT_EQ(out[0].label, QStringLiteral("com.vendor.a"));
    }
    {
        const auto out = LaunchItems::attributedSiblings({item(QStringLiteral("com.vendor.a"), QStringLiteral("TEAM1")),
                                                          item(QStringLiteral("com.vendor.b"), std::nullopt),
                                                          item(QStringLiteral("com.vendor.c"), QStringLiteral("TEAM2"))});
        // TEAM1 and TEAM2 both occur under com.vendor, so neither can be given to the item without
        // a team, and it stays without one.
        EXPECT_FALSE(out[1].owner->teamID);
    }
    {
        // A single-part label is its own key.
        const auto out = LaunchItems::attributedSiblings({item(QStringLiteral("Solo"), QStringLiteral("T")),
                                                          item(QStringLiteral("solo"), std::nullopt),
                                                          item(QStringLiteral("solo.x"), std::nullopt)});
        EXPECT_EQ(out[1].owner->teamID, QStringLiteral("T"));
        // The label solo.x has two parts and is compared with both, so it does not match the
        // single part "solo" and gets nothing from it.
        EXPECT_FALSE(out[2].owner->teamID);
    }
}

TEST(LaunchItemsScan, GroupsByOwnerAndSortsWithTheUnknownLast)
{
    // Only the fields that grouping and sorting read are varied. The identifier is derived from
    // the label, and every item has an owner, so the assessment alone tells an orphan from an
    // ordinary item.
    auto item = [](const QString& label, std::optional<QString> program, std::optional<QString> team = std::nullopt,
                   BackgroundItemAssessment assessment = BackgroundItemAssessment::normal) {
        LaunchItem i;
        i.id = QStringLiteral("/x/") + label;
        i.label = label;
        i.programPath = program;
        i.owner = BackgroundOwner{};
        i.owner->teamID = team;
        i.owner->assessment = assessment;
        return i;
    };
    // Seven items for three groups. Bar.app sits inside Foo.app, and the outer bundle decides, so
    // z.second goes to Foo; a program path that is the bundle itself goes there too. The test
    // creates none of these bundles: the path text is enough.
    const QList<LaunchGroup> groups = LaunchItems::groups(
        {item(QStringLiteral("z.second"), QStringLiteral("/Applications/Foo.app/Contents/Library/LoginItems/Bar.app/Contents/MacOS/Bar")),
         item(QStringLiteral("a.first"), QStringLiteral("/Applications/Foo.app/Contents/MacOS/Foo"), QStringLiteral("ZTEAM")),
         item(QStringLiteral("B.third"), QStringLiteral("/Applications/Foo.app")),
         item(QStringLiteral("aaa"), std::nullopt),
         item(QStringLiteral("dead.one"), QStringLiteral("/gone"), std::nullopt, BackgroundItemAssessment::orphaned),
         item(QStringLiteral("dead.one"), QStringLiteral("/gone2"), std::nullopt, BackgroundItemAssessment::orphaned),
         item(QStringLiteral("bin"), QStringLiteral("/usr/bin/x"))});
    // Has to hold before the groups are read by index below.
    ASSERT_EQ(groups.size(), 3);
    // An orphan group is keyed by its label, not its program, so the two dead.one items with
    // different paths share it. It stands before Foo because case is ignored; by character code
    // the capital F would come first.
    EXPECT_EQ(groups[0].id, QStringLiteral("__orphan__::dead.one"));
    EXPECT_EQ(groups[0].name, QStringLiteral("dead.one"));
    EXPECT_EQ(groups[0].items.size(), 2);
    EXPECT_EQ(groups[1].id, QStringLiteral("/Applications/Foo.app"));
    EXPECT_EQ(groups[1].name, QStringLiteral("Foo"));
    // A team before none, whatever the labels; then labels case-insensitively.
    QStringList labels;
    for (const LaunchItem& i : groups[1].items)
        labels << i.label;
    EXPECT_EQ(labels, (QStringList{QStringLiteral("a.first"), QStringLiteral("B.third"), QStringLiteral("z.second")}));
    // "其他应用" would sort first by name; the unknown group stays last.
    EXPECT_EQ(groups[2].id, QStringLiteral("__unknown__"));
    EXPECT_EQ(groups[2].name, QStringLiteral("其他应用"));
    // The unknown group gathers aaa, which has no program, and bin, whose program lies in no
    // bundle. There is no single app to point to, so the path stays empty.
    EXPECT_FALSE(groups[2].appPath);
}

TEST(LaunchItemsScan, HostileAndBrokenDefinitionsAreSkippedWithoutHarm)
{
    StartupFixture f;
    const QString present = StartupFixture::program(f.root() + QStringLiteral("/bin/present"));
    // Not a dictionary, 9 MB, a FIFO named like a property list, hostile names.
    StartupFixture::write(f.userAgents() + QStringLiteral("/array.plist"), PropertyList::toXml(QVariantList{1, 2}));
    StartupFixture::write(f.userAgents() + QStringLiteral("/huge.plist"),
                          "<?xml version=\"1.0\"?><plist><dict><key>Label</key><string>"
                              + QByteArray(9 << 20, 'x') + "</string></dict></plist>");
    // Opening a pipe for reading waits until somebody writes, and nobody does here. The scan must
    // pass over anything that is not a regular file, or this test would never end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.userAgents() + QStringLiteral("/x.plist")).constData(), 0644), 0);
    // Both the file name and the label would run a command if they ever reached a shell; the
    // command would leave a file called pwned behind, which is looked for below. The item itself
    // is valid and has to be listed.
    f.plist(f.userAgents(), QStringLiteral("a'$(touch pwned)'.plist"), StartupFixture::runs(QStringLiteral("q'$(touch pwned)'"), present));
    f.plist(f.userAgents(), QStringLiteral("line\nbreak.plist"), StartupFixture::runs(QStringLiteral("line\nbreak"), present));
    // A quote that is never closed leaves no certain program, so the entry is dropped, as is the
    // next one, which has no Exec line at all.
    StartupFixture::write(f.userAutostart() + QStringLiteral("/open-quote.desktop"), entry(QStringLiteral("Q"), QStringLiteral("\"/bin/x")));
    StartupFixture::write(f.userAutostart() + QStringLiteral("/no-exec.desktop"), "[Desktop Entry]\nType=Application\nName=N\n");
    // Invalid bytes in the name and in an argument do not spoil the entry: the program path in
    // front of them is intact, and the item is listed.
    StartupFixture::write(f.userAutostart() + QStringLiteral("/bad-utf8.desktop"),
                          "[Desktop Entry]\nType=Application\nName=\xff\xfe\nExec=" + present.toUtf8() + " \xff\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.userAutostart() + QStringLiteral("/fifo.desktop")).constData(), 0644), 0);

    const QList<LaunchGroup> groups = LaunchItems::scan(f.environment());
    QStringList labels;
    for (const LaunchGroup& g : groups)
        for (const LaunchItem& i : g.items)
            labels << i.label;
    // Sorted here so that the comparison does not depend on which groups the items ended up in.
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("bad-utf8.desktop"), QStringLiteral("line\nbreak"),
                                   QStringLiteral("q'$(touch pwned)'")}));
    // A shell would have created the file in its working folder, so both the test's own folder and
    // the one holding the definitions are checked.
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(f.userAgents() + QStringLiteral("/pwned")));
    // The hostile label reached launchctl as one word, never through a shell.
    EXPECT_TRUE(f.launchctlCalls().contains(QStringLiteral("print gui/%1/q'$(touch pwned)'").arg(::getuid())));
}

TEST(LaunchItemsScan, ALaunchctlThatHangsOrFloodsCostsItsTimeOutAndNothingElse)
{
    StartupFixture f;
    const QString present = StartupFixture::program(f.root() + QStringLiteral("/bin/present"));
    f.plist(f.userAgents(), QStringLiteral("a.b.c.plist"), StartupFixture::runs(QStringLiteral("a.b.c"), present));
    LaunchItems::Environment environment = f.environment();
    // The limit applies to each command, and this scan makes three calls: two for the disabled
    // lists and one for the job.
    environment.commandTimeout = 0.5;

    // With exec the shell becomes the sleep, so ending the process ends it altogether and no child
    // stays behind holding the output open.
    environment.launchctl = StartupFixture::writeExecutable(f.tools() + QStringLiteral("/hang"), "#!/bin/sh\nexec sleep 60\n");
    QElapsedTimer timer;
    timer.start();
    QList<LaunchGroup> groups = LaunchItems::scan(environment);
    // Far below the 60 seconds of a single sleep, yet well above three time-outs of half a second,
    // so a slow machine does not fail the test.
    EXPECT_LT(timer.elapsed(), 10'000);
    ASSERT_TRUE(find(groups, QStringLiteral("a.b.c")));
    // Without an answer the scan falls back to not disabled and stopped, and the item itself is
    // still listed from its file.
    EXPECT_FALSE(find(groups, QStringLiteral("a.b.c"))->disabled);
    EXPECT_EQ(find(groups, QStringLiteral("a.b.c"))->runtimeState, BackgroundRuntimeState::stopped);

    // 5 MB of lists: read up to the cap, the labels inside it count.
    environment.launchctl = StartupFixture::writeExecutable(
        f.tools() + QStringLiteral("/flood"),
        "#!/bin/sh\nprintf '\"a.b.c\" => disabled\\n'\nhead -c 5000000 /dev/zero | tr '\\0' 'x'\necho 'state = running'\n");
    // Raised so that the cap on the output ends the reading, not the clock. The script ignores its
    // arguments and gives the same text for the lists and for the job.
    environment.commandTimeout = 10;
    groups = LaunchItems::scan(environment);
    ASSERT_TRUE(find(groups, QStringLiteral("a.b.c")));
    // The label stands in the very first line, before the filler, and so within the part that is
    // read.
    EXPECT_TRUE(find(groups, QStringLiteral("a.b.c"))->disabled);
    // The tail with the state is beyond the cap: the job is loaded, nothing says it runs.
    EXPECT_EQ(find(groups, QStringLiteral("a.b.c"))->runtimeState, BackgroundRuntimeState::waiting);

    // No launchctl at all (this desktop has none): nothing disabled, nothing running.
    environment.launchctl = f.tools() + QStringLiteral("/absent");
    groups = LaunchItems::scan(environment);
    // A command that cannot be started ends like one that hangs: stopped, not waiting, since
    // waiting needs an answer that the job is loaded.
    EXPECT_EQ(find(groups, QStringLiteral("a.b.c"))->runtimeState, BackgroundRuntimeState::stopped);
}
