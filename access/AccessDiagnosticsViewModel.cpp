/*
 * Runs the access checks on a private thread pool and turns their outcome into the sorted lists,
 * counts and flags that the interface reads. The constructor fills every empty callable service,
 * so the other methods call them without testing; only the updater may stay null. rescan() gathers
 * the input on the calling thread, gives it to a worker and publishes from the watcher's finished
 * handler. m_run marks the one check whose result is still wanted. Screen visibility and
 * application activation decide when checks start or stop.
 */
#include "AccessDiagnosticsViewModel.h"

#include "FullDiskAccess.h"
#include "core/Bundle.h"
#include "services/InterfaceNumbers.h"
#include "services/LocalizationManager.h"
#include "services/LoginItem.h"
#include "platform/Reveal.h"
#include "rules/UpdaterController.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace hl {

namespace {

// Every map carries the same nine keys: an absent action or action title becomes an empty string.
// The action text is the raw value that perform(const QString&) turns back into an action.
QVariantMap toMap(const AccessDiagnosticItem& item)
{
    return {
        {QStringLiteral("kind"), rawValue(item.kind)},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("symbol"), item.symbol},
        {QStringLiteral("status"), rawValue(item.status)},
        {QStringLiteral("summary"), item.summary},
        {QStringLiteral("impact"), item.impact},
        {QStringLiteral("details"), item.details},
        {QStringLiteral("action"), item.action ? rawValue(*item.action) : QString()},
        {QStringLiteral("actionTitle"), item.actionTitle.value_or(QString())},
    };
}

// Values for maps(), which takes a plain int because this enum is visible only in this file.
enum Filter { allItems, attentionOnly, othersOnly };

}  // namespace

AccessDiagnosticsViewModel::AccessDiagnosticsViewModel(AccessDiagnosticsServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    if (!m_services.capabilities)
        m_services.capabilities = [] { return AccessDiagnosticCapabilities{}; };
    if (!m_services.authorizedFolderCount)
        m_services.authorizedFolderCount = [] { return 0; };
    if (!m_services.goToSettings)
        m_services.goToSettings = [] {};
    if (!m_services.chooseRecommendedScanFolders)
        m_services.chooseRecommendedScanFolders = [] {};
    if (!m_services.openFullDiskSettings)
        m_services.openFullDiskSettings = [] { FullDiskAccess::openSystemSettings(); };
    if (!m_services.openLoginItemSettings)
        m_services.openLoginItemSettings = [] { LoginItem::openSystemSettings(); };
    if (!m_services.reveal)
        m_services.reveal = [](const QString& path) { platform::Reveal::reveal(path); };
    if (!m_services.openUrl)
        m_services.openUrl = [](const QUrl&) { return false; };
    // The parent of the contents directory: for "/Applications/X.app/Contents" this gives
    // "/Applications/X.app".
    if (!m_services.bundlePath)
        m_services.bundlePath = [] { return QFileInfo(Bundle::contentsDirectory()).absolutePath(); };
    if (!m_services.bundleIdentifier)
        m_services.bundleIdentifier = [] { return Bundle::infoValue(QStringLiteral("CFBundleIdentifier")).toString(); };
    // The default environment is built inside the lambda, so that happens on the worker thread and
    // anew for each check.
    if (!m_services.scan) {
        m_services.scan = [](const AccessDiagnosticsProvider::Input& input, const std::atomic<bool>& cancelled) {
            return AccessDiagnosticsProvider::scan(input, AccessDiagnosticsProvider::defaultEnvironment(), cancelled);
        };
    }
    if (!m_services.now)
        m_services.now = [] { return QDateTime::currentDateTimeUtc(); };
    // A superseded check may still be finishing while its successor runs.
    m_pool.setMaxThreadCount(4);
    // With no application object, or only a QCoreApplication, nothing is connected and
    // applicationBecameActive() has to be called directly.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    }
}

AccessDiagnosticsViewModel::~AccessDiagnosticsViewModel()
{
    // Only the current run needs the flag here: rescan() and cancel() set it on a run before they
    // let go of it.
    if (m_run)
        m_run->cancelled = true;
    // The jobs use the services held here: they end (their request cut short) before these go.
    m_pool.waitForDone();
}

QString AccessDiagnosticsViewModel::lastScanTime() const
{
    if (!m_lastScan)
        return {};
    return InterfaceNumbers::shortTime(m_lastScan->toLocalTime().time(), LocalizationManager::shared().effectiveCode());
}

// This count and attentionCount() test the status separately, so nothing here makes the two add up
// to itemCount().
int AccessDiagnosticsViewModel::normalCount() const
{
    return int(std::count_if(m_items.begin(), m_items.end(),
                             [](const AccessDiagnosticItem& i) { return i.status == AccessDiagnosticStatus::normal; }));
}

int AccessDiagnosticsViewModel::attentionCount() const
{
    return int(std::count_if(m_items.begin(), m_items.end(),
                             [](const AccessDiagnosticItem& i) { return needsAttention(i.status); }));
}

// The attention and others filters are exact opposites, so each item appears in one of the two
// lists, and both keep the order of m_items.
QVariantList AccessDiagnosticsViewModel::maps(int filter) const
{
    QVariantList out;
    for (const AccessDiagnosticItem& item : m_items) {
        const bool attention = needsAttention(item.status);
        if ((filter == attentionOnly && !attention) || (filter == othersOnly && attention))
            continue;
        out << toMap(item);
    }
    return out;
}

QVariantList AccessDiagnosticsViewModel::itemMaps() const { return maps(allItems); }
QVariantList AccessDiagnosticsViewModel::attentionItemMaps() const { return maps(attentionOnly); }
QVariantList AccessDiagnosticsViewModel::otherItemMaps() const { return maps(othersOnly); }

bool AccessDiagnosticsViewModel::hasFreshResult() const
{
    if (!m_lastScan)
        return false;
    // The limit itself is already stale: with 600 seconds, an age of 599999 ms is fresh and 600000
    // ms is not.
    const qint64 age = m_lastScan->msecsTo(m_services.now());
    return age >= 0 && age < qint64(freshnessSeconds) * 1000;
}

void AccessDiagnosticsViewModel::sortForDisplay(std::vector<AccessDiagnosticItem>& items)
{
    // Within a group the integer value of the kind decides, so reordering the enumerators of that
    // type reorders the screen.
    std::stable_sort(items.begin(), items.end(), [](const AccessDiagnosticItem& a, const AccessDiagnosticItem& b) {
        const bool aa = needsAttention(a.status);
        const bool ba = needsAttention(b.status);
        if (aa != ba)
            return aa;
        return int(a.kind) < int(b.kind);
    });
}

std::optional<AutomaticUpdateReadiness> AccessDiagnosticsViewModel::readiness(const AccessDiagnosticCapabilities& capabilities) const
{
    // The updater is a QPointer, so it also reads as null once the updater has been destroyed. No
    // value means there is no readiness to report.
    if (!capabilities.usesInAppUpdater || !m_services.updater)
        return std::nullopt;
    // Asked before canCheckForUpdates(), so an updater that has not started reports initializing
    // and not notReady.
    if (!m_services.updater->updaterStarted())
        return AutomaticUpdateReadiness::initializing;
    return m_services.updater->canCheckForUpdates() ? AutomaticUpdateReadiness::ready : AutomaticUpdateReadiness::notReady;
}

void AccessDiagnosticsViewModel::rescan()
{
    // This only asks the old job to stop. It may go on for a while, but the handler below drops
    // its result.
    if (m_run)
        m_run->cancelled = true;
    // When a check is being replaced the flag is already true, so no signal goes out and the
    // interface sees one unbroken check.
    setScanning(true);

    AccessDiagnosticsProvider::Input input;
    // These services are called here and not in the job, so the worker sees fixed values.
    input.capabilities = m_services.capabilities();
    input.authorizedFolderCount = m_services.authorizedFolderCount();
    input.automaticUpdateReadiness = readiness(input.capabilities);

    // Shared by m_run, the job and the finished handler, so the flag outlives whichever of them
    // lets go first.
    auto run = std::make_shared<Run>();
    m_run = run;
    // Each check has its own watcher, connected before setFuture() so that a quick finish cannot
    // be missed.
    auto* watcher = new QFutureWatcher<AccessDiagnosticResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        // Only the latest check that was not stopped may publish.
        if (run != m_run || run->cancelled)
            return;
        // Scanning ends last, so whoever reacts to scanningChanged, the checking placeholder
        // included, already finds the new items and time.
        AccessDiagnosticResult result = watcher->result();
        sortForDisplay(result.items);
        m_items = std::move(result.items);
        emit itemsChanged();
        m_lastScan = result.checkedAt;
        emit lastScanChanged();
        setScanning(false);
    });
    // The job captures copies and therefore reads no member of this object while it runs.
    const AccessDiagnosticsServices::Scan scan = m_services.scan;
    watcher->setFuture(QtConcurrent::run(&m_pool, [scan, input, run] { return scan(input, run->cancelled); }));
}

void AccessDiagnosticsViewModel::cancel()
{
    // Letting go of m_run also makes the finished handler fail its identity test. Scanning is
    // reported as over at once, without waiting for the worker.
    if (m_run) {
        m_run->cancelled = true;
        m_run.reset();
    }
    setScanning(false);
}

void AccessDiagnosticsViewModel::perform(const QString& action)
{
    if (const auto known = accessDiagnosticActionFromRawValue(action))
        perform(*known);
}

void AccessDiagnosticsViewModel::perform(AccessDiagnosticAction action)
{
    switch (action) {
    case AccessDiagnosticAction::fullDiskSettings:
        m_services.openFullDiskSettings();
        break;
    case AccessDiagnosticAction::folderAuthorization:
        // With at least one grant the settings screen is the place to manage it. With none, the
        // chooser runs first and the new check then counts whatever was granted, even if that is
        // still nothing.
        if (m_services.authorizedFolderCount() > 0) {
            m_services.goToSettings();
        } else {
            m_services.chooseRecommendedScanFolders();
            rescan();
        }
        break;
    case AccessDiagnosticAction::notificationSettings:
        openNotificationSettings();
        break;
    case AccessDiagnosticAction::loginItemSettings:
        m_services.openLoginItemSettings();
        break;
    case AccessDiagnosticAction::revealRunningCopy:
        m_services.reveal(m_services.bundlePath());
        break;
    }
}

void AccessDiagnosticsViewModel::openNotificationSettings()
{
    // The program's own page is tried first. Strict parsing makes the address invalid if the
    // identifier contains characters not allowed there, and the general page is used instead.
    const QUrl own(QStringLiteral("x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=") +
                       m_services.bundleIdentifier(),
                   QUrl::StrictMode);
    if (own.isValid() && m_services.openUrl(own))
        return;
    const QUrl general(QStringLiteral("x-apple.systempreferences:com.apple.preference.notifications"), QUrl::StrictMode);
    if (general.isValid())
        m_services.openUrl(general);
}

void AccessDiagnosticsViewModel::screenShown()
{
    // Set before the early return, because applicationBecameActive() needs it even when no check
    // starts now.
    m_screenShown = true;
    if (m_scanning || hasFreshResult())
        return;
    rescan();
}

void AccessDiagnosticsViewModel::screenHidden()
{
    m_screenShown = false;
    if (m_scanning)
        cancel();
}

void AccessDiagnosticsViewModel::applicationBecameActive()
{
    // Freshness is not asked: a permission may have changed while another program was in front.
    // Without a first result nothing starts here, so activation does not restart the initial
    // check.
    if (m_screenShown && m_lastScan)
        rescan();
}

void AccessDiagnosticsViewModel::setScanning(bool scanning)
{
    // Signals only real changes, which lets callers set the state without looking at it first.
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
}

}  // namespace hl
