// The flat list of the privacy tree.
#include "PrivacyRowModel.h"

#include "PrivacyViewModel.h"

namespace hl {
namespace {

// Turns the tree of browsers, kinds and records into rows for a list view. rebuild() fetches the
// shown groups, lays them out as rows of indexes into that tree, and compares the rows' ids with
// the previous ones to announce only the part that differs. data() follows a row's indexes into
// m_tree, but asks the view model for ticks, open marks and icons at the moment of reading, so a
// change there reaches the view only once rebuild() or selectionChanged() has announced it.
// m_tree, m_rows and m_ids describe the same state and have to change together.
int checkValue(TriState state)
{
    switch (state) {
    case TriState::unchecked: return 0;
    case TriState::partial: return 1;
    case TriState::checked: return 2;
    }
    return 0;
}

QString descriptionOf(PrivacyKind kind)
{
    switch (kind) {
    case PrivacyKind::cookies: return QStringLiteral("网站存储在本地用于辨别身份的数据，删除后不再被追踪");
    case PrivacyKind::history: return QStringLiteral("访问过的网站历史记录");
    case PrivacyKind::downloads: return QStringLiteral("浏览器的下载记录（不删除已下载的文件本体）");
    }
    return {};
}

QString symbolOf(PrivacyKind kind)
{
    switch (kind) {
    case PrivacyKind::cookies: return QStringLiteral("circle.grid.2x2.fill");
    case PrivacyKind::history: return QStringLiteral("clock.arrow.circlepath");
    case PrivacyKind::downloads: return QStringLiteral("arrow.down.circle.fill");
    }
    return {};
}

}  // namespace

PrivacyRowModel::PrivacyRowModel(const PrivacyViewModel& vm, QObject* parent) : QAbstractListModel(parent), m_vm(vm) {}

// A list has no children: for a valid parent Qt expects 0, not the number of rows.
int PrivacyRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

// A QML delegate reads the roles by these names, so renaming one breaks the bindings that use it.
QHash<int, QByteArray> PrivacyRowModel::roleNames() const
{
    return {
        {RowTypeRole, "rowType"},     {RowIdRole, "rowId"},           {TitleRole, "title"},
        {DescriptionRole, "description"}, {SymbolRole, "symbol"},     {CountRole, "count"},
        {CheckStateRole, "checkState"}, {ExpandedRole, "expanded"},  {IconPathRole, "iconPath"},
    };
}

// Indexes that do not apply stay -1. An open browser with two kinds, the first open with 3
// records, gives 1 + 1 + 3 + 1 = 6 rows. A closed browser hides its kinds even when they are
// marked open themselves, so they reappear open with it.
QVector<PrivacyRowModel::Row> PrivacyRowModel::layout(const QList<PrivacyBrowserGroup>& tree) const
{
    QVector<Row> rows;
    for (int b = 0; b < tree.size(); ++b) {
        rows << Row{Type::Browser, b};
        if (!m_vm.expandedBrowsers().contains(tree[b].id()))
            continue;
        for (int k = 0; k < tree[b].kinds.size(); ++k) {
            rows << Row{Type::Kind, b, k};
            if (!m_vm.expandedKinds().contains(tree[b].kinds[k].id()))
                continue;
            for (int r = 0; r < tree[b].kinds[k].records.size(); ++r)
                rows << Row{Type::Record, b, k, r};
        }
    }
    return rows;
}

QString PrivacyRowModel::idOf(const QList<PrivacyBrowserGroup>& tree, const Row& row)
{
    const PrivacyBrowserGroup& browser = tree[row.browser];
    switch (row.type) {
    case Type::Browser: return browser.id();
    case Type::Kind: return browser.kinds[row.kind].id();
    case Type::Record: return browser.kinds[row.kind].records[row.record].id();
    }
    return {};
}

void PrivacyRowModel::rebuild()
{
    const QList<PrivacyBrowserGroup> tree = m_vm.shownGroups();
    const QVector<Row> rows = layout(tree);
    QVector<QString> ids;
    ids.reserve(rows.size());
    for (const Row& row : rows)
        ids << idOf(tree, row);

    // Rows alike at both ends stay; only the middle is replaced, so opening a kind inserts its
    // records and nothing above or below them moves in the view.
    qsizetype head = 0;
    // The walk stops at the first differing id. Ids are compared, not indexes, because the same
    // record can sit at another index once the tree has been narrowed.
    while (head < ids.size() && head < m_ids.size() && ids[head] == m_ids[head])
        ++head;
    qsizetype tail = 0;
    // The tail may use only what the head left over; otherwise a row could be counted at both ends
    // and the middle would come out negative.
    while (tail < ids.size() - head && tail < m_ids.size() - head
           && ids[ids.size() - 1 - tail] == m_ids[m_ids.size() - 1 - tail])
        ++tail;
    // Opening a kind turns the ids A, K, B into A, K, r1, r2, B: head is 2, tail is 1, the old
    // middle is 0 and the new one 2, so rows 2 to 3 are inserted and nothing is removed. Closing
    // it again gives the reverse.
    const qsizetype oldMiddle = m_ids.size() - head - tail;
    const qsizetype newMiddle = ids.size() - head - tail;
    if (oldMiddle > 0) {
        // Qt takes the first and the last row inclusively, hence the -1, and the rows have to
        // leave the list between the begin and end calls.
        beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
        m_rows.remove(head, oldMiddle);
        m_ids.remove(head, oldMiddle);
        endRemoveRows();
    }
    // The kept rows now point into the new tree (same ids, maybe other indexes).
    m_tree = tree;
    // The list keeps the length already announced, head plus tail, until the insertion is. With a
    // tail of 0 the second mid() starts at the end and adds nothing; with no new middle this is
    // already the complete new list.
    m_rows = rows.mid(0, head) + rows.mid(rows.size() - tail);
    m_ids = ids.mid(0, head) + ids.mid(ids.size() - tail);
    if (newMiddle > 0) {
        beginInsertRows({}, int(head), int(head + newMiddle - 1));
        // Taking over the full lists adds exactly newMiddle rows, the number just announced.
        m_rows = rows;
        m_ids = ids;
        endInsertRows();
    }
    // Made anew, since a change in the middle shifts the position of every row below it.
    m_rowOf.clear();
    for (int i = 0; i < m_ids.size(); ++i)
        m_rowOf.insert(m_ids[i], i);
    // Kept rows may show other counts, states or open marks than before (a search narrows a
    // browser's sum): every role of them is read again.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

void PrivacyRowModel::selectionChanged()
{
    // An empty list has no last row to name. Only the tick role is given, so the view need not
    // read titles and sums again.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CheckStateRole});
}

QVariant PrivacyRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    const PrivacyBrowserGroup& browser = m_tree[row.browser];
    switch (row.type) {
    case Type::Browser:
        switch (role) {
        case RowTypeRole: return QStringLiteral("browser");
        case RowIdRole: return browser.id();
        case TitleRole: return Browsers::displayName(browser.browser);
        case CountRole: return qint64(browser.totalCount());
        // Worked out from the records in m_tree, so records left out of the shown groups have no
        // say: a browser can read as fully ticked while some of its hidden records are not.
        case CheckStateRole: return checkValue(m_vm.selection().browserState(browser));
        case ExpandedRole: return m_vm.expandedBrowsers().contains(browser.id());
        case IconPathRole: return m_vm.iconPath(browser.browser);
        default: return {};
        }
    case Type::Kind: {
        const PrivacyKindGroup& kind = browser.kinds[row.kind];
        switch (role) {
        case RowTypeRole: return QStringLiteral("kind");
        case RowIdRole: return kind.id();
        case TitleRole: return PrivacyKinds::label(kind.kind);
        case DescriptionRole: return descriptionOf(kind.kind);
        case SymbolRole: return symbolOf(kind.kind);
        case CountRole: return qint64(kind.totalCount());
        case CheckStateRole: return checkValue(m_vm.selection().kindState(kind));
        case ExpandedRole: return m_vm.expandedKinds().contains(kind.id());
        default: return {};
        }
    }
    case Type::Record: {
        const PrivacyRecord& record = browser.kinds[row.kind].records[row.record];
        switch (role) {
        case RowTypeRole: return QStringLiteral("record");
        case RowIdRole: return record.id();
        case TitleRole: return record.title;
        case CountRole: return qint64(record.relatedCount);
        // A record has nothing below it, so it is ticked or not and never partial.
        case CheckStateRole: return m_vm.selection().ids.contains(record.id()) ? 2 : 0;
        default: return {};
        }
    }
    }
    return {};
}

}  // namespace hl
