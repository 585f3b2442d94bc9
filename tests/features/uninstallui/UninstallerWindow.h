// The uninstaller screen alone in a window of the size the shell gives it, bound to a view
// model over the stand-in engine, with helpers to find items, press keys and grab pictures.
#pragma once

#include "UninstallerFixture.h"
#include "DrawnPixels.h"
#include "WindowWait.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace hl::test {

struct UninstallerWindow {
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;

    bool load(UninstallerViewModel* vm, int width = 828, int height = 660)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Window
import Harrowlight
Window {
    id: host
    property var vm
    color: "white"
    UninstallerScreen { objectName: "uninstallerScreen"; anchors.fill: parent; vm: host.vm }
})",
                          QUrl(QStringLiteral("qrc:/tests/UninstallerHost.qml")));
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        root.reset(component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue<QObject*>(vm)},
                                                          {QStringLiteral("width"), width},
                                                          {QStringLiteral("height"), height}}));
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        window = qobject_cast<QQuickWindow*>(root.get());
        if (!window)
            return false;
        movePointerAside();
        window->show();
        return QTest::qWaitForWindowExposed(window, 5000);
    }

    // At least `ms`, and until the window has laid out what changed and come to rest.
    void settle(int ms = 150)
    {
        QTest::qWait(ms);
        (void)windowAtRest(window);
    }

    static void collect(QObject* object, const QString& name, QList<QObject*>& out)
    {
        if (!object)
            return;
        auto* item = qobject_cast<QQuickItem*>(object);
        if (object->objectName() == name && (!item || item->isVisible()))
            out << object;
        if (item) {
            for (QQuickItem* child : item->childItems())
                collect(child, name, out);
        }
    }
    QList<QObject*> findAll(const QString& name) const
    {
        QList<QObject*> out;
        collect(window->contentItem(), name, out);
        // Popups live in the overlay, which is a child of the content item too.
        return out;
    }
    QQuickItem* find(const QString& name) const
    {
        const QList<QObject*> all = findAll(name);
        return all.isEmpty() ? nullptr : qobject_cast<QQuickItem*>(all.first());
    }
    QString text(const QString& name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    QStringList texts(const QString& name) const
    {
        QStringList out;
        for (QObject* o : findAll(name))
            out << o->property("text").toString();
        return out;
    }
    UninstallerScreenModel* screenModel() const
    {
        return window->findChild<UninstallerScreenModel*>(QStringLiteral("uninstallerScreenModel"));
    }
    void click(QQuickItem* item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle(60);
    }
    void key(Qt::Key k)
    {
        QTest::keyClick(window, k);
        settle(60);
    }
    QImage grab() { return window->grabWindow(); }
    // Saves the window's picture after checking what it shows: drawn at all, and each item of
    // `shown` (object names) drawn where it lies.
    bool save(const QString& name, const QStringList& shown = {})
    {
        const QImage picture = grab();
        QList<QPair<QString, QQuickItem*>> items;
        for (const QString& n : shown)
            items.append({n, find(n)});
        expectShows(picture, window, items, name);
        const QString folder = QStringLiteral(HL_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        return picture.save(folder + u'/' + name + QStringLiteral(".png"));
    }
};

}  // namespace hl::test
