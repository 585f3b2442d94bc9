// Pictures of the access diagnostics screen (build/screenshots/access-diagnostics-*.png): while
// the first check runs, with both sections, and with the update service down. The checks run
// for real except the local probes, which are fixed so the pictures do not depend on the host;
// the update service is a local HTTPS server with a test CA.
#include "AccessDiagnosticsViewModel.h"
#include "ShellViewFixture.h"
#include "tests/rules/SigningServer.h"
#include "QtPrinters.h"
#include "TextLayout.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace {
// Shadows and the symbol font need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

}  // namespace

using hl::test::ShellWindow;

TEST(AccessDiagnosticsScreenshots, CheckingBothSectionsAndServerDown)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    hl::test::LocalHttpsServer server;
    ASSERT_TRUE(server.isRunning());
    server.put(QStringLiteral("manifest.json"), "{}");

    Gate gate;
    std::mutex urlMutex;
    QUrl serviceURL = server.url(QStringLiteral("/manifest.json"));
    const QSslConfiguration trust = server.trustingConfiguration();

    hl::AccessDiagnosticsProvider::Environment environment;
    environment.fullDiskAccessGranted = [] { return false; };
    environment.notificationAuthorization = [&gate] {
        gate.wait();
        return hl::NotificationAuthorization::authorized;
    };
    environment.loginItemStatus = [] { return hl::LoginItem::Status::NotRegistered; };
    environment.askUpdateService = [&](const std::atomic<bool>& cancelled) {
        hl::UpdateServiceRequest request;
        {
            std::lock_guard lock(urlMutex);
            request.url = serviceURL;
        }
        request.ssl = trust;
        return hl::AccessDiagnosticsProvider::askUpdateService(request, cancelled);
    };
    environment.ruleUpdateRecords = [] { return std::map<QString, hl::RuleUpdateRecord>{}; };
    environment.bundlePath = [] { return QStringLiteral("/Applications/Harrowlight.app"); };
    environment.homePath = [] { return QStringLiteral("/home/user"); };
    environment.inspect = [](const QString&) {
        hl::AppInspection inspection;
        inspection.signingStatus = hl::AppSigningStatus::Unavailable;
        inspection.bundleIdentifier = QStringLiteral("net.pellucor.Harrowlight");
        inspection.architectures = {QStringLiteral("x86_64")};
        return inspection;
    };

    ShellWindow shell;
    auto* vm = shell.remake<hl::AccessDiagnosticsViewModel>(hl::ViewModelSlot::accessDiagnostics, [&environment]() -> QObject* {
        hl::AccessDiagnosticsServices diagnostics;
        diagnostics.scan = [&environment](const hl::AccessDiagnosticsProvider::Input& input, const std::atomic<bool>& cancelled) {
            return hl::AccessDiagnosticsProvider::scan(input, environment, cancelled);
        };
        return new hl::AccessDiagnosticsViewModel(std::move(diagnostics));
    });
    ASSERT_NE(vm, nullptr);
    // Tall enough for both sections without scrolling.
    ASSERT_TRUE(shell.open(1040, 1260, 300));

    // The first visit starts the check; the count reads "检测中…" and no section shows.
    shell.app->go(QStringLiteral("accessDiagnostics"));
    shell.settle(500);
    EXPECT_TRUE(vm->scanning());
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("diagnosticsItemCount"))), QStringLiteral("检测中…"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("diagnosticsCheckTitle"))), QStringLiteral("停止检测"));
    EXPECT_TRUE(shell.findAll(QStringLiteral("itemTitle")).isEmpty());
    EXPECT_TRUE(shell.save(QStringLiteral("access-diagnostics-checking"), {QStringLiteral("diagnosticsItemCount"), QStringLiteral("diagnosticsCheckTitle")}));

    // Both sections once it answers.
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([vm] { return !vm->scanning(); }, 10000));
    shell.settle(400);
    EXPECT_EQ(shell.texts(QStringLiteral("sectionTitle")), (QStringList{QStringLiteral("建议检查"), QStringLiteral("其他状态")}));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("diagnosticsItemCount"))), QStringLiteral("7 项"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("diagnosticsCheckTitle"))), QStringLiteral("重新检测"));
    EXPECT_TRUE(shell.texts(QStringLiteral("itemSummary")).contains(QStringLiteral("在线配置与规则服务可以连接")));
    EXPECT_TRUE(shell.find(QStringLiteral("diagnosticsLastScan")) != nullptr);
    EXPECT_TRUE(shell.save(QStringLiteral("access-diagnostics-sections"), {QStringLiteral("sectionTitle"), QStringLiteral("itemSummary"), QStringLiteral("diagnosticsLastScan")}));
    // In a language written otherwise no text keeps a Chinese mark: the identity's "Bundle ID："
    // takes the language's colon ("Bundle ID: net.pellucor.Harrowlight"); the same items stay.
    {
        const QStringList titles = hl::test::textsTopDown(shell.window->contentItem(), QStringLiteral("itemTitle"));
        ASSERT_EQ(titles.size(), 7);
        QStringList kept;
        const QStringList faults = hl::test::picturesInLanguages(
            [&]() -> QQuickWindow* {
                shell.settle(300);
                const QString code = hl::LocalizationManager::shared().code();
                if (code.startsWith(QLatin1String("zh")))
                    return shell.window;  // the language put back afterwards
                if (code != u"ja")
                    for (const QString& text : hl::test::chineseTexts(shell.window->contentItem()))
                        kept << code + QStringLiteral(": ") + text;
                if (const QStringList now = hl::test::textsAfterSwitch(shell.window->contentItem(), QStringLiteral("itemTitle"), titles);
                    now != hl::test::inLanguageNow(titles))
                    kept << code + QStringLiteral(": items ") + now.join(u'|');
                const QStringList details = shell.texts(QStringLiteral("itemDetail"));
                if (std::none_of(details.begin(), details.end(), [](const QString& d) { return d.startsWith(QLatin1String("Bundle ID")); }))
                    kept << code + QStringLiteral(": no Bundle ID line among ") + details.join(u'|');
                return shell.window;
            },
            QStringLiteral("access-diagnostics-sections"), {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("ru")});
        EXPECT_TRUE(kept.isEmpty()) << kept.join(u'\n').toStdString();
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        // Chinese again: the label as it is stored.
        EXPECT_TRUE(shell.texts(QStringLiteral("itemDetail")).contains(QStringLiteral("Bundle ID：net.pellucor.Harrowlight")));
    }

    // The service goes down; "重新检测" shows it.
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        std::lock_guard lock(urlMutex);
        serviceURL = QUrl(QStringLiteral("https://127.0.0.1:%1/config/manifest.json").arg(probe.serverPort()));
    }
    QSignalSpy published(vm, &hl::AccessDiagnosticsViewModel::lastScanChanged);
    shell.click(shell.find(QStringLiteral("diagnosticsCheckButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() == 1 && !vm->scanning(); }, 10000));
    shell.settle(400);
    const QStringList summaries = shell.texts(QStringLiteral("itemSummary"));
    ASSERT_FALSE(summaries.isEmpty());
    EXPECT_TRUE(summaries.contains(QStringLiteral("暂时无法连接更新服务")));
    EXPECT_TRUE(shell.save(QStringLiteral("access-diagnostics-server-down"), {QStringLiteral("itemSummary"), QStringLiteral("diagnosticsCheckTitle")}));

    // Leaving the screen keeps the result for the next visit.
    shell.app->go(QStringLiteral("settings"));
    shell.settle(200);
    EXPECT_FALSE(vm->scanning());
    EXPECT_EQ(vm->items().size(), 7u);
}
