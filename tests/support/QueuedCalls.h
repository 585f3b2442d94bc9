// The queued calls an object has taken: a worker's result posted with
// QMetaObject::invokeMethod(object, …, Qt::QueuedConnection), a queued signal. A test that lets
// an old run go on waits until that run's posts have been taken, then looks at what they
// changed (or did not change), instead of sleeping and hoping they have arrived.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>

#include <memory>

namespace hl::test {

class QueuedCalls : public QObject {
public:
    // Counts from now on; the object must live on this thread and outlive the counter.
    explicit QueuedCalls(QObject* target)
        : m_target(target)
    {
        target->installEventFilter(this);
    }
    ~QueuedCalls() override { m_target->removeEventFilter(this); }

    int taken() const { return m_taken; }
    // Lets events run until `count` calls in all have been taken (each one run to its end).
    bool waitUntilTaken(int count, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return m_taken >= count; }, timeoutMs);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_target && event->type() == QEvent::MetaCall)
            ++m_taken;
        return false;
    }

private:
    QObject* m_target;
    int m_taken = 0;
};

// For workers that keep a copy of a fake the test shares with them (a scan function capturing
// it, a stand-in service): a worker lets go of its copy as it ends, after the last thing it
// sent. Waits until only the `owners` outside any worker hold `shared`, then has `receiver` take
// what the workers sent: every old run has ended and been heard.
template <typename T>
bool workersEnded(const std::shared_ptr<T>& shared, long owners, QObject* receiver, int timeoutMs = 20000)
{
    if (!QTest::qWaitFor([&] { return shared.use_count() == owners; }, timeoutMs))
        return false;
    QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
    return true;
}

}  // namespace hl::test
