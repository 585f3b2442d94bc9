/*
 * Finds the home folders of other people's accounts and adds up the disk space their regular files
 * occupy. candidates chooses folders by what lstat reports for each entry, and allocatedBytes
 * takes a list of such paths and walks one home after the other with TreeWalk. The walk's visitor
 * adds to one byte total and consults two sets, (device, inode) pairs and clone ids. Both sets
 * outlive the single home, so storage met again in a later home is recognised there too.
 */
#include "helper/OtherUserHomes.h"

#include "core/TreeWalker.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <atomic>
#include <unordered_set>
#include <utility>

namespace hl::helper::OtherUserHomes {

QStringList candidates(const QString& usersDirectory, uid_t excludingUid)
{
    QDir dir(usersDirectory);
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::NoSort);
    // Byte order of the names, so the listing does not depend on the locale.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QFile::encodeName(a) < QFile::encodeName(b); });
    QStringList homes;
    for (const QString& name : std::as_const(names)) {
        if (name.startsWith(u'.'))
            continue;
        const QString path = usersDirectory.endsWith(u'/') ? usersDirectory + name : usersDirectory + u'/' + name;
        struct stat st {};
        // lstat judges a link as a link, so one that points to a folder fails S_ISDIR. An entry
        // that vanished since the listing is skipped the same way.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // The owner of the folder decides, not its name. With excludingUid 1000, a folder owned by
        // 1001 stays, while those owned by 0, 999, 1000 or 65534 are dropped.
        if (st.st_uid < firstPersonUid || st.st_uid == nobodyUid || st.st_uid == excludingUid)
            continue;
        homes.append(path);
    }
    return homes;
}

namespace {

struct KeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& key) const
    {
        // A collision here costs only time, since the set still compares both numbers of the pair.
        return std::hash<std::uint64_t>()(key.first * 0x9e3779b97f4a7c15ULL ^ key.second);
    }
};

}  // namespace

Measurement allocatedBytes(const QStringList& homes, const std::function<bool()>& isCancelled,
                           const CloneReader& clones)
{
    Measurement result;
    std::mutex mutex;
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, KeyHash> linked;  // (device, inode)
    std::unordered_set<std::uint64_t> cloneIds;
    std::atomic<std::int64_t> bytes{0};

    std::atomic<bool> exhausted{false};
    TreeWalk::Options options;
    options.statxMask = STATX_TYPE | STATX_BLOCKS | STATX_NLINK | STATX_INO;
    options.crossDevices = false;
    options.isCancelled = isCancelled;
    options.onUnreadableFolder = [&exhausted](const std::string&, int error) {
        if (error == EMFILE || error == ENFILE)
            exhausted = true;
    };

    for (const QString& home : homes) {
        // Cancelling keeps what was added so far, and the result carries no mark of it.
        if (isCancelled && isCancelled())
            break;
        const TreeWalk::Totals totals = TreeWalk::walk(
            QFile::encodeName(home).toStdString(), options, [&](const TreeWalk::Entry& entry) {
                if (entry.type != DT_REG || !entry.stat)
                    return TreeWalk::Visit::Continue;
                const struct statx& stx = *entry.stat;
                // stx_blocks counts units of 512 bytes whatever the file system's block size is: 8
                // blocks are 4096 bytes.
                const std::int64_t allocated = std::int64_t(stx.stx_blocks) * 512;
                const std::uint64_t device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
                std::optional<CloneInfo> clone;
                if (clones)
                    clone = clones(entry.parentFd, entry.name, device);
                std::lock_guard lock(mutex);
                // A file with one link cannot turn up under a second name, so only the others are
                // remembered.
                if (stx.stx_nlink >= 2) {
                    if (!linked.insert({device, stx.stx_ino}).second)
                        return TreeWalk::Visit::Continue;
                }
                std::int64_t add = allocated;
                // Two clones of 1048576 allocated bytes, each with 4096 private, add 1048576 and
                // then 4096. The id is inserted only for storage that is really shared, and the
                // clamp keeps the reader's figure between 0 and the file's own allocation.
                if (clone && clone->cloneId != 0 && clone->referenceCount >= 2
                    && !cloneIds.insert(clone->cloneId).second)
                    add = std::clamp<std::int64_t>(clone->privateBytes, 0, allocated);
                bytes += add;
                return TreeWalk::Visit::Continue;
            });
        result.unreadable += totals.errorCount;
    }
    result.bytes = bytes.load();
    result.exhausted = exhausted.load();
    return result;
}

}  // namespace hl::helper::OtherUserHomes
