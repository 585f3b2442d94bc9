/*
 * Turns a JSON request into a typed one and runs it on two worker queues, telling the idle policy
 * when work starts and ends. A removal runs from start to finish on m_queue, which also owns the
 * answer caches, so these need no lock. A measurement begins there, walks the homes on
 * m_measureQueue and posts its result back to m_queue, where it is cached and handed to the
 * callers waiting for it. With start() called before handle(), staging is emptied before a removal
 * runs.
 */
#include "helper/Service.h"

#include "helper/HelperLog.h"
#include "platform/HelperWire.h"

#include <QJsonArray>

#include <chrono>

namespace hl::helper {

namespace Wire = platform::HelperWire;

// Checks types, not contents: a path or identifier of the wrong form still passes here and is left
// to the removal to judge. Unknown keys are ignored.
std::optional<Request> Request::parse(const QJsonObject& object)
{
    const QJsonValue method = object.value(QLatin1String(Wire::Key::method));
    if (!method.isString())
        return std::nullopt;
    Request request;
    const QString name = method.toString();
    if (name == QLatin1String(Wire::Method::ping)) {
        request.kind = Kind::Ping;
        return request;
    }
    if (name == QLatin1String(Wire::Method::measureOtherUserHomes)) {
        request.kind = Kind::MeasureOtherUserHomes;
        return request;
    }
    if (name != QLatin1String(Wire::Method::removeApplication))
        return std::nullopt;
    request.kind = Kind::RemoveApplication;
    const QJsonValue path = object.value(QLatin1String(Wire::Key::path));
    const QJsonValue identifier = object.value(QLatin1String(Wire::Key::expectedBundleIdentifier));
    const QJsonValue residuals = object.value(QLatin1String(Wire::Key::protectedResidualPaths));
    const QJsonValue requestIdentifier = object.value(QLatin1String(Wire::Key::requestIdentifier));
    // An absent key reads as an undefined value, which fails these tests like a wrong type. An
    // empty array of residuals passes.
    if (!path.isString() || !identifier.isString() || !residuals.isArray() || !requestIdentifier.isString())
        return std::nullopt;
    for (const QJsonValue& residual : residuals.toArray()) {
        // One entry of the wrong type refuses the whole request, so a removal is not run with part
        // of its list.
        if (!residual.isString())
            return std::nullopt;
        request.protectedResidualPaths.append(residual.toString());
    }
    request.path = path.toString();
    request.expectedBundleIdentifier = identifier.toString();
    request.requestIdentifier = requestIdentifier.toString();
    return request;
}

Service::Service(const HelperPaths& paths, int rootFd, IdlePolicy& idle, Measure measure,
                 OtherUserHomes::CloneReader clones)
    : m_paths(paths), m_rootFd(rootFd), m_idle(idle), m_measure(std::move(measure)), m_removal(rootFd)
{
    if (!m_measure) {
        const QString users = m_paths.usersDirectory();
        // The task holds copies of the folder and the reader, not a pointer to this object. The
        // count is of the candidate homes listed, whether or not they could be read.
        m_measure = [users, clones](uid_t caller) {
            const QStringList homes = OtherUserHomes::candidates(users, caller);
            return MeasureResult{OtherUserHomes::allocatedBytes(homes, {}, clones), int(homes.size())};
        };
    }
}

Service::~Service()
{
    // Both queues empty before either goes: their tasks post to each other.
    drain();
}

void Service::start()
{
    m_queue.post([this] {
        m_removal.cleanupInterruptedRemovals();
        // Started for a connection that may never be answered (a refused caller): the idle
        // period runs from here, so such a start ends too.
        m_idle.replied();
    });
}

void Service::drain()
{
    // A measurement crosses the queues twice: its start on m_queue posts the walk, and the walk
    // posts its answer back to m_queue. Hence three waits in this order; without the last, answers
    // could still be pending when this returns.
    m_queue.drain();
    m_measureQueue.drain();
    m_queue.drain();
}

void Service::handle(const Request& request, uid_t caller, Reply reply)
{
    // Requests and replies are copied into the tasks, as the caller's references may be gone when
    // they run. Root's refused measurement is the exception to the queues: its reply is called
    // before this function returns.
    switch (request.kind) {
    case Request::Kind::Ping:
        m_queue.post([this, reply] {
            m_idle.requestStarted();
            reply(QJsonObject{{Wire::Key::reply, QLatin1String(Wire::pingReply)}});
            m_idle.replied();
        });
        return;
    case Request::Kind::RemoveApplication:
        m_queue.post([this, request, reply] { removeOnQueue(request, reply); });
        return;
    case Request::Kind::MeasureOtherUserHomes:
        if (caller == 0) {
            // Root gains nothing here; refused without touching the idle period.
            reply(QJsonObject{{Wire::Key::status, QLatin1String(Wire::Status::rejected)},
                              {Wire::Key::protocolVersion, Wire::protocolVersion}});
            return;
        }
        m_queue.post([this, caller, reply] { measureOnQueue(caller, reply); });
        return;
    }
}

void Service::removeOnQueue(const Request& request, const Reply& reply)
{
    m_idle.requestStarted();
    // A repeated request gets the first answer instead of a second removal. The lookup goes by the
    // identifier alone, so a new removal needs a new identifier.
    const auto held = m_completed.constFind(request.requestIdentifier);
    if (held != m_completed.constEnd()) {
        reply(*held);
        m_idle.replied();
        return;
    }
    const QJsonObject answer = m_removal.removeApplication(request.path, request.expectedBundleIdentifier,
                                                           request.protectedResidualPaths, request.requestIdentifier);
    // Kept whatever its status, so a repeat of a removal that failed gets that same failure.
    cache(request.requestIdentifier, answer);
    reply(answer);
    m_idle.replied();
}

void Service::cache(const QString& identifier, const QJsonObject& reply)
{
    // A malformed identifier is answered but not remembered, which also keeps the keys at 36
    // characters.
    if (!TargetValidation::isRequestIdentifier(identifier))
        return;
    m_completed.insert(identifier, reply);
    m_completedOrder.push_back(identifier);
    // The order list and the hash hold the same identifiers, once each, because removeOnQueue gets
    // here only for one not held yet. With 128 held, the next makes 129 and the oldest goes;
    // repeating that oldest request would then run its removal again.
    while (m_completedOrder.size() > std::size_t(completedLimit)) {
        m_completed.remove(m_completedOrder.front());
        m_completedOrder.pop_front();
    }
}

void Service::measureOnQueue(uid_t caller, const Reply& reply)
{
    m_idle.requestStarted();
    const auto now = m_idle.now();
    const auto cached = m_measured.find(caller);
    // Kept per caller, since each caller's own home is left out of the total. The age counts from
    // when the answer was stored, not from the start of the walk: 59 seconds later it is still
    // served, at 60 a new walk begins.
    if (cached != m_measured.end() && now - cached->second.first < measurementFreshness) {
        reply(cached->second.second);
        m_idle.replied();
        return;
    }
    // A walk for this caller already queued or running answers this one too.
    auto [waiting, first] = m_measuring.try_emplace(caller);
    waiting->second.push_back(reply);
    // Only the call that created the entry posts a walk; later ones have just joined its list.
    if (!first)
        return;
    m_idle.measurementStarted();
    m_measureQueue.post([this, caller] {
        const auto started = std::chrono::steady_clock::now();
        // Runs on m_measureQueue, so it must not touch the caches or the waiting list; whatever it
        // learns travels back in the task posted below.
        const MeasureResult result = m_measure(caller);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        const bool failed = result.measurement.exhausted;
        QJsonObject answer;
        if (failed) {
            // Out of descriptors, not unreadable: a wrong total, answered as no total and not
            // kept, so the next request walks again.
            Log::error(QStringLiteral("Measurement of other user homes ran out of descriptors count=%1 ms=%2")
                           .arg(result.homes)
                           .arg(qint64(ms.count())));
            answer = {{Wire::Key::status, QLatin1String(Wire::Status::rejected)},
                      {Wire::Key::protocolVersion, Wire::protocolVersion}};
        } else {
            Log::info(QStringLiteral("Measured other user homes count=%1 unreadable=%2 ms=%3")
                          .arg(result.homes)
                          .arg(result.measurement.unreadable)
                          .arg(qint64(ms.count())));
            answer = {
                {Wire::Key::status, QLatin1String(Wire::Status::ok)},
                {Wire::Key::protocolVersion, Wire::protocolVersion},
                {Wire::Key::bytes, qint64(result.measurement.bytes)},
                {Wire::Key::userCount, result.homes},
                {Wire::Key::unreadableCount, qint64(result.measurement.unreadable)},
            };
        }
        m_queue.post([this, caller, answer, failed] {
            if (!failed)
                m_measured[caller] = {m_idle.now(), answer};
            // The list is taken out and its entry erased before anyone is answered, so the next
            // request finds either the fresh cache or, after a failure, no entry, and starts a new
            // walk. Callers who joined while the walk ran, or before this task did, get the same
            // answer.
            std::vector<Reply> replies = std::move(m_measuring[caller]);
            m_measuring.erase(caller);
            m_idle.measurementFinished();
            for (const Reply& r : replies)
                r(answer);
            m_idle.replied();
        });
    });
}

}  // namespace hl::helper
