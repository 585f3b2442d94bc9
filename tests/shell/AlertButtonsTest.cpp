// The kit's alert buttons laid out in the alert's width: side by side while their labels fit,
// one under the other when they do not, and never a label cut or a button outside the alert.
#include "TextLayout.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Case {
    const char* primary;
    const char* secondary;
    bool sideBySide;
};

// Popups are drawn in the window's overlay: found through the item tree, not the objects'.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

}  // namespace

TEST(AlertButtons, LabelsFitSideBySideOrOneUnderTheOther)
{
    const Case cases[] = {
        {"OK", "Cancel", true},
        // The German uninstall answer that once ran out of its button on both sides.
        {"Daten behalten und deinstallieren", "Nutzerdaten auch löschen und weitermachen", false},
        // Longer than the alert is wide even alone: the label wraps inside its button.
        {"Daten behalten, deinstallieren und danach alle übrigen Reste in Ruhe noch einmal prüfen", "Abbrechen",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.primary);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Window\nimport Harrowlight\n"
                          "Window { width: 800; height: 600; visible: true; color: \"white\"\n"
                          "  property alias alert: alert\n"
                          "  ShellAlert { id: alert; title: \"Atlas Mail\"; message: \"Ein Element mit Nutzerdaten.\"\n"
                          "    primaryName: \"primary\"; secondaryName: \"secondary\" }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/test/AlertButtons.qml")));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_NE(window, nullptr);
        auto* alert = root->property("alert").value<QObject*>();
        alert->setProperty("primaryText", QString::fromUtf8(c.primary));
        alert->setProperty("secondaryText", QString::fromUtf8(c.secondary));
        QMetaObject::invokeMethod(alert, "open");
        ASSERT_TRUE(QTest::qWaitFor([alert] { return alert->property("opened").toBool(); }, 3000));
        QTest::qWait(100);

        QQuickItem* primary = findItem(window->contentItem(), QStringLiteral("primary"));
        QQuickItem* secondary = findItem(window->contentItem(), QStringLiteral("secondary"));
        QQuickItem* card = findItem(window->contentItem(), QStringLiteral("alertCard"));
        ASSERT_TRUE(primary && secondary && card);
        const QStringList faults = hl::test::textLayoutFaults(window->contentItem());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        const QRectF a = sceneRect(primary);
        const QRectF b = sceneRect(secondary);
        const QRectF inside = sceneRect(card).adjusted(-0.5, -0.5, 0.5, 0.5);
        EXPECT_TRUE(inside.contains(a) && inside.contains(b));
        EXPECT_FALSE(a.intersects(b));
        if (c.sideBySide) {
            EXPECT_EQ(a.top(), b.top());
            EXPECT_GT(a.left(), b.right()) << "the default answer sits on the right";
        } else {
            EXPECT_GT(b.top(), a.bottom()) << "the default answer on top";
            EXPECT_EQ(a.width(), b.width());
        }
    }
}
