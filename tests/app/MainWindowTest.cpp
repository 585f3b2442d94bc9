/*
 * Loads the main QML window from the resources inside the test process and checks its title and
 * width.
 */
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

TEST(MainWindow, OpensOneWindowTitledHarrowlight)
{
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Harrowlight/app/Main.qml")));
    // A failed load leaves this list empty, so first() needs the check.
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Harrowlight"));
    EXPECT_EQ(window->width(), 1040);
}
