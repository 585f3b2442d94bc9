// The inhibitor locks logind holds, as the performance screen's sleep section lists them.
#include "SleepAssertionProvider.h"

#include "platform/ProcFiles.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QSet>

namespace hl {

// Asks logind over D-Bus for its inhibitor locks and turns the blocking ones on sleep or idle into
// list items. current() makes the call and hands the reply to decode(), which accepts one exact
// shape; items() then filters, names and de-duplicates the locks. Nothing is kept between calls,
// and a failed query ends as an empty list.
QString SleepAssertionItem::id() const
{
    return QString::number(pid) + u'-' + assertionType + u'-' + reason;
}

namespace {

// a(ssssuu), read only when the reply carries exactly that.
std::optional<QList<SleepAssertionProvider::Inhibitor>> decode(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a(ssssuu)")
        || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant value = reply.arguments().first();
    // An array of structures reaches the caller as a QDBusArgument still to be unpacked; a value
    // of another type could not be walked below.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    QList<SleepAssertionProvider::Inhibitor> out;
    argument.beginArray();
    while (!argument.atEnd()) {
        SleepAssertionProvider::Inhibitor lock;
        argument.beginStructure();
        // Each >> consumes the next field, so this order has to follow the signature: four
        // strings, then the two unsigned numbers.
        argument >> lock.what >> lock.who >> lock.why >> lock.mode >> lock.uid >> lock.pid;
        argument.endStructure();
        out.append(lock);
    }
    argument.endArray();
    return out;
}

}  // namespace

QList<SleepAssertionItem> SleepAssertionProvider::items(const QList<Inhibitor>& inhibitors, const QString& procRoot)
{
    QList<SleepAssertionItem> out;
    QSet<QString> seen;
    for (const Inhibitor& lock : inhibitors) {
        // A pid above INT32_MAX would not fit the signed pid_t that the item is built with.
        if (lock.mode != QLatin1String("block") || lock.pid == 0 || lock.pid > uint(INT32_MAX))
            continue;
        // Whole tokens are compared, so "shutdown:sleep:idle" yields both types and
        // "handle-lid-switch" none.
        const QStringList what = lock.what.split(u':', Qt::SkipEmptyParts);
        QStringList types;
        if (what.contains(QLatin1String("sleep")))
            types << QStringLiteral("PreventSystemSleep");
        if (what.contains(QLatin1String("idle")))
            types << QStringLiteral("PreventUserIdleDisplaySleep");
        if (types.isEmpty())
            continue;
        QString name;
        if (const auto stat = platform::ProcFiles::read(QStringLiteral("%1/%2/stat").arg(procRoot).arg(lock.pid), 4096)) {
            if (const auto parsed = platform::ProcFiles::parseStat(*stat))
                name = QString::fromUtf8(parsed->comm);
        }
        // Reached when the holder's stat could not be read or parsed, for instance because the
        // process has ended.
        if (name.isEmpty())
            name = lock.who;
        for (const QString& type : std::as_const(types)) {
            SleepAssertionItem item{pid_t(lock.pid), name, type, lock.why.trimmed().isEmpty() ? type : lock.why.trimmed()};
            // The id leaves out the process name, so two locks of one pid with equal type and
            // reason become one item.
            if (seen.contains(item.id()))
                continue;
            seen.insert(item.id());
            out.append(item);
        }
    }
    return out;
}

QList<SleepAssertionItem> SleepAssertionProvider::current(const Source& source)
{
    QDBusConnection bus = source.bus ? source.bus() : QDBusConnection::systemBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(source.service, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, source.timeoutMs);
    const auto locks = decode(reply);
    return locks ? items(*locks, source.procRoot) : QList<SleepAssertionItem>{};
}

}  // namespace hl
