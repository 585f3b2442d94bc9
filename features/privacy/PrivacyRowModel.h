// The privacy tree as one flat list for a lazy view: a row per shown browser, per kind of an
// open browser, per record of an open kind. Opening or closing a row inserts or removes just its
// rows, and a tick only redraws the tick boxes, so the list keeps its place.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QVector>

#include "PrivacyModel.h"

namespace hl {

class PrivacyViewModel;

class PrivacyRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        RowTypeRole = Qt::UserRole + 1,  // "browser", "kind" or "record"
        RowIdRole,       // the browser's raw value, the kind group's id or the record's id
        TitleRole,       // the browser's name, the kind's label or the record's title
        DescriptionRole, // the kind's description
        SymbolRole,      // the kind's symbol
        CountRole,       // related items of the row (a browser's or kind's sum)
        CheckStateRole,  // 0 none, 1 some, 2 all
        ExpandedRole,
        IconPathRole,    // the browser's icon file, empty for the globe
    };

    explicit PrivacyRowModel(const PrivacyViewModel& vm, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The view model's tree, search or open rows changed.
    void rebuild();
    // Ticks changed.
    void selectionChanged();

    // For tests: the row of an id, -1 when it is not shown.
    int rowOf(const QString& rowId) const { return m_rowOf.value(rowId, -1); }

private:
    enum class Type { Browser, Kind, Record };
    struct Row {
        Type type;
        int browser = -1;
        int kind = -1;
        int record = -1;
    };

    QVector<Row> layout(const QList<PrivacyBrowserGroup>& tree) const;
    static QString idOf(const QList<PrivacyBrowserGroup>& tree, const Row& row);

    const PrivacyViewModel& m_vm;
    // The tree the rows point into, replaced only once the rows that point into the old one
    // are gone: a view reading a row in between never meets a stale index.
    QList<PrivacyBrowserGroup> m_tree;
    QVector<Row> m_rows;
    QVector<QString> m_ids;
    QHash<QString, int> m_rowOf;
};

}  // namespace hl
