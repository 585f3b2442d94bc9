// The smart clean's loop and the judgement of what each entry left behind.
#include "SmartCleanRun.h"

#include "services/LogText.h"
#include "junk/JunkCatalog.h"
#include "junk/RunningAppGuard.h"
#include "junk/ToolCleanups.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::SmartClean {

Leftover leftoverAt(const QString& path)
{
    const QByteArray raw = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(raw.constData(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? Leftover::Gone : Leftover::Unreadable;
    if (!S_ISDIR(st.st_mode))
        return Leftover::Holds;
    const int fd = ::open(raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Leftover::Gone : Leftover::Unreadable;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return Leftover::Unreadable;
    }
    Leftover answer = Leftover::Gone;
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        answer = Leftover::Holds;
        break;
    }
    // A listing cut short by an error proves nothing about the rest.
    if (answer == Leftover::Gone && errno != 0)
        answer = Leftover::Unreadable;
    ::closedir(dir);
    return answer;
}

Result cleanEntries(const QList<JunkEntry>& entries, const Hooks& hooks)
{
    Result result;
    const qsizetype n = entries.size();
    const auto blocked = hooks.isBlocked ? hooks.isBlocked
                                         : std::function<bool(const JunkEntry&)>([](const JunkEntry& entry) {
                                               return RunningAppGuard::isBlocked(entry);
                                           });
    for (qsizetype i = 0; i < n; ++i) {
        if (hooks.isCancelled()) {
            result.stopped = true;
            break;
        }
        const JunkEntry& entry = entries[i];
        hooks.progress(entry.url, double(i) / double(n));
        if (blocked(entry)) {
            ++result.skippedRunningCount;
        } else if (entry.tool) {
            bool completed = false;
            if (entry.cleanupPolicy != JunkCleanupPolicy::InspectOnly) {
                const ToolCleanups::RunResult run = ToolCleanups::run(*entry.tool, hooks.home, hooks.isCancelled);
                result.freedBytes += std::max<std::int64_t>(run.released, 0);
                completed = run.completed;
            }
            if (completed) {
                result.cleanedIDs.insert(entry.id);
            } else if (hooks.isCancelled()) {
                // Stopped inside the tool's clean-up: as below, what is left is not measured again.
                result.remainingSizes.insert(entry.id, JunkCatalog::size(entry, hooks.isCancelled));
                result.stopped = true;
                break;
            } else {
                result.remainingSizes.insert(entry.id, JunkCatalog::size(entry));
            }
        } else {
            const std::int64_t released = JunkCatalog::clean(entry, true, result.failures, hooks.isCancelled);
            if (entry.cleanupPolicy == JunkCleanupPolicy::Trash)
                result.movedToTrashBytes += released;
            else
                result.freedBytes += released;
            // A folder limited to some file kinds is cleaned file by file and stays; only its
            // measure says whether anything of those kinds is left.
            const Leftover left = entry.fileExtensions ? Leftover::Holds : leftoverAt(entry.url);
            if (left == Leftover::Gone) {
                result.cleanedIDs.insert(entry.id);
            } else if (hooks.isCancelled()) {
                // Stopped inside the entry: the run ends here and no one shows what is left, so
                // it is not measured again (a cancelled measure answers at once).
                result.remainingSizes.insert(entry.id, JunkCatalog::size(entry, hooks.isCancelled));
                result.stopped = true;
                break;
            } else {
                const std::int64_t size = JunkCatalog::size(entry);
                // A folder that cannot be listed is not known to be empty, whatever it measures.
                if (size > 0 || left == Leftover::Unreadable)
                    result.remainingSizes.insert(entry.id, size);
                else
                    result.cleanedIDs.insert(entry.id);
            }
        }
        hooks.progress(entry.url, double(i + 1) / double(n));
    }
    return result;
}

bool removedAnything(const Result& result)
{
    return !result.cleanedIDs.isEmpty() || result.freedBytes > 0 || result.movedToTrashBytes > 0;
}

QString activityDetail(const Result& result, const std::function<QString(std::int64_t)>& byteText)
{
    const QString count = QString::number(result.cleanedIDs.size());
    if (result.movedToTrashBytes < 1)
        return LogText::make(QStringLiteral("%@ 项 · 释放 %@"), {count, byteText(result.freedBytes)});
    return LogText::make(QStringLiteral("%@ 项 · 释放 %@ · 已移入废纸篓 %@"),
                         {count, byteText(result.freedBytes), byteText(result.movedToTrashBytes)});
}

QString activityStatus(const Result& result)
{
    return LogText::make(result.stopped ? QStringLiteral("部分完成") : QStringLiteral("已完成"));
}

}  // namespace hl::SmartClean
