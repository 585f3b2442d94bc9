// A cloud drive for tests: each path gets one of the four states; evictions succeed (the file
// becomes cloud-only) or fail with a set text, are counted, and can be held until released.
#pragma once

#include "platform/CloudFileState.h"
#include "GateDeadline.h"

#include <QHash>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace hl::test {

class FakeCloudFileState : public platform::CloudFileState {
public:
    enum class State { notInICloud, downloadedUploaded, downloadedNotUploaded, cloudOnly };

    void set(const QString& path, State state)
    {
        std::lock_guard lock(m_mutex);
        m_states.insert(path, state);
    }
    // Evictions answer this (nothing: success).
    void failEvictionsWith(std::optional<QString> failure)
    {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(failure);
    }
    // While held, evict() and values() of `path` wait (values() only when `values` is set).
    void hold(const QString& path, bool values = false)
    {
        std::lock_guard lock(m_mutex);
        m_held = path;
        m_holdValues = values;
        m_released.notify_all();  // whoever waited on the path held before goes on
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        m_released.notify_all();
    }
    int evictions() const
    {
        std::lock_guard lock(m_mutex);
        return m_evictions;
    }
    bool waitingOnValues() const
    {
        std::lock_guard lock(m_mutex);
        return m_waitingOnValues;
    }

    std::optional<platform::CloudItemValues> values(const QString& path) const override
    {
        std::unique_lock lock(m_mutex);
        if (m_holdValues && path == m_held) {
            m_waitingOnValues = true;
            m_released.wait_for(lock, gateDeadline, [&] { return m_held != path; });
            m_waitingOnValues = false;
        }
        platform::CloudItemValues v;
        switch (m_states.value(path, State::notInICloud)) {
        case State::notInICloud:
            break;
        case State::downloadedUploaded:
            v = {true, platform::CloudDownloadingStatus::current, true};
            break;
        case State::downloadedNotUploaded:
            v = {true, platform::CloudDownloadingStatus::current, false};
            break;
        case State::cloudOnly:
            v = {true, platform::CloudDownloadingStatus::notDownloaded, std::nullopt};
            break;
        }
        return v;
    }

    std::optional<QString> evict(const QString& path) override
    {
        std::unique_lock lock(m_mutex);
        ++m_evictions;
        m_released.wait_for(lock, gateDeadline, [&] { return m_held != path || m_holdValues; });
        if (m_failure)
            return m_failure;
        m_states.insert(path, State::cloudOnly);
        return std::nullopt;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    QHash<QString, State> m_states;
    std::optional<QString> m_failure;
    QString m_held;
    bool m_holdValues = false;
    mutable bool m_waitingOnValues = false;
    int m_evictions = 0;
};

}  // namespace hl::test
