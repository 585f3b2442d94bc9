// The state behind the startup screen: the scan of other vendors' startup definitions and of
// the applications' background pieces, the four tabs, switching a group or an item, removing
// dead definitions, and each outcome's message, activity record and events. Main thread; the
// app state keeps one for the program's life.
#pragma once

#include "LaunchItems.h"
#include "StartupListModel.h"

#include "core/ActivityStore.h"

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>

#include <functional>
#include <optional>

namespace hl {

// What the view model needs of the rest of the program; each unset member has a default.
struct StartupServices {
    // Default: the engine on `environment`.
    std::function<QList<LaunchGroup>()> scan;
    std::function<QList<AppBackgroundComponent>()> components;
    std::function<LaunchItems::ToggleResult(const QList<LaunchItem>&, bool enabled, const QString& prompt)> setEnabled;
    std::function<LaunchItems::ResidualCleanupResult(const QList<LaunchItem>&, const QString& prompt)> cleanupResiduals;
    // The machine's own when unset.
    std::optional<LaunchItems::Environment> environment;
    // The app state's activity history; default: nothing recorded.
    std::function<void(ActivityType, const QString& title, const QString& detail, const QString& status,
                       const QStringList& paths)>
        addActivity;
    std::function<QDateTime()> now;                 // default: the clock
    std::function<void()> openSystemSettings;       // default: LoginItem::openSystemSettings
    std::function<void(const QString& path)> reveal;  // default: platform::Reveal
};

class StartupViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString selectedTab READ selectedTabTitle WRITE selectTab NOTIFY changed)
    // [{title, symbol, count}] in tab order.
    Q_PROPERTY(QVariantList tabs READ tabList NOTIFY changed)
    Q_PROPERTY(QStringList columnTitles READ columnTitles NOTIFY changed)
    // The groups of the selected tab as the rows draw them (see rowList()).
    Q_PROPERTY(QVariantList rows READ rowList NOTIFY changed)
    // [{id, name, ownerName, ownerPath, kind, subtitle}]
    Q_PROPERTY(QVariantList components READ componentList NOTIFY changed)
    // The same two lists as models the lazy lists update in place.
    Q_PROPERTY(QObject* rowModel READ rowModel CONSTANT)
    Q_PROPERTY(QObject* componentModel READ componentModel CONSTANT)
    Q_PROPERTY(bool showsScanningIndicator READ showsScanningIndicator NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY changed)
    Q_PROPERTY(bool showsCleanAll READ showsCleanAll NOTIFY changed)
    Q_PROPERTY(bool cleaningResiduals READ cleaningResiduals NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool offersSystemSettings READ offersSystemSettings NOTIFY changed)
    Q_PROPERTY(bool awaitingSystemSettingsRefresh READ awaitingSystemSettingsRefresh WRITE setAwaitingSystemSettingsRefresh
                   NOTIFY changed)
public:
    static constexpr double freshnessSeconds = 600;
    static constexpr const char* residualBusyMarker = "__residual_cleanup__";

    explicit StartupViewModel(StartupServices services = {}, QObject* parent = nullptr);
    ~StartupViewModel() override;

    // The published state.
    const QList<LaunchGroup>& groups() const { return m_groups; }
    const QList<AppBackgroundComponent>& componentValues() const { return m_components; }
    bool scanning() const { return m_scanning; }
    const QSet<QString>& expanded() const { return m_expanded; }
    std::optional<QString> errorMessage() const;
    bool offersSystemSettings() const { return m_offersSystemSettings; }
    BackgroundProjectTab selectedTab() const { return m_selectedTab; }
    const std::optional<QString>& busyGroup() const { return m_busyGroup; }
    bool cleaningResiduals() const { return m_cleaningResiduals; }
    bool awaitingSystemSettingsRefresh() const { return m_awaitingSystemSettingsRefresh; }
    void setAwaitingSystemSettingsRefresh(bool value);
    const std::optional<QDateTime>& lastScan() const { return m_lastScan; }

    int count(BackgroundProjectTab tab) const;
    QList<LaunchGroup> visibleGroups() const;
    QList<LaunchItem> allItems() const;
    QList<LaunchItem> cleanableResiduals() const;

    void setSelectedTab(BackgroundProjectTab tab);
    void setGroup(const LaunchGroup& group, bool enabled);
    void setItem(const LaunchItem& item, bool enabled);
    void cleanResiduals(const QList<LaunchItem>& items);

    // QML side.
    QString selectedTabTitle() const { return tabTitle(m_selectedTab); }
    QVariantList tabList() const;
    QStringList columnTitles() const;
    QVariantList rowList() const;
    QVariantList componentList() const;
    QObject* rowModel() { return &m_rowModel; }
    QObject* componentModel() { return &m_componentModel; }
    bool showsScanningIndicator() const;
    QString emptyText() const;
    QString emptySymbol() const;
    bool showsCleanAll() const;
    bool busy() const { return m_busyGroup.has_value(); }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessageText() const { return errorMessage().value_or(QString()); }

    Q_INVOKABLE void scan();
    // The screen came into view: a scan unless one runs or the last is younger than 600 s.
    Q_INVOKABLE void showIfNeeded();
    Q_INVOKABLE void selectTab(const QString& title);
    Q_INVOKABLE void toggleExpand(const QString& id);
    // A group of the selected tab (its items of that tab), or one item of any tab.
    Q_INVOKABLE void setGroupEnabled(const QString& groupId, bool enabled);
    Q_INVOKABLE void setItemEnabled(const QString& itemId, bool enabled);
    // The screen's clean-up request: of the group's items of the selected tab (all cleanable
    // residuals for an empty id), those that are dead and orphaned; their ids.
    Q_INVOKABLE QStringList residualCleanupTargets(const QString& groupId) const;
    Q_INVOKABLE QString cleanupConfirmationMessage(int count) const;
    Q_INVOKABLE void cleanResidualIds(const QStringList& itemIds);
    // The error alert's buttons and its closing.
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void goToSystemSettings();
    // The program became the active one again (after System Settings).
    Q_INVOKABLE void applicationBecameActive();
    Q_INVOKABLE void reveal(const QString& itemId);
    Q_INVOKABLE void openLoginItemSettings();
    // {symbol, title, sections: [{title, bullets}]} of the tab's help panel, localized.
    Q_INVOKABLE QVariantMap help(const QString& tabTitle) const;

signals:
    void changed();

private:
    void apply(QList<LaunchGroup> groups, QList<AppBackgroundComponent> components, quint64 run);
    void finishToggle(bool enabled, const LaunchItems::ToggleResult& result);
    void finishResidualCleanup(const LaunchItems::ResidualCleanupResult& result);
    void startToggle(const QList<LaunchItem>& items, bool enabled, const QString& name);
    QDateTime now() const;
    const LaunchItems::Environment& environment() const;

    StartupServices m_services;
    mutable std::optional<LaunchItems::Environment> m_environment;
    QList<LaunchGroup> m_groups;
    QList<AppBackgroundComponent> m_components;
    bool m_scanning = false;
    QSet<QString> m_expanded;
    // Stored as LogText keeps it (key and values), so it reads in the language of the moment.
    std::optional<QString> m_errorMessage;
    bool m_offersSystemSettings = false;
    BackgroundProjectTab m_selectedTab = BackgroundProjectTab::startup;
    std::optional<QString> m_busyGroup;
    bool m_cleaningResiduals = false;
    bool m_awaitingSystemSettingsRefresh = false;
    std::optional<QDateTime> m_lastScan;
    std::optional<QDateTime> m_scanStartedAt;
    // Only the newest scan publishes: an older one may show the state before a switch.
    quint64 m_scanRun = 0;
    StartupListModel m_rowModel;
    StartupListModel m_componentModel;
    QThreadPool m_scanPool;
    QThreadPool m_changePool;
};

}  // namespace hl
