// The smart scan's list as one flat model: per category a header, per group its summary row,
// the Trash tip, and for an open group its shared note and its entries. The view draws it with
// one lazy list; a measured size changes only the rows that show it.
#pragma once

#include "junk/JunkCatalogModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QVector>

#include <optional>

namespace hl {

class SmartScanViewModel;

class SmartScanRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    // `Removed`: a row on its way out while the lists are replaced; it shows nothing.
    enum class Kind { Header, Group, TrashTip, NoteBanner, Entry, Removed };
    enum Role {
        KindRole = Qt::UserRole + 1,
        GroupIdRole,
        EntryIdRole,
        TitleRole,
        SummaryRole,
        SizeTextRole,
        BadgeRole,
        SafetyRole,      // "safe", "caution", "risky": the badge's colour
        ExpandedRole,
        CheckStateRole,  // 0 none, 1 some, 2 all (an entry: 0 or 2)
        CheckableRole,
        SortAscendingRole,
        SortDisabledRole,
        PathRole,
        FullPathRole,
        NoteRole,
        RunningNoteRole,
        ListEdgeRole,    // a row of an open group's list: 1 its first row, 2 its last, 3 both
    };

    explicit SmartScanRowModel(const SmartScanViewModel& vm, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Called by the view model after its state changed.
    void rebuild();
    void groupBlockChanged(const QString& groupId);
    void entrySizeChanged(const QString& groupId, const QString& entryId);
    void selectionChanged();
    void runningAppsChanged();

    // For tests and the view: the row of an entry or a group, -1 when it is not shown.
    int rowOfEntry(const QString& entryId) const;
    int rowOfGroup(const QString& groupId) const;
    Kind kindAt(int row) const { return m_rows.at(row).kind; }

    // The note shared by every entry of a group of two or more, if any.
    static std::optional<QString> sharedNote(const JunkItem& item);
    // The entries of a group in display order (by size, names breaking ties).
    static QList<int> sortedEntryIndexes(const JunkItem& item, bool ascending);

private:
    struct Row {
        Kind kind;
        int group = -1;   // index into the view model's items
        int entry = -1;   // index into the group's entries
        JunkCategory category = JunkCategory::System;
    };

    // What a row shows, by name rather than by index: the same key before and after the view
    // model's lists are replaced is the same row.
    struct RowKey {
        Kind kind;
        JunkCategory category;
        QString group;
        QString entry;
        bool operator==(const RowKey&) const = default;
    };

    QVector<Row> groupBlock(int groupIndex) const;
    QVector<Row> allRows() const;
    RowKey keyOf(const Row& row) const;
    bool dropRowsNotIn(const QVector<Row>& rows);
    void reindex();
    QVariant headerData(const Row& row, int role) const;
    QVariant groupData(const Row& row, int role) const;
    QVariant entryData(const Row& row, int role) const;
    int listEdge(int row) const;

    // What a group's rows ask again and again, worked out once per group when its rows are
    // laid out: with thousands of entries a walk over them per role read stalls the list.
    struct GroupFacts {
        bool cleanable = false;
        std::optional<QString> sharedNote;
    };
    const GroupFacts& facts(int groupIndex) const;

    const SmartScanViewModel& m_vm;
    QVector<Row> m_rows;
    QVector<RowKey> m_keys;  // of m_rows, as of the lists they were laid out from
    mutable QHash<int, GroupFacts> m_facts;  // group index -> facts; emptied on every rebuild
    QHash<QString, int> m_groupRow;
    QHash<QString, int> m_entryRow;
    QHash<int, int> m_headerRow;  // category -> row
};

}  // namespace hl
