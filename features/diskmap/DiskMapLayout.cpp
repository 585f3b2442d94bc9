/*
 * Turns a folder node into treemap rectangles and finds the one under a point. nested() starts a
 * recursion: tiles() cuts a folder's children to a short list, squarify() places their sizes, and
 * a folder with enough room is laid out again inside its own rectangle. The blocks land in one
 * flat list, a folder before its contents, and blockAt() depends on that order.
 */
#include "DiskMapLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hl::diskmap::Layout {

// A child that fails a test joins what node.otherBytes already holds. With 1000 bytes and
// minFraction 0.006, a child of 7 gets a tile and one of 5 is folded. The folded rest comes last
// whatever its size and is on top of maxTiles.
std::vector<Tile> tiles(const Node& node, const std::string& id, double minFraction, int maxTiles)
{
    const double total = double(std::max<std::int64_t>(node.bytes, 1));
    std::int64_t foldedBytes = node.otherBytes;
    int foldedCount = node.otherCount;
    std::vector<Tile> out;
    for (const NodePtr& child : node.children) {
        if (child->bytes > 0 && double(child->bytes) / total >= minFraction && int(out.size()) < maxTiles) {
            Tile t;
            t.id = childId(id, *child);
            t.name = child->name();
            t.nameIsKey = child->labelIsKey;
            t.kind = child->kind;
            t.bytes = child->bytes;
            out.push_back(std::move(t));
        } else {
            foldedBytes += child->bytes;
            ++foldedCount;
        }
    }
    if (foldedBytes > 0) {
        Tile t;
        // The explicit length keeps the leading NUL byte, which no real path can contain.
        t.id = id + std::string("\0other", 6);
        t.bytes = foldedBytes;
        t.isOther = true;
        t.otherCount = foldedCount;
        out.push_back(std::move(t));
    }
    return out;
}

namespace {

// Worst side ratio in a row of areas laid along side, where 1 is a square. Areas 6 and 6 along a
// side of 4 give 144 / (6 * 16) = 1.5; a further 4 makes it 256 / (4 * 16) = 4, so squarify()
// closes the row before it.
double worst(double sum, double largest, double smallest, double side)
{
    if (sum <= 0 || smallest <= 0)
        return std::numeric_limits<double>::infinity();
    const double s2 = sum * sum, side2 = side * side;
    return std::max(largest * side2 / s2, s2 / (smallest * side2));
}

}  // namespace

// Each result sits at its value's index; negative and NaN values count as 0, and values that find
// no room keep an empty rectangle.
std::vector<QRectF> squarify(const std::vector<double>& values, const QRectF& rect)
{
    std::vector<QRectF> out(values.size(), QRectF(0, 0, 0, 0));
    if (values.empty())
        return out;
    double sum = 0;
    for (double v : values)
        sum += (std::isnan(v) || v < 0) ? 0 : v;
    if (sum <= 0 || !(rect.width() > 0) || !(rect.height() > 0))
        return out;
    const double scale = rect.width() * rect.height() / sum;
    std::vector<double> areas(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        areas[i] = ((std::isnan(values[i]) || values[i] < 0) ? 0 : values[i]) * scale;
    double fx = rect.x(), fy = rect.y(), fw = rect.width(), fh = rect.height();
    std::size_t i = 0;
    while (i < values.size()) {
        // Each row fills the shorter free side, then its thickness is cut off the free area.
        const double side = std::min(fw, fh);
        if (!(side > 0))
            break;
        std::size_t end = i + 1;
        double rowSum = areas[i], largest = areas[i], smallest = areas[i];
        while (end < values.size()) {
            const double a = areas[end];
            const double with = worst(rowSum + a, std::max(largest, a), std::min(smallest, a), side);
            const double without = worst(rowSum, largest, smallest, side);
            if (std::isnan(with) || std::isnan(without) || with > without)
                break;
            rowSum += a;
            largest = std::max(largest, a);
            smallest = std::min(smallest, a);
            ++end;
        }
        if (fw >= fh) {
            const double thickness = rowSum / fh;
            double y = fy;
            for (std::size_t k = i; k < end; ++k) {
                const double h = thickness > 0 ? areas[k] / thickness : 0;
                out[k] = QRectF(fx, y, thickness, h);
                y += h;
            }
            fx += thickness;
            fw = std::max(0.0, fw - thickness);
        } else {
            const double thickness = rowSum / fw;
            double x = fx;
            for (std::size_t k = i; k < end; ++k) {
                const double w = thickness > 0 ? areas[k] / thickness : 0;
                out[k] = QRectF(x, fy, w, thickness);
                x += w;
            }
            fy += thickness;
            fh = std::max(0.0, fh - thickness);
        }
        i = end;
    }
    return out;
}

namespace {

void layout(const NodePtr& node, const std::string& id, const QRectF& rect, int depth,
            const std::vector<std::string>& path, std::optional<int> branch, const LayoutOptions& options,
            std::vector<Block>& into)
{
    const std::vector<Tile> list = tiles(*node, id, 0.006, depth == 1 ? options.maxTopTiles : options.maxNestedTiles);
    std::vector<double> values;
    values.reserve(list.size());
    for (const Tile& t : list)
        values.push_back(double(t.bytes));
    const std::vector<QRectF> rects = squarify(values, rect);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QRectF& r = rects[i];
        // A tile too small to show is dropped with all it contains.
        if (r.width() < options.minTileSide || r.height() < options.minTileSide)
            continue;
        // A top tile's index becomes the branch of everything nested in it.
        const int b = branch ? *branch : int(i);
        NodePtr child;
        if (!list[i].isOther) {
            for (const NodePtr& c : node->children)
                if (childId(id, *c) == list[i].id) {
                    child = c;
                    break;
                }
        }
        Block block;
        block.tile = list[i];
        block.depth = depth;
        block.rect = r;
        block.branch = b;
        block.path = path;
        if (!child) {
            into.push_back(std::move(block));
            continue;
        }
        block.node = child;
        block.path.push_back(list[i].id);
        block.isContainer = depth < options.maxDepth && child->kind == NodeKind::directory && !child->children.empty()
            && r.width() >= options.minContainerWidth && r.height() >= options.minContainerHeight;
        const bool container = block.isContainer;
        // Copied now, because block is moved into the list before the recursion needs its path.
        std::vector<std::string> childPath = block.path;
        into.push_back(std::move(block));
        if (container) {
            // A 100 by 60 block with the default inset 3 and header 18 leaves 94 by 39.
            const QRectF inner(r.x() + options.inset, r.y() + options.headerHeight, r.width() - 2 * options.inset,
                               r.height() - options.headerHeight - options.inset);
            if (inner.width() > 0 && inner.height() > 0)
                layout(child, list[i].id, inner, depth + 1, childPath, b, options, into);
        }
    }
}

}  // namespace

std::vector<Block> nested(const NodePtr& node, const std::string& id, const QRectF& rect, const LayoutOptions& options)
{
    std::vector<Block> blocks;
    // The path starts empty, so block paths do not hold the root's own id.
    if (node)
        layout(node, id, rect, 1, {}, std::nullopt, options, blocks);
    return blocks;
}

// Searching backwards meets nested blocks before their container. The pointer goes into blocks and
// is valid only while that vector stays unchanged.
const Block* blockAt(const QPointF& p, const std::vector<Block>& blocks)
{
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        const QRectF& r = it->rect;
        if (p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom())
            return &*it;
    }
    return nullptr;
}

}  // namespace hl::diskmap::Layout
