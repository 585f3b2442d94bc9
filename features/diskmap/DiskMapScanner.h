// Turns one folder, several folders or the whole disk into a size tree of allocated bytes:
// hard links counted once, clones by their private part, other volumes and links never
// entered, packages as leaves, at most a fixed number of children per folder (the rest folded),
// and what cannot be read counted rather than reported. Stateless between runs.
#pragma once

#include "DiskMapNode.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hl::diskmap {

struct ScanOptions {
    int maxChildrenPerDirectory = 48;
    int progressInterval = 2000;
    // Kept for callers that name it; the walk shares every level among its workers.
    int parallelDepth = 2;
    std::set<std::string> excludedPaths;  // absolute paths never entered (not the root itself)
    int threads = 0;                      // 0: the walker's choice; 1: the calling thread only
};

struct ScanResult {
    NodePtr root;  // absolute: its key is its id
    QDateTime scannedAt;
    bool cancelled = false;
};

// The copy-on-write sharing of one file.
struct FileCloneInfo {
    std::uint64_t cloneID = 0;
    std::uint32_t cloneReferenceCount = 0;
    std::int64_t privateSize = 0;

    // The extents of the file `name` in the folder `dirFd` (FS_IOC_FIEMAP): private = the
    // extents not marked shared, id = hash of the device and the first shared extent's
    // physical offset. None without a shared extent or when the file cannot be read so.
    static std::optional<FileCloneInfo> read(int dirFd, const char* name, std::uint64_t device);
};

// Reads the clone information of a regular file; `path` is its absolute path.
using CloneReader = std::function<std::optional<FileCloneInfo>(int dirFd, const char* name, std::uint64_t device,
                                                               const std::string& path)>;

namespace Scanner {

using Progress = std::function<void(std::int64_t processed)>;
using Partial = std::function<void(const NodePtr& root)>;

// `virtualRootName`: the string-table key naming the root of several folders.
// `cloneReader` unset: FIEMAP on btrfs and xfs, none elsewhere.
ScanResult scan(const std::vector<std::string>& roots, const QString& virtualRootName, const ScanOptions& options,
                const std::function<bool()>& isCancelled, const Progress& progress = {},
                const Partial& partial = {}, const CloneReader& cloneReader = {});

// Dot segments and repeated slashes removed, no trailing slash (but "/").
std::string standardized(const std::string& path);

// Places a whole-disk walk never enters.
const std::set<std::string>& wholeDiskExclusions();

// The whole-disk root with the other accounts' node and the rest of the used space, named by
// the string-table keys `systemName` and `otherUsersName`.
NodePtr addingVolumeRemainder(const NodePtr& root, std::int64_t usedBytes, std::optional<std::int64_t> otherUsersBytes,
                              const QString& systemName, const QString& otherUsersName);

}  // namespace Scanner
}  // namespace hl::diskmap
