// The estimate seam served by the junk catalog and the shared estimate coordinator.
#include "JunkEstimates.h"

#include "JunkCatalog.h"

#include "access/AuthorizedScanScope.h"
#include "access/ScanDirectoryAccessCenter.h"

#include <QCoreApplication>

namespace hl {

// Answers an estimate request by turning its scope into a coordinator scope, packing the way to
// measure it into a closure and letting the coordinator choose between the cache, a running
// computation and a new one. The closure tries its sources in a fixed order: the injected
// operation, then the granted folders, then the roots provider. A change of the authorized folders
// arrives through a hook, which posts the notice first and queues the emptying of the cache.
CoordinatedJunkEstimates::CoordinatedJunkEstimates(RootsProvider authorizedRoots, Operation operation,
                                                   JunkEstimateCoordinator::Clock clock)
    : m_authorizedRoots(std::move(authorizedRoots))
    , m_operation(std::move(operation))
    , m_coordinator(std::move(clock))
{
}

CoordinatedJunkEstimates::CoordinatedJunkEstimates(InsideAuthorizedScope, JunkEstimateCoordinator::Clock clock)
    : m_insideAuthorizedScope(true)
    , m_coordinator(std::move(clock))
{
}

std::int64_t CoordinatedJunkEstimates::measureDefaultCleanable(JunkEstimateScope scope, const QStringList& authorizedRoots,
                                                              const JunkEstimateCoordinator::CancelCheck& isCancelled)
{
    // The check also goes down into JunkCatalog::size, so an absent one becomes a callable that
    // answers false.
    const CancelCheck check = isCancelled ? isCancelled : CancelCheck(neverCancelled);
    if (scope == JunkEstimateScope::authorizedShallow)
        return JunkEstimator::measure(JunkEstimator::entries(authorizedRoots, false, true), check);
    return JunkEstimator::measure(JunkEstimator::entries(std::nullopt, true, true), check);
}

QFuture<qint64> CoordinatedJunkEstimates::estimateDefaultCleanable(JunkEstimateScope scope, bool force)
{
    // dropCache() uses the same mapping; if the two differed, it would drop the figure of the
    // wrong scope.
    const auto coordinatorScope = scope == JunkEstimateScope::authorizedShallow
        ? JunkEstimateCoordinator::Scope::AuthorizedShallow
        : JunkEstimateCoordinator::Scope::FullDisk;
    Operation operation = m_operation;
    RootsProvider roots = m_authorizedRoots;
    const bool insideScope = m_insideAuthorizedScope && scope == JunkEstimateScope::authorizedShallow;
    // Copies are captured instead of `this`, so the worker never reads this object's members.
    auto compute = [scope, operation, roots, insideScope, cancelled = m_coordinator.cancelCheck()]() -> std::int64_t {
        if (operation)
            return operation(scope);
        if (insideScope) {
            // The whole measurement runs inside the callback, because the folders' access is open
            // only for its duration.
            return AuthorizedScanScope::withResolvedRootsSync([&](const QStringList& granted) {
                return measureDefaultCleanable(scope, granted, cancelled);
            });
        }
        // A full-disk estimate also comes this way, and measureDefaultCleanable ignores the roots
        // for it.
        return measureDefaultCleanable(scope, roots ? roots() : QStringList(), cancelled);
    };
    // Each caller gets its own continuation, even when several share one computation. It does so
    // little that it may run on the thread that finishes the computation.
    return m_coordinator.estimate(coordinatorScope, force, compute).then(QtFuture::Launch::Sync, [](std::int64_t bytes) {
        return qint64(bytes);
    });
}

std::shared_ptr<CoordinatedJunkEstimates> makeJunkEstimateService()
{
    return std::make_shared<CoordinatedJunkEstimates>(CoordinatedJunkEstimates::InsideAuthorizedScope{});
}

void connectAuthorizedFolderChanges(ScanDirectoryAccessCenter& centre, std::function<JunkEstimateService*()> current)
{
    centre.setChangeHook([current = std::move(current)] {
        JunkCleanableDataNotifier& notifier = JunkCleanableDataNotifier::shared();
        notifier.post();
        // Emptied later, from the event loop, and without waiting: an estimate that is under
        // way finishes and stores its figure.
        QMetaObject::invokeMethod(
            &notifier,
            [current] {
                // `current` is asked when the queued call runs, so a service replaced since the
                // notice is not the one emptied.
                if (JunkEstimateService* service = current ? current() : nullptr)
                    service->clearCache();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace hl
