/*
 * Drives the helper's request service in process, with a clock moved by hand, and checks what it
 * answers, what it remembers and when it may exit. A service test builds a temporary root, a
 * clock, an idle policy reading that clock and a service given the policy, then sends requests
 * mostly through ask, which blocks until the reply is in. Moving the clock ages kept measurements
 * as well as the idle period. Objects are declared in order of dependence, so the service is
 * destroyed before what it refers to. The idle policy and the request parser are also tested
 * without a service.
 */
#include "helper/Service.h"

#include "platform/HelperWire.h"
#include "RemovalFixture.h"
#include "GateDeadline.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>

using namespace hl::helper;
using namespace hl::test::helper;
using namespace std::chrono_literals;

namespace {

// The function returned by clock() captures this, so the struct has to outlive the policy holding
// it and stay where it is. A change to at is seen at the next call.
struct FakeClock {
    std::chrono::steady_clock::time_point at{std::chrono::hours(1000)};
    SteadyClock clock() { return [this] { return at; }; }
};

// Sends a request and waits for its one reply.
QJsonObject ask(Service& service, const Request& request, uid_t caller = 1000)
{
    std::promise<QJsonObject> promise;
    std::atomic<int> replies{0};
    service.handle(request, caller, [&](const QJsonObject& reply) {
        // A promise can be set only once and throws the second time. Counting first turns a
        // duplicate reply into a failed expectation below.
        if (replies++ == 0)
            promise.set_value(reply);
    });
    QJsonObject reply = promise.get_future().get();
    // The future is ready as soon as the first reply is in. Draining before the count is read, and
    // before the locals captured by reference go away, lets a second reply still be counted.
    service.drain();
    EXPECT_EQ(replies.load(), 1);
    return reply;
}

Request removal(const QString& path, const QString& id)
{
    Request r;
    r.kind = Request::Kind::RemoveApplication;
    r.path = path;
    r.expectedBundleIdentifier = QStringLiteral("com.example.foo");
    r.requestIdentifier = id;
    return r;
}

Request kind(Request::Kind k)
{
    Request r;
    r.kind = k;
    return r;
}

QString status(const QJsonObject& o) { return o.value(QStringLiteral("status")).toString(); }

}  // namespace

TEST(IdlePolicy, ExitsAPeriodAfterTheLastReplyWhenNothingRuns)
{
    FakeClock t;
    IdlePolicy idle(60s, t.clock());
    // Without a reply there is no period at all: remaining() is empty rather than zero.
    EXPECT_FALSE(idle.remaining());
    t.at += 1h;
    EXPECT_FALSE(idle.shouldExit());  // never armed: no reply yet

    // Two pings 30 s apart: 60 s after the second.
    idle.requestStarted();
    idle.replied();
    // With the first reply at 0 s and the second at 30 s, the checks below fall at 89 s and 90 s.
    // Counting from the first reply would already allow the exit at 89 s.
    t.at += 30s;
    idle.requestStarted();
    idle.replied();
    t.at += 59s;
    EXPECT_FALSE(idle.shouldExit());
    t.at += 1s;
    EXPECT_TRUE(idle.shouldExit());

    // A measurement holds it off, also across a reply sent meanwhile; its own reply re-arms.
    idle.requestStarted();
    idle.measurementStarted();
    idle.requestStarted();
    idle.replied();  // a ping while measuring
    EXPECT_FALSE(idle.remaining());
    t.at += 10min;
    EXPECT_FALSE(idle.shouldExit());
    idle.measurementFinished();
    // The measurement's end alone does not restart the period here; the reply after it does, and
    // the full 60 s run from there.
    idle.replied();
    t.at += 60s;
    EXPECT_TRUE(idle.shouldExit());

    // An open connection waits to be answered or dropped.
    idle.connectionOpened();
    EXPECT_FALSE(idle.shouldExit());
    // Closing does not re-arm the period. It had already run out, so the exit is due at once
    // without moving the clock.
    idle.connectionClosed();
    EXPECT_TRUE(idle.shouldExit());
}

TEST(Service, RemovalRepliesAreKeptPerRequestIdentifier)
{
    TempRoot r;
    FakeClock t;
    IdlePolicy idle(60s, t.clock());
    Service service(HelperPaths{r.root(), {}}, r.fd(), idle);
    const QString foo = QStringLiteral("/Applications/Foo.app");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);

    r.makeApp(foo, QStringLiteral("com.example.foo"));
    EXPECT_EQ(status(ask(service, removal(foo, id))), QStringLiteral("removed"));
    // The bundle is put back so that a removal carried out a second time would show as a missing
    // folder.
    r.makeApp(foo, QStringLiteral("com.example.foo"));
    // The same identifier, whatever the path: the stored reply, nothing touched.
    EXPECT_EQ(status(ask(service, removal(foo, id))), QStringLiteral("removed"));
    // The trailing slash would get this path refused if it were validated, so the stored reply
    // must be looked up before the path is checked.
    EXPECT_EQ(status(ask(service, removal(QStringLiteral("/Applications/Other.app/"), id))), QStringLiteral("removed"));
    EXPECT_TRUE(exists(r.path(foo)));
    // Another spelling is another request; one not in the 36-character form is never stored.
    EXPECT_EQ(ask(service, removal(foo, id.toUpper())).value(QStringLiteral("request_id")).toString(), id.toUpper());
    EXPECT_FALSE(exists(r.path(foo)));
    const QJsonObject abc = ask(service, removal(foo, QStringLiteral("abc")));
    EXPECT_EQ(status(abc), QStringLiteral("rejected"));
    EXPECT_EQ(abc.value(QStringLiteral("request_id")).toString(), QStringLiteral("abc"));

    // 129 more: the oldest is forgotten, the next one still known.
    QStringList ids;
    // Two replies are stored by now, for id and its upper-case form. With these 129 that makes
    // 131, and the last 128 are kept: ids[1] to ids[128].
    for (int i = 0; i < 129; ++i) {
        ids << QUuid::createUuid().toString(QUuid::WithoutBraces);
        EXPECT_EQ(status(ask(service, removal(foo, ids.last()))), QStringLiteral("alreadyAbsent"));
    }
    r.makeApp(foo, QStringLiteral("com.example.foo"));
    // ids[1] has to be asked before ids[0]. The request for ids[0] is carried out anew, which
    // removes the bundle and stores one more reply, pushing out ids[1].
    EXPECT_EQ(status(ask(service, removal(foo, ids[1]))), QStringLiteral("alreadyAbsent"));
    EXPECT_TRUE(exists(r.path(foo)));
    EXPECT_EQ(status(ask(service, removal(foo, ids[0]))), QStringLiteral("removed"));
    EXPECT_FALSE(exists(r.path(foo)));
}

TEST(Service, MeasurementsAreKeptAMinuteAndShared)
{
    TempRoot r;
    FakeClock t;
    IdlePolicy idle(60s, t.clock());
    std::mutex mutex;
    std::condition_variable opened;
    bool gate = true;
    std::atomic<int> walks{0};
    Service service(HelperPaths{r.root(), {}}, r.fd(), idle, [&](uid_t caller) {
        std::unique_lock lock(mutex);
        // The deadline lets the walk go on even if a failed test never opens the gate.
        opened.wait_for(lock, hl::test::gateDeadline, [&] { return gate; });
        // The total encodes which walk gave it and for whom: walk 1 for user 1000 gives 1 * 1000 +
        // 1000 = 2000, and walk 3 for user 1001 gives 4001.
        return Service::MeasureResult{{std::int64_t(++walks) * 1000 + caller, 0}, 1};
    });
    const Request measure = kind(Request::Kind::MeasureOtherUserHomes);
    const QJsonObject first = ask(service, measure);
    EXPECT_EQ(status(first), QStringLiteral("ok"));
    EXPECT_EQ(first.value(QStringLiteral("bytes")).toInteger(), 2000);
    EXPECT_EQ(first.value(QStringLiteral("user_count")).toInt(), 1);
    EXPECT_EQ(first.value(QStringLiteral("protocol_version")).toInt(), 3);
    t.at += 59s;
    // The whole object is compared, and a new walk would have given 3000 bytes.
    EXPECT_EQ(ask(service, measure), first);
    t.at += 1s;
    EXPECT_EQ(ask(service, measure).value(QStringLiteral("bytes")).toInteger(), 3000);
    EXPECT_EQ(ask(service, measure, 1001).value(QStringLiteral("bytes")).toInteger(), 4001);
    // Root measures nothing: two keys.
    const QJsonObject root = ask(service, measure, 0);
    // Comparing the whole object also proves that no byte or user count is sent along. The walk
    // total of 4 at the end shows that root caused no walk.
    EXPECT_EQ(root, (QJsonObject{{QStringLiteral("status"), QStringLiteral("rejected")}, {QStringLiteral("protocol_version"), 3}}));

    // While a walk for a caller is queued or running, the caller's next request waits for it;
    // a ping is served meanwhile and starts no idle period.
    {
        std::lock_guard lock(mutex);
        gate = false;
    }
    // The result kept for user 1000 must have expired, or both requests would be answered from it
    // and never reach the gate.
    t.at += 2min;
    std::promise<QJsonObject> a, b;
    service.handle(measure, 1000, [&](const QJsonObject& reply) { a.set_value(reply); });
    service.handle(measure, 1000, [&](const QJsonObject& reply) { b.set_value(reply); });
    std::promise<QJsonObject> pong;
    service.handle(kind(Request::Kind::Ping), 1000, [&](const QJsonObject& reply) { pong.set_value(reply); });
    EXPECT_EQ(pong.get_future().get().value(QStringLiteral("reply")).toString(), QStringLiteral("3"));
    EXPECT_FALSE(idle.remaining());
    {
        std::lock_guard lock(mutex);
        gate = true;
    }
    opened.notify_all();
    const QJsonObject shared = a.get_future().get();
    EXPECT_EQ(b.get_future().get(), shared);
    EXPECT_EQ(shared.value(QStringLiteral("bytes")).toInteger(), 5000);
    service.drain();
    EXPECT_EQ(walks.load(), 4);  // the two waiting callers shared one walk
    // The clock has not moved since the shared reply, so the whole period is still left.
    EXPECT_EQ(idle.remaining(), std::optional<IdlePolicy::Duration>(60s));
}

// A walk that ran out of descriptors gives no total: the caller is refused and nothing is
// kept, so the next request walks again and is answered.
TEST(Service, AMeasurementOutOfDescriptorsIsNeitherAnsweredNorKept)
{
    TempRoot r;
    FakeClock t;
    IdlePolicy idle(60s, t.clock());
    std::atomic<int> walks{0};
    Service service(HelperPaths{r.root(), {}}, r.fd(), idle, [&](uid_t) {
        const bool first = walks++ == 0;
        // The failed walk still carries a partial total and two unreadable entries, neither of
        // which may reach the caller.
        Service::MeasureResult result{{4096, first ? 2 : 0}, 1};
        result.measurement.exhausted = first;
        return result;
    });
    const Request measure = kind(Request::Kind::MeasureOtherUserHomes);
    EXPECT_EQ(ask(service, measure),
              (QJsonObject{{QStringLiteral("status"), QStringLiteral("rejected")}, {QStringLiteral("protocol_version"), 3}}));
    // The clock stands still, so a kept result would be returned here instead of a second walk.
    const QJsonObject second = ask(service, measure);
    EXPECT_EQ(status(second), QStringLiteral("ok"));
    // The default of -1 makes a missing field fail instead of passing as zero.
    EXPECT_EQ(second.value(QStringLiteral("unreadable_count")).toInt(-1), 0);
    EXPECT_EQ(walks.load(), 2);
    const QStringList log = r.log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QString& l) { return l.contains(QStringLiteral("ran out of descriptors")); }), 1)
        << log.join(u'|').toStdString();
}

TEST(Service, RequestsOfTheWire)
{
    // Text that is not valid JSON becomes an empty object, which is refused like {}. A typo in a
    // bad case below would therefore go unnoticed.
    const auto parse = [](const char* json) { return Request::parse(QJsonDocument::fromJson(json).object()); };
    ASSERT_TRUE(parse(R"({"method":"ping","extra":1})"));
    ASSERT_TRUE(parse(R"({"method":"measureOtherUserHomes"})"));
    // The parser takes "x" as an identifier: it checks types and presence, while the 36-character
    // form is left to the service.
    const auto removal = parse(R"({"method":"removeApplication","path":"/Applications/A.app","expectedBundleIdentifier":"com.a.b",
                                  "protectedResidualPaths":["/Library/LaunchDaemons/com.a.b.plist"],"requestIdentifier":"x"})");
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->kind, Request::Kind::RemoveApplication);
    EXPECT_EQ(removal->protectedResidualPaths, QStringList{QStringLiteral("/Library/LaunchDaemons/com.a.b.plist")});
    // Method names are case-sensitive, and the residual list must be present, even if empty, and
    // hold only strings.
    for (const char* bad : {R"({})", R"({"method":"Ping"})", R"({"method":["ping"]})",
                            R"({"method":"removeApplication","path":"/a","expectedBundleIdentifier":"c.d","requestIdentifier":"x"})",
                            R"({"method":"removeApplication","path":"/a","expectedBundleIdentifier":"c.d","protectedResidualPaths":[null],"requestIdentifier":"x"})",
                            R"({"method":"removeApplication","path":"/a","expectedBundleIdentifier":"c.d","protectedResidualPaths":"/x","requestIdentifier":"x"})",
                            R"({"method":"removeApplication","path":"/a","expectedBundleIdentifier":7,"protectedResidualPaths":[],"requestIdentifier":"x"})"})
        EXPECT_FALSE(parse(bad)) << bad;
}
