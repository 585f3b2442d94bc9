// The junk engine's side of the shell's estimate seam: the default-cleanable total of the
// user's home (or of the authorized folders), computed through the shared coordinator.
#pragma once

#include "JunkEstimateCoordinator.h"

#include "JunkEstimateService.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace hl {

class ScanDirectoryAccessCenter;

class CoordinatedJunkEstimates : public JunkEstimateService {
public:
    using RootsProvider = std::function<QStringList()>;
    using Operation = std::function<std::int64_t(JunkEstimateScope)>;

    // `authorizedRoots` answers the resolved authorized folders (none: the scope is empty);
    // `operation` replaces the measurement in tests.
    explicit CoordinatedJunkEstimates(RootsProvider authorizedRoots = {}, Operation operation = {},
                                      JunkEstimateCoordinator::Clock clock = {});
    // The authorized scope measures inside the granted folders, each computation within their
    // opened access (AuthorizedScanScope::withResolvedRootsSync).
    struct InsideAuthorizedScope {};
    explicit CoordinatedJunkEstimates(InsideAuthorizedScope, JunkEstimateCoordinator::Clock clock = {});

    QFuture<qint64> estimateDefaultCleanable(JunkEstimateScope scope, bool force) override;
    void clearCache() override { m_coordinator.clearCache(); }
    void dropCache(JunkEstimateScope scope) override
    {
        m_coordinator.removeCachedValue(scope == JunkEstimateScope::authorizedShallow
                                            ? JunkEstimateCoordinator::Scope::AuthorizedShallow
                                            : JunkEstimateCoordinator::Scope::FullDisk);
    }
    // Emptied when the authorized folders change.
    JunkEstimateCoordinator& coordinator() { return m_coordinator; }
    // The program is quitting: the running estimate stops at its next entry and later ones
    // measure nothing, so the end of the run does not wait for a walk of the home folder.
    void cancel() { m_coordinator.cancelAll(); }

    // The figure itself: the summed sizes of the default entries, deep over the whole home,
    // or shallow inside the authorized roots; `isCancelled` is polled between entries (and
    // inside each), and a cancelled measurement returns what it had summed.
    static std::int64_t measureDefaultCleanable(JunkEstimateScope scope, const QStringList& authorizedRoots,
                                                const JunkEstimateCoordinator::CancelCheck& isCancelled = {});

private:
    RootsProvider m_authorizedRoots;
    Operation m_operation;
    bool m_insideAuthorizedScope = false;
    JunkEstimateCoordinator m_coordinator;
};

// The program's estimates: the authorized scope measures inside the granted folders, resolved
// (and their access opened) for each computation.
std::shared_ptr<CoordinatedJunkEstimates> makeJunkEstimateService();

// Wires the centre's change notice: JunkCleanableDataNotifier posts the notice, and the cache
// of the service that `current` answers at that moment (the app state's; null: none) is
// emptied from the event loop, after the caller's step has finished.
void connectAuthorizedFolderChanges(ScanDirectoryAccessCenter& centre, std::function<JunkEstimateService*()> current);

}  // namespace hl
