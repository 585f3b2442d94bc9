// The estimate seam served by the junk catalog and the shared estimate coordinator.
#include "JunkEstimates.h"

#include "JunkCatalog.h"

namespace hl {

CoordinatedJunkEstimates::CoordinatedJunkEstimates(RootsProvider authorizedRoots, Operation operation,
                                                   JunkEstimateCoordinator::Clock clock)
    : m_authorizedRoots(std::move(authorizedRoots))
    , m_operation(std::move(operation))
    , m_coordinator(std::move(clock))
{
}

std::int64_t CoordinatedJunkEstimates::measureDefaultCleanable(JunkEstimateScope scope, const QStringList& authorizedRoots,
                                                              const JunkEstimateCoordinator::CancelCheck& isCancelled)
{
    const CancelCheck check = isCancelled ? isCancelled : CancelCheck(neverCancelled);
    if (scope == JunkEstimateScope::authorizedShallow)
        return JunkEstimator::measure(JunkEstimator::entries(authorizedRoots, false, true), check);
    return JunkEstimator::measure(JunkEstimator::entries(std::nullopt, true, true), check);
}

QFuture<qint64> CoordinatedJunkEstimates::estimateDefaultCleanable(JunkEstimateScope scope, bool force)
{
    const auto coordinatorScope = scope == JunkEstimateScope::authorizedShallow
        ? JunkEstimateCoordinator::Scope::AuthorizedShallow
        : JunkEstimateCoordinator::Scope::FullDisk;
    Operation operation = m_operation;
    RootsProvider roots = m_authorizedRoots;
    auto compute = [scope, operation, roots, cancelled = m_coordinator.cancelCheck()]() -> std::int64_t {
        if (operation)
            return operation(scope);
        return measureDefaultCleanable(scope, roots ? roots() : QStringList(), cancelled);
    };
    return m_coordinator.estimate(coordinatorScope, force, compute).then(QtFuture::Launch::Sync, [](std::int64_t bytes) {
        return qint64(bytes);
    });
}

std::shared_ptr<CoordinatedJunkEstimates> makeJunkEstimateService()
{
    // The authorized-folder centre is not part of this build, so that scope has no roots.
    return std::make_shared<CoordinatedJunkEstimates>();
}

}  // namespace hl
