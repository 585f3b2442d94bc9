// Application icons: the bundle's own icon file (an icns of several sizes, a png, named with or
// without its extension), and the generic application icon for everything else; never a blank.
#include "features/uninstall/AppIconProvider.h"

#include "TestHome.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace hl;

namespace {

QByteArray png(QColor color, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An icns file as icon tools write them: one png-coded entry per size.
QByteArray icns(const QList<std::pair<const char*, QByteArray>>& entries)
{
    QByteArray body;
    for (const auto& [type, data] : entries) {
        body += QByteArray(type, 4);
        char length[4];
        qToBigEndian<quint32>(quint32(data.size() + 8), length);
        body += QByteArray(length, 4) + data;
    }
    char total[4];
    qToBigEndian<quint32>(quint32(body.size() + 8), total);
    return QByteArray("icns") + QByteArray(total, 4) + body;
}

QByteArray infoPlist(const QString& keys)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>com.example.x</string>") +
            keys + QStringLiteral("</dict></plist>\n"))
        .toUtf8();
}

QString key(const char* name, const char* value)
{
    return QStringLiteral("<key>%1</key><string>%2</string>").arg(QLatin1String(name), QLatin1String(value));
}

QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

bool sameColour(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8 &&
           std::abs(a.alpha() - b.alpha()) < 8;
}

int visiblePixels(const QImage& image)
{
    int n = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                ++n;
    return n;
}

}  // namespace

TEST(AppIconProvider, DrawsTheBundlesOwnIconElseTheGenericApplicationIcon)
{
    test::TestHome home;
    const QByteArray twoSizes = icns({{"icp4", png(Qt::blue, 16)}, {"ic07", png(Qt::red, 128)}});
    home.write(QStringLiteral("Apps/Red.app/Contents/Info.plist"), infoPlist(key("CFBundleIconFile", "AppIcon")));
    home.write(QStringLiteral("Apps/Red.app/Contents/Resources/AppIcon.icns"), twoSizes);
    home.write(QStringLiteral("Apps/Named.app/Contents/Info.plist"), infoPlist(key("CFBundleIconFile", "Shape.icns")));
    home.write(QStringLiteral("Apps/Named.app/Contents/Resources/Shape.icns"), icns({{"ic07", png(Qt::yellow, 128)}}));
    home.write(QStringLiteral("Apps/Green.app/Contents/Info.plist"), infoPlist(key("CFBundleIconName", "Logo")));
    home.write(QStringLiteral("Apps/Green.app/Contents/Resources/Logo.png"), png(Qt::green, 64));
    // An icon file name that is missing: the icon name is tried next.
    home.write(QStringLiteral("Apps/Both.app/Contents/Info.plist"),
               infoPlist(key("CFBundleIconFile", "Gone") + key("CFBundleIconName", "Logo")));
    home.write(QStringLiteral("Apps/Both.app/Contents/Resources/Logo.png"), png(Qt::cyan, 64));
    home.write(QStringLiteral("Apps/Plain.app/Contents/Info.plist"), infoPlist({}));
    // A name that climbs out of the resources is not followed, even to a real picture.
    home.write(QStringLiteral("Apps/outside.png"), png(Qt::magenta, 64));
    home.write(QStringLiteral("Apps/Escape.app/Contents/Info.plist"),
               infoPlist(key("CFBundleIconFile", "../../../outside.png")));
    home.write(QStringLiteral("Apps/Broken.app/Contents/Info.plist"), infoPlist(key("CFBundleIconFile", "AppIcon")));
    home.write(QStringLiteral("Apps/Broken.app/Contents/Resources/AppIcon.icns"), QByteArray("icns\0\0\0\x10garbage!", 16));
    // A pipe where the icon should be: never opened (a read would wait for a writer forever).
    home.write(QStringLiteral("Apps/Pipe.app/Contents/Info.plist"), infoPlist(key("CFBundleIconFile", "AppIcon")));
    home.mkdir(QStringLiteral("Apps/Pipe.app/Contents/Resources"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.file(QStringLiteral("Apps/Pipe.app/Contents/Resources/AppIcon.icns"))).constData(), 0600), 0);

    const QImage generic = AppIconProvider::genericApplicationIcon().pixmap(QSize(76, 76)).toImage();
    ASSERT_GT(visiblePixels(generic), 76 * 76 / 8) << "the installed theme's generic application icon";

    const struct {
        const char* path;
        QColor own;  // invalid: the generic icon
    } cases[] = {
        {"Apps/Red.app", Qt::red},  // the 128 picture of the icns, not the 16 one
        {"Apps/Named.app", Qt::yellow},
        {"Apps/Green.app", Qt::green},
        {"Apps/Both.app", Qt::cyan},
        {"Apps/Plain.app", {}},
        {"Apps/Escape.app", {}},
        {"Apps/Broken.app", {}},
        {"Apps/Pipe.app", {}},
        {"Apps/Ghost.app", {}},  // nothing there at all
    };
    for (const auto& c : cases) {
        const QString path = home.file(QString::fromLatin1(c.path));
        AppIconProvider provider;
        QSize size;
        const QImage image = provider.requestPixmap(QString::fromUtf8(QUrl::toPercentEncoding(path)), &size, QSize(76, 76)).toImage();
        EXPECT_EQ(size, QSize(76, 76)) << c.path;
        EXPECT_EQ(image.size(), QSize(76, 76)) << c.path;
        EXPECT_GT(visiblePixels(image), 76 * 76 / 8) << c.path << ": blank";
        if (c.own.isValid()) {
            EXPECT_TRUE(sameColour(centre(image), c.own)) << c.path << " " << centre(image).name().toStdString();
        } else {
            EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), generic.convertToFormat(QImage::Format_ARGB32))
                << c.path << ": not the generic application icon";
        }
    }

    // The small picture of the icns for a small icon.
    EXPECT_TRUE(sameColour(centre(AppIconProvider::readIconFile(home.file(QStringLiteral("Apps/Red.app/Contents/Resources/AppIcon.icns")),
                                                                QSize(16, 16))),
                           Qt::blue));
    EXPECT_TRUE(AppIconProvider::bundleIconFile(home.file(QStringLiteral("Apps/Escape.app"))).isEmpty());
}
