// Measuring and cleaning junk entries. Nothing here follows a symbolic link: a link is
// measured and removed as itself, never its target.
#include "JunkCatalog.h"

#include "ToolCleanups.h"

#include "core/FileSizes.h"
#include "core/LocalizationManager.h"
#include "core/SafeTrash.h"
#include "core/TrashFailure.h"
#include "core/UserPaths.h"
#include "platform/FreedesktopTrash.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <optional>
#include <fts.h>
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

// Removing an item of the user's trash for good takes its info file along, so the trash is
// not left with records of items that no longer exist. Only a direct child of the home
// trash's files folder has such a record; anywhere else a look-alike name belongs to someone
// else and is not touched.
void removeTrashInfo(const QString& path)
{
    const QString trashRoot = platform::FreedesktopTrash().homeTrashPath();
    const QString item = QDir::cleanPath(path);
    const qsizetype slash = item.lastIndexOf(u'/');
    if (slash <= 0 || item.left(slash) != trashRoot + QStringLiteral("/files"))
        return;
    const QString info = trashRoot + QStringLiteral("/info/") + item.mid(slash + 1) + QStringLiteral(".trashinfo");
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(info);
    if (::lstat(encoded.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(encoded.constData());
}

enum class Removal { Removed, AlreadyGone, Failed };

// Deletes or trashes one item, recording a real failure.
Removal removeItem(const QString& path, const QByteArray& rawPath, bool deletePermanently, TrashFailureCollector& failures)
{
    struct stat st {};
    const int lookupError = ::lstat(rawPath.constData(), &st) == 0 ? 0 : errno;
    if (lookupSaysGone(lookupError))
        return Removal::AlreadyGone;
    std::optional<FileError> error;
    if (deletePermanently) {
        int code = lookupError;
        if (code == 0)
            code = S_ISDIR(st.st_mode) ? platform::removeTree(path) : ::unlink(rawPath.constData()) == 0 ? 0 : errno;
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
    const QByteArray root = QFile::encodeName(folder);
    char* roots[] = {const_cast<char*>(root.constData()), nullptr};
    FTS* walk = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return matches;
    while (FTSENT* entry = fts_read(walk)) {
        if (entry->fts_level == FTS_ROOTLEVEL) {
            if (entry->fts_info != FTS_D && entry->fts_info != FTS_DP)
                break;  // only a folder is walked
            continue;
        }
        if (entry->fts_info == FTS_DP)
            continue;
        if (isCancelled && isCancelled())
            break;
        if (!extensions.contains(nameExtension(entry->fts_name)))
            continue;
        if (entry->fts_info != FTS_F || !entry->fts_statp)
            continue;  // folders, links and unreadable items never match
        RawMatch match;
        match.rawPath = QByteArray(entry->fts_path, entry->fts_pathlen);
        match.file.url = QFile::decodeName(match.rawPath);
        match.file.size = std::int64_t(entry->fts_statp->st_blocks) * 512;
        matches.append(match);
    }
    fts_close(walk);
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

void restoreOwnerWrite(const QString& folder)
{
    const QByteArray root = QFile::encodeName(folder);
    char* roots[] = {const_cast<char*>(root.constData()), nullptr};
    FTS* walk = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return;
    while (FTSENT* entry = fts_read(walk)) {
        // Pre-order: a folder is made writable before its own children are visited.
        if (entry->fts_level == FTS_ROOTLEVEL || entry->fts_info != FTS_D || !entry->fts_statp)
            continue;
        const mode_t mode = entry->fts_statp->st_mode;
        if (!(mode & S_IWUSR))
            ::chmod(entry->fts_accpath, (mode & 07777) | S_IWUSR);
    }
    fts_close(walk);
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
        return contents > 0 ? contents : own;
    }
    return own;
}

std::int64_t clean(const JunkEntry& entry, bool permanent, TrashFailureCollector& failures)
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

    if (entry.fileExtensions) {
        std::int64_t freed = 0;
        for (const RawMatch& match : matchingRaw(entry.url, *entry.fileExtensions, neverCancelled)) {
            if (removeItem(match.file.url, match.rawPath, deletePermanently, failures) == Removal::Removed)
                freed += match.file.size;
        }
        return freed;
    }

    const QByteArray raw = QFile::encodeName(entry.url);
    struct stat st {};
    if (::lstat(raw.constData(), &st) != 0 && lookupSaysGone(errno))
        return 0;
    // An unreadable flag leaves st zeroed, which leads to removing the item as a whole.
    if (!entry.removeWholeItem && S_ISDIR(st.st_mode)) {
        const std::int64_t before = size(entry);
        if (entry.makesWritable)
            restoreOwnerWrite(entry.url);
        FileSizes::cleanContents(entry.url, {}, deletePermanently, failures);
        const std::int64_t after = size(entry);
        return before > after ? before - after : 0;
    }
    const std::int64_t measured = size(entry);
    if (removeItem(entry.url, raw, deletePermanently, failures) != Removal::Removed)
        return 0;
    if (deletePermanently)
        removeTrashInfo(entry.url);
    return measured;
}

}  // namespace hl::JunkCatalog
