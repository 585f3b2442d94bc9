/*
 * Gives nodes their names, ids and order, and frees large trees. Ids are put together from the
 * parent's id on the way down, so childId() needs the same parent id each time to yield the same
 * result.
 */
#include "DiskMapNode.h"

namespace hl::diskmap {

QString kindRawValue(NodeKind kind)
{
    switch (kind) {
    case NodeKind::directory: return QStringLiteral("directory");
    case NodeKind::package: return QStringLiteral("package");
    case NodeKind::file: return QStringLiteral("file");
    case NodeKind::aggregate: return QStringLiteral("aggregate");
    }
    return {};
}

std::string_view Node::rawName() const
{
    std::string_view k = key;
    if (!absolute)
        return k;
    // Trailing slashes go first, so "/data/music/" gives "music"; a lone "/" stays.
    while (k.size() > 1 && k.back() == '/')
        k.remove_suffix(1);
    const auto slash = k.rfind('/');
    if (slash == std::string_view::npos || k.size() == 1)
        return k;
    return k.substr(slash + 1);
}

QString Node::name() const
{
    if (!label.isEmpty())
        return label;
    const std::string_view raw = rawName();
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

std::string childId(std::string_view parentId, const Node& child)
{
    if (child.absolute)
        return child.key;
    std::string id;
    id.reserve(parentId.size() + 1 + child.key.size());
    id.append(parentId);
    // A root "/" already ends in a slash, so "usr" becomes "/usr" and not "//usr".
    if (id.empty() || id.back() != '/')
        id.push_back('/');
    id.append(child.key);
    return id;
}

bool shownBefore(const Node& a, const Node& b)
{
    if (a.bytes != b.bytes)
        return a.bytes > b.bytes;
    return a.rawName() < b.rawName();
}

void releaseTree(NodePtr root)
{
    std::vector<NodePtr> pending;
    pending.push_back(std::move(root));
    while (!pending.empty()) {
        // Moved out so that this local pointer is the only reference the function holds, which the
        // count of 1 below relies on.
        NodePtr node = std::move(pending.back());
        pending.pop_back();
        // Only a node nobody else holds goes now; its children are taken out first so its
        // destructor has nothing left to recurse into.
        if (node && node.use_count() == 1) {
            // Writing through const is allowed only because the node was created as a plain Node,
            // as make_shared<Node> does.
            auto& children = const_cast<Node&>(*node).children;
            for (NodePtr& child : children)
                pending.push_back(std::move(child));
            children.clear();
        }
    }
}

}  // namespace hl::diskmap
