// The root helper's client: health check with one recovery per process, removal and
// measurement requests, reply checks and the events of each step.
#include "PrivilegedUninstallService.h"

#include "HelperConnection.h"
#include "HelperReadiness.h"
#include "core/DiagnosticLog.h"
#include "platform/HelperWire.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <climits>
#include <cmath>

namespace hl {

namespace Wire = platform::HelperWire;

namespace {

// A whole non-negative number of at most `maximum`; anything else is a mistyped value.
std::optional<qint64> countValue(const QJsonValue& value, qint64 maximum)
{
    // toInteger gives its default, -1, for a fraction or a number outside qint64, so 3.5 is
    // refused by the same test as a negative number. With a maximum of INT_MAX, 2147483648 is
    // refused too, not cut down.
    if (!value.isDouble())
        return std::nullopt;
    const qint64 integer = value.toInteger(-1);
    if (integer < 0 || integer > maximum)
        return std::nullopt;
    return integer;
}

// A missing, mistyped, negative or oversized number all read as 0, so a caller cannot tell them
// from a real 0. The INT_MAX limit keeps the cast from losing digits.
int countOr0(const QJsonObject& object, const char* key)
{
    return static_cast<int>(countValue(object.value(QLatin1String(key)), INT_MAX).value_or(0));
}

// Empty optional for a missing key or a value that is not a string; an empty string is still
// returned as a value.
std::optional<QString> textValue(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A failure in the form the events carry it.
struct CallError {
    QString domain;
    qint64 code = 0;
    QString message;
    bool mismatch = false;  // the helper speaks another protocol version
};

// The enum's own number becomes the error code in the events, so reordering the enumerators would
// change what is logged.
CallError clientError(PrivilegedUninstallClientError error)
{
    return {privilegedClientErrorDomain, static_cast<qint64>(error), errorDescription(error), false};
}

// Sets the flag that callers use to report updateRequired instead of unavailable; errors from
// clientError leave it false.
CallError mismatchError()
{
    return {QStringLiteral("PrivilegedHelperProtocolError"), 0,
            QStringLiteral("Privileged helper speaks another protocol version."), true};
}

// Takes the metadata by value, so a call site can pass a braced list, or {} for none, and get it
// back with the error's fields added.
DiagnosticMetadata withError(DiagnosticMetadata metadata, const CallError& error)
{
    addErrorMetadata(metadata, error.domain, error.code, error.message);
    return metadata;
}

void logEvent(DiagnosticLevel level, DiagnosticCategory category, const QString& event, const DiagnosticMetadata& metadata = {})
{
    DiagnosticLog::record(level, category, event, metadata);
}

// Meant for a readiness other than ready, which callers test first; ready would fall into the
// default and come out as unavailable.
PrivilegedHelperIssue issueOf(PrivilegedHelperReadiness readiness)
{
    switch (readiness) {
    case PrivilegedHelperReadiness::approvalRequired: return PrivilegedHelperIssue::approvalRequired;
    case PrivilegedHelperReadiness::applicationLocationRequired: return PrivilegedHelperIssue::applicationLocationRequired;
    default: return PrivilegedHelperIssue::unavailable;
    }
}

// The unavailable case leaves the switch for the return below it, which also gives the function a
// result for a value outside the enumeration.
PrivilegedHelperRemovalResult removalResultOf(PrivilegedHelperIssue issue)
{
    using Kind = PrivilegedHelperRemovalResult::Kind;
    switch (issue) {
    case PrivilegedHelperIssue::approvalRequired: return PrivilegedHelperRemovalResult::of(Kind::approvalRequired);
    case PrivilegedHelperIssue::applicationLocationRequired: return PrivilegedHelperRemovalResult::of(Kind::applicationLocationRequired);
    case PrivilegedHelperIssue::updateRequired: return PrivilegedHelperRemovalResult::of(Kind::updateRequired);
    case PrivilegedHelperIssue::unavailable: break;
    }
    return PrivilegedHelperRemovalResult::of(Kind::unavailable);
}

// Changes nothing but the issue in a default result; sendMeasurement is where `measured` is set to
// true.
OtherUserHomesResult unmeasured(PrivilegedHelperIssue issue)
{
    OtherUserHomesResult result;
    result.issue = issue;
    return result;
}

QString decimalOrNone(const std::optional<qint64>& value) { return value ? QString::number(*value) : QStringLiteral("none"); }

}  // namespace

// Gives the text used on the wire, which privilegedRemovalStatusFromRaw searches for the way back.
// The failed case shares the final return, so a value outside the enumeration also reads as
// failed.
QString rawValue(PrivilegedRemovalStatus value)
{
    switch (value) {
    case PrivilegedRemovalStatus::removed: return QString::fromLatin1(Wire::Status::removed);
    case PrivilegedRemovalStatus::alreadyAbsent: return QString::fromLatin1(Wire::Status::alreadyAbsent);
    case PrivilegedRemovalStatus::partial: return QString::fromLatin1(Wire::Status::partial);
    case PrivilegedRemovalStatus::rejected: return QString::fromLatin1(Wire::Status::rejected);
    case PrivilegedRemovalStatus::failed: break;
    }
    return QString::fromLatin1(Wire::Status::failed);
}

// Inverts rawValue by trying the statuses in turn, so the spellings stay in one place. A new
// status has to be added to this list as well, or its text will not be recognised. The comparison
// is case-sensitive.
std::optional<PrivilegedRemovalStatus> privilegedRemovalStatusFromRaw(const QString& text)
{
    for (auto status : {PrivilegedRemovalStatus::removed, PrivilegedRemovalStatus::alreadyAbsent, PrivilegedRemovalStatus::partial,
                        PrivilegedRemovalStatus::rejected, PrivilegedRemovalStatus::failed})
        if (rawValue(status) == text)
            return status;
    return std::nullopt;
}

QString errorDescription(PrivilegedUninstallClientError error)
{
    switch (error) {
    case PrivilegedUninstallClientError::interrupted: return QStringLiteral("Privileged helper connection was interrupted.");
    case PrivilegedUninstallClientError::invalidated: return QStringLiteral("Privileged helper connection was invalidated.");
    case PrivilegedUninstallClientError::invalidProxy: return QStringLiteral("Privileged helper returned an invalid proxy.");
    case PrivilegedUninstallClientError::invalidResponse: return QStringLiteral("Privileged helper returned a mismatched response.");
    case PrivilegedUninstallClientError::timeout: break;
    }
    return QStringLiteral("Privileged helper request timed out.");
}

// Never fails as a whole: fields that are missing or mistyped fall back to a neutral value, and
// finishRemoval then decides whether the reply can be used. A status text that is not known
// becomes failed, so an unexpected answer is not taken for a removal.
PrivilegedRemovalReply PrivilegedRemovalReply::parse(const QJsonObject& object)
{
    PrivilegedRemovalReply reply;
    if (const auto status = textValue(object, Wire::Key::status))
        reply.status = privilegedRemovalStatusFromRaw(*status).value_or(PrivilegedRemovalStatus::failed);
    reply.requestIdentifier = textValue(object, Wire::Key::requestId).value_or(QString());
    reply.errorDomain = textValue(object, Wire::Key::errorDomain);
    const QJsonValue code = object.value(QLatin1String(Wire::Key::errorCode));
    // Accepts whole numbers, negative ones included, unlike countValue, since error codes may be
    // below zero. A code such as 2.5 leaves errorCode unset.
    if (code.isDouble() && std::trunc(code.toDouble()) == code.toDouble())
        reply.errorCode = code.toInteger();
    reply.protocolVersion = countOr0(object, Wire::Key::protocolVersion);
    reply.protectedRemovedCount = countOr0(object, Wire::Key::protectedRemovedCount);
    reply.protectedAlreadyAbsentCount = countOr0(object, Wire::Key::protectedAbsentCount);
    reply.protectedFailedCount = countOr0(object, Wire::Key::protectedFailedCount);
    return reply;
}

OtherUserHomesReply OtherUserHomesReply::parse(const QJsonObject& object)
{
    OtherUserHomesReply reply;
    // A missing or non-string status is an empty optional, which never equals the text, so success
    // needs the explicit ok.
    reply.succeeded = textValue(object, Wire::Key::status) == QString::fromLatin1(Wire::Status::ok);
    // The byte total may use the whole qint64 range, while the counts below stop at INT_MAX.
    reply.bytes = countValue(object.value(QLatin1String(Wire::Key::bytes)), std::numeric_limits<qint64>::max()).value_or(0);
    reply.userCount = countOr0(object, Wire::Key::userCount);
    reply.unreadableCount = countOr0(object, Wire::Key::unreadableCount);
    reply.protocolVersion = countOr0(object, Wire::Key::protocolVersion);
    return reply;
}

// Lives on the service's thread: every step below runs there, one at a time, and waits
// (sockets, timers, the service manager on the worker pool) without holding the thread.
class PrivilegedUninstallService::Engine : public QObject {
public:
    explicit Engine(Configuration configuration) : m_configuration(std::move(configuration))
    {
        // Registering waits for an administrator prompt; those waits stay off the global pool.
        m_pool.setMaxThreadCount(4);
    }

    // Tasks on the pool capture `this` and read m_configuration, so they must end before the
    // members are destroyed.
    ~Engine() override { m_pool.waitForDone(); }

    const Configuration& configuration() const { return m_configuration; }

    // Blocks while the service manager and possibly a ping are consulted. The engine's own steps
    // therefore call it through onWorker, never directly on the service's thread.
    PrivilegedHelperReadiness readiness(bool registerIfNeeded)
    {
        return readinessOf(*m_configuration.serviceManager, m_configuration.bundlePath, m_configuration.systemRoot,
                           registerIfNeeded, [this](QString* why) { return liveHelperAnswers(why); });
    }

    // Blocking, on a worker thread: the socket passes the client's checks and a ping answers
    // our protocol version.
    bool liveHelperAnswers(QString* why) const
    {
        // The socket is checked before anything is sent to it; a non-empty text is the reason for
        // refusing and is handed back through `why`.
        const QString problem = HelperConnection::endpointProblem(endpoint());
        if (!problem.isEmpty()) {
            *why = problem;
            return false;
        }
        // The pool thread runs no event loop, yet the connection reports through a callback. This
        // local loop drives it, and the callback ends the loop whether the ping was answered or
        // failed.
        QEventLoop loop;
        std::optional<QString> answered;
        HelperConnection::start(endpoint(), {{QLatin1String(Wire::Key::method), QLatin1String(Wire::Method::ping)}},
                                m_configuration.pingTimeout, [&](const HelperConnection::Outcome& outcome) {
                                    if (const auto* error = std::get_if<PrivilegedUninstallClientError>(&outcome))
                                        *why = errorDescription(*error);
                                    else
                                        answered = std::get<QJsonObject>(outcome).value(QLatin1String(Wire::Key::reply)).toString();
                                    loop.quit();
                                });
        loop.exec();
        // The call deletes itself later; this thread has no loop of its own to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // `answered` is empty after a connection error, whose text is already in `why`. A reply
        // with another text gets its own explanation here; both cases return false below.
        if (answered && *answered != QLatin1String(Wire::pingReply))
            *why = QStringLiteral("the helper answered protocol ") + *answered;
        return answered == QLatin1String(Wire::pingReply);
    }

    using RemovalDone = std::function<void(const PrivilegedHelperRemovalResult&)>;
    using MeasureDone = std::function<void(const OtherUserHomesResult&)>;
    using CheckDone = std::function<void(const std::optional<CallError>&)>;

    // Chains readiness, a health check, at most one recovery and the request itself. Each branch
    // ends in one call of `done`, on the service's thread. The lambdas copy what they need,
    // because this function returns long before they run.
    void removeApplication(const QString& path, const QString& identifier, const QStringList& residuals, RemovalDone done)
    {
        // Passing true allows the service to be registered as part of the readiness check, which
        // can wait for an administrator; hence the worker pool.
        onWorker([this] { return readiness(true); }, [=, this](PrivilegedHelperReadiness readiness) {
            if (readiness != PrivilegedHelperReadiness::ready) {
                done(removalResultOf(issueOf(readiness)));
                return;
            }
            // This one identifier ties the attempt together: it is sent with the request, sent
            // again unchanged after a timeout, compared with the reply and written to the events.
            const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
            logEvent(DiagnosticLevel::Info, DiagnosticCategory::Uninstall, QStringLiteral("privileged_app_removal_requested"),
                {{QStringLiteral("request_id"), requestId},
                 {QStringLiteral("bundle_id"), identifier},
                 {QStringLiteral("target_name"), QFileInfo(path).fileName()},
                 {QStringLiteral("protected_count"), QString::number(residuals.size())}});
            // Built once, before the health check, so the direct path and the path after a
            // recovery send the same request.
            QJsonObject request{{QLatin1String(Wire::Key::method), QLatin1String(Wire::Method::removeApplication)},
                                {QLatin1String(Wire::Key::path), path},
                                {QLatin1String(Wire::Key::expectedBundleIdentifier), identifier},
                                {QLatin1String(Wire::Key::protectedResidualPaths), QJsonArray::fromStringList(residuals)},
                                {QLatin1String(Wire::Key::requestIdentifier), requestId}};
            // Nothing is removed until a ping has shown that the helper speaks this protocol
            // version.
            ensureCompatibleHelper([=, this](const std::optional<CallError>& failure) {
                if (!failure) {
                    sendRemoval(request, requestId, done);
                    return;
                }
                logEvent(DiagnosticLevel::Error, DiagnosticCategory::Uninstall, QStringLiteral("privileged_helper_health_check_failed"),
                    withError({}, *failure));
                recoverServiceAfterUpgrade([=, this](PrivilegedHelperReadiness recovered) {
                    if (recovered != PrivilegedHelperReadiness::ready) {
                        // When recovery ends in unavailable, the first failure says more. For
                        // example, a second mismatch after the recovery has been used gets
                        // unavailable at once and is reported as updateRequired. Approval or
                        // location problems found by the recovery take precedence over the first
                        // failure.
                        done(removalResultOf(recovered == PrivilegedHelperReadiness::unavailable
                                                 ? (failure->mismatch ? PrivilegedHelperIssue::updateRequired : PrivilegedHelperIssue::unavailable)
                                                 : issueOf(recovered)));
                        return;
                    }
                    // A service that was just registered may need a moment before it answers, so
                    // this check repeats the ping instead of giving up on the first failure.
                    waitForCompatibleHelper(0, [=, this](const std::optional<CallError>& again) {
                        if (!again) {
                            sendRemoval(request, requestId, done);
                            return;
                        }
                        logEvent(DiagnosticLevel::Error, DiagnosticCategory::Uninstall,
                            QStringLiteral("privileged_helper_recovery_health_check_failed"), withError({}, *again));
                        // Uses the last ping's failure, not the one from before the recovery: a
                        // helper that still answers with another version gives updateRequired, one
                        // that does not answer gives unavailable.
                        done(removalResultOf(again->mismatch ? PrivilegedHelperIssue::updateRequired : PrivilegedHelperIssue::unavailable));
                    });
                });
            });
        });
    }

    // Takes the same route as removeApplication, with one difference: when registerIfNeeded is
    // false, the service is neither registered nor recovered, so a failed health check ends the
    // call. That lets a caller ask for the figure without changing the service's registration.
    void measureOtherUserHomes(bool registerIfNeeded, MeasureDone done)
    {
        onWorker([this, registerIfNeeded] { return readiness(registerIfNeeded); }, [=, this](PrivilegedHelperReadiness readiness) {
            if (readiness != PrivilegedHelperReadiness::ready) {
                done(unmeasured(issueOf(readiness)));
                return;
            }
            ensureCompatibleHelper([=, this](const std::optional<CallError>& failure) {
                if (!failure) {
                    sendMeasurement(done);
                    return;
                }
                // The issue reported when no recovery is made, or when recovery brings nothing
                // more specific than unavailable.
                const PrivilegedHelperIssue plain = failure->mismatch ? PrivilegedHelperIssue::updateRequired : PrivilegedHelperIssue::unavailable;
                if (!registerIfNeeded) {
                    done(unmeasured(plain));
                    return;
                }
                // Shares the single recovery with removeApplication: whichever call needs it first
                // uses it up for both.
                recoverServiceAfterUpgrade([=, this](PrivilegedHelperReadiness recovered) {
                    if (recovered != PrivilegedHelperReadiness::ready) {
                        done(unmeasured(recovered == PrivilegedHelperReadiness::unavailable ? plain : issueOf(recovered)));
                        return;
                    }
                    waitForCompatibleHelper(0, [=, this](const std::optional<CallError>& again) {
                        if (!again)
                            sendMeasurement(done);
                        else
                            done(unmeasured(again->mismatch ? PrivilegedHelperIssue::updateRequired : PrivilegedHelperIssue::unavailable));
                    });
                });
            });
        });
    }

private:
    // Built from the configuration at each call. Nothing changes the configuration after
    // construction, so both the service's thread and the pool's threads may read it without a
    // lock.
    HelperConnection::Endpoint endpoint() const
    {
        return {m_configuration.socketPath, m_configuration.socketOwnerUid, m_configuration.peerUid};
    }

    // Runs `work` on the pool and `then` with its result back on this thread.
    template <typename Work, typename Then>
    void onWorker(Work work, Then then)
    {
        // Naming `this` as the context makes the continuation run on the engine's thread rather
        // than on the pool. The steps rely on that: m_attemptedUpgradeRecovery has no lock. `work`
        // must return the value that `then` takes.
        QtConcurrent::run(&m_pool, std::move(work)).then(this, std::move(then));
    }

    // Sends one ping and calls `done` with an empty optional when the version matches, otherwise
    // with the failure. It does not retry; waitForCompatibleHelper adds that.
    void ensureCompatibleHelper(CheckDone done)
    {
        HelperConnection::start(endpoint(), {{QLatin1String(Wire::Key::method), QLatin1String(Wire::Method::ping)}},
                                m_configuration.pingTimeout, [done](const HelperConnection::Outcome& outcome) {
                                    if (const auto* error = std::get_if<PrivilegedUninstallClientError>(&outcome)) {
                                        done(clientError(*error));
                                        return;
                                    }
                                    const QJsonValue reply = std::get<QJsonObject>(outcome).value(QLatin1String(Wire::Key::reply));
                                    // An answer without a text reply is a broken helper, not an
                                    // old one, so it does not set the mismatch flag and will be
                                    // reported as unavailable.
                                    if (!reply.isString()) {
                                        done(clientError(PrivilegedUninstallClientError::invalidProxy));
                                        return;
                                    }
                                    // The ping carries the version as text, so the number is
                                    // converted and the strings are compared exactly.
                                    const QString expected = QString::number(Wire::protocolVersion);
                                    if (reply.toString() != expected) {
                                        logEvent(DiagnosticLevel::Error, DiagnosticCategory::Uninstall,
                                            QStringLiteral("privileged_helper_protocol_mismatch"),
                                            {{QStringLiteral("expected"), expected}, {QStringLiteral("actual"), reply.toString()}});
                                        done(mismatchError());
                                        return;
                                    }
                                    done(std::nullopt);
                                });
    }

    // Up to four pings, 0.25, 0.5 and 0.75 s apart.
    void waitForCompatibleHelper(int attempt, CheckDone done)
    {
        // Attempts count from 0, so attempt 3 is the fourth ping and its failure is the one passed
        // on. A mismatch is retried like a connection error, since the old helper may still answer
        // for a moment after the service is registered again.
        ensureCompatibleHelper([=, this](const std::optional<CallError>& failure) {
            if (!failure || attempt == 3) {
                done(failure);
                return;
            }
            // The wait grows with the attempt: after attempts 0, 1 and 2 it is one, two and three
            // steps, six steps in total besides the pings themselves. With the engine as context,
            // the timer does not fire once the engine is gone.
            QTimer::singleShot(m_configuration.pingBackoffStep * (attempt + 1), this,
                               [=, this] { waitForCompatibleHelper(attempt + 1, done); });
        });
    }

    // An older helper may still be running after the program was updated: take the service
    // back and register it again, once per process.
    void recoverServiceAfterUpgrade(std::function<void(PrivilegedHelperReadiness)> done)
    {
        // A later call gets unavailable at once, even while the first recovery is still running,
        // and falls back to its own earlier failure. Without the flag, a helper that cannot be
        // brought up to date would be registered again at every request.
        if (m_attemptedUpgradeRecovery) {
            done(PrivilegedHelperReadiness::unavailable);
            return;
        }
        // Set before the work starts, so a request handled while the recovery runs on the pool
        // cannot start a second one.
        m_attemptedUpgradeRecovery = true;
        // Copied into the task, which then works on the pool without touching the engine's
        // members.
        auto manager = m_configuration.serviceManager;
        onWorker(
            [manager] {
                using platform::HelperServiceStatus;
                // Reads the state afresh after a failed step: an approval still pending is
                // something the user can act on, so it is preferred to a plain unavailable.
                const auto approvalOr = [&manager] {
                    return manager->state().status == HelperServiceStatus::requiresApproval ? PrivilegedHelperReadiness::approvalRequired
                                                                                           : PrivilegedHelperReadiness::unavailable;
                };
                logEvent(DiagnosticLevel::Notice, DiagnosticCategory::Permission, QStringLiteral("privileged_helper_upgrade_recovery_started"),
                    {{QStringLiteral("status"), manager->state().text()}});
                // Unregistering comes first, so that the registration below starts from a clean
                // state. If it fails, nothing is registered and the old service is left as it is.
                if (const auto error = manager->unregisterService()) {
                    DiagnosticMetadata metadata;
                    addErrorMetadata(metadata, error->domain, error->code, error->message);
                    logEvent(DiagnosticLevel::Error, DiagnosticCategory::Permission, QStringLiteral("privileged_helper_upgrade_unregister_failed"), metadata);
                    return approvalOr();
                }
                if (const auto error = manager->registerService()) {
                    DiagnosticMetadata metadata{{QStringLiteral("status"), manager->state().text()}};
                    addErrorMetadata(metadata, error->domain, error->code, error->message);
                    logEvent(DiagnosticLevel::Error, DiagnosticCategory::Permission, QStringLiteral("privileged_helper_upgrade_register_failed"), metadata);
                    return approvalOr();
                }
                // Registering without an error does not yet mean the service is usable: it may
                // still wait for approval, so the state decides. Even ready is then confirmed by
                // pings in the callers.
                switch (manager->state().status) {
                case HelperServiceStatus::enabled:
                    logEvent(DiagnosticLevel::Info, DiagnosticCategory::Permission, QStringLiteral("privileged_helper_upgrade_recovery_completed"));
                    return PrivilegedHelperReadiness::ready;
                case HelperServiceStatus::requiresApproval:
                    return PrivilegedHelperReadiness::approvalRequired;
                default:
                    return PrivilegedHelperReadiness::unavailable;
                }
            },
            std::move(done));
    }

    // A request that failed: approval pending explains it best, else the helper is unavailable.
    void failedRequestIssue(std::function<void(PrivilegedHelperIssue)> done)
    {
        // The state is read on the pool because asking the service manager can block; `done` comes
        // back on the engine's thread.
        auto manager = m_configuration.serviceManager;
        onWorker([manager] { return manager->state().status; }, [done](platform::HelperServiceStatus status) {
            done(status == platform::HelperServiceStatus::requiresApproval ? PrivilegedHelperIssue::approvalRequired
                                                                           : PrivilegedHelperIssue::unavailable);
        });
    }

    // Sends the request and, after a timeout, sends it once more under the same identifier with
    // its own time limit. Both routes end in finishRemoval.
    void sendRemoval(const QJsonObject& request, const QString& requestId, RemovalDone done)
    {
        HelperConnection::start(endpoint(), request, m_configuration.removalTimeout,
                                [=, this](const HelperConnection::Outcome& outcome) {
                                    const auto* error = std::get_if<PrivilegedUninstallClientError>(&outcome);
                                    // Other connection errors are not retried and go straight to
                                    // finishRemoval, as does a second timeout, so a removal is
                                    // sent at most twice.
                                    if (error && *error == PrivilegedUninstallClientError::timeout) {
                                        // The helper may still be deleting a large bundle. Asking again
                                        // with the same identifier never removes twice: it answers a
                                        // finished request from its cache, after the running one.
                                        logEvent(DiagnosticLevel::Notice, DiagnosticCategory::Uninstall,
                                            QStringLiteral("privileged_app_removal_retried"), {{QStringLiteral("request_id"), requestId}});
                                        HelperConnection::start(endpoint(), request, m_configuration.removalRetryTimeout,
                                                                [=, this](const HelperConnection::Outcome& again) {
                                                                    finishRemoval(again, requestId, done);
                                                                });
                                        return;
                                    }
                                    finishRemoval(outcome, requestId, done);
                                });
    }

    // Turns the final outcome into the caller's result. A connection error and a reply that fails
    // the checks are treated alike: the details go to the log, while the caller gets an issue.
    void finishRemoval(const HelperConnection::Outcome& outcome, const QString& requestId, const RemovalDone& done)
    {
        std::optional<CallError> failure;
        PrivilegedRemovalReply reply;
        if (const auto* error = std::get_if<PrivilegedUninstallClientError>(&outcome)) {
            failure = clientError(*error);
        } else {
            reply = PrivilegedRemovalReply::parse(std::get<QJsonObject>(outcome));
            // A reply counts only if it names this request and this protocol version. A missing
            // identifier was parsed as an empty string and a missing version as 0, so a missing
            // identifier cannot match the generated one.
            if (reply.requestIdentifier != requestId || reply.protocolVersion != Wire::protocolVersion)
                failure = clientError(PrivilegedUninstallClientError::invalidResponse);
        }
        if (failure) {
            logEvent(DiagnosticLevel::Error, DiagnosticCategory::Uninstall, QStringLiteral("privileged_app_removal_connection_failed"),
                withError({{QStringLiteral("request_id"), requestId}}, *failure));
            // The result is delivered later, after the state has been read on the pool, so the
            // function returns here before `done` has been called.
            failedRequestIssue([done](PrivilegedHelperIssue issue) { done(removalResultOf(issue)); });
            return;
        }
        logEvent(DiagnosticLevel::Info, DiagnosticCategory::Uninstall, QStringLiteral("privileged_app_removal_replied"),
            {{QStringLiteral("request_id"), requestId},
             {QStringLiteral("status"), rawValue(reply.status)},
             {QStringLiteral("protected_removed"), QString::number(reply.protectedRemovedCount)},
             {QStringLiteral("protected_failed"), QString::number(reply.protectedFailedCount)},
             {QStringLiteral("error_domain"), reply.errorDomain.value_or(QStringLiteral("none"))},
             {QStringLiteral("error_code"), decimalOrNone(reply.errorCode)}});
        using Kind = PrivilegedHelperRemovalResult::Kind;
        PrivilegedHelperRemovalResult result;
        // A partial removal is also reported as completed; the caller has to look at
        // protectedFailedCount to see what stayed behind. For example, a partial reply with 3
        // removed and 1 failed gives completed with those two counts.
        switch (reply.status) {
        case PrivilegedRemovalStatus::removed:
        case PrivilegedRemovalStatus::partial:
        case PrivilegedRemovalStatus::alreadyAbsent:
            result.kind = Kind::completed;
            result.alreadyAbsent = reply.status == PrivilegedRemovalStatus::alreadyAbsent;
            result.protectedRemovedCount = reply.protectedRemovedCount;
            result.protectedAlreadyAbsentCount = reply.protectedAlreadyAbsentCount;
            result.protectedFailedCount = reply.protectedFailedCount;
            break;
        // The error domain and code of a rejected request appear in the event above but are not
        // copied into the result; the failed case does copy them.
        case PrivilegedRemovalStatus::rejected:
            result.kind = Kind::rejected;
            break;
        case PrivilegedRemovalStatus::failed:
            result.kind = Kind::failed;
            result.errorDomain = reply.errorDomain;
            result.errorCode = reply.errorCode;
            break;
        }
        done(result);
    }

    // Asks for the total of the other users' homes. A timeout is not retried here, unlike in
    // sendRemoval; it is reported through failedRequestIssue like other connection errors.
    void sendMeasurement(MeasureDone done)
    {
        HelperConnection::start(
            endpoint(), {{QLatin1String(Wire::Key::method), QLatin1String(Wire::Method::measureOtherUserHomes)}},
            m_configuration.measurementTimeout, [=, this](const HelperConnection::Outcome& outcome) {
                std::optional<CallError> failure;
                OtherUserHomesReply reply;
                if (const auto* error = std::get_if<PrivilegedUninstallClientError>(&outcome)) {
                    failure = clientError(*error);
                } else {
                    reply = OtherUserHomesReply::parse(std::get<QJsonObject>(outcome));
                    // This request carries no identifier, so the explicit ok and the protocol
                    // version are what the reply is judged by. Without this test, a refused
                    // request would pass for a measured total of 0 bytes.
                    if (!reply.succeeded || reply.protocolVersion != Wire::protocolVersion)
                        failure = clientError(PrivilegedUninstallClientError::invalidResponse);
                }
                if (failure) {
                    logEvent(DiagnosticLevel::Error, DiagnosticCategory::Scan, QStringLiteral("disk_map_other_users_failed"), withError({}, *failure));
                    failedRequestIssue([done](PrivilegedHelperIssue issue) { done(unmeasured(issue)); });
                    return;
                }
                logEvent(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("disk_map_other_users_measured"),
                    {{QStringLiteral("user_count"), QString::number(reply.userCount)},
                     {QStringLiteral("unreadable_count"), QString::number(reply.unreadableCount)}});
                OtherUserHomesResult result;
                // Distinguishes a real total of 0 bytes from a result that was never measured.
                // unreadableCount goes along so that the caller can tell that the total may be
                // incomplete.
                result.measured = true;
                result.bytes = reply.bytes;
                result.userCount = reply.userCount;
                result.unreadableCount = reply.unreadableCount;
                done(result);
            });
    }

    Configuration m_configuration;
    QThreadPool m_pool;
    // Read and written on the engine's thread alone, hence no lock.
    bool m_attemptedUpgradeRecovery = false;
};

struct PrivilegedUninstallService::Impl {
    QThread thread;
    Engine* engine = nullptr;  // lives on `thread`; deleted after it stopped
};

PrivilegedUninstallService::PrivilegedUninstallService() : PrivilegedUninstallService(Configuration()) {}

// Empty fields of the configuration are filled in before the engine gets it, so the engine can use
// the service manager without a null check. The bundle path comes before the manager, which is
// created from it.
PrivilegedUninstallService::PrivilegedUninstallService(Configuration configuration) : m_impl(std::make_unique<Impl>())
{
    if (configuration.socketPath.isEmpty())
        configuration.socketPath = QString::fromLatin1(Wire::defaultSocketPath);
    if (configuration.bundlePath.isEmpty())
        configuration.bundlePath = mainBundlePath();
    if (!configuration.serviceManager)
        configuration.serviceManager = defaultHelperServiceManager(configuration.bundlePath);
    m_impl->thread.setObjectName(QStringLiteral("PrivilegedUninstallService"));
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // The destructor below therefore deletes it by hand.
    m_impl->engine = new Engine(std::move(configuration));
    m_impl->engine->moveToThread(&m_impl->thread);
    m_impl->thread.start();
}

// The order matters: once the loop has ended and the thread has been joined, no step can still be
// running on the engine, and it may be deleted from here. Deleting it then waits for the tasks on
// the pool, so this call can block.
PrivilegedUninstallService::~PrivilegedUninstallService()
{
    m_impl->thread.quit();
    m_impl->thread.wait();
    delete m_impl->engine;
}

// The language makes the first call's initialisation happen once, even if several threads arrive
// together.
PrivilegedUninstallService& PrivilegedUninstallService::shared()
{
    // Never destroyed: a removal may still be waiting on the helper while the program exits,
    // and its thread must not be torn down under it.
    static PrivilegedUninstallService* const instance = new PrivilegedUninstallService();
    return *instance;
}

// The reference points into the engine and is valid as long as this service. It shows the values
// with the defaults filled in.
const PrivilegedUninstallService::Configuration& PrivilegedUninstallService::configuration() const
{
    return m_impl->engine->configuration();
}

// Runs directly on the caller's thread, not on the engine's, and blocks until the answer is known.
// That can take as long as a ping's timeout, or an administrator prompt when registering is
// allowed, so keep it off a thread that must stay responsive.
PrivilegedHelperReadiness PrivilegedUninstallService::readiness(bool registerIfNeeded)
{
    return m_impl->engine->readiness(registerIfNeeded);
}

// Returns at once; the work is queued to the engine's thread and the future receives one result.
// Failures arrive as a kind in that result, not as an exception.
QFuture<PrivilegedHelperRemovalResult> PrivilegedUninstallService::removeApplication(const QString& bundlePath,
                                                                                     const QString& bundleIdentifier,
                                                                                     const QStringList& protectedResiduals)
{
    // Shared because the callback is stored in a std::function, which must be copyable, while a
    // QPromise can only be moved.
    auto promise = std::make_shared<QPromise<PrivilegedHelperRemovalResult>>();
    promise->start();
    QFuture<PrivilegedHelperRemovalResult> future = promise->future();
    // The lambda holds the engine rather than the service. The engine lives until its thread has
    // stopped, so the pointer is valid whenever the queued call runs.
    Engine* engine = m_impl->engine;
    QMetaObject::invokeMethod(
        engine,
        [engine, promise, bundlePath, bundleIdentifier, protectedResiduals] {
            engine->removeApplication(bundlePath, bundleIdentifier, protectedResiduals,
                                      [promise](const PrivilegedHelperRemovalResult& result) {
                                          promise->addResult(result);
                                          promise->finish();
                                      });
        },
        Qt::QueuedConnection);
    return future;
}

// Follows the same pattern as removeApplication. The arguments are captured by value, since the
// queued call runs after this function may have returned.
QFuture<OtherUserHomesResult> PrivilegedUninstallService::measureOtherUserHomes(bool registerIfNeeded)
{
    auto promise = std::make_shared<QPromise<OtherUserHomesResult>>();
    promise->start();
    QFuture<OtherUserHomesResult> future = promise->future();
    Engine* engine = m_impl->engine;
    QMetaObject::invokeMethod(
        engine,
        [engine, promise, registerIfNeeded] {
            engine->measureOtherUserHomes(registerIfNeeded, [promise](const OtherUserHomesResult& result) {
                promise->addResult(result);
                promise->finish();
            });
        },
        Qt::QueuedConnection);
    return future;
}

}  // namespace hl
