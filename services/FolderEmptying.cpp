// Emptying a folder: its children to the Trash or removed for good. Above the platform layer,
// since the Trash is one of its stand-ins.
#include "FileSizes.h"

#include "SafeTrash.h"
#include "TrashFailure.h"
#include "TreeWalker.h"
#include "UserPaths.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::FileSizes {
namespace {

// itemAllocatedSize for a path held as bytes, which need not be text.
std::int64_t rawItemAllocatedSize(const QByteArray& rawPath, const CancelCheck& isCancelled = {})
{
    struct stat st {};
    if (::lstat(rawPath.constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return std::int64_t(st.st_blocks) * 512;
    TreeWalk::Options walk;
    walk.crossDevices = true;  // as every other measure of a folder
    walk.isCancelled = isCancelled;
    const TreeWalk::Totals totals = TreeWalk::measure(rawPath.toStdString(), walk);
    return totals.rootOpened ? totals.allocatedBytes : 0;
}

}  // namespace

std::int64_t cleanContents(const QString& folder, const QSet<QString>& excludingTopLevel, bool permanent,
                           TrashFailureCollector& failures, const CancelCheck& isCancelled)
{
    // Listed as bytes: removal for good works on any name through the folder's descriptor;
    // only a move to the Trash needs the name as text, and reports a name that is none.
    const QByteArray encodedFolder = QFile::encodeName(folder);
    // Held for the whole emptying: what is removed for good is removed relative to it, so the
    // folder swapped for a link meanwhile cannot send the removal elsewhere. Reached from the
    // home without a link on the way: a linked folder above it empties nothing. A folder that
    // is a mount point is another tree (a network drive, a bind mount): it is not emptied.
    const int folderFd = TreeWalk::openFolderToEmpty(QFile::encodeName(QDir::cleanPath(folder)).toStdString(), O_RDONLY,
                                                     QFile::encodeName(UserPaths::home()).toStdString());
    if (folderFd < 0) {
        // An unreadable or missing folder: nothing removed, nothing to report. A link on the
        // way or a mount point is reported: the entry is there, and stays.
        if (const int error = errno; error == ELOOP || error == EBUSY)
            failures.record(FileError::posix(error, folder));
        return 0;
    }
    QList<QByteArray> names;
    if (DIR* dir = ::fdopendir(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }

    std::int64_t freed = 0;
    for (const QByteArray& rawName : names) {
        if (isCancelled())
            break;
        const QString name = QFile::decodeName(rawName);
        if (excludingTopLevel.contains(name))
            continue;
        const QString child = folder + u'/' + name;
        const QByteArray rawChild = encodedFolder + '/' + rawName;
        const bool isText = QFile::encodeName(child) == rawChild;
        if (!permanent && !isText) {
            failures.record(FileError::posix(EILSEQ, child));
            continue;
        }
        if (permanent) {
            // Counted as it goes: what went of a child is known also when the removal stopped or
            // failed inside it, without walking what it left.
            std::int64_t removed = 0;
            const int error = TreeWalk::removeAt(folderFd, std::string_view(rawName.constData(), std::size_t(rawName.size())),
                                                 isCancelled, &removed);
            freed += removed;
            if (error == ECANCELED)
                break;
            if (error && error != ENOENT)  // gone meanwhile: already clean
                failures.record(FileError::posix(error, child));
            continue;
        }
        // Measured before the move: afterwards it is elsewhere. A measure the check stopped is
        // no size: the child stays where it is.
        const std::int64_t size = rawItemAllocatedSize(rawChild, isCancelled);
        if (isCancelled())
            break;
        const SafeTrash::Result result = SafeTrash::trash(child);
        if (!result.ok()) {
            // Only the child's own lookup may say it went meanwhile: an ENOENT of the move
            // can be the Trash's (a folder of it missing) while the child is still here.
            struct stat st {};
            const bool gone = ::fstatat(folderFd, rawName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
            if (!gone)
                failures.record(*result.error);
            continue;
        }
        freed += size;
    }
    ::close(folderFd);
    return freed;
}

}  // namespace hl::FileSizes
