// What a folder or file on the disk map is and whether it is safe to delete: well-known places
// of the home folder (the content folders also where its user-dirs.dirs puts them), folder
// names with marker files, and the item's own kind. An item without
// a hint of its own takes the nearest ancestor's inheritable one. Results are cached.
#pragma once

#include "DiskMapNode.h"

#include <QString>

#include <optional>
#include <string>

namespace hl::diskmap {

enum class HintLevel { safe, personal, appData, critical, otherAccount };

QString hintLevelRawValue(HintLevel level);

struct Hint {
    HintLevel level = HintLevel::safe;
    QString summary;                      // the zh-Hans sentence, a localization key
    std::optional<QString> inheritedFrom;  // the ancestor's last component, for an inherited hint
    bool inheritable = true;
    bool operator==(const Hint&) const = default;
};

namespace Hints {

// The hint of `node` whose id (absolute path) is `id`, for the home folder `home` (no trailing
// slash). Callable from any thread.
std::optional<Hint> hint(const Node& node, const std::string& id, const std::string& home);
// The same for a path and a kind, without a node.
std::optional<Hint> hint(const std::string& id, NodeKind kind, const std::string& home);
// Only what the cache already holds: nullopt when not cached yet (then `cached` is false).
std::optional<Hint> cachedHint(const std::string& id, NodeKind kind, const std::string& home, bool& cached);
void clearCache();

}  // namespace Hints
}  // namespace hl::diskmap
