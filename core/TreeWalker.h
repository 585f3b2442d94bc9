// One walker for every tree this program measures, lists or removes: by descriptors, never by
// long paths, never through a symbolic link, and in parallel over the folders it finds.
//
// Each folder is opened relative to its parent's descriptor with O_NOFOLLOW, and checked to be
// the very folder the listing saw (device and inode), so a folder swapped for a link while we
// work can neither redirect a count nor a deletion. Names are raw bytes: a name that is not
// text in any encoding is measured and removed like any other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct statx;

namespace hl::TreeWalk {

// What a visitor answers for each entry.
enum class Visit {
    Continue,      // go on (into the entry when it is a folder)
    SkipChildren,  // a folder: do not enter it
    Stop,          // end the whole walk
};

// What the totals count as allocated and logical bytes.
enum class Count {
    RegularFiles,  // regular files only
    Everything,    // every entry, the root folder included, as du does
};

struct Options {
    // Number of worker threads; 0 picks min(hardware threads, 8), 1 walks on the caller's thread.
    int threads = 0;
    // statx fields (STATX_*) the visitor needs for every entry. Only an entry's type is known
    // without any; with none asked, statx is spared for everything but folders.
    unsigned statxMask = 0;
    // Entries deeper than this are not visited (children of the root are at depth 1); -1: no limit.
    int maxDepth = -1;
    bool skipHidden = false;      // leave out names starting with '.', and what is below them
    bool crossDevices = false;    // enter folders on another file system or mount
    bool followRootLink = false;  // a root that is a symbolic link to a folder is walked
    Count count = Count::RegularFiles;
    bool hardLinksOnce = false;   // totals count an inode with several links once
    // Asked once before each entry, from the workers but one call at a time, and not again
    // once it answered true, which ends the walk. The flag is the cheaper way: read by every
    // worker before each entry, it stops them all at once.
    std::function<bool()> isCancelled;
    const std::atomic<bool>* cancelFlag = nullptr;
    // Told of each folder (the root included) that could not be opened or listed, with its
    // path and errno, once per folder; called from the workers, possibly at the same time. A
    // folder gone since it was listed is not told.
    std::function<void(const std::string& path, int error)> onUnreadableFolder;
    // For callers that build a tree of their own: the root folder carries `rootData`, and a
    // visitor may give a folder entry data of its own (Entry::childData) when it answers
    // Continue. Every folder that carries data then ends with exactly one `folderDone(data,
    // error)`, from the worker that ended it: 0 once its listing is complete, or the errno
    // that kept it from being listed whole (ENOENT gone meanwhile, EXDEV another file system
    // not entered, ECANCELED the walk stopped first or the entry was not entered, ESTALE
    // another folder in its place).
    void* rootData = nullptr;
    std::function<void(void* data, int error)> folderDone;
};

struct Totals {
    std::int64_t allocatedBytes = 0;  // stx_blocks × 512
    std::int64_t logicalBytes = 0;    // stx_size
    std::int64_t files = 0;
    std::int64_t folders = 0;         // below the root
    std::int64_t others = 0;          // links, devices, sockets, pipes
    int firstError = 0;               // errno of the first entry that could not be read
    std::int64_t errorCount = 0;
    bool cancelled = false;
    bool rootOpened = false;          // false: the root was missing, unreadable or not a folder
};

struct Node;

// One entry met by the walk. Valid during the visitor call only; visitors are called
// concurrently from the workers.
struct Entry {
    int parentFd = -1;               // the held descriptor of the folder that lists it
    std::string_view name;           // raw bytes
    int depth = 0;                   // 1 for the root's children
    unsigned char type = 0;          // DT_* (DT_UNKNOWN only when statx failed too)
    const struct statx* stat = nullptr;  // the asked fields, null when statx failed or none asked
    int statError = 0;
    const Node* parent = nullptr;
    void* parentData = nullptr;        // the data of the folder that lists it (Options)
    mutable void* childData = nullptr; // set by the visitor for a folder it wants reported
    // The full path, built on demand from the root path and the names above.
    std::string path() const;
};

using Visitor = std::function<Visit(const Entry&)>;

// Walks the folder `root`, calling `visitor` (when given) for every entry below it, and
// answers the totals of what it met.
Totals walk(const std::string& root, const Options& options, const Visitor& visitor = {});

// The totals alone, without a call per entry (the fast path for measuring).
inline Totals measure(const std::string& root, const Options& options) { return walk(root, options); }

// walk for the entry `name` of the folder held by `dirFd` ("." for that folder itself), opened
// relative to the descriptor, so a folder checked once is walked without going through its
// path again. `path` is the name the walk gives it in entry paths and reports.
Totals walkAt(int dirFd, const std::string& name, const std::string& path, const Options& options,
              const Visitor& visitor = {});

// Removes the entry `name` of the folder held by `dirFd`: a file or link is unlinked, a folder
// is emptied and removed, relative to descriptors held on the way, never following a link.
// A folder that is a mount point (on another device or mount than the folder holding it, a bind
// mount of the same file system included) is never entered, `name` itself as much as a folder
// below it: what is mounted there stays whole, and the removal answers EBUSY.
// The user's own read-only folders are made writable so they can be emptied; an unreadable
// folder that is empty still goes. Answers 0 or the first errno (ENOENT when missing).
// `isCancelled`, when given, is asked before each entry inside a folder: once it answers true
// the removal stops there, leaving the rest, and answers ECANCELED.
// `removedBytes`, when given, grows by the allocated bytes (stx_blocks × 512) of each regular
// file the removal unlinks, every hard link counted, as `measure` counts them: what a removal
// stopped or failed half way freed is known without walking what it left.
int removeAt(int dirFd, std::string_view name, const std::function<bool()>& isCancelled = {},
             std::int64_t* removedBytes = nullptr);

// Opens the absolute `path` one component at a time, following no symbolic link in any of
// them: a folder on the way that is a link fails with ELOOP, so a link planted in a user's
// folder can never send a listing or a removal elsewhere. A path below `home` is walked from
// the home's real path, resolved once per process (the home itself may lie behind a link the
// administrator made, as /home -> /var/home); any other path from "/". The last component is
// opened with `flags` | O_NOFOLLOW: a link there fails with ELOOP, or with O_PATH is opened as
// the link itself. "." components are skipped, ".." ones refused (EINVAL). Answers the
// descriptor, or -1 with errno set.
int openWithoutLinks(const std::string& path, int flags, const std::string& home = {});

// The folder holding `path`, opened as openWithoutLinks opens a folder (O_PATH), and the last
// component's name in `name`. -1 with errno set (EINVAL when there is no last component).
int openParentWithoutLinks(const std::string& path, std::string& name, const std::string& home = {});

// openWithoutLinks for a folder a removal is to empty through the descriptor (O_DIRECTORY is
// added to `flags`): a folder that is a mount point, as removeAt tells one, is refused with EBUSY.
int openFolderToEmpty(const std::string& path, int flags, const std::string& home = {});

// removeAt for a path (stopped by `isCancelled` and counted in `removedBytes` as removeAt is): its parent folder is opened by openParentWithoutLinks, then the entry is
// removed relative to it, so a link on the way removes nothing (ELOOP) and an entry that is
// itself a link removes only the link.
int removeTree(const std::string& path, const std::string& home = {}, const std::function<bool()>& isCancelled = {},
               std::int64_t* removedBytes = nullptr);

// For tests: runs between listing a folder and opening (or removing) one of its child folders,
// with the child's full path. Empty to clear. Not for production use.
void setTestHookBeforeDescend(std::function<void(const std::string& path)> hook);

}  // namespace hl::TreeWalk
