// Fakes shared by the shell's tests: an event recorder, a settable clock, a junk estimate
// source whose answers the test releases by hand.
#pragma once

#include "junk/JunkEstimateService.h"
#include "core/DiagnosticLog.h"

#include <QDateTime>
#include <QList>
#include <QPromise>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace hl::test {

// Stands in for the three things the shell gets from outside: a sink for diagnostics, the time,
// and junk estimates. Code under test is handed a callback or the estimate service; the test then
// reads the recorded events, moves the clock or finishes a pending estimate. Both callbacks point
// back into their object, which must outlive them.
struct RecordedEvent {
    DiagnosticLevel level;
    DiagnosticCategory category;
    QString event;
    DiagnosticMetadata metadata;
};

class EventLog {
public:
    auto recorder()
    {
        return [this](DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                      const DiagnosticMetadata& metadata) {
            std::lock_guard lock(m_mutex);
            m_events.push_back({level, category, event, metadata});
        };
    }
    std::vector<RecordedEvent> named(const QString& event) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<RecordedEvent> out;
        for (const auto& e : m_events)
            if (e.event == event)
                out.push_back(e);
        return out;
    }
    // Takes no lock itself: named() locks the mutex, which is not recursive, so locking here too
    // would deadlock.
    int count(const QString& event) const { return int(named(event).size()); }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
};

class FakeClock {
public:
    QDateTime now() const { return m_now; }
    // Cuts to whole milliseconds: 1.5 adds 1500, 0.0004 adds nothing.
    void advance(double seconds) { m_now = m_now.addMSecs(qint64(seconds * 1000)); }
    auto function()
    {
        return [this] { return m_now; };
    }

private:
    QDateTime m_now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
};

// Each call opens a promise that stays pending until the test finishes it.
class FakeJunkEstimates : public JunkEstimateService {
public:
    struct Call {
        JunkEstimateScope scope;
        bool force;
        std::shared_ptr<QPromise<qint64>> promise;
    };

    QFuture<qint64> estimateDefaultCleanable(JunkEstimateScope scope, bool force) override
    {
        auto promise = std::make_shared<QPromise<qint64>>();
        promise->start();
        // Holding the promise keeps the estimate pending; a QPromise destroyed unfinished cancels
        // its future.
        calls.push_back({scope, force, promise});
        return promise->future();
    }

    void finish(size_t index, qint64 total)
    {
        // The result goes in before finish(), since a finished future takes no more. Indexes
        // follow call order from 0.
        calls.at(index).promise->addResult(total);
        calls.at(index).promise->finish();
    }

    std::vector<Call> calls;
};

}  // namespace hl::test
