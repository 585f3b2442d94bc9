// The steps an uninstall is made of: a bundle to the Trash or deleted by the root helper,
// leftovers deleted or moved to the Trash, and the test that picks out the root-owned launchd
// property lists only the helper may delete. Each step reports its outcome as a value.
#pragma once

#include "PrivilegedUninstallService.h"
#include "UninstallEnvironment.h"
#include "UninstallModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace hl::AppUninstall {

struct AppBundleRemovalOutcome {
    enum class Kind { removed, movedToTrash };
    Kind kind = Kind::removed;
    int protectedRemovedCount = 0;
    int protectedAlreadyAbsentCount = 0;
    int protectedFailedCount = 0;
    bool operator==(const AppBundleRemovalOutcome&) const = default;
};

// A bundle step: its outcome, or the description of why it failed (with the helper's refusal
// when the helper gave one).
struct BundleStepResult {
    std::optional<AppBundleRemovalOutcome> outcome;
    std::optional<PrivilegedAppRemovalError> helperError;
    QString errorDescription;
    bool succeeded() const { return outcome.has_value(); }
};

struct ResidueRemoval {
    std::int64_t freed = 0;
    int failed = 0;
    std::optional<QString> firstError;
};

struct UserDataMove {
    int moved = 0;
    int failed = 0;
    std::optional<QString> firstError;
};

// The bundle identifier of the bundle folder at `bundlePath` (the folder itself, never a link
// to one); none when it cannot be read or has none.
std::optional<QString> bundleIdentifier(const QString& bundlePath);

// Moves the bundle into the Trash of the user whose home is `home` (the real one when empty).
// Succeeds also when the move reported an error but the bundle is gone from its place.
BundleStepResult recycleAppBundle(const QString& bundlePath, const QString& home = {});

// The root helper deletes the bundle with the listed property lists. A bundle without a readable
// identifier is refused here without asking the helper. Blocks until the helper answered.
BundleStepResult removeAppBundlePermanently(const QString& bundlePath, const QStringList& protectedResiduals,
                                            PrivilegedUninstallService& service);

// Deletes each item with the user's rights (folders with everything in them, links not followed:
// an item reached through a link on its path is not removed, one that is a link loses the link
// alone). Paths below `home` (the real one when empty) are walked from it. Below the home only
// what lies in the Library's app folders or in .cache is deleted (UserPaths::UserFolders): the
// home, a folder above it, its standard folders, anything in the user's own (Documents, .ssh,
// the Trash…), a plain folder of the home and what is only ever the user's data (.config,
// .local/share, a dot-folder of the home) are refused whatever listed them. So are the program's
// own folders, and its settings and caches unless the rows of its own identifier listed them.
ResidueRemoval removeResidues(const QList<AssociatedFile>& files, const QString& home = {});

// Moves each item to the Trash, refusing what can never be an app's leftover (the home, its
// standard folders, the user's own, the program's own, a plain folder of the home), also where a
// link on the way leads.
UserDataMove moveUserDataToTrash(const QList<AssociatedFile>& files, const QString& home = {});

// A launchd property list that only the helper may delete with the app: a ".plist" directly in
// the system's LaunchAgents or LaunchDaemons folder, a regular file owned by root of at most
// 1 MiB, whose Label belongs to `bundleIdentifier` and names the file ("<Label>.plist"). The
// helper refuses a whole request that lists any other file.
bool isDaemonProtectedResidual(const QString& path, const QString& bundleIdentifier,
                               const UninstallEnvironment& environment = {});

inline constexpr qint64 protectedResidualMaxBytes = 1 << 20;

}  // namespace hl::AppUninstall
