#include "AppIconProvider.h"

#include "BundleInfo.h"
#include "IcnsEntries.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QUrl>

namespace hl {

namespace {

constexpr qint64 maxIconFileBytes = 32 * 1024 * 1024;
constexpr const char* genericIconName = "application-x-executable";
// The theme the setup installs; asked directly when the desktop's own theme lacks the icon
// (a bare X server, a test run).
constexpr const char* installedTheme = "Adwaita";

// A bundle is a folder with an Info.plist; a name ending in ".app" alone does not make one.
bool isBundle(const QString& path)
{
    return QFileInfo(path + QStringLiteral("/Contents/Info.plist")).isFile();
}

// Pixel data drawn with any alpha at all: a picture the eye can see.
bool isVisible(const QImage& image)
{
    if (image.isNull())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) > 0)
                return true;
    }
    return false;
}

QImage drawnTile(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(size.width() * 0.1, size.height() * 0.1,
                                                                     -size.width() * 0.1, -size.height() * 0.1);
    QPainterPath path;
    path.addRoundedRect(tile, tile.width() * 0.22, tile.height() * 0.22);
    p.fillPath(path, QColor(0x9a, 0xa1, 0xab));
    const QRectF inner = tile.adjusted(tile.width() * 0.28, tile.height() * 0.28, -tile.width() * 0.28, -tile.height() * 0.28);
    QPainterPath mark;
    mark.addRoundedRect(inner, inner.width() * 0.2, inner.height() * 0.2);
    p.fillPath(mark, Qt::white);
    return image;
}

}  // namespace

// Pixmaps, not images: the icon themes are only safe to read on the main thread.
AppIconProvider::AppIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QString AppIconProvider::bundleIconFile(const QString& bundlePath)
{
    const std::optional<QVariantMap> info = BundleInfo::read(bundlePath);
    if (!info)
        return {};
    const QString resources = bundlePath + QStringLiteral("/Contents/Resources/");
    for (const char* key : {"CFBundleIconFile", "CFBundleIconName"}) {
        const std::optional<QString> name = BundleInfo::text(*info, key);
        // A name, never a path: nothing outside the bundle's resources is read.
        if (!name || name->isEmpty() || name->contains(u'/') || *name == QLatin1String("..") || *name == QLatin1String("."))
            continue;
        for (const QString& candidate : {*name, *name + QStringLiteral(".icns"), *name + QStringLiteral(".png")}) {
            // isFile follows a link and answers false for a pipe or a device, which a read would hang on.
            const QFileInfo file(resources + candidate);
            if (file.isFile())
                return file.filePath();
        }
    }
    return {};
}

QImage AppIconProvider::readIconFile(const QString& file, const QSize& wanted)
{
    QFile in(file);
    // Icon files are a few megabytes at most; a larger one is not read onto the main thread.
    if (in.size() > maxIconFileBytes || !in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = in.read(maxIconFileBytes);
    QImage image;
    const QList<Icns::Entry> entries = Icns::entries(data);
    if (!entries.isEmpty()) {
        // Only the one picture drawn is decoded: a modern icon stores each size as a PNG.
        const Icns::Entry& entry = entries[Icns::closest(entries, std::max(wanted.width(), wanted.height()))];
        const QByteArrayView payload = QByteArrayView(data).sliced(entry.offset, entry.length);
        if (payload.startsWith(QByteArrayView("\x89PNG", 4)))
            image = QImage::fromData(payload, "PNG");
        if (image.isNull()) {
            // An older icon's packed pictures need their masks: the image plugin reads the
            // file, one picture after the other (they are small), and the closest is kept.
            QImageReader reader(file, "icns");
            for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
                QImageReader one(file, "icns");
                if (i > 0 && !one.jumpToImage(i))
                    break;
                const QImage candidate = one.read();
                if (candidate.isNull())
                    continue;
                const int side = std::max(candidate.width(), candidate.height());
                const int best = image.isNull() ? 0 : std::max(image.width(), image.height());
                const int target = std::max(wanted.width(), wanted.height());
                if (image.isNull() || (side >= target && (best < target || side < best)) || (side < target && best < target && side > best))
                    image = candidate;
            }
        }
    } else {
        image = QImage::fromData(data);  // a PNG, or any format the image plugins read
    }
    if (image.isNull())
        return {};
    return image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QIcon AppIconProvider::genericApplicationIcon()
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(genericIconName));
    if (!icon.isNull() && isVisible(icon.pixmap(32).toImage()))
        return icon;
    icon = QIcon();
    const QStringList themes = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                         QStringLiteral("icons/") + QString::fromLatin1(installedTheme),
                                                         QStandardPaths::LocateDirectory);
    for (const QString& theme : themes) {
        const QDir dir(theme);
        for (const QString& sizeDir : dir.entryList({QStringLiteral("*x*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString file = dir.filePath(sizeDir + QStringLiteral("/mimetypes/") + QString::fromLatin1(genericIconName) +
                                              QStringLiteral(".png"));
            if (QFileInfo(file).isFile())
                icon.addFile(file);
        }
        if (!icon.isNull())
            return icon;
    }
    for (int side : {16, 32, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(drawnTile(QSize(side, side))));
    return icon;
}

QImage AppIconProvider::iconFor(const QString& path, const QSize& wanted)
{
    const bool bundle = isBundle(path);
    if (bundle) {
        const QString file = bundleIconFile(path);
        if (!file.isEmpty()) {
            const QImage own = readIconFile(file, wanted);
            if (isVisible(own))
                return own;
        }
    }
    QImage image;
    // A bundle without an icon of its own, or an application no longer there, is an
    // application all the same, not a folder or a missing file.
    const bool application = bundle || path.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
    if (!application) {
        // The widgets' provider knows the desktop's style; without a widgets application
        // (tests, tools) the theme-only provider answers.
        const QFileInfo info(path);
        QIcon icon;
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            icon = QFileIconProvider().icon(info);
        else
            icon = QAbstractFileIconProvider().icon(info);
        if (!icon.isNull())
            image = icon.pixmap(wanted).toImage();
    }
    if (!isVisible(image))
        image = genericApplicationIcon().pixmap(wanted).toImage();
    if (!isVisible(image))
        image = drawnTile(wanted);
    if (image.size() != wanted)
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QPixmap AppIconProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(64, 64);
    // A changed bundle (an update that brings a new icon) gets a new key.
    const QFileInfo info(path);
    const QString key = path + u'\n' + QString::number(wanted.width()) + u'x' + QString::number(wanted.height()) + u'\n' +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    QImage image;
    if (const QImage* cached = m_cache.object(key))
        image = *cached;
    else {
        image = iconFor(path, wanted);
        m_cache.insert(key, new QImage(image));
    }
    if (size)
        *size = image.size();
    return QPixmap::fromImage(image);
}

}  // namespace hl
