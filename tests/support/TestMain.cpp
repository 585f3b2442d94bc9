// Shared main of every test binary.
#include "TestHome.h"

#include "core/Bundle.h"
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
    return RUN_ALL_TESTS();
}
