/*
 * Runs the launch item scans and confirmed removals on pool workers and holds on the main thread
 * the state the interface reads. A scan hands copies of its inputs to a worker, whose result comes
 * back as a queued call and is taken only if its run ID is still the current one. A removal uses
 * the same busy flag as a scan, writes its history and log records on the worker, then returns to
 * the main thread, where success leads straight into a new scan. Messages are stored as keys and
 * translated when read.
 */
#include "SecurityViewModel.h"

#include "access/AuthorizedScanScope.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "core/TextEscape.h"
#include "core/UserPaths.h"
#include "services/LocalizationManager.h"
#include "services/LogText.h"
#include "shell/AppState.h"

#include <QTextBoundaryFinder>
#include <QThread>

#include <algorithm>

namespace hl {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Covers three ranges, for example U+6728 (木) in the second. Kana and full-width punctuation lie
// outside them and do not count.
bool isCjkIdeograph(char32_t code)
{
    return (code >= 0x3400 && code <= 0x4DBF) || (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF);
}

// The texts of a removal's records, taken in the interface language when the removal starts.
struct RecordTexts {
    QString name;
    QString category;
    QString displayPath;
    // Both service texts are prepared up front, because which one applies is known only once the
    // removal has returned on the worker.
    QString serviceStopped;
    QString serviceRunning;
};

// Written by the worker right after the removal returned, so a quit before the main thread
// takes the result keeps the records of what went.
void writeRecords(ActivityStore* store, const RecordTexts& texts, const SecurityScanner::RemovalResult& result)
{
    // An item that is still in place leaves no history record, whatever happened to its service.
    if (!store || !result.plistRemoved)
        return;
    // The sentences are stored as untranslated keys with their arguments, while the arguments
    // themselves are already in the language of the moment the removal started.
    store->add(ActivityType::Delete, LogText::make(QStringLiteral("移除可疑启动项「%@」"), {texts.name}),
               LogText::make(QStringLiteral("%@ · %@ · %@"),
                             {texts.category, texts.displayPath, result.stopped ? texts.serviceStopped : texts.serviceRunning}),
               QStringLiteral("启动项已彻底删除"));
    // A set programRemoved holding false still gets a record, marked as a failed deletion; only an
    // unset one is passed over.
    if (result.programRemoved && result.programPath)
        // The program's path is the detail itself, with no key: a separator in it would cut it
        // when shown and a line break would break the row, so both are written out as in an
        // argument.
        store->add(ActivityType::Delete, LogText::make(QStringLiteral("处置关联可执行文件「%@」"), {texts.name}),
                   TextEscape::controls(QString(*result.programPath).replace(LogText::sep, QChar(QChar::ReplacementCharacter))),
                   *result.programRemoved ? QStringLiteral("已彻底删除") : QStringLiteral("删除失败"));
}

}  // namespace

// Fills in the services the caller left unset, so the rest of the class can call them without
// checking. The order matters: the environment comes first because the default scan and removal
// capture parts of it, and the signatures are loaded last through a service that may just have
// been defaulted.
SecurityViewModel::SecurityViewModel(SecurityServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    SecurityServices& s = m_services;
    m_environment = s.environment ? *s.environment : defaultRemovalEnvironment();
    if (!s.now)
        s.now = [] { return QDateTime::currentDateTime(); };
    if (!s.currentSignatures)
        s.currentSignatures = [] { return SignatureStore::current(); };
    // The app state is looked up on each call, not captured here, so the fallback to the direct
    // edition applies only while there is none.
    if (!s.capabilities)
        s.capabilities = [] {
            const AppState* state = AppState::shared();
            return state ? state->capabilities() : DistributionCapabilities::direct();
        };
    if (!s.hasResolvedHomeScanFolder)
        s.hasResolvedHomeScanFolder = [] { return AuthorizedScanScope::hasResolvedHomeScanFolder(); };
    if (!s.withAuthorizedRoots)
        s.withAuthorizedRoots = [](const std::function<SecurityScanner::ScanResult(const QStringList&)>& body) {
            return AuthorizedScanScope::withResolvedRootsSync(body);
        };
    // The lambda owns its copy of the locations, so a worker can run it without reading this
    // object.
    if (!s.scan)
        s.scan = [locations = m_environment.locations](const std::vector<ThreatSignature>& signatures,
                                                       const std::optional<QList<PersistenceFolder>>& folders) {
            return SecurityScanner::scanDetailed(signatures, folders, locations);
        };
    if (!s.remove)
        s.remove = [environment = m_environment](const RiskItem& risk, bool removeProgram, const QString& prompt) {
            return SecurityScanner::removeStartupItem(risk, removeProgram, prompt, environment);
        };
    if (!s.setRiskCount)
        s.setRiskCount = [](std::optional<qint64> count) {
            if (AppState* state = AppState::shared())
                state->setRiskCount(count);
        };
    if (!s.activity)
        s.activity = []() -> ActivityStore* {
            AppState* state = AppState::shared();
            return state ? &state->activity() : nullptr;
        };
    if (!s.chooseHomeFolder)
        s.chooseHomeFolder = [] {
            const AppState* state = AppState::shared();
            return state && state->scanDirectoryAccess() && state->scanDirectoryAccess()->chooseHomeFolder();
        };
    if (!s.record)
        s.record = [](DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                      const DiagnosticMetadata& metadata) { DiagnosticLog::record(level, category, event, metadata); };

    // One scan and one removal at a time.
    m_pool.setMaxThreadCount(2);
    // The version is kept beside the pack because reloadSignaturesIfNeeded() compares against it
    // before each scan that goes ahead.
    const PersistedSignatures pack = s.currentSignatures();
    m_signatures = std::make_shared<const std::vector<ThreatSignature>>(pack.signatures);
    m_signatureVersion = pack.version;
}

SecurityViewModel::~SecurityViewModel()
{
    // The workers report to this object and write through what they took at their start: they
    // end before it goes. A scan runs to its end (it is quick); a removal is never cut inside
    // its script, and has written its records by the time it ends.
    stopScanTask();
    // Blocks until the workers are done, while the members still exist. Calls they have already
    // queued for this object are dropped by Qt when it is destroyed, so no result arrives late.
    m_pool.waitForDone();
}

void SecurityViewModel::record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                               const DiagnosticMetadata& metadata) const
{
    m_services.record(level, category, event, metadata);
}

DistributionCapabilities SecurityViewModel::capabilities() const
{
    // Not cached: a scan and a removal each ask again when they start.
    return m_services.capabilities();
}

bool SecurityViewModel::canRemediate() const
{
    return capabilities().supportsThreatRemediation;
}

// The pointer goes into m_risks and is valid only until that list is next replaced or cleared.
// Copy the risk before anything that may start or finish a scan. Null means the URL is not in the
// current list.
const RiskItem* SecurityViewModel::riskAt(const QString& url) const
{
    const auto it = std::find_if(m_risks.begin(), m_risks.end(), [&url](const RiskItem& r) { return r.url == url; });
    return it == m_risks.end() ? nullptr : &*it;
}

QVariantList SecurityViewModel::riskList() const
{
    const LocalizationManager& language = LocalizationManager::shared();
    QVariantList out;
    for (const RiskItem& risk : m_risks) {
        // A missing label or program path becomes an invalid QVariant, which keeps it apart from
        // an empty string. hasArguments is needed beside the joined text: a single empty argument
        // joins to "" and yet counts as an argument.
        out << QVariantMap{
            {QStringLiteral("url"), risk.url},
            {QStringLiteral("name"), localizedName(risk, language)},
            {QStringLiteral("displayPath"), UserPaths::abbreviated(risk.url)},
            {QStringLiteral("category"), language.localized(categoryText(risk.category))},
            {QStringLiteral("grave"), risk.isGrave()},
            {QStringLiteral("label"), risk.label ? QVariant(*risk.label) : QVariant()},
            {QStringLiteral("programPath"), risk.programPath ? QVariant(*risk.programPath) : QVariant()},
            {QStringLiteral("arguments"), risk.arguments.join(u' ')},
            {QStringLiteral("hasArguments"), !risk.arguments.isEmpty()},
        };
    }
    return out;
}

QString SecurityViewModel::removableProgramPath(const QString& url) const
{
    const RiskItem* risk = riskAt(url);
    if (!risk)
        return {};
    // Uses the protected roots of this object's environment, the same environment the default
    // removal is given, so an injected one governs both.
    return risk->removableProgramURL(m_environment.protectedRoots).value_or(QString());
}

void SecurityViewModel::clearRemovalError()
{
    if (!m_removalError)
        return;
    m_removalError.reset();
    emit changed();
}

void SecurityViewModel::authorizeHomeAndScan()
{
    // When no folder is chosen nothing changes: no scan starts and the current results stay.
    if (m_services.chooseHomeFolder())
        scan();
}

void SecurityViewModel::startIfNeeded()
{
    // The flag is also set during a removal, so showing the screen then does not start a scan
    // beside it.
    if (m_scanning)
        return;
    if (m_lastScan) {
        // With a last scan at 12:00:00, a visit at 12:09:59 gives 599 s and returns, while one at
        // 12:10:00 gives 600 s and scans. m_lastScan is set only when results are applied, so a
        // superseded run does not count as fresh.
        const QDateTime now = m_services.now();
        // A last scan dated after now (the clock was set back) is no reason to wait.
        if (*m_lastScan <= now && m_lastScan->secsTo(now) < freshnessSeconds)
            return;
    }
    scan();
}

// Does not interrupt a running scan. It raises the flag the worker reads once its scan has
// returned, which makes it discard the result.
void SecurityViewModel::stopScanTask()
{
    if (m_scanCancel)
        m_scanCancel->store(true);
    // Only this object's reference is dropped; the worker holds its own, so the flag outlives this
    // call.
    m_scanCancel.reset();
}

void SecurityViewModel::reloadSignaturesIfNeeded()
{
    const PersistedSignatures pack = m_services.currentSignatures();
    // The version alone decides: a different pack under the same version is not taken.
    if (pack.version == m_signatureVersion)
        return;
    // A new vector replaces the old one instead of changing it, because a worker still scanning
    // shares the old pack and keeps it alive until it ends.
    m_signatures = std::make_shared<const std::vector<ThreatSignature>>(pack.signatures);
    m_signatureVersion = pack.version;
    record(DiagnosticLevel::Info, DiagnosticCategory::Rules, QStringLiteral("security_signatures_reloaded"),
           {{QStringLiteral("version"), QString::number(pack.version)},
            {QStringLiteral("signature_count"), QString::number(m_signatures->size())}});
}

void SecurityViewModel::scan()
{
    const DistributionCapabilities flags = capabilities();
    if (flags.requiresAuthorizedScanFolders && !m_services.hasResolvedHomeScanFolder()) {
        // Without a usable home folder no worker starts. The old run is cancelled and the ID
        // changed first, so a late result cannot refill the list that is cleared here.
        stopScanTask();
        m_scanID = QUuid::createUuid();
        m_risks.clear();
        m_scanning = false;
        m_needsAuthorization = true;
        m_scopeLimited = true;
        m_scanWarning.reset();
        emit changed();
        return;
    }
    stopScanTask();
    // The cancel flag alone is not enough: a worker may have passed its check and queued its
    // result already. The new ID makes applyResults() reject that one.
    m_scanID = QUuid::createUuid();
    reloadSignaturesIfNeeded();
    const bool limited = flags.requiresAuthorizedScanFolders;
    // m_risks is left alone, so the previous findings stay visible during the scan, while the flag
    // keeps remediate() from acting on them.
    m_scanning = true;
    m_needsAuthorization = false;
    m_scopeLimited = limited;
    m_scanStartedAt = m_services.now();
    record(DiagnosticLevel::Info, DiagnosticCategory::Security, QStringLiteral("security_scan_started"),
           {{QStringLiteral("signature_version"), QString::number(m_signatureVersion)},
            {QStringLiteral("signature_count"), QString::number(m_signatures->size())}});
    emit changed();

    // Each run gets its own flag. Resetting a shared one would revive the run that was just
    // cancelled.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_scanCancel = cancelled;
    const QUuid id = m_scanID;
    const auto signatures = m_signatures;
    // The worker gets copies of the service functions and of the folder list, so it reads no
    // member while the main thread changes them.
    const SecurityServices::Scan scanner = m_services.scan;
    const SecurityServices::ScopedScan scoped = m_services.withAuthorizedRoots;
    const QList<PersistenceFolder> folders = m_environment.locations.persistenceFolders();
    m_pool.start([this, cancelled, id, signatures, scanner, scoped, folders, limited] {
        QThread::currentThread()->setPriority(QThread::LowPriority);
        SecurityScanner::ScanResult result;
        // A limited scan runs inside the callback that receives the authorized roots, and only on
        // the folders within them. If none lies within, the list is empty and nothing is scanned,
        // whereas the nullopt of the other branch stands for all the environment's folders.
        if (limited)
            result = scoped([&](const QStringList& roots) {
                return scanner(*signatures, SecurityScanner::authorizedPersistenceDirectories(roots, folders));
            });
        else
            result = scanner(*signatures, std::nullopt);
        if (cancelled->load())
            return;
        // Queued with this object as its context, so applyResults() runs on the object's thread
        // and members are changed there only.
        QMetaObject::invokeMethod(
            this, [this, result, id, limited] { applyResults(result, id, limited); }, Qt::QueuedConnection);
    });
}

void SecurityViewModel::applyResults(const SecurityScanner::ScanResult& result, const QUuid& scanID, bool scopeLimited)
{
    // Returns before touching any state: the busy flag, start time and cancel flag by now belong
    // to the newer run.
    if (scanID != m_scanID)
        return;
    const QDateTime now = m_services.now();
    m_scanCancel.reset();
    m_risks = result.risks;
    m_scanning = false;
    m_scopeLimited = scopeLimited;
    m_lastScan = now;
    m_services.setRiskCount(qint64(m_risks.size()));
    const qint64 unreadable = result.unreadableDirectories.size();
    // A complete scan clears an earlier warning. Otherwise the wording follows the scope of this
    // run: a limited one advises authorizing again, a full one checking full disk access.
    if (unreadable == 0)
        m_scanWarning.reset();
    else
        m_scanWarning = LogText::make(scopeLimited ? QStringLiteral("%lld 个已授权位置无法读取，检测结果可能不完整。请重新授权后再试。")
                                                   : QStringLiteral("%lld 个扫描位置无法读取，检测结果可能不完整。请确认完整磁盘访问权限后重新检测。"),
                                      {QString::number(unreadable)});
    // If the clock was set back during the scan, the difference is negative, say -5000 ms, and 0
    // is logged. A missing start time also gives 0.
    const QDateTime started = m_scanStartedAt.value_or(now);
    record(DiagnosticLevel::Info, DiagnosticCategory::Security, QStringLiteral("security_scan_completed"),
           {{QStringLiteral("risk_count"), QString::number(m_risks.size())},
            {QStringLiteral("unreadable_count"), QString::number(unreadable)},
            {QStringLiteral("duration_ms"), QString::number(std::max<qint64>(0, started.msecsTo(now)))}});
    m_scanStartedAt.reset();
    emit changed();
}

void SecurityViewModel::remediate(const QString& url, bool removeProgram)
{
    // Passes a copy, because the overload emits changed() and a handler could cause m_risks to be
    // replaced while the risk is still in use. A URL no longer listed does nothing.
    if (const RiskItem* risk = riskAt(url))
        remediate(RiskItem(*risk), removeProgram);
}

void SecurityViewModel::remediate(const RiskItem& risk, bool removeProgram)
{
    // Refuses silently while a scan or another removal is under way, and checks the capability
    // again instead of relying on the interface to hide the action.
    if (m_scanning || !capabilities().supportsThreatRemediation)
        return;
    // Set before the signal and the worker start, so a second request arriving in between is
    // turned away.
    m_scanning = true;
    record(DiagnosticLevel::Notice, DiagnosticCategory::Security, QStringLiteral("security_remediation_started"),
           {{QStringLiteral("signature_id"), risk.signatureID}, {QStringLiteral("remove_program"), flag(removeProgram)}});
    emit changed();

    // All translation happens here on the main thread; the worker receives finished strings.
    const LocalizationManager& language = LocalizationManager::shared();
    const QString prompt = language.localized(QStringLiteral("Harrowlight 需要管理员权限，停止并删除检测到的系统级启动项。"));
    const RecordTexts texts{localizedName(risk, language), language.localized(categoryText(risk.category)),
                            UserPaths::abbreviated(risk.url),
                            language.localized(QStringLiteral("服务已停止")),
                            language.localized(QStringLiteral("服务仍在运行"))};
    ActivityStore* store = m_services.activity();
    const SecurityServices::Remove remove = m_services.remove;
    const auto log = m_services.record;
    m_pool.start([this, risk, removeProgram, prompt, texts, store, remove, log] {
        const SecurityScanner::RemovalResult result = remove(risk, removeProgram, prompt);
        writeRecords(store, texts, result);
        if (result.plistRemoved) {
            // Three outcomes are logged: an unset programRemoved as "not_requested", otherwise
            // "true" or "false".
            const QString program = !result.programRemoved ? QStringLiteral("not_requested") : flag(*result.programRemoved);
            log(DiagnosticLevel::Notice, DiagnosticCategory::Security, QStringLiteral("security_remediation_completed"),
                {{QStringLiteral("signature_id"), risk.signatureID},
                 {QStringLiteral("startup_deleted"), QStringLiteral("true")},
                 {QStringLiteral("stop_succeeded"), flag(result.stopped)},
                 {QStringLiteral("program_deleted"), program}});
        } else {
            log(DiagnosticLevel::Error, DiagnosticCategory::Security, QStringLiteral("security_remediation_failed"),
                {{QStringLiteral("signature_id"), risk.signatureID},
                 {QStringLiteral("startup_deleted"), QStringLiteral("false")},
                 {QStringLiteral("stop_succeeded"), flag(result.stopped)}});
        }
        // Posted after the records are written, so the scan that follows a successful removal
        // finds them already in the history.
        QMetaObject::invokeMethod(this, [this, result] { finishRemoval(result); }, Qt::QueuedConnection);
    });
}

void SecurityViewModel::finishRemoval(const SecurityScanner::RemovalResult& result)
{
    // The item is still there, so the list stays as it is and the busy flag is released, which
    // lets the user try again. No new scan is started.
    if (!result.plistRemoved) {
        m_scanning = false;
        m_removalError = QStringList{QStringLiteral("未能移除该启动项。操作可能被取消，或系统权限不足。")};
        emit changed();
        return;
    }
    // Both messages can apply to one removal. They survive the scan started below, since neither
    // scan() nor applyResults() touches m_removalError.
    QStringList messages;
    if (!result.stopped)
        messages << QStringLiteral("启动项已移除，但相关服务仍在运行。建议重新启动 Mac 后再次检测。");
    // An unset optional does not equal false, so a removal that left the program out adds no
    // message.
    if (result.programRemoved == false)
        messages << QStringLiteral("启动项已移除，但关联可执行文件删除失败。");
    if (messages.isEmpty())
        m_removalError.reset();
    else
        m_removalError = messages;
    emit changed();
    // Scanning stays on from the removal into the new scan.
    scan();
}

std::optional<QString> SecurityViewModel::removalError() const
{
    if (!m_removalError)
        return std::nullopt;
    QStringList lines;
    // Translated line by line, as the stored entries are separate lookup keys and their joined
    // text would match none.
    for (const QString& key : *m_removalError)
        lines << ui(key);
    return lines.join(u'\n');
}

std::optional<QString> SecurityViewModel::scanWarning() const
{
    if (!m_scanWarning)
        return std::nullopt;
    return LogText::loc(*m_scanWarning);
}

// "Foo 木马" is cut at index 4 and trimmed to "Foo"; "木马 Foo" is cut at 0 and gives none. A name
// without an ideograph is returned whole, trimmed.
std::optional<QString> SecurityViewModel::familyName(const QString& name)
{
    // Character by character: one whose scalars include an ideograph ends the family.
    qsizetype end = name.size();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    // toNextBoundary() returns -1 past the last character, which ends the loop. Start always
    // trails next by one character, so an ideograph cuts the name before its whole cluster.
    for (qsizetype next = characters.toNextBoundary(); next > 0; start = next, next = characters.toNextBoundary()) {
        const QList<uint> scalars = QStringView(name).mid(start, next - start).toUcs4();
        if (std::any_of(scalars.begin(), scalars.end(), [](uint code) { return isCjkIdeograph(char32_t(code)); })) {
            end = start;
            break;
        }
    }
    const QString family = name.left(end).trimmed();
    if (family.isEmpty())
        return std::nullopt;
    return family;
}

QString SecurityViewModel::categoryText(const QString& category)
{
    // The categories a signature pack names, as the interface says them; a category a newer
    // pack brings is shown as the pack writes it.
    static const QHash<QString, QString> names{
        {QStringLiteral("adware"), QStringLiteral("广告软件")},
        {QStringLiteral("potentially unwanted"), QStringLiteral("潜在不需要的程序")},
        {QStringLiteral("trojan"), QStringLiteral("木马程序")},
        {QStringLiteral("backdoor"), QStringLiteral("后门程序")},
    };
    // Only the lookup is normalized: " Trojan " finds the "trojan" entry, but an unknown category
    // comes back with its own case and spaces.
    return names.value(category.trimmed().toLower(), category);
}

// Keyed by signature ID, for signatures whose name yields no family of its own.
const QHash<QString, QString>& SecurityViewModel::familyFallbacks()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("script-stealer-mdworker"), QStringLiteral("System Update Impersonator")}};
    return table;
}

// Tries the most specific text first: the pack's own name in Simplified Chinese, then its
// translation, then a name built from family and category.
QString SecurityViewModel::localizedName(const RiskItem& risk, const LocalizationManager& manager)
{
    if (manager.effectiveCode() == QLatin1String("zh-Hans"))
        return risk.name;
    // Getting the same text back is taken to mean there is no translation.
    const QString translated = manager.localized(risk.name);
    if (translated != risk.name)
        return translated;
    // The family comes from the name, else from the fallback table, else from the signature ID.
    // With the name "木马", the ID "sig-7" and the category "trojan", the first two give nothing, so
    // the result is "sig-7 · " followed by the translated category.
    QString family = familyName(risk.name).value_or(familyFallbacks().value(risk.signatureID));
    if (family.isEmpty())
        family = risk.signatureID;
    return family + QStringLiteral(" \u00B7 ") + manager.localized(categoryText(risk.category));
}

}  // namespace hl
