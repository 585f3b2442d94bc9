// A D-Bus session bus of the test's own, so no test talks to (or starts) the machine's services.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

namespace hl::test {

// Starts dbus-daemon with no service folders, its configuration in `dir`, listening on an
// abstract socket of its own (whatever the temporary folder's path); answers false when it could
// not be started (the test then skips), else its address.
bool startPrivateBus(QProcess& daemon, const QTemporaryDir& dir, QByteArray* address);

}  // namespace hl::test
