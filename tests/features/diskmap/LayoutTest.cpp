// Tiles, the squarified placement and the nested layout with its hit test.
#include "features/diskmap/DiskMapLayout.h"

#include <gtest/gtest.h>

using namespace hl::diskmap;

namespace {

// Runs the layout on trees made in memory: first the tiles of one folder, then squarify on bare
// numbers, then nested blocks and the hit test over them. dir adds up its children's bytes and the
// folded ones when it is called, so a tree has to be built from the leaves up, and it keeps the
// children in the order given. The numbers are small enough to work out shares and areas by hand.
NodePtr dir(const std::string& key, std::vector<NodePtr> children, std::int64_t otherBytes = 0, int otherCount = 0)
{
    auto n = std::make_shared<Node>();
    n->key = key;
    n->children = std::move(children);
    n->otherBytes = otherBytes;
    n->otherCount = otherCount;
    n->bytes = otherBytes;
    for (const NodePtr& c : n->children)
        n->bytes += c->bytes;
    return n;
}

NodePtr file(const std::string& key, std::int64_t bytes)
{
    auto n = std::make_shared<Node>();
    n->key = key;
    n->kind = NodeKind::file;
    n->bytes = bytes;
    n->fileCount = 1;
    return n;
}

void expectRect(const QRectF& r, double x, double y, double w, double h)
{
    EXPECT_NEAR(r.x(), x, 1e-9);
    EXPECT_NEAR(r.y(), y, 1e-9);
    EXPECT_NEAR(r.width(), w, 1e-9);
    EXPECT_NEAR(r.height(), h, 1e-9);
}

}  // namespace

TEST(DiskMapLayout, TilesFoldSmallAndSurplusChildren)
{
    EXPECT_TRUE(Layout::tiles(*dir("/r", {}), "/r", 0.006, 32).empty());
    const auto folded = Layout::tiles(*dir("/r", {}, 5'000'000, 7), "/r", 0.006, 32);
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_TRUE(folded[0].isOther);
    EXPECT_EQ(folded[0].otherCount, 7);
    // The id holds a NUL byte, so the length is given: 2 for /r, 1 for the NUL and 5 for other. A
    // file name cannot contain NUL, so the id cannot clash with a child's.
    EXPECT_EQ(folded[0].id, std::string("/r\0other", 8));

    // 0.5% folds, exactly 0.6% stays.
    const auto shares = Layout::tiles(*dir("/r", {file("big", 989), file("six", 6), file("five", 5)}), "/r", 0.006, 32);
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[1].id, "/r/six");
    EXPECT_EQ(shares[2].bytes, 5);
    EXPECT_EQ(shares[2].otherCount, 1);

    // Sizes run from 1000 down to 961, and even the smallest is about 2.5% of the 39,220 in total.
    // Only the limit of 32 folds here, leaving the last 8 for the extra tile.
    std::vector<NodePtr> forty;
    for (int i = 0; i < 40; ++i)
        forty.push_back(file("f" + std::to_string(i), 1000 - i));
    const auto limited = Layout::tiles(*dir("/r", forty), "/r", 0.006, 32);
    ASSERT_EQ(limited.size(), 33u);
    EXPECT_EQ(limited.back().otherCount, 8);
    EXPECT_EQ(limited.back().bytes, 968 + 967 + 966 + 965 + 964 + 963 + 962 + 961);
}

TEST(DiskMapLayout, SquarifyExamples)
{
    // The values add up to 24, the area of 6 by 4, so each is its own area. The two sixes fill a
    // column 12 / 4 = 3 wide, 4 and 3 a row 7 / 3 high across the remaining 3, and the last three
    // each take a column of the height left, 5 / 3.
    const auto r = Layout::squarify({6, 6, 4, 3, 2, 2, 1}, QRectF(0, 0, 6, 4));
    ASSERT_EQ(r.size(), 7u);
    expectRect(r[0], 0, 0, 3, 2);
    expectRect(r[1], 0, 2, 3, 2);
    expectRect(r[2], 3, 0, 12.0 / 7, 7.0 / 3);
    expectRect(r[3], 3 + 12.0 / 7, 0, 9.0 / 7, 7.0 / 3);
    expectRect(r[4], 3, 7.0 / 3, 1.2, 5.0 / 3);
    expectRect(r[5], 4.2, 7.0 / 3, 1.2, 5.0 / 3);
    expectRect(r[6], 5.4, 7.0 / 3, 0.6, 5.0 / 3);

    // After the first square, a 1 by 1 square is left. One value alone would be 0.5 by 1, both
    // together 1 by 0.5 each, equally stretched. On such a tie the value joins the row, so the two
    // are stacked.
    const auto tie = Layout::squarify({2, 1, 1}, QRectF(0, 0, 2, 1));
    expectRect(tie[0], 0, 0, 1, 1);
    expectRect(tie[1], 1, 0, 1, 0.5);
    expectRect(tie[2], 1, 0.5, 1, 0.5);

    for (const auto& empty : {Layout::squarify({0, -1}, QRectF(0, 0, 5, 5)), Layout::squarify({1, 2}, QRectF(0, 0, 0, 5))}) {
        ASSERT_EQ(empty.size(), 2u);
        for (const QRectF& e : empty)
            expectRect(e, 0, 0, 0, 0);
    }
    // A zero value starts a row of its own that takes in what follows.
    const auto zero = Layout::squarify({4, 0, 2}, QRectF(0, 0, 3, 2));
    EXPECT_NEAR(zero[0].width() * zero[0].height(), 4, 1e-9);
    EXPECT_NEAR(zero[2].width() * zero[2].height(), 2, 1e-9);
    EXPECT_EQ(zero[1].height() * zero[1].width(), 0);
}

TEST(DiskMapLayout, NestedContainersDepthAndHitTest)
{
    // One folder filling the map with two files: a container with two blocks inside.
    const NodePtr inner = dir("inner", {file("a", 600), file("b", 400)});
    const NodePtr root = dir("/r", {inner});
    auto blocks = Layout::nested(root, "/r", QRectF(0, 0, 56, 44));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_TRUE(blocks[0].isContainer);
    EXPECT_EQ(blocks[0].path, std::vector<std::string>{"/r/inner"});
    EXPECT_EQ(blocks[1].depth, 2);
    EXPECT_EQ(blocks[1].path, (std::vector<std::string>{"/r/inner", "/r/inner/a"}));
    EXPECT_EQ(blocks[1].branch, 0);
    // Inner rectangle 50 × 23 at (3, 18).
    EXPECT_NEAR(blocks[1].rect.x(), 3, 1e-9);
    // 3 is kept free at the left, right and bottom and 18 at the top: 56 - 6 = 50 and 44 - 21 =
    // 23. The files then split the width 600 to 400, as 30 and 20.
    EXPECT_NEAR(blocks[1].rect.y(), 18, 1e-9);
    EXPECT_NEAR(blocks[1].rect.width() + blocks[2].rect.width(), 50, 1e-9);
    EXPECT_NEAR(blocks[1].rect.height(), 23, 1e-9);
    // Narrower than 56: a plain block.
    EXPECT_FALSE(Layout::nested(root, "/r", QRectF(0, 0, 55, 100))[0].isContainer);

    // The nested block wins the hit test; a right edge belongs to the neighbour.
    const Block* hit = Layout::blockAt(QPointF(4, 20), blocks);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->tile.id, "/r/inner/a");
    // x = 33 is both the right end of a and the left end of b.
    const Block* edge = Layout::blockAt(QPointF(blocks[1].rect.right(), 20), blocks);
    EXPECT_EQ(edge->tile.id, "/r/inner/b");
    EXPECT_EQ(Layout::blockAt(QPointF(1, 1), blocks)->tile.id, "/r/inner");
    EXPECT_EQ(Layout::blockAt(QPointF(60, 1), blocks), nullptr);
    EXPECT_TRUE(blocks[0].canZoom());
    EXPECT_FALSE(blocks[1].canZoom());

    // Three levels at most: depth-3 blocks are never containers.
    const NodePtr deep = dir("/d", {dir("a", {dir("b", {dir("c", {file("x", 10)})})})});
    int maxDepth = 0;
    for (const Block& b : Layout::nested(deep, "/d", QRectF(0, 0, 800, 600))) {
        maxDepth = std::max(maxDepth, b.depth);
        if (b.depth == 3) {
            EXPECT_FALSE(b.isContainer);
        }
    }
    EXPECT_EQ(maxDepth, 3);
    EXPECT_TRUE(Layout::nested(dir("/e", {}), "/e", QRectF(0, 0, 100, 100)).empty());
}
