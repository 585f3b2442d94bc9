/*
 * Keeps one temporary home for the process, set up by the first call, and writes input files for
 * targets that read from disk.
 */
#include "FuzzSupport.h"

#include "core/UserPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace hl::fuzz {

QString home()
{
    // A static raw pointer has no destructor to run, so the exit handler deletes the object, which
    // removes the folder.
    static QTemporaryDir* dir = [] {
        // In the run's temporary folder, whose leftovers the test command tells.
        auto* d = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/hl-fuzz-home-XXXXXX"));
        if (!d->isValid())
            std::abort();
        UserPaths::overrideHomeForTesting(d->path());
        std::atexit([] { delete dir; });
        return d;
    }();
    return dir->path();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // An error's -1 or a short count gives false; empty bytes give 0 == 0, so true.
    return file.write(bytes) == bytes.size();
}

}  // namespace hl::fuzz
