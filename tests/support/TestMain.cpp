// Shared main of every test binary.
#include "TempTree.h"
#include "TestHome.h"

#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

namespace hl::test {
namespace {
QString g_runHome;
QtMessageHandler g_nextHandler = nullptr;

// A warning the QML engine prints about a view: a failed assignment, a binding loop, a type
// or reference error, a component that could not be made. They come with the file of the view
// (a .qml or .js URL) as context, or name it in the text, or carry a QML logging category.
bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtWarningMsg && type != QtCriticalMsg)
        return false;
    const QLatin1String file(context.file ? context.file : "");
    if (file.endsWith(QLatin1String(".qml")) || file.endsWith(QLatin1String(".js"))
        || file.endsWith(QLatin1String(".mjs")))
        return true;
    const QLatin1String category(context.category ? context.category : "");
    if (category == QLatin1String("qml") || category == QLatin1String("js")
        || category.startsWith(QLatin1String("qt.qml")))
        return true;
    static const QRegularExpression located(QStringLiteral(R"(\.(qml|m?js):\d+)"));
    return located.match(message).hasMatch();
}

// Every QML warning fails the test that printed it: the screens are drawn in the tests, and a
// warning there is a fault the picture may not show.
void failOnQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (isQmlWarning(type, context, message))
        ADD_FAILURE() << "QML warning: " << message.toStdString();
    if (g_nextHandler) {
        g_nextHandler(type, context, message);
        return;
    }
    // Qt's own handler answers no pointer when replaced: print as it does.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg)
        std::abort();
}
}  // namespace
QString runHome() { return g_runHome; }
}  // namespace hl::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    hl::test::g_nextHandler = qInstallMessageHandler(hl::test::failOnQmlWarnings);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    // Without a runtime folder Qt makes a shared one in the temporary folder and leaves it there;
    // the run's own goes with the run. Made before the application, which may already need it.
    std::unique_ptr<hl::test::TempDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<hl::test::TempDir>(program + QStringLiteral("-runtime"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    // Everything that resolves the home folder (logs, defaults, caches) lands here. It outlives
    // the application object, so nothing the application's teardown writes recreates it.
    hl::test::TempDir home(program);
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        hl::test::g_runHome = home.path();
        hl::UserPaths::overrideHomeForTesting(home.path());
        hl::Bundle::overrideContentsDirectoryForTesting(QStringLiteral(HL_TEST_BUNDLE_CONTENTS));
        // The standard settings take their file from the home at their first use and keep it. A
        // first use inside a test's own home would send every later write of the run (the
        // interface language, say) into that home after it is gone, recreating it: tie them to
        // the run's home before any test runs.
        hl::platform::UserDefaults::standard();
        result = RUN_ALL_TESTS();
        // The log's worker writes on into the run's home and reads its paths: it must be idle
        // before the home and the statics it uses go, as the program itself waits for it before
        // exiting.
        hl::DiagnosticLog::store().flush();
    }
    hl::DiagnosticLog::store().flush();
    return result;
}
