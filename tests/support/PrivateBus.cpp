#include "PrivateBus.h"

#include <QFile>
#include <QUuid>

namespace hl::test {

bool startPrivateBus(QProcess& daemon, const QTemporaryDir& dir, QByteArray* address)
{
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // An abstract socket: its name, unlike a socket file's path below the temporary folder,
    // stays within the length an address may have whatever that folder's path is, and nothing
    // is left behind.
    const QByteArray name = "hl-test-bus-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:abstract=" + name + "</listen>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000))
        return false;
    *address = daemon.readLine().trimmed();
    return !address->isEmpty();
}

}  // namespace hl::test
