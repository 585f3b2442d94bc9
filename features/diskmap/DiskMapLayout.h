// The treemap: which children of a node get a tile (the rest folded into one), a squarified
// placement of sizes in a rectangle keeping their order, and the nested layout of folders in
// folders down to a fixed depth with its hit test. Pure functions.
#pragma once

#include "DiskMapNode.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace hl::diskmap {

struct Tile {
    std::string id;  // the child's id, or the parent's id + "\0other" for the folded rest
    QString name;
    bool nameIsKey = false;  // a string-table key, looked up when shown
    std::optional<NodeKind> kind;  // none for the folded rest
    std::int64_t bytes = 0;
    bool isOther = false;
    int otherCount = 0;
    bool operator==(const Tile&) const = default;
};

struct Block {
    Tile tile;
    NodePtr node;                   // none for the folded rest
    std::vector<std::string> path;  // ids from the laid-out root down to this block's node
    int depth = 1;
    QRectF rect;
    bool isContainer = false;
    int branch = 0;

    bool canZoom() const
    {
        return node && node->kind == NodeKind::directory && (!node->children.empty() || node->otherBytes > 0);
    }
};

struct LayoutOptions {
    int maxDepth = 3;
    qreal headerHeight = 18;
    qreal inset = 3;
    qreal minContainerWidth = 56;
    qreal minContainerHeight = 44;
    qreal minTileSide = 2;
    int maxTopTiles = 32;
    int maxNestedTiles = 16;
};

namespace Layout {

std::vector<Tile> tiles(const Node& node, const std::string& id, double minFraction, int maxTiles);
std::vector<QRectF> squarify(const std::vector<double>& values, const QRectF& rect);
// Blocks in pre-order: a container before the blocks inside it.
std::vector<Block> nested(const NodePtr& node, const std::string& id, const QRectF& rect,
                          const LayoutOptions& options = {});
// The deepest block whose rectangle holds the point (left and top edges in, right and bottom out).
const Block* blockAt(const QPointF& point, const std::vector<Block>& blocks);

}  // namespace Layout
}  // namespace hl::diskmap
