// "image://appicon/<path>": an application's own icon, or the icon the desktop shows for a
// file, at the size asked for; never an empty picture.
#pragma once

#include <QCache>
#include <QIcon>
#include <QImage>
#include <QQuickImageProvider>
#include <QString>

namespace hl {

class AppIconProvider : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "appicon";

    AppIconProvider();
    // `id` is the file's path, percent-encoded.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The image file of a bundle's own icon: the file that Contents/Info.plist names under
    // CFBundleIconFile or CFBundleIconName, in Contents/Resources, as written or with ".icns" or
    // ".png" added. Empty when the bundle names none that exists there as a plain file.
    static QString bundleIconFile(const QString& bundlePath);
    // The picture of an icon file closest to `wanted` (of several sizes, the smallest not
    // smaller than it, else the largest), scaled to `wanted`; null when unreadable or larger
    // than an icon file can be.
    static QImage readIconFile(const QString& file, const QSize& wanted);
    // The generic application icon of the installed icon theme; a drawn tile when the theme
    // has none, so it is never empty.
    static QIcon genericApplicationIcon();
    // What the provider draws for `path` at `wanted`: the bundle's own icon, else the desktop's
    // icon for the file (the generic application icon for a bundle), never a null or clear one.
    static QImage iconFor(const QString& path, const QSize& wanted);

private:
    // Rows are remade as the list scrolls: each icon file is decoded once per size.
    QCache<QString, QImage> m_cache{64};
};

}  // namespace hl
