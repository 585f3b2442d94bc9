// The disk map's drawing surface: the shown folder laid out as a nested treemap and painted in
// one pass, colours by top-level branch, dots for an item's own hint; it follows the pointer,
// zooms into a folder on click and feeds the hover status and the context menu.
// The picture is painted on a thread of its own and handed to the scene graph as a texture:
// painted in the frame's sync it held the window (and the main thread waiting on the sync) for
// tens of milliseconds per change. The hover frame is a small picture of its own over it, so the
// pointer moving never repaints the map.
#pragma once

#include "DiskMapHints.h"
#include "DiskMapLayout.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QThreadPool>
#include <QVariantList>

#include <memory>

namespace hl {

class DiskMapViewModel;

class TreemapItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(DiskMapTreemap)
    Q_PROPERTY(hl::DiskMapViewModel* vm READ vm WRITE setVm NOTIFY vmChanged)
    // The hovered block, for the hover status and the context menu.
    Q_PROPERTY(bool hasHover READ hasHover NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverIcon READ hoverIcon NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverTitle READ hoverTitle NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverFigures READ hoverFigures NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverPerFile READ hoverPerFile NOTIFY hoverChanged)
    // The block the context menu was opened on (kept while the menu takes the pointer).
    Q_PROPERTY(bool canRevealHovered READ canRevealHovered NOTIFY menuChanged)
    Q_PROPERTY(bool canZoomHovered READ canZoomHovered NOTIFY menuChanged)
    // The hint line: of the hovered block's node, else of the shown folder.
    Q_PROPERTY(QString hintLevel READ hintLevel NOTIFY hoverChanged)
    Q_PROPERTY(QString hintSummary READ hintSummary NOTIFY hoverChanged)
    Q_PROPERTY(QString hintFrom READ hintFrom NOTIFY hoverChanged)
    Q_PROPERTY(QString cloneText READ cloneText NOTIFY hoverChanged)
    // [{title, label, x, y, width, height, canZoom}] of the depth-1 blocks, for accessibility.
    Q_PROPERTY(QVariantList topBlocks READ topBlocks NOTIFY blocksChanged)
    Q_PROPERTY(int blockCount READ blockCount NOTIFY blocksChanged)
public:
    explicit TreemapItem(QQuickItem* parent = nullptr);
    ~TreemapItem() override;

    DiskMapViewModel* vm() const { return m_vm; }
    void setVm(DiskMapViewModel* vm);

    bool hasHover() const { return m_hovered.has_value(); }
    QString hoverIcon() const;
    QString hoverTitle() const;
    QString hoverFigures() const;
    QString hoverPerFile() const;
    bool canRevealHovered() const;
    bool canZoomHovered() const;
    QString hintLevel() const;
    QString hintSummary() const;
    QString hintFrom() const;
    QString cloneText() const;
    QVariantList topBlocks() const;
    int blockCount() const { return int(m_blocks.size()); }

    // Whether the picture on screen is the one of the blocks and hints as they are now (the
    // last change has been painted and handed over); the picture lags a change by one paint.
    bool pictureIsCurrent() const { return !m_sceneDirty && m_paintedGeneration == m_requestedGeneration; }

    // The colour of a block, and the fill opacity of a plain one.
    static QColor blockColor(const diskmap::Block& block);
    static qreal plainOpacity(const diskmap::Block& block);
    static QString title(const diskmap::Tile& tile);
    // The hover line's figures, "· 440.4 MB · 14.0%": a block's size and its share of the map
    // shown (`ofBytes`), both in the number style of the interface language `languageCode`.
    static QString figuresText(std::int64_t bytes, std::int64_t ofBytes, const QString& languageCode);
    // A block's label as it is drawn in `width`: whole when it fits, otherwise cut at the end
    // with "…", and left out when not even a letter and "…" fit.
    static QString fittedLabel(const QString& text, const QFont& font, qreal width);
    const std::vector<diskmap::Block>& blocks() const { return m_blocks; }

    Q_INVOKABLE void hoverAt(qreal x, qreal y);
    Q_INVOKABLE void clickAt(qreal x, qreal y);
    Q_INVOKABLE void revealHovered();
    Q_INVOKABLE void zoomHovered();
    Q_INVOKABLE void zoomTop(int index);
    Q_INVOKABLE QString levelTitle(const QString& level) const;
    Q_INVOKABLE QColor levelColor(const QString& level) const;

signals:
    void vmChanged();
    void hoverChanged();
    void blocksChanged();
    void contextMenuRequested(qreal x, qreal y);
    void menuChanged();

protected:
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    // What the picture shows, taken from the blocks on the main thread: plain values only, so
    // the painting thread shares nothing with the view model's tree or the language tables.
    struct DrawnBlock {
        QRectF rect;
        QColor color;
        qreal opacity = 1;
        int depth = 1;
        bool isContainer = false;
        QString title;     // empty where no title fits
        QString sizeText;  // empty where no size fits
        std::optional<diskmap::HintLevel> dot;
    };
    struct Scene {
        QSize pixels;
        qreal ratio = 1;
        qreal pointsPerPixel = 0.75;  // the interface font's point size per pixel of height
        QString fontFamily;
        std::vector<DrawnBlock> blocks;
        quint64 generation = 0;
    };
    static QImage paintScene(const Scene& scene);

    void relayout();
    void redraw();
    void sceneToPainter(Scene scene);
    void takePicture(quint64 generation, const QImage& picture);
    void paintFrame();
    void setHovered(const diskmap::Block* block);
    void zoom(const diskmap::Block& block);
    std::optional<diskmap::Hint> hintFor(const diskmap::Node& node, const std::string& id) const;
    const diskmap::Block* hoveredBlock() const;
    QString sizeText(std::int64_t bytes) const;

    QPointer<DiskMapViewModel> m_vm;
    diskmap::NodePtr m_node;
    std::string m_nodeId;
    QSizeF m_laidOutSize;
    std::vector<diskmap::Block> m_blocks;
    std::optional<diskmap::Block> m_hovered;
    std::optional<diskmap::Block> m_menuBlock;

    // The map's picture: asked for on the main thread (a polish after a change), painted on
    // m_painter one at a time (a change during a paint waits as m_waiting; later ones replace
    // it), taken back on the main thread and uploaded in the next sync.
    bool m_sceneDirty = false;
    quint64 m_requestedGeneration = 0;
    quint64 m_paintedGeneration = 0;
    bool m_painting = false;
    std::optional<Scene> m_waiting;
    QImage m_picture;
    bool m_pictureChanged = false;
    // The hover frame: painted on the main thread (one rounded outline) into a picture just
    // larger than the block, placed at m_frameOrigin (device pixels).
    bool m_frameDirty = false;
    QImage m_frame;
    QPoint m_frameOrigin;
    bool m_frameChanged = false;
    QThreadPool m_painter;
};

}  // namespace hl
