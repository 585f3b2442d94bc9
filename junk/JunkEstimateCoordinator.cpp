// Cached, joined and serialized junk estimates.
#include "JunkEstimateCoordinator.h"

#include <QThread>
#include <QThreadPool>
#include <QPromise>

#include <algorithm>
#include <atomic>

namespace hl {

size_t qHash(JunkEstimateCoordinator::Scope scope, size_t seed) { return ::qHash(int(scope), seed); }

struct JunkEstimateCoordinator::State {
    struct CachedValue {
        std::int64_t bytes = 0;
        QDateTime timestamp;
    };
    QMutex mutex;
    Clock clock;
    QHash<Scope, CachedValue> cache;
    QHash<Scope, QFuture<std::int64_t>> inFlight;
    QHash<Scope, QUuid> generations;
    std::atomic<bool> cancelled{false};
};

JunkEstimateCoordinator::JunkEstimateCoordinator(Clock clock)
    : m_state(std::make_shared<State>())
    , m_pool(std::make_unique<QThreadPool>())
{
    m_state->clock = clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); };
    // One computation per scope at most, at utility priority.
    m_pool->setMaxThreadCount(2);
    m_pool->setThreadPriority(QThread::LowPriority);
}

JunkEstimateCoordinator::~JunkEstimateCoordinator() { m_pool->waitForDone(); }

QFuture<std::int64_t> JunkEstimateCoordinator::estimate(Scope scope, bool force, Operation operation)
{
    const std::shared_ptr<State> state = m_state;
    QMutexLocker lock(&state->mutex);
    if (!force) {
        const auto cached = state->cache.constFind(scope);
        if (cached != state->cache.constEnd()) {
            const qint64 ageMs = cached->timestamp.msecsTo(state->clock());
            // A figure from the future means the clock was set back: its age is unknown, so
            // it is not trusted.
            if (ageMs >= 0 && ageMs < qint64(defaultFreshness * 1000.0))
                return QtFuture::makeReadyFuture(cached->bytes);
        }
    }
    const auto running = state->inFlight.constFind(scope);
    if (running != state->inFlight.constEnd())
        return *running;

    const QUuid generation = QUuid::createUuid();
    state->generations.insert(scope, generation);
    // The stored value is the one every caller sees, joiners included, so a negative result
    // is raised to 0 before anyone receives it. The worker stores the figure before it
    // publishes it, so a caller that sees the figure also finds it cached.
    auto promise = std::make_shared<QPromise<std::int64_t>>();
    QFuture<std::int64_t> computation = promise->future();
    promise->start();
    state->inFlight.insert(scope, computation);
    m_pool->start([state, scope, generation, promise, operation = std::move(operation)] {
        const std::int64_t bytes = std::max<std::int64_t>(0, operation ? operation() : 0);
        // Read after the operation: one stopped half-way must not leave its partial sum behind.
        const bool stopped = state->cancelled.load();
        {
            QMutexLocker done(&state->mutex);
            if (state->generations.value(scope) == generation) {
                if (!stopped)
                    state->cache.insert(scope, {bytes, state->clock()});
                state->inFlight.remove(scope);
            }
        }
        promise->addResult(bytes);
        promise->finish();
    });
    return computation;
}

void JunkEstimateCoordinator::cancelAll() { m_state->cancelled.store(true); }

JunkEstimateCoordinator::CancelCheck JunkEstimateCoordinator::cancelCheck() const
{
    // Holds the state, not the coordinator, so a worker may poll it to its last item.
    return [state = m_state] { return state->cancelled.load(); };
}

void JunkEstimateCoordinator::clearCache()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->cache.clear();
}

void JunkEstimateCoordinator::removeCachedValue(Scope scope)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->cache.remove(scope);
}

}  // namespace hl
