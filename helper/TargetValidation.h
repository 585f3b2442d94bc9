// What the helper agrees to remove: an application bundle directly in /Applications or
// /Applications/Utilities carrying exactly the identifier the caller expects, and root-owned
// launchd property lists directly in /Library/LaunchAgents or /Library/LaunchDaemons that belong
// to that identifier. Never through a symbolic link, never the product's own applications or
// Apple's system ones. Paths are the caller's absolute paths, read below the helper's root.
#pragma once

#include "core/PosixIO.h"

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace hl::helper {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    uid_t owner = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A validated item: its path, the folder that holds it (held open) and its name there, and its
// identity when it existed.
struct ValidatedItem {
    std::string path;                          // as given, absolute
    std::string name;                          // last component
    std::shared_ptr<PosixIO::UniqueFd> parent; // null when the parent folder does not exist
    QString bundleIdentifier;
    std::optional<FileIdentity> identity;      // none: nothing was there
};

namespace TargetValidation {

inline constexpr qsizetype maxPathBytes = 4096;
inline constexpr qsizetype maxIdentifierBytes = 255;
inline constexpr qint64 maxPropertyListBytes = 1 << 20;
inline constexpr int maxResiduals = 32;

bool isSafeBundleIdentifier(const QString& identifier);
bool isProtectedBundleIdentifier(const QString& identifier);

// The bundle `name` in the folder held by `dirFd`: its Contents/Info.plist names `identifier`
// exactly and the package type "APPL".
bool bundleIdentityMatches(int dirFd, const std::string& name, const QString& identifier);

// The property list `name` in the folder held by `dirFd`: 1 byte to 1 MiB, a dictionary whose
// Label belongs to `identifier` and is not itself protected.
bool plistMatches(int dirFd, const std::string& name, const QString& identifier);

// `rootFd` holds the helper's root folder ("/" when installed).
std::optional<ValidatedItem> application(int rootFd, const QString& path, const QString& expectedIdentifier);
std::optional<ValidatedItem> protectedResidual(int rootFd, const QString& path, const QString& expectedIdentifier);

// A request identifier in the 36-character form (8-4-4-4-12 hexadecimal digits), either case.
bool isRequestIdentifier(const QString& text);

}  // namespace TargetValidation
}  // namespace hl::helper
