// polkit's CheckAuthorization over Qt D-Bus, called from the helper's authorization threads.
#include "helper/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMap>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

namespace hl::helper {

namespace {

constexpr char service[] = "org.freedesktop.PolicyKit1";
constexpr char path[] = "/org/freedesktop/PolicyKit1/Authority";
constexpr char interface[] = "org.freedesktop.PolicyKit1.Authority";
// CheckAuthorizationFlags: the administrator may be asked for the password.
constexpr quint32 allowUserInteraction = 1;

// polkit's subject: (kind s, details a{sv}).
struct SubjectArgument {
    QString kind;
    QVariantMap details;
};

// The begin and end calls make the two fields travel as one D-Bus structure, (sa{sv}), instead of
// two separate arguments. The order written here is the order polkit reads.
QDBusArgument& operator<<(QDBusArgument& out, const SubjectArgument& subject)
{
    out.beginStructure();
    out << subject.kind << subject.details;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SubjectArgument& subject)
{
    in.beginStructure();
    in >> subject.kind >> subject.details;
    in.endStructure();
    return in;
}

// Qt can only marshal these two types once they are registered, so the constructor calls this
// before a check can build its message. The once flag lets several PolkitAuthority objects share
// one registration.
void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<SubjectArgument>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
    });
}

Authorization unavailable(const QString& name, const QString& message)
{
    Authorization result;
    result.answer = Authorization::Answer::unavailable;
    result.errorName = name;
    result.errorMessage = message;
    return result;
}

}  // namespace

QString Authorization::text() const
{
    // There is no default case, so a compiler can warn when an answer is added and not handled
    // here.
    switch (answer) {
    case Answer::authorized: return QStringLiteral("authorized");
    case Answer::notAuthorized: return QStringLiteral("not-authorized");
    case Answer::dismissed: return QStringLiteral("dismissed");
    case Answer::unavailable: break;
    }
    return QStringLiteral("unavailable");
}

// Narrows the reply down step by step: an error reply first, because it brings its own name and
// message, then the signature, then the argument itself. Nothing is read out of the structure
// until its shape is known, and each early way out gives unavailable, which does not allow the
// action.
Authorization decodeCheckReply(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return unavailable(reply.errorName(), reply.errorMessage());
    const QString shape = QStringLiteral("The authority answered in another shape.");
    // The outer parentheses matter: the reply is one structure holding three values, not three
    // arguments.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("(bba{ss})"))
        return unavailable(QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"), shape);
    const QList<QVariant> arguments = reply.arguments();
    // Qt hands over a structure it has not been told how to convert as a QDBusArgument inside the
    // QVariant, and that is what gets unpacked below.
    if (arguments.size() != 1 || arguments.first().userType() != qMetaTypeId<QDBusArgument>())
        return unavailable(QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"), shape);
    const QDBusArgument result = arguments.first().value<QDBusArgument>();
    bool isAuthorized = false;
    bool isChallenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> isAuthorized >> isChallenge >> details;
    result.endStructure();
    Authorization decided;
    // The first value alone authorizes. The details only tell two refusals apart: (false, true,
    // {}) is notAuthorized, and the same reply with polkit.dismissed set to "true" is dismissed.
    // The challenge flag is read to keep the position in the structure and has no influence.
    if (isAuthorized)
        decided.answer = Authorization::Answer::authorized;
    else if (details.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true"))
        decided.answer = Authorization::Answer::dismissed;
    else
        decided.answer = Authorization::Answer::notAuthorized;
    return decided;
}

struct PolkitAuthority::Impl {
    QString address;
    std::chrono::milliseconds timeout;
    // Checks of different callers run at once on the one connection; only taking it, or
    // making a new one when the bus went away, is done one thread at a time.
    std::mutex mutex;
    // Empty while no connection is held. It is set only after a connection succeeded, so both the
    // reuse below and the destructor can rely on it naming something to close.
    QString connectionName;
    int generation = 0;

    // Gives the caller its own handle of the shared connection, or fills failure and returns
    // nothing. The lock ends with this method, so the long wait for polkit in check does not hold
    // up other callers.
    std::optional<QDBusConnection> connection(Authorization* failure)
    {
        std::lock_guard lock(mutex);
        if (!connectionName.isEmpty()) {
            QDBusConnection c(connectionName);
            if (c.isConnected())
                return c;
            // The bus went away since: a new connection, under a new name, for this check
            // (a check still waiting on the old one keeps its own handle of it).
            QDBusConnection::disconnectFromBus(connectionName);
            connectionName.clear();
        }
        // Qt keeps connections by name and returns the existing one when a name is used again, so
        // each attempt needs a new name. The counter goes up even when connecting fails: after a
        // failed attempt ending in -1 the next ends in -2.
        const QString name = QStringLiteral("harrowlight-polkit-%1-%2")
                                 .arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
                                 .arg(++generation);
        QDBusConnection c = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                              : QDBusConnection::connectToBus(address, name);
        if (!c.isConnected()) {
            // The error is copied before the name is given up, and the name has to be given up
            // because Qt would otherwise keep the dead connection under it.
            const QDBusError error = c.lastError();
            QDBusConnection::disconnectFromBus(name);
            *failure = unavailable(error.isValid() ? error.name() : QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
                                   error.isValid() ? error.message() : QStringLiteral("The system bus cannot be reached."));
            return std::nullopt;
        }
        connectionName = name;
        return c;
    }
};

PolkitAuthority::PolkitAuthority(QString busAddress, std::chrono::milliseconds timeout) : m_impl(std::make_unique<Impl>())
{
    m_impl->address = std::move(busAddress);
    m_impl->timeout = timeout;
    registerTypes();
}

// Takes no lock, so no check may still be running when the object is destroyed.
PolkitAuthority::~PolkitAuthority()
{
    if (!m_impl->connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_impl->connectionName);
}

// Asks polkit about one process and one action and blocks the calling thread until there is a
// reply or the time is up. A missing bus, an error and a timeout all come back as unavailable, so
// callers have a single result to look at and no exception to expect.
Authorization PolkitAuthority::check(const Subject& subject, const char* action, std::chrono::milliseconds timeout)
{
    Authorization failure;
    std::optional<QDBusConnection> bus = m_impl->connection(&failure);
    if (!bus)
        return failure;
    SubjectArgument who;
    who.kind = QStringLiteral("unix-process");
    // The integer types are part of the protocol, as each value travels in a variant with its own
    // D-Bus type: u for pid, t for start-time, i for uid. The start time keeps a later process
    // that was given the same pid from being taken for this one.
    who.details.insert(QStringLiteral("pid"), QVariant::fromValue(quint32(subject.pid)));
    who.details.insert(QStringLiteral("start-time"), QVariant::fromValue(quint64(subject.startTime)));
    who.details.insert(QStringLiteral("uid"), QVariant::fromValue(qint32(subject.uid)));
    // Fresh for each check, so that cancelling one question leaves those of other threads alone.
    const QString cancellation = QStringLiteral("harrowlight-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path), QLatin1String(interface),
                                                       QStringLiteral("CheckAuthorization"));
    call << QVariant::fromValue(who) << QString::fromLatin1(action) << QVariant::fromValue(QMap<QString, QString>())
         << QVariant::fromValue(allowUserInteraction) << cancellation;
    // Never auto-started by the caller's wish: the bus starts polkitd for the system anyway.
    const auto wait = std::clamp(std::min(timeout, m_impl->timeout), std::chrono::milliseconds(1),
                                 std::chrono::milliseconds(std::numeric_limits<int>::max()));
    // The shorter of the two limits applies: the default argument with a construction time-out of
    // five minutes waits 300000 ms. Zero and negative limits become 1 ms, because Qt takes -1 as
    // its own default time-out, and the upper bound keeps the conversion to int from overflowing.
    const QDBusMessage reply = bus->call(call, QDBus::Block, int(wait.count()));
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        // Out of time (the prompt left open): the authority is told to drop the question.
        QDBusMessage cancel = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                             QLatin1String(interface), QStringLiteral("CancelCheckAuthorization"));
        cancel << cancellation;
        // What this call returns is not looked at. The answer is still decoded from the first
        // reply, whose NoReply error becomes unavailable.
        bus->call(cancel, QDBus::Block, 5000);
    }
    return decodeCheckReply(reply);
}

}  // namespace hl::helper
