// The state behind the access diagnostics screen and the settings row: runs the checks as a
// cancellable background job, lists the items that need attention first, counts them and
// carries out an item's remedy. Lives on the main thread; the app state keeps one instance.
#pragma once

#include "AccessDiagnosticChecks.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QThreadPool>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hl {

class UpdaterController;

// What the view model needs of the rest of the program. Every member has a default, so a
// view model made with none still works (no folders, no screen change, no updater).
struct AccessDiagnosticsServices {
    using Scan = std::function<AccessDiagnosticResult(const AccessDiagnosticsProvider::Input&, const std::atomic<bool>& cancelled)>;

    // The edition's flags. Default: the direct edition.
    std::function<AccessDiagnosticCapabilities()> capabilities;
    // The number of authorized scan folders now. Default: 0.
    std::function<int()> authorizedFolderCount;
    // The in-app updater whose readiness the connection check reports. Null: none known,
    // which the check treats as ready.
    QPointer<UpdaterController> updater;
    // Shows the settings screen, where authorized folders are managed. Default: nothing.
    std::function<void()> goToSettings;
    // The recommended folder choice (modal panels); returns when they are closed. Default: nothing.
    std::function<void()> chooseRecommendedScanFolders;
    // Remedies. Defaults: FullDiskAccess::openSystemSettings, LoginItem::openSystemSettings,
    // platform::Reveal::reveal, and an opener of settings addresses that opens nothing (this
    // desktop has no notification page to link to).
    std::function<void()> openFullDiskSettings;
    std::function<void()> openLoginItemSettings;
    std::function<void(const QString& path)> reveal;
    std::function<bool(const QUrl&)> openUrl;
    // The running bundle (the .app above Contents/) and its identifier.
    std::function<QString()> bundlePath;
    std::function<QString()> bundleIdentifier;
    // The checks; default: AccessDiagnosticsProvider::scan with the program's environment.
    Scan scan;
    std::function<QDateTime()> now;
};

class AccessDiagnosticsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    // Maps with kind, title, symbol, status, summary, impact, details, action, actionTitle.
    Q_PROPERTY(QVariantList items READ itemMaps NOTIFY itemsChanged)
    Q_PROPERTY(QVariantList attentionItems READ attentionItemMaps NOTIFY itemsChanged)
    Q_PROPERTY(QVariantList otherItems READ otherItemMaps NOTIFY itemsChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(int normalCount READ normalCount NOTIFY itemsChanged)
    Q_PROPERTY(int attentionCount READ attentionCount NOTIFY itemsChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    // "检测中…" stands in for the count: a check runs and nothing was published yet.
    Q_PROPERTY(bool showsCheckingPlaceholder READ showsCheckingPlaceholder NOTIFY scanningChanged)
    Q_PROPERTY(bool hasLastScan READ hasLastScan NOTIFY lastScanChanged)
    // The time of the last result in the interface language's short time format, empty before
    // the first.
    Q_PROPERTY(QString lastScanTime READ lastScanTime NOTIFY lastScanChanged)
public:
    // A result younger than this is not checked again when the screen or the row appears.
    static constexpr int freshnessSeconds = 600;

    explicit AccessDiagnosticsViewModel(AccessDiagnosticsServices services = {}, QObject* parent = nullptr);
    ~AccessDiagnosticsViewModel() override;

    const std::vector<AccessDiagnosticItem>& items() const { return m_items; }
    std::optional<QDateTime> lastScan() const { return m_lastScan; }
    bool scanning() const { return m_scanning; }
    bool showsCheckingPlaceholder() const { return m_scanning && m_items.empty(); }
    bool hasLastScan() const { return m_lastScan.has_value(); }
    QString lastScanTime() const;
    int itemCount() const { return int(m_items.size()); }
    int normalCount() const;
    int attentionCount() const;
    QVariantList itemMaps() const;
    QVariantList attentionItemMaps() const;
    QVariantList otherItemMaps() const;
    // True when a result exists that is younger than the freshness limit. A result stamped in
    // the future (the clock was set back) is stale.
    bool hasFreshResult() const;

    // Starts a fresh check, replacing a running one, whose result is then dropped.
    Q_INVOKABLE void rescan();
    // Stops the running check; the published result stays.
    Q_INVOKABLE void cancel();
    // Carries out the remedy named by an action's raw value; an unknown name does nothing.
    Q_INVOKABLE void perform(const QString& action);
    void perform(AccessDiagnosticAction action);

    // The screen's (and the settings row's) visibility: shown checks unless a check runs or
    // the result is fresh; hidden stops a running check.
    Q_INVOKABLE void screenShown();
    Q_INVOKABLE void screenHidden();
    // The program became active while the screen is shown: re-check when a result exists.
    void applicationBecameActive();

    // The display order: items needing attention first, each group in kind order (stable).
    static void sortForDisplay(std::vector<AccessDiagnosticItem>& items);

signals:
    void itemsChanged();
    void scanningChanged();
    void lastScanChanged();

private:
    struct Run {
        std::atomic<bool> cancelled{false};
    };
    std::optional<AutomaticUpdateReadiness> readiness(const AccessDiagnosticCapabilities& capabilities) const;
    void setScanning(bool scanning);
    void openNotificationSettings();
    QVariantList maps(int filter) const;

    AccessDiagnosticsServices m_services;
    std::vector<AccessDiagnosticItem> m_items;
    std::optional<QDateTime> m_lastScan;
    bool m_scanning = false;
    bool m_screenShown = false;
    std::shared_ptr<Run> m_run;
    QFutureWatcher<AccessDiagnosticResult>* m_watcher = nullptr;
    QThreadPool m_pool;
};

}  // namespace hl
