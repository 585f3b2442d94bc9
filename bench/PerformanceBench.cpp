// The performance screen's sampling as the tray program would run it all day: with 500 idle
// child processes in five fixture bundles, it lists the running applications and takes a 10 s
// sample of them back to back for the given number of seconds, then prints the CPU time it
// used itself (getrusage), in seconds and as a share of one core.
// Usage: performance-bench [seconds (60)]
#include "features/performance/ProcessSampler.h"

#include "core/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;

    // Five applications of 100 idle processes each.
    QTemporaryDir dir;
    QList<pid_t> children;
    for (int a = 0; a < 5; ++a) {
        const QString bundle = dir.path() + QStringLiteral("/Idle%1.app").arg(a);
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.idle%1").arg(a)},
                               {QStringLiteral("CFBundleName"), QStringLiteral("Idle %1").arg(a)}};
        QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
        plist.open(QIODevice::WriteOnly);
        plist.write(hl::PropertyList::toXml(info));
        plist.close();
        const QString program = bundle + QStringLiteral("/Contents/MacOS/idle");
        QFile::copy(QStringLiteral("/bin/sleep"), program);
        ::chmod(QFile::encodeName(program).constData(), 0755);
        const QByteArray path = QFile::encodeName(program);
        for (int i = 0; i < 100; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                const char* args[] = {path.constData(), "100000", nullptr};
                ::execv(path.constData(), const_cast<char* const*>(args));
                ::_exit(127);
            }
            children << pid;
        }
    }
    ::sleep(1);  // every child has become its program

    const double start = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    int samples = 0;
    int rows = 0;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        const QList<hl::PerformanceAppCandidate> candidates = hl::ProcessSampler::runningApplications();
        const int remaining = int((qint64(seconds) * 1000 - clock.elapsed()) / 1000);
        const auto result = hl::ProcessSampler::sample(candidates, std::min(10, std::max(1, remaining)));
        ++samples;
        rows = result ? int(result->processes.size()) : 0;
    }
    const double used = cpuSeconds() - start;
    const double wall = double(clock.elapsed()) / 1000.0;
    const QByteArray line = QStringLiteral("samples %1, rows in the last %2, cpu %3 s over %4 s = %5 % of a core (the loop alone)\n")
                                .arg(samples)
                                .arg(rows)
                                .arg(used, 0, 'f', 3)
                                .arg(wall, 0, 'f', 1)
                                .arg(used / wall * 100.0, 0, 'f', 2)
                                .toUtf8();
    std::fputs(line.constData(), stdout);
    // The script reads it back from here, hyperfine keeping the program's output to itself.
    if (const QByteArray report = qgetenv("HL_BENCH_REPORT"); !report.isEmpty()) {
        QFile file(QString::fromLocal8Bit(report));
        if (file.open(QIODevice::WriteOnly))
            file.write(line);
    }
    for (const pid_t pid : children)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    return 0;
}
