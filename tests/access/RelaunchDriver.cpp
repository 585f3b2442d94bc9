// The relaunch after a Full Disk Access grant, in a program of its own so a test can place a copy
// anywhere. "relaunch <home>" asks the shipped relaunch to start this program again and prints its
// answer; the copy it starts (no arguments) writes the file HL_RELAUNCH_MARK names and ends.
#include "access/FullDiskAccess.h"
#include "core/UserPaths.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        QFile mark(QString::fromLocal8Bit(qgetenv("HL_RELAUNCH_MARK")));
        if (!mark.fileName().isEmpty() && mark.open(QIODevice::WriteOnly))
            mark.write("relaunched\n");
        return 0;
    }
    hl::UserPaths::overrideHomeForTesting(QString::fromLocal8Bit(argv[2]));
    QString error;
    const bool started = hl::FullDiskAccess::defaultEnvironment().launchNewInstance(&error);
    std::printf("%s\n", started ? "started" : qPrintable(QStringLiteral("refused: ") + error));
    return 0;
}
