// The freedesktop.org Trash (home trash and per-volume ".Trash-<uid>"), written here so that a
// failure keeps its errno and the caller can tell a refused permission from anything else.
#include "FreedesktopTrash.h"

#include "core/FileSizes.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::platform {
namespace {

constexpr qint64 maxInfoBytes = 64 * 1024;
constexpr int maxNameAttempts = 100000;
const QByteArray infoSuffix = QByteArrayLiteral(".trashinfo");

struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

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
    Fd guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxInfoBytes)
        return std::nullopt;
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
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

std::optional<QString> FreedesktopTrash::topDirectoryFor(const QString& path, dev_t device) const
{
    if (m_resolver)
        return m_resolver(path);
    struct stat st {};
    // The home trash may not exist yet; its volume is then the home folder's.
    if (::stat(encoded(m_homeTrash).constData(), &st) != 0 && ::stat(encoded(m_home).constData(), &st) != 0)
        return std::nullopt;
    if (st.st_dev == device)
        return std::nullopt;
    QString top = path;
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
    if (const auto top = topDirectoryFor(path, st.st_dev)) {
        // A mount point is the top of its own volume: there is no trash it could move into.
        if (*top == path) {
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
        const QString relative = *top == QLatin1String("/") ? path.mid(1) : path.mid(top->size() + 1);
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
    const Fd files(::open(encoded(filesPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Fd info(::open(encoded(infoPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (files.fd < 0 || info.fd < 0) {
        outcome.error = errno;
        outcome.failedPath = files.fd < 0 ? filesPath : infoPath;
        return outcome;
    }
    const QByteArray text = infoText(pathField, QDateTime::currentDateTime());
    const QString name = lastComponent(source);
    for (int counter = 1; counter <= maxNameAttempts; ++counter) {
        const QByteArray candidate = candidateName(name, counter);
        const QByteArray infoName = candidate + infoSuffix;
        // The info file claims the name first, so two programs trashing at once never share it.
        const int fd = ::openat(info.fd, infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
            ::unlinkat(info.fd, infoName.constData(), 0);
            outcome.error = writeError ? writeError : EIO;
            outcome.failedPath = infoPath + u'/' + QFile::decodeName(infoName);
            return outcome;
        }
        int moved = ::renameat2(AT_FDCWD, encoded(source).constData(), files.fd, candidate.constData(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // File systems without no-replace renames: take the name only while it is free.
            struct stat st {};
            if (::fstatat(files.fd, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                moved = ::renameat(AT_FDCWD, encoded(source).constData(), files.fd, candidate.constData());
        }
        if (moved == 0) {
            outcome.trashedPath = filesPath + u'/' + QFile::decodeName(candidate);
            return outcome;
        }
        const int moveError = errno;
        ::unlinkat(info.fd, infoName.constData(), 0);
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
    const QString infoPath = root + QStringLiteral("/info");
    const Fd info(::open(encoded(infoPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (info.fd < 0)
        return;
    const QStringList names = QDir(infoPath).entryList({QStringLiteral("*.trashinfo")},
                                                       QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& infoName : names) {
        const QString name = infoName.chopped(infoSuffix.size());
        if (name.isEmpty())
            continue;
        TrashedItem item;
        item.pathInTrash = root + QStringLiteral("/files/") + name;
        item.infoPath = infoPath + u'/' + infoName;
        struct stat st {};
        if (::lstat(encoded(item.pathInTrash).constData(), &st) != 0)
            continue;
        const auto data = readSmallFile(info.fd, encoded(infoName));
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
    if (const int error = removeTree(item.pathInTrash))
        return error;
    if (::unlink(encoded(item.infoPath).constData()) != 0 && errno != ENOENT)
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
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        const QString filesPath = root + QStringLiteral("/files");
        for (const QString& name : QDir(filesPath).entryList(all)) {
            const int error = removeTree(filesPath + u'/' + name);
            note(error);
            if (!error)
                ++outcome.removedCount;
        }
        const QString infoPath = root + QStringLiteral("/info");
        for (const QString& name : QDir(infoPath).entryList(all)) {
            // An info file whose item could not be removed stays, so the item keeps its origin.
            const QString item = filesPath + u'/' + name.chopped(name.endsWith(QLatin1String(".trashinfo")) ? infoSuffix.size() : 0);
            struct stat st {};
            if (::lstat(encoded(item).constData(), &st) == 0)
                continue;
            if (::unlink(encoded(infoPath + u'/' + name).constData()) != 0)
                note(errno);
        }
        ::unlink(encoded(root + QStringLiteral("/directorysizes")).constData());
    }
    return outcome;
}

int removeTree(const QString& path)
{
    const QByteArray root = encoded(path);
    struct stat st {};
    if (::lstat(root.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(root.constData()) == 0 ? 0 : errno;
    char* roots[] = {const_cast<char*>(root.constData()), nullptr};
    FTS* walk = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return errno;
    int first = 0;
    while (FTSENT* entry = fts_read(walk)) {
        switch (entry->fts_info) {
        case FTS_D:
            // Read-only folders (package caches often are) cannot be emptied until writable.
            if (entry->fts_statp && entry->fts_statp->st_uid == geteuid()
                && (entry->fts_statp->st_mode & S_IRWXU) != S_IRWXU)
                ::chmod(entry->fts_accpath, (entry->fts_statp->st_mode & 07777) | S_IRWXU);
            break;
        case FTS_DP:
            if (::rmdir(entry->fts_accpath) != 0 && !first)
                first = errno;
            break;
        case FTS_DNR:
            // An unreadable folder may still be empty.
            if (::rmdir(entry->fts_accpath) != 0 && !first)
                first = entry->fts_errno ? entry->fts_errno : errno;
            break;
        case FTS_ERR:
        case FTS_NS:
            if (!first)
                first = entry->fts_errno ? entry->fts_errno : EIO;
            break;
        default:
            if (::unlink(entry->fts_accpath) != 0 && !first)
                first = errno;
            break;
        }
    }
    fts_close(walk);
    return first;
}

}  // namespace hl::platform
