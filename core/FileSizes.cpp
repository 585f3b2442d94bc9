// Allocated size of everything below a folder, and emptying a folder.
#include "FileSizes.h"

#include "SafeTrash.h"
#include "TrashFailure.h"
#include "platform/FreedesktopTrash.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fts.h>
#include <sys/stat.h>

namespace hl::FileSizes {

std::int64_t allocatedSize(const QString& folder, EnumerationOptions options, const CancelCheck& isCancelled)
{
    const QByteArray root = QFile::encodeName(folder);
    char* roots[] = {const_cast<char*>(root.constData()), nullptr};
    // FTS_PHYSICAL: links are reported as links, never followed into other trees.
    FTS* walk = fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!walk)
        return 0;
    std::int64_t sum = 0;
    while (FTSENT* entry = fts_read(walk)) {
        if (entry->fts_level == FTS_ROOTLEVEL) {
            // Not a folder, or one that cannot be opened: nothing to enumerate.
            if (entry->fts_info != FTS_D && entry->fts_info != FTS_DP)
                break;
            continue;
        }
        if (entry->fts_info == FTS_DP)
            continue;
        if (isCancelled && isCancelled())
            break;
        if ((options & SkipsHiddenFiles) && entry->fts_name[0] == '.') {
            if (entry->fts_info == FTS_D)
                fts_set(walk, entry, FTS_SKIP);
            continue;
        }
        if ((options & SkipsSubdirectoryDescendants) && entry->fts_info == FTS_D)
            fts_set(walk, entry, FTS_SKIP);
        if (entry->fts_info == FTS_F && entry->fts_statp)
            sum += std::int64_t(entry->fts_statp->st_blocks) * 512;
    }
    fts_close(walk);
    return sum;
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
    DIR* dir = ::opendir(encodedFolder.constData());
    if (!dir)
        return 0;  // an unreadable or missing folder: nothing removed, nothing to report
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);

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
            if (const int error = platform::removeTree(child)) {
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
    return freed;
}

}  // namespace hl::FileSizes
