// The edition of this build and the feature flags it switches on; fixed for the whole run.
#pragma once

#include <QString>
#include <QVariantMap>

namespace hl {

enum class DistributionChannel { direct, appStore };

enum class AppRemovalStrategy { permanent, trash };

enum class ResidualCleanupScope { none, authorizedUserLibrary, full };

QString channelRawValue(DistributionChannel channel);
QString removalStrategyName(AppRemovalStrategy strategy);
QString residualScopeName(ResidualCleanupScope scope);

struct DistributionCapabilities {
    bool usesInAppUpdater = true;
    bool hasFullDiskFeatures = true;
    bool supportsLoginItem = true;
    bool requiresAuthorizedScanFolders = false;
    bool supportsAppRemoval = true;
    AppRemovalStrategy appRemovalStrategy = AppRemovalStrategy::permanent;
    ResidualCleanupScope residualCleanupScope = ResidualCleanupScope::full;
    bool supportsSecurityScanning = true;
    bool supportsThreatRemediation = true;
    bool supportsBrowserPrivacyCleanup = true;
    bool supportsThirdPartyStartupManagement = true;
    bool supportsSystemDataAnalysis = true;
    bool supportsDiskMap = true;
    bool supportsPerformanceDiagnostics = true;
    bool supportsAccessDiagnostics = true;
    bool supportsDeveloperToolCleanup = true;

    // The direct edition, which is what this build ships.
    static DistributionCapabilities direct() { return {}; }
    // Every feature switched off (authorized folders required, Trash removal, no leftover
    // search): the most limited edition, for exercising the gates.
    static DistributionCapabilities nothing();

    // True when at least one of the six flags behind the advanced hub is on
    // (threat remediation is not one of them: it only matters inside the security screen).
    bool offersAdvancedTools() const;

    // The flags by field name, for the views.
    QVariantMap toVariantMap() const;

    bool operator==(const DistributionCapabilities&) const = default;
};

}  // namespace hl
