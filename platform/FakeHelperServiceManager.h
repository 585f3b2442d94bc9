// A service manager in memory, for tests of the code that registers and checks the root helper:
// the states it answers and the errors its changes give are set by the test, and it counts
// what was asked of it. Thread-safe, since the uninstaller asks from worker threads.
#pragma once

#include "HelperServiceManager.h"

#include <QList>

#include <functional>
#include <mutex>

namespace hl::platform {

class FakeHelperServiceManager : public HelperServiceManager {
public:
    HelperServiceState state() override
    {
        std::lock_guard lock(m_mutex);
        ++m_stateReads;
        if (!m_queuedStates.isEmpty())
            return m_queuedStates.takeFirst();
        return m_state;
    }
    std::optional<HelperServiceError> registerService() override
    {
        std::function<void()> hook;
        std::optional<HelperServiceError> error;
        {
            std::lock_guard lock(m_mutex);
            ++m_registerCalls;
            error = m_registerError;
            if (!error && m_stateAfterRegister)
                m_state = *m_stateAfterRegister;
            hook = m_onRegister;
        }
        if (hook)
            hook();
        return error;
    }
    std::optional<HelperServiceError> unregisterService() override
    {
        std::function<void()> hook;
        std::optional<HelperServiceError> error;
        {
            std::lock_guard lock(m_mutex);
            ++m_unregisterCalls;
            error = m_unregisterError;
            hook = m_onUnregister;
        }
        if (hook)
            hook();
        return error;
    }

    bool serviceManagerRunning() const override
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }
    void setServiceManagerRunning(bool running)
    {
        std::lock_guard lock(m_mutex);
        m_running = running;
    }

    void setState(HelperServiceStatus status)
    {
        std::lock_guard lock(m_mutex);
        m_state = {status, {}};
    }
    // Answered once each, in order, before the steady state.
    void queueStates(const QList<HelperServiceStatus>& states)
    {
        std::lock_guard lock(m_mutex);
        for (HelperServiceStatus s : states)
            m_queuedStates.append({s, {}});
    }
    void setStateAfterRegister(std::optional<HelperServiceStatus> status)
    {
        std::lock_guard lock(m_mutex);
        m_stateAfterRegister = status ? std::optional<HelperServiceState>(HelperServiceState{*status, {}}) : std::nullopt;
    }
    void setRegisterError(std::optional<HelperServiceError> error)
    {
        std::lock_guard lock(m_mutex);
        m_registerError = std::move(error);
    }
    void setUnregisterError(std::optional<HelperServiceError> error)
    {
        std::lock_guard lock(m_mutex);
        m_unregisterError = std::move(error);
    }
    // Runs outside the lock after each register / unregister (e.g. to restart a fake helper).
    void onRegister(std::function<void()> hook)
    {
        std::lock_guard lock(m_mutex);
        m_onRegister = std::move(hook);
    }
    void onUnregister(std::function<void()> hook)
    {
        std::lock_guard lock(m_mutex);
        m_onUnregister = std::move(hook);
    }

    int registerCalls() const
    {
        std::lock_guard lock(m_mutex);
        return m_registerCalls;
    }
    int unregisterCalls() const
    {
        std::lock_guard lock(m_mutex);
        return m_unregisterCalls;
    }
    int stateReads() const
    {
        std::lock_guard lock(m_mutex);
        return m_stateReads;
    }

private:
    mutable std::mutex m_mutex;
    HelperServiceState m_state{HelperServiceStatus::enabled, {}};
    QList<HelperServiceState> m_queuedStates;
    std::optional<HelperServiceState> m_stateAfterRegister;
    std::optional<HelperServiceError> m_registerError;
    std::optional<HelperServiceError> m_unregisterError;
    std::function<void()> m_onRegister;
    std::function<void()> m_onUnregister;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
    int m_stateReads = 0;
    bool m_running = true;
};

}  // namespace hl::platform
