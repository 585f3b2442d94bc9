// The build data cleanup: validation, one held descriptor, and per-child sizing and removal
// through the tree walker.
#include "SystemDataCleaner.h"

#include "core/TreeWalker.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::SystemDataCleaner {

namespace {

struct Identity {
    std::uint32_t devMajor = 0, devMinor = 0;
    std::uint64_t ino = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> folderIdentity(int dirFd, const char* path, int flags)
{
    struct statx stx {};
    if (::statx(dirFd, path, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &stx) != 0)
        return std::nullopt;
    if (!S_ISDIR(stx.stx_mode))
        return std::nullopt;
    return Identity{stx.stx_dev_major, stx.stx_dev_minor, stx.stx_ino};
}

struct Listed {
    std::string name;
    unsigned char type = DT_UNKNOWN;
    std::int64_t ownBytes = 0;
};

bool cancelled(const CancelCheck& isCancelled)
{
    return isCancelled && isCancelled();
}

SystemDataCleanupResult refused()
{
    SystemDataCleanupResult result;
    result.failedItemCount = 1;
    return result;
}

// A child's size: a file or link by itself, a folder by the files and links below it; links
// are counted, never followed.
std::int64_t allocatedSize(int rootFd, const Listed& child, const std::string& rootPath, const CancelCheck& isCancelled)
{
    if (child.type != DT_DIR)
        return child.type == DT_REG || child.type == DT_LNK ? child.ownBytes : 0;
    std::atomic<std::int64_t> links{0};
    TreeWalk::Options options;
    options.statxMask = STATX_BLOCKS | STATX_SIZE;
    options.isCancelled = isCancelled;
    const TreeWalk::Totals totals =
        TreeWalk::walkAt(rootFd, child.name, rootPath + '/' + child.name, options, [&](const TreeWalk::Entry& entry) {
            if (entry.type == DT_LNK && entry.stat)
                links += std::int64_t(entry.stat->stx_blocks) * 512;
            return TreeWalk::Visit::Continue;
        });
    return totals.allocatedBytes + links.load();
}

}  // namespace

namespace {

// The folder a target may empty, with its identity: exactly the home's DerivedData, reached
// from the home one folder at a time without a link, a real folder and not a link itself.
std::optional<std::pair<QString, Identity>> validated(const SystemDataCleanupTarget& target, const QString& home)
{
    const QString expected = QDir::cleanPath(home + QStringLiteral("/Library/Developer/Xcode/DerivedData"));
    const QString candidate = target.url.isEmpty() ? QString() : QDir::cleanPath(target.url);
    if (candidate != expected)
        return std::nullopt;
    const int fd = TreeWalk::openWithoutLinks(QFile::encodeName(candidate).toStdString(), O_PATH | O_CLOEXEC,
                                              QFile::encodeName(QDir::cleanPath(home)).toStdString());
    if (fd < 0)
        return std::nullopt;  // missing, unreadable, or a link on the way
    const auto identity = folderIdentity(fd, "", AT_EMPTY_PATH);
    ::close(fd);
    if (!identity)
        return std::nullopt;  // a file, or the link itself
    return std::make_pair(candidate, *identity);
}

}  // namespace

std::optional<QString> validatedRoot(const SystemDataCleanupTarget& target, const QString& home)
{
    const auto root = validated(target, home);
    return root ? std::optional<QString>(root->first) : std::nullopt;
}

SystemDataCleanupResult clean(const SystemDataCleanupTarget& target, const QString& home, const CancelCheck& isCancelled)
{
    const auto root = validated(target, home);
    if (!root)
        return refused();
    const QByteArray rootPath = QFile::encodeName(root->first);
    // A folder mounted there (a build disk, a bind mount) is another tree: refused, not emptied.
    const int fd = TreeWalk::openFolderToEmpty(rootPath.toStdString(), O_RDONLY | O_CLOEXEC,
                                               QFile::encodeName(QDir::cleanPath(home)).toStdString());
    if (fd < 0)
        return refused();
    // The folder opened must be the one just checked: another folder put in its place in
    // between is refused, not emptied. From here on everything goes through this descriptor.
    if (folderIdentity(fd, "", AT_EMPTY_PATH) != root->second) {
        ::close(fd);
        return refused();
    }

    std::vector<Listed> children;
    int listingError = EIO;
    TreeWalk::Options listing;
    listing.threads = 1;
    listing.maxDepth = 1;
    listing.statxMask = STATX_BLOCKS | STATX_SIZE;
    listing.rootData = &listingError;
    listing.folderDone = [](void* data, int error) { *static_cast<int*>(data) = error; };
    TreeWalk::walkAt(fd, ".", rootPath.toStdString(), listing, [&](const TreeWalk::Entry& entry) {
        Listed child;
        child.name = std::string(entry.name);
        child.type = entry.type;
        child.ownBytes = entry.stat ? std::int64_t(entry.stat->stx_blocks) * 512 : 0;
        children.push_back(std::move(child));
        return TreeWalk::Visit::SkipChildren;
    });
    if (listingError != 0) {
        ::close(fd);
        return refused();
    }
    // The file system lists in no useful order; by name each run goes alike.
    std::sort(children.begin(), children.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });

    SystemDataCleanupResult result;
    for (const Listed& child : children) {
        if (cancelled(isCancelled)) {
            result.cancelled = true;
            break;
        }
        const std::int64_t bytes = allocatedSize(fd, child, rootPath.toStdString(), isCancelled);
        if (TreeWalk::removeAt(fd, child.name) == 0) {
            result.removedBytes += bytes;
            ++result.removedItemCount;
        } else {
            ++result.failedItemCount;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace hl::SystemDataCleaner
