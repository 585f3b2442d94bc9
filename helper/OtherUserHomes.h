// Other accounts' home folders: which ones there are, and how much disk they take together.
// The root helper measures them for the disk map; the main program lists them too, so its own
// walk of the disk can leave out the folders it cannot read. QtCore only, no state.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace hl::helper::OtherUserHomes {

inline constexpr char usersDirectory[] = "/home";
// Accounts below this id are the system's own; "nobody" owns nothing worth counting.
inline constexpr uid_t firstPersonUid = 1000;
inline constexpr uid_t nobodyUid = 65534;

// The folders directly in `usersDirectory`, sorted by name, that are real folders (not links),
// not hidden, and owned by a person other than `excludingUid`. Empty when the folder cannot be
// listed.
QStringList candidates(const QString& usersDirectory, uid_t excludingUid);

// What a file system says of a file whose storage is shared with copies of it.
struct CloneInfo {
    std::uint64_t cloneId = 0;        // 0: not a clone
    std::uint32_t referenceCount = 0; // how many files share the storage
    std::int64_t privateBytes = 0;    // what this file holds alone
};
// Reads the clone information of the regular file `name` of the folder held by `parentFd` on
// `device`; nothing when the file system keeps none. The program hands in the disk map's reader.
using CloneReader = std::function<std::optional<CloneInfo>(int parentFd, std::string_view name, std::uint64_t device)>;

struct Measurement {
    std::int64_t bytes = 0;       // allocated bytes of the regular files
    std::int64_t unreadable = 0;  // homes that could not be opened, folders and entries unreadable
    // The walk ran out of descriptors (EMFILE, ENFILE): what it missed was not unreadable,
    // so the figures are wrong and must not be given out.
    bool exhausted = false;
};

// The allocated size of the regular files below `homes`, staying on each home's file system and
// never following a link. A file with several hard links counts once over all homes; of clones
// sharing storage, the first counts whole and the others with their private bytes.
Measurement allocatedBytes(const QStringList& homes, const std::function<bool()>& isCancelled = {},
                           const CloneReader& clones = {});

}  // namespace hl::helper::OtherUserHomes
