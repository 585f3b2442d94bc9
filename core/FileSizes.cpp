// Allocated size of everything below a folder, and emptying a folder.
#include "FileSizes.h"

#include "TreeWalker.h"

#include "SafeTrash.h"
#include "TrashFailure.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace hl::FileSizes {

std::int64_t allocatedSize(const QString& folder, EnumerationOptions options, const CancelCheck& isCancelled)
{
    TreeWalk::Options walk;
    walk.followRootLink = true;  // the folder asked for may be reached through a link; nothing below is
    walk.crossDevices = true;    // what is mounted below counts, as it always has
    walk.skipHidden = options & SkipsHiddenFiles;
    walk.maxDepth = (options & SkipsSubdirectoryDescendants) ? 1 : -1;
    if (isCancelled)
        walk.isCancelled = isCancelled;
    const TreeWalk::Totals totals = TreeWalk::measure(QFile::encodeName(folder).toStdString(), walk);
    // Not a folder, or one that cannot be opened: nothing to enumerate.
    return totals.rootOpened ? totals.allocatedBytes : 0;
}

std::int64_t itemAllocatedSize(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return allocatedSize(path);
    return std::int64_t(st.st_blocks) * 512;
}

std::int64_t cleanContents(const QString& folder, const QSet<QString>& excludingTopLevel, bool permanent,
                           TrashFailureCollector& failures)
{
    // Listed as bytes: a name that is not text in this locale cannot be addressed by the
    // removal below, and must be reported rather than silently left behind.
    const QByteArray encodedFolder = QFile::encodeName(folder);
    // Held for the whole emptying: what is removed for good is removed relative to it, so the
    // folder swapped for a link meanwhile cannot send the removal elsewhere.
    const int folderFd = ::open(encodedFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;  // an unreadable or missing folder: nothing removed, nothing to report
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
        const QString name = QFile::decodeName(rawName);
        if (excludingTopLevel.contains(name))
            continue;
        const QString child = folder + u'/' + name;
        if (QFile::encodeName(child) != encodedFolder + '/' + rawName) {
            failures.record(FileError::posix(EILSEQ, child));
            continue;
        }
        // Measured before removal: afterwards there is nothing left to measure.
        const std::int64_t size = itemAllocatedSize(child);
        if (permanent) {
            if (const int error = TreeWalk::removeAt(folderFd, std::string_view(rawName.constData(), std::size_t(rawName.size())))) {
                if (error != ENOENT)  // gone meanwhile: already clean
                    failures.record(FileError::posix(error, child));
                continue;
            }
        } else {
            const SafeTrash::Result result = SafeTrash::trash(child);
            if (!result.ok()) {
                if (!(result.error->domain == posixErrorDomain && result.error->code == ENOENT))
                    failures.record(*result.error);
                continue;
            }
        }
        freed += size;
    }
    ::close(folderFd);
    return freed;
}

}  // namespace hl::FileSizes
