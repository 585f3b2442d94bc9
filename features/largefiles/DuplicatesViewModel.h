// The state behind the duplicates screen: scans (each with a fresh run id, older runs' results
// dropped), the groups kept by the space they free, the selection that always leaves one copy
// of each group, and the move of the chosen copies to the Trash. Lives on the main thread; the
// app state keeps one.
#pragma once

#include "DuplicateFinder.h"
#include "ScanRules.h"
#include "services/SafeTrash.h"
#include "services/TrashFailure.h"
#include "core/DiagnosticLog.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hl {

class ActivityStore;
class DuplicatesViewModel;

// What the view model needs of the app; an unset member takes the app state's (or the
// system's) own.
struct DuplicatesServices {
    std::function<bool()> requiresAuthorizedScanFolders{};
    std::function<bool()> hasUserScanFolder{};
    std::function<bool()> chooseRecommendedScanFolders{};
    std::function<void(std::optional<qint64>)> setDuplicateFileCount{};
    std::function<ActivityStore*()> activity{};
    std::function<ScanRules()> loadRules{};
    // The scan itself (rules, granted roots or none, minimum size, emit, cancel flag).
    std::function<DuplicateFinder::ScanResult(const ScanRules&, const std::optional<QStringList>&, std::int64_t,
                                              const DuplicateFinder::Emit&, const std::atomic<bool>&)>
        scan{};
    std::function<SafeTrash::Result(const QString& path)> trash{};
    std::function<void(const QString& path)> reveal{};
    std::function<QDateTime()> now{};
    std::function<void(DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&)> record{};
};

// The groups as the screen's list shows them; rows change in place when ticks or open groups do.
class DuplicateGroupListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the duplicates view model")
public:
    enum Role {
        GroupIdRole = Qt::UserRole + 1,
        NameRole,
        CopiesRole,
        PerFileTextRole,
        ReclaimTextRole,
        ExpandedRole,
        FilesRole,  // [{url, tildePath}] in the group's order; changes only when copies go
    };
    explicit DuplicateGroupListModel(DuplicatesViewModel* owner);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class DuplicatesViewModel;
    DuplicatesViewModel* m_owner;
};

class DuplicatesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    Q_PROPERTY(QObject* groupModel READ groupModel CONSTANT)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY groupsChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(bool trashing READ trashing NOTIFY trashingChanged)
    Q_PROPERTY(double trashProgress READ trashProgress NOTIFY trashProgressChanged)
    Q_PROPERTY(int unreadableDirectoryCount READ unreadableDirectoryCount NOTIFY unreadableDirectoryCountChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    // Bumped on every change of the ticks, for bindings that ask isSelected / isLocked.
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectionChanged)
    Q_PROPERTY(bool needsScanFolderAuthorization READ needsScanFolderAuthorization NOTIFY needsScanFolderAuthorizationChanged)
    Q_PROPERTY(QVariant trashFailure READ trashFailureValue NOTIFY trashFailureChanged)
    // The screen's texts, filled in the language in force.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY textsChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY textsChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY textsChanged)

public:
    static constexpr int freshnessSeconds = 600;
    static constexpr std::int64_t minimumBytes = 1'000'000;

    // One copy to move, with the copies of its group that stay (each as the scan saw it).
    struct Target {
        DuplicateFileRef file;
        QList<DuplicateFileRef> kept;
    };
    struct DeleteResult {
        std::int64_t movedBytes = 0;
        QSet<QString> removed;
        TrashFailureCollector failures;
    };
    using TrashFunction = std::function<SafeTrash::Result(const QString& path)>;
    using FailureRecorder = std::function<void(const FileError&)>;

    explicit DuplicatesViewModel(DuplicatesServices services = {}, QObject* parent = nullptr);
    ~DuplicatesViewModel() override;

    const QList<DuplicateGroup>& groups() const { return m_groups; }
    int groupCount() const { return int(m_groups.size()); }
    bool scanning() const { return m_scanning; }
    bool trashing() const { return m_trashing; }
    double trashProgress() const { return m_trashProgress; }
    int unreadableDirectoryCount() const { return m_unreadableDirectoryCount; }
    const QSet<QString>& expanded() const { return m_expanded; }
    const QSet<QString>& selected() const { return m_selected; }
    int selectedCount() const { return int(m_selected.size()); }
    bool needsScanFolderAuthorization() const { return m_needsScanFolderAuthorization; }
    // The report of the last run; a copy changed since the scan is reported in the language in
    // force when read.
    std::optional<TrashFailure> trashFailure() const;
    QVariant trashFailureValue() const;
    std::optional<QDateTime> lastScan() const { return m_lastScan; }
    QObject* groupModel() { return &m_model; }

    std::int64_t selectedReclaimBytes() const;
    std::int64_t totalReclaimBytes() const;
    qint64 totalDuplicateFiles() const;
    int unselectedCount(const DuplicateGroup& group) const;
    // A copy whose box cannot be ticked: not selected, and the last unselected one of its group.
    bool isLocked(const DuplicateFileRef& file, const DuplicateGroup& group) const;

    QString subtitle() const;
    QString summary() const;
    QString confirmTitle() const;
    QString sizeText(std::int64_t bytes) const;

    Q_INVOKABLE void startIfNeeded();
    Q_INVOKABLE void rescan();
    // The rescan button: asks for folders first where the edition needs them and none covers
    // the user's files; scans unless the user granted nothing.
    Q_INVOKABLE void scanOrAuthorize();
    // The prompt's button: asks for folders, scans when one was granted.
    Q_INVOKABLE void authorizeAndRescan();
    void toggle(const DuplicateFileRef& file, const DuplicateGroup& group);
    // QML form: by the group's id and the copy's path.
    Q_INVOKABLE void toggle(const QString& groupId, const QString& url);
    Q_INVOKABLE void toggleExpand(const QString& groupId);
    Q_INVOKABLE bool isExpanded(const QString& groupId) const { return m_expanded.contains(groupId); }
    Q_INVOKABLE bool isSelected(const QString& url) const { return m_selected.contains(url); }
    // QML form of the lock rule, by the group's id and the copy's path.
    Q_INVOKABLE bool isLocked(const QString& groupId, const QString& url) const;
    int selectionRevision() const { return m_selectionRevision; }
    // Moves the selected copies to the Trash; the future ends once the state is up to date.
    QFuture<void> deleteSelected();
    Q_INVOKABLE void confirmDeleteSelected() { deleteSelected(); }
    Q_INVOKABLE void clearTrashFailure();
    Q_INVOKABLE void reveal(const QString& url);

    // One run of moves in order, reporting i / n after each. Right before each move the copy
    // must still be the file the scan saw, and one kept copy of its group too; otherwise it
    // stays and counts as failed.
    static DeleteResult trash(const QList<Target>& targets, const std::function<void(double)>& progress,
                              const TrashFunction& trashFunction, const FailureRecorder& onFailure = {});
    // The file at `ref.url` (not following a link) is the one the scan saw: same device and
    // inode, size and modification time.
    static bool isUnchanged(const DuplicateFileRef& ref);

signals:
    void groupsChanged();
    void scanningChanged();
    void trashingChanged();
    void trashProgressChanged();
    void unreadableDirectoryCountChanged();
    void selectionChanged();
    void expandedChanged();
    void needsScanFolderAuthorizationChanged();
    void trashFailureChanged();
    void textsChanged();

private:
    friend class DuplicateGroupListModel;
    void append(const DuplicateGroup& group, const QUuid& scanID);
    void finish(const QUuid& scanID, const DuplicateFinder::ScanResult& result);
    void applyDeleteResult(const QList<Target>& targets, const DeleteResult& result);
    // The activity record of a deletion; written on the worker that moved the copies.
    void recordDeletion(const DeleteResult& result) const;
    void cancelRunningScan();
    void resetResults();
    void setScanning(bool scanning);
    void setTrashing(bool trashing);
    void setTrashProgress(double progress);
    void setUnreadable(int count);
    void setNeedsAuthorization(bool needs);
    void groupRowChanged(int row);
    void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                const DiagnosticMetadata& metadata = {}) const;
    bool requiresAuthorizedScanFolders() const;
    QDateTime now() const;
    void setDuplicateFileCount(std::optional<qint64> count) const;
    int rowOf(const QString& groupId) const;

    DuplicatesServices m_services;
    DuplicateGroupListModel m_model;
    QList<DuplicateGroup> m_groups;
    bool m_scanning = false;
    bool m_trashing = false;
    double m_trashProgress = 0;
    int m_unreadableDirectoryCount = 0;
    QSet<QString> m_expanded;
    QSet<QString> m_selected;
    int m_selectionRevision = 0;
    bool m_needsScanFolderAuthorization = false;
    std::optional<TrashFailure> m_trashFailure;
    QUuid m_scanID = QUuid::createUuid();
    std::shared_ptr<std::atomic<bool>> m_scanCancel;
    std::optional<QDateTime> m_lastScan;
    std::optional<QDateTime> m_scanStartedAt;
    QThreadPool m_pool;
};

}  // namespace hl
