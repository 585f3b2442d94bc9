/*
 * Walks a path from "/" one name at a time, holding a descriptor to the folder reached so far, and
 * stops at the first entry whose owner or write bits could let a third party choose what gets
 * started. Symbolic links are expanded by hand into the queue of names still to visit, so the
 * folders a link leads through meet the same checks as those in the path. An empty string means
 * accepted; other text is the reason. The boolean and search functions build on that verdict and
 * turn it into a log line or a move to the next candidate.
 */
#include "TrustedProgram.h"

#include "DiagnosticLog.h"
#include "PosixIO.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::TrustedProgram {
namespace {

using PosixIO::UniqueFd;

// Counted over the whole walk, not per name, so a link loop ends with a refusal at the 41st link.
constexpr int maxLinks = 40;

QString shown(const QList<QByteArray>& names)
{
    QByteArray path;
    for (const QByteArray& name : names)
        path += '/' + name;
    return path.isEmpty() ? QStringLiteral("/") : QFile::decodeName(path);
}

// Whether the program is to be started now, or named in something that starts it later.
enum class Use { Now, Later };

// Only root or the owner may have put the entry there or change it. For a start now, a root-owned
// sticky folder may be writable by all: nobody but root can rename or remove root's entries in it,
// nor the owner's while they exist. For later it may not: once the owner's entry is gone (the
// folder cleaned at boot, a download deleted), anybody can make the same path again.
QString ownershipFault(const struct stat& st, uid_t owner, Use use)
{
    if (st.st_uid != 0 && st.st_uid != owner)
        return QStringLiteral("belongs to user %1").arg(st.st_uid);
    // Links usually report mode 0777, so the write test below would refuse every one. Who can
    // replace a link depends on its folder, which was checked before it.
    if (S_ISLNK(st.st_mode))
        return {};
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return {};
    if (use == Use::Now && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && st.st_uid == 0)
        return {};
    return (st.st_mode & S_IWOTH) ? QStringLiteral("writable by others") : QStringLiteral("writable by its group");
}

// Pushed in reverse to keep the reading order: "a/b" put before a waiting "c" gives a, b, c.
void prepend(std::deque<QByteArray>& pending, const QByteArray& path)
{
    const QList<QByteArray> parts = path.split('/');
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        pending.push_front(*it);
}

QString walk(const QString& path, uid_t owner, Use use)
{
    // A NUL byte would cut the name short in the system calls, so the path checked would not be
    // the path given.
    const QByteArray bytes = QFile::encodeName(path);
    if (!bytes.startsWith('/') || bytes.contains('\0'))
        return QStringLiteral("not an absolute path");
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!current.valid() || ::fstat(current.get(), &st) != 0)
        return QStringLiteral("/: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (const QString fault = ownershipFault(st, owner, use); !fault.isEmpty())
        return QStringLiteral("/ %1").arg(fault);

    std::deque<QByteArray> pending;
    prepend(pending, bytes.mid(1));
    QList<QByteArray> names;
    int links = 0;
    // Tells what the latest step reached; "..", a link or a folder clears it, so a path ending in
    // a folder is refused after the loop.
    bool regular = false;
    while (!pending.empty()) {
        const QByteArray part = pending.front();
        pending.pop_front();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // Every folder above the current one was checked on the way down.
            UniqueFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!parent.valid())
                return QStringLiteral("%1/..: %2").arg(shown(names), QString::fromLocal8Bit(std::strerror(errno)));
            current = std::move(parent);
            // At the root ".." stays at the root, and there is no name left to drop.
            if (!names.isEmpty())
                names.removeLast();
            regular = false;
            continue;
        }
        // With O_PATH, O_NOFOLLOW opens a link itself rather than failing, so its owner can be
        // checked before its target is used.
        UniqueFd next(::openat(current.get(), part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        names.append(part);
        if (!next.valid() || ::fstat(next.get(), &st) != 0)
            return QStringLiteral("%1: %2").arg(shown(names), QString::fromLocal8Bit(std::strerror(errno)));
        if (const QString fault = ownershipFault(st, owner, use); !fault.isEmpty())
            return QStringLiteral("%1 %2").arg(shown(names), fault);
        if (S_ISLNK(st.st_mode)) {
            if (++links > maxLinks)
                return QStringLiteral("%1: too many links").arg(shown(names));
            QByteArray target(PATH_MAX, '\0');
            // The empty name reads the very link already opened and checked, not whatever bears
            // its name now. A length that fills the buffer may be cut off, so it is refused.
            const ssize_t length = ::readlinkat(next.get(), "", target.data(), target.size());
            if (length <= 0 || length >= target.size())
                return QStringLiteral("%1: unreadable link").arg(shown(names));
            target.truncate(length);
            // A relative target starts from the link's folder, which `current` still is:
            // /usr/bin/x leading to ../lib/y goes on as "..", "lib", "y" and ends at /usr/lib/y.
            names.removeLast();
            if (target.startsWith('/')) {
                current = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!current.valid())
                    return QStringLiteral("/: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
                names.clear();
            }
            prepend(pending, target);
            regular = false;
            continue;
        }
        // A trailing slash leaves an empty part waiting, so "/usr/bin/tool/" is refused as not a
        // folder when tool is a file.
        const bool last = pending.empty();
        if (!last && !S_ISDIR(st.st_mode))
            return QStringLiteral("%1: not a folder").arg(shown(names));
        regular = S_ISREG(st.st_mode);
        current = std::move(next);
    }
    if (!regular)
        return QStringLiteral("%1: not a regular file").arg(shown(names));
    return {};
}

}  // namespace

QString refusal(const QString& path, uid_t owner) { return walk(path, owner, Use::Now); }

QString refusalForLater(const QString& path, uid_t owner) { return walk(path, owner, Use::Later); }

bool mayRun(const QString& path)
{
    // Nothing there is no refusal: the launch fails as it would for any missing tool.
    struct stat st {};
    // A dangling link counts as missing too. Other errors, such as a folder that may not be
    // searched, go on to refusal() and get logged.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return false;
    const QString reason = refusal(path, ::geteuid());
    if (reason.isEmpty())
        return true;
    DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Security, QStringLiteral("Untrusted program not run"),
                          {{QStringLiteral("path"), path}, {QStringLiteral("reason"), reason}});
    return false;
}

bool isRunnable(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    // Tested before mayRun(), so a folder or a file without execute rights never causes a log
    // line.
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(encoded.constData(), X_OK) != 0)
        return false;
    return mayRun(path);
}

std::optional<QString> firstRunnable(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (isRunnable(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> findOnPath(const QString& name, const QString& searchPath)
{
    // A slash would let the name lead out of the listed folder.
    if (name.isEmpty() || name.contains(u'/'))
        return std::nullopt;
    QStringList candidates;
    // "/usr/bin:.:/opt/" with "tool" gives /usr/bin/tool and /opt/tool.
    for (const QString& folder : searchPath.split(u':', Qt::SkipEmptyParts)) {
        if (folder.startsWith(u'/'))
            candidates << (folder.endsWith(u'/') ? folder + name : folder + u'/' + name);
    }
    return firstRunnable(candidates);
}

}  // namespace hl::TrustedProgram
