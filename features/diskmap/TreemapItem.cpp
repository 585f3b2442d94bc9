/*
 * Draws a disk map node as nested coloured blocks and handles hovering, clicking and the menu on
 * them. A changed node or size goes through relayout, which rebuilds m_blocks; updatePolish then
 * copies them into a Scene that one worker thread paints into an image. The image returns to the
 * main thread through takePicture, and updatePaintNode uploads it as a texture. The hover frame is
 * a small image of its own, so moving the pointer doesn't repaint the map. Hover and menu hold
 * copies of blocks, because m_blocks is replaced at each new layout.
 */
#include "TreemapItem.h"

#include "DiskMapViewModel.h"
#include "shell/DesignTokens.h"
#include "shell/ShellFormat.h"
#include "services/InterfaceNumbers.h"
#include "services/LocalizationManager.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSet>
#include <QThreadPool>

#include <cmath>

namespace hl {

using namespace diskmap;

namespace {

// Indexed by branch modulo 10 in blockColor, so branch 12 has the colour of branch 2.
const QColor palette[10] = {QColor("#2A6FDB"), QColor("#0E8FA8"), QColor("#6A4FF0"), QColor("#1F8A5B"),
                            QColor("#D98A1F"), QColor("#E0653A"), QColor("#5B6CFF"), QColor("#2F8FD4"),
                            QColor("#B4479A"), QColor("#0F9E82")};
const QColor otherColor("#9AA3AF");
const QColor textPrimary("#1b1f24");
const QColor textMuted("#9aa1ab");

QColor levelColorOf(HintLevel level)
{
    switch (level) {
    case HintLevel::safe: return QColor("#1F8A5B");
    case HintLevel::personal: return QColor("#2A6FDB");
    case HintLevel::appData: return QColor("#C77A12");
    case HintLevel::critical: return QColor("#D64545");
    case HintLevel::otherAccount: return QColor("#7A6FA8");
    }
    return otherColor;
}

QString dmText(const QString& text)
{
    return LocalizationManager::shared().localized(text);
}

QString dmFormat(const QString& text, const QStringList& values)
{
    return LocalizationManager::shared().format(text, values);
}

QFont systemFont(qreal points, QFont::Weight weight)
{
    return interfaceFont(points, weight);  // the interface font, as tall in pixels as the views'
}

// A label from the rectangle's top left on one line, ended with "…" where it does not fit (the
// clip only keeps a glyph's overhang inside the block).
void drawFitted(QPainter* p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color)
{
    const QString shown = TreemapItem::fittedLabel(text, font, rect.width());
    if (shown.isEmpty())
        return;
    // The clip must not outlast this label, or the blocks painted after it would be cut to its
    // rectangle.
    p->save();
    p->setClipRect(rect);
    p->setFont(font);
    p->setPen(color);
    p->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    p->restore();
}

// Ids whose hint is being looked up, shared by all items so that two of them don't start the same
// lookup. It is filled and emptied on the main thread alone and therefore has no lock.
QSet<QString>& inFlight()
{
    static QSet<QString> ids;
    return ids;
}

}  // namespace

TreemapItem::TreemapItem(QQuickItem* parent) : QQuickItem(parent)
{
    // Without this flag the scene graph doesn't call updatePaintNode.
    setFlag(ItemHasContents, true);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAntialiasing(true);
    // One thread, so pictures are painted one after the other and arrive in the order they were
    // asked for.
    m_painter.setMaxThreadCount(1);
    // The tiles keep their titles: a new language lays them out again with its own.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, [this] {
        // A default QSizeF is -1 by -1, which no laid out size equals, so relayout gets past its
        // cache check though node and size are the same.
        m_laidOutSize = {};
        relayout();
    });
}

// Waits for the picture under way. Its takePicture call may still be queued on the main thread,
// where it finds the QPointer cleared and does nothing.
TreemapItem::~TreemapItem()
{
    m_waiting.reset();
    m_painter.waitForDone();
}

void TreemapItem::setVm(DiskMapViewModel* vm)
{
    // Setting the same view model again must not connect a second time, or each change would call
    // relayout twice.
    if (m_vm == vm)
        return;
    if (m_vm)
        disconnect(m_vm, nullptr, this, nullptr);
    m_vm = vm;
    if (m_vm)
        connect(m_vm, &DiskMapViewModel::changed, this, &TreemapItem::relayout);
    emit vmChanged();
    relayout();
}

void TreemapItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move needs no new layout, as blocks are kept in the item's own coordinates.
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

void TreemapItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Pictures are made for the window's pixels.
    if (change == ItemDevicePixelRatioHasChanged || (change == ItemSceneChange && value.window)) {
        // The layout is in logical units and stays as it is; the map's picture and the hover frame
        // are both made again at the new ratio.
        m_frameDirty = true;
        redraw();
    }
}

// Brings m_blocks in line with the view model's current node and the item's size. It is called on
// each change of the view model, and one that leaves node, id and size alone ends at the
// comparison. Without a node or with an empty size the block list is empty.
void TreemapItem::relayout()
{
    NodePtr node = m_vm ? m_vm->currentNode() : NodePtr();
    std::string id = m_vm ? m_vm->currentId() : std::string();
    const QSizeF size(width(), height());
    // The layout is cached for one node at one size.
    if (node == m_node && id == m_nodeId && size == m_laidOutSize)
        return;
    const bool newNode = node != m_node || id != m_nodeId;
    m_node = std::move(node);
    m_nodeId = std::move(id);
    m_laidOutSize = size;
    m_blocks = m_node && size.width() > 0 && size.height() > 0
        ? Layout::nested(m_node, m_nodeId, QRectF(QPointF(0, 0), size))
        : std::vector<Block>{};
    // A new node drops hover and menu, since their blocks belong to the old one. After a resize
    // the hover stays if a block with its id is still laid out; a small one may have been merged
    // away.
    if (newNode) {
        setHovered(nullptr);
        m_menuBlock.reset();
        emit menuChanged();
    }
    else if (m_hovered && !hoveredBlock())
        setHovered(nullptr);
    emit blocksChanged();
    emit hoverChanged();
    m_frameDirty = true;
    redraw();
}

// Finds the hovered block in the present layout by its id, because the rectangle in the m_hovered
// copy may date from an earlier size. The pointer goes into m_blocks and holds until the next
// relayout.
const Block* TreemapItem::hoveredBlock() const
{
    if (!m_hovered)
        return nullptr;
    for (const Block& b : m_blocks)
        if (b.tile.id == m_hovered->tile.id)
            return &b;
    return nullptr;
}

// Answers at once, from the cache or, for an aggregate, directly; otherwise it starts a lookup and
// returns nothing. An empty result thus means either no hint or none yet, and callers ask again
// after the redraw and hoverChanged that follow the lookup.
std::optional<Hint> TreemapItem::hintFor(const Node& node, const std::string& id) const
{
    if (!m_vm || node.isVirtual(id))
        return node.kind == NodeKind::aggregate ? Hints::hint(node, id, {}) : std::nullopt;
    const std::string home = m_vm->homeRaw();
    bool cached = false;
    std::optional<Hint> hint = Hints::cachedHint(id, node.kind, home, cached);
    if (cached)
        return hint;
    // Looking for marker files touches the disk: done off the main thread, drawn when known.
    const QString key = QString::fromStdString(id);
    // Drawing and the hint texts ask for the same id several times before an answer is there; only
    // the first request starts a lookup.
    if (!inFlight().contains(key)) {
        inFlight().insert(key);
        QPointer<TreemapItem> self(const_cast<TreemapItem*>(this));
        const NodeKind kind = node.kind;
        QThreadPool::globalInstance()->start([self, id, kind, home, key] {
            // The result is dropped here: the redraw below asks hintFor again, which then finds it
            // through cachedHint.
            Hints::hint(id, kind, home);
            // Posted to the application object and not to the item, so that the id leaves inFlight
            // even when the item has gone. Otherwise no other item could look it up again.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, key] {
                inFlight().remove(key);
                if (self) {
                    self->redraw();
                    emit self->hoverChanged();
                }
            }, Qt::QueuedConnection);
        });
    }
    return std::nullopt;
}

QColor TreemapItem::blockColor(const Block& block)
{
    if (!block.node || block.node->kind == NodeKind::aggregate)
        return otherColor;
    return palette[block.branch % 10];
}

// Opacity of a tile that is not a container; paintScene gives containers their own faint fill.
// Deeper tiles are paler and files paler still: a file at depth 2 gets 0.8 * 0.78 = 0.624.
qreal TreemapItem::plainOpacity(const Block& block)
{
    qreal opacity = block.depth == 1 ? 0.92 : block.depth == 2 ? 0.8 : 0.68;
    if (block.tile.kind == NodeKind::file)
        opacity *= 0.78;
    return opacity;
}

QString TreemapItem::title(const Tile& tile)
{
    // Tested first, because a tile that gathers the rest is named by its count and not by
    // tile.name.
    if (tile.isOther)
        return dmFormat(QStringLiteral("其他 %lld 项"), {InterfaceNumbers::count(tile.otherCount)});
    return tile.nameIsKey ? LocalizationManager::shared().localized(tile.name) : tile.name;
}

QString TreemapItem::sizeText(std::int64_t bytes) const
{
    return ShellFormat::byteText(bytes, LocalizationManager::shared().effectiveCode());
}

// Marks the scene as stale and leaves the work to updatePolish, so several calls before the next
// frame make one scene.
void TreemapItem::redraw()
{
    m_sceneDirty = true;
    polish();
}

// Runs on the main thread before a frame. Everything that needs the view model, the translations
// or the hint cache is settled here, so the worker gets plain values and touches none of them.
void TreemapItem::updatePolish()
{
    if (m_sceneDirty) {
        m_sceneDirty = false;
        Scene scene;
        scene.ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        // Rounded to whole pixels: 301 by 201 at a ratio of 1.5 gives 451.5 by 301.5, so 452 by
        // 302.
        scene.pixels = (QSizeF(width(), height()) * scene.ratio).toSize();
        // The interface font, as the views make it, taken apart into what a thread can rebuild.
        const QFont font = systemFont(10, QFont::Normal);
        scene.fontFamily = font.family();
        // If the font for 10 pixels has 7.5 points, the factor is 0.75 and the worker's 11 pixel
        // title gets 8.25 points.
        scene.pointsPerPixel = font.pointSizeF() / 10;
        scene.blocks.reserve(m_blocks.size());
        for (const Block& b : m_blocks) {
            DrawnBlock d;
            d.rect = b.rect;
            d.color = blockColor(b);
            d.opacity = plainOpacity(b);
            d.depth = b.depth;
            d.isContainer = b.isContainer;
            if (b.node) {
                std::optional<Hint> hint = hintFor(*b.node, b.tile.id);
                if (hint && !hint->inheritedFrom)  // only an item's own hint gets a dot
                    d.dot = hint->level;
            }
            // Texts only where the painting has room for them: a map of thousands of blocks
            // names a few hundred.
            const QRectF& r = b.rect;
            // These limits repeat the ones in paintScene and must change with them, or blocks
            // would be painted without text or texts made for nothing. A container with a dot
            // needs more than 16 + 6 + 8 = 30 in width, one without a dot more than 20.
            if (b.isContainer) {
                if (r.width() - (d.dot ? 16 : 6) - 6 > 8) {
                    d.title = title(b.tile);
                    d.sizeText = sizeText(b.tile.bytes);
                }
            }
            else if (r.width() >= 46 && r.height() >= 20 && r.width() - (d.dot ? 22 : 12) > 8) {
                d.title = title(b.tile);
                if (r.height() >= 36)
                    d.sizeText = sizeText(b.tile.bytes);
            }
            scene.blocks.push_back(std::move(d));
        }
        scene.generation = ++m_requestedGeneration;
        sceneToPainter(std::move(scene));
    }
    if (m_frameDirty) {
        m_frameDirty = false;
        paintFrame();
    }
}

// Keeps at most one scene in painting and one waiting, and a newer scene replaces the waiting one.
// If scenes 2, 3 and 4 come while 1 is painted, only 4 follows it, so a quick resize doesn't pile
// up work.
void TreemapItem::sceneToPainter(Scene scene)
{
    if (m_painting) {
        m_waiting = std::move(scene);  // painted when the one under way is done
        return;
    }
    m_painting = true;
    QPointer<TreemapItem> self(this);
    m_painter.start([self, scene = std::move(scene)] {
        QImage picture = paintScene(scene);
        // The item waits for this thread when it goes, so it is there while the picture is
        // made; by the time the main thread takes it, it may be gone.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation = scene.generation, picture = std::move(picture)] {
            if (self)
                self->takePicture(generation, picture);
        }, Qt::QueuedConnection);
    });
}

// Shows the finished picture even when a newer scene waits, so the map keeps moving during a
// resize. m_painting has to be cleared before the waiting scene is passed on, or sceneToPainter
// would park it again.
void TreemapItem::takePicture(quint64 generation, const QImage& picture)
{
    m_painting = false;
    m_picture = picture;
    m_paintedGeneration = generation;
    m_pictureChanged = true;
    update();
    if (m_waiting) {
        Scene next = std::move(*m_waiting);
        m_waiting.reset();
        sceneToPainter(std::move(next));
    }
}

QString TreemapItem::fittedLabel(const QString& text, const QFont& font, qreal width)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString elided = metrics.elidedText(text, Qt::ElideRight, width);
    // elidedText may find that the text fits although the advance above came out wider. Without
    // this test the whole text would fail the check for a final "…" and be dropped.
    if (elided == text)
        return text;
    // "…" alone, or nothing, says nothing of the block.
    if (elided.size() < 2 || !elided.endsWith(QChar(0x2026)))
        return {};
    return elided;
}

// Runs on the worker thread and reads nothing but the scene. The image carries the device pixel
// ratio, so all coordinates below are the item's logical ones. An empty size gives a null image,
// for which no node is made.
QImage TreemapItem::paintScene(const Scene& scene)
{
    if (scene.pixels.isEmpty())
        return {};
    QImage image(scene.pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scene.ratio);
    image.fill(Qt::transparent);
    // Fonts made here, once per picture: a font shared with the main thread would have its
    // glyph caches swapped between the threads.
    const auto font = [&scene](qreal pixels, QFont::Weight weight) {
        QFont f(scene.fontFamily);
        f.setPointSizeF(pixels * scene.pointsPerPixel);
        f.setWeight(weight);
        return f;
    };
    const QFont containerTitle = font(11, QFont::Bold);
    const QFont containerSize = font(10.5, QFont::Medium);
    const QFont topTitle = font(11.5, QFont::Bold);
    const QFont nestedTitle = font(10.5, QFont::Bold);
    const QFont tileSize = font(10, QFont::DemiBold);
    const QFontMetricsF containerTitleMetrics(containerTitle);

    QPainter painter(&image);
    QPainter* p = &painter;
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    auto dot = [p](const QPointF& centre, HintLevel level) {
        p->setPen(QPen(Qt::white, 1.2));
        p->setBrush(levelColorOf(level));
        p->drawEllipse(centre, 4, 4);
    };
    // Painted in list order, later blocks over earlier ones; clickAt goes through the list
    // backwards to match.
    for (const DrawnBlock& b : scene.blocks) {
        const QRectF& r = b.rect;
        if (b.isContainer) {
            // The outline is 1 wide and centred on its path, so half a unit inwards keeps it
            // within the block.
            const QRectF shape = r.adjusted(0.5, 0.5, -0.5, -0.5);
            QColor fill = b.color;
            fill.setAlphaF(b.depth == 1 ? 0.1 : 0.08);
            QColor stroke = b.color;
            stroke.setAlphaF(0.35);
            p->setPen(QPen(stroke, 1));
            p->setBrush(fill);
            p->drawRoundedRect(shape, 6, 6);
            qreal indent = 6;
            if (b.dot) {
                dot(QPointF(r.left() + 9, r.top() + 9.5), *b.dot);
                indent = 16;
            }
            // A container 60 wide with a dot has 60 - 16 - 6 = 38 left for its title and size.
            const qreal w = r.width() - indent - 6;
            if (w > 8) {
                const QRectF area(r.left() + indent, r.top() + 2, w, 15);
                drawFitted(p, area, b.title, containerTitle, textPrimary);
                // The size after the title only when the whole title and the whole size fit: a
                // size cut short ("1,3 I") reads as a wrong figure.
                const qreal used = containerTitleMetrics.horizontalAdvance(b.title + QStringLiteral("  "));
                if (used < w && QFontMetricsF(containerSize).horizontalAdvance(b.sizeText) <= w - used)
                    drawFitted(p, QRectF(area.left() + used, area.top() + 0.5, w - used, 15), b.sizeText, containerSize,
                               textMuted);
            }
            continue;
        }
        QColor fill = b.color;
        fill.setAlphaF(b.opacity);
        // Small tiles get smaller corners: 12 by 40 gives the least of 3, 5 and 10, so 3. From 20
        // by 20 upwards it is 5.
        const qreal radius = std::min({r.width() / 4, 5.0, r.height() / 4});
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        // One unit off each side leaves a gap of two between neighbouring tiles.
        p->drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
        if (b.dot && r.width() >= 16 && r.height() >= 16)
            dot(QPointF(r.right() - 8, r.top() + 8), *b.dot);
        if (r.width() >= 46 && r.height() >= 20) {
            // 6 is kept free on the left and on the right, or 16 on the right where the dot sits.
            // A tile 20 high leaves 12 for the text, which is why the title's height is limited
            // below.
            const QRectF text(r.left() + 6, r.top() + 4, r.width() - (b.dot ? 22 : 12), r.height() - 8);
            if (text.width() > 8) {
                drawFitted(p, QRectF(text.left(), text.top(), text.width(), std::min<qreal>(15, text.height())), b.title,
                            b.depth == 1 ? topTitle : nestedTitle, Qt::white);
                if (r.height() >= 36) {
                    QColor white(Qt::white);
                    white.setAlphaF(0.88);
                    // Left out rather than shortened when too wide, as with containers.
                    if (QFontMetricsF(tileSize).horizontalAdvance(b.sizeText) <= text.width())
                        drawFitted(p, QRectF(text.left(), text.top() + 15, text.width(), 14), b.sizeText, tileSize, white);
                }
            }
        }
    }
    return image;
}

// Makes the outline of the hovered block as an image just large enough for it. With nothing
// hovered the image stays null, and updatePaintNode then removes the old frame.
void TreemapItem::paintFrame()
{
    m_frame = QImage();
    const Block* h = hoveredBlock();
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (h && !h->rect.isEmpty()) {
        // Whole device pixels around the outline, so it falls on the same pixels as it would
        // painted into the map's own picture.
        const QRectF r = h->rect;
        // At ratio 2, a block from 10.3 to 50.4 covers 20.6 to 100.8 in pixels; rounded outwards
        // with one pixel more on each side, the image runs from 19 to 102.
        const QPoint from(int(std::floor(r.left() * ratio)) - 1, int(std::floor(r.top() * ratio)) - 1);
        const QPoint to(int(std::ceil(r.right() * ratio)) + 1, int(std::ceil(r.bottom() * ratio)) + 1);
        m_frame = QImage(QSize(to.x() - from.x(), to.y() - from.y()), QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(ratio);
        m_frame.fill(Qt::transparent);
        m_frameOrigin = from;
        QPainter p(&m_frame);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Moves the origin so that the block's map coordinates can be used as they are; the pixel
        // offset is divided by the ratio because the painter works in logical units.
        p.translate(-QPointF(from) / ratio);
        QColor frame = textPrimary;
        frame.setAlphaF(0.75);
        p.setPen(QPen(frame, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 5, 5);
    }
    m_frameChanged = true;
    update();
}

namespace {
// The map's node: its picture, and the hover frame over it.
struct TreemapNode : QSGNode {
    QSGImageNode* picture = nullptr;
    QSGImageNode* frame = nullptr;
};

// Puts `image` in `slot`: a new node each time, which takes its texture with it when it goes;
// none for an empty image. `under` keeps the picture beneath the frame.
void setImage(TreemapNode* root, QSGImageNode*& slot, QQuickWindow* window, const QImage& image, const QPointF& at,
              bool under)
{
    if (slot) {
        root->removeChildNode(slot);
        delete slot;
        slot = nullptr;
    }
    if (image.isNull())
        return;
    slot = window->createImageNode();
    slot->setOwnsTexture(true);
    slot->setFiltering(QSGTexture::Linear);
    slot->setTexture(window->createTextureFromImage(image));
    // The image size is in device pixels and the node's rectangle in logical units: 83 pixels at
    // ratio 2 are 41.5 wide.
    slot->setRect(QRectF(at, QSizeF(image.size()) / image.devicePixelRatio()));
    if (under)
        root->prependChildNode(slot);
    else
        root->appendChildNode(slot);
}
}  // namespace

// Called on the render thread while the main thread is held, so the item's members can be read
// without a lock. Only an image that has changed is uploaded again, and a hover change therefore
// leaves the map's texture alone.
QSGNode* TreemapItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* root = static_cast<TreemapNode*>(oldNode);
    if (!root) {
        // A new scene graph (first show, or the old one went with its window): upload both.
        root = new TreemapNode;
        m_pictureChanged = m_frameChanged = true;
    }
    if (m_pictureChanged) {
        m_pictureChanged = false;
        setImage(root, root->picture, window(), m_picture, QPointF(0, 0), true);
    }
    if (m_frameChanged) {
        m_frameChanged = false;
        const qreal ratio = m_frame.isNull() ? 1.0 : m_frame.devicePixelRatio();
        // m_frameOrigin is in device pixels and is brought back to item coordinates here.
        setImage(root, root->frame, window(), m_frame, QPointF(m_frameOrigin) / ratio, false);
    }
    return root;
}

// Compares by id, so moving within one block does nothing. The block is copied, and only the frame
// is marked as stale, which keeps the map's picture as it is.
void TreemapItem::setHovered(const Block* block)
{
    const bool same = (!block && !m_hovered) || (block && m_hovered && block->tile.id == m_hovered->tile.id);
    if (same)
        return;
    if (block)
        m_hovered = *block;
    else
        m_hovered.reset();
    emit hoverChanged();
    m_frameDirty = true;
    polish();
}

void TreemapItem::hoverAt(qreal x, qreal y)
{
    setHovered(Layout::blockAt(QPointF(x, y), m_blocks));
}

void TreemapItem::hoverMoveEvent(QHoverEvent* event)
{
    hoverAt(event->position().x(), event->position().y());
}

void TreemapItem::hoverLeaveEvent(QHoverEvent*)
{
    setHovered(nullptr);
}

void TreemapItem::mousePressEvent(QMouseEvent* event)
{
    // Without accepting the press the item would not get the release, where clicks and the menu
    // are handled.
    event->accept();
}

void TreemapItem::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (event->button() == Qt::RightButton) {
        // Brings the hover up to the click's position first, then pins that block for the menu, so
        // the menu's actions keep their target when the pointer moves away. Over no block the menu
        // has no target.
        hoverAt(at.x(), at.y());
        m_menuBlock = m_hovered;
        emit menuChanged();
        emit contextMenuRequested(at.x(), at.y());
        return;
    }
    clickAt(at.x(), at.y());
}

// Searches from the back, so the innermost block that can zoom wins; a click on a file falls
// through to the folder around it. The right and bottom edges don't count: where one block ends at
// x = 100 and the next begins there, 100 belongs to the second.
void TreemapItem::clickAt(qreal x, qreal y)
{
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) {
        const QRectF& r = it->rect;
        if (it->canZoom() && x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom()) {
            zoom(*it);
            return;
        }
    }
}

void TreemapItem::zoom(const Block& block)
{
    if (!m_vm || !block.canZoom() || block.path.empty())
        return;
    m_vm->appendToDrillPath(block.path);
}

// Index counts the blocks of depth 1 in layout order, as topBlocks lists them, so a position in
// that list can be passed here. An index out of range does nothing.
void TreemapItem::zoomTop(int index)
{
    int n = 0;
    for (const Block& b : m_blocks)
        if (b.depth == 1 && n++ == index) {
            zoom(b);
            return;
        }
}

// Like the three methods after it, this goes by the block pinned for the menu and not by the one
// under the pointer now.
bool TreemapItem::canRevealHovered() const
{
    return m_menuBlock && m_menuBlock->node && !m_menuBlock->node->isVirtual(m_menuBlock->tile.id);
}

bool TreemapItem::canZoomHovered() const
{
    return m_menuBlock && m_menuBlock->canZoom();
}

void TreemapItem::revealHovered()
{
    if (m_vm && canRevealHovered())
        m_vm->reveal(m_menuBlock->tile.id);
}

void TreemapItem::zoomHovered()
{
    // A copy, because zooming can lead to relayout through the changed signal, and that resets
    // m_menuBlock.
    if (m_menuBlock)
        zoom(Block(*m_menuBlock));
}

QString TreemapItem::hoverIcon() const
{
    if (!m_hovered)
        return {};
    if (!m_hovered->tile.kind)
        return QStringLiteral("square.grid.2x2.fill");
    switch (*m_hovered->tile.kind) {
    case NodeKind::directory: return QStringLiteral("folder.fill");
    case NodeKind::package: return QStringLiteral("shippingbox.fill");
    case NodeKind::file: return QStringLiteral("doc.fill");
    case NodeKind::aggregate:
        // The node for the other users is an aggregate too and is told apart by its id.
        return m_hovered->tile.id == otherUsersNodeId ? QStringLiteral("person.2.fill") : QStringLiteral("internaldrive.fill");
    }
    return {};
}

// Walks down from the current node along the hovered path, finding each child by the id it has
// under its parent, and joins the names, as in "Library / Caches". It stops at an id that no child
// has. A tile without a node adds its own title at the end.
QString TreemapItem::hoverTitle() const
{
    if (!m_hovered || !m_node)
        return {};
    QStringList names;
    NodePtr at = m_node;
    std::string atId = m_nodeId;
    for (const std::string& id : m_hovered->path) {
        NodePtr next;
        for (const NodePtr& c : at->children)
            if (childId(atId, *c) == id) {
                next = c;
                break;
            }
        if (!next)
            break;
        names << DiskMapViewModel::shownName(*next);
        at = next;
        atId = id;
    }
    if (!m_hovered->node)
        names << title(m_hovered->tile);
    return names.join(QStringLiteral(" / "));
}

QString TreemapItem::hoverFigures() const
{
    if (!m_hovered || !m_node)
        return {};
    // The share is that of the node on view, not of the whole disk.
    return figuresText(m_hovered->tile.bytes, m_node->bytes, LocalizationManager::shared().effectiveCode());
}

QString TreemapItem::figuresText(std::int64_t bytes, std::int64_t ofBytes, const QString& languageCode)
{
    // 250 of 2000 bytes is 0.125, so percent gets 12.5. An empty node gives 0 instead of a
    // division by zero.
    const double share = ofBytes > 0 ? double(bytes) / double(ofBytes) : 0.0;
    return QStringLiteral("· ") + ShellFormat::byteText(bytes, languageCode) + QStringLiteral(" · ")
        + InterfaceNumbers::percent(share * 100, 1, languageCode);
}

QString TreemapItem::hoverPerFile() const
{
    if (!m_hovered || !m_hovered->node)
        return {};
    const Node& n = *m_hovered->node;
    // Shared clone data is mentioned from 100,000,000 bytes and 5 % of the node's size. At 4 GB
    // the 5 % are 200 MB: 150 MB is passed over, while 300 MB shows 4.3 GB. cloneText uses the
    // same limits.
    if (n.sharedCloneBytes >= 100'000'000 && double(n.sharedCloneBytes) >= 0.05 * double(n.bytes))
        return dmFormat(QStringLiteral("按文件计 %@"), {sizeText(n.bytes + n.sharedCloneBytes)});
    return {};
}

namespace {
// Node and id travel together, since hintFor needs both and an id is worked out from the parent's
// id.
struct Subject {
    NodePtr node;
    std::string id;
};
}  // namespace

// What the hint texts speak of: the hovered block's node or, with no hover or over a tile without
// a node, the node on view.
static Subject subjectOf(const std::optional<Block>& hovered, const NodePtr& current, const std::string& currentId)
{
    if (hovered && hovered->node)
        return {hovered->node, hovered->tile.id};
    return {current, currentId};
}

QString TreemapItem::hintLevel() const
{
    const Subject s = subjectOf(m_hovered, m_node, m_nodeId);
    if (!s.node)
        return {};
    const auto hint = hintFor(*s.node, s.id);
    return hint ? hintLevelRawValue(hint->level) : QString();
}

QString TreemapItem::hintSummary() const
{
    const Subject s = subjectOf(m_hovered, m_node, m_nodeId);
    if (!s.node)
        return {};
    const auto hint = hintFor(*s.node, s.id);
    return hint ? dmText(hint->summary) : QString();
}

QString TreemapItem::hintFrom() const
{
    const Subject s = subjectOf(m_hovered, m_node, m_nodeId);
    if (!s.node)
        return {};
    const auto hint = hintFor(*s.node, s.id);
    return hint && hint->inheritedFrom ? dmFormat(QStringLiteral("来自上级 %@"), {*hint->inheritedFrom}) : QString();
}

QString TreemapItem::cloneText() const
{
    const Subject s = subjectOf(m_hovered, m_node, m_nodeId);
    // A hint takes precedence, so the text on clones appears only where there is none.
    if (!s.node || hintFor(*s.node, s.id))
        return {};
    const Node& n = *s.node;
    if (!(n.sharedCloneBytes >= 100'000'000 && double(n.sharedCloneBytes) >= 0.05 * double(n.bytes)))
        return {};
    // 300 MB of clones beside 1 GB counted gives the text with the amount; 900 MB beside 200 MB
    // gives the one saying that most of it is clones.
    if (n.sharedCloneBytes < n.bytes)
        return dmFormat(QStringLiteral("含 %@ 的 APFS 克隆副本，与其他文件共享数据，未计入占用。"), {sizeText(n.sharedCloneBytes)});
    return dmText(QStringLiteral("大部分是 APFS 克隆副本，与其他文件共享同一份数据，几乎不占额外空间；备份工具可能仍按完整大小备份。"));
}

// The outermost blocks as plain values in layout order, which zoomTop relies on for its index.
QVariantList TreemapItem::topBlocks() const
{
    QVariantList list;
    for (const Block& b : m_blocks) {
        if (b.depth != 1)
            continue;
        list.append(QVariantMap{{QStringLiteral("label"), title(b.tile) + QStringLiteral(", ") + sizeText(b.tile.bytes)},
                                {QStringLiteral("x"), b.rect.x()},
                                {QStringLiteral("y"), b.rect.y()},
                                {QStringLiteral("width"), b.rect.width()},
                                {QStringLiteral("height"), b.rect.height()},
                                {QStringLiteral("canZoom"), b.canZoom()}});
    }
    return list;
}

QString TreemapItem::levelTitle(const QString& level) const
{
    static const QHash<QString, QString> titles{{QStringLiteral("safe"), QStringLiteral("可放心清理")},
                                                {QStringLiteral("personal"), QStringLiteral("你的文件，自行决定")},
                                                {QStringLiteral("appData"), QStringLiteral("应用数据，勿手动删除")},
                                                {QStringLiteral("critical"), QStringLiteral("重要，不要动")},
                                                {QStringLiteral("otherAccount"), QStringLiteral("其他账户的文件")}};
    return dmText(titles.value(level));
}

QColor TreemapItem::levelColor(const QString& level) const
{
    // Compares with the raw value of each level, so the spelling stays in hintLevelRawValue; an
    // unknown string gets the grey of otherColor.
    for (HintLevel l : {HintLevel::safe, HintLevel::personal, HintLevel::appData, HintLevel::critical, HintLevel::otherAccount})
        if (hintLevelRawValue(l) == level)
            return levelColorOf(l);
    return otherColor;
}

}  // namespace hl
