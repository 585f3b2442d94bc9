// Bookmarks of user-granted folders. There is no sandbox on Linux, so a bookmark is the folder's
// identity at the time it was granted - its canonical path with its device and inode numbers -
// and "access" needs no kernel call; the start and stop hooks let tests make starting fail.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace hl::platform::SecurityBookmark {

struct Error {
    QString domain;  // "NSPOSIXErrorDomain" for an errno value
    qint64 code = 0;
    QString message;
};

struct Resolved {
    QString path;        // canonical: absolute, no "." or "..", no symbolic link in it
    bool stale = false;  // a different folder now stands at that path (deleted and made again, replaced)
};

// The bookmark of a readable folder (symbolic links in `path` are resolved first); nothing,
// with the errno of the failing call, when `path` is not one.
std::optional<QByteArray> create(const QString& path, Error* error = nullptr);
// Finds the bookmarked folder again by its path. Fails when nothing is there, when it is no
// longer a folder, or when the path now passes through a symbolic link (which would carry the
// grant somewhere the user never chose).
std::optional<Resolved> resolve(const QByteArray& bookmark, Error* error = nullptr);

// Always succeed on this platform, unless a test hook says otherwise.
bool startAccessing(const QString& path);
void stopAccessing(const QString& path);

struct AccessHooks {
    std::function<bool(const QString& path)> start;  // unset: succeeds
    std::function<void(const QString& path)> stop;   // unset: nothing
};
// Returns the previous hooks.
AccessHooks setAccessHooksForTesting(AccessHooks hooks);

}  // namespace hl::platform::SecurityBookmark
