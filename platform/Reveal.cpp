/*
 * Turns a path into a file URI, passes it to the file manager over D-Bus, and opens the parent
 * folder if the call fails or there is no session bus. Both outside calls can be replaced through
 * one shared environment, which a mutex guards.
 */
#include "Reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMutex>

namespace hl::platform::Reveal {
namespace {

QMutex g_mutex;
Environment g_environment;

// Returns a copy, so the callbacks run without the lock and may replace the environment
// themselves.
Environment snapshot()
{
    QMutexLocker lock(&g_mutex);
    return g_environment;
}

// A file manager that is not running is usually started by the bus for this call, which can
// take a moment; past this the parent folder is opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

void showItemsOnSessionBus(const QStringList& uris, std::function<void(bool)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Here `done` runs before this function returns, not later from the event loop.
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs));
    // The calling thread needs a running event loop, or `done` is not called.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         const bool accepted = !w->isError();
                         // Not deleted directly, since this runs inside the watcher's own signal.
                         w->deleteLater();
                         done(accepted);
                     });
}

}  // namespace

void reveal(const QString& path)
{
    const Environment environment = snapshot();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString uri = QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded);
    const QUrl parent = QUrl::fromLocalFile(QFileInfo(absolute).absolutePath());
    const OpenUrl openUrl = environment.openUrl ? environment.openUrl : OpenUrl([](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    });
    const ShowItems showItems = environment.showItems ? environment.showItems : ShowItems(showItemsOnSessionBus);
    // Captured by value, because the answer may come after reveal() has returned.
    showItems({uri}, [openUrl, parent](bool accepted) {
        if (!accepted)
            openUrl(parent);
    });
}

Environment setEnvironmentForTesting(Environment environment)
{
    QMutexLocker lock(&g_mutex);
    // After the swap the parameter holds the previous environment.
    std::swap(g_environment, environment);
    return environment;
}

}  // namespace hl::platform::Reveal
