// The freedesktop.org Trash (home trash and per-volume ".Trash-<uid>"), written here so that a
// failure keeps its errno and the caller can tell a refused permission from anything else.
#include "FreedesktopTrash.h"

#include "core/FileSizes.h"
#include "core/PosixIO.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::platform {
namespace {

constexpr qint64 maxInfoBytes = 64 * 1024;
constexpr int maxNameAttempts = 100000;
const QByteArray infoSuffix = QByteArrayLiteral(".trashinfo");

using PosixIO::UniqueFd;

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

enum class Existing { FollowLink, RealFolderOwnedByUser };

// A folder of the trash, created 0700 when missing. On a shared volume an existing one must
// be a real folder of this user (never a link someone planted to redirect what we move); in
// the user's own home a linked trash is the user's choice.
int ensureDirectory(const QString& path, Existing rule)
{
    if (::mkdir(encoded(path).constData(), 0700) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    struct stat st {};
    const bool strict = rule == Existing::RealFolderOwnedByUser;
    if ((strict ? ::lstat(encoded(path).constData(), &st) : ::stat(encoded(path).constData(), &st)) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (strict && st.st_uid != getuid())
        return EPERM;
    return 0;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// Names tried in order: "report.pdf", "report 2.pdf", "report 3.pdf", …; "Notes", "Notes 2".
// Long names are shortened so that "<name>.trashinfo" still fits a file name.
QByteArray candidateName(const QString& name, int counter)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    QString base = hasExtension ? name.left(dot) : name;
    const QString ext = hasExtension ? name.mid(dot) : QString();
    const QString suffix = counter > 1 ? u' ' + QString::number(counter) : QString();
    QByteArray result = encoded(base + suffix + ext);
    while (result.size() + infoSuffix.size() > NAME_MAX && !base.isEmpty()) {
        base.chop(1);
        result = encoded(base + suffix + ext);
    }
    return result;
}

std::optional<QByteArray> readSmallFile(int dirFd, const QByteArray& name)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    UniqueFd guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxInfoBytes)
        return std::nullopt;
    return PosixIO::readUpTo(fd, qsizetype(st.st_size));
}
using PosixIO::writeAll;

// An item is one entry of its trash's files folder. Info files named ".trashinfo",
// "..trashinfo" or "...trashinfo" would otherwise stand for the files folder itself or the
// trash above it, and deleting such an "item" would take every other item along.
bool isItemName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// The files or info folder of a trash, held for reading and deleting inside it. Like trash()
// when moving in, it must be a real folder of this user: one swapped for a link would send a
// listing or a deletion wherever the link points. `error` is 0, or ENOENT when it is missing.
UniqueFd openTrashFolder(const QString& path, int& error)
{
    UniqueFd fd(::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        error = errno == ELOOP ? ENOTDIR : errno;
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = errno;
        return UniqueFd();
    }
    if (st.st_uid != getuid()) {
        error = EPERM;
        return UniqueFd();
    }
    error = 0;
    return fd;
}

// Both folders of a trash, or the error of the first that is not one of this user's own.
struct HeldTrash {
    UniqueFd files;
    UniqueFd info;
    int filesError = 0;
    int infoError = 0;
    // A folder that is missing is simply empty; anything else refuses the whole trash.
    int refused() const
    {
        for (const int error : {filesError, infoError}) {
            if (error && error != ENOENT)
                return error;
        }
        return 0;
    }
};

HeldTrash holdTrash(const QString& root)
{
    HeldTrash held;
    held.files = openTrashFolder(root + QStringLiteral("/files"), held.filesError);
    held.info = openTrashFolder(root + QStringLiteral("/info"), held.infoError);
    return held;
}

// The entries of a held folder, without "." and "..", in byte order.
QList<QByteArray> entryNames(int dirFd)
{
    QList<QByteArray> names;
    // A description of its own, so the held descriptor's position is left alone.
    const int own = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return names;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool existsAt(int dirFd, const QByteArray& name)
{
    struct stat st {};
    return ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

FreedesktopTrash::FreedesktopTrash(const QString& home, TopDirectoryResolver resolver)
    : m_home(QDir::cleanPath(home.isEmpty() ? UserPaths::home() : home))
    , m_resolver(std::move(resolver))
{
    // XDG_DATA_HOME is taken only when it is absolute and lies inside the home folder: a
    // value inherited from another account or a relative one must not send files elsewhere.
    QString dataHome = QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME"));
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome) || !dataHome.startsWith(m_home + u'/'))
        dataHome = m_home + QStringLiteral("/.local/share");
    m_homeTrash = dataHome + QStringLiteral("/Trash");
}

QByteArray FreedesktopTrash::infoText(const QString& pathField, const QDateTime& when)
{
    // Path is the file name as bytes, URL-escaped except for the separators.
    return QByteArrayLiteral("[Trash Info]\nPath=") + encoded(pathField).toPercentEncoding("/")
        + QByteArrayLiteral("\nDeletionDate=") + when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + '\n';
}

std::optional<QString> FreedesktopTrash::topDirectoryFor(const QString& path, dev_t device, QString& location) const
{
    location = path;
    if (m_resolver)
        return m_resolver(path);
    struct stat st {};
    // The home trash may not exist yet; its volume is then the home folder's.
    if (::stat(encoded(m_homeTrash).constData(), &st) != 0 && ::stat(encoded(m_home).constData(), &st) != 0)
        return std::nullopt;
    if (st.st_dev == device)
        return std::nullopt;
    // The volume is the one the item really lies on: a folder on the way may be a link into
    // another volume (~/Downloads kept on a bigger disk), and a trash made beside that link
    // is one that nobody looking at the volume would find.
    if (char* realParent = ::realpath(encoded(parentOf(path)).constData(), nullptr)) {
        const QString parent = QFile::decodeName(realParent);
        std::free(realParent);
        location = (parent == QLatin1String("/") ? QString() : parent) + u'/' + lastComponent(path);
    }
    QString top = location;
    while (top != QLatin1String("/")) {
        const QString up = parentOf(top);
        struct stat upStat {};
        if (::stat(encoded(up).constData(), &upStat) != 0 || upStat.st_dev != device)
            break;
        top = up;
    }
    return top;
}

TrashOutcome FreedesktopTrash::trash(const QString& rawPath) const
{
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(rawPath) ? rawPath : QDir::current().absoluteFilePath(rawPath));
    TrashOutcome outcome;
    outcome.failedPath = path;
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0) {
        outcome.error = errno;
        return outcome;
    }
    // The trash, or a folder holding it, cannot go into itself.
    if (path == QLatin1String("/") || m_homeTrash == path || m_homeTrash.startsWith(path + u'/')) {
        outcome.error = EINVAL;
        return outcome;
    }
    QString location;
    if (const auto top = topDirectoryFor(path, st.st_dev, location)) {
        // A mount point is the top of its own volume: there is no trash it could move into.
        if (*top == location) {
            outcome.error = EBUSY;
            return outcome;
        }
        const QString root = (*top == QLatin1String("/") ? QString() : *top)
            + QStringLiteral("/.Trash-") + QString::number(getuid());
        if (const int error = ensureDirectory(root, Existing::RealFolderOwnedByUser)) {
            outcome.error = error;
            outcome.failedPath = root;
            return outcome;
        }
        // Inside a volume's own trash the path is written relative to the volume's top.
        const QString relative = *top == QLatin1String("/") ? location.mid(1) : location.mid(top->size() + 1);
        return trashInto(root, path, relative);
    }
    const QString dataHome = parentOf(m_homeTrash);
    if (!QDir().mkpath(dataHome)) {
        outcome.error = errno ? errno : EACCES;
        outcome.failedPath = dataHome;
        return outcome;
    }
    if (const int error = ensureDirectory(m_homeTrash, Existing::FollowLink)) {
        outcome.error = error;
        outcome.failedPath = m_homeTrash;
        return outcome;
    }
    return trashInto(m_homeTrash, path, path);
}

TrashOutcome FreedesktopTrash::trashInto(const QString& root, const QString& source, const QString& pathField) const
{
    TrashOutcome outcome;
    const QString filesPath = root + QStringLiteral("/files");
    const QString infoPath = root + QStringLiteral("/info");
    for (const QString& folder : {filesPath, infoPath}) {
        if (const int error = ensureDirectory(folder, Existing::RealFolderOwnedByUser)) {
            outcome.error = error;
            outcome.failedPath = folder;
            return outcome;
        }
    }
    const UniqueFd files(::open(encoded(filesPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const UniqueFd info(::open(encoded(infoPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (files.get() < 0 || info.get() < 0) {
        outcome.error = errno;
        outcome.failedPath = files.get() < 0 ? filesPath : infoPath;
        return outcome;
    }
    const QByteArray text = infoText(pathField, QDateTime::currentDateTime());
    const QString name = lastComponent(source);
    for (int counter = 1; counter <= maxNameAttempts; ++counter) {
        const QByteArray candidate = candidateName(name, counter);
        const QByteArray infoName = candidate + infoSuffix;
        // The info file claims the name first, so two programs trashing at once never share it.
        const int fd = ::openat(info.get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            outcome.error = errno;
            outcome.failedPath = infoPath + u'/' + QFile::decodeName(infoName);
            return outcome;
        }
        const bool written = writeAll(fd, text);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(info.get(), infoName.constData(), 0);
            outcome.error = writeError ? writeError : EIO;
            outcome.failedPath = infoPath + u'/' + QFile::decodeName(infoName);
            return outcome;
        }
        int moved = ::renameat2(AT_FDCWD, encoded(source).constData(), files.get(), candidate.constData(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // File systems without no-replace renames: take the name only while it is free.
            struct stat st {};
            if (::fstatat(files.get(), candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                moved = ::renameat(AT_FDCWD, encoded(source).constData(), files.get(), candidate.constData());
        }
        if (moved == 0) {
            outcome.trashedPath = filesPath + u'/' + QFile::decodeName(candidate);
            return outcome;
        }
        const int moveError = errno;
        ::unlinkat(info.get(), infoName.constData(), 0);
        if (moveError == EEXIST || moveError == ENOTEMPTY)
            continue;
        outcome.error = moveError;
        outcome.failedPath = source;
        return outcome;
    }
    outcome.error = EEXIST;
    outcome.failedPath = source;
    return outcome;
}

void FreedesktopTrash::listInto(const QString& root, const QString& topDirectory, QList<TrashedItem>& items) const
{
    const HeldTrash held = holdTrash(root);
    if (!held.files.valid() || !held.info.valid())
        return;
    const QString infoPath = root + QStringLiteral("/info");
    for (const QByteArray& infoName : entryNames(held.info.get())) {
        if (!infoName.endsWith(infoSuffix))
            continue;
        const QByteArray name = infoName.chopped(infoSuffix.size());
        if (!isItemName(name) || !existsAt(held.files.get(), name))
            continue;
        TrashedItem item;
        item.pathInTrash = root + QStringLiteral("/files/") + QFile::decodeName(name);
        item.infoPath = infoPath + u'/' + QFile::decodeName(infoName);
        const auto data = readSmallFile(held.info.get(), infoName);
        if (!data)
            continue;
        bool inSection = false;
        for (const QByteArray& rawLine : data->split('\n')) {
            const QByteArray line = rawLine.trimmed();
            if (line.startsWith('[')) {
                inSection = line == "[Trash Info]";
                continue;
            }
            if (!inSection)
                continue;
            if (line.startsWith("Path=") && item.originalPath.isEmpty()) {
                QString original = QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(5)));
                if (!QDir::isAbsolutePath(original))
                    original = topDirectory + u'/' + original;
                item.originalPath = QDir::cleanPath(original);
            } else if (line.startsWith("DeletionDate=") && !item.deletionDate.isValid()) {
                item.deletionDate = QDateTime::fromString(QString::fromLatin1(line.mid(13)),
                                                          QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            }
        }
        if (item.originalPath.isEmpty())
            continue;
        item.allocatedBytes = FileSizes::itemAllocatedSize(item.pathInTrash);
        items << item;
    }
}

QList<TrashedItem> FreedesktopTrash::list() const
{
    QList<TrashedItem> items;
    listInto(m_homeTrash, QString(), items);
    for (const QString& root : m_volumeTrashes)
        listInto(root, parentOf(QDir::cleanPath(root)), items);
    return items;
}

int FreedesktopTrash::remove(const TrashedItem& item) const
{
    // The item is one entry of "<trash>/files", removed relative to that folder as held, and
    // its info file is the entry of the same name in "<trash>/info".
    const qsizetype slash = item.pathInTrash.lastIndexOf(u'/');
    const QString filesPath = item.pathInTrash.left(std::max<qsizetype>(slash, 0));
    const QByteArray name = encoded(item.pathInTrash.mid(slash + 1));
    if (slash <= 0 || !isItemName(name) || lastComponent(filesPath) != QLatin1String("files"))
        return EINVAL;
    const HeldTrash held = holdTrash(parentOf(filesPath));
    if (!held.files.valid())
        return held.filesError;
    if (!held.info.valid() && held.infoError != ENOENT)
        return held.infoError;
    if (const int error = TreeWalk::removeAt(held.files.get(), std::string_view(name.constData(), name.size())))
        return error;
    if (held.info.valid() && ::unlinkat(held.info.get(), (name + infoSuffix).constData(), 0) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

EmptyOutcome FreedesktopTrash::empty() const
{
    EmptyOutcome outcome;
    auto note = [&](int error) {
        if (!error)
            return;
        ++outcome.failedCount;
        if (!outcome.firstError)
            outcome.firstError = error;
    };
    QStringList roots{m_homeTrash};
    roots << m_volumeTrashes;
    for (const QString& root : roots) {
        // Nothing of a trash is deleted unless both its folders are this user's own.
        const HeldTrash held = holdTrash(root);
        if (const int error = held.refused()) {
            note(error);
            continue;
        }
        if (held.files.valid()) {
            for (const QByteArray& name : entryNames(held.files.get())) {
                const int error = TreeWalk::removeAt(held.files.get(), std::string_view(name.constData(), name.size()));
                note(error);
                if (!error)
                    ++outcome.removedCount;
            }
        }
        if (held.info.valid()) {
            for (const QByteArray& name : entryNames(held.info.get())) {
                // An info file whose item could not be removed stays, so the item keeps its origin.
                const QByteArray item = name.endsWith(infoSuffix) ? name.chopped(infoSuffix.size()) : name;
                if (held.files.valid() && isItemName(item) && existsAt(held.files.get(), item))
                    continue;
                if (::unlinkat(held.info.get(), name.constData(), 0) != 0)
                    note(errno);
            }
        }
        ::unlink(encoded(root + QStringLiteral("/directorysizes")).constData());
    }
    return outcome;
}

}  // namespace hl::platform
