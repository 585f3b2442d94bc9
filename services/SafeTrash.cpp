// The one way the program moves user files to the Trash.
#include "SafeTrash.h"

#include "DiagnosticLog.h"
#include "UserPaths.h"
#include "platform/FreedesktopTrash.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace hl::SafeTrash {
namespace {

constexpr int maxNameAttempts = 100000;

bool canFallBackToUserTrash() { return !qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID"); }

bool isFree(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

// "report.pdf", then "report 2.pdf", "report 3.pdf", …; "Notes 2"; "archive.tar 2.gz".
QString candidate(const QString& folder, const QString& name, int counter)
{
    if (counter < 2)
        return folder + u'/' + name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    if (!hasExtension)
        return folder + u'/' + name + u' ' + QString::number(counter);
    return folder + u'/' + name.left(dot) + u' ' + QString::number(counter) + name.mid(dot);
}

// The first free name at or after `counter`.
QString uniqueDestination(const QString& folder, const QString& name, int& counter)
{
    for (; counter <= maxNameAttempts; ++counter) {
        const QString path = candidate(folder, name, counter);
        if (isFree(path))
            return path;
    }
    return candidate(folder, name, counter);
}

struct MoveResult {
    QString destination;
    int error = 0;
};

QString userTrashFolder() { return UserPaths::home() + QStringLiteral("/.Trash"); }

// The fallback applies only where "~/.Trash" is a folder already (it is never created) on the
// item's own volume: a move elsewhere would be a copy, not a rename.
bool userTrashTakes(const QString& item)
{
    struct stat trash {};
    struct stat source {};
    return ::stat(QFile::encodeName(userTrashFolder()).constData(), &trash) == 0 && S_ISDIR(trash.st_mode)
        && ::lstat(QFile::encodeName(item).constData(), &source) == 0 && source.st_dev == trash.st_dev;
}

MoveResult moveToUserTrash(const QString& item)
{
    const QString folder = userTrashFolder();
    const QString name = item.section(u'/', -1);
    int counter = 1;
    while (counter <= maxNameAttempts) {
        const QString destination = uniqueDestination(folder, name, counter);
        // No-replace: something arriving in the Trash meanwhile is never overwritten; the
        // next free name is tried instead.
        if (::renameat2(AT_FDCWD, QFile::encodeName(item).constData(), AT_FDCWD,
                        QFile::encodeName(destination).constData(), RENAME_NOREPLACE) == 0)
            return {destination, 0};
        if (errno != EEXIST && errno != ENOTEMPTY)
            return {destination, errno};
        ++counter;
    }
    return {folder, EEXIST};
}

}  // namespace

Result trash(const QString& rawPath)
{
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(rawPath) ? rawPath : QDir::current().absoluteFilePath(rawPath));
    const platform::FreedesktopTrash systemTrash;
    const platform::TrashOutcome outcome = systemTrash.trash(path);
    if (outcome.ok())
        return {outcome.trashedPath, std::nullopt};

    const FileError first = FileError::posix(outcome.error, path);
    if (!TrashFailureCollector::isPermissionError(first) || !canFallBackToUserTrash() || !userTrashTakes(path))
        return {std::nullopt, first};

    const MoveResult moved = moveToUserTrash(path);
    if (moved.error == 0) {
        DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Cleanup,
                              QStringLiteral("trash_fallback_moved_to_user_trash"));
        return {moved.destination, std::nullopt};
    }
    // The move's error is about the destination as much as the item: it names both.
    FileError second = FileError::posix(moved.error);
    second.message = QStringLiteral("%1 → %2: %3")
                         .arg(path.section(u'/', -1), UserPaths::abbreviated(moved.destination), second.message);
    DiagnosticMetadata metadata;
    addErrorMetadata(metadata, second.domain, second.code, second.message);
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Cleanup, QStringLiteral("trash_fallback_failed"),
                          metadata);
    return {std::nullopt, first};
}

}  // namespace hl::SafeTrash
