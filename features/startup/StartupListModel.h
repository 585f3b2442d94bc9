// A list of rows keyed by their "id", for the startup screen's lazy lists: a new list is merged
// into the old one (rows changed in place, added and removed where they are), so the view keeps
// its scroll position, its delegates and their hover state through rescans and expansions.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

namespace hl {

class StartupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1 };

    explicit StartupListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Each element a map with a text "id", unique within the list.
    void setRows(const QVariantList& rows);
    const QList<QVariantMap>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<QVariantMap> m_rows;
};

}  // namespace hl
