// Scans, ticks, search, and the clean with its prompt, record and message.
#include "PrivacyViewModel.h"

#include "BrowserIcon.h"
#include "PrivacyRowModel.h"
#include "PrivacyTempCopy.h"

#include "core/DiagnosticLog.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace hl {
namespace {

void record(DiagnosticLevel level, const QString& event, const DiagnosticMetadata& metadata = {})
{
    DiagnosticLog::record(level, DiagnosticCategory::Privacy, event, metadata);
}

// Milliseconds from `start` to `now` as text: 1.25 seconds apart gives "1250". A missing start
// gives "0", and so does a clock set back in between, which would otherwise yield a negative
// duration.
QString durationSince(const std::optional<QDateTime>& start, const QDateTime& now)
{
    return QString::number(start ? std::max<qint64>(0, start->msecsTo(now)) : 0);
}

qint64 recordCount(const QList<PrivacyBrowserGroup>& groups)
{
    qint64 count = 0;
    for (const PrivacyBrowserGroup& browser : groups)
        for (const PrivacyKindGroup& kind : browser.kinds)
            count += kind.records.size();
    return count;
}

// The separator goes through ui() like the rest of the message text, whereas writeActivity joins
// its names with the raw separator.
QString joinedNames(const QList<Browser>& browsers)
{
    QStringList names;
    for (Browser browser : browsers)
        names << Browsers::displayName(browser);
    return names.join(ui(QStringLiteral("、")));
}

// The activity record of a clean that removed something. No paths: what the user erased must
// not be kept for 30 days in the history of what was erased.
void writeActivity(ActivityStore& store, const PrivacyClean::Outcome& outcome)
{
    const QString count = QString::number(outcome.cleanedCount());
    QStringList names;
    for (auto it = outcome.cleaned.constBegin(); it != outcome.cleaned.constEnd(); ++it)
        names << Browsers::displayName(it.key());
    // Sorted, so that the wording depends on the names alone and not on the order in which the
    // container yields its keys.
    std::sort(names.begin(), names.end());
    store.add(ActivityType::Delete, LogText::make(QStringLiteral("清理浏览器隐私数据 %@ 项"), {count}),
              LogText::make(QStringLiteral("%@ · 共 %@ 条记录"), {names.join(QStringLiteral("、")), count}),
              LogText::make(QStringLiteral("已彻底删除")), {});
}

}  // namespace

PrivacyViewModel::PrivacyViewModel(PrivacyServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Parented to the view model, so Qt deletes the row model with it; the destructor has no
    // delete of its own.
    m_rows = new PrivacyRowModel(*this, this);
    // Utility work: it must not take the machine from what the user is doing.
    m_pool.setMaxThreadCount(4);
    m_pool.setThreadPriority(QThread::LowPriority);
}

PrivacyViewModel::~PrivacyViewModel()
{
    // Two flags end background work early: this one answers the `stop` hook given out by
    // environment(), the other is read by the scan loop between providers.
    m_stopping->store(true);
    if (m_scanCancel)
        m_scanCancel->store(true);
    // The jobs capture `this` to post their results, so none may still run when the members go.
    // Results already posted but not yet delivered are dropped by Qt along with the object.
    m_pool.waitForDone();
}

QObject* PrivacyViewModel::rowsObject() const { return m_rows; }

QDateTime PrivacyViewModel::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTime();
}

PrivacyClean::Providers PrivacyViewModel::makeProviders() const
{
    // An injected factory replaces the whole set, and the copy options below are then not used.
    // Both the scan and the clean call this anew, so neither shares provider objects with an
    // earlier job through this class.
    if (m_services.providers)
        return m_services.providers();
    PrivacyTempCopy::Options copies;
    copies.home = m_services.home;
    copies.temporaryRoot = m_services.temporaryRoot;
    return PrivacyClean::makeProviders(m_services.home, m_services.locations, copies);
}

BrowserRunning::Environment PrivacyViewModel::environment() const
{
    BrowserRunning::Environment environment;
    environment.locations = m_services.locations.isEmpty() ? platform::BrowserLocations::table(m_services.home)
                                                           : m_services.locations;
    environment.sources = m_services.runningSources;
    // The hook holds the shared flag rather than `this`, because the environment is copied into
    // worker jobs and must be usable without touching the view model.
    const std::shared_ptr<std::atomic<bool>> stopping = m_stopping;
    environment.stop = [stopping] { return stopping->load(); };
    return environment;
}

QStringList PrivacyViewModel::runningPromptNames() const
{
    QStringList names;
    if (m_runningPrompt)
        for (Browser browser : *m_runningPrompt)
            names << Browsers::displayName(browser);
    return names;
}

void PrivacyViewModel::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
}

void PrivacyViewModel::setCleaning(bool cleaning)
{
    if (m_cleaning == cleaning)
        return;
    m_cleaning = cleaning;
    emit cleaningChanged();
}

void PrivacyViewModel::setSelection(PrivacySelection selection)
{
    // Callers change a copy and pass it here. Changing m_selection in place first would make the
    // two sets equal, and neither the rows nor the signal would report the change.
    if (selection.ids == m_selection.ids)
        return;
    m_selection = std::move(selection);
    m_rows->selectionChanged();
    emit selectionChanged();
}

void PrivacyViewModel::setRunningPrompt(std::optional<QList<Browser>> prompt)
{
    if (prompt == m_runningPrompt)
        return;
    m_runningPrompt = std::move(prompt);
    emit runningPromptChanged();
}

// Builds the text anew on each call from the stored summary. With 3 cleaned, 1 failed and one
// browser skipped, three sentences are joined: the cleaned count, the failed count, then the
// skipped name. The flags, not the counts, decide which sentences appear.
std::optional<QString> PrivacyViewModel::resultMessage() const
{
    if (!m_resultMessage)
        return std::nullopt;
    const CleanSummary& summary = *m_resultMessage;
    QString message = !summary.cleanedAny ? ui(QStringLiteral("未清理任何项。"))
                                          : uiFormat(QStringLiteral("已清理 %lld 项。"), {QString::number(summary.cleaned)});
    if (summary.failedAny)
        message += uiFormat(QStringLiteral("有 %lld 项清理失败，请关闭相关浏览器后重试。"), {QString::number(summary.failed)});
    if (!summary.skipped.isEmpty())
        message += uiFormat(QStringLiteral("已跳过 %@（未能退出）。"), {joinedNames(summary.skipped)});
    return message;
}

void PrivacyViewModel::setResultMessage(std::optional<CleanSummary> message)
{
    if (message == m_resultMessage)
        return;
    m_resultMessage = std::move(message);
    emit resultMessageChanged();
}

// Must follow each change of m_groups or m_searchText. The group toggles look their rows up in
// m_shown, so a stale tree would tick records that are no longer the ones displayed. The filter
// runs before the rebuild so the rows are laid out from the new tree.
void PrivacyViewModel::refreshShown()
{
    m_shown = PrivacySelection::filter(m_groups, m_searchText);
    m_rows->rebuild();
}

void PrivacyViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    // The ticks are left alone: a ticked record hidden by the search stays ticked, and a clean
    // still includes it, since that works on m_groups.
    m_searchText = text;
    refreshShown();
    emit searchTextChanged();
}

void PrivacyViewModel::startIfNeeded()
{
    if (m_scanning || m_cleaning)
        return;
    // A scan that found nothing does not count as fresh, so coming back to an empty page scans
    // again however recent the last one was.
    if (m_lastScan && m_lastScan->secsTo(now()) < freshnessSeconds && !m_groups.isEmpty())
        return;
    rescan();
}

// Replaces a scan under way instead of waiting for it, but refuses during a clean, whose finish
// prunes the very tree that would be emptied here.
void PrivacyViewModel::rescan()
{
    if (m_cleaning)
        return;
    if (m_scanCancel)
        m_scanCancel->store(true);
    // A new flag, not the old one reset: the superseded job still holds the old one and would
    // carry on if it went back to false.
    m_scanCancel = std::make_shared<std::atomic<bool>>(false);
    // The flag alone cannot recall a result already queued. If run 4 has posted its result when
    // run 5 starts, finish() sees 4 against 5 and discards it.
    const int run = ++m_scanRun;

    m_groups.clear();
    m_unreadableBrowserCount = 0;
    refreshShown();
    emit groupsChanged();
    // Ticks do not outlive the tree they were made in; the user starts from none after every
    // rescan.
    setSelection({});
    setScanning(true);
    m_scanStartedAt = now();

    const PrivacyClean::Providers providers = makeProviders();
    record(DiagnosticLevel::Info, QStringLiteral("privacy_scan_started"),
           {{QStringLiteral("provider_count"), QString::number(providers.size())}});

    // Everything the job needs is copied here on the calling thread, so the worker reads no
    // members while the main thread may be changing them.
    const std::shared_ptr<std::atomic<bool>> cancelled = m_scanCancel;
    const QString temporaryRoot = m_services.temporaryRoot;
    const QList<platform::BrowserLocations::Location> locations = environment().locations;
    const QStringList applicationFolders = m_services.applicationFolders;
    m_pool.start([this, providers, cancelled, run, temporaryRoot, locations, applicationFolders] {
        // Copies a crash left behind go before new ones are made.
        PrivacyTempCopy::removeStale(temporaryRoot);
        ScanResult result;
        for (const auto& provider : providers) {
            // Looked at between providers, so a provider already scanning runs to its end first.
            // Returning without a result leaves the scanning state to the newer run, which lowers
            // it when it finishes.
            if (cancelled->load())
                return;
            const Fallible<QList<PrivacyKindGroup>> kinds = provider->scan();
            if (!kinds.ok()) {
                DiagnosticMetadata metadata{{QStringLiteral("browser"), Browsers::rawValue(provider->browser())}};
                addErrorMetadata(metadata, kinds.error().domain, kinds.error().code, kinds.error().message);
                record(DiagnosticLevel::Error, QStringLiteral("privacy_provider_scan_failed"), metadata);
                // One unreadable browser is counted and logged, and the others are still listed.
                ++result.unreadable;
                continue;
            }
            // Readable but without records: neither listed nor counted as unreadable.
            if (kinds.value().isEmpty())
                continue;
            result.groups << PrivacyBrowserGroup{provider->browser(), kinds.value()};
            result.iconPaths.insert(provider->browser(),
                                    BrowserIcon::path(provider->browser(), locations, applicationFolders));
        }
        if (cancelled->load())
            return;
        // Queued to the view model's own thread, where the tree and its signals are handled; the
        // result travels by value.
        QMetaObject::invokeMethod(this, [this, result, run] { finish(result, run); }, Qt::QueuedConnection);
    });
}

void PrivacyViewModel::finish(const ScanResult& result, int run)
{
    if (run != m_scanRun)
        return;
    m_groups = result.groups;
    m_unreadableBrowserCount = result.unreadable;
    m_iconPaths = result.iconPaths;
    m_lastScan = now();
    // Every browser found starts expanded, even one collapsed before the rescan, while kinds keep
    // their state. This comes before refreshShown() so that the rebuilt rows already see it.
    for (const PrivacyBrowserGroup& group : std::as_const(m_groups))
        m_expandedBrowsers.insert(group.id());
    refreshShown();
    setScanning(false);
    emit groupsChanged();
    emit expansionChanged();
    record(DiagnosticLevel::Info, QStringLiteral("privacy_scan_completed"),
           {{QStringLiteral("browser_count"), QString::number(m_groups.size())},
            {QStringLiteral("record_count"), QString::number(recordCount(m_groups))},
            {QStringLiteral("duration_ms"), durationSince(m_scanStartedAt, now())}});
    m_scanStartedAt.reset();
    emit scanFinished();
}

void PrivacyViewModel::toggleRecord(const PrivacyRecord& record)
{
    toggleRecord(record.id());
}

void PrivacyViewModel::toggleRecord(const QString& recordId)
{
    PrivacySelection next = m_selection;
    // remove() answers whether the id was there, so one call both unticks a ticked record and
    // tells that an unticked one must be added.
    if (!next.ids.remove(recordId))
        next.ids.insert(recordId);
    setSelection(std::move(next));
}

void PrivacyViewModel::toggleKind(const QString& kindId)
{
    // Searched in the narrowed tree: if a kind has 10 records and the search leaves 3, the toggle
    // touches those 3. An id that is not shown changes nothing.
    for (const PrivacyBrowserGroup& browser : std::as_const(m_shown))
        for (const PrivacyKindGroup& kind : browser.kinds)
            if (kind.id() == kindId) {
                PrivacySelection next = m_selection;
                next.toggleKind(kind);
                setSelection(std::move(next));
                return;
            }
}

void PrivacyViewModel::toggleBrowser(const QString& browserId)
{
    for (const PrivacyBrowserGroup& browser : std::as_const(m_shown))
        if (browser.id() == browserId) {
            PrivacySelection next = m_selection;
            next.toggleBrowser(browser);
            setSelection(std::move(next));
            return;
        }
}

void PrivacyViewModel::toggleBrowserExpanded(const QString& browserId)
{
    if (!m_expandedBrowsers.remove(browserId))
        m_expandedBrowsers.insert(browserId);
    // Expansion does not affect the filter, so the rows are laid out again without narrowing the
    // tree anew.
    m_rows->rebuild();
    emit expansionChanged();
}

void PrivacyViewModel::toggleKindExpanded(const QString& kindId)
{
    if (!m_expandedKinds.remove(kindId))
        m_expandedKinds.insert(kindId);
    m_rows->rebuild();
    emit expansionChanged();
}

// First half of a clean: finds which owners of ticked records are running. If none is, the clean
// goes straight on; otherwise it stops at the prompt, to be resumed by quitAndClean() or dropped
// by cancelRunningPrompt().
void PrivacyViewModel::requestClean()
{
    if (m_cleaning)
        return;
    const QList<Browser> owners = m_selection.browsersWithSelection(m_groups);
    if (owners.isEmpty())
        return;
    // Raised before the process check, so a second request or a rescan is turned away while the
    // answer is pending.
    setCleaning(true);
    const BrowserRunning::Environment env = environment();
    const QSet<Browser> among(owners.begin(), owners.end());
    // Reading the process list can take a moment on a busy machine: not on the main thread.
    m_pool.start([this, env, among] {
        const QList<Browser> running = BrowserRunning::running(among, env);
        QMetaObject::invokeMethod(
            this,
            [this, running] {
                if (!running.isEmpty()) {
                    // Lowered while the prompt waits, since quitAndClean() refuses to run as long
                    // as cleaning is set.
                    setCleaning(false);
                    setRunningPrompt(running);
                    return;
                }
                performClean({});
            },
            Qt::QueuedConnection);
    });
}

void PrivacyViewModel::quitAndClean()
{
    if (m_cleaning)
        return;
    // Taken before the prompt is cleared, which would lose the list. Without a prompt it is empty
    // and no browser is asked to quit first.
    const QList<Browser> quitFirst = m_runningPrompt.value_or(QList<Browser>());
    setRunningPrompt(std::nullopt);
    setCleaning(true);
    performClean(quitFirst);
}

void PrivacyViewModel::cancelRunningPrompt() { setRunningPrompt(std::nullopt); }

void PrivacyViewModel::clearResultMessage() { setResultMessage(std::nullopt); }

// Expects cleaning to be set already; it is lowered here when there is nothing to do, otherwise in
// finishClean(). The ticks are read now, so changes made while the prompt was open count.
void PrivacyViewModel::performClean(const QList<Browser>& quitFirst)
{
    const QList<PrivacyRecord> records = m_selection.selectedRecords(m_groups);
    if (records.isEmpty()) {
        setCleaning(false);
        return;
    }
    m_cleanStartedAt = now();
    QSet<Browser> browsers;
    for (const PrivacyRecord& r : records)
        browsers.insert(r.browser);
    record(DiagnosticLevel::Notice, QStringLiteral("privacy_cleanup_started"),
           {{QStringLiteral("selected_record_count"), QString::number(records.size())},
            {QStringLiteral("browser_count"), QString::number(browsers.size())},
            {QStringLiteral("quit_first_count"), QString::number(quitFirst.size())}});

    PrivacyClean::Request request;
    request.quitFirst = quitFirst;
    request.records = records;
    request.providers = makeProviders();
    request.environment = environment();
    request.quitTimeout = m_services.quitTimeout;
    request.serviceTimeout = m_services.serviceTimeout;
    // The job shares ownership of the store, so it can write its record without going through the
    // view model.
    const std::shared_ptr<ActivityStore> activity = m_services.activity;
    m_pool.start([this, request, activity] {
        const PrivacyClean::Outcome outcome = PrivacyClean::run(request);
        // Written here, on the worker, so that a clean cut short by the program's end still
        // leaves its record.
        if (activity && !outcome.cleaned.isEmpty())
            writeActivity(*activity, outcome);
        QMetaObject::invokeMethod(this, [this, outcome] { finishClean(outcome); }, Qt::QueuedConnection);
    });
}

void PrivacyViewModel::finishClean(const PrivacyClean::Outcome& outcome)
{
    // The tree is pruned by id instead of scanned again, so records that failed or belong to a
    // skipped browser stay listed.
    QSet<QString> gone;
    for (const PrivacyRecord& r : outcome.cleanedRecords())
        gone.insert(r.id());
    if (!gone.isEmpty()) {
        for (PrivacyBrowserGroup& browser : m_groups) {
            for (PrivacyKindGroup& kind : browser.kinds)
                kind.records.removeIf([&gone](const PrivacyRecord& r) { return gone.contains(r.id()); });
            // Emptied from the inside out: when a browser's only kind loses its last record, the
            // kind goes here and the browser just below.
            browser.kinds.removeIf([](const PrivacyKindGroup& kind) { return kind.records.isEmpty(); });
        }
        m_groups.removeIf([](const PrivacyBrowserGroup& browser) { return browser.kinds.isEmpty(); });
    }
    // The selection goes before the tree is laid out again, so no row asks for a tick of a
    // record that is gone.
    m_selection = {};
    refreshShown();
    // Emitted by hand because the selection was assigned directly, past setSelection(); the
    // rebuild has already refreshed the rows.
    emit selectionChanged();
    emit groupsChanged();

    const std::int64_t cleaned = outcome.cleanedCount();
    const std::int64_t failed = outcome.failedCount();
    setResultMessage(CleanSummary{cleaned, failed, !outcome.cleaned.isEmpty(), !outcome.failed.isEmpty(), outcome.skipped});

    // A single failure or skipped browser makes the whole clean incomplete in the log, even if
    // other records were removed.
    const bool incomplete = !outcome.skipped.isEmpty() || !outcome.failed.isEmpty();
    record(incomplete ? DiagnosticLevel::Error : DiagnosticLevel::Notice,
           incomplete ? QStringLiteral("privacy_cleanup_incomplete") : QStringLiteral("privacy_cleanup_completed"),
           {{QStringLiteral("cleaned_count"), QString::number(cleaned)},
            {QStringLiteral("failed_count"), QString::number(failed)},
            {QStringLiteral("skipped_browser_count"), QString::number(outcome.skipped.size())},
            {QStringLiteral("duration_ms"), durationSince(m_cleanStartedAt, now())}});
    m_cleanStartedAt.reset();
    // Lowered after the tree and message are settled, so a handler of the signals above cannot
    // start a rescan or another clean midway.
    setCleaning(false);
    emit cleanFinished();
}

}  // namespace hl
