// What the group and item rows show for a group on a tab, the model's enabled rules behind it,
// and the help panel's texts.
#include "features/startup/BackgroundRows.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace hl;
using BackgroundRows::Tone;

namespace {

// A chainable builder for LaunchItem: each setter changes value and returns *this, and the
// conversion operator hands out a copy, so a whole chain can stand where a LaunchItem is expected,
// also inside a braced list.
struct Item {
    LaunchItem value;
    // The id is derived from the label, "/x/a.b" by default, so two plain Item() values share one
    // id. Pass different labels where a test has to tell items apart.
    Item(const QString& label = QStringLiteral("a.b")) { value.id = QStringLiteral("/x/") + label; value.label = label; }
    Item& authorization(StartupAuthorization a) { value.authorization = a; return *this; }
    Item& disabled(bool d = true) { value.disabled = d; return *this; }
    Item& missing() { value.programExists = false; return *this; }
    Item& selfDisabled() { value.disabledInPlist = true; return *this; }
    Item& runtime(BackgroundRuntimeState s) { value.runtimeState = s; return *this; }
    // Replaces the whole owner instead of adding to it: a second call drops the earlier
    // assessment, team and reasons. As team() goes through here too, it also resets the assessment
    // to normal.
    Item& owner(BackgroundItemAssessment a, std::optional<QString> team = std::nullopt, QStringList reasons = {})
    {
        value.owner = BackgroundOwner{};
        value.owner->assessment = a;
        value.owner->teamID = team;
        value.owner->reasons = reasons;
        return *this;
    }
    Item& team(const QString& t) { return owner(BackgroundItemAssessment::normal, t); }
    operator LaunchItem() const { return value; }
};

// Without a path the group gets the placeholder "__unknown__" in its first field, while the
// optional itself is passed on empty. That is how a test asks for a group with no application.
LaunchGroup group(QList<LaunchItem> items, std::optional<QString> appPath = std::nullopt)
{
    return LaunchGroup{appPath.value_or(QStringLiteral("__unknown__")), QStringLiteral("G"), appPath, items};
}

using Tab = BackgroundProjectTab;

}  // namespace

TEST(StartupModel, EnabledAndManageableFollowApprovalProgramAndDefinition)
{
    // Each row sets as little as its rule needs, and its name is printed on failure. The two
    // expectations are separate because an item can be manageable and still off, as when it is
    // disabled or awaits approval.
    const struct {
        const char* name;
        LaunchItem item;
        bool manageable;
        bool enabled;
    } cases[] = {
        {"plain", Item(), true, true},
        {"disabled by launchd", Item().disabled(), true, false},
        {"approved wins over disabled", Item().authorization(StartupAuthorization::enabled).disabled(), true, true},
        {"awaiting approval is never on", Item().authorization(StartupAuthorization::requiresApproval), true, false},
        {"program missing", Item().missing(), false, false},
        {"switched off by its definition", Item().selfDisabled().authorization(StartupAuthorization::enabled), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.item.isManageable(), c.manageable) << c.name;
        EXPECT_EQ(c.item.isEffectivelyEnabled(), c.enabled) << c.name;
    }
    // An empty group is not "all enabled": allEnabled() must not come out true just because there
    // is no item to contradict it.
    EXPECT_FALSE(group({}).anyEnabled());
    EXPECT_FALSE(group({}).allEnabled());
    // This item is manageable, so the group is not empty from the badge's point of view, yet
    // waiting for approval counts as off in both questions.
    const LaunchGroup pending = group({Item().authorization(StartupAuthorization::requiresApproval)});
    EXPECT_FALSE(pending.anyEnabled());
    EXPECT_FALSE(pending.allEnabled());
    EXPECT_TRUE(group({Item().missing(), Item().selfDisabled()}).manageableItems().isEmpty());
    // The first item has no owner and is skipped; of the two that have a team, the earlier one
    // wins, so T2 and not T3.
    EXPECT_EQ(group({Item(), Item(QStringLiteral("b")).team(QStringLiteral("T2")), Item(QStringLiteral("c")).team(QStringLiteral("T3"))}).teamID(),
              QStringLiteral("T2"));
    // Both agent scopes run in the user's session and carry the uid in their domain; the daemon's
    // domain ignores the uid passed in.
    EXPECT_EQ(launchScopeDomain(LaunchScope::globalAgent, 501), QStringLiteral("gui/501"));
    EXPECT_EQ(launchScopeDomain(LaunchScope::userAgent, 501), QStringLiteral("gui/501"));
    EXPECT_EQ(launchScopeDomain(LaunchScope::globalDaemon, 501), QStringLiteral("system"));
}

TEST(StartupModel, TabsFollowProgramOwnerAndActivation)
{
    // Returns the builder and not a LaunchItem, so that the residual cases below can go on
    // chaining missing() and owner().
    auto withActivation = [](LaunchActivation a) {
        Item i;
        i.value.activation = a;
        return i;
    };
    EXPECT_EQ(backgroundTab(withActivation(LaunchActivation::login)), Tab::startup);
    EXPECT_EQ(backgroundTab(withActivation(LaunchActivation::continuous)), Tab::startup);
    EXPECT_EQ(backgroundTab(withActivation(LaunchActivation::onDemand)), Tab::services);
    EXPECT_EQ(backgroundTab(withActivation(LaunchActivation::scheduled)), Tab::services);
    // A missing program is a residual even when an installed app owns it, but not a cleanable one.
    LaunchItem owned = withActivation(LaunchActivation::login).missing().owner(BackgroundItemAssessment::normal);
    // Activation login alone would give the startup tab, as above, so this shows that the missing
    // program is looked at first.
    EXPECT_EQ(backgroundTab(owned), Tab::residuals);
    EXPECT_FALSE(owned.isCleanableResidual());
    LaunchItem orphan = withActivation(LaunchActivation::login).missing().owner(BackgroundItemAssessment::orphaned);
    // Only the assessment differs from the item before: normal there, orphaned here. Removal needs
    // the missing program and the lost owner together.
    EXPECT_TRUE(orphan.isCleanableResidual());
}

TEST(BackgroundRows, BadgeByTheFirstRuleThatApplies)
{
    // The shared items differ from a plain one in a single property each, so a row's badge can be
    // traced to the item that causes it.
    const LaunchItem on = Item();
    const LaunchItem off = Item().disabled();
    const LaunchItem review = Item().owner(BackgroundItemAssessment::review);
    const LaunchItem running = Item().runtime(BackgroundRuntimeState::running);
    const LaunchItem waiting = Item().runtime(BackgroundRuntimeState::waiting);
    const LaunchItem pending = Item().authorization(StartupAuthorization::requiresApproval);
    // Where a group would satisfy several rules, the row fixes their order. {review, running} on
    // the residuals tab shows neither of its own states, and {on, off} is "any" but not "all",
    // hence the orange partial badge.
    const struct {
        const char* name;
        LaunchGroup group;
        Tab tab;
        BackgroundRows::Badge badge;
    } cases[] = {
        {"residuals whatever the rest", group({review, running}), Tab::residuals, {QStringLiteral("无主残留"), Tone::orange}},
        {"review beats all on", group({on, review}), Tab::startup, {QStringLiteral("建议检查"), Tone::orange}},
        {"running beats waiting", group({waiting, running, waiting}), Tab::services, {QStringLiteral("正在运行"), Tone::green}},
        {"waiting", group({waiting, Item()}), Tab::services, {QStringLiteral("等待触发"), Tone::blue}},
        {"stopped only", group({Item(), Item()}), Tab::services, {QStringLiteral("未运行"), Tone::grey}},
        {"all on", group({on, on}), Tab::startup, {QStringLiteral("已开启"), Tone::green}},
        {"some on", group({on, off}), Tab::extensions, {QStringLiteral("部分开启"), Tone::orange}},
        {"none on", group({off}), Tab::startup, {QStringLiteral("已关闭"), Tone::grey}},
        {"awaiting approval is off", group({pending, pending}), Tab::startup, {QStringLiteral("已关闭"), Tone::grey}},
        {"nothing manageable", group({Item().missing(), Item().selfDisabled()}), Tab::startup, {QStringLiteral("已关闭"), Tone::grey}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackgroundRows::badge(c.group, c.tab), c.badge) << c.name;
}

TEST(BackgroundRows, OwnerLineSectionsKindAndControls)
{
    // The team sits on the second item on purpose: the summary has to search the group and not
    // just read the first entry.
    const LaunchGroup teamed = group({Item(), Item(QStringLiteral("b")).team(QStringLiteral("ABCD1234"))});
    // A known team takes the place of the tab's own sentence on every tab; the three checks after
    // this loop show what appears without one.
    for (const Tab tab : allBackgroundProjectTabs)
        EXPECT_EQ(BackgroundRows::ownerSummary(teamed, tab), QStringLiteral("Team ID ABCD1234"));
    EXPECT_EQ(BackgroundRows::ownerSummary(group({Item()}), Tab::startup), QStringLiteral("开机或登录时自动启动"));
    EXPECT_EQ(BackgroundRows::ownerSummary(group({Item()}), Tab::residuals), QStringLiteral("所属应用已不存在或目标程序失效"));
    EXPECT_EQ(BackgroundRows::ownerSummary(group({Item()}), Tab::services), QStringLiteral("由 App 或系统条件触发"));

    // Two teams and none, no application: three sub-headers, "a…" before "B…", the rest last.
    const LaunchGroup mixed = group({Item(QStringLiteral("x")), Item(QStringLiteral("y")).team(QStringLiteral("Bteam")),
                                     Item(QStringLiteral("z")).team(QStringLiteral("ateam")),
                                     Item(QStringLiteral("w")).team(QStringLiteral("Bteam"))});
    const auto sections = BackgroundRows::detailSections(mixed);
    ASSERT_EQ(sections.size(), 3);
    // The order ignores case. By plain character codes "B" (66) would come before "a" (97) and
    // Bteam would be first.
    EXPECT_EQ(sections[0].teamID, QStringLiteral("ateam"));
    EXPECT_EQ(sections[1].teamID, QStringLiteral("Bteam"));
    // y and w are not neighbours in the group, since z stands between them, but they land in one
    // section and keep their order, so y comes first.
    EXPECT_EQ(sections[1].items.size(), 2);
    EXPECT_EQ(sections[1].items[0].label, QStringLiteral("y"));
    EXPECT_FALSE(sections[2].teamID);
    EXPECT_TRUE(BackgroundRows::showsDeveloperHeaders(mixed));
    // The same items with an application path: there are still three teams' worth of sections, but
    // the headers are left out because the group already has an application to its name.
    LaunchGroup withApp = mixed;
    withApp.appPath = QStringLiteral("/Applications/Foo.app");
    EXPECT_FALSE(BackgroundRows::showsDeveloperHeaders(withApp));
    // One team gives one section, and a single section needs no header even when no application is
    // known.
    EXPECT_FALSE(BackgroundRows::showsDeveloperHeaders(group({Item().team(QStringLiteral("T")), Item(QStringLiteral("b")).team(QStringLiteral("T"))})));

    // Two reasons and two trigger labels, so the checks below can tell "the first one" from "all
    // of them joined".
    LaunchItem item = Item().owner(BackgroundItemAssessment::orphaned, std::nullopt, {QStringLiteral("目标程序不存在"), QStringLiteral("未找到仍安装的所属应用")});
    item.activation = LaunchActivation::scheduled;
    item.triggerLabels = {QStringLiteral("定时启动"), QStringLiteral("连接磁盘时启动")};
    // On the startup tab the text comes from the activation, so the trigger labels set above do
    // not show.
    EXPECT_EQ(BackgroundRows::detailKind(item, Tab::startup), QStringLiteral("定时运行"));
    // A residual shows its first reason only; the second, about the owning application, is left
    // out.
    EXPECT_EQ(BackgroundRows::detailKind(item, Tab::residuals), QStringLiteral("目标程序不存在"));
    // With no owner there are no reasons to take from, and the text falls back to a fixed one that
    // happens to equal the first reason above.
    EXPECT_EQ(BackgroundRows::detailKind(Item(), Tab::residuals), QStringLiteral("目标程序不存在"));
    EXPECT_EQ(BackgroundRows::detailKind(item, Tab::services), QStringLiteral("定时启动 · 连接磁盘时启动"));

    // The tab decides before the item does: even a plain, manageable item gets no switch among the
    // residuals.
    EXPECT_EQ(BackgroundRows::itemControl(Item(), Tab::residuals), BackgroundRows::ItemControl::cannotRun);
    EXPECT_EQ(BackgroundRows::itemControl(Item().missing(), Tab::startup), BackgroundRows::ItemControl::disabledByConfiguration);
    EXPECT_EQ(BackgroundRows::itemControl(Item().selfDisabled(), Tab::services), BackgroundRows::ItemControl::disabledByConfiguration);
    // Being disabled does not take the switch away, because that is just what the switch can
    // change. Compare the two cases above, where the item is not manageable.
    EXPECT_EQ(BackgroundRows::itemControl(Item().authorization(StartupAuthorization::enabled).disabled(), Tab::startup),
              BackgroundRows::ItemControl::toggle);

    // Reveal: the program when it is there, else the definition.
    LaunchItem reveal = Item();
    reveal.plistPath = QStringLiteral("/x/a.plist");
    reveal.programPath = QStringLiteral("/nowhere/program");
    // The existence check applies to the program. The definition's path is returned as it stands,
    // although this test never creates such a file.
    EXPECT_EQ(BackgroundRows::revealPath(reveal), QStringLiteral("/x/a.plist"));
    // The displayed line and the revealed path may differ: the line names the program even when it
    // is not there.
    EXPECT_EQ(BackgroundRows::pathLine(reveal), QStringLiteral("/nowhere/program"));
    // Any file present on the machine would do; /bin/sh is one a POSIX system can be expected to
    // have.
    reveal.programPath = QStringLiteral("/bin/sh");
    EXPECT_EQ(BackgroundRows::revealPath(reveal), QStringLiteral("/bin/sh"));
}

TEST(BackgroundTabHelp, EveryTabHasThreeSectionsAndOnlyServicesHasThreeBullets)
{
    for (const Tab tab : allBackgroundProjectTabs) {
        const auto sections = BackgroundTabHelp::sections(tab);
        // Must be an ASSERT, since the lines below index the first three sections and would read
        // past the end of a shorter list.
        ASSERT_EQ(sections.size(), 3);
        EXPECT_EQ(sections[0].title, QStringLiteral("是什么"));
        EXPECT_EQ(sections[1].title, QStringLiteral("需要处理吗"));
        EXPECT_EQ(sections[2].title, QStringLiteral("操作影响"));
        // The services tab spends one bullet on each of several points, the other tabs a single
        // one. A bullet added to a text has to be counted here as well.
        EXPECT_EQ(sections[0].bullets.size(), tab == Tab::services ? 3 : 1);
        EXPECT_EQ(sections[1].bullets.size(), 1);
        EXPECT_EQ(sections[2].bullets.size(), 1);
    }
    // The curly quotes are part of the text.
    EXPECT_TRUE(BackgroundTabHelp::sections(Tab::services)[0].bullets[0].contains(QStringLiteral("“未运行”")));
}
