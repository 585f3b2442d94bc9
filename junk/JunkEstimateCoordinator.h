// The one shared gatekeeper of the cleanable-junk figure: a figure per scope is reused for
// 60 s, callers arriving while it is computed share that computation, and computations run
// at low priority off the caller's thread.
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>

class QThreadPool;

namespace hl {

// Posted (by the smart scan, the quick clean and the authorized-folder centre) when the
// cleanable-junk figure may have changed. The coordinator neither posts nor observes it.
inline constexpr const char* junkCleanableDataDidChange = "Harrowlight.junkCleanableDataDidChange";

// The program's one carrier of that notice: posters call post(), listeners connect to the
// signal (queued when they want the main thread).
class JunkCleanableDataNotifier : public QObject {
    Q_OBJECT
public:
    // Made on first use, living on the program's main thread.
    static JunkCleanableDataNotifier& shared()
    {
        static JunkCleanableDataNotifier* notifier = [] {
            auto* made = new JunkCleanableDataNotifier;
            if (QCoreApplication* app = QCoreApplication::instance())
                made->moveToThread(app->thread());
            return made;
        }();
        return *notifier;
    }
    void post() { emit junkCleanableDataDidChange(); }

signals:
    void junkCleanableDataDidChange();
};

class JunkEstimateCoordinator {
public:
    enum class Scope { FullDisk, AuthorizedShallow };
    using Operation = std::function<std::int64_t()>;
    using Clock = std::function<QDateTime()>;
    using CancelCheck = std::function<bool()>;

    static constexpr double defaultFreshness = 60.0;

    explicit JunkEstimateCoordinator(Clock clock = {});
    ~JunkEstimateCoordinator();
    JunkEstimateCoordinator(const JunkEstimateCoordinator&) = delete;
    JunkEstimateCoordinator& operator=(const JunkEstimateCoordinator&) = delete;

    double freshness() const { return defaultFreshness; }

    // The figure for the scope: a fresh cached one at once, the running computation's when
    // one runs (also when forced), or a new computation of `operation`. Never negative.
    QFuture<std::int64_t> estimate(Scope scope, bool force, Operation operation);
    // Drops every stored figure; a running computation still stores its figure when it ends.
    void clearCache();
    // Drops the stored figure of one scope, so that its next estimate computes anew; the other
    // scope keeps its figure.
    void removeCachedValue(Scope scope);

    // For the end of the program: every computation, running or later, is asked to stop at
    // its next item, so quitting never waits out a whole measurement. Its callers still get
    // a figure (whatever it had summed), but a stopped figure is never cached. For good.
    void cancelAll();
    // What an operation polls between its items to learn of cancelAll(). Any thread; it stays
    // valid after the coordinator is gone.
    CancelCheck cancelCheck() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    // Owned here, not by the state, so the last reference to the state may drop on a worker.
    std::unique_ptr<QThreadPool> m_pool;
};

size_t qHash(JunkEstimateCoordinator::Scope scope, size_t seed = 0);

}  // namespace hl
