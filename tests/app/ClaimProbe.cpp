// Test helper: one start's claim of the single-instance socket given as argument, without
// the rest of the program. Prints "waiting", claims once a line arrives on stdin (so a test
// can let several go at the same moment), prints "primary", "secondary" or "standalone",
// and as main instance then serves later starts until its stdin closes.
#include "SingleInstance.h"
#include "core/UserPaths.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Its diagnostic log goes to the test's temporary home, never the real one.
    const QByteArray home = qgetenv("HL_TEST_HOME");
    if (argc < 2 || home.isEmpty())
        return 2;
    hl::UserPaths::overrideHomeForTesting(QString::fromLocal8Bit(home));

    hl::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    std::printf("waiting\n");
    std::fflush(stdout);
    char go[8];
    if (::read(STDIN_FILENO, go, sizeof go) <= 0)
        return 2;
    const hl::SingleInstance::Role role = instance.claim();
    std::printf("%s\n", role == hl::SingleInstance::Role::Primary     ? "primary"
                        : role == hl::SingleInstance::Role::Secondary ? "secondary"
                                                                      : "standalone");
    std::fflush(stdout);
    if (role != hl::SingleInstance::Role::Primary)
        return 0;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char chunk[64];
        if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
