// The frame probes' measures of a screen's responsiveness: a main-thread heartbeat (a 4 ms
// timer; a long gap between its ticks is a blocked main thread), the gaps between the window's
// frame swaps, counted only while the screen animates, when a frame is due every vsync, and the
// longest synchronisation of the scene with the render thread (the main thread waits through
// it: a painted item paints then), with the render thread's CPU time in it.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <map>
#include <vector>
#include <string>
#include <utility>

// CPU time of the calling thread: on a loaded machine wall time also holds the waits for a core.
inline qint64 threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Runs `call`, made outside any event (so the event timing misses it), and prints its wall and
// CPU time as "  (what: 12 ms, cpu 11 ms)".
inline void printTimedCall(const char* what, const std::function<void()>& call)
{
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = threadCpuMs();
    call();
    const qint64 cpu = threadCpuMs() - cpuBefore;
    std::printf("  (%s: %lld ms, cpu %lld ms)\n", what, static_cast<long long>(wall.elapsed()), static_cast<long long>(cpu));
}

class FrameGaps {
public:
    // `animating` is asked every 2 ms on the main thread.
    FrameGaps(QQuickWindow* window, std::function<bool()> animating)
        : m_animatingNow(std::move(animating))
    {
        m_clock.start();
        m_lastBeat = m_clock.elapsed();
        m_beat.setInterval(4);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longestBeat = std::max(m_longestBeat, now - m_lastBeat);
            m_lastBeat = now;
        });
        // Frames are swapped on the render thread.
        m_renderStart = QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [this] {
            m_renderClock.start();
            m_renderCpuStart = threadCpuMs();
        }, Qt::DirectConnection);
        m_frames = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            QMutexLocker lock(&m_frameMutex);
            if (m_renderClock.isValid()) {
                const qint64 wall = m_renderClock.elapsed();
                if (wall > m_longestRender.first)
                    m_longestRender = {wall, threadCpuMs() - m_renderCpuStart};
                m_renderClock.invalidate();
            }
            const qint64 now = m_clock.elapsed();
            if (m_animating.load() && m_lastFrame >= 0)
                m_longestFrame = std::max(m_longestFrame, now - m_lastFrame);
            m_lastFrame = m_animating.load() ? now : -1;
        }, Qt::DirectConnection);
        // Both on the render thread, the main thread blocked between them.
        m_syncStart = QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [this] {
            m_syncClock.start();
            m_syncCpuStart = threadCpuMs();
        }, Qt::DirectConnection);
        m_syncEnd = QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [this] {
            if (!m_syncClock.isValid())
                return;
            const qint64 wall = m_syncClock.elapsed();
            const qint64 cpu = threadCpuMs() - m_syncCpuStart;
            QMutexLocker lock(&m_frameMutex);
            if (wall > m_longestSync.first)
                m_longestSync = {wall, cpu};
        }, Qt::DirectConnection);
        m_watch.setInterval(2);
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            const bool now = m_animatingNow();
            if (now != m_animating.load()) {
                QMutexLocker lock(&m_frameMutex);
                m_animating = now;
                m_lastFrame = -1;
            }
        });
    }
    ~FrameGaps()
    {
        QObject::disconnect(m_frames);
        QObject::disconnect(m_renderStart);
        QObject::disconnect(m_syncStart);
        QObject::disconnect(m_syncEnd);
    }
    FrameGaps(const FrameGaps&) = delete;
    FrameGaps& operator=(const FrameGaps&) = delete;

    void start()
    {
        m_beat.start();
        m_watch.start();
    }
    void stop()
    {
        m_beat.stop();
        m_watch.stop();
    }

    // Milliseconds since the probe was made.
    qint64 elapsed() const { return m_clock.elapsed(); }

    struct Longest {
        qint64 beat = 0;
        qint64 frame = 0;
        qint64 syncWall = 0;  // the longest sync, and the render thread's CPU time in it
        qint64 syncCpu = 0;
        qint64 renderWall = 0;  // the longest render and swap after a sync, and its CPU time
        qint64 renderCpu = 0;
    };
    Longest longest()
    {
        QMutexLocker lock(&m_frameMutex);
        return {m_longestBeat, m_longestFrame, m_longestSync.first, m_longestSync.second, m_longestRender.first,
                m_longestRender.second};
    }
    // The longest gaps so far, and a fresh start for the next stretch.
    Longest takeLongest()
    {
        QMutexLocker lock(&m_frameMutex);
        const Longest taken{m_longestBeat,        m_longestFrame,         m_longestSync.first,
                            m_longestSync.second, m_longestRender.first, m_longestRender.second};
        m_longestRender = {0, 0};
        m_longestBeat = 0;
        m_longestFrame = 0;
        m_longestSync = {0, 0};
        m_lastBeat = m_clock.elapsed();
        return taken;
    }

private:
    std::function<bool()> m_animatingNow;
    QElapsedTimer m_clock;
    QTimer m_beat;
    QTimer m_watch;
    qint64 m_lastBeat = 0;
    qint64 m_longestBeat = 0;
    QMutex m_frameMutex;
    qint64 m_lastFrame = -1;
    qint64 m_longestFrame = 0;
    std::atomic<bool> m_animating{false};
    QMetaObject::Connection m_frames;
    QMetaObject::Connection m_syncStart;
    QMetaObject::Connection m_syncEnd;
    QElapsedTimer m_syncClock;  // render thread only
    qint64 m_syncCpuStart = 0;
    std::pair<qint64, qint64> m_longestSync{0, 0};
    QMetaObject::Connection m_renderStart;
    QElapsedTimer m_renderClock;  // render thread only
    qint64 m_renderCpuStart = 0;
    std::pair<qint64, qint64> m_longestRender{0, 0};
};

// The application of a frame probe: times every event the main thread handles (the outermost
// delivery only) and keeps the longest of each kind, so a long main-thread gap comes with what
// held it: "MetaCall to hl::SmartScanViewModel" is a worker's result being taken, "Timer to" the
// window a frame being polished and synchronised with the render thread (a painted item paints
// then, while the main thread waits).
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    // The slowest events so far, longest first, at most `count` kinds, each with the most
    // main-thread CPU time one event of its kind took (on a loaded machine the wall time also
    // holds the waits for a core), as "130 ms (cpu 12 ms) Timer to Main"; and a fresh start for
    // the next stretch.
    std::string takeSlowest(std::size_t count = 2)
    {
        std::vector<std::pair<Longest, std::string>> kinds;
        for (const auto& [what, longest] : m_longest)
            kinds.emplace_back(longest, what);
        m_longest.clear();
        std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.first.wallMs > b.first.wallMs; });
        std::string text;
        for (std::size_t i = 0; i < std::min(count, kinds.size()); ++i)
            text += (i ? ", " : "") + std::to_string(kinds[i].first.wallMs) + " ms (cpu "
                + std::to_string(kinds[i].first.cpuMs) + " ms, blocked " + std::to_string(kinds[i].first.blocked)
                + "x, preempted " + std::to_string(kinds[i].first.preempted) + "x, page-ins "
                + std::to_string(kinds[i].first.pageIns) + ") " + kinds[i].second;
        return text.empty() ? std::string("none") : text;
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || thread() != QThread::currentThread())
            return QGuiApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        const char* receiverClass = receiver ? receiver->metaObject()->className() : "nothing";
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuBefore = threadCpuMs();
        rusage usageBefore{};
        ::getrusage(RUSAGE_THREAD, &usageBefore);
        const bool handled = QGuiApplication::notify(receiver, event);
        const qint64 ms = timer.elapsed();
        const qint64 cpu = threadCpuMs() - cpuBefore;
        rusage usageAfter{};
        ::getrusage(RUSAGE_THREAD, &usageAfter);
        --m_depth;
        if (ms > 0) {
            const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
            Longest& longest = m_longest[std::string(typeName ? typeName : "event") + " to " + receiverClass];
            if (ms > longest.wallMs) {
                // Of the slowest one: how often the thread slept (a lock, the render thread, a
                // read), was put off a core, or waited for a page from disk.
                longest.blocked = usageAfter.ru_nvcsw - usageBefore.ru_nvcsw;
                longest.preempted = usageAfter.ru_nivcsw - usageBefore.ru_nivcsw;
                longest.pageIns = usageAfter.ru_majflt - usageBefore.ru_majflt;
            }
            longest.wallMs = std::max(longest.wallMs, ms);
            longest.cpuMs = std::max(longest.cpuMs, cpu);
        }
        return handled;
    }

private:
    struct Longest {
        qint64 wallMs = 0;
        qint64 cpuMs = 0;
        long blocked = 0;
        long preempted = 0;
        long pageIns = 0;
    };
    int m_depth = 0;
    std::map<std::string, Longest> m_longest;
};
