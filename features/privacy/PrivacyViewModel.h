// The state behind the privacy screen: the four browsers scanned in the background into a tree
// of browser, kind and record; the ticks, open rows and search; and the clean, which quits the
// browsers the user agreed to, deletes the ticked records from the closed browsers' files,
// verifies what went, and reports it. Lives on the main thread; the app state keeps one.
#pragma once

#include "PrivacyClean.h"
#include "PrivacyModel.h"
#include "PrivacySelection.h"

#include "core/ActivityStore.h"

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace hl {

class PrivacyRowModel;

// What the view model needs of the program. Every member has a default that works alone.
struct PrivacyServices {
    // The activity history, kept as long as the view model and its clean. Null: no record.
    std::shared_ptr<ActivityStore> activity;
    // The home folder (empty: UserPaths::home()) and where the browsers live there (empty:
    // BrowserLocations::table() for that home).
    QString home;
    QList<platform::BrowserLocations::Location> locations;
    // Where running browsers are looked for (the machine's own by default).
    platform::RunningApplications::Sources runningSources;
    // Where the scan's copies go (the system's temporary folder by default).
    QString temporaryRoot;
    // The providers of one scan or clean, made anew each time. Default: Chrome, Edge and Brave
    // with the profiles found then, and Safari.
    std::function<PrivacyClean::Providers()> providers;
    // Desktop-entry folders for the browsers' icons (empty: the XDG ones).
    QStringList applicationFolders;
    std::chrono::milliseconds quitTimeout{6000};
    std::chrono::milliseconds serviceTimeout{2000};
    std::function<QDateTime()> now;
};

class PrivacyViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    // A clean asked for and not yet reported; nothing else starts meanwhile.
    Q_PROPERTY(bool cleaning READ cleaning NOTIFY cleaningChanged)
    Q_PROPERTY(bool hasGroups READ hasGroups NOTIFY groupsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // Ticked records of the whole tree, those the search hides included.
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    // The shown tree as one flat list (PrivacyRowModel).
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(bool hasRunningPrompt READ hasRunningPrompt NOTIFY runningPromptChanged)
    Q_PROPERTY(QStringList runningPromptNames READ runningPromptNames NOTIFY runningPromptChanged)
    Q_PROPERTY(bool hasResultMessage READ hasResultMessage NOTIFY resultMessageChanged)
    Q_PROPERTY(QString resultMessage READ resultMessageText NOTIFY resultMessageChanged)
    // Browsers whose data could not be read at the last scan.
    Q_PROPERTY(int unreadableBrowserCount READ unreadableBrowserCount NOTIFY groupsChanged)
public:
    static constexpr int freshnessSeconds = 600;

    explicit PrivacyViewModel(PrivacyServices services = {}, QObject* parent = nullptr);
    // Waits for its work: a scan stops at its next browser, a clean skips the browsers it has
    // not reached and writes the record of what it removed.
    ~PrivacyViewModel() override;

    const QList<PrivacyBrowserGroup>& groups() const { return m_groups; }
    // The tree as the search narrows it.
    const QList<PrivacyBrowserGroup>& shownGroups() const { return m_shown; }
    const PrivacySelection& selection() const { return m_selection; }
    const QSet<QString>& expandedBrowsers() const { return m_expandedBrowsers; }
    const QSet<QString>& expandedKinds() const { return m_expandedKinds; }
    const std::optional<QList<Browser>>& runningPrompt() const { return m_runningPrompt; }
    std::optional<QString> resultMessage() const;
    std::optional<QDateTime> lastScan() const { return m_lastScan; }
    // The icon file of a browser found at the last scan; empty: the globe.
    QString iconPath(Browser browser) const { return m_iconPaths.value(browser); }

    bool scanning() const { return m_scanning; }
    bool cleaning() const { return m_cleaning; }
    bool hasGroups() const { return !m_groups.isEmpty(); }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    int selectedCount() const { return int(m_selection.ids.size()); }
    QObject* rowsObject() const;
    PrivacyRowModel* rows() const { return m_rows; }
    bool hasRunningPrompt() const { return m_runningPrompt.has_value(); }
    QStringList runningPromptNames() const;
    bool hasResultMessage() const { return m_resultMessage.has_value(); }
    QString resultMessageText() const { return resultMessage().value_or(QString()); }
    int unreadableBrowserCount() const { return m_unreadableBrowserCount; }

    // Scans unless a scan or clean runs or a result younger than 600 s holds data.
    Q_INVOKABLE void startIfNeeded();
    // Scans again (not while a clean runs).
    Q_INVOKABLE void rescan();
    void toggleRecord(const PrivacyRecord& record);
    // By id: a record, or the shown (searched) kind or browser group.
    Q_INVOKABLE void toggleRecord(const QString& recordId);
    Q_INVOKABLE void toggleKind(const QString& kindId);
    Q_INVOKABLE void toggleBrowser(const QString& browserId);
    Q_INVOKABLE void toggleBrowserExpanded(const QString& browserId);
    Q_INVOKABLE void toggleKindExpanded(const QString& kindId);
    // After the user confirmed: asks which ticked browsers run (off the main thread), then
    // raises the quit prompt or cleans at once.
    Q_INVOKABLE void requestClean();
    // The prompt's "全部退出": quits the prompted browsers, then cleans.
    Q_INVOKABLE void quitAndClean();
    Q_INVOKABLE void cancelRunningPrompt();
    Q_INVOKABLE void clearResultMessage();

signals:
    void scanningChanged();
    void cleaningChanged();
    void groupsChanged();
    void searchTextChanged();
    void selectionChanged();
    void expansionChanged();
    void runningPromptChanged();
    void resultMessageChanged();
    // Tests wait on these.
    void scanFinished();
    void cleanFinished();

private:
    struct ScanResult {
        QList<PrivacyBrowserGroup> groups;
        int unreadable = 0;
        QHash<Browser, QString> iconPaths;
    };

    QDateTime now() const;
    PrivacyClean::Providers makeProviders() const;
    BrowserRunning::Environment environment() const;
    void finish(const ScanResult& result, int run);
    void performClean(const QList<Browser>& quitFirst);
    void finishClean(const PrivacyClean::Outcome& outcome);
    void setScanning(bool scanning);
    void setCleaning(bool cleaning);
    void setSelection(PrivacySelection selection);
    void setRunningPrompt(std::optional<QList<Browser>> prompt);
    // What a clean did, kept as figures and worded when read, in the language of that moment.
    struct CleanSummary {
        std::int64_t cleaned = 0;
        std::int64_t failed = 0;
        bool cleanedAny = false;
        bool failedAny = false;
        QList<Browser> skipped;
        bool operator==(const CleanSummary&) const = default;
    };
    void setResultMessage(std::optional<CleanSummary> message);
    void refreshShown();

    PrivacyServices m_services;
    QList<PrivacyBrowserGroup> m_groups;
    QList<PrivacyBrowserGroup> m_shown;
    bool m_scanning = false;
    bool m_cleaning = false;
    QString m_searchText;
    PrivacySelection m_selection;
    QSet<QString> m_expandedBrowsers;
    QSet<QString> m_expandedKinds;
    std::optional<QList<Browser>> m_runningPrompt;
    std::optional<CleanSummary> m_resultMessage;
    int m_unreadableBrowserCount = 0;
    QHash<Browser, QString> m_iconPaths;
    std::optional<QDateTime> m_lastScan;
    std::optional<QDateTime> m_scanStartedAt;
    std::optional<QDateTime> m_cleanStartedAt;
    int m_scanRun = 0;
    std::shared_ptr<std::atomic<bool>> m_scanCancel;
    // Set when the view model goes: ends the clean's waits, skips its remaining browsers.
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
    PrivacyRowModel* m_rows = nullptr;
    QThreadPool m_pool;
};

}  // namespace hl
