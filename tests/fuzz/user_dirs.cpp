// The user-dirs.dirs file of a home, as the guard of an app's leftovers and the content folders
// read it, and the program's memory of the folders it named: the bytes up to two NULs are the
// file, those after them the memory, both in a temporary home, read through the same lookups the
// program uses.
#include "FuzzSupport.h"

#include "core/UserPaths.h"
#include "core/XdgUserDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
QString home;
QString file;
QString memory;

bool isInsideHome(const QString& relative)
{
    return !relative.isEmpty() && !relative.startsWith(u'/') && relative == QDir::cleanPath(relative)
        && relative != QLatin1String("..") && !relative.startsWith(QLatin1String("../"));
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    home = hl::fuzz::home();
    QDir().mkpath(home + QStringLiteral("/.config"));
    file = home + QStringLiteral("/.config/user-dirs.dirs");
    memory = hl::XdgUserDirs::rememberedFile(home);
    QDir().mkpath(QFileInfo(memory).path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf(QByteArrayView("\0\0", 2));
    const QByteArray bytes = split < 0 ? input : input.left(split);
    const QByteArray remembered = split < 0 ? QByteArray() : input.mid(split + 2);
    const QStringList parsed = XdgUserDirs::parse(bytes, home);
    for (const QString& folder : parsed) {
        // Clean absolute paths only: "~", a relative or a dotted value never comes out.
        if (!folder.startsWith(u'/') || folder != QDir::cleanPath(folder))
            std::abort();
    }
    // By name: each name once, each folder one that parse() gives.
    const QList<XdgUserDirs::NamedFolder> named = XdgUserDirs::parseNamed(bytes, home);
    QSet<QByteArray> names;
    for (const XdgUserDirs::NamedFolder& folder : named) {
        if (folder.name.isEmpty() || names.contains(folder.name) || !parsed.contains(folder.path))
            std::abort();
        names.insert(folder.name);
    }
    // The memory: only folders inside the home come out of it, each once.
    const QStringList recalled = XdgUserDirs::parseRemembered(remembered);
    for (const QString& folder : recalled) {
        if (!isInsideHome(folder) || recalled.count(folder) != 1)
            std::abort();
    }
    if (!fuzz::writeFile(file, bytes))
        return 0;
    if (split < 0)
        QFile::remove(memory);
    else if (!fuzz::writeFile(memory, remembered))
        return 0;
    // What fits the read limit reads as it parses.
    const QStringList read = XdgUserDirs::read(home);
    if (bytes.size() <= 64 * 1024 && (read != parsed || XdgUserDirs::readNamed(home) != named))
        std::abort();
    // The content folders never lead out of the home, nor to the home itself.
    const UserPaths::ContentFolders content(home);
    for (const UserPaths::ContentKind kind : UserPaths::ContentFolders::allKinds()) {
        const QStringList places = content.places(kind);
        if (places.isEmpty() || places.size() > 2)
            std::abort();
        for (const QString& place : places) {
            if (!place.startsWith(home + u'/') || place.size() <= home.size() + 1)
                std::abort();
        }
    }
    const UserPaths::UserFolders folders(home);
    // Whatever the file says, the home and the keys in it stay closed.
    if (!folders.refusesLeftover(home) || !folders.refusesLeftover(home + QStringLiteral("/.ssh/id_ed25519")))
        std::abort();
    QStringList inside;
    for (const QString& folder : read) {
        // A folder it names inside the home is closed, and so is everything in it.
        if (folder.startsWith(home + u'/') && !folders.refusesLeftover(folder + QStringLiteral("/file")))
            std::abort();
        if (folder.startsWith(home + u'/'))
            inside.append(folder.mid(home.size() + 1));
    }
    // So is a folder remembered, when the memory was read whole.
    if (remembered.size() <= 64 * 1024) {
        for (const QString& folder : recalled) {
            if (!folders.refusesLeftoverRelative(folder + QStringLiteral("/file")))
                std::abort();
        }
    }
    // What the file names is remembered from now on, while it fits.
    const QStringList now = XdgUserDirs::readRemembered(home);
    for (const QString& folder : now) {
        if (!isInsideHome(folder))
            std::abort();
    }
    qsizetype length = 0;
    for (const QString& folder : inside)
        length += folder.size();
    if (inside.size() <= 16 && length <= 1024) {
        for (const QString& folder : inside) {
            if (!now.contains(folder))
                std::abort();
        }
    }
    return 0;
}
