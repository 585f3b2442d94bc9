// Shared main of every test binary.
#include "TestHome.h"

#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hl::test {
namespace {
QString g_runHome;
}
QString runHome() { return g_runHome; }
}  // namespace hl::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // Everything that resolves the home folder (logs, defaults, caches) lands here.
    QTemporaryDir home;
    hl::test::g_runHome = home.path();
    hl::UserPaths::overrideHomeForTesting(home.path());
    hl::Bundle::overrideContentsDirectoryForTesting(QStringLiteral(HL_TEST_BUNDLE_CONTENTS));
    const int result = RUN_ALL_TESTS();
    // The log's worker writes on into the run's home and reads its paths: it must be idle before
    // the home and the statics it uses go, as the program itself waits for it before exiting.
    hl::DiagnosticLog::store().flush();
    return result;
}
