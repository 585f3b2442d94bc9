// The trash-failure alert as a screen embeds it: texts, buttons and dismissal.
#include "core/DiagnosticLog.h"
#include "services/LocalizationManager.h"
#include "services/TrashFailure.h"
#include "services/TrashFailureAlertModel.h"

#include "TestHome.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

// Loads the alert from QML in a small window and drives it as a screen would, by writing its
// failure property and reading back texts, visibility and buttons. Every report comes from
// makeFailure and goes through TrashFailureAlertModel::wrap, so the QML property and the plain
// model take the same kind of value. Language, link opener and diagnostic log are reached through
// static calls and shared by the tests, so the language and the opener are reset in a later step,
// and log text is compared by what was added.
Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using namespace hl;

namespace {

// The engine is declared before the window, so the window is destroyed first, while its engine
// still lives. alert is borrowed from the window's object tree and stays null when the QML fails
// to load. Tests must assert it before calling child or footerChild, which dereference it
// unchecked.
struct Screen {
    QQmlEngine engine;
    std::unique_ptr<QObject> window;
    QObject* alert = nullptr;

    Screen()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Window\nimport Harrowlight\n"
                          "Window { width: 800; height: 600; visible: true\n"
                          "  TrashFailureAlert { objectName: \"alert\" }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/test/Screen.qml")));
        // create() returns null on a QML error and otherwise leaves ownership with the caller. The
        // error is recorded with ADD_FAILURE because a fatal assertion contains a return statement
        // that a constructor cannot take.
        window.reset(component.create());
        if (!window)
            ADD_FAILURE() << component.errorString().toStdString();
        else
            alert = window->findChild<QObject*>(QStringLiteral("alert"));
    }

    QObject* child(const char* name) const { return alert->findChild<QObject*>(QLatin1String(name)); }
    // Starts the search at the object held by the footer property instead of at the alert itself.
    // A missing footer and an unknown name both give null.
    QObject* footerChild(const char* name) const
    {
        auto* footer = alert->property("footer").value<QObject*>();
        return footer ? footer->findChild<QObject*>(QLatin1String(name)) : nullptr;
    }
};

// The message is the same in every report, so a test can tell whether the alert shows it word for
// word or puts its own advice in its place.
TrashFailure makeFailure(std::int64_t count, bool permission, bool permanent)
{
    TrashFailure failure;
    failure.failedCount = count;
    failure.permissionDenied = permission;
    failure.permanent = permanent;
    failure.firstMessage = QStringLiteral("a.log: No such file or directory");
    return failure;
}

// Flushes the store before opening its file, so entries written just before the call are in the
// text. A file that cannot be opened reads as an empty string.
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
    LocalizationManager::shared().setCode(QStringLiteral("zh-Hans"));
    Screen screen;
    ASSERT_NE(screen.alert, nullptr);
    EXPECT_FALSE(screen.alert->property("opened").toBool() || screen.alert->property("visible").toBool());

    // Both cases run on the same alert without closing it between them, so the second also proves
    // that the advice and the settings button go away again.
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
        // Read straight after the write with no event loop turn, so setting the failure has to
        // show the alert synchronously.
        EXPECT_TRUE(screen.alert->property("visible").toBool());
        EXPECT_EQ(screen.alert->property("title").toString(), c.title);
        const QString message = screen.child("trashFailureMessage")->property("text").toString();
        if (c.permission)
            EXPECT_TRUE(message.startsWith(QStringLiteral("Harrowlight 没有修改"))) << message.toStdString();
        else
            EXPECT_EQ(message, QStringLiteral("a.log: No such file or directory"));
        QObject* settings = screen.footerChild("trashFailureSettingsButton");
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->property("visible").toBool(), c.permission);
        EXPECT_EQ(settings->property("text").toString(), QStringLiteral("打开系统设置"));
        EXPECT_EQ(screen.footerChild("trashFailureOkButton")->property("text").toString(), QStringLiteral("好"));
    }
    LocalizationManager::shared().setCode(QStringLiteral("system"));
}

TEST(TrashFailureAlert, SettingsButtonTriesBothLinksAndDismissing)
{
    test::TestHome home;
    QStringList tried;
    // Refusing each link makes the code go through the whole list, which is why tried must equal
    // urls afterwards. The lambda holds a reference to the local list, so the opener has to be
    // replaced before the test returns.
    FullDiskAccessSettings::setUrlOpener([&](const QString& url) {
        tried << url;
        return false;
    });
    Screen screen;
    ASSERT_NE(screen.alert, nullptr);
    // The signal is named by string because the alert is known here only as a QObject.
    QSignalSpy dismissed(screen.alert, SIGNAL(dismissed()));
    screen.alert->setProperty("failure", TrashFailureAlertModel::wrap(makeFailure(1, true, false)));
    ASSERT_TRUE(screen.alert->property("visible").toBool());

    const QString before = logText();
    QObject* settings = screen.footerChild("trashFailureSettingsButton");
    ASSERT_NE(settings, nullptr);
    QMetaObject::invokeMethod(settings, "clicked");
    EXPECT_EQ(tried, FullDiskAccessSettings::urls);
    // Cuts off what the log held before the click: if it had 500 characters, the text starts at
    // position 500 and contains only the entries the click wrote.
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
    // The signal may come during close() or later. The count is checked first because wait() only
    // notices a signal that arrives after it is called.
    EXPECT_TRUE(dismissed.count() >= 1 || dismissed.wait(2000));

    // Clearing the report closes the alert; a new report opens it again.
    screen.alert->setProperty("failure", QVariant());
    // Either property being false is enough: a popup whose exit transition is still running is no
    // longer opened but can still be visible.
    EXPECT_FALSE(screen.alert->property("opened").toBool() && screen.alert->property("visible").toBool());
    screen.alert->setProperty("failure", TrashFailureAlertModel::wrap(makeFailure(4, false, false)));
    EXPECT_TRUE(screen.alert->property("visible").toBool());
}

TEST(TrashFailureAlertModel, ReadsOnlyATrashFailure)
{
    TrashFailureAlertModel model;
    QSignalSpy changed(&model, &TrashFailureAlertModel::failureChanged);
    // A variant of another type leaves the model inactive, and as it was inactive before, nothing
    // has changed and no signal is due.
    model.setFailure(QVariant(QStringLiteral("not a failure")));
    EXPECT_FALSE(model.active());
    EXPECT_EQ(changed.count(), 0);
    const TrashFailure failure = makeFailure(7, true, true);
    model.setFailure(TrashFailureAlertModel::wrap(failure));
    EXPECT_TRUE(model.active());
    EXPECT_EQ(model.failedCount(), 7);
    EXPECT_TRUE(model.permanent());
    // Setting an equal failure again is silent, so the count stays at the single signal from the
    // first report.
    model.setFailure(TrashFailureAlertModel::wrap(failure));
    EXPECT_EQ(changed.count(), 1);
    model.setFailure(TrashFailureAlertModel::wrap(std::nullopt));
    EXPECT_FALSE(model.active());
}
