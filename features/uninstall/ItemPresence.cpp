// The one existence test of the uninstaller's removals and offers.
#include "ItemPresence.h"

#include "core/TreeWalker.h"
#include "core/UserPaths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::ItemPresence {

bool isGone(const QString& path)
{
    if (path.isEmpty())
        return true;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(encoded.constData(), &st) == 0)
        return false;
    if (errno != ENAMETOOLONG)
        return errno == ENOENT || errno == ENOTDIR;
    // Deeper than one call may name (the removals reach such items folder by folder): looked
    // up the same way, so an item deleted there is not taken for one still present.
    std::string name;
    const int parent = TreeWalk::openParentWithoutLinks(encoded.toStdString(), name,
                                                        QFile::encodeName(UserPaths::home()).toStdString());
    if (parent < 0)
        return errno == ENOENT || errno == ENOTDIR;
    const bool there = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = errno;
    ::close(parent);
    return !there && (error == ENOENT || error == ENOTDIR);
}

}  // namespace hl::ItemPresence
