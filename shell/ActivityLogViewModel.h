// The activity log screen's records: read from the activity store each time the screen comes
// into view, listed lazily, and cleared all at once.
#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QQmlEngine>

#include <functional>
#include <vector>

#include "core/ActivityStore.h"

namespace hl {

class ActivityLogViewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        RecordIdRole = Qt::UserRole + 1,
        TypeRole,        // the stored raw type ("清理", "卸载", "删除")
        TypeTextRole,    // the type as an interface text
        TitleRole,       // stored texts, localized now
        DetailRole,
        StatusRole,
        StatusCompletedRole,  // the status key is "已完成"
        TimeTextRole,
        PathsRole,
        PathCountRole,
        ExpandedRole,    // the row's path list is open
    };
    Q_ENUM(Role)

    using Clock = std::function<QDateTime()>;

    // `store` may be null (no database): the list stays empty and clearing fails.
    explicit ActivityLogViewModel(ActivityStore* store, Clock clock = {}, QObject* parent = nullptr);

    // The QML singleton is the instance installed by the program (or a test); without one, a
    // model over the default store that it owns.
    static void install(ActivityLogViewModel* model);
    static ActivityLogViewModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_entries.size()); }

    // The screen came into view: the records of the last 30 days, newest first.
    Q_INVOKABLE void reload();
    // Deletes the whole history. On failure the records stay listed and false comes back.
    Q_INVOKABLE bool clearAll();
    // The paths of one row, for the open path list only.
    Q_INVOKABLE QStringList pathsAt(int row) const;
    // A tap on a row opens or closes its path list; rows without paths ignore it. Kept here, not
    // in the row, so an open row stays open after it scrolls out of view and back.
    Q_INVOKABLE void toggleExpanded(int row);

signals:
    void countChanged();

private:
    ActivityStore* m_store;
    Clock m_clock;
    std::vector<ActivityLog> m_entries;
    std::vector<QStringList> m_paths;  // decoded once per reload
    std::vector<bool> m_expanded;      // per row; every reload starts collapsed
};

}  // namespace hl
