// Folder listings through readdir, so file-system order and d_type come for free.
#include "DirectoryListing.h"

#include "core/TreeWalker.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::DirectoryListing {

// Opens the folder once without following links, then takes names and types from that one
// descriptor, so the entries belong to the folder that was opened. A folder that cannot be opened
// gives the same empty list as an empty one. childPaths runs on this listing, and both get their
// child paths from appending.
QList<Child> children(const QString& folder, const QString& home)
{
    QList<Child> result;
    // A relative folder is made absolute for the opening alone; child paths are built from the
    // folder as the caller wrote it.
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(folder)));
    const QByteArray anchor = QFile::encodeName(home.isEmpty() ? UserPaths::home() : home);
    const int fd = TreeWalk::openWithoutLinks(encoded.toStdString(), O_RDONLY | O_DIRECTORY, anchor.toStdString());
    if (fd < 0)
        return result;
    DIR* dir = ::fdopendir(fd);
    // fdopendir owns the descriptor only when it succeeds, so a failure closes it by hand and
    // success leaves it to closedir.
    if (!dir) {
        ::close(fd);
        return result;
    }
    while (dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (name[0] == '.')
            continue;
        const QByteArray raw(name);
        const QString text = QFile::decodeName(raw);
        if (QFile::encodeName(text) != raw)
            continue;
        Child child;
        child.path = appending(folder, text);
        if (item->d_type == DT_DIR) {
            child.isDirectory = true;
        } else if (item->d_type == DT_UNKNOWN) {
            // Some file systems leave the type unknown; the item itself is then looked at, and a
            // link to a folder still counts as no folder.
            struct stat st {};
            child.isDirectory = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        result.append(child);
    }
    ::closedir(dir);
    return result;
}

QStringList childPaths(const QString& folder, const QString& home)
{
    QStringList paths;
    for (const Child& child : children(folder, home))
        paths.append(child.path);
    return paths;
}

QString appending(const QString& folder, const QString& component)
{
    // "/" and "a" give "/a", not "//a".
    if (folder.endsWith(u'/'))
        return folder + component;
    return folder + u'/' + component;
}

}  // namespace hl::DirectoryListing
