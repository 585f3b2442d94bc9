// A stand-in for polkit's authority on a test's private bus: it owns the authority's name,
// answers CheckAuthorization from a word in a file (read at every call, so a test can change
// its mind), and records every question as one JSON line.
//   authority <bus address> <answer file> <record file>
// Answers: yes, no, dismissed, error (an error reply), shape (a reply of another shape).
// Prints "ready" once it serves.
// On standard input it takes "hold": the next question is left unanswered, as a prompt nobody
// answers ("holding" is printed at once, "held pid=<pid>" once a question is held; each "hold"
// holds one more question); "release <answer>" then answers the oldest held. "hold-user <uid>"
// holds every question about that user's processes from then on, as prompts nobody answers
// ("holding" at once, nothing per question; given again for another user, both are held);
// "release-all <answer>" answers every held question and holds no user's any more. After a
// minute a held question is answered "no" anyway, so a failing test never waits on it for ever.
// "answer-user <uid> <ms> <answer>" answers every later question about that user's processes
// with <answer> after <ms>, as an agent of the user's own that answers each prompt that fast
// ("answering" at once). "busy <ms>" makes every later question take that long to be looked at,
// one after another, as polkit's own work on each does ("busy" at once).
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include <unistd.h>

namespace {

class Authority : public QDBusVirtualObject {
public:
    Authority(QString answerFile, QString recordFile) : m_answerFile(std::move(answerFile)), m_recordFile(std::move(recordFile)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.PolicyKit1.Authority"))
            return false;
        if (message.member() == QLatin1String("CancelCheckAuthorization")) {
            record(QJsonObject{{QStringLiteral("cancelled"), message.arguments().value(0).toString()}});
            connection.send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("CheckAuthorization"))
            return false;
        if (m_busyMs > 0)
            QThread::msleep(m_busyMs);
        QJsonObject asked{{QStringLiteral("signature"), message.signature()}};
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() == 5) {
            const QDBusArgument subject = arguments[0].value<QDBusArgument>();
            QString kind;
            QVariantMap details;
            subject.beginStructure();
            subject >> kind >> details;
            subject.endStructure();
            asked.insert(QStringLiteral("kind"), kind);
            asked.insert(QStringLiteral("pid"), qint64(details.value(QStringLiteral("pid")).toUInt()));
            asked.insert(QStringLiteral("start-time"), QString::number(details.value(QStringLiteral("start-time")).toULongLong()));
            asked.insert(QStringLiteral("uid"), details.value(QStringLiteral("uid")).toInt());
            asked.insert(QStringLiteral("action"), arguments[1].toString());
            asked.insert(QStringLiteral("flags"), qint64(arguments[3].toUInt()));
            asked.insert(QStringLiteral("cancellation"), arguments[4].toString());
        }
        record(asked);

        const int uid = asked.value(QStringLiteral("uid")).toInt(-1);
        if (const auto agent = m_agents.find(uid); agent != m_agents.end()) {
            const int ms = agent->second.first;
            const QByteArray word = agent->second.second;
            if (ms == 0)
                answer(message, connection, word);
            else
                QTimer::singleShot(ms, [message, connection, word] { answer(message, connection, word); });
            return true;
        }
        if (m_heldUsers.count(uid)) {
            m_held.push_back({message, connection});
            QTimer::singleShot(60000, [this] { release("no"); });
            return true;
        }
        if (m_holdNext > 0) {
            --m_holdNext;
            m_held.push_back({message, connection});
            QTimer::singleShot(60000, [this] { release("no"); });
            std::printf("held pid=%lld\n", static_cast<long long>(asked.value(QStringLiteral("pid")).toInteger()));
            std::fflush(stdout);
            return true;
        }
        QFile file(m_answerFile);
        answer(message, connection, file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("no"));
        return true;
    }

    void command(const QByteArray& line)
    {
        if (line == "hold") {
            ++m_holdNext;
            std::printf("holding\n");
            std::fflush(stdout);
        } else if (line.startsWith("hold-user ")) {
            m_heldUsers.insert(line.mid(10).toInt());
            std::printf("holding\n");
            std::fflush(stdout);
        } else if (line.startsWith("answer-user ")) {
            const QList<QByteArray> words = line.mid(12).split(' ');
            if (words.size() == 3)
                m_agents[words[0].toInt()] = {words[1].toInt(), words[2]};
            std::printf("answering\n");
            std::fflush(stdout);
        } else if (line.startsWith("busy ")) {
            m_busyMs = line.mid(5).toInt();
            std::printf("busy\n");
            std::fflush(stdout);
        } else if (line.startsWith("release-all ")) {
            m_heldUsers.clear();
            while (!m_held.isEmpty())
                release(line.mid(12));
        } else if (line.startsWith("release ")) {
            release(line.mid(8));
        }
    }

private:
    struct Held {
        QDBusMessage message;
        QDBusConnection connection;
    };

    void release(const QByteArray& word)
    {
        if (m_held.isEmpty())
            return;
        const Held held = m_held.takeFirst();
        answer(held.message, held.connection, word);
    }

    static void answer(const QDBusMessage& message, const QDBusConnection& connection, const QByteArray& word)
    {
        if (word == "error") {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                                     QStringLiteral("The test authority failed.")));
            return;
        }
        if (word == "shape") {
            connection.send(message.createReply(QVariant(true)));
            return;
        }
        QMap<QString, QString> replyDetails;
        if (word == "dismissed")
            replyDetails.insert(QStringLiteral("polkit.dismissed"), QStringLiteral("true"));
        QDBusArgument result;
        result.beginStructure();
        result << (word == "yes") << false << replyDetails;
        result.endStructure();
        connection.send(message.createReply(QVariant::fromValue(result)));
    }

    void record(const QJsonObject& line) const
    {
        QFile file(m_recordFile);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }

    QString m_answerFile;
    QString m_recordFile;
    int m_holdNext = 0;  // questions still to hold
    int m_busyMs = 0;    // taken on each question before it is answered
    std::set<int> m_heldUsers;  // whose every question is held
    std::map<int, std::pair<int, QByteArray>> m_agents;  // user: answered after ms with the word
    QList<Held> m_held;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 64;
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("authority"));
    if (!bus.isConnected())
        return 2;
    Authority authority(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), &authority)
        || !bus.registerService(QStringLiteral("org.freedesktop.PolicyKit1")))
        return 3;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            authority.command(pending.left(end).trimmed());
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
