// A small program that does one of the program's writes over and over, for the kill test: it
// writes activity records, moves items to the Trash or changes a setting, in the home it is
// given, and after each write has returned it prints that write's number on its own line.
//
//   kill_driver activity|trash|settings <home>
#include "core/ActivityStore.h"
#include "core/UserPaths.h"
#include "platform/UserDefaults.h"
#include "services/SafeTrash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <unistd.h>

using namespace hl;

namespace {

// Straight to the pipe, unbuffered: a number printed is a write that returned.
void say(const char* what, long long n)
{
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %lld\n", what, n);
    if (length > 0)
        (void)!::write(STDOUT_FILENO, line, std::size_t(length));
}

// Where a round's item lies: every round's item has the same name, so the Trash must find
// each a free name of its own; every third round's item is a folder with files in it.
QString itemPath(const QString& home, long long n)
{
    return home + QStringLiteral("/work/%1/").arg(n) + (n % 3 == 0 ? QStringLiteral("Project") : QStringLiteral("report.txt"));
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString home = QString::fromLocal8Bit(argv[2]);
    UserPaths::overrideHomeForTesting(home);

    if (mode == QLatin1String("activity")) {
        ActivityStore store(home + QStringLiteral("/activity.sqlite"));
        if (!store.isAvailable())
            return 3;
        for (long long n = 1;; ++n) {
            store.add(ActivityType::Delete, QStringLiteral("record %1").arg(n), QString(200, u'd'), QStringLiteral("已完成"),
                      {home + QStringLiteral("/a"), home + QStringLiteral("/b")});
            say("added", n);
        }
    }
    if (mode == QLatin1String("trash")) {
        // Rounds go on from where the last run stopped.
        long long n = 1;
        while (QFileInfo::exists(home + QStringLiteral("/work/%1").arg(n)))
            ++n;
        for (;; ++n) {
            const QString item = itemPath(home, n);
            QDir().mkpath(QFileInfo(item).absolutePath());
            if (n % 3 == 0) {
                QDir().mkpath(item + QStringLiteral("/src"));
                if (!write(item + QStringLiteral("/src/main.c"), "int main;") || !write(item + QStringLiteral("/README"), "r"))
                    return 4;
            } else if (!write(item, QByteArray(4096, 'x'))) {
                return 4;
            }
            say("made", n);
            const SafeTrash::Result result = SafeTrash::trash(item);
            if (!result.ok())
                return 5;
            say("trashed", n);
        }
    }
    if (mode == QLatin1String("settings")) {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        // Bulk, so each whole-file write takes long enough to be cut in the middle now and then.
        if (!defaults.contains(QStringLiteral("padding")))
            defaults.setValue(QStringLiteral("padding"), QString(64 * 1024, u'p'));
        long long n = defaults.integerValue(QStringLiteral("counter"), 0);
        for (;;) {
            ++n;
            defaults.setValue(QStringLiteral("counter"), n);
            say("set", n);
        }
    }
    return 2;
}
