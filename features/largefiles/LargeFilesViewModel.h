// The state behind the large-files screen: the scan (a background walk whose finds arrive in
// batches of five, biggest first), the selection, the move of selected files to the Trash and
// the freeing of local cloud copies. Lives on the main thread; the app state keeps one.
#pragma once

#include "LargeFile.h"
#include "services/SafeTrash.h"
#include "services/TrashFailure.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QThreadPool>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hl {

class ActivityStore;

// What the view model needs of the app. Every member has a default that works without one.
struct LargeFilesServices {
    // The edition limits scans to granted folders. Default: false (the direct edition).
    std::function<bool()> requiresAuthorizedScanFolders;
    // A granted folder covers the user's files. Default: AuthorizedScanScope::hasUserScanFolder.
    std::function<bool()> hasUserScanFolder;
    // The recommended folder choice; true when a folder was granted. Default: false.
    std::function<bool()> chooseRecommendedScanFolders;
    // The app state's large-file count (absent: unknown). Default: nothing.
    std::function<void(std::optional<qint64>)> setLargeFileCount;
    // The activity history. Default: none (no record written).
    std::function<ActivityStore*()> activity;
    // The size text of the interface ("0 KB", "50 MB", …). Default: bytes as a plain number.
    std::function<QString(qint64)> sizeText;
    // Defaults: the system's (no cloud drive here), SafeTrash::trash, platform::Reveal::reveal.
    std::shared_ptr<platform::CloudFileState> cloud;
    std::function<SafeTrash::Result(const QString& path)> trash;
    std::function<void(const QString& path)> reveal;
    std::function<QDateTime()> now;
    // Walker threads (0: the walker's choice).
    int scanThreads = 0;
};

class LargeFilesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    // Maps {path, name, parentDisplay, sizeBytes, sizeText, kind, iCloud}: in the model's order
    // (biggest first, equal sizes as found), and as the screen lists them, by size either way
    // with equal sizes by name as the file manager orders them.
    Q_PROPERTY(QVariantList files READ fileMaps NOTIFY filesChanged)
    Q_PROPERTY(QVariantList sortedDescending READ sortedDescending NOTIFY filesChanged)
    Q_PROPERTY(QVariantList sortedAscending READ sortedAscending NOTIFY filesChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY filesChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY filesChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(bool trashing READ trashing NOTIFY trashingChanged)
    Q_PROPERTY(double trashProgress READ trashProgress NOTIFY trashProgressChanged)
    Q_PROPERTY(qint64 unreadableDirectoryCount READ unreadableDirectoryCount NOTIFY unreadableDirectoryCountChanged)
    // Selected paths → true.
    Q_PROPERTY(QVariantMap selected READ selectedMap NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(qint64 selectedBytes READ selectedBytes NOTIFY selectionChanged)
    Q_PROPERTY(int selectedICloudCount READ selectedICloudCount NOTIFY selectionChanged)
    Q_PROPERTY(bool needsScanFolderAuthorization READ needsScanFolderAuthorization NOTIFY needsScanFolderAuthorizationChanged)
    // A TrashFailure for the shared failure alert, or nothing.
    Q_PROPERTY(QVariant trashFailure READ trashFailureValue NOTIFY trashFailureChanged)
    // Paths whose local copy is being freed → true.
    Q_PROPERTY(QVariantMap removingDownload READ removingDownloadMap NOTIFY removingDownloadChanged)
    // The name of the file whose local copy could not be freed; empty when none.
    Q_PROPERTY(QString removeDownloadFailure READ removeDownloadFailureText NOTIFY removeDownloadFailureChanged)
    Q_PROPERTY(bool hasRemoveDownloadFailure READ hasRemoveDownloadFailure NOTIFY removeDownloadFailureChanged)
public:
    static constexpr int freshnessSeconds = 600;

    // The outcome of one run of moves to the Trash.
    struct DeleteResult {
        std::int64_t movedBytes = 0;
        QSet<QString> removed;
        TrashFailureCollector failures;
    };
    using TrashFunction = std::function<SafeTrash::Result(const QString& path)>;

    explicit LargeFilesViewModel(LargeFilesServices services = {}, QObject* parent = nullptr);
    ~LargeFilesViewModel() override;

    const QList<LargeFile>& largeFiles() const { return m_files; }
    // As listed on the screen (cached until the files change).
    const QList<LargeFile>& sortedFiles(bool ascending);
    QVariantList fileMaps() const;
    QVariantList sortedDescending() { return sortedMaps(false); }
    QVariantList sortedAscending() { return sortedMaps(true); }
    int fileCount() const { return int(m_files.size()); }
    qint64 totalBytes() const;
    bool scanning() const { return m_scanning; }
    bool trashing() const { return m_trashing; }
    double trashProgress() const { return m_trashProgress; }
    qint64 unreadableDirectoryCount() const { return m_unreadableDirectoryCount; }
    const QSet<QString>& selected() const { return m_selected; }
    QVariantMap selectedMap() const;
    int selectedCount() const { return int(m_selected.size()); }
    qint64 selectedBytes() const;
    int selectedICloudCount() const;
    bool needsScanFolderAuthorization() const { return m_needsScanFolderAuthorization; }
    const std::optional<TrashFailure>& trashFailure() const { return m_trashFailure; }
    QVariant trashFailureValue() const;
    const QSet<QString>& removingDownload() const { return m_removingDownload; }
    QVariantMap removingDownloadMap() const;
    const std::optional<QString>& removeDownloadFailure() const { return m_removeDownloadFailure; }
    QString removeDownloadFailureText() const { return m_removeDownloadFailure.value_or(QString()); }
    bool hasRemoveDownloadFailure() const { return m_removeDownloadFailure.has_value(); }
    std::optional<QDateTime> lastScan() const { return m_lastScan; }

    // Scans when no result is fresh (none yet, or 600 s old), never during a scan or a removal.
    Q_INVOKABLE void startIfNeeded();
    // Starts over (or raises the need for a granted folder); nothing while files are moved.
    Q_INVOKABLE void rescan();
    // The rescan button: in an edition that needs granted folders and has none covering the
    // user's files, asks for them first and scans only when one was granted.
    Q_INVOKABLE void scanOrAuthorize();
    // The authorization prompt's action: asks for folders, scans when one was granted.
    Q_INVOKABLE void authorizeAndRescan();
    Q_INVOKABLE void toggle(const QString& path);
    // Moves the selected files to the Trash on a worker; the future gives the bytes moved
    // (0 when nothing was done) once the list is updated on the main thread.
    QFuture<qint64> deleteSelected();
    // The screen's confirmed deletion (the same run; the screen follows the properties).
    Q_INVOKABLE void confirmDeleteSelected();
    // Frees the local copy of an uploaded cloud file; returns at once.
    Q_INVOKABLE void removeDownload(const QString& path);
    Q_INVOKABLE void clearRemoveDownloadFailure();
    Q_INVOKABLE void clearTrashFailure();
    Q_INVOKABLE void reveal(const QString& path);
    Q_INVOKABLE QString sizeText(qint64 bytes) const;

    // One run of moves, in order, reporting (i + 1) / n after each file. A move counts when
    // nothing is left at the file's path; a failed one is counted in the collector.
    static DeleteResult trash(const QList<LargeFile>& files, const std::function<void(double)>& progress,
                              const TrashFunction& trashFunction = {});

signals:
    void filesChanged();
    void scanningChanged();
    void trashingChanged();
    void trashProgressChanged();
    void unreadableDirectoryCountChanged();
    void selectionChanged();
    void needsScanFolderAuthorizationChanged();
    void trashFailureChanged();
    void removingDownloadChanged();
    void removeDownloadFailureChanged();

private:
    void append(const QList<LargeFile>& batch, const QUuid& scanID);
    void finish(const QUuid& scanID, std::int64_t unreadableCount);
    void cancelRunningScan();
    void setFiles(QList<LargeFile> files);
    void setScanning(bool scanning);
    void setSelected(QSet<QString> selected);
    void setUnreadable(qint64 count);
    void setNeedsAuthorization(bool needs);
    void setTrashProgress(double progress);
    qint64 applyDeleteResult(const QList<LargeFile>& targets, const DeleteResult& result);
    // The activity record of a deletion; written on the worker that moved the files.
    void recordDeletion(const QList<LargeFile>& targets, const DeleteResult& result) const;
    void finishRemoveDownload(const LargeFile& file, const std::optional<QString>& failure);
    QVariantList sortedMaps(bool ascending);
    QVariantMap mapOf(const LargeFile& file) const;
    bool requiresAuthorizedScanFolders() const;
    QDateTime now() const;
    ActivityStore* activity() const;
    void setLargeFileCount(std::optional<qint64> count) const;

    LargeFilesServices m_services;
    QList<LargeFile> m_files;
    bool m_scanning = false;
    bool m_trashing = false;
    double m_trashProgress = 0;
    qint64 m_unreadableDirectoryCount = 0;
    QSet<QString> m_selected;
    bool m_needsScanFolderAuthorization = false;
    std::optional<TrashFailure> m_trashFailure;
    QSet<QString> m_removingDownload;
    std::optional<QString> m_removeDownloadFailure;
    QUuid m_scanID = QUuid::createUuid();
    std::shared_ptr<std::atomic<bool>> m_scanCancel;
    std::optional<QDateTime> m_lastScan;
    std::optional<QDateTime> m_scanStartedAt;
    std::optional<QList<LargeFile>> m_sorted[2];
    std::optional<QVariantList> m_sortedMaps[2];
    // The scan and the moves run at low priority; evictions on their own pool, at normal
    // priority, since the user waits for them.
    QThreadPool m_pool;
    QThreadPool m_evictPool;
};

}  // namespace hl
