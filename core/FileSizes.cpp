// Allocated size of everything below a folder.
#include "FileSizes.h"

#include "TreeWalker.h"

#include <QDir>
#include <QFile>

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

}  // namespace hl::FileSizes
