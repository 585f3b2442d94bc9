// Fixtures of the access views: the main window over a held Full Disk Access answer, and the
// folder authorization prompt card alone in a window.
#pragma once

#include "ShellViewFixture.h"

#include "access/FullDiskAccess.h"

#include <QQmlComponent>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace hl::test {

struct RecordedEvent {
    hl::DiagnosticCategory category;
    QString name;
    hl::DiagnosticMetadata metadata;
};

// The main window over an app state whose Full Disk Access answer the test holds, with the
// permission page, relaunch and quit replaced by counters.
class OnboardingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        hl::FullDiskAccess::Environment environment;
        environment.answer = false;
        environment.openUrl = [this](const QUrl& url) {
            openedUrls << url.toString();
            return settingsOpen;
        };
        environment.launchNewInstance = [this](QString*) {
            ++launches;
            return true;
        };
        environment.terminate = [this] { ++terminations; };
        m_previous = hl::FullDiskAccess::setEnvironmentForTesting(std::move(environment));
    }
    void TearDown() override { hl::FullDiskAccess::setEnvironmentForTesting(std::move(m_previous)); }

    // A new app state (a new launch) over the test's probe answer.
    std::unique_ptr<hl::AppState> makeApp()
    {
        hl::AppStateServices services = screenServices();
        services.record = [this](hl::DiagnosticLevel, hl::DiagnosticCategory category, const QString& event,
                                 const hl::DiagnosticMetadata& metadata) {
            events.push_back({category, event, metadata});
        };
        services.fullDiskAccessGranted = [this] {
            ++probes;
            return granted;
        };
        return std::make_unique<hl::AppState>(std::move(services));
    }

    void loadWindow(ShellWindow& shell)
    {
        shell.app.reset();
        shell.app = makeApp();
        ASSERT_TRUE(shell.load());
        shell.settle(200);
    }

    int count(const QString& name) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const RecordedEvent& e) { return e.name == name; }));
    }

    void activate() { emit qApp->applicationStateChanged(Qt::ApplicationActive); }

    bool granted = false;
    bool settingsOpen = false;
    int probes = 0;
    int launches = 0;
    int terminations = 0;
    QStringList openedUrls;
    std::vector<RecordedEvent> events;

private:
    hl::FullDiskAccess::Environment m_previous;
};


// The prompt card alone in a window, as a screen embeds it.
struct PromptWindow {
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;

    bool load(const QString& title, const QString& message)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Window
import Harrowlight
Window {
    width: 560; height: 420; color: "white"
    property int presses: 0
    property alias title: card.title
    property alias message: card.message
    AuthorizedScanFolderPrompt {
        id: card
        anchors.fill: parent
        action: function() { presses += 1 }
    }
})",
                          QUrl(QStringLiteral("qrc:/tests/PromptHost.qml")));
        root.reset(component.create());
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        root->setProperty("title", title);
        root->setProperty("message", message);
        window = qobject_cast<QQuickWindow*>(root.get());
        window->show();
        return QTest::qWaitForWindowExposed(window, 5000);
    }
    QQuickItem* find(const QString& name) const
    {
        QList<QQuickItem*> out;
        ShellWindow::collect(window->contentItem(), name, out);
        return out.value(0);
    }
    void click(QQuickItem* item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTest::qWait(30);
    }
};

}  // namespace hl::test
