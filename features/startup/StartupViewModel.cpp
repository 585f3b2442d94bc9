// The startup screen's state: scan, tabs, switching, dead-definition removal, messages and
// records.
#include "StartupViewModel.h"

#include "BackgroundRows.h"

#include "core/DiagnosticLog.h"
#include "platform/Reveal.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "services/LoginItem.h"
#include "shell/DesignTokens.h"

#include <QColor>
#include <QThread>

namespace hl {
namespace {

// Holds what the startup screen shows and runs the slow work behind it on worker threads. Scans go
// to one pool, switching and removal to another; their results are posted back to this object's
// thread, stored there and announced by changed(), on which both list models are filled again. A
// switch or a removal marks the screen busy, which turns away further changes until its result
// arrives, and then starts a new scan instead of editing the shown groups. The environment has to
// exist before a task starts, because workers read it without a lock.
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

void record(DiagnosticLevel level, const QString& event, const DiagnosticMetadata& metadata = {})
{
    DiagnosticLog::record(level, DiagnosticCategory::Startup, event, metadata);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Foreground first, background second. The coloured tones take their own colour at 10 or 12
// percent opacity as background, while grey has a fixed solid one.
std::pair<QColor, QColor> badgeColors(BackgroundRows::Tone tone)
{
    switch (tone) {
    case BackgroundRows::Tone::orange: return {DS::Colors::ember(), withAlpha(DS::Colors::ember(), 0.12)};
    case BackgroundRows::Tone::green: return {DS::Colors::success(), withAlpha(DS::Colors::success(), 0.12)};
    case BackgroundRows::Tone::blue: return {DS::Colors::brand(), withAlpha(DS::Colors::brand(), 0.10)};
    case BackgroundRows::Tone::grey: return {DS::Colors::textSecondary2(), colorFromHex(QStringLiteral("#eef0f3"))};
    }
    return {DS::Colors::textSecondary2(), colorFromHex(QStringLiteral("#eef0f3"))};
}

// Called before the task is posted, so the worker receives a finished text and looks nothing up
// itself.
QString enablePrompt(bool enabled)
{
    return ui(enabled ? QStringLiteral("Harrowlight 需要管理员权限，启用系统级后台项目。")
                      : QStringLiteral("Harrowlight 需要管理员权限，停用系统级后台项目。"));
}

// These words go into the item maps as "control", so changing one changes what the readers of the
// rows have to compare with.
QString controlName(BackgroundRows::ItemControl control)
{
    switch (control) {
    case BackgroundRows::ItemControl::cannotRun: return QStringLiteral("cannotRun");
    case BackgroundRows::ItemControl::disabledByConfiguration: return QStringLiteral("config");
    case BackgroundRows::ItemControl::toggle: return QStringLiteral("switch");
    }
    return QStringLiteral("switch");
}


using AddActivity = std::function<void(ActivityType, const QString&, const QString&, const QString&, const QStringList&)>;

// The records are written on the worker right after the change returns: at a quit the result
// handler posted to the main thread is never delivered, and the change would stand unrecorded.
void recordToggle(const AddActivity& add, const QString& name, bool enabled, const LaunchItems::ToggleResult& result)
{
    // addActivity gets no default in the constructor, so an empty function is expected here and
    // skips the record.
    if (result.changed.isEmpty() || !add)
        return;
    // Counts what really changed, not what was asked for: with three items requested and two
    // changed, the record says 2.
    add(ActivityType::Clean,
        LogText::make(enabled ? QStringLiteral("允许后台项目 · %@") : QStringLiteral("关闭后台项目 · %@"), {name}),
        LogText::make(QStringLiteral("%@ 个后台项目"), {QString::number(result.changed.size())}),
        enabled ? QStringLiteral("已启用") : QStringLiteral("已关闭"), {});
}

void recordResidualCleanup(const AddActivity& add, const QList<LaunchItem>& items,
                           const LaunchItems::ResidualCleanupResult& result)
{
    if (result.cleaned.isEmpty() || !add)
        return;
    QStringList paths;
    // The result names ids, so the paths come from the requested items whose id is in the cleaned
    // set. Items that failed stay out of the record.
    for (const LaunchItem& item : items) {
        if (result.cleaned.contains(item.id))
            paths << item.plistPath;
    }
    add(ActivityType::Delete, QStringLiteral("清理后台残留"),
        LogText::make(QStringLiteral("删除了 %@ 个失效启动定义"), {QString::number(result.cleaned.size())}),
        QStringLiteral("已清理"), paths);
}

}  // namespace

StartupViewModel::StartupViewModel(StartupServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    m_scanPool.setThreadPriority(QThread::LowPriority);
    // Two threads, because scans can overlap: a finished change starts a new one even while an
    // older one is still running.
    m_scanPool.setMaxThreadCount(2);
    // A single thread keeps changes one after the other, so two of them do not alter the
    // definitions at the same time.
    m_changePool.setMaxThreadCount(1);
    // A service left empty gets the real implementation. These lambdas ask for environment() when
    // they run, not here, so constructing the object does not build it.
    if (!m_services.scan)
        m_services.scan = [this] { return LaunchItems::scan(environment()); };
    if (!m_services.components)
        m_services.components = [this] { return BackgroundActivityInspector::appBackgroundComponents(environment().applicationRoots); };
    if (!m_services.setEnabled) {
        m_services.setEnabled = [this](const QList<LaunchItem>& items, bool enabled, const QString& prompt) {
            return LaunchItems::setEnabled(items, enabled, prompt, environment());
        };
    }
    if (!m_services.cleanupResiduals) {
        m_services.cleanupResiduals = [this](const QList<LaunchItem>& items, const QString& prompt) {
            return LaunchItems::cleanupResiduals(items, prompt, environment());
        };
    }
    if (!m_services.openSystemSettings)
        m_services.openSystemSettings = [] { LoginItem::openSystemSettings(); };
    if (!m_services.reveal)
        m_services.reveal = [](const QString& path) { platform::Reveal::reveal(path); };
    // Every text the screen shows is looked up when it is read: a new language reads them all
    // again, the rows of the lists included.
    connect(&LocalizationManager::shared(), &LocalizationManager::codeChanged, this, &StartupViewModel::changed);
    // The models follow every change of what the lists show.
    connect(this, &StartupViewModel::changed, this, [this] {
        // Code that alters shown state has to emit changed(), or the lists keep their old rows. On
        // the extensions tab visibleGroups() is empty and so is this model; on the other tabs the
        // component model is the empty one.
        m_rowModel.setRows(rowList());
        m_componentModel.setRows(m_selectedTab == BackgroundProjectTab::extensions ? componentList() : QVariantList());
    });
}

StartupViewModel::~StartupViewModel()
{
    // Tasks hold this object and the default services read its environment, so they have to end
    // before the members are destroyed. Destruction therefore blocks for as long as a running scan
    // or change takes.
    m_scanPool.waitForDone();
    m_changePool.waitForDone();
}

// An injected environment wins over the machine's own. Once set, the value is not replaced here,
// so the returned reference can be read from a worker.
const LaunchItems::Environment& StartupViewModel::environment() const
{
    // Made once on the main thread, before any task reads it.
    if (!m_environment)
        m_environment = m_services.environment ? *m_services.environment : LaunchItems::defaultEnvironment();
    return *m_environment;
}

// The replaceable clock feeds the freshness test and the scan's duration; the default is UTC, so a
// change of time zone does not shift them.
QDateTime StartupViewModel::now() const { return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc(); }

// Announces real changes alone, so assigning the same value again does not refill the lists.
void StartupViewModel::setAwaitingSystemSettingsRefresh(bool value)
{
    if (m_awaitingSystemSettingsRefresh == value)
        return;
    m_awaitingSystemSettingsRefresh = value;
    emit changed();
}

// ---- scan -----------------------------------------------------------------------------------

void StartupViewModel::scan()
{
    // Forces the environment into being on this thread; otherwise the default scan would create it
    // on the worker.
    environment();
    m_scanning = true;
    m_scanStartedAt = now();
    // Numbers the runs so that apply() can recognise the newest. If run 3 is still working when a
    // finished switch starts run 4, the result of 3 is dropped and m_scanning stays true until 4
    // arrives.
    const quint64 run = ++m_scanRun;
    record(DiagnosticLevel::Info, QStringLiteral("startup_items_scan_started"));
    emit changed();
    // The task gets copies of both functions, so it does not read m_services from the worker.
    const auto scanFunction = m_services.scan;
    const auto componentsFunction = m_services.components;
    m_scanPool.start([this, run, scanFunction, componentsFunction] {
        QList<LaunchGroup> groups = scanFunction();
        QList<AppBackgroundComponent> components = componentsFunction();
        // Queued, so apply() runs on this object's thread and the worker leaves m_groups and
        // m_components alone. The lists are moved through, which is why the inner lambda is
        // mutable.
        QMetaObject::invokeMethod(
            this, [this, run, groups = std::move(groups), components = std::move(components)]() mutable {
                apply(std::move(groups), std::move(components), run);
            },
            Qt::QueuedConnection);
    });
}

void StartupViewModel::showIfNeeded()
{
    if (m_scanning)
        return;
    // A negative age means the clock was set back. Without the second test such a scan would count
    // as fresh until the clock had caught up again.
    if (m_lastScan && m_lastScan->secsTo(now()) < qint64(freshnessSeconds) && m_lastScan->secsTo(now()) >= 0)
        return;
    scan();
}

void StartupViewModel::apply(QList<LaunchGroup> groups, QList<AppBackgroundComponent> components, quint64 run)
{
    // A scan that a newer one overtook shows an older state; the newer one publishes.
    if (run != m_scanRun)
        return;
    QStringList programs;
    qint64 itemCount = 0;
    for (const LaunchGroup& group : groups) {
        itemCount += group.items.size();
        for (const LaunchItem& item : group.items) {
            if (item.programPath)
                programs << *item.programPath;
        }
    }
    QList<AppBackgroundComponent> kept;
    for (const AppBackgroundComponent& component : components) {
        // A component whose program is already listed as a startup item is left out, so it does
        // not show up twice. The added slash makes the prefix end at a path separator: /A/Foo
        // covers /A/Foo/bin/x but not /A/Foobar/x.
        const bool isAnItemsProgram = std::any_of(programs.begin(), programs.end(), [&](const QString& program) {
            return program == component.path || program.startsWith(component.path + u'/');
        });
        if (!isAnItemsProgram)
            kept.append(component);
    }
    m_groups = std::move(groups);
    m_components = std::move(kept);
    m_scanning = false;
    m_lastScan = now();
    // Clamped to 0 for a clock that moved back during the scan. The start time belongs to the
    // newest run, since scan() overwrites it and older runs returned above.
    const qint64 durationMs = m_scanStartedAt ? std::max<qint64>(0, m_scanStartedAt->msecsTo(*m_lastScan)) : 0;
    record(DiagnosticLevel::Info, QStringLiteral("startup_items_scan_completed"),
           {{QStringLiteral("group_count"), QString::number(m_groups.size())},
            {QStringLiteral("item_count"), QString::number(itemCount)},
            {QStringLiteral("component_count"), QString::number(m_components.size())},
            {QStringLiteral("duration_ms"), QString::number(durationMs)}});
    m_scanStartedAt.reset();
    emit changed();
}

// ---- lists ----------------------------------------------------------------------------------

QList<LaunchItem> StartupViewModel::allItems() const
{
    // Takes the unfiltered groups, so a lookup by id also finds items of tabs that are not
    // selected.
    QList<LaunchItem> items;
    for (const LaunchGroup& group : m_groups)
        items += group.items;
    return items;
}

int StartupViewModel::count(BackgroundProjectTab tab) const
{
    // Components are stored apart from the groups and counted directly. The other tabs count items
    // rather than owners: one group with three services adds 3.
    if (tab == BackgroundProjectTab::extensions)
        return int(m_components.size());
    int n = 0;
    for (const LaunchItem& item : allItems()) {
        if (backgroundTab(item) == tab)
            ++n;
    }
    return n;
}

QList<LaunchGroup> StartupViewModel::visibleGroups() const
{
    QList<LaunchGroup> visible;
    if (m_selectedTab == BackgroundProjectTab::extensions)
        return visible;
    for (const LaunchGroup& group : m_groups) {
        // Keeps the owner's identity but starts without items. An owner with two services and one
        // residual appears on both tabs, with two items on one and one on the other; an owner with
        // nothing on the selected tab gets no row.
        LaunchGroup copy{group.id, group.name, group.appPath, {}};
        for (const LaunchItem& item : group.items) {
            if (backgroundTab(item) == m_selectedTab)
                copy.items.append(item);
        }
        if (!copy.items.isEmpty())
            visible.append(copy);
    }
    return visible;
}

// Covers the whole scan whatever tab is selected, so the result does not change with the view.
QList<LaunchItem> StartupViewModel::cleanableResiduals() const
{
    QList<LaunchItem> items;
    for (const LaunchItem& item : allItems()) {
        if (item.isCleanableResidual())
            items.append(item);
    }
    return items;
}

void StartupViewModel::setSelectedTab(BackgroundProjectTab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    emit changed();
}

void StartupViewModel::selectTab(const QString& title)
{
    // A title that names no tab leaves the selection as it is.
    if (const auto tab = tabFromTitle(title))
        setSelectedTab(*tab);
}

void StartupViewModel::toggleExpand(const QString& id)
{
    // remove() tells whether the id was present, so one call both tests and collapses. The ids are
    // kept apart from m_groups, so an owner that keeps its id stays expanded through a rescan.
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    emit changed();
}

// ---- switching ------------------------------------------------------------------------------

void StartupViewModel::setGroup(const LaunchGroup& group, bool enabled)
{
    // One change at a time: the mark stays until finishToggle() or finishResidualCleanup() clears
    // it.
    if (m_busyGroup)
        return;
    QList<LaunchItem> changes;
    for (const LaunchItem& item : group.manageableItems()) {
        // Items already in the wanted state are left out. Of three manageable items with one
        // enabled, switching on sends two.
        if (item.isEffectivelyEnabled() != enabled)
            changes.append(item);
    }
    // Has to return before the busy mark is set, because without a task no result would come to
    // clear it.
    if (changes.isEmpty())
        return;
    // Set on the same thread as the guard above and before the task is posted, so a second request
    // made meanwhile is turned away.
    m_busyGroup = group.id;
    record(DiagnosticLevel::Notice, QStringLiteral("startup_group_toggle_started"),
           {{QStringLiteral("enabled"), boolText(enabled)}, {QStringLiteral("item_count"), QString::number(changes.size())}});
    emit changed();
    startToggle(changes, enabled, group.name);
}

void StartupViewModel::setItem(const LaunchItem& item, bool enabled)
{
    // Refuses an item whose program is missing or that its own definition disables. The row's
    // "switchInteractive" depends on the busy state alone, so these cases have to be caught here
    // too.
    if (m_busyGroup || !item.programExists || item.disabledInPlist)
        return;
    if (item.isEffectivelyEnabled() == enabled)
        return;
    // Holds an item's id here, despite its name; the guards merely ask whether it is set.
    m_busyGroup = item.id;
    record(DiagnosticLevel::Notice, QStringLiteral("startup_item_toggle_started"), {{QStringLiteral("enabled"), boolText(enabled)}});
    emit changed();
    startToggle({item}, enabled, item.label);
}

void StartupViewModel::startToggle(const QList<LaunchItem>& items, bool enabled, const QString& name)
{
    environment();
    const QString prompt = enablePrompt(enabled);
    const auto setEnabled = m_services.setEnabled;
    // Items and texts are captured by value, so a scan that replaces m_groups in the meantime does
    // not disturb the running change.
    m_changePool.start([this, items, enabled, name, prompt, setEnabled, add = m_services.addActivity] {
        const LaunchItems::ToggleResult result = setEnabled(items, enabled, prompt);
        recordToggle(add, name, enabled, result);
        QMetaObject::invokeMethod(this, [this, enabled, result] { finishToggle(enabled, result); },
                                  Qt::QueuedConnection);
    });
}

void StartupViewModel::setGroupEnabled(const QString& groupId, bool enabled)
{
    // Searches the groups as the selected tab shows them, so the switch reaches the owner's items
    // on this tab and leaves its items on other tabs alone.
    for (const LaunchGroup& group : visibleGroups()) {
        if (group.id == groupId) {
            setGroup(group, enabled);
            return;
        }
    }
}

void StartupViewModel::setItemEnabled(const QString& itemId, bool enabled)
{
    // The loop runs over a copied list, so the item stays valid while handlers of changed() run
    // inside setItem().
    for (const LaunchItem& item : allItems()) {
        if (item.id == itemId) {
            setItem(item, enabled);
            return;
        }
    }
}

void StartupViewModel::finishToggle(bool enabled, const LaunchItems::ToggleResult& result)
{
    const qsizetype changedCount = result.changed.size();
    const qsizetype failedCount = result.failed.size();
    const qsizetype settingsCount = result.systemManaged.size();
    // Cleared before changed() is emitted below, so the rows filled on that signal have working
    // switches again.
    m_busyGroup.reset();
    m_offersSystemSettings = settingsCount > 0;
    // One message is chosen, in this order: items governed by the system settings, nothing
    // changed, a partial change. With 2 changed, 1 failed and 0 governed, the last case names 2
    // and 1; with 1 governed as well, the settings hint takes its place.
    if (settingsCount > 0 && enabled)
        m_errorMessage = LogText::make(QStringLiteral("该启动项还需要在系统设置中获得允许。完成后返回 Harrowlight 重新扫描即可更新状态。"));
    else if (settingsCount > 0)
        m_errorMessage = LogText::make(QStringLiteral("该启动项由 macOS 管理。请在系统设置中将它关闭，完成后返回 Harrowlight 重新扫描即可更新状态。"));
    else if (changedCount == 0)
        m_errorMessage = LogText::make(QStringLiteral("操作未完成，可能未授予管理员权限或系统限制了该项。"));
    else if (failedCount > 0)
        m_errorMessage = LogText::make(QStringLiteral("已更改 %lld 项；有 %lld 项未能更改。请检查管理员授权后重试。"),
                                       {QString::number(changedCount), QString::number(failedCount)});
    // Items left to the system settings count as incomplete in the log even when none failed.
    const bool incomplete = failedCount > 0 || settingsCount > 0;
    record(incomplete ? DiagnosticLevel::Error : DiagnosticLevel::Notice,
           incomplete ? QStringLiteral("startup_toggle_incomplete") : QStringLiteral("startup_toggle_completed"),
           {{QStringLiteral("enabled"), boolText(enabled)},
            {QStringLiteral("succeeded"), QString::number(changedCount)},
            {QStringLiteral("failed"), QString::number(failedCount)},
            {QStringLiteral("requires_system_settings"), QString::number(settingsCount)}});
    emit changed();
    // The real state is read again after a failure too, rather than derived from the result. This
    // also replaces a scan that began before the change.
    scan();
}

// ---- residuals ------------------------------------------------------------------------------

QStringList StartupViewModel::residualCleanupTargets(const QString& groupId) const
{
    QList<LaunchItem> offered;
    // An empty id asks for the residuals of all owners; a given id takes that owner's items as the
    // selected tab shows them. An id that is not visible gives an empty list.
    if (groupId.isEmpty()) {
        offered = cleanableResiduals();
    } else {
        for (const LaunchGroup& group : visibleGroups()) {
            if (group.id == groupId)
                offered = group.items;
        }
    }
    QStringList ids;
    for (const LaunchItem& item : offered) {
        // A single owner's items may include some that cannot be cleaned, so they are filtered
        // here. The list for an empty id has already passed this test and loses nothing.
        if (item.isCleanableResidual())
            ids << item.id;
    }
    return ids;
}

QString StartupViewModel::cleanupConfirmationMessage(int count) const
{
    // The number is handed over as text, although its placeholder is written %lld.
    return uiFormat(QStringLiteral("将永久删除 %lld 个失效的后台启动定义，不会删除用户文件。"), {QString::number(count)});
}

void StartupViewModel::cleanResidualIds(const QStringList& itemIds)
{
    QList<LaunchItem> items;
    // The ids are matched against the current list, so one that a scan has dropped since it was
    // offered is passed over. The order of itemIds is kept.
    const QList<LaunchItem> all = allItems();
    for (const QString& id : itemIds) {
        for (const LaunchItem& item : all) {
            if (item.id == id) {
                items.append(item);
                break;
            }
        }
    }
    cleanResiduals(items);
}

void StartupViewModel::cleanResiduals(const QList<LaunchItem>& items)
{
    if (m_busyGroup || m_cleaningResiduals)
        return;
    QList<LaunchItem> targets;
    for (const LaunchItem& item : items) {
        // Tested again at the moment of the call, because callers can pass items that were not
        // filtered, and an item may have changed since it was offered.
        if (item.isCleanableResidual())
            targets.append(item);
    }
    if (targets.isEmpty())
        return;
    m_cleaningResiduals = true;
    // The marker stands where a group's or item's id would, so the guards of setGroup() and
    // setItem() also block switching during a removal.
    m_busyGroup = QString::fromLatin1(residualBusyMarker);
    record(DiagnosticLevel::Notice, QStringLiteral("startup_residual_cleanup_started"),
           {{QStringLiteral("item_count"), QString::number(targets.size())}});
    emit changed();
    environment();
    const QString prompt = ui(QStringLiteral("Harrowlight 需要管理员权限，清理系统级启动项残留。"));
    const auto cleanup = m_services.cleanupResiduals;
    m_changePool.start([this, targets, prompt, cleanup, add = m_services.addActivity] {
        const LaunchItems::ResidualCleanupResult result = cleanup(targets, prompt);
        recordResidualCleanup(add, targets, result);
        QMetaObject::invokeMethod(this, [this, result] { finishResidualCleanup(result); },
                                  Qt::QueuedConnection);
    });
}

void StartupViewModel::finishResidualCleanup(const LaunchItems::ResidualCleanupResult& result)
{
    const qsizetype removed = result.cleaned.size();
    const qsizetype failed = result.failed.size();
    m_cleaningResiduals = false;
    m_busyGroup.reset();
    m_offersSystemSettings = false;
    // With 3 removed and 1 failed the message names both numbers; with 3 and 0 no message is set.
    // With nothing removed the general text is used, whatever the failed count is.
    if (removed > 0) {
        if (failed > 0)
            m_errorMessage = LogText::make(QStringLiteral("已清理 %lld 项；有 %lld 项未能清理。"),
                                           {QString::number(removed), QString::number(failed)});
    } else {
        m_errorMessage = LogText::make(QStringLiteral("残留项目未能清理，可能未授予管理员权限或项目状态已经变化。"));
    }
    // The level is the same for every outcome, so the two counts are what tells a failed removal
    // from a complete one.
    record(DiagnosticLevel::Notice, QStringLiteral("startup_residual_cleanup_completed"),
           {{QStringLiteral("succeeded"), QString::number(removed)}, {QStringLiteral("failed"), QString::number(failed)}});
    emit changed();
    scan();
}

// ---- alerts and hand-offs -------------------------------------------------------------------

void StartupViewModel::dismissError()
{
    // With nothing to dismiss, returning here spares the lists a needless refill.
    if (!m_errorMessage && !m_offersSystemSettings)
        return;
    m_errorMessage.reset();
    m_offersSystemSettings = false;
    emit changed();
}

void StartupViewModel::goToSystemSettings()
{
    m_errorMessage.reset();
    m_offersSystemSettings = false;
    // Set before the settings are opened, so that applicationBecameActive() finds it when the user
    // comes back. The message is already cleared by then.
    m_awaitingSystemSettingsRefresh = true;
    emit changed();
    m_services.openSystemSettings();
}

void StartupViewModel::applicationBecameActive()
{
    if (!m_awaitingSystemSettingsRefresh)
        return;
    // Cleared before the scan, so one visit to the settings leads to one scan and later
    // activations start none.
    m_awaitingSystemSettingsRefresh = false;
    emit changed();
    scan();
}

void StartupViewModel::reveal(const QString& itemId)
{
    // An id that a rescan has dropped matches nothing, and the call has no effect.
    for (const LaunchItem& item : allItems()) {
        if (item.id == itemId) {
            m_services.reveal(BackgroundRows::revealPath(item));
            return;
        }
    }
}

std::optional<QString> StartupViewModel::errorMessage() const
{
    if (!m_errorMessage)
        return std::nullopt;
    // The stored message is put into words at each read, so a change of language also reaches a
    // message that is already showing.
    return LogText::loc(*m_errorMessage);
}

// Unlike goToSystemSettings(), this leaves m_awaitingSystemSettingsRefresh as it is and so does
// not ask for a scan on return.
void StartupViewModel::openLoginItemSettings() { m_services.openSystemSettings(); }

// ---- what the screen draws ------------------------------------------------------------------

QVariantList StartupViewModel::tabList() const
{
    QVariantList tabs;
    for (const BackgroundProjectTab tab : allBackgroundProjectTabs) {
        // "title" remains the untranslated key, which selectTab() and help() expect back; "label"
        // is its text in the current language. Handing back the label instead would depend on the
        // language.
        tabs << QVariantMap{{QStringLiteral("title"), tabTitle(tab)},
                            {QStringLiteral("label"), ui(tabTitle(tab))},
                            {QStringLiteral("symbol"), BackgroundTabHelp::symbol(tab)},
                            {QStringLiteral("count"), count(tab)},
                            {QStringLiteral("selected"), tab == m_selectedTab},
                            {QStringLiteral("helpLabel"), uiFormat(QStringLiteral("了解“%@”"), {ui(tabTitle(tab))})}};
    }
    return tabs;
}

QStringList StartupViewModel::columnTitles() const
{
    QStringList titles;
    // The cases collect keys, and the loop at the end translates them together. Each tab gives
    // four titles, so the number of columns stays the same.
    switch (m_selectedTab) {
    case BackgroundProjectTab::startup:
        titles = {QStringLiteral("应用程序"), QStringLiteral("启动状态"), QStringLiteral("开机启动"), QStringLiteral("项目数")};
        break;
    case BackgroundProjectTab::services:
        // "运行状态" is also a leftover kind of the uninstaller, an app's saved state: the
        // column's running state has a key of its own.
        titles = {QStringLiteral("应用程序"), QStringLiteral("运行状态#running"), QStringLiteral("允许后台运行"),
                  QStringLiteral("项目数")};
        break;
    case BackgroundProjectTab::extensions:
        titles = {QStringLiteral("应用与扩展"), QStringLiteral("扩展类型"), QStringLiteral("管理方式"), QStringLiteral("操作")};
        break;
    case BackgroundProjectTab::residuals:
        titles = {QStringLiteral("应用程序"), QStringLiteral("异常原因"), QStringLiteral("当前状态"), QStringLiteral("操作")};
        break;
    }
    for (QString& t : titles)
        t = ui(t);
    return titles;
}

QVariantList StartupViewModel::rowList() const
{
    const BackgroundProjectTab tab = m_selectedTab;
    const bool residualTab = tab == BackgroundProjectTab::residuals;
    // One mark makes the switches of all rows inactive, not just those of the owner being changed,
    // because setGroup() and setItem() would refuse them anyway.
    const bool busy = m_busyGroup.has_value();
    QVariantList rows;
    for (const LaunchGroup& group : visibleGroups()) {
        // Badge, sections and summary are worked out from the filtered group, so they describe the
        // owner on this tab rather than as a whole.
        const BackgroundRows::Badge badge = BackgroundRows::badge(group, tab);
        const auto [foreground, background] = badgeColors(badge.tone);
        const bool showsHeaders = BackgroundRows::showsDeveloperHeaders(group);
        QVariantList sections;
        for (const BackgroundRows::DeveloperSection& section : BackgroundRows::detailSections(group)) {
            QVariantList items;
            for (const LaunchItem& item : section.items) {
                // Several start conditions read each in the interface's language.
                QStringList kinds = BackgroundRows::detailKinds(item, tab);
                for (QString& kind : kinds)
                    kind = ui(kind);
                // The two states without a usable switch carry an explaining text; for toggle the
                // text stays empty.
                const BackgroundRows::ItemControl control = BackgroundRows::itemControl(item, tab);
                QString controlText;
                if (control == BackgroundRows::ItemControl::cannotRun)
                    controlText = ui(QStringLiteral("不可运行"));
                else if (control == BackgroundRows::ItemControl::disabledByConfiguration)
                    controlText = ui(QStringLiteral("由配置禁用"));
                items << QVariantMap{{QStringLiteral("id"), item.id},
                                     {QStringLiteral("label"), item.label},
                                     {QStringLiteral("pathLine"), BackgroundRows::pathLine(item)},
                                     {QStringLiteral("dotOn"), item.isEffectivelyEnabled()},
                                     {QStringLiteral("kindText"), kinds.join(QStringLiteral(" · "))},
                                     {QStringLiteral("control"), controlName(control)},
                                     {QStringLiteral("controlText"), controlText},
                                     {QStringLiteral("switchOn"), item.isEffectivelyEnabled()},
                                     {QStringLiteral("switchInteractive"), !busy},
                                     {QStringLiteral("scopeText"), ui(BackgroundRows::scopeText(item.scope))}};
            }
            // The header flag is worked out once for the group, so its sections agree. A section
            // without a team identifier is labelled as another source and has an empty "teamText".
            sections << QVariantMap{
                {QStringLiteral("showsHeader"), showsHeaders},
                {QStringLiteral("developerText"), ui(section.teamID ? QStringLiteral("开发者") : QStringLiteral("其他来源"))},
                {QStringLiteral("teamText"),
                 section.teamID ? uiFormat(QStringLiteral("Team ID %@"), {*section.teamID}) : QString()},
                {QStringLiteral("items"), items}};
        }
        // With a team identifier the summary is shown as it stands; without one it is treated as a
        // key and looked up in the current language.
        const QString summary = BackgroundRows::ownerSummary(group, tab);
        // "id" is the key by which the list model merges: a group that keeps its id has its row
        // updated in place. The sections are filled in for collapsed rows too, so expanding
        // changes just the "expanded" value.
        rows << QVariantMap{
            {QStringLiteral("id"), group.id},
            {QStringLiteral("name"), ui(group.name)},
            {QStringLiteral("appPath"), group.appPath.value_or(QString())},
            {QStringLiteral("iconSymbol"), residualTab ? QStringLiteral("doc.badge.xmark") : QStringLiteral("questionmark.app.dashed")},
            {QStringLiteral("iconTint"), residualTab ? DS::Colors::ember() : DS::Colors::textMuted2()},
            {QStringLiteral("ownerSummary"), group.teamID() ? summary : ui(summary)},
            {QStringLiteral("badgeText"), ui(badge.text)},
            {QStringLiteral("badgeForeground"), foreground},
            {QStringLiteral("badgeBackground"), background},
            {QStringLiteral("residualTab"), residualTab},
            {QStringLiteral("switchOn"), group.anyEnabled()},
            {QStringLiteral("switchInteractive"), !busy && !group.manageableItems().isEmpty()},
            {QStringLiteral("countText"), uiFormat(QStringLiteral("%lld 项"), {QString::number(group.items.size())})},
            {QStringLiteral("showsCleanButton"), residualTab && BackgroundRows::hasCleanableResidual(group)},
            {QStringLiteral("expanded"), m_expanded.contains(group.id)},
            {QStringLiteral("sections"), sections}};
    }
    return rows;
}

QVariantList StartupViewModel::componentList() const
{
    QVariantList list;
    for (const AppBackgroundComponent& component : m_components) {
        // Here too "id" is the merge key. Names are passed through unchanged, while kind and
        // explanation are keys that get translated.
        list << QVariantMap{{QStringLiteral("id"), component.id},
                            {QStringLiteral("name"), component.name},
                            {QStringLiteral("ownerName"), component.ownerName},
                            {QStringLiteral("ownerPath"), component.ownerPath},
                            {QStringLiteral("kind"), ui(component.kind)},
                            {QStringLiteral("subtitle"), component.ownerName + QStringLiteral(" · ") + ui(component.explanation)}};
    }
    return list;
}

bool StartupViewModel::showsScanningIndicator() const
{
    // Meant for a scan with nothing to show yet; during a rescan the existing entries stay on
    // display instead.
    return m_scanning && allItems().isEmpty() && m_components.isEmpty();
}

QString StartupViewModel::emptyText() const
{
    switch (m_selectedTab) {
    case BackgroundProjectTab::startup: return ui(QStringLiteral("没有发现第三方开机启动项目"));
    case BackgroundProjectTab::services: return ui(QStringLiteral("没有发现第三方后台服务"));
    case BackgroundProjectTab::extensions: return ui(QStringLiteral("没有发现 App 扩展"));
    case BackgroundProjectTab::residuals: return ui(QStringLiteral("没有发现无主残留项目"));
    }
    return {};
}

QString StartupViewModel::emptySymbol() const { return BackgroundTabHelp::symbol(m_selectedTab); }

bool StartupViewModel::showsCleanAll() const
{
    // Asks for residuals that can be cleaned, not for residuals as such, so the tab can have rows
    // while this is false.
    return m_selectedTab == BackgroundProjectTab::residuals && !cleanableResiduals().isEmpty();
}

QVariantMap StartupViewModel::help(const QString& title) const
{
    // Expects the untranslated title from tabList(); a title that names no tab yields an empty
    // map.
    const auto tab = tabFromTitle(title);
    if (!tab)
        return {};
    QVariantList sections;
    for (const BackgroundTabHelp::Section& section : BackgroundTabHelp::sections(*tab)) {
        QStringList bullets;
        for (const QString& bullet : section.bullets)
            bullets << ui(bullet);
        sections << QVariantMap{{QStringLiteral("title"), ui(section.title)}, {QStringLiteral("bullets"), bullets}};
    }
    return {{QStringLiteral("symbol"), BackgroundTabHelp::symbol(*tab)},
            {QStringLiteral("title"), ui(title)},
            {QStringLiteral("sections"), sections}};
}

}  // namespace hl
