// Whether a file is kept in the user's cloud drive, and freeing its local copy. This desktop
// has no cloud drive service: every file is local and nothing can be evicted; tests put a
// stand-in with cloud files in its place.
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace hl::platform {

// How far the local copy of a cloud item is (absent: the item has no local copy at all).
enum class CloudDownloadingStatus { notDownloaded, downloaded, current };

// The three values a cloud item's state is read from.
struct CloudItemValues {
    bool isUbiquitous = false;
    std::optional<CloudDownloadingStatus> downloadingStatus;
    std::optional<bool> isUploaded;
};

class CloudFileState {
public:
    virtual ~CloudFileState() = default;
    // The item's values, or nothing when they cannot be read. Any thread.
    virtual std::optional<CloudItemValues> values(const QString& path) const = 0;
    // Frees the local copy, keeping the item in the cloud: nothing on success, else the
    // failure as "<domain>:<code>". Blocks; any thread.
    virtual std::optional<QString> evict(const QString& path) = 0;
};

// The one of this desktop: never a cloud item; eviction fails with "unsupported".
std::shared_ptr<CloudFileState> systemCloudFileState();

}  // namespace hl::platform
