// Measuring and cleaning junk entries. Nothing here follows a symbolic link: a link is
// measured and removed as itself, never its target.
#include "JunkCatalog.h"

#include "ToolCleanups.h"

#include "core/FileSizes.h"
#include "services/LocalizationManager.h"
#include "services/SafeTrash.h"
#include "services/TrashFailure.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"
#include "platform/FreedesktopTrash.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::JunkCatalog {
namespace {

// Whether a failed lookup of an item (lstat of its own path) means it is not there: no such
// name, or a folder on its path that is not one. A location that is already gone is already
// clean. Only the item's own lookup may say so: an error of the move or the deletion itself
// says nothing about the item (a broken Trash answers ENOTDIR while the item is still there).
bool lookupSaysGone(int lookupError) { return lookupError == ENOENT || lookupError == ENOTDIR; }

bool isGone(const QByteArray& rawPath)
{
    struct stat st {};
    return ::lstat(rawPath.constData(), &st) != 0 && lookupSaysGone(errno);
}

QString nameExtension(const char* name)
{
    const QString text = QFile::decodeName(QByteArray(name));
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot <= 0 || dot == text.size() - 1)
        return {};
    return text.mid(dot + 1).toLower();
}

// An item of the user's trash is a direct child of the home trash's files folder; only such an
// item has an info file. Anywhere else a look-alike name belongs to someone else.
bool isHomeTrashItem(const QString& path)
{
    const QString trashRoot = platform::FreedesktopTrash().homeTrashPath();
    const QString item = QDir::cleanPath(path);
    const qsizetype slash = item.lastIndexOf(u'/');
    return slash > 0 && item.left(slash) == trashRoot + QStringLiteral("/files");
}

// A folder mounted at an entry's place (the user's network drive, a bind mount of another
// folder) is another tree: nothing of it is cleaned, and the entry fails.
bool isMountPoint(const QString& folder)
{
    const int fd = TreeWalk::openFolderToEmpty(QFile::encodeName(QDir::cleanPath(folder)).toStdString(), O_PATH,
                                               QFile::encodeName(UserPaths::home()).toStdString());
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EBUSY;
}

enum class Removal { Removed, AlreadyGone, Failed, CutShort };

// Deletes or trashes one item, recording a real failure. A deletion the check stops is cut
// short, not failed: part of the item may be gone, and `removedBytes` (when given) says how much
// of it, as a measure counts it.
Removal removeItem(const QString& path, const QByteArray& rawPath, bool deletePermanently, TrashFailureCollector& failures,
                   const CancelCheck& isCancelled = neverCancelled, std::int64_t* removedBytes = nullptr)
{
    struct stat st {};
    const int lookupError = ::lstat(rawPath.constData(), &st) == 0 ? 0 : errno;
    if (lookupSaysGone(lookupError))
        return Removal::AlreadyGone;
    std::optional<FileError> error;
    if (deletePermanently) {
        int code = lookupError;
        // Relative to its folder reached from the home without a link on the way: a linked
        // folder above the item removes nothing, an item that is a link loses the link alone.
        if (code == 0)
            code = TreeWalk::removeTree(QFile::encodeName(QDir::cleanPath(path)).toStdString(),
                                        QFile::encodeName(UserPaths::home()).toStdString(), isCancelled, removedBytes);
        if (code == ECANCELED)
            return Removal::CutShort;
        if (code != 0)
            error = FileError::posix(code, path);
    } else {
        const SafeTrash::Result result = SafeTrash::trash(path);
        if (!result.ok())
            error = *result.error;
    }
    if (!error)
        return Removal::Removed;
    // Another program may have removed it meanwhile; then nothing is left to report.
    if (isGone(rawPath))
        return Removal::AlreadyGone;
    failures.record(*error);
    return Removal::Failed;
}

struct RawMatch {
    QByteArray rawPath;
    MatchedFile file;
};

QList<RawMatch> matchingRaw(const QString& folder, const QSet<QString>& extensions, const CancelCheck& isCancelled)
{
    QList<RawMatch> matches;
    std::mutex matchesMutex;
    TreeWalk::Options options;
    // What is matched is what a clean removes: nothing of a file system mounted below.
    options.isCancelled = isCancelled;
    TreeWalk::walk(QFile::encodeName(folder).toStdString(), options, [&](const TreeWalk::Entry& entry) {
        // Folders, links, special files and what could not be looked at never match.
        if (entry.type != DT_REG || !entry.stat)
            return TreeWalk::Visit::Continue;
        const QByteArray name(entry.name.data(), qsizetype(entry.name.size()));
        if (!extensions.contains(nameExtension(name.constData())))
            return TreeWalk::Visit::Continue;
        RawMatch match;
        match.rawPath = QByteArray::fromStdString(entry.path());
        match.file.url = QFile::decodeName(match.rawPath);
        match.file.size = std::int64_t(entry.stat->stx_blocks) * 512;
        const std::lock_guard lock(matchesMutex);
        matches.append(match);
        return TreeWalk::Visit::Continue;
    });
    // The workers meet files in no fixed order; a stable order keeps each run alike.
    std::sort(matches.begin(), matches.end(), [](const RawMatch& a, const RawMatch& b) { return a.rawPath < b.rawPath; });
    return matches;
}

}  // namespace

QList<MatchedFile> matchingFiles(const QString& folder, const QSet<QString>& extensions, const CancelCheck& isCancelled)
{
    QList<MatchedFile> files;
    for (const RawMatch& match : matchingRaw(folder, extensions, isCancelled))
        files.append(match.file);
    return files;
}

void restoreOwnerWrite(const QString& folder, const CancelCheck& isCancelled)
{
    TreeWalk::Options options;
    // A file system mounted below is not emptied, so nothing in it is made writable.
    options.statxMask = STATX_MODE;
    options.isCancelled = isCancelled;
    // A folder is made writable through a descriptor of that very folder, never by a path a
    // link could have taken over meanwhile. Reading a folder needs no write bit, so the order
    // in which the workers meet them does not matter.
    TreeWalk::walk(QFile::encodeName(folder).toStdString(), options, [](const TreeWalk::Entry& entry) {
        if (entry.type != DT_DIR || !entry.stat || (entry.stat->stx_mode & S_IWUSR))
            return TreeWalk::Visit::Continue;
        const std::string name(entry.name);
        const int fd = ::openat(entry.parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::fchmod(fd, (entry.stat->stx_mode & 07777) | S_IWUSR);
            ::close(fd);
        }
        return TreeWalk::Visit::Continue;
    });
}

std::int64_t size(const JunkEntry& entry, const CancelCheck& isCancelled)
{
    if (entry.tool)
        return ToolCleanups::size(*entry.tool, UserPaths::home(), isCancelled);
    if (entry.fileExtensions) {
        std::int64_t sum = 0;
        for (const RawMatch& match : matchingRaw(entry.url, *entry.fileExtensions, isCancelled))
            sum += match.file.size;
        return sum;
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(entry.url).constData(), &st) != 0)
        return 0;
    const std::int64_t own = std::int64_t(st.st_blocks) * 512;
    if (S_ISDIR(st.st_mode)) {
        const std::int64_t contents = FileSizes::allocatedSize(entry.url, 0, isCancelled);
        // A folder cleaned by emptying stays, and so does its own block: only what is inside
        // it can be freed. Emptied, it is nothing, and is not offered again.
        if (!entry.removeWholeItem)
            return contents;
        return contents > 0 ? contents : own;
    }
    return own;
}

std::int64_t clean(const JunkEntry& entry, bool permanent, TrashFailureCollector& failures, const CancelCheck& isCancelled)
{
    if (entry.cleanupPolicy == JunkCleanupPolicy::InspectOnly)
        return 0;
    if (entry.tool) {
        const ToolCleanups::RunResult result = ToolCleanups::run(*entry.tool, UserPaths::home(), neverCancelled);
        // A tool that could not start, failed or ran out of time leaves its junk behind: the
        // entry failed, whatever the tool managed to remove before.
        if (result.failed()) {
            FileError error;
            error.domain = ToolCleanups::toolCleanupErrorDomain;
            error.code = std::int64_t(*result.outcome);
            error.message = uiFormat(QStringLiteral("%@ 未能完成清理"), {ui(entry.name)});
            failures.record(error);
        }
        return result.released;
    }

    const bool deletePermanently = entry.cleanupPolicy == JunkCleanupPolicy::Permanent && permanent;

    const QByteArray raw = QFile::encodeName(entry.url);
    struct stat st {};
    if (::lstat(raw.constData(), &st) != 0 && lookupSaysGone(errno))
        return 0;
    // An unreadable flag leaves st zeroed, which leads to removing the item as a whole.
    const bool emptiedInPlace = !entry.removeWholeItem && S_ISDIR(st.st_mode);
    if ((entry.fileExtensions || emptiedInPlace) && isMountPoint(entry.url)) {
        failures.record(FileError::posix(EBUSY, entry.url));
        return 0;
    }

    if (entry.fileExtensions) {
        std::int64_t freed = 0;
        for (const RawMatch& match : matchingRaw(entry.url, *entry.fileExtensions, isCancelled)) {
            if (isCancelled())
                break;
            if (removeItem(match.file.url, match.rawPath, deletePermanently, failures) == Removal::Removed)
                freed += match.file.size;
        }
        return freed;
    }

    if (emptiedInPlace) {
        const std::int64_t before = size(entry, isCancelled);
        if (isCancelled())
            return 0;  // stopped while measuring: nothing removed yet
        if (entry.makesWritable)
            restoreOwnerWrite(entry.url, isCancelled);
        const std::int64_t went = FileSizes::cleanContents(entry.url, {}, deletePermanently, failures, isCancelled);
        // Stopped: the program is quitting or a newer run took over, and a walk of what is left
        // would take as long as the measure before. What went was counted as it went.
        if (isCancelled())
            return went;
        const std::int64_t after = size(entry);
        return before > after ? before - after : 0;
    }
    const std::int64_t measured = size(entry, isCancelled);
    if (isCancelled())
        return 0;
    if (deletePermanently && isHomeTrashItem(entry.url)) {
        // Removed by the trash itself, relative to its files and info folders as held: a files
        // folder swapped for a link since the listing cannot send the deletion elsewhere, and
        // the item's info file goes with it.
        platform::TrashedItem item;
        item.pathInTrash = QDir::cleanPath(entry.url);
        const int error = platform::FreedesktopTrash().remove(item);
        if (error == 0)
            return measured;
        if (!isGone(raw))
            failures.record(FileError::posix(error, entry.url));
        return 0;
    }
    std::int64_t went = 0;
    switch (removeItem(entry.url, raw, deletePermanently, failures, isCancelled, &went)) {
    case Removal::Removed:
        return measured;
    case Removal::CutShort:
        // What went was counted as it went: what is left is not walked again.
        return went;
    case Removal::AlreadyGone:
    case Removal::Failed:
        break;
    }
    return 0;
}

}  // namespace hl::JunkCatalog
