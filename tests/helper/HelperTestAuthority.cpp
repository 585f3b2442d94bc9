// A stand-in for polkit's authority on a test's private bus: it owns the authority's name,
// answers CheckAuthorization from a word in a file (read at every call, so a test can change
// its mind), and records every question as one JSON line.
//   authority <bus address> <answer file> <record file>
// Answers: yes, no, dismissed, error (an error reply), shape (a reply of another shape).
// Prints "ready" once it serves.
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
#include <QVariantMap>

#include <cstdio>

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

        QFile file(m_answerFile);
        const QByteArray word = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("no");
        if (word == "error") {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                                     QStringLiteral("The test authority failed.")));
            return true;
        }
        if (word == "shape") {
            connection.send(message.createReply(QVariant(true)));
            return true;
        }
        QMap<QString, QString> replyDetails;
        if (word == "dismissed")
            replyDetails.insert(QStringLiteral("polkit.dismissed"), QStringLiteral("true"));
        QDBusArgument result;
        result.beginStructure();
        result << (word == "yes") << false << replyDetails;
        result.endStructure();
        connection.send(message.createReply(QVariant::fromValue(result)));
        return true;
    }

private:
    void record(const QJsonObject& line) const
    {
        QFile file(m_recordFile);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }

    QString m_answerFile;
    QString m_recordFile;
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
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
