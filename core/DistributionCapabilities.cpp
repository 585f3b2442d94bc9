// Names of the edition types and the view-facing form of the flags.
#include "core/DistributionCapabilities.h"

namespace hl {

// Turns the edition enums into fixed strings and the capability flags into one map for the views.
// toVariantMap sends its two enum fields through removalStrategyName and residualScopeName, so the
// map carries text for them and plain booleans for the rest. The functions share no state and may
// be called in any order.
QString channelRawValue(DistributionChannel channel)
{
    return channel == DistributionChannel::direct ? QStringLiteral("direct") : QStringLiteral("appStore");
}

// Any value but permanent reads "trash", so a third strategy would need a branch of its own.
QString removalStrategyName(AppRemovalStrategy strategy)
{
    return strategy == AppRemovalStrategy::permanent ? QStringLiteral("permanent") : QStringLiteral("trash");
}

QString residualScopeName(ResidualCleanupScope scope)
{
    switch (scope) {
    case ResidualCleanupScope::none:
        return QStringLiteral("none");
    case ResidualCleanupScope::authorizedUserLibrary:
        return QStringLiteral("authorizedUserLibrary");
    case ResidualCleanupScope::full:
        // Leaves the switch for the return below, which also answers for a value outside the
        // enumerators. Without a default label, compilers can warn when a new scope is not
        // handled.
        break;
    }
    return QStringLiteral("full");
}

DistributionCapabilities DistributionCapabilities::nothing()
{
    // Starts with the direct edition's defaults, nearly all on, so a flag added to the struct but
    // not set below would keep its default here.
    DistributionCapabilities c;
    c.usesInAppUpdater = false;
    c.hasFullDiskFeatures = false;
    c.supportsLoginItem = false;
    // A restriction rather than a feature, hence true in the most limited edition.
    c.requiresAuthorizedScanFolders = true;
    c.supportsAppRemoval = false;
    c.appRemovalStrategy = AppRemovalStrategy::trash;
    c.residualCleanupScope = ResidualCleanupScope::none;
    c.supportsSecurityScanning = false;
    c.supportsThreatRemediation = false;
    c.supportsBrowserPrivacyCleanup = false;
    c.supportsThirdPartyStartupManagement = false;
    c.supportsSystemDataAnalysis = false;
    c.supportsDiskMap = false;
    c.supportsPerformanceDiagnostics = false;
    c.supportsAccessDiagnostics = false;
    c.supportsDeveloperToolCleanup = false;
    return c;
}

bool DistributionCapabilities::offersAdvancedTools() const
{
    // With nothing() as the base, turning on supportsDiskMap alone gives true;
    // supportsAccessDiagnostics or supportsDeveloperToolCleanup alone still gives false.
    return supportsSecurityScanning || supportsBrowserPrivacyCleanup || supportsThirdPartyStartupManagement
        || supportsSystemDataAnalysis || supportsDiskMap || supportsPerformanceDiagnostics;
}

QVariantMap DistributionCapabilities::toVariantMap() const
{
    // The keys are separate literals: renaming a field leaves its key unchanged, and a new field
    // stays out of the map until added here.
    return {
        {QStringLiteral("usesInAppUpdater"), usesInAppUpdater},
        {QStringLiteral("hasFullDiskFeatures"), hasFullDiskFeatures},
        {QStringLiteral("supportsLoginItem"), supportsLoginItem},
        {QStringLiteral("requiresAuthorizedScanFolders"), requiresAuthorizedScanFolders},
        {QStringLiteral("supportsAppRemoval"), supportsAppRemoval},
        {QStringLiteral("appRemovalStrategy"), removalStrategyName(appRemovalStrategy)},
        {QStringLiteral("residualCleanupScope"), residualScopeName(residualCleanupScope)},
        {QStringLiteral("supportsSecurityScanning"), supportsSecurityScanning},
        {QStringLiteral("supportsThreatRemediation"), supportsThreatRemediation},
        {QStringLiteral("supportsBrowserPrivacyCleanup"), supportsBrowserPrivacyCleanup},
        {QStringLiteral("supportsThirdPartyStartupManagement"), supportsThirdPartyStartupManagement},
        {QStringLiteral("supportsSystemDataAnalysis"), supportsSystemDataAnalysis},
        {QStringLiteral("supportsDiskMap"), supportsDiskMap},
        {QStringLiteral("supportsPerformanceDiagnostics"), supportsPerformanceDiagnostics},
        {QStringLiteral("supportsAccessDiagnostics"), supportsAccessDiagnostics},
        {QStringLiteral("supportsDeveloperToolCleanup"), supportsDeveloperToolCleanup},
    };
}

}  // namespace hl
