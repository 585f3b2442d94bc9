// Draws Han characters in a monospaced text, in a text that names the interface family (as a
// view that sets its own letter spacing must) and in a tooltip, in each interface language named
// on the command line, beside the same characters drawn in each CJK face by name, and prints how
// far each drawing is from each face's. Started by CjkFaceTest with the process locale (LANG)
// under test, which the font fallback reads once, when the process starts.
//
//   cjk_face_driver <picture folder> <language code>...
//   → "face <code> <subject> SC=<n> TC=<n> JP=<n> KR=<n>" for the subjects "monospace",
//     "interface" and "tooltip", <n> the differing pixels per thousand inked ones; "done" at the
//     end.
#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"
#include "platform/UserDefaults.h"
#include "services/LocalizationManager.h"
#include "shell/DesignTokens.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace {

const char* const kFaces[] = {"SC", "TC", "JP", "KR"};

// The window: the monospaced text and the interface family's text as the views set them, a
// tooltip as the views attach it (its family left to the application font, its size made large
// enough to tell the shapes apart), and the references.
const char* const kView = R"(
import QtQuick
import QtQuick.Controls
import Harrowlight

Window {
    width: 420
    height: 420
    color: "white"
    readonly property string han: "骨直"
    property alias monospaced: monospaced
    property alias named: named
    property alias tipped: tipped
    property var tip: tipped.ToolTip.toolTip

    function showTip() {
        tip.enter = null;
        tip.exit = null;
        tip.font.pixelSize = 40;
        tipped.ToolTip.show(han);
    }

    Text { id: monospaced; x: 10; y: 10; text: han; font.family: DS.monospaceFamily; font.pixelSize: 40 }
    Text { id: named; x: 150; y: 10; text: han; font.family: DS.fontFamily; font.pixelSize: 40 }
    Text { objectName: "referenceSC"; x: 10; y: 80; text: han; font.family: "Noto Sans CJK SC"; font.pixelSize: 40 }
    Text { objectName: "referenceTC"; x: 150; y: 80; text: han; font.family: "Noto Sans CJK TC"; font.pixelSize: 40 }
    Text { objectName: "referenceJP"; x: 10; y: 150; text: han; font.family: "Noto Sans CJK JP"; font.pixelSize: 40 }
    Text { objectName: "referenceKR"; x: 150; y: 150; text: han; font.family: "Noto Sans CJK KR"; font.pixelSize: 40 }
    Item { id: tipped; x: 10; y: 300; width: 20; height: 20 }
}
)";

// The inked part of `rect` of `picture` (grey below 160), in grey.
QImage inked(const QImage& picture, const QRect& rect)
{
    const QRect area = rect.intersected(picture.rect());
    int left = area.right() + 1, right = area.left() - 1, top = area.bottom() + 1, bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(picture.pixel(x, y)) < 160) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < left)
        return {};
    return picture.copy(QRect(QPoint(left, top), QPoint(right, bottom))).convertToFormat(QImage::Format_Grayscale8);
}

// Pixels that differ clearly between two inked drawings laid top-left on top-left, per
// thousand inked pixels of `reference`.
int difference(const QImage& drawn, const QImage& reference)
{
    if (drawn.isNull() || reference.isNull())
        return 1000;
    const int width = std::max(drawn.width(), reference.width());
    const int height = std::max(drawn.height(), reference.height());
    const auto grey = [](const QImage& image, int x, int y) {
        return x < image.width() && y < image.height() ? qGray(image.pixel(x, y)) : 255;
    };
    int differing = 0, ink = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (grey(reference, x, y) < 160)
                ++ink;
            if (std::abs(grey(drawn, x, y) - grey(reference, x, y)) > 96)
                ++differing;
        }
    return ink > 0 ? differing * 1000 / ink : 1000;
}

QRect sceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

// Draws in each language of `codes` and prints the differences; 1 when a window cannot be had.
int drawAll(const QString& pictures, const QStringList& codes)
{
    QDir().mkpath(pictures);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    for (const QString& code : codes) {
        hl::LocalizationManager::shared().setCode(code);
        // The views are built anew in a new language, as the program's are.
        QQmlComponent component(&engine);
        component.setData(kView, QUrl::fromLocalFile(QStringLiteral("/nonexistent/cjk-face-driver.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return 1;
        QMetaObject::invokeMethod(window.get(), "showTip");
        auto* tip = window->property("tip").value<QObject*>();
        auto* tipText = tip ? tip->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!tipText || !QTest::qWaitFor([tip] { return tip->property("opened").toBool(); }))
            return 1;
        const QImage picture = window->grabWindow();
        picture.save(pictures + QStringLiteral("/cjk-face-") + code + QStringLiteral("-")
                     + qEnvironmentVariable("LANG").section(u'.', 0, 0) + QStringLiteral(".png"));

        const auto subjects = {std::pair{"monospace", window->property("monospaced").value<QQuickItem*>()},
                               std::pair{"interface", window->property("named").value<QQuickItem*>()},
                               std::pair{"tooltip", tipText}};
        for (const auto& [subject, item] : subjects) {
            const QImage drawn = inked(picture, sceneRect(item));
            std::printf("face %s %s", qPrintable(code), subject);
            for (const char* face : kFaces) {
                auto* reference = window->findChild<QQuickItem*>(QStringLiteral("reference") + QLatin1String(face));
                std::printf(" %s=%d", face, reference ? difference(drawn, inked(picture, sceneRect(reference))) : 1000);
            }
            std::printf("\n");
        }
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: cjk_face_driver <picture folder> <language code>...\n");
        return 2;
    }
    // The settings (the interface language) and the log go to a home of the run's own, which
    // outlives the application and its log's last writes.
    QTemporaryDir home;
    hl::UserPaths::overrideHomeForTesting(home.path());
    hl::Bundle::overrideContentsDirectoryForTesting(QStringLiteral(HL_TEST_BUNDLE_CONTENTS));
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        hl::platform::UserDefaults::standard();
        hl::installInterfaceFonts();
        QStringList codes;
        for (int i = 2; i < argc; ++i)
            codes << QString::fromLatin1(argv[i]);
        result = drawAll(QString::fromLocal8Bit(argv[1]), codes);
        hl::DiagnosticLog::store().flush();
    }
    hl::DiagnosticLog::store().flush();
    return result;
}
