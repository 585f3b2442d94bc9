// The helper's requests: ping, removal and measurement, each answered once. Removals and the
// caches run one at a time on one queue; measurements walk on a second one, so a ping or a
// removal is still served while other users' homes are measured.
#pragma once

#include "helper/HelperPaths.h"
#include "helper/IdlePolicy.h"
#include "helper/OtherUserHomes.h"
#include "helper/Removal.h"
#include "helper/SerialQueue.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace hl::helper {

struct Request {
    enum class Kind { Ping, RemoveApplication, MeasureOtherUserHomes };
    Kind kind = Kind::Ping;
    QString path;
    QString expectedBundleIdentifier;
    QStringList protectedResidualPaths;
    QString requestIdentifier;

    // A request of a known method with every argument of its type; nothing otherwise.
    static std::optional<Request> parse(const QJsonObject& object);
};

class Service {
public:
    using Reply = std::function<void(const QJsonObject& reply)>;
    // Measures the homes of everyone but `caller`: (bytes, unreadable, home count).
    struct MeasureResult {
        OtherUserHomes::Measurement measurement;
        int homes = 0;
    };
    using Measure = std::function<MeasureResult(uid_t caller)>;

    // `rootFd` stays the caller's. The measurement defaults to the homes below the root, with
    // `clones` telling the storage files share.
    Service(const HelperPaths& paths, int rootFd, IdlePolicy& idle, Measure measure = {},
            OtherUserHomes::CloneReader clones = {});
    ~Service();

    // Empties staging on the queue, then starts the idle period.
    void start();
    // Answers `request` of `caller` through `reply`, from one of the worker threads.
    void handle(const Request& request, uid_t caller, Reply reply);
    // Blocks until the queues have run what was posted before (tests).
    void drain();

    static constexpr int completedLimit = 128;
    static constexpr std::chrono::seconds measurementFreshness{60};

private:
    void removeOnQueue(const Request& request, const Reply& reply);
    void measureOnQueue(uid_t caller, const Reply& reply);
    void cache(const QString& identifier, const QJsonObject& reply);

    HelperPaths m_paths;
    int m_rootFd;
    IdlePolicy& m_idle;
    Measure m_measure;
    Removal m_removal;

    // Touched on m_queue only.
    QHash<QString, QJsonObject> m_completed;
    std::deque<QString> m_completedOrder;
    std::map<uid_t, std::pair<std::chrono::steady_clock::time_point, QJsonObject>> m_measured;
    std::map<uid_t, std::vector<Reply>> m_measuring;  // callers waiting for a walk queued or running

    // Declared last: joined first, while everything their tasks use still exists.
    SerialQueue m_measureQueue;
    SerialQueue m_queue;
};

}  // namespace hl::helper
