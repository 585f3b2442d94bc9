// The flat row list of the smart scan screen, read from the view model at each data() call.
#include "SmartScanRowModel.h"

#include "SmartScanViewModel.h"

#include "services/LocalizationManager.h"
#include "core/NaturalCompare.h"
#include "core/UserPaths.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace hl {
namespace {

// The untranslated counterpart of safetyBadge(): SafetyRole hands these strings out as they are,
// without ui(), so code that compares them does not depend on the language shown.
QString safetyKey(Safety safety)
{
    switch (safety) {
    case Safety::Safe:
        return QStringLiteral("safe");
    case Safety::Caution:
        return QStringLiteral("caution");
    case Safety::Risky:
        return QStringLiteral("risky");
    }
    return QStringLiteral("safe");
}

QString safetyBadge(Safety safety)
{
    switch (safety) {
    case Safety::Safe:
        return ui(QStringLiteral("建议清理"));
    case Safety::Caution:
        return ui(QStringLiteral("按需清理"));
    case Safety::Risky:
        return ui(QStringLiteral("谨慎清理"));
    }
    return {};
}

// Names a row's kind for KindRole. Removed gets an empty name, though data() answers for such rows
// before it gets here.
QString kindName(SmartScanRowModel::Kind kind)
{
    switch (kind) {
    case SmartScanRowModel::Kind::Header:
        return QStringLiteral("header");
    case SmartScanRowModel::Kind::Group:
        return QStringLiteral("group");
    case SmartScanRowModel::Kind::TrashTip:
        return QStringLiteral("tip");
    case SmartScanRowModel::Kind::NoteBanner:
        return QStringLiteral("banner");
    case SmartScanRowModel::Kind::Entry:
        return QStringLiteral("entry");
    case SmartScanRowModel::Kind::Removed:
        return {};
    }
    return {};
}

// A key whose plain (code unit) order is naturalCompare's case-insensitive order: each other
// character case-folded, each run of digits as "0", its length without leading zeros in two
// units, then those digits. Any digit compares with any other character as "0" does, as long as
// the digits are 0-9 (they lie together, and a folded non-digit is never one of them); a name
// with digits of another script gets none.
std::optional<std::u16string> naturalKey(const QString& name)
{
    // "a9" becomes a, 0, 0, 1, 9 and "a10" becomes a, 0, 0, 2, 1, 0, the lengths being raw units
    // rather than characters. The first difference is the length, 1 against 2, so "a9" sorts first
    // although '9' is greater than '1'.
    std::u16string key;
    key.reserve(size_t(name.size()) + 8);
    for (qsizetype i = 0; i < name.size();) {
        const QChar c = name.at(i);
        if (!c.isDigit()) {
            // Folded one code unit at a time, as naturalCompare does; ASCII without the table.
            const char16_t u = c.unicode();
            key += u < 0x80 ? (u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u) : char16_t(c.toCaseFolded().unicode());
            ++i;
            continue;
        }
        // The run is measured to its end before anything is added, because its length has to stand
        // in front of its digits. One digit above '9' gives up the whole name, not just this run.
        qsizetype end = i;
        for (; end < name.size() && name.at(end).isDigit(); ++end)
            if (name.at(end).unicode() > u'9')
                return std::nullopt;
        // Leading zeros are dropped but the last digit always stays: "007" counts as "7" with
        // length 1, and "000" as "0". Names that differ in nothing but leading zeros therefore
        // share a key.
        qsizetype first = i;
        while (first + 1 < end && name.at(first) == u'0')
            ++first;
        const qsizetype length = end - first;
        key += u'0';
        // High half first, so that comparing unit by unit compares the full 32-bit length: a
        // longer number is greater whatever its digits are.
        key += char16_t(quint32(length) >> 16);
        key += char16_t(quint32(length) & 0xFFFF);
        for (qsizetype d = first; d < end; ++d)
            key += char16_t(name.at(d).unicode());
        i = end;
    }
    return key;
}

}  // namespace

SmartScanRowModel::SmartScanRowModel(const SmartScanViewModel& vm, QObject* parent)
    : QAbstractListModel(parent), m_vm(vm)
{
}

// The list is flat: groups and their entries are all top-level rows, so a valid parent has no
// children.
int SmartScanRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// These strings are the names QML delegates use to read the roles, so a name changed here must
// change in the delegates too.
QHash<int, QByteArray> SmartScanRowModel::roleNames() const
{
    return {
        {KindRole, "kind"},
        {GroupIdRole, "groupId"},
        {EntryIdRole, "entryId"},
        {TitleRole, "title"},
        {SummaryRole, "summary"},
        {SizeTextRole, "sizeText"},
        {BadgeRole, "badge"},
        {SafetyRole, "safety"},
        {ExpandedRole, "expanded"},
        {CheckStateRole, "checkState"},
        {CheckableRole, "checkable"},
        {SortAscendingRole, "sortAscending"},
        {SortDisabledRole, "sortDisabled"},
        {PathRole, "path"},
        {FullPathRole, "fullPath"},
        {NoteRole, "note"},
        {RunningNoteRole, "runningNote"},
        {ListEdgeRole, "listEdge"},
    };
}

// The note that can stand once above the group instead of on each entry. One entry without a note,
// or with a different one, is enough for there to be none, and a group of a single entry keeps its
// note on the entry.
std::optional<QString> SmartScanRowModel::sharedNote(const JunkItem& item)
{
    if (item.entries.size() < 2)
        return std::nullopt;
    const std::optional<QString> first = item.entries.first().displayNote();
    if (!first)
        return std::nullopt;
    for (const JunkEntry& entry : item.entries) {
        if (entry.displayNote() != first)
            return std::nullopt;
    }
    return first;
}

// Answers indexes into item.entries, not the entries themselves. Entries equal in both size and
// name keep the order they have in the item, in either direction, because the sort is stable.
QList<int> SmartScanRowModel::sortedEntryIndexes(const JunkItem& item, bool ascending)
{
    // Sizes first; names only break ties, so only the names of entries that share a size are
    // looked up, each once. Thousands of equal sizes are usual (small files all take a block):
    // each such name gets a key whose plain order is the natural order, so the sort compares
    // keys instead of walking digit runs and looking names up again in every comparison.
    const qsizetype count = item.entries.size();
    std::vector<qint64> sizes(count);
    for (qsizetype i = 0; i < count; ++i)
        sizes[i] = item.entries[i].sizeBytes;
    // A sorted copy, used to find sizes that occur more than once; `sizes` itself stays in entry
    // order. With 4096, 8192, 4096 the range for 4096 holds two, so those names are looked up,
    // while the range for 8192 holds one and is skipped.
    std::vector<qint64> ordered = sizes;
    std::sort(ordered.begin(), ordered.end());
    std::vector<QString> names(count);
    std::vector<std::u16string> keys(count);
    bool keyed = true;
    for (qsizetype i = 0; i < count; ++i) {
        const auto [low, high] = std::equal_range(ordered.begin(), ordered.end(), sizes[i]);
        if (high - low < 2)
            continue;
        names[i] = ui(item.entries[i].name);
        if (std::optional<std::u16string> key = naturalKey(names[i]))
            keys[i] = std::move(*key);
        else
            keyed = false;
    }
    QList<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // Reached with equal sizes only by entries whose names were looked up above. Names run in
        // natural order whether sizes ascend or descend.
        if (sizes[a] == sizes[b])
            return keyed ? keys[a] < keys[b] : naturalCompare(names[a], names[b], Qt::CaseInsensitive) < 0;
        return ascending ? sizes[a] < sizes[b] : sizes[a] > sizes[b];
    });
    return order;
}

// Works out a group's facts on first use and keeps them under its index, since data() asks for
// them again and again. The reference points into m_facts and must not be held across rebuild(),
// which clears it.
const SmartScanRowModel::GroupFacts& SmartScanRowModel::facts(int groupIndex) const
{
    auto it = m_facts.find(groupIndex);
    if (it == m_facts.end()) {
        const JunkItem& item = m_vm.items()[groupIndex];
        GroupFacts made;
        made.cleanable = std::any_of(item.entries.begin(), item.entries.end(), [](const JunkEntry& entry) {
            return entry.cleanupPolicy != JunkCleanupPolicy::InspectOnly;
        });
        made.sharedNote = sharedNote(item);
        it = m_facts.insert(groupIndex, made);
    }
    return *it;
}

// The rows an open group shows below its summary: the shared note's banner, if there is one, then
// the entries in sorted order. A closed group gives none. Each entry row stores its index in
// item.entries, not its place in the sorted list.
QVector<SmartScanRowModel::Row> SmartScanRowModel::groupBlock(int groupIndex) const
{
    QVector<Row> block;
    const JunkItem& item = m_vm.items()[groupIndex];
    if (!m_vm.expanded().contains(item.id))
        return block;
    if (facts(groupIndex).sharedNote)
        block.append({Kind::NoteBanner, groupIndex, -1, item.category});
    for (int e : sortedEntryIndexes(item, m_vm.sizeAscending(item.id)))
        block.append({Kind::Entry, groupIndex, e, item.category});
    return block;
}

// The whole list as it should look now. An item whose category is not among categories() gets no
// row. The Trash tip comes between the group's row and its block and shows even when the group is
// closed; groupBlockChanged() relies on that place.
QVector<SmartScanRowModel::Row> SmartScanRowModel::allRows() const
{
    QVector<Row> rows;
    const QList<JunkItem>& items = m_vm.items();
    for (JunkCategory category : m_vm.categories()) {
        rows.append({Kind::Header, -1, -1, category});
        for (int g = 0; g < items.size(); ++g) {
            if (items[g].category != category)
                continue;
            rows.append({Kind::Group, g, -1, category});
            if (items[g].id == QLatin1String("sys_trash") && !m_vm.finderAutoEmptiesTrash())
                rows.append({Kind::TrashTip, g, -1, category});
            rows.append(groupBlock(g));
        }
    }
    return rows;
}

// Identifies a row by ids rather than indexes, so that a row can be recognised after the lists
// were replaced. The ids are read from the current lists, so a row made for earlier lists must not
// be passed in; m_keys keeps the keys of the rows shown for that reason.
SmartScanRowModel::RowKey SmartScanRowModel::keyOf(const Row& row) const
{
    const QList<JunkItem>& items = m_vm.items();
    RowKey key{row.kind, row.category, {}, {}};
    if (row.group >= 0)
        key.group = items[row.group].id;
    if (row.kind == Kind::Entry)
        key.entry = items[row.group].entries[row.entry].id;
    return key;
}

// To be called once the view model holds its new lists. Either the rows that are gone are removed
// one run at a time, or, when rows are new or in another order, the model is reset.
void SmartScanRowModel::rebuild()
{
    // The facts and the rows' indexes belong to the lists just replaced.
    m_facts.clear();
    QVector<Row> rows = allRows();
    // A clean or a rescan mostly drops rows: those go, the others stay, so the list keeps the
    // rows it has made (making a screenful again held the window for tens of ms).
    if (!dropRowsNotIn(rows)) {
        beginResetModel();
        m_rows = std::move(rows);
        reindex();
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    reindex();
    // No roles are named, so every role is read again: rows that stayed may have a new size, note
    // or check state.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

// Removes the rows whose keys are not among `rows`' when `rows` keep the order of the rows
// shown; false, with nothing changed, when they do not, when nothing would stay or nothing
// was shown.
bool SmartScanRowModel::dropRowsNotIn(const QVector<Row>& rows)
{
    if (m_rows.isEmpty() || rows.isEmpty())
        return false;
    std::vector<bool> stays(std::size_t(m_keys.size()), false);
    qsizetype next = 0;
    // Walks both lists once, matching each new row with the next old one that has its key. Old A B
    // C D against new A C marks A and C and uses up both new rows. Against new C A it finds C,
    // then no A after it, and `next` stops at 1 of 2.
    for (qsizetype old = 0; old < m_keys.size() && next < rows.size(); ++old) {
        if (m_keys[old] == keyOf(rows[next])) {
            stays[std::size_t(old)] = true;
            ++next;
        }
    }
    if (next < rows.size())
        return false;
    // Until they go, the rows on their way out show nothing: their indexes point into the old
    // lists. The staying ones already point into the new.
    next = 0;
    for (qsizetype old = 0; old < m_rows.size(); ++old)
        m_rows[old] = stays[std::size_t(old)] ? rows[next++] : Row{Kind::Removed, -1, -1, m_rows[old].category};
    // Goes from the end so that the positions still to be visited match `stays` after each
    // removal. With stay, go, go, stay, go it removes row 4, then rows 1 to 2 together. m_keys
    // shrinks along with m_rows; the lookups by id stay out of date until the caller runs
    // reindex().
    for (qsizetype end = m_rows.size(); end > 0;) {
        if (stays[std::size_t(end - 1)]) {
            --end;
            continue;
        }
        qsizetype start = end - 1;
        while (start > 0 && !stays[std::size_t(start - 1)])
            --start;
        beginRemoveRows({}, int(start), int(end - 1));
        m_rows.remove(start, end - start);
        m_keys.remove(start, end - start);
        endRemoveRows();
        end = start;
    }
    return true;
}

// Rebuilds the keys and the id-to-row lookups from m_rows. It has to follow each change to m_rows,
// and needs rows whose indexes fit the current lists. Tips and banners get a key but no lookup.
void SmartScanRowModel::reindex()
{
    m_keys.clear();
    m_keys.reserve(m_rows.size());
    for (const Row& row : std::as_const(m_rows))
        m_keys.append(keyOf(row));
    m_groupRow.clear();
    m_entryRow.clear();
    m_headerRow.clear();
    const QList<JunkItem>& items = m_vm.items();
    for (int r = 0; r < m_rows.size(); ++r) {
        const Row& row = m_rows[r];
        switch (row.kind) {
        case Kind::Header:
            m_headerRow.insert(int(row.category), r);
            break;
        case Kind::Group:
            m_groupRow.insert(items[row.group].id, r);
            break;
        case Kind::Entry:
            m_entryRow.insert(items[row.group].entries[row.entry].id, r);
            break;
        default:
            break;
        }
    }
}

// Replaces one group's block with a fresh one, which serves opening, closing and sorting alike.
// The view model's items must be the ones the rows were built from, since the group's stored index
// is used again. A group that is not shown is ignored.
void SmartScanRowModel::groupBlockChanged(const QString& groupId)
{
    const int groupRow = rowOfGroup(groupId);
    if (groupRow < 0)
        return;
    const int g = m_rows[groupRow].group;
    int start = groupRow + 1;
    if (start < m_rows.size() && m_rows[start].kind == Kind::TrashTip)
        ++start;
    // The old block is found by what the rows are, not by the view model's expanded state, which
    // may already have changed. With the group at row 4, a tip at 5, a banner and three entries,
    // start is 6 and end is 10, so rows 6 to 9 go.
    int end = start;
    while (end < m_rows.size() && m_rows[end].group == g
           && (m_rows[end].kind == Kind::Entry || m_rows[end].kind == Kind::NoteBanner))
        ++end;
    if (end > start) {
        beginRemoveRows({}, start, end - 1);
        m_rows.remove(start, end - start);
        endRemoveRows();
    }
    const QVector<Row> block = groupBlock(g);
    if (!block.isEmpty()) {
        beginInsertRows({}, start, start + int(block.size()) - 1);
        for (int i = 0; i < block.size(); ++i)
            m_rows.insert(start + i, block[i]);
        endInsertRows();
    }
    // Rows below the block have moved, so the lookups must be renewed before anyone asks for a row
    // by id again.
    reindex();
    const QModelIndex at = index(groupRow);
    emit dataChanged(at, at, {ExpandedRole, SortAscendingRole});
}

// Refreshes the totals that include the entry, on the category header and the group, then the
// entry itself. In a closed group the entry has no row and the totals are all there is to update.
void SmartScanRowModel::entrySizeChanged(const QString& groupId, const QString& entryId)
{
    const int groupRow = rowOfGroup(groupId);
    if (groupRow < 0)
        return;
    const Row group = m_rows[groupRow];
    if (const int header = m_headerRow.value(int(group.category), -1); header >= 0)
        emit dataChanged(index(header), index(header), {SizeTextRole});
    emit dataChanged(index(groupRow), index(groupRow), {SizeTextRole});
    const int entryRow = rowOfEntry(entryId);
    if (entryRow < 0)
        return;
    // The open list is ordered by size: a new size may move the entry.
    const JunkItem& item = m_vm.items()[group.group];
    const QList<int> order = sortedEntryIndexes(item, m_vm.sizeAscending(item.id));
    // Where the list would begin if the entry were already in its right place. At row 12 and
    // second in the new order, that is row 11. If the entry has to move, the result is off by the
    // distance and may even be negative.
    const int first = entryRow - int(std::find(order.begin(), order.end(), m_rows[entryRow].entry) - order.begin());
    bool same = first >= 0;
    // Comparing the group as well is not needed: a window that is off by some rows covers the
    // group's own row, tip or banner above, or what follows the list below, and none of those is
    // an entry.
    for (int i = 0; same && i < order.size(); ++i)
        same = first + i < m_rows.size() && m_rows[first + i].kind == Kind::Entry && m_rows[first + i].entry == order[i];
    if (same) {
        emit dataChanged(index(entryRow), index(entryRow), {SizeTextRole});
        return;
    }
    groupBlockChanged(groupId);
}

// Covers all rows in one signal, because a single choice changes both the entry's check state and
// its group's.
void SmartScanRowModel::selectionChanged()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CheckStateRole});
}

void SmartScanRowModel::runningAppsChanged()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {RunningNoteRole});
}

int SmartScanRowModel::listEdge(int r) const
{
    // An open group's list is its note banner and entries, right after its summary row (or
    // the Trash tip): padded above its first row and closed by a line under its last.
    auto inList = [this](int i, int group) {
        return i >= 0 && i < m_rows.size() && m_rows[i].group == group &&
               (m_rows[i].kind == Kind::Entry || m_rows[i].kind == Kind::NoteBanner);
    };
    const Row& row = m_rows[r];
    if (!inList(r, row.group))
        return 0;
    // Bit 1 marks the first row of the list and bit 2 the last. A banner with two entries gives 1,
    // 0, 2, and a list of one row gives 3. Neighbours outside the model count as not in the list.
    return (inList(r - 1, row.group) ? 0 : 1) | (inList(r + 1, row.group) ? 0 : 2);
}

int SmartScanRowModel::rowOfEntry(const QString& entryId) const { return m_entryRow.value(entryId, -1); }
int SmartScanRowModel::rowOfGroup(const QString& groupId) const { return m_groupRow.value(groupId, -1); }

QVariant SmartScanRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    // Such a row has group -1 and no entry, so none of the functions below could look it up. It
    // exists while dropRowsNotIn() is removing rows and a view may still ask for it.
    if (row.kind == Kind::Removed)
        return {};
    if (role == KindRole)
        return kindName(row.kind);
    if (role == ListEdgeRole)
        return listEdge(index.row());
    switch (row.kind) {
    case Kind::Header:
        return headerData(row, role);
    case Kind::Group:
    case Kind::TrashTip:
        return groupData(row, role);
    case Kind::NoteBanner:
        if (role == NoteRole) {
            const std::optional<QString>& note = facts(row.group).sharedNote;
            return note ? ui(*note) : QString();
        }
        // Apart from the note, a banner answers as its group does, so a delegate can read the
        // group's id from it.
        return groupData(row, role);
    case Kind::Entry:
        return entryData(row, role);
    case Kind::Removed:
        break;
    }
    return {};
}

// Answers for category header rows of the list. It is unrelated to Qt's headerData(), which takes
// a section and an orientation.
QVariant SmartScanRowModel::headerData(const Row& row, int role) const
{
    switch (role) {
    case TitleRole:
        return ui(JunkCategories::rawValue(row.category));
    case SizeTextRole:
        return uiFormat(QStringLiteral("共 %@"), {m_vm.byteText(m_vm.categoryTotal(row.category))});
    default:
        return {};
    }
}

// Serves the group's summary row, its Trash tip and its banner. A group counts as cleanable as
// soon as one entry is not inspect-only; if none is, the badge says so in place of the safety
// level.
QVariant SmartScanRowModel::groupData(const Row& row, int role) const
{
    const JunkItem& item = m_vm.items()[row.group];
    const bool cleanable = facts(row.group).cleanable;
    switch (role) {
    case GroupIdRole:
        return item.id;
    case TitleRole:
        return ui(item.name);
    case SummaryRole:
        return uiFormat(QStringLiteral("%lld 项 · %@"), {QString::number(item.entries.size()), ui(item.desc)});
    case SizeTextRole: {
        qint64 sum = 0;
        for (const JunkEntry& entry : item.entries)
            sum += entry.sizeBytes;
        return m_vm.byteText(sum);
    }
    case BadgeRole:
        return cleanable ? safetyBadge(item.groupSafety()) : ui(QStringLiteral("仅查看"));
    case SafetyRole:
        return safetyKey(item.groupSafety());
    case ExpandedRole:
        return m_vm.expanded().contains(item.id);
    case CheckStateRole:
        return m_vm.selectionState(item);
    case CheckableRole:
        return cleanable;
    case SortAscendingRole:
        return m_vm.sizeAscending(item.id);
    case SortDisabledRole:
        // With fewer than two entries there is no order to choose.
        return item.entries.size() < 2;
    default:
        return {};
    }
}

QVariant SmartScanRowModel::entryData(const Row& row, int role) const
{
    const JunkItem& item = m_vm.items()[row.group];
    const JunkEntry& entry = item.entries[row.entry];
    switch (role) {
    case GroupIdRole:
        return item.id;
    case EntryIdRole:
        return entry.id;
    case TitleRole:
        return ui(entry.name);
    case SizeTextRole:
        return m_vm.byteText(entry.sizeBytes);
    // The policy outranks the safety level: entries bound for the Trash or for viewing only show
    // that, and the others show their safety badge.
    case BadgeRole:
        if (entry.cleanupPolicy == JunkCleanupPolicy::Trash)
            return ui(QStringLiteral("移入废纸篓"));
        if (entry.cleanupPolicy == JunkCleanupPolicy::InspectOnly)
            return ui(QStringLiteral("仅查看"));
        return safetyBadge(entry.safety);
    case SafetyRole:
        return safetyKey(entry.safety);
    case CheckStateRole:
        // Qt's check state values: 2 is Qt::Checked and 0 is Qt::Unchecked. An entry is never
        // partly checked.
        return m_vm.selected().contains(entry.id) ? 2 : 0;
    case CheckableRole:
        return entry.cleanupPolicy != JunkCleanupPolicy::InspectOnly;
    case PathRole:
        return UserPaths::abbreviated(entry.url);
    case FullPathRole:
        return entry.url;
    case NoteRole: {
        // The banner already shows this note for the whole group, so the entries leave it out.
        if (facts(row.group).sharedNote)
            return QString();
        const std::optional<QString> note = entry.displayNote();
        return note ? ui(*note) : QString();
    }
    // Asked of the view model at each call, so the text is current once runningAppsChanged() makes
    // the views read the role again.
    case RunningNoteRole: {
        if (!m_vm.isBlocked(entry))
            return QString();
        return uiFormat(QStringLiteral("需先退出 %@"), {m_vm.blockingNames(entry).join(ui(QStringLiteral("、")))});
    }
    default:
        return {};
    }
}

}  // namespace hl
