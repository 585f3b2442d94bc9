// The trash-failure alert as a screen embeds it: texts, buttons, dismissal, and its drawing in the
// program's alert look.
#include "core/DiagnosticLog.h"
#include "shell/DesignTokens.h"
#include "services/LocalizationManager.h"
#include "services/TrashFailure.h"
#include "services/TrashFailureAlertModel.h"

#include "ScopedLanguage.h"
#include "TestHome.h"
#include "WindowWait.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using namespace hl;

namespace {

// The alert's shadow and dimmed backdrop need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// A window with a row that counts its clicks, and the alert over it.
struct Screen {
    QQmlEngine engine;
    std::unique_ptr<QObject> window;
    QObject* alert = nullptr;

    Screen()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Window\nimport Harrowlight\n"
                          "Window { width: 800; height: 600; visible: true; color: \"white\"\n"
                          "  property int rowTaps: 0\n"
                          // The row lies under the alert's buttons too: the click that closes
                          // the alert must not reach it either.
                          "  Rectangle { objectName: \"row\"; x: 20; y: 20; width: 760; height: 560; color: \"white\"\n"
                          "    TapHandler { onTapped: rowTaps++ } }\n"
                          "  TrashFailureAlert { objectName: \"alert\" }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/test/Screen.qml")));
        window.reset(component.create());
        if (!window)
            ADD_FAILURE() << component.errorString().toStdString();
        else
            alert = window->findChild<QObject*>(QStringLiteral("alert"));
    }
    QQuickWindow* quickWindow() const { return qobject_cast<QQuickWindow*>(window.get()); }
    void click(QQuickItem* item) const
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(quickWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTest::qWait(50);
    }

    QObject* child(const char* name) const { return alert->findChild<QObject*>(QLatin1String(name)); }
    QObject* footerChild(const char* name) const
    {
        auto* footer = alert->property("footer").value<QObject*>();
        return footer ? footer->findChild<QObject*>(QLatin1String(name)) : nullptr;
    }
};

TrashFailure makeFailure(std::int64_t count, bool permission, bool permanent)
{
    TrashFailure failure;
    failure.failedCount = count;
    failure.permissionDenied = permission;
    failure.permanent = permanent;
    failure.firstMessage = QStringLiteral("a.log: No such file or directory");
    return failure;
}

QString logText()
{
    DiagnosticLog::store().flush();
    QFile f(DiagnosticLog::store().currentFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(TrashFailureAlert, ShowsTheAdviceAndSettingsButtonOnlyForPermissionFailures)
{
    test::TestHome home;
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    Screen screen;
    ASSERT_NE(screen.alert, nullptr);
    EXPECT_FALSE(screen.alert->property("opened").toBool() || screen.alert->property("visible").toBool());

    const struct {
        bool permission;
        bool permanent;
        QString title;
    } cases[] = {
        {true, false, QStringLiteral("2 个文件未能移入废纸篓")},
        {false, true, QStringLiteral("2 项未能清理")},
    };
    for (const auto& c : cases) {
        screen.alert->setProperty("failure", TrashFailureAlertModel::wrap(makeFailure(2, c.permission, c.permanent)));
        EXPECT_TRUE(screen.alert->property("visible").toBool());
        EXPECT_EQ(screen.alert->property("title").toString(), c.title);
        const QString message = screen.child("trashFailureMessage")->property("text").toString();
        if (c.permission)
            EXPECT_TRUE(message.startsWith(QStringLiteral("Harrowlight 没有修改"))) << message.toStdString();
        else
            EXPECT_EQ(message, QStringLiteral("a.log: No such file or directory"));
        // The settings button only with the advice; "好" always.
        QObject* settings = screen.footerChild("trashFailureSettingsButton");
        EXPECT_EQ(settings && settings->property("visible").toBool(), c.permission);
        if (c.permission) {
            EXPECT_EQ(settings->property("title").toString(), QStringLiteral("打开系统设置"));
        }
        QObject* ok = screen.footerChild("trashFailureOkButton");
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->property("visible").toBool());
        EXPECT_EQ(ok->property("title").toString(), QStringLiteral("好"));
    }
}

TEST(TrashFailureAlert, SettingsButtonTriesBothLinksAndDismissing)
{
    test::TestHome home;
    QStringList tried;
    FullDiskAccessSettings::setUrlOpener([&](const QString& url) {
        tried << url;
        return false;
    });
    Screen screen;
    ASSERT_NE(screen.alert, nullptr);
    QSignalSpy dismissed(screen.alert, SIGNAL(dismissed()));
    screen.alert->setProperty("failure", TrashFailureAlertModel::wrap(makeFailure(1, true, false)));
    ASSERT_TRUE(screen.alert->property("visible").toBool());

    const QString before = logText();
    QObject* settings = screen.footerChild("trashFailureSettingsButton");
    ASSERT_NE(settings, nullptr);
    QMetaObject::invokeMethod(settings, "clicked");
    EXPECT_EQ(tried, FullDiskAccessSettings::urls);
    const QString log = logText().mid(before.size());
    EXPECT_TRUE(log.contains(QLatin1String("[NOTICE] [permission] full_disk_access_settings_requested"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("[ERROR] [permission] full_disk_access_settings_open_failed"))) << log.toStdString();

    // An opener that succeeds with the first link stops there.
    tried.clear();
    FullDiskAccessSettings::setUrlOpener([&](const QString& url) {
        tried << url;
        return true;
    });
    FullDiskAccessSettings::open();
    EXPECT_EQ(tried, QStringList{FullDiskAccessSettings::urls.first()});
    FullDiskAccessSettings::setUrlOpener({});

    QMetaObject::invokeMethod(screen.alert, "close");
    QCoreApplication::processEvents();
    EXPECT_TRUE(dismissed.count() >= 1 || dismissed.wait(2000));

    // Clearing the report closes the alert; a new report opens it again.
    screen.alert->setProperty("failure", QVariant());
    EXPECT_FALSE(screen.alert->property("opened").toBool() && screen.alert->property("visible").toBool());
    screen.alert->setProperty("failure", TrashFailureAlertModel::wrap(makeFailure(4, false, false)));
    EXPECT_TRUE(screen.alert->property("visible").toBool());
}

TEST(TrashFailureAlertModel, ReadsOnlyATrashFailure)
{
    TrashFailureAlertModel model;
    QSignalSpy changed(&model, &TrashFailureAlertModel::failureChanged);
    model.setFailure(QVariant(QStringLiteral("not a failure")));
    EXPECT_FALSE(model.active());
    EXPECT_EQ(changed.count(), 0);
    const TrashFailure failure = makeFailure(7, true, true);
    model.setFailure(TrashFailureAlertModel::wrap(failure));
    EXPECT_TRUE(model.active());
    EXPECT_EQ(model.failedCount(), 7);
    EXPECT_TRUE(model.permanent());
    model.setFailure(TrashFailureAlertModel::wrap(failure));
    EXPECT_EQ(changed.count(), 1);
    model.setFailure(TrashFailureAlertModel::wrap(std::nullopt));
    EXPECT_FALSE(model.active());
}

// Drawn as the program's other alerts: a rounded white card over a dimmed window, the default
// button in the brand blue; a click beside it reaches nothing beneath and leaves it open, and
// either button closes it.
TEST(TrashFailureAlert, IsTheProgramsAlertAndBlocksWhatLiesBeneath)
{
    test::TestHome home;
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    FullDiskAccessSettings::setUrlOpener([](const QString&) { return true; });
    Screen screen;
    ASSERT_NE(screen.alert, nullptr);
    QQuickWindow* window = screen.quickWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QSignalSpy dismissed(screen.alert, SIGNAL(dismissed()));
    screen.alert->setProperty("failure", TrashFailureAlertModel::wrap(makeFailure(3, true, false)));
    // The open transition: the backdrop is fully dimmed once it is over, and the card's buttons
    // are placed in a frame after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.alert->property("opened").toBool(); }, 10000));
    ASSERT_TRUE(test::windowAtRest(window, 10000));
    ASSERT_TRUE(screen.alert->property("visible").toBool());

    const QImage picture = window->grabWindow();
    const qreal dpr = window->devicePixelRatio();
    auto pixel = [&](QPointF scene) { return picture.pixelColor((scene * dpr).toPoint()); };
    auto* card = screen.alert->property("background").value<QQuickItem*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->property("radius").toDouble(), 14);
    const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    // The backdrop dims the white window; the card is white inside and clear at its very corner.
    const QColor backdrop = pixel(QPointF(10, 590));
    EXPECT_LT(backdrop.lightness(), 235) << backdrop.name().toStdString();
    EXPECT_GT(pixel(box.center() + QPointF(0, -box.height() / 2 + 6)).lightness(), 250);
    const QColor corner = pixel(box.topLeft() + QPointF(1, 1));
    EXPECT_LT(corner.lightness(), 245) << "square corner: " << corner.name().toStdString();
    QQuickItem* settings = qobject_cast<QQuickItem*>(screen.footerChild("trashFailureSettingsButton"));
    QQuickItem* ok = qobject_cast<QQuickItem*>(screen.footerChild("trashFailureOkButton"));
    ASSERT_TRUE(settings && ok);
    const QColor primary = pixel(settings->mapToScene(QPointF(4, settings->height() / 2)));
    EXPECT_NEAR(primary.red(), hl::DS::Colors::brand().red(), 6) << primary.name().toStdString();
    EXPECT_NEAR(primary.blue(), hl::DS::Colors::brand().blue(), 6) << primary.name().toStdString();
    EXPECT_EQ(settings->height(), ok->height());
    EXPECT_GT(settings->mapToScene(QPointF()).x(), ok->mapToScene(QPointF()).x()) << "the default answer on the right";

    // Clicks on the row, on the card's message over it and on the dimmed backdrop beside the
    // card: the row takes nothing and the alert stays.
    auto* row = window->findChild<QQuickItem*>(QStringLiteral("row"));
    auto* message = qobject_cast<QQuickItem*>(screen.child("trashFailureMessage"));
    ASSERT_NE(message, nullptr);
    screen.click(message);
    for (const QPoint beside : {QPoint(30, 560), QPoint(770, 40)}) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, beside);
        QTest::qWait(50);
    }
    EXPECT_EQ(window->property("rowTaps").toInt(), 0);
    EXPECT_TRUE(screen.alert->property("visible").toBool());
    EXPECT_EQ(dismissed.count(), 0);

    // The default answer opens the settings and closes the alert; the row still took nothing.
    screen.click(settings);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 10000));
    EXPECT_EQ(window->property("rowTaps").toInt(), 0);
    // Closed, the row takes its clicks again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.alert->property("visible").toBool(); }, 5000));
    screen.click(row);
    EXPECT_EQ(window->property("rowTaps").toInt(), 1);

    // "好" alone closes a report without advice.
    screen.alert->setProperty("failure", TrashFailureAlertModel::wrap(makeFailure(1, false, true)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.alert->property("opened").toBool(); }, 10000));
    ASSERT_TRUE(test::windowAtRest(window, 10000));
    ok = qobject_cast<QQuickItem*>(screen.footerChild("trashFailureOkButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(qobject_cast<QQuickItem*>(screen.footerChild("trashFailureSettingsButton")) &&
                 qobject_cast<QQuickItem*>(screen.footerChild("trashFailureSettingsButton"))->isVisible());
    screen.click(ok);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 2; }, 10000));
    FullDiskAccessSettings::setUrlOpener({});
}
