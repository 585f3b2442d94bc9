// The state behind the security screen: when a scan of the launch items is due, the scan on a
// worker with only the newest run's result taken, the warning about folders that could not be
// read, the overview's risk count, and the confirmed removal of one risk with its records.
// Lives on the main thread; the app state keeps one.
#pragma once

#include "SecurityRemoval.h"
#include "SecurityScanner.h"
#include "core/ActivityStore.h"
#include "core/DiagnosticLog.h"
#include "core/DistributionCapabilities.h"
#include "rules/ThreatSignatures.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QThreadPool>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace hl {

class LocalizationManager;

// Everything the view model needs of the rest of the program; each unset member has a default.
struct SecurityServices {
    using ScanResult = SecurityScanner::ScanResult;
    using RemovalResult = SecurityScanner::RemovalResult;
    using Scan = std::function<ScanResult(const std::vector<ThreatSignature>&, const std::optional<QList<PersistenceFolder>>&)>;
    using Remove = std::function<RemovalResult(const RiskItem&, bool removeProgram, const QString& adminPrompt)>;
    using ScopedScan = std::function<ScanResult(const std::function<ScanResult(const QStringList& roots)>&)>;

    // Where the items are and what removes them (default: the machine's own).
    std::optional<RemovalEnvironment> environment;
    std::function<QDateTime()> now;                          // default: the clock
    std::function<PersistedSignatures()> currentSignatures;  // default: SignatureStore::current
    // The edition's flags; default: the app state's, else the direct edition's.
    std::function<DistributionCapabilities()> capabilities;
    std::function<bool()> hasResolvedHomeScanFolder;  // default: AuthorizedScanScope
    ScopedScan withAuthorizedRoots;                   // default: AuthorizedScanScope::withResolvedRootsSync
    Scan scan;                                        // default: SecurityScanner::scanDetailed in the environment
    Remove remove;                                    // default: SecurityScanner::removeStartupItem in the environment
    std::function<void(std::optional<qint64>)> setRiskCount;  // default: the app state's
    // The activity history, taken once when a removal starts; default: the app state's.
    std::function<ActivityStore*()> activity;
    std::function<bool()> chooseHomeFolder;  // default: the app state's chooser centre
    std::function<void(DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&)> record;
};

class SecurityViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app state")
    // [{url, name, displayPath, category, grave, label, programPath, arguments, hasArguments}]
    Q_PROPERTY(QVariantList risks READ riskList NOTIFY changed)
    Q_PROPERTY(int riskCount READ riskCount NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    // Empty when there is none; lines joined with "\n".
    Q_PROPERTY(QString removalError READ removalErrorText NOTIFY changed)
    Q_PROPERTY(QString scanWarning READ scanWarningText NOTIFY changed)
    Q_PROPERTY(bool needsAuthorization READ needsAuthorization NOTIFY changed)
    Q_PROPERTY(bool scopeLimited READ scopeLimited NOTIFY changed)
    Q_PROPERTY(bool canRemediate READ canRemediate NOTIFY changed)
public:
    inline static constexpr qint64 freshnessSeconds = 600;

    explicit SecurityViewModel(SecurityServices services = {}, QObject* parent = nullptr);
    ~SecurityViewModel() override;

    const QList<RiskItem>& risks() const { return m_risks; }
    int riskCount() const { return int(m_risks.size()); }
    bool scanning() const { return m_scanning; }
    std::optional<QString> removalError() const;
    std::optional<QString> scanWarning() const;
    bool needsAuthorization() const { return m_needsAuthorization; }
    bool scopeLimited() const { return m_scopeLimited; }
    bool canRemediate() const;
    std::optional<QDateTime> lastScan() const { return m_lastScan; }
    qint64 signatureVersion() const { return m_signatureVersion; }
    QVariantList riskList() const;
    QString removalErrorText() const { return removalError().value_or(QString()); }
    QString scanWarningText() const { return scanWarning().value_or(QString()); }

    // Each time the screen is shown: scans unless a scan or removal runs or the last result is
    // younger than 600 s.
    Q_INVOKABLE void startIfNeeded();
    // A new scan now, in place of any running one.
    Q_INVOKABLE void scan();
    // Removes one risk (the item, and its program when asked and allowed); one at a time.
    void remediate(const RiskItem& risk, bool removeProgram);
    Q_INVOKABLE void remediate(const QString& url, bool removeProgram);
    // The program removing this risk may delete, judged now; empty when there is none.
    Q_INVOKABLE QString removableProgramPath(const QString& url) const;
    Q_INVOKABLE void clearRemovalError();
    // The authorization prompt: the home folder chosen, then a scan.
    Q_INVOKABLE void authorizeHomeAndScan();

    // The name a risk is shown and recorded by, in the manager's language.
    static QString localizedName(const RiskItem& risk, const LocalizationManager& manager);
    // The text before the first CJK ideograph, trimmed; none when that is empty.
    static std::optional<QString> familyName(const QString& name);
    static const QHash<QString, QString>& familyFallbacks();
    // The interface text (Chinese, a lookup key) of a pack's category; an unknown one as stored.
    static QString categoryText(const QString& category);

signals:
    void changed();

private:
    void applyResults(const SecurityScanner::ScanResult& result, const QUuid& scanID, bool scopeLimited);
    void finishRemoval(const SecurityScanner::RemovalResult& result);
    void reloadSignaturesIfNeeded();
    void stopScanTask();
    DistributionCapabilities capabilities() const;
    const RiskItem* riskAt(const QString& url) const;
    void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                const DiagnosticMetadata& metadata = {}) const;

    SecurityServices m_services;
    RemovalEnvironment m_environment;
    QThreadPool m_pool;
    QList<RiskItem> m_risks;
    bool m_scanning = false;
    // Kept untranslated (the keys; the warning as LogText stores it) and looked up when read,
    // so a language switch while they are shown shows them in the new language.
    std::optional<QStringList> m_removalError;
    std::optional<QString> m_scanWarning;
    bool m_needsAuthorization = false;
    bool m_scopeLimited = false;
    std::shared_ptr<const std::vector<ThreatSignature>> m_signatures;
    qint64 m_signatureVersion = 0;
    std::optional<QDateTime> m_lastScan;
    std::optional<QDateTime> m_scanStartedAt;
    std::shared_ptr<std::atomic<bool>> m_scanCancel;
    QUuid m_scanID = QUuid::createUuid();
};

}  // namespace hl
