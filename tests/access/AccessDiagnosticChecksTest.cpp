// The access diagnostics' checks: each state from its inputs, the place the program runs from,
// the login entry in a temporary home, the notification server on a private bus, and the
// update connection against a local HTTPS server with a test CA.
#include "AccessDiagnosticChecks.h"
#include "TestHome.h"
#include "core/DeploymentSettings.h"
#include "services/LoginItem.h"
#include "rules/RuntimeConfig.h"
#include "tests/rules/SigningServer.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <unistd.h>

using namespace hl;
using namespace hl::AccessDiagnosticsProvider;
using Status = AccessDiagnosticStatus;

namespace {

// An environment in which each probe is replaced by a fixed answer, so no check touches the real
// system. The answers are chosen to be unremarkable: access granted, service answering 200,
// program in /Applications. A test then overrides just the member it is about, and a changed
// result can be traced to that member.
Environment fakeEnvironment()
{
    Environment e;
    e.fullDiskAccessGranted = [] { return true; };
    e.notificationAuthorization = [] { return NotificationAuthorization::notDetermined; };
    e.loginItemStatus = [] { return LoginItem::Status::NotRegistered; };
    e.askUpdateService = [](const std::atomic<bool>&) { return UpdateServiceAnswer{UpdateServiceAnswer::Kind::status, 200}; };
    e.ruleUpdateRecords = [] { return std::map<QString, RuleUpdateRecord>{}; };
    e.bundlePath = [] { return QStringLiteral("/Applications/Harrowlight.app"); };
    e.homePath = [] { return QStringLiteral("/home/u"); };
    e.isDevelopmentBuild = false;
    e.inspect = [](const QString&) { return AppInspection{}; };
    // A constant time, so that a scan's checkedAt can be compared with a second call of now().
    e.now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC); };
    return e;
}

// A failed rule update on a fixed day at 10:`minute`. As only the minute varies, it alone decides
// which of two records is the later one: failed(30, …) is later than failed(10, …).
RuleUpdateRecord failed(int minute, const QString& detail)
{
    RuleUpdateRecord r;
    r.checkedAt = QDateTime(QDate(2026, 1, 1), QTime(10, minute), Qt::UTC);
    r.state = QStringLiteral("failed");
    r.detail = detail;
    return r;
}

// Resident memory in bytes, from /proc.
qint64 residentBytes()
{
    // Read from /proc because it gives the current figure rather than a peak, which a
    // before-and-after difference needs.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The second field is the resident size in pages, hence the multiplication by the page size:
    // 5000 pages of 4096 bytes are 20,480,000 bytes. An unreadable or short file gives 0.
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}


}  // namespace

// The rows pin both the precedence and the matching. An AppTranslocation component wins over
// /Applications wherever it stands in the path. Prefixes end at a component boundary, so /VolumesX
// and Downloads2 are "other". Dot segments are resolved first:
// /Applications/../opt/Harrowlight.app becomes /opt/Harrowlight.app and no longer counts as
// installed.
TEST(RuntimeLocation, ClassifiesByTheFirstMatchingRule)
{
    const QString home = QStringLiteral("/home/u");
    struct Case {
        const char* path;
        bool development;
        RuntimeLocationKind expected;
    } cases[] = {
        {"/Applications/Harrowlight.app", false, RuntimeLocationKind::applications},
        {"/Applications/AppTranslocation/X/Harrowlight.app", false, RuntimeLocationKind::translocated},
        {"/private/var/folders/AppTranslocation/1/d/Harrowlight.app", false, RuntimeLocationKind::translocated},
        {"/Applications/x/AppTranslocation/Harrowlight.app", false, RuntimeLocationKind::translocated},
        {"/Volumes", false, RuntimeLocationKind::diskImage},
        {"/Volumes/Harrowlight/Harrowlight.app", false, RuntimeLocationKind::diskImage},
        {"/VolumesX/A.app", false, RuntimeLocationKind::other},
        {"/home/u/Downloads", false, RuntimeLocationKind::downloads},
        {"/home/u/Downloads/Harrowlight.app", false, RuntimeLocationKind::downloads},
        {"/home/u/Downloads2/Harrowlight.app", false, RuntimeLocationKind::other},
        {"/home/u/Applications/Harrowlight.app", false, RuntimeLocationKind::applications},
        {"/ApplicationsOld/Harrowlight.app", false, RuntimeLocationKind::other},
        {"/ApplicationsOld/Harrowlight.app", true, RuntimeLocationKind::developmentBuild},
        {"/work/build/Harrowlight.app", true, RuntimeLocationKind::developmentBuild},
        {"/Applications/../opt/Harrowlight.app", false, RuntimeLocationKind::other},
        {"/home/u/Downloads/../Applications/H.app", false, RuntimeLocationKind::applications},
    };
    // The path is printed on failure, since the line number is the same for all rows.
    for (const Case& c : cases)
        EXPECT_EQ(RuntimeLocationDiagnostic::classify(QString::fromUtf8(c.path), home, c.development), c.expected) << c.path;
}

// Runs the two access items for both editions and counts how often the permission is probed. The
// direct edition asks the system each time; the store edition, which has no full disk features,
// goes by the number of authorized folders alone.
TEST(AccessDiagnosticChecks, FullDiskAndFolderAccessFollowTheProbeAndTheEdition)
{
    Environment e = fakeEnvironment();
    int probes = 0;
    bool granted = true;
    // Captures by reference, so setting `granted` to false below changes the next answer without
    // building a new environment.
    e.fullDiskAccessGranted = [&] {
        ++probes;
        return granted;
    };
    // The defaults describe the direct edition; the store edition differs in the two flags set
    // below.
    AccessDiagnosticCapabilities direct;
    AccessDiagnosticCapabilities store;
    store.hasFullDiskFeatures = false;
    store.requiresAuthorizedScanFolders = true;

    EXPECT_EQ(fullDiskItem(direct, e).status, Status::normal);
    // With the permission granted, zero authorized folders is still normal in this edition.
    const AccessDiagnosticItem common = folderAccessItem(direct, 0, e);
    EXPECT_EQ(common.status, Status::normal);
    EXPECT_EQ(common.title, QStringLiteral("常用文件夹访问"));
    EXPECT_FALSE(common.action.has_value());
    granted = false;
    const AccessDiagnosticItem missing = fullDiskItem(direct, e);
    EXPECT_EQ(missing.status, Status::unauthorized);
    EXPECT_EQ(missing.action, AccessDiagnosticAction::fullDiskSettings);
    EXPECT_EQ(missing.actionTitle, QStringLiteral("打开系统设置"));
    EXPECT_EQ(missing.details.size(), 2);
    // Three authorized folders do not make up for the absent permission here. The folder item
    // reports attention, while the full disk item reports unauthorized for the same cause.
    const AccessDiagnosticItem folders = folderAccessItem(direct, 3, e);
    EXPECT_EQ(folders.status, Status::attention);
    EXPECT_EQ(folders.actionTitle, QStringLiteral("检查权限"));
    // Four item calls so far, two before and two after the change of `granted`, with one probe
    // each.
    EXPECT_EQ(probes, 4);

    // The edition without the permission probes nothing.
    EXPECT_EQ(fullDiskItem(store, e).status, Status::notNeeded);
    EXPECT_FALSE(fullDiskItem(store, e).action.has_value());
    const AccessDiagnosticItem none = folderAccessItem(store, 0, e);
    EXPECT_EQ(none.title, QStringLiteral("文件夹访问"));
    EXPECT_EQ(none.status, Status::unauthorized);
    EXPECT_EQ(none.actionTitle, QStringLiteral("选择文件夹"));
    // A negative count is treated like zero, not as an error of its own.
    EXPECT_EQ(folderAccessItem(store, -1, e).status, Status::unauthorized);
    // One folder is enough for normal, and the action stays available so that the user can manage
    // the list.
    const AccessDiagnosticItem some = folderAccessItem(store, 1, e);
    EXPECT_EQ(some.status, Status::normal);
    EXPECT_EQ(some.action, AccessDiagnosticAction::folderAuthorization);
    EXPECT_EQ(some.actionTitle, QStringLiteral("管理授权"));
    // Unchanged since the direct edition's calls, so none of the store calls reached the probe.
    EXPECT_EQ(probes, 4);
}

// Maps each authorization to its status, symbol and action. A denied permission is not a problem
// to report, but still offers an action; an undecided one offers none.
TEST(AccessDiagnosticChecks, NotificationStates)
{
    struct Case {
        NotificationAuthorization answer;
        Status status;
        const char* symbol;
        bool hasAction;
    } cases[] = {
        {NotificationAuthorization::authorized, Status::normal, "bell.badge", true},
        {NotificationAuthorization::provisional, Status::normal, "bell.badge", true},
        {NotificationAuthorization::denied, Status::notNeeded, "bell.slash", true},
        {NotificationAuthorization::notDetermined, Status::notNeeded, "bell", false},
        {NotificationAuthorization::other, Status::unknown, "bell", false},
    };
    for (const Case& c : cases) {
        const AccessDiagnosticItem item = notificationItem(c.answer);
        EXPECT_EQ(item.status, c.status) << int(c.answer);
        EXPECT_EQ(item.symbol, QLatin1String(c.symbol));
        EXPECT_EQ(item.action.has_value(), c.hasAction);
        // Action and title must be present together, since a title without an action, or the
        // reverse, would leave a button that is blank or does nothing.
        EXPECT_EQ(item.actionTitle.has_value(), c.hasAction);
    }
    // The unknown state gives no details, yet it counts as needing attention, unlike notNeeded.
    EXPECT_TRUE(notificationItem(NotificationAuthorization::other).details.isEmpty());
    EXPECT_TRUE(needsAttention(notificationItem(NotificationAuthorization::other).status));
}

// Covers the translation of the reply alone. The messages are built in memory, so this test runs
// without any bus.
TEST(AccessDiagnosticChecks, NotificationAnswerReadsTheBusReply)
{
    // Never sent; it only serves as the call that the replies below are made from.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    EXPECT_EQ(notificationAuthorizationFromReply(call.createReply(QStringLiteral(":1.42"))), NotificationAuthorization::authorized);
    // This error is a definite answer from the bus: nobody owns the notification name. Other
    // errors, such as the timeout below, say nothing about the server and must become `other`.
    EXPECT_EQ(notificationAuthorizationFromReply(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
                                                                        QStringLiteral("no owner"))),
              NotificationAuthorization::notDetermined);
    EXPECT_EQ(notificationAuthorizationFromReply(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                                                        QStringLiteral("timed out"))),
              NotificationAuthorization::other);
    // A successful reply with an empty owner is not taken as proof of a server.
    EXPECT_EQ(notificationAuthorizationFromReply(call.createReply(QString())), NotificationAuthorization::other);
    // A connection name that was never opened gives a disconnected object, which must also end as
    // `other` instead of failing.
    EXPECT_EQ(notificationAuthorization(QDBusConnection(QStringLiteral("never-connected"))), NotificationAuthorization::other);
}

// Follows one client through the life of a notification server: absent, present, gone again, and
// finally with the bus itself dead. The private bus keeps the desktop's own notification server
// from affecting the answers.
TEST(AccessDiagnosticChecks, NotificationServerOnAPrivateBus)
{
    QTemporaryDir busDir;
    QProcess daemon;
    QByteArray bytes;
    // A machine without dbus-daemon skips the test rather than failing it.
    if (!hl::test::startPrivateBus(daemon, busDir, &bytes))
        GTEST_SKIP() << "dbus-daemon is not available";
    const QString address = QString::fromUtf8(bytes);
    {
        // Both connection objects live in this inner block, so they are gone before
        // disconnectFromBus() is called below; Qt keeps a connection open while objects still
        // refer to it.
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("diag-client"));
        ASSERT_TRUE(client.isConnected());
        EXPECT_EQ(notificationAuthorization(client), NotificationAuthorization::notDetermined);

        // A connection of its own, so that the name belongs to another peer than the one asking.
        // Owning the name is enough for "authorized"; no notification object is registered.
        QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("diag-server"));
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
        EXPECT_EQ(notificationAuthorization(client), NotificationAuthorization::authorized);
        // The scan asks from a thread of its own.
        EXPECT_EQ(std::async(std::launch::async, [&client] { return notificationAuthorization(client); }).get(),
                  NotificationAuthorization::authorized);
        server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        // The answer follows the bus at once, so it must not be cached from the earlier calls.
        EXPECT_EQ(notificationAuthorization(client), NotificationAuthorization::notDetermined);

        // The bus goes away: an error, not an answer.
        daemon.kill();
        // Waits for the process to end, so that the question below meets a dead bus and not one
        // about to die.
        daemon.waitForFinished(5000);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(notificationAuthorization(client), NotificationAuthorization::other);
        // Bounds the wait: D-Bus calls may by default block for about 25 seconds, which would hold
        // up the whole scan.
        EXPECT_LT(clock.elapsed(), 4000);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("diag-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("diag-server"));
}

// First reads the status from real entry files, then turns each status into an item. The mere
// presence of the file counts as enabled, even when it is empty; only Hidden=true in the [Desktop
// Entry] group switches it off. Spaces around the equals sign are accepted, comment lines are
// ignored, and of two Hidden lines the last one counts.
TEST(AccessDiagnosticChecks, LoginItemFromTheAutostartEntry)
{
    test::TestHome home;
    const QString relative = QStringLiteral(".config/autostart/net.pellucor.Harrowlight.agent.desktop");
    // Confirms that the path lies in the temporary home before anything is written, so the rows
    // below act on the file that status() reads.
    EXPECT_EQ(LoginItem::agentEntryPath(), home.file(relative));
    // No entry has been written yet, so this is the case of an absent file.
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::NotRegistered);

    struct Case {
        const char* contents;
        LoginItem::Status expected;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=harrowlight-agent\n", LoginItem::Status::Enabled},
        {"[Desktop Entry]\nType=Application\nHidden=true\n", LoginItem::Status::NotRegistered},
        {"[Desktop Entry]\nHidden = true\n", LoginItem::Status::NotRegistered},
        {"[Desktop Entry]\nHidden=false\n", LoginItem::Status::Enabled},
        {"[Desktop Entry]\nHidden=true\nHidden=false\n", LoginItem::Status::Enabled},
        {"[Desktop Entry]\n# Hidden=true\n", LoginItem::Status::Enabled},
        // Only the desktop entry's own group counts.
        {"[Desktop Entry]\nExec=a\n[Desktop Action x]\nHidden=true\n", LoginItem::Status::Enabled},
        {"", LoginItem::Status::Enabled},
    };
    for (const Case& c : cases) {
        home.write(relative, c.contents);
        // The status is asked anew after each write; an answer remembered from the row before
        // would fail here.
        EXPECT_EQ(LoginItem::status(), c.expected) << c.contents;
    }

    // From here on the statuses are passed in directly, which also covers NotFound and
    // RequiresApproval, which none of the entries above produce.
    const auto enabled = loginItemItem(LoginItem::Status::Enabled);
    EXPECT_EQ(enabled.status, Status::normal);
    EXPECT_EQ(enabled.actionTitle, QStringLiteral("系统设置"));
    const auto off = loginItemItem(LoginItem::Status::NotRegistered);
    EXPECT_EQ(off.status, Status::notNeeded);
    EXPECT_EQ(off.action, AccessDiagnosticAction::loginItemSettings);
    EXPECT_EQ(loginItemItem(LoginItem::Status::NotFound).status, Status::notNeeded);
    // Of the four statuses, this is the one that reports a permission still to be given.
    EXPECT_EQ(loginItemItem(LoginItem::Status::RequiresApproval).status, Status::unauthorized);
    EXPECT_EQ(loginItemItem(LoginItem::Status::RequiresApproval).actionTitle, QStringLiteral("打开系统设置"));
}

// The path comes last in the details, after any advice, and the home directory at its start is
// shortened to "~". The second half moves the program outside the home, where the path is shown in
// full.
TEST(AccessDiagnosticChecks, RuntimeLocationShowsTheShortenedPathLast)
{
    test::TestHome home;
    Environment e = fakeEnvironment();
    // Home and bundle path have to come from the same temporary directory: the classification
    // compares the two, and so does the shortening.
    e.homePath = [&home] { return home.path(); };
    e.bundlePath = [&home] { return home.path() + QStringLiteral("/Downloads/Harrowlight.app"); };
    AccessDiagnosticItem item = runtimeLocationItem(e);
    EXPECT_EQ(item.status, Status::attention);
    EXPECT_EQ(item.details, (QStringList{QStringLiteral("建议将 Harrowlight 移入 Applications 后重新打开。"),
                                         QStringLiteral("~/Downloads/Harrowlight.app")}));
    EXPECT_EQ(item.action, AccessDiagnosticAction::revealRunningCopy);
    EXPECT_EQ(item.actionTitle, QStringLiteral("在访达中显示"));

    // Captures nothing, unlike the lambda it replaces, because this path does not depend on the
    // home.
    e.bundlePath = [] { return QStringLiteral("/opt/build/Harrowlight.app"); };
    e.isDevelopmentBuild = true;
    item = runtimeLocationItem(e);
    EXPECT_EQ(item.status, Status::normal);
    EXPECT_EQ(item.symbol, QStringLiteral("hammer"));
    // A development build gets no advice to move the program, so the path is the only line.
    EXPECT_EQ(item.details, QStringList{QStringLiteral("/opt/build/Harrowlight.app")});
    // The path stays the same and only the flag changes, which shows that the flag alone turned
    // this location from attention into normal.
    e.isDevelopmentBuild = false;
    EXPECT_EQ(runtimeLocationItem(e).status, Status::attention);
    EXPECT_EQ(runtimeLocationItem(e).symbol, QStringLiteral("app.dashed"));
}

// Checks the grading of a signature and the details list. Details appear in a fixed order,
// identifier, team, architectures, and a value that is not known leaves out its line instead of
// showing an empty one.
TEST(AccessDiagnosticChecks, AppIdentityGradesTheSignatureAndListsWhatIsKnown)
{
    AppInspection inspection;
    inspection.signingStatus = AppSigningStatus::Valid;
    inspection.bundleIdentifier = QStringLiteral("net.pellucor.Harrowlight");
    inspection.teamIdentifier = QStringLiteral("T3AM");
    inspection.architectures = {QStringLiteral("Apple Silicon"), QStringLiteral("Intel")};
    // With true as the second argument the signature is graded. The next test goes through scan()
    // and gets "notApplicable" for the same Unavailable status that is "unknown" here.
    AccessDiagnosticItem item = appIdentityItem(inspection, true);
    EXPECT_EQ(item.status, Status::normal);
    // Two architectures share one line, joined by " / ".
    EXPECT_EQ(item.details, (QStringList{QStringLiteral("Bundle ID：net.pellucor.Harrowlight"), QStringLiteral("Team ID：T3AM"),
                                         QStringLiteral("Architecture: Apple Silicon / Intel")}));
    EXPECT_FALSE(item.action.has_value());

    struct Case {
        AppSigningStatus signing;
        Status status;
        const char* summary;
    } cases[] = {
        {AppSigningStatus::Invalid, Status::attention, "签名异常"},
        {AppSigningStatus::Unsigned, Status::attention, "未签名"},
        {AppSigningStatus::Unavailable, Status::unknown, "无法确认"},
    };
    for (const Case& c : cases) {
        // Everything but the signing status is empty, which is why the details must be empty too.
        const AccessDiagnosticItem graded = appIdentityItem(AppInspection{QString(), {}, {}, {}, {}, c.signing, {}, {}}, true);
        EXPECT_EQ(graded.status, c.status);
        EXPECT_EQ(graded.summary, QString::fromUtf8(c.summary));
        EXPECT_TRUE(graded.details.isEmpty());
    }
}

// Runs the whole scan rather than the single item, because the aim is that an unsigned ELF program
// causes no warning anywhere in the result.
TEST(AccessDiagnosticChecks, AppIdentityDoesNotApplyWhereTheSystemSignsNoCode)
{
    // The program's own ELF build as this system inspects it: no signature to find.
    AppInspection inspection;
    inspection.signingStatus = AppSigningStatus::Unavailable;
    inspection.bundleIdentifier = QStringLiteral("net.pellucor.Harrowlight");
    inspection.architectures = {QStringLiteral("x86-64")};
    Environment e = fakeEnvironment();
    // Captures by reference, so the signing status set in the loop reaches the next scan.
    e.inspect = [&inspection](const QString&) { return inspection; };
    std::atomic<bool> cancelled{false};
    // Every other check in order: nothing in the result asks for the user's attention.
    for (AppSigningStatus signing : {AppSigningStatus::Unavailable, AppSigningStatus::Unsigned}) {
        inspection.signingStatus = signing;
        const AccessDiagnosticResult result = scan({}, e, cancelled);
        // An ASSERT, because the line below reads index 4 and a shorter list would be read out of
        // bounds.
        ASSERT_EQ(result.items.size(), 7u);
        const AccessDiagnosticItem& identity = result.items[4];
        ASSERT_EQ(identity.kind, AccessDiagnosticKind::appIdentity);
        EXPECT_EQ(rawValue(identity.status), QStringLiteral("notApplicable"));
        EXPECT_EQ(identity.summary, QStringLiteral("此系统不使用代码签名"));
        // The inspection has no team identifier, so there is no Team ID line between the other
        // two.
        EXPECT_EQ(identity.details, (QStringList{QStringLiteral("Bundle ID：net.pellucor.Harrowlight"),
                                                 QStringLiteral("Architecture: x86-64")}));
        for (const AccessDiagnosticItem& item : result.items)
            EXPECT_FALSE(needsAttention(item.status)) << rawValue(item.kind).toStdString();
    }
}

// The table fixes the order in which the three inputs count: first the service's answer, then the
// latest failed rule update, then the updater's readiness. The first row has a failed request
// along with a manifest failure and still reports only that the service cannot be reached.
TEST(AccessDiagnosticChecks, UpdateConnectionStates)
{
    using Kind = UpdateServiceAnswer::Kind;
    // A plain success, so that in the rows using it only the records or the readiness decide.
    const UpdateServiceAnswer ok{Kind::status, 200};
    const std::map<QString, RuleUpdateRecord> none;
    // The latest failure counts, and a network failure is no verification failure: junk failed at
    // 10:30 by network, after vendor's hash mismatch at 10:10, so the result is normal.
    const std::map<QString, RuleUpdateRecord> laterNetwork{{QStringLiteral("junk"), failed(30, QStringLiteral("network"))},
                                                           {QStringLiteral("vendor"), failed(10, QStringLiteral("hashMismatch"))}};
    // The reverse case: the manifest failure at 10:40 follows the network one at 10:10 and is
    // reported. The latest record is the last key here and the first key above, so choosing by map
    // order instead of time would fail one of them.
    const std::map<QString, RuleUpdateRecord> laterManifest{{QStringLiteral("junk"), failed(10, QStringLiteral("network"))},
                                                            {QStringLiteral("threat"), failed(40, QStringLiteral("invalidManifest"))}};
    // Keeps the detail of a failure but takes a successful state. The row using it must get past
    // the rule check and report the updater instead, which shows that the detail alone counts for
    // nothing.
    RuleUpdateRecord fine = failed(50, QStringLiteral("signatureMismatch"));
    fine.state = QStringLiteral("upToDate");
    const std::map<QString, RuleUpdateRecord> onlyOk{{QStringLiteral("junk"), fine}};
    struct Case {
        UpdateServiceAnswer answer;
        const std::map<QString, RuleUpdateRecord>* records;
        // No value means that the updater's state is not known; this is treated like ready, not as
        // a problem.
        std::optional<AutomaticUpdateReadiness> readiness;
        Status status;
        const char* summary;
    } cases[] = {
        {{Kind::failed, 0}, &laterManifest, AutomaticUpdateReadiness::ready, Status::unknown, "暂时无法连接更新服务"},
        {{Kind::notHttp, 0}, &none, std::nullopt, Status::unknown, "更新服务返回了异常响应"},
        {{Kind::status, 400}, &none, std::nullopt, Status::unknown, "更新服务返回了异常响应"},
        {{Kind::status, 199}, &none, std::nullopt, Status::unknown, "更新服务返回了异常响应"},
        {{Kind::status, 399}, &none, std::nullopt, Status::normal, "在线配置与规则服务可以连接"},
        {ok, &laterManifest, AutomaticUpdateReadiness::notReady, Status::attention, "服务可以连接，但最近一次规则校验失败"},
        {ok, &laterNetwork, AutomaticUpdateReadiness::ready, Status::normal, "在线配置与规则服务可以连接"},
        {ok, &onlyOk, AutomaticUpdateReadiness::notReady, Status::attention, "更新服务可以连接，但自动更新组件尚未就绪"},
        {ok, &none, AutomaticUpdateReadiness::initializing, Status::normal, "自动更新组件正在初始化"},
        {ok, &none, AutomaticUpdateReadiness::ready, Status::normal, "在线配置与规则服务可以连接"},
        {ok, &none, std::nullopt, Status::normal, "在线配置与规则服务可以连接"},
    };
    for (const Case& c : cases) {
        // The rows with 199, 200, 399 and 400 mark the edges of the accepted range: 200 to 399
        // counts as reachable, and what lies outside is an unexpected response.
        const AccessDiagnosticItem item = updateConnectionItem(c.answer, *c.records, c.readiness);
        EXPECT_EQ(item.summary, QString::fromUtf8(c.summary)) << c.answer.status;
        EXPECT_EQ(item.status, c.status) << c.summary;
        EXPECT_FALSE(item.action.has_value());
    }
}

// Fixes the order of the items, which other code may index by position, as the identity test above
// does with items[4].
TEST(AccessDiagnosticChecks, ScanRunsAllSevenInItsOrder)
{
    Environment e = fakeEnvironment();
    // Atomic so that the count stays right even if the scan reads the records on another thread.
    std::atomic<int> recordsRead{0};
    e.ruleUpdateRecords = [&] {
        ++recordsRead;
        return std::map<QString, RuleUpdateRecord>{};
    };
    std::atomic<bool> cancelled{false};
    const AccessDiagnosticResult result = scan({}, e, cancelled);
    std::vector<AccessDiagnosticKind> kinds;
    for (const auto& item : result.items)
        kinds.push_back(item.kind);
    EXPECT_EQ(kinds, (std::vector<AccessDiagnosticKind>{AccessDiagnosticKind::fullDiskAccess, AccessDiagnosticKind::folderAccess,
                                                         AccessDiagnosticKind::loginItem, AccessDiagnosticKind::runtimeLocation,
                                                         AccessDiagnosticKind::appIdentity, AccessDiagnosticKind::notifications,
                                                         AccessDiagnosticKind::updateConnection}));
    EXPECT_EQ(result.checkedAt, e.now());
    // The records are read once per scan, and only after the service has answered.
    EXPECT_EQ(recordsRead, 1);

    // A service that cannot be reached leaves the rule records unread.
    e.askUpdateService = [](const std::atomic<bool>&) { return UpdateServiceAnswer{}; };
    // A default-constructed answer must therefore mean failure, not success. back() is the update
    // item, as it comes last.
    EXPECT_EQ(scan({}, e, cancelled).items.back().summary, QStringLiteral("暂时无法连接更新服务"));
    // Still 1 after the second scan: with no connection there is nothing the records could add.
    EXPECT_EQ(recordsRead, 1);
}

// The request itself, against a local HTTPS server that trusts a test CA.
class UpdateServiceRequestTest : public ::testing::Test {
protected:
    // One server serves all tests of this suite, so the cost of starting it is paid once. Tests
    // share its files and must not rely on a path being absent unless no other test puts it there.
    static void SetUpTestSuite() { s_server = new test::LocalHttpsServer; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    // GTest runs this before each test, and a skip here keeps the test body from running, so the
    // bodies may use the server without checking it.
    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << "local HTTPS server did not start";
    }
    // Sends one request that is never cancelled and blocks until it has an answer. Without
    // `trusting` the request keeps its default TLS settings, which do not know the test CA, so the
    // handshake must fail.
    static UpdateServiceAnswer ask(const QString& path, bool trusting = true, int timeoutMs = 8000)
    {
        UpdateServiceRequest request;
        request.url = s_server->url(path);
        request.timeoutMs = timeoutMs;
        if (trusting)
            request.ssl = s_server->trustingConfiguration();
        std::atomic<bool> cancelled{false};
        return askUpdateService(request, cancelled);
    }
    static test::LocalHttpsServer* s_server;
};
// Null outside the suite's run; set and deleted by the two suite functions above.
test::LocalHttpsServer* UpdateServiceRequestTest::s_server = nullptr;

// Takes each answer all the way from the server to the status shown to the user. The two
// /manifest.json rows differ only in trust, so a failure in the second comes from the certificate
// check. An HTTPS redirect ends with the target's 200, while the one to HTTP counts as a failed
// request.
TEST_F(UpdateServiceRequestTest, AnswersMapToTheConnectionStates)
{
    // Needed both for the direct request and for the HTTPS redirect that leads to the same file;
    // /missing.json is never put and gives 404.
    s_server->put(QStringLiteral("manifest.json"), "{}");
    using Kind = UpdateServiceAnswer::Kind;
    const std::map<QString, RuleUpdateRecord> none;
    struct Case {
        const char* path;
        bool trusting;
        UpdateServiceAnswer expected;
        Status status;
    } cases[] = {
        {"/manifest.json", true, {Kind::status, 200}, Status::normal},
        {"/status/399", true, {Kind::status, 399}, Status::normal},
        {"/status/400", true, {Kind::status, 400}, Status::unknown},
        {"/status/503", true, {Kind::status, 503}, Status::unknown},
        {"/missing.json", true, {Kind::status, 404}, Status::unknown},
        {"/redirect-https/manifest.json", true, {Kind::status, 200}, Status::normal},
        {"/redirect-http/manifest.json", true, {Kind::failed, 0}, Status::unknown},
        {"/manifest.json", false, {Kind::failed, 0}, Status::unknown},
        {"/truncated", true, {Kind::failed, 0}, Status::unknown},
    };
    for (const Case& c : cases) {
        const UpdateServiceAnswer answer = ask(QString::fromUtf8(c.path), c.trusting);
        // Compares kind and status together, so a failed answer must also carry status 0, even
        // where the server had already sent a status line.
        EXPECT_EQ(answer, c.expected) << c.path << " trusting=" << c.trusting;
        EXPECT_EQ(updateConnectionItem(answer, none, std::nullopt).status, c.status) << c.path;
    }
    // The states that tell apart: a failure is "cannot connect", a bad status "unexpected".
    EXPECT_EQ(updateConnectionItem(ask(QStringLiteral("/redirect-http/manifest.json")), none, std::nullopt).summary,
              QStringLiteral("暂时无法连接更新服务"));
    EXPECT_EQ(updateConnectionItem(ask(QStringLiteral("/status/400")), none, std::nullopt).summary,
              QStringLiteral("更新服务返回了异常响应"));
}

TEST_F(UpdateServiceRequestTest, RefusedConnectionFails)
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // With no port given, the system picks a free one, which avoids clashing with a service on the
    // machine.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // Must come before the request: while the socket listens, the connection would be accepted and
    // not refused.
    probe.close();
    UpdateServiceRequest request;
    // No TLS settings are needed, as the connection fails before any handshake.
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/config/manifest.json").arg(port));
    std::atomic<bool> cancelled{false};
    EXPECT_EQ(askUpdateService(request, cancelled).kind, UpdateServiceAnswer::Kind::failed);
}

TEST_F(UpdateServiceRequestTest, EndlessBodyIsCutOffInTimeWithoutGrowingMemory)
{
    // Taken before the request, so that the memory of the test program and its libraries cancels
    // out in the difference.
    const qint64 before = residentBytes();
    QElapsedTimer clock;
    clock.start();
    // Uses the default limit of 8000 ms, on which the time bounds below rest.
    const UpdateServiceAnswer answer = ask(QStringLiteral("/endless"));
    const qint64 elapsed = clock.elapsed();
    // Running out of time counts as a failure even though the server was sending data all along.
    EXPECT_EQ(answer.kind, UpdateServiceAnswer::Kind::failed);
    // Not before the deadline (a coarse 8 s timer may fire 5 % early); after it, only as late as
    // a loaded machine takes to notice: without the cut-off the body would never end.
    EXPECT_GE(elapsed, 7500);
    EXPECT_LT(elapsed, 30000);
    // Gigabytes arrive in 8 s on the loopback; kept, they would show here.
    EXPECT_LT(residentBytes() - before, 64 * 1024 * 1024);
}

TEST_F(UpdateServiceRequestTest, CancellingStopsTheRequest)
{
    UpdateServiceRequest request;
    request.url = s_server->url(QStringLiteral("/slow"));
    request.ssl = s_server->trustingConfiguration();
    std::atomic<bool> cancelled{false};
    QElapsedTimer clock;
    clock.start();
    // The launch policy has to be explicit: with the default one the request might be deferred
    // until get(), when the flag is already set, and nothing would be interrupted.
    auto pending = std::async(std::launch::async, [&] { return askUpdateService(request, cancelled); });
    // Gives the request time to get under way, so that the cancellation meets it in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled = true;
    // get() also waits for the thread to finish, so the request and the flag it holds by reference
    // outlive it. A cancelled request is reported as failed, just like a connection error.
    EXPECT_EQ(pending.get().kind, UpdateServiceAnswer::Kind::failed);
    // Includes the 300 ms of sleep, which leaves about 2.7 s for the request to notice the flag.
    EXPECT_LT(clock.elapsed(), 3000);
}

// Only an HTTPS address with a host may lead to a request. The four texts cover an absent host, an
// empty address and two other schemes.
TEST(AccessDiagnosticChecks, NoValidManifestUrlSendsNothing)
{
    // A listener that would see any connection.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    std::atomic<bool> cancelled{false};
    const QString port = QString::number(listener.serverPort());
    // The http and ftp addresses point at the listener's real port. They could be reached, so a
    // failure has to come from the refused scheme and not from the network.
    for (const QString& text : {QStringLiteral("https:///config/manifest.json"), QString(),
                                QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/config/manifest.json"),
                                QStringLiteral("ftp://127.0.0.1:") + port + QStringLiteral("/x")}) {
        UpdateServiceRequest request;
        request.url = QUrl(text);
        EXPECT_EQ(askUpdateService(request, cancelled).kind, UpdateServiceAnswer::Kind::failed) << text.toStdString();
    }
    // Asked once after the loop: the system queues incoming connections while the socket listens,
    // so one made by an earlier round would still show up here.
    EXPECT_FALSE(listener.waitForNewConnection(200));

    // An empty product host leaves the default check with no URL to ask.
    const DeploymentSettings saved = DeploymentSettings::current();
    // A copy in which only the host is cleared, so the other settings stay as the program has
    // them.
    DeploymentSettings empty = saved;
    empty.productHost.clear();
    // Replaces the settings for the whole process, so they must be put back at the end.
    DeploymentSettings::override(empty);
    QElapsedTimer clock;
    clock.start();
    // Uses the real default environment and not the fake one, because building the address from
    // the settings is what is tested here.
    EXPECT_EQ(defaultEnvironment().askUpdateService(cancelled).kind, UpdateServiceAnswer::Kind::failed);
    // A quick return shows that no time was spent on a lookup or a connection attempt.
    EXPECT_LT(clock.elapsed(), 1000);
    // Later tests in this process rely on this. The checks since the override are EXPECTs, which
    // do not leave the function on failure, so this line is still reached.
    DeploymentSettings::override(saved);
}
