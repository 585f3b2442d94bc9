// Finds groups of files with the same content below the duplicate-scan roots: by exact size,
// then the SHA-256 of the first 64 KiB, then the SHA-256 of the whole content. Groups are handed
// over one at a time as they are confirmed.
#pragma once

#include "ScanRules.h"
#include "ScanWalk.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace hl {

// One copy. The identity fields record the file as the scan saw it, so a later deletion can
// tell it was not replaced or changed meanwhile; they take no part in equality.
struct DuplicateFileRef {
    QString url;  // the path as the walk found it
    std::int64_t sizeBytes = 0;
    QString tildePath;  // the path with the home folder written "~"

    std::uint64_t device = 0;  // st_dev
    std::uint64_t inode = 0;
    std::int64_t mtimeNs = 0;
    // The change time: an edit whose modification time was put back (touch -r) still moves
    // it, and no user can set it.
    std::int64_t ctimeNs = 0;

    bool operator==(const DuplicateFileRef& other) const
    {
        return url == other.url && sizeBytes == other.sizeBytes && tildePath == other.tildePath;
    }
};

struct DuplicateGroup {
    QString id;  // lower-case hex SHA-256 of the whole content
    std::int64_t perFileBytes = 0;
    QList<DuplicateFileRef> files;  // at least two, by path

    // Follows the copies: once the first copy is trashed the group is named after the next.
    QString name() const
    {
        if (files.isEmpty())
            return QStringLiteral("文件");
        const QString& first = files.front().url;
        return first.mid(first.lastIndexOf(u'/') + 1);
    }

    std::int64_t reclaimableBytes() const { return files.isEmpty() ? 0 : perFileBytes * (files.size() - 1); }
    bool operator==(const DuplicateGroup&) const = default;
};

namespace DuplicateFinder {

struct ScanResult {
    int unreadableDirectoryCount = 0;
    int skippedHardLinkCount = 0;
};

using Emit = std::function<void(const DuplicateGroup&)>;
// Opens a file for reading (flags as open(2)); tests count the files opened through it.
using Opener = std::function<int(const char* path, int flags)>;

struct Options {
    int threads = 0;  // hashing workers (and walk workers); 0: the hardware's, at most 8
    const std::atomic<bool>* cancelFlag = nullptr;
    Opener open;  // unset: open(2)
};

inline constexpr std::int64_t partialBytes = 65'536;
inline constexpr std::int64_t chunkBytes = 1'048'576;

// The duplicate scan with the user's rules: roots from the granted folders when given (and not
// empty), else the home folder's content folders. `onGroup` is called on the calling thread, one
// group at a time, and returns before the scan goes on.
ScanResult scan(const ScanRules& rules, const std::optional<QStringList>& authorizedRoots, std::int64_t minSize,
                const Emit& onGroup, const Options& options = {});

// The same over explicit roots and exclusions (the benchmark's driver calls this).
ScanResult scanRoots(const QStringList& roots, const ScanWalk::Filter& filter, std::int64_t minSize, const Emit& onGroup,
                     const Options& options = {});

// The SHA-256 of a whole regular file (not through a link), read as the scan reads it; nothing
// when it cannot be read to its end.
std::optional<QString> contentDigest(const QString& path);

// Lower-case hex of bytes, two digits each.
QString hex(const unsigned char* bytes, int length);

}  // namespace DuplicateFinder
}  // namespace hl

Q_DECLARE_METATYPE(hl::DuplicateGroup)
