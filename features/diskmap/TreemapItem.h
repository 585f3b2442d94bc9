// The disk map's drawing surface: the shown folder laid out as a nested treemap and painted in
// one pass, colours by top-level branch, dots for an item's own hint; it follows the pointer,
// zooms into a folder on click and feeds the hover status and the context menu.
#pragma once

#include "DiskMapHints.h"
#include "DiskMapLayout.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>

#include <memory>

namespace hl {

class DiskMapViewModel;

class TreemapItem : public QQuickPaintedItem {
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

    void paint(QPainter* painter) override;

    // The colour of a block, and the fill opacity of a plain one.
    static QColor blockColor(const diskmap::Block& block);
    static qreal plainOpacity(const diskmap::Block& block);
    static QString title(const diskmap::Tile& tile);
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

private:
    void relayout();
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
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    mutable std::shared_ptr<std::atomic<int>> m_resolving = std::make_shared<std::atomic<int>>(0);
};

}  // namespace hl
