// Merging a new row list into the shown one.
#include "StartupListModel.h"

#include <QSet>

namespace hl {
namespace {

// Turns the shown list into the new one position by position, keeping the rows before the current
// index equal to the new list. An equal id is updated in place, an unknown id is inserted, and an
// id found further down makes the row standing here go. Views read the result through RowRole,
// which hands out the whole map.
QString idOf(const QVariantMap& row) { return row.value(QStringLiteral("id")).toString(); }

}  // namespace

void StartupListModel::setRows(const QVariantList& rows)
{
    QList<QVariantMap> next;
    QSet<QString> nextIds;
    for (const QVariant& row : rows) {
        next << row.toMap();
        nextIds.insert(idOf(next.last()));
    }
    qsizetype i = 0;
    while (i < next.size()) {
        if (i < m_rows.size() && idOf(m_rows[i]) == idOf(next[i])) {
            if (m_rows[i] != next[i]) {
                m_rows[i] = next[i];
                emit dataChanged(index(int(i)), index(int(i)), {RowRole});
            }
            ++i;
            continue;
        }
        // Searches from i on, since earlier rows are settled. From A, B to B, A: B is found at 1,
        // so A is removed, B matches at 0, and A is inserted again at 1.
        qsizetype existing = -1;
        for (qsizetype j = i; j < m_rows.size(); ++j) {
            if (idOf(m_rows[j]) == idOf(next[i])) {
                existing = j;
                break;
            }
        }
        if (existing < 0) {
            // New here.
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, next[i]);
            endInsertRows();
            ++i;
        } else {
            // The row standing here is gone, or comes later: it goes (and comes back in its place).
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    if (m_rows.size() > next.size()) {
        beginRemoveRows({}, int(next.size()), int(m_rows.size() - 1));
        m_rows.resize(next.size());
        endRemoveRows();
    }
}

int StartupListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StartupListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != RowRole)
        return {};
    return m_rows.at(index.row());
}

QHash<int, QByteArray> StartupListModel::roleNames() const
{
    return {{RowRole, "row"}};
}

}  // namespace hl
