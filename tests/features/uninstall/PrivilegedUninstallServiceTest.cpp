// The root helper's client against a fake helper process on a temp socket: what each reply,
// silence, hang-up or impostor becomes, the once-per-process recovery, the retry of a slow
// removal, and that a long measurement does not hold a removal up.
#include "HelperTestSupport.h"

#include "platform/FakeHelperServiceManager.h"
#include "features/uninstall/HelperConnection.h"
#include "features/uninstall/PrivilegedUninstallService.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace hl {
namespace {

using platform::FakeHelperServiceManager;
using platform::HelperServiceStatus;
using Kind = PrivilegedHelperRemovalResult::Kind;
using test::FakeHelperProcess;
using test::LogCapture;

// A rule is a method name, "=" and what the helper does. The version in a ping reply is text,
// while removal replies carry it as a number.
const QString pingOk = QStringLiteral(R"(ping=reply:{"reply":"3"})");

// The action may be a reply, a delayed reply (slow:milliseconds:reply), raw bytes, close or never.
QString removalRule(const QString& action) { return QStringLiteral("removeApplication=") + action; }

// Each case builds its own, so socket, request log, manager state and call counts start fresh.
struct Client {
    // Has to stay the first member: the two paths below are built from it, and since members are
    // destroyed in reverse, the helper goes before its folder is deleted.
    QTemporaryDir dir;
    QString socket = dir.path() + QStringLiteral("/helper.sock");
    QString requestLog = dir.path() + QStringLiteral("/requests.log");
    // Shared with the service through the configuration, so a test can queue states beforehand and
    // count calls afterwards.
    std::shared_ptr<FakeHelperServiceManager> manager = std::make_shared<FakeHelperServiceManager>();
    // Null until start() is called; the cases without a helper rely on that.
    std::unique_ptr<FakeHelperProcess> helper;

    // With drop set, the helper gives up root before it listens, which only the impostor test asks
    // for.
    void start(const QStringList& rules, bool drop = false)
    {
        helper = std::make_unique<FakeHelperProcess>(socket, requestLog, rules, drop);
    }

    // Returned by value, so a test can shorten a time-out or change the path without touching the
    // client.
    PrivilegedUninstallService::Configuration configuration() const
    {
        PrivilegedUninstallService::Configuration c;
        c.socketPath = socket;
        c.bundlePath = dir.path() + QStringLiteral("/Harrowlight.app");
        c.serviceManager = manager;
        c.pingTimeout = std::chrono::milliseconds(2000);
        // A silent helper costs this wait plus the retry's: 2000 + 4000 ms here. Tests that expect
        // silence set smaller values.
        c.removalTimeout = std::chrono::milliseconds(2000);
        c.removalRetryTimeout = std::chrono::milliseconds(4000);
        // Has to exceed the 3000 ms for which the last test holds a measurement back.
        c.measurementTimeout = std::chrono::milliseconds(6000);
        // Keeps the repeated pings of a recovery short.
        c.pingBackoffStep = std::chrono::milliseconds(10);
        return c;
    }
};

PrivilegedHelperRemovalResult removeWith(PrivilegedUninstallService& service)
{
    // result() blocks the test's thread until the answer is there, so the service cannot depend on
    // this thread's event loop to finish.
    return service.removeApplication(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.example.foo"), {}).result();
}

// Every reply, malformed frame and hang-up becomes a result; transport and matching failures
// say which in the log.
TEST(PrivilegedUninstallService, RepliesAndBrokenAnswersBecomeResults)
{
    // The expected result is compared as a whole, so counts and error fields that should stay at
    // their defaults are checked as well.
    struct Case {
        const char* name;
        QString action;
        PrivilegedHelperRemovalResult expected;
        QString logged;  // in the reply or failure event
    };
    // The arguments are already absent, removed, already gone and failed: (false, 2, 1, 0) is two
    // protected items removed and one that was not there.
    const auto completed = [](bool absent, int removed, int gone, int failed) {
        PrivilegedHelperRemovalResult r = PrivilegedHelperRemovalResult::of(Kind::completed);
        r.alreadyAbsent = absent;
        r.protectedRemovedCount = removed;
        r.protectedAlreadyAbsentCount = gone;
        r.protectedFailedCount = failed;
        return r;
    };
    PrivilegedHelperRemovalResult failedWithCode = PrivilegedHelperRemovalResult::of(Kind::failed);
    failedWithCode.errorDomain = QStringLiteral("NSCocoaErrorDomain");
    failedWithCode.errorCode = 4;
    const auto unavailable = PrivilegedHelperRemovalResult::of(Kind::unavailable);
    // The replies fall into three groups. A matching reply with a known status keeps its meaning;
    // "partial" still counts as completed, and missing counts read as 0. A matching reply whose
    // status is missing or not text is failed, and an error code sent as text is dropped. A reply
    // whose version or identifier does not match exactly, even by letter case alone, is
    // unavailable whatever its status says, as are broken frames and hang-ups.
    const Case cases[] = {
        {"removed", QStringLiteral(R"(reply:{"status":"removed","request_id":"$ID","protocol_version":3,"protected_removed_count":2,"protected_absent_count":1})"),
         completed(false, 2, 1, 0), QStringLiteral("status=removed")},
        {"partial", QStringLiteral(R"(reply:{"status":"partial","request_id":"$ID","protocol_version":3,"protected_failed_count":1})"),
         completed(false, 0, 0, 1), QStringLiteral("protected_failed=1")},
        {"already absent", QStringLiteral(R"(reply:{"status":"alreadyAbsent","request_id":"$ID","protocol_version":3})"),
         completed(true, 0, 0, 0), QStringLiteral("status=alreadyAbsent")},
        {"rejected", QStringLiteral(R"(reply:{"status":"rejected","request_id":"$ID","protocol_version":3})"),
         PrivilegedHelperRemovalResult::of(Kind::rejected), QStringLiteral("status=rejected")},
        {"failed with code", QStringLiteral(R"(reply:{"status":"failed","request_id":"$ID","protocol_version":3,"error_domain":"NSCocoaErrorDomain","error_code":4})"),
         failedWithCode, QStringLiteral("error_code=4 error_domain=NSCocoaErrorDomain")},
        {"no status", QStringLiteral(R"(reply:{"request_id":"$ID","protocol_version":3})"),
         PrivilegedHelperRemovalResult::of(Kind::failed), QStringLiteral("error_code=none error_domain=none")},
        {"status a number", QStringLiteral(R"(reply:{"status":7,"request_id":"$ID","protocol_version":3,"error_code":"4"})"),
         PrivilegedHelperRemovalResult::of(Kind::failed), QStringLiteral("error_code=none")},
        {"version as text", QStringLiteral(R"(reply:{"status":"removed","request_id":"$ID","protocol_version":"3"})"),
         unavailable, QStringLiteral("mismatched response")},
        {"identifier in capitals", QStringLiteral(R"(reply:{"status":"removed","request_id":"$UPPERID","protocol_version":3})"),
         unavailable, QStringLiteral("error_message=Privileged helper returned a mismatched response.")},
        {"no keys", QStringLiteral("reply:{}"), unavailable, QStringLiteral("mismatched response")},
        {"not JSON", QStringLiteral("raw:000000056e6f6a736f"), unavailable, QStringLiteral("invalid proxy")},
        {"4 GB length", QStringLiteral("raw:ffffffff7b7d"), unavailable, QStringLiteral("invalid proxy")},
        {"hangs up after reading", QStringLiteral("close"), unavailable, QStringLiteral("was interrupted")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        client.start({pingOk, removalRule(c.action)});
        PrivilegedUninstallService service(client.configuration());
        // Capturing starts just before the call, so the events counted below belong to this one
        // removal.
        LogCapture log;
        EXPECT_EQ(removeWith(service), c.expected);
        // An answer that was understood, even a failed one, is logged as a reply; unavailable goes
        // with the connection event.
        const QString event = c.expected.kind == Kind::unavailable ? QStringLiteral("privileged_app_removal_connection_failed")
                                                                   : QStringLiteral("privileged_app_removal_replied");
        // Exactly one event, and an assertion because first() needs a line to read.
        ASSERT_EQ(log.lines(event).size(), 1) << log.text().toStdString();
        EXPECT_TRUE(log.lines(event).first().contains(c.logged)) << log.text().toStdString();
        // The identifier travels to the helper in full and never into the log.
        const QString id = client.helper->requests().last().value(QStringLiteral("requestIdentifier")).toString();
        // The length of a UUID without braces: 32 digits and 4 hyphens. The removal is the last
        // request because the ping goes ahead of it.
        EXPECT_EQ(id.size(), 36);
        EXPECT_EQ(id, id.toLower());
        EXPECT_FALSE(log.text().contains(id));
        EXPECT_TRUE(log.lines(QStringLiteral("privileged_app_removal_requested")).first().contains(QStringLiteral("request_id=<redacted>")));
    }
}

// A failed request while approval is pending reads as approval required.
TEST(PrivilegedUninstallService, FailedRequestWhileApprovalPendingAsksForApproval)
{
    Client client;
    // The ping succeeds, so the failure happens in the removal itself.
    client.start({pingOk, removalRule(QStringLiteral("close"))});
    // The first state lets the call start; the second is what the service finds when it looks
    // again after the hang-up.
    client.manager->queueStates({HelperServiceStatus::enabled, HelperServiceStatus::requiresApproval});
    PrivilegedUninstallService service(client.configuration());
    EXPECT_EQ(removeWith(service).kind, Kind::approvalRequired);
}

// A removal that outlasts the request time-out is asked once more with the same identifier and
// completes from the helper's answer; a helper that never answers leaves the removal unavailable
// after both waits, and its late reply changes nothing.
TEST(PrivilegedUninstallService, SlowRemovalIsAskedAgainWithTheSameIdentifier)
{
    {
        Client client;
        // The answer is held for 1200 ms. The first wait ends at 300 ms, and the second request
        // may wait 4000 ms, so the answer arrives within the retry.
        client.start({pingOk, removalRule(QStringLiteral(R"(slow:1200:{"status":"removed","request_id":"$ID","protocol_version":3})"))});
        auto configuration = client.configuration();
        configuration.removalTimeout = std::chrono::milliseconds(300);
        PrivilegedUninstallService service(configuration);
        LogCapture log;
        EXPECT_EQ(removeWith(service).kind, Kind::completed);
        const auto requests = client.helper->requests();
        // Asserted because the next line indexes the list: entry 0 is the ping, 1 and 2 are the
        // two removals.
        ASSERT_EQ(client.helper->requestCount(QStringLiteral("removeApplication")), 2);
        // The same identifier marks the second request as a repeat of the first and not a new
        // removal.
        EXPECT_EQ(requests.at(1).value(QStringLiteral("requestIdentifier")), requests.at(2).value(QStringLiteral("requestIdentifier")));
        EXPECT_EQ(log.lines(QStringLiteral("privileged_app_removal_retried")).size(), 1);
        // A time-out that the retry makes good is not logged as a failure.
        EXPECT_TRUE(log.lines(QStringLiteral("privileged_app_removal_connection_failed")).isEmpty());
    }
    {
        Client client;
        client.start({pingOk, removalRule(QStringLiteral("never"))});
        auto configuration = client.configuration();
        configuration.removalTimeout = std::chrono::milliseconds(200);
        // Both waits together take about half a second.
        configuration.removalRetryTimeout = std::chrono::milliseconds(300);
        PrivilegedUninstallService service(configuration);
        LogCapture log;
        EXPECT_EQ(removeWith(service).kind, Kind::unavailable);
        const QStringList failed = log.lines(QStringLiteral("privileged_app_removal_connection_failed"));
        // One failure event for the whole call, not one for each wait.
        ASSERT_EQ(failed.size(), 1);
        EXPECT_TRUE(failed.first().contains(QStringLiteral("Privileged helper request timed out.")));
        // The second request is the last; there is no third attempt.
        EXPECT_EQ(client.helper->requestCount(QStringLiteral("removeApplication")), 2);
    }
}

// An old helper answering "2": the first call takes the service back and registers it again,
// then pings up to four times; once the new helper answers "3" the removal goes ahead. A helper
// that stays old gives updateRequired, and later calls of the process do not recover again.
TEST(PrivilegedUninstallService, ProtocolMismatchRecoversOncePerProcess)
{
    const QString removed = removalRule(QStringLiteral(R"(reply:{"status":"removed","request_id":"$ID","protocol_version":3})"));
    {
        Client client;
        // Rules for the same method are used in turn. The first ping reads "2" and starts the
        // recovery, the second still reads "2", the third reads "3".
        client.start({QStringLiteral(R"(ping=reply:{"reply":"2"})"), QStringLiteral(R"(ping=reply:{"reply":"2"})"), pingOk, removed});
        PrivilegedUninstallService service(client.configuration());
        LogCapture log;
        EXPECT_EQ(removeWith(service).kind, Kind::completed);
        EXPECT_EQ(client.manager->unregisterCalls(), 1);
        EXPECT_EQ(client.manager->registerCalls(), 1);
        EXPECT_EQ(client.helper->requestCount(QStringLiteral("ping")), 3);
        const QStringList mismatch = log.lines(QStringLiteral("privileged_helper_protocol_mismatch"));
        // One event for each ping answered "2", so the old answer during recovery is logged too.
        ASSERT_EQ(mismatch.size(), 2);
        EXPECT_TRUE(mismatch.first().contains(QStringLiteral("actual=2 expected=3")));
        EXPECT_EQ(log.lines(QStringLiteral("privileged_helper_upgrade_recovery_completed")).size(), 1);
    }
    {
        Client client;
        // A single ping rule goes on answering, so this helper stays old.
        client.start({QStringLiteral(R"(ping=reply:{"reply":"2"})"), removed});
        PrivilegedUninstallService service(client.configuration());
        LogCapture log;
        EXPECT_EQ(removeWith(service).kind, Kind::updateRequired);
        // One ping before the recovery and four after it.
        EXPECT_EQ(client.helper->requestCount(QStringLiteral("ping")), 5);
        EXPECT_EQ(log.lines(QStringLiteral("privileged_helper_recovery_health_check_failed")).size(), 1);

        // The same service again: one more ping finds the old version and the call ends there, so
        // the total is 6 and the count of unregister calls stays at 1.
        EXPECT_EQ(removeWith(service).kind, Kind::updateRequired);
        EXPECT_EQ(client.manager->unregisterCalls(), 1);
        EXPECT_EQ(client.helper->requestCount(QStringLiteral("ping")), 6);
        // An old helper is never sent a removal, in either call.
        EXPECT_EQ(client.helper->requestCount(QStringLiteral("removeApplication")), 0);
    }
}

// A recovery that cannot take the old service back ends the call: an old helper still reads
// as needing an update, and approval pending as approval.
TEST(PrivilegedUninstallService, FailedRecoveryEndsTheCall)
{
    for (const bool approvalPending : {false, true}) {
        SCOPED_TRACE(approvalPending ? "approval pending" : "old helper");
        Client client;
        client.start({QStringLiteral(R"(ping=reply:{"reply":"2"})")});
        // Makes taking the service back fail; the code 5 is looked for in the log below.
        client.manager->setUnregisterError(platform::HelperServiceError{QStringLiteral("d"), 5, QStringLiteral("refused")});
        // The first two reads let the call reach the recovery; the third, after the refusal, turns
        // the result into approvalRequired.
        if (approvalPending)
            client.manager->queueStates({HelperServiceStatus::enabled, HelperServiceStatus::enabled, HelperServiceStatus::requiresApproval});
        PrivilegedUninstallService service(client.configuration());
        LogCapture log;
        EXPECT_EQ(removeWith(service).kind, approvalPending ? Kind::approvalRequired : Kind::updateRequired);
        // value(0) gives an empty string when there is no such line, so the check fails without
        // reading past the list.
        EXPECT_TRUE(log.lines(QStringLiteral("privileged_helper_upgrade_unregister_failed")).value(0).contains(QStringLiteral("error_code=5")));
        // Registering comes only after a successful unregister, and the pings that would follow it
        // are left out as well.
        EXPECT_EQ(client.manager->registerCalls(), 0);
        EXPECT_EQ(client.helper->requestCount(QStringLiteral("ping")), 1);
    }
}

// Whoever is not root, or a socket root does not hold, is never sent a request.
TEST(PrivilegedUninstallService, ImpostorsAndStaleSocketsAreRefused)
{
    // Changing a file's owner to another user takes root, and so does dropping to one.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a socket owned by another user";
    // Each case spoils one thing about the socket. The rules would let a removal complete, so only
    // the checks before sending can stop it.
    struct Case {
        const char* name;
        std::function<QString(Client&)> prepare;  // answers the socket path the client uses
    };
    const QStringList rules{pingOk, removalRule(QStringLiteral(R"(reply:{"status":"removed","request_id":"$ID","protocol_version":3})"))};
    const Case cases[] = {
        {"listener dropped to another user before listen", [&](Client& c) { c.start(rules, true); return c.socket; }},
        {"socket of another user", [&](Client& c) { c.start(rules); ::chown(QFile::encodeName(c.socket).constData(), 65534, 65534); return c.socket; }},
        {"folder writable by others", [&](Client& c) { c.start(rules); ::chmod(QFile::encodeName(c.dir.path()).constData(), 0777); return c.socket; }},
        {"folder reached through a link", [&](Client& c) {
             c.start(rules);
             // The link sits beside the temporary folder, not in it, so it is not deleted with the
             // folder and the loop has to remove it.
             const QString link = c.dir.path() + QStringLiteral("-link");
             QFile::link(c.dir.path(), link);
             return link + QStringLiteral("/helper.sock");
         }},
        {"stale socket", [](Client& c) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray path = QFile::encodeName(c.socket);
             // The extra byte copies the terminating null. The path has to fit sun_path, which a
             // short temporary path does.
             std::memcpy(address.sun_path, path.constData(), path.size() + 1);
             // bind() creates the socket file. Closing the descriptor without listening leaves the
             // file behind with nobody to accept.
             EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
             return c.socket;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        const QString path = c.prepare(client);
        auto configuration = client.configuration();
        // Set after prepare, because the link case connects through a path other than the client's
        // own.
        configuration.socketPath = path;
        PrivilegedUninstallService service(configuration);
        LogCapture log;
        // The call ends at the health check, so the refusal is logged there and not as a failed
        // removal.
        EXPECT_EQ(removeWith(service).kind, Kind::unavailable);
        EXPECT_TRUE(log.lines(QStringLiteral("privileged_helper_health_check_failed"))
                        .value(0)
                        .contains(QStringLiteral("Privileged helper connection was invalidated.")))
            << log.text().toStdString();
        // The stale case starts no helper. In the others even the ping must not have arrived.
        if (client.helper) {
            EXPECT_TRUE(client.helper->requests().isEmpty());
        }
        // For the cases that made no link there is nothing to remove, and the call simply returns
        // false.
        QFile::remove(client.dir.path() + QStringLiteral("-link"));
    }
}

// Where systemd is not the first process, the service's state cannot be read: a helper started
// on its socket otherwise is used when the socket passes the checks and a ping answers "3";
// anything else is unavailable and the helper is sent no request. Where systemd runs, an
// unreadable state stays unavailable without asking the socket.
TEST(PrivilegedUninstallService, WithoutSystemdALiveHelperIsReady)
{
    const QString removed = removalRule(QStringLiteral(R"(reply:{"status":"removed","request_id":"$ID","protocol_version":3})"));
    // Unlike the mismatch test above, the older helper is expected to be unavailable and not
    // updateRequired: with no service manager there is no registration to renew.
    const struct {
        const char* name;
        bool systemd;
        QStringList rules;  // empty: no helper at all
        bool openFolder;
        Kind expected;
        int removals;
    } cases[] = {
        {"a live helper", false, {pingOk, removed}, false, Kind::completed, 1},
        {"an older helper", false, {QStringLiteral(R"(ping=reply:{"reply":"2"})"), removed}, false, Kind::unavailable, 0},
        {"a folder others may write", false, {pingOk, removed}, true, Kind::unavailable, 0},
        {"no helper", false, {}, false, Kind::unavailable, 0},
        {"systemd runs", true, {pingOk, removed}, false, Kind::unavailable, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        // The unreadable state sends the service down this path; the flag on the next line then
        // decides whether the socket is tried.
        client.manager->setState(HelperServiceStatus::unknown);
        client.manager->setServiceManagerRunning(c.systemd);
        if (!c.rules.isEmpty())
            client.start(c.rules);
        if (c.openFolder)
            ::chmod(QFile::encodeName(client.dir.path()).constData(), 0777);
        PrivilegedUninstallService service(client.configuration());
        LogCapture log;
        EXPECT_EQ(removeWith(service).kind, c.expected);
        // The case without rules has no helper to ask, so it counts as 0 removals.
        EXPECT_EQ(client.helper ? client.helper->requestCount(QStringLiteral("removeApplication")) : 0, c.removals);
        // A state that cannot be read never leads to registering the service.
        EXPECT_EQ(client.manager->registerCalls(), 0);
        // Without systemd one event records the outcome of the socket check. With it, the unknown
        // status is logged and the socket is left alone.
        if (!c.systemd) {
            ASSERT_EQ(log.lines(QStringLiteral("privileged_helper_without_service_manager")).size(), 1) << log.text().toStdString();
            EXPECT_TRUE(log.lines(QStringLiteral("privileged_helper_without_service_manager"))
                            .first()
                            .contains(c.expected == Kind::completed ? QStringLiteral("status=ready") : QStringLiteral("status=unavailable")));
        } else {
            EXPECT_EQ(log.lines(QStringLiteral("privileged_helper_unknown_status")).size(), 1) << log.text().toStdString();
            // The helper is not null here because the systemd case has rules.
            EXPECT_EQ(client.helper->requestCount(QStringLiteral("ping")), 0);
        }
    }
}

// The argument says whether the call may register or renew the helper. Measurement replies carry a
// version but no request identifier, unlike removals.
TEST(PrivilegedUninstallService, MeasurementResults)
{
    {
        SCOPED_TRACE("rejected");
        Client client;
        client.start({pingOk, QStringLiteral(R"(measureOtherUserHomes=reply:{"status":"rejected","protocol_version":3})")});
        PrivilegedUninstallService service(client.configuration());
        LogCapture log;
        const OtherUserHomesResult result = service.measureOtherUserHomes(true).result();
        EXPECT_FALSE(result.measured);
        // A refusal by the helper gets no issue of its own; it reads as unavailable.
        EXPECT_EQ(result.issue, PrivilegedHelperIssue::unavailable);
        EXPECT_EQ(log.lines(QStringLiteral("disk_map_other_users_failed")).size(), 1);
    }
    {
        SCOPED_TRACE("ok without bytes");
        Client client;
        // Without "bytes" the measurement still counts, with 0 bytes. Homes that could not be read
        // are reported beside the total and do not make it fail.
        client.start({pingOk, QStringLiteral(R"(measureOtherUserHomes=reply:{"status":"ok","protocol_version":3,"user_count":2,"unreadable_count":1})")});
        PrivilegedUninstallService service(client.configuration());
        LogCapture log;
        const OtherUserHomesResult result = service.measureOtherUserHomes(false).result();
        EXPECT_TRUE(result.measured);
        EXPECT_EQ(result.bytes, 0);
        EXPECT_EQ(result.userCount, 2);
        EXPECT_EQ(result.unreadableCount, 1);
        EXPECT_TRUE(log.lines(QStringLiteral("disk_map_other_users_measured")).value(0).contains(QStringLiteral("unreadable_count=1 user_count=2")));
    }
    {
        SCOPED_TRACE("old helper, registering not allowed");
        Client client;
        client.start({QStringLiteral(R"(ping=reply:{"reply":"2"})")});
        PrivilegedUninstallService service(client.configuration());
        const OtherUserHomesResult result = service.measureOtherUserHomes(false).result();
        EXPECT_FALSE(result.measured);
        EXPECT_EQ(result.issue, PrivilegedHelperIssue::updateRequired);
        // With false, the old version is reported after one ping and no recovery is tried.
        EXPECT_EQ(client.manager->unregisterCalls(), 0);
        EXPECT_EQ(client.helper->requestCount(QStringLiteral("ping")), 1);
    }
    {
        SCOPED_TRACE("not registered, registering not allowed");
        Client client;
        // No helper is started: the state alone has to end the call.
        client.manager->setState(HelperServiceStatus::notRegistered);
        PrivilegedUninstallService service(client.configuration());
        LogCapture log;
        const OtherUserHomesResult result = service.measureOtherUserHomes(false).result();
        EXPECT_FALSE(result.measured);
        EXPECT_EQ(result.issue, PrivilegedHelperIssue::unavailable);
        EXPECT_EQ(client.manager->registerCalls(), 0);
        // A helper that was never set up is a normal state for this call, so nothing is logged.
        EXPECT_TRUE(log.text().isEmpty()) << log.text().toStdString();
    }
}

// The service's thread is never held by a call in flight: a removal started while a long
// measurement runs is answered first.
TEST(PrivilegedUninstallService, RemovalDoesNotWaitBehindAMeasurement)
{
    Client client;
    // 3000 ms is well inside the client's 6000 ms for measurements, so the answer still counts
    // when it comes.
    client.start({pingOk, QStringLiteral(R"(measureOtherUserHomes=slow:3000:{"status":"ok","protocol_version":3,"bytes":4096})"),
                  removalRule(QStringLiteral(R"(reply:{"status":"removed","request_id":"$ID","protocol_version":3})"))});
    PrivilegedUninstallService service(client.configuration());
    QFuture<OtherUserHomesResult> measurement = service.measureOtherUserHomes(true);
    // The helper has the measurement (and holds its answer back for 3 s).
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.helper->requestCount(QStringLiteral("measureOtherUserHomes")) == 1; }, 5000));
    EXPECT_EQ(removeWith(service).kind, Kind::completed);
    // Had the removal waited its turn, the measurement would be finished by now.
    EXPECT_FALSE(measurement.isFinished());
    // Waits out the rest of the delay and shows that the removal did not disturb the earlier call.
    EXPECT_EQ(measurement.result().bytes, 4096);
}

}  // namespace
}  // namespace hl
