/*
 * Serves icons to QML as pixmaps, looked up by theme name or by absolute path, and always answers
 * with a pixmap, blank if need be. DesktopIcons registers the provider on its view's engine while
 * the view is being created, so image URLs can then reach requestPixmap().
 */
#include "DesktopIconProvider.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QUrl>

namespace hl {

// Pixmaps, not images: the icon themes are only safe to read on the main thread.
DesktopIconProvider::DesktopIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QPixmap DesktopIconProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QString key = QUrl::fromPercentEncoding(id.toUtf8());
    // A request with a missing or zero side falls back to 64×64: 0×32 becomes 64×64, not 32×32.
    const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(64, 64);
    QIcon icon;
    if (QDir::isAbsolutePath(key)) {
        const QFileInfo info(key);
        // A path that is no regular file, such as a folder, gets the desktop's icon for it.
        // QFileIconProvider belongs to the widgets module, hence the check for a QApplication.
        if (info.isFile())
            icon = QIcon(key);
        else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            icon = QFileIconProvider().icon(info);
        else
            icon = QAbstractFileIconProvider().icon(info);
    } else if (!key.isEmpty()) {
        icon = QIcon::fromTheme(key);
    }
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(wanted);
    if (pixmap.isNull()) {
        pixmap = QPixmap(wanted);
        pixmap.fill(Qt::transparent);
    }
    if (size)
        *size = pixmap.size();
    return pixmap;
}

void DesktopIcons::classBegin()
{
    // The engine takes ownership of the provider, and the check keeps a second DesktopIcons from
    // replacing the one already in use.
    if (QQmlEngine* engine = qmlEngine(this); engine && !engine->imageProvider(QLatin1String(DesktopIconProvider::providerId)))
        engine->addImageProvider(QLatin1String(DesktopIconProvider::providerId), new DesktopIconProvider);
}

}  // namespace hl
