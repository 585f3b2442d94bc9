// Activity log records for the list: stored texts localized when a row asks for them.
#include "ActivityLogViewModel.h"

#include "ShellFormat.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"

#include <QPointer>

#include <memory>

namespace hl {
namespace {
// Turns null by itself when the model is destroyed, so create() never returns a dangling pointer.
QPointer<ActivityLogViewModel> g_installed;
}

ActivityLogViewModel::ActivityLogViewModel(ActivityStore* store, Clock clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_clock(std::move(clock))
{
}

void ActivityLogViewModel::install(ActivityLogViewModel* model) { g_installed = model; }

ActivityLogViewModel* ActivityLogViewModel::create(QQmlEngine*, QJSEngine*)
{
    if (g_installed) {
        // An engine takes ownership of what a singleton factory returns unless told otherwise, and
        // would delete the installed model along with itself.
        QJSEngine::setObjectOwnership(g_installed, QJSEngine::CppOwnership);
        return g_installed;
    }
    // The model keeps only a raw pointer to its store, so this one is static and is never deleted.
    static ActivityStore* store = new ActivityStore();
    auto* model = new ActivityLogViewModel(store);
    g_installed = model;
    return model;
}

int ActivityLogViewModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent answers 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QHash<int, QByteArray> ActivityLogViewModel::roleNames() const
{
    return {{RecordIdRole, "recordId"},   {TypeRole, "type"},
            {TypeTextRole, "typeText"},   {TitleRole, "title"},
            {DetailRole, "detail"},       {StatusRole, "status"},
            {StatusCompletedRole, "statusCompleted"}, {TimeTextRole, "timeText"},
            {PathsRole, "paths"},         {PathCountRole, "pathCount"},
            {ExpandedRole, "expanded"}};
}

QVariant ActivityLogViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_entries.size()))
        return {};
    const ActivityLog& entry = m_entries[size_t(index.row())];
    switch (role) {
    case RecordIdRole:
        return entry.id ? QVariant::fromValue(*entry.id) : QVariant();
    case TypeRole:
        return entry.type;
    case TypeTextRole:
        return ui(entry.type);
    case TitleRole:
        return LogText::loc(entry.title);
    case DetailRole:
        return LogText::loc(entry.detail);
    case StatusRole:
        return LogText::loc(entry.status);
    // Compares the stored key, not the translated text, so the answer is the same in every
    // language; "已完成" followed by the separator and arguments still counts as completed.
    case StatusCompletedRole:
        // The key is what the writer stored before its first argument.
        return entry.status.section(LogText::sep, 0, 0) == QStringLiteral("已完成");
    case TimeTextRole:
        // An empty clock function falls back to the system time.
        return ShellFormat::activityTime(entry.timestamp, m_clock ? m_clock() : QDateTime::currentDateTime(),
                                         LocalizationManager::shared().effectiveCode());
    case PathsRole:
        return m_paths[size_t(index.row())];
    case PathCountRole:
        return int(m_paths[size_t(index.row())].size());
    case ExpandedRole:
        return bool(m_expanded[size_t(index.row())]);
    default:
        return {};
    }
}

QStringList ActivityLogViewModel::pathsAt(int row) const
{
    if (row < 0 || row >= int(m_paths.size()))
        return {};
    return m_paths[size_t(row)];
}

void ActivityLogViewModel::toggleExpanded(int row)
{
    // A row without paths has nothing to unfold and stays collapsed. The one bounds check covers
    // `m_expanded` too, since reload() and clearAll() keep both lists at the same length.
    if (row < 0 || row >= int(m_paths.size()) || m_paths[size_t(row)].isEmpty())
        return;
    m_expanded[size_t(row)] = !m_expanded[size_t(row)];
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {ExpandedRole});
}

void ActivityLogViewModel::reload()
{
    // Entries, paths and expansion flags share row numbers, so all three change inside one reset;
    // a view reading between them would index past the shorter list.
    beginResetModel();
    m_entries = m_store ? m_store->recent() : std::vector<ActivityLog>{};
    m_paths.clear();
    m_paths.reserve(m_entries.size());
    // Path lists are built once here, so data() and pathsAt() need not derive them again on each
    // request.
    for (const ActivityLog& entry : m_entries)
        m_paths.push_back(entry.pathList());
    // Flags belong to row numbers, not records: kept over a reload, they could unfold a different
    // entry, so every row starts collapsed.
    m_expanded.assign(m_entries.size(), false);
    endResetModel();
    // Sent after the reset ends, so that handlers already see the new row count.
    emit countChanged();
}

bool ActivityLogViewModel::clearAll()
{
    // Without a store, or when deletion fails, the rows stay as they are and no signal is sent.
    if (!m_store || !m_store->deleteAll())
        return false;
    // Shown empty at once; the store is not read again.
    beginResetModel();
    m_entries.clear();
    m_paths.clear();
    m_expanded.clear();
    endResetModel();
    emit countChanged();
    return true;
}

}  // namespace hl
