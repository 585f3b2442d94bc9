// The state behind the disk map screen: the chosen scope, when a scan of it is due, the scan on
// its own thread with progress and partial trees brought to the main thread, the finished tree
// (for the whole disk with the other accounts and the rest of the used space added), and the
// drill path kept valid against the tree shown. Lives on the main thread; the app state keeps one.
#pragma once

#include "DiskMapScanner.h"
#include "core/DiagnosticLog.h"
#include "access/ScanDirectoryAccessCenter.h"

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace hl {

// What the privileged helper answered for the other accounts' home folders.
struct OtherUsersOutcome {
    enum class Kind { measured, approvalRequired, applicationLocationRequired, updateRequired, unavailable };
    Kind kind = Kind::unavailable;
    std::int64_t bytes = 0;
    int userCount = 0;
    std::int64_t unreadableCount = 0;
};

// Everything the view model needs of the rest of the program; each unset member has a default.
struct DiskMapServices {
    using Scan = std::function<diskmap::ScanResult(const std::vector<std::string>& roots, const QString& virtualRootName,
                                                   const diskmap::ScanOptions& options,
                                                   const std::function<bool()>& isCancelled,
                                                   const diskmap::Scanner::Progress& progress,
                                                   const diskmap::Scanner::Partial& partial)>;
    Scan scan;                                  // default: the scanner
    std::function<QDateTime()> now;             // default: the clock
    // The used bytes of the volumes the whole-disk scan covers (df's Used), on the scan thread.
    // Default: "/" and, when the home folder is on another volume, that one too.
    std::function<std::optional<std::int64_t>()> volumeUsedBytes;
    // Asks the privileged helper; `done` is called once on the main thread. Default: unavailable.
    std::function<void(bool registerIfNeeded, std::function<void(OtherUsersOutcome)> done)> measureOtherUsers;
    std::function<QStringList()> otherUserHomes;  // default: none
    std::function<bool()> fullDiskAccessGranted;  // default: granted
    std::function<void()> openFullDiskSettings;   // default: FullDiskAccess::openSystemSettings
    std::function<void()> openLoginItems;         // default: nothing (logged only)
    std::function<bool()> requiresAuthorizedFolders;  // default: false
    std::function<bool()> hasFullDiskFeatures;        // default: true
    std::function<QStringList()> authorizedRoots;     // default: AuthorizedScanScope::resolvedRoots
    std::function<bool()> chooseAuthorizedFolders;    // default: nothing chosen
    FolderPicker* picker = nullptr;                   // default: the dialog
    std::function<void(const QString& path)> reveal;  // default: platform::Reveal
    std::function<bool(const QString& path)> openFolder;  // default: the desktop's handler
    std::function<void(DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&)> record;
    QString home;  // default: the real path of UserPaths::home()
};

class DiskMapViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool resultIsPartial READ resultIsPartial NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(qint64 processedCount READ processedCount NOTIFY changed)
    Q_PROPERTY(QString scope READ scopeName NOTIFY changed)
    Q_PROPERTY(bool needsAuthorization READ needsAuthorization NOTIFY changed)
    Q_PROPERTY(QString rootDisplayName READ rootDisplayName NOTIFY changed)
    Q_PROPERTY(QString otherUsers READ otherUsersName NOTIFY changed)
    Q_PROPERTY(qint64 otherUsersBytes READ otherUsersBytes NOTIFY changed)
    Q_PROPERTY(int otherUsersCount READ otherUsersCount NOTIFY changed)
    Q_PROPERTY(bool fullDiskAccessGranted READ fullDiskAccessGranted NOTIFY changed)
    Q_PROPERTY(QVariant wholeDiskUsedBytes READ wholeDiskUsedBytesValue NOTIFY changed)
    Q_PROPERTY(qint64 wholeDiskOvercount READ wholeDiskOvercount NOTIFY changed)
    // [{name, bytes, isVirtual}] from the scan root to the shown folder.
    Q_PROPERTY(QVariantList breadcrumbs READ breadcrumbList NOTIFY changed)
    Q_PROPERTY(qint64 rootBytes READ rootBytes NOTIFY changed)
    Q_PROPERTY(qint64 rootFileCount READ rootFileCount NOTIFY changed)
    Q_PROPERTY(int rootUnreadableCount READ rootUnreadableCount NOTIFY changed)
    Q_PROPERTY(QDateTime scannedAt READ scannedAt NOTIFY changed)
    // The shown folder: bytes and unreadable count, for the map area's states.
    Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY changed)
    Q_PROPERTY(qint64 currentBytes READ currentBytes NOTIFY changed)
    Q_PROPERTY(int currentUnreadableCount READ currentUnreadableCount NOTIFY changed)
    Q_PROPERTY(QString updatedText READ updatedText NOTIFY changed)
    Q_PROPERTY(bool requiresAuthorizedFolders READ requiresAuthorizedFolders CONSTANT)
    Q_PROPERTY(bool hasFullDiskFeatures READ hasFullDiskFeatures CONSTANT)
public:
    enum class Scope { folder, home, authorized, wholeDisk };
    enum class OtherUsers { measured, notApplicable, measuring, needsApproval, unavailable };

    explicit DiskMapViewModel(DiskMapServices services = {}, QObject* parent = nullptr);
    ~DiskMapViewModel() override;

    bool scanning() const { return m_scanning; }
    bool resultIsPartial() const { return m_resultIsPartial; }
    bool hasResult() const { return bool(m_result.root); }
    qint64 processedCount() const { return m_processedCount; }
    Scope scope() const { return m_scope; }
    QString scopeName() const;
    QString folder() const { return m_folder; }
    bool needsAuthorization() const { return m_needsAuthorization; }
    QString rootDisplayName() const;
    // A node's name as shown now: a title kept as a string-table key in the current language.
    static QString shownName(const diskmap::Node& node);
    OtherUsers otherUsers() const { return m_otherUsers; }
    QString otherUsersName() const;
    qint64 otherUsersBytes() const { return m_otherUsersBytes; }
    int otherUsersCount() const { return m_otherUsersCount; }
    bool fullDiskAccessGranted() const { return m_fullDiskAccessGranted; }
    std::optional<std::int64_t> wholeDiskUsedBytes() const;
    QVariant wholeDiskUsedBytesValue() const;
    qint64 wholeDiskOvercount() const;
    qint64 rootBytes() const { return m_result.root ? m_result.root->bytes : 0; }
    qint64 rootFileCount() const { return m_result.root ? m_result.root->fileCount : 0; }
    int rootUnreadableCount() const { return m_result.root ? m_result.root->unreadableCount : 0; }
    QDateTime scannedAt() const { return m_result.scannedAt; }
    std::optional<QDateTime> lastScan() const { return m_lastScan; }
    const diskmap::ScanResult& result() const { return m_result; }
    const std::vector<std::string>& drillPath() const { return m_drillPath; }
    bool hasCurrent() const { return bool(currentNode()); }
    qint64 currentBytes() const { return currentNode() ? currentNode()->bytes : 0; }
    int currentUnreadableCount() const { return currentNode() ? currentNode()->unreadableCount : 0; }
    bool requiresAuthorizedFolders() const;
    bool hasFullDiskFeatures() const;
    const QString& home() const { return m_home; }
    std::string homeRaw() const { return m_home.toStdString(); }

    // The nodes from the root along the drill path, with their ids.
    struct Crumb {
        diskmap::NodePtr node;
        std::string id;
    };
    std::vector<Crumb> breadcrumbs() const;
    QVariantList breadcrumbList() const;
    diskmap::NodePtr currentNode() const;
    std::string currentId() const;

    // The screen's operations.
    Q_INVOKABLE void startIfNeeded();
    Q_INVOKABLE void rescan();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void chooseHome();
    Q_INVOKABLE void chooseWholeDisk();
    Q_INVOKABLE void addAuthorizedFolders();
    Q_INVOKABLE void measureOtherUsers(bool registerIfNeeded);
    Q_INVOKABLE void goUp();
    // Keeps the first `count` ids of the drill path (a breadcrumb click).
    Q_INVOKABLE void cutDrillPath(int count);
    // Opens the shown folder in the file manager (the breadcrumb's magnifier).
    Q_INVOKABLE void openCurrentInFinder();
    Q_INVOKABLE void openFullDiskSettings();
    // "更新于 …" for the last result, relative to now.
    QString updatedText() const;
    // The size text ("0 KB" below one byte) and a whole number, in the interface language's style.
    Q_INVOKABLE QString byteText(qint64 bytes) const;
    Q_INVOKABLE QString countText(qint64 count) const;

    void setScope(Scope scope, const QString& folder = {});
    void setOtherUsers(OtherUsers status);
    void appendToDrillPath(const std::vector<std::string>& ids);
    void openInFinder(const diskmap::Node& node, const std::string& id);
    void reveal(const std::string& id);

signals:
    void changed();

private:
    struct Run;
    void showPartial(const diskmap::NodePtr& node, const QUuid& id);
    void finish(diskmap::ScanResult result, Scope scope, const QUuid& id, std::optional<std::int64_t> usedBytes);
    void rebuildWholeDiskResult();
    diskmap::NodePtr augmented(const diskmap::NodePtr& root, std::int64_t usedBytes) const;
    void trimDrillPath();
    void setResult(diskmap::ScanResult result);
    void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                const DiagnosticMetadata& metadata = {}) const;
    QDateTime now() const;
    void reapThreads(bool all);

    DiskMapServices m_services;
    QString m_home;
    diskmap::ScanResult m_result;
    bool m_resultIsPartial = false;
    bool m_scanning = false;
    qint64 m_processedCount = 0;
    std::vector<std::string> m_drillPath;
    Scope m_scope = Scope::home;
    QString m_folder;
    bool m_needsAuthorization = false;
    std::optional<QDateTime> m_lastScan;
    OtherUsers m_otherUsers = OtherUsers::notApplicable;
    qint64 m_otherUsersBytes = 0;
    int m_otherUsersCount = 0;
    bool m_fullDiskAccessGranted = true;
    std::optional<std::pair<diskmap::NodePtr, std::int64_t>> m_wholeDiskBase;
    std::shared_ptr<Run> m_run;
    QUuid m_scanID = QUuid::createUuid();
    std::optional<QDateTime> m_scanStartedAt;
    std::optional<std::pair<Scope, QString>> m_scannedScope;
    std::vector<std::pair<std::shared_ptr<Run>, std::thread>> m_threads;
    std::shared_ptr<std::atomic<int>> m_measurements = std::make_shared<std::atomic<int>>(0);
};

}  // namespace hl
