// The one existence test of the uninstaller's removals and offers.
#include "ItemPresence.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace hl::ItemPresence {

bool isGone(const QString& path)
{
    if (path.isEmpty())
        return true;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace hl::ItemPresence
