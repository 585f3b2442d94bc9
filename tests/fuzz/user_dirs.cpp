// The user-dirs.dirs file of a home, as the guard of an app's leftovers and the content folders
// read it: the bytes are the file in a temporary home, read through the same lookup the program
// uses.
#include "FuzzSupport.h"

#include "core/UserPaths.h"
#include "core/XdgUserDirs.h"

#include <QDir>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
QString home;
QString file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    home = hl::fuzz::home();
    QDir().mkpath(home + QStringLiteral("/.config"));
    file = home + QStringLiteral("/.config/user-dirs.dirs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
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
    if (!fuzz::writeFile(file, bytes))
        return 0;
    // What fits the read limit reads as it parses.
    const QStringList read = XdgUserDirs::read(home);
    if (size <= 64 * 1024 && (read != parsed || XdgUserDirs::readNamed(home) != named))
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
    for (const QString& folder : read) {
        // A folder it names inside the home is closed, and so is everything in it.
        if (folder.startsWith(home + u'/') && !folders.refusesLeftover(folder + QStringLiteral("/file")))
            std::abort();
    }
    return 0;
}
