// The size tree of the disk map: immutable nodes shared between the finished tree, the partial
// trees of a running scan and the views. A node keeps its last path component only; its id (the
// absolute path) is built on the way down from the root, so a deep chain of folders costs its
// names, not a full path per level.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hl::diskmap {

enum class NodeKind : std::uint8_t { directory, package, file, aggregate };

QString kindRawValue(NodeKind kind);

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    // Raw bytes: the last path component, or the whole id when `absolute` (scan roots, the
    // synthetic nodes, the virtual root of several folders with an empty id).
    std::string key;
    // The shown name when it is not the key's text ("/" shows the volume name, the virtual
    // root and the synthetic nodes their titles); empty otherwise.
    QString label;
    // The label is a string-table key, which the views look up each time they show it: a tree
    // kept across a change of interface language then shows its titles in the new one.
    bool labelIsKey = false;
    NodeKind kind = NodeKind::directory;
    bool absolute = false;
    std::int32_t otherCount = 0;
    std::int32_t unreadableCount = 0;
    std::int64_t bytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t otherBytes = 0;
    std::int64_t sharedCloneBytes = 0;
    std::vector<NodePtr> children;  // shown children: bytes descending, then name ascending

    // The name shown: the label (the key itself when `labelIsKey`), else the key's last component as text (invalid UTF-8 as U+FFFD).
    QString name() const;
    // The last component as raw bytes (for ordering and hint rules).
    std::string_view rawName() const;
    bool isVirtual(std::string_view id) const { return id.empty() || kind == NodeKind::aggregate; }
};

// The id of `child` below a parent whose id is `parentId`.
std::string childId(std::string_view parentId, const Node& child);

// Ordering of shown children: bytes descending, equal sizes by name ascending (byte order).
bool shownBefore(const Node& a, const Node& b);

// Lets a tree go without recursing once per level (a chain of thousands of folders would run
// the stack out): the children of a node about to die are released one by one.
void releaseTree(NodePtr root);

// Synthetic ids of the whole-disk aggregates.
inline const std::string systemNodeId = std::string("\0system", 7);
inline const std::string otherUsersNodeId = std::string("\0other-users", 12);

}  // namespace hl::diskmap
