// The login agent: finds the bundle it lies in, leaves a running main program alone, and
// otherwise starts the main program in the background (tray only), retrying a failed start a few
// times; it stays at least ten seconds and then exits 0 (opened or already running) or 1.
#pragma once

#include "platform/RunningApplications.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace hl::agent {

// The system log's ident; every message also names its category, "launch".
inline constexpr const char* logIdent = "app.qtz.Harrowlight.agent";
inline constexpr const char* logCategory = "launch";
// Under this file name the agent belongs to the store edition, whose id it knows without a bundle.
inline constexpr const char* appStoreAgentName = "HarrowlightAppStoreAgent";
inline constexpr const char* appStoreBundleIdentifier = "app.qtz.Harrowlight.appstore";

struct Timing {
    int minimumLifetimeMs = 10'000;  // counted from the start
    int retryDelayMs = 2'000;        // after a failed start
    int watchdogMs = 35'000;         // from the first start on: exit 1 at once
    int maxAttempts = 5;
};

enum class LogLevel { Info, Error };

// The executable's path with its last three components taken off (…/X.app/Contents/MacOS/agent
// gives …/X.app) when that folder's extension is exactly "app"; nothing otherwise.
std::optional<QString> containingBundle(const QString& executablePath);
// The main program's id: fixed under the store edition's agent name, else CFBundleIdentifier of
// the bundle's Contents/Info.plist; nothing when that cannot be read.
std::optional<QString> bundleIdentifier(const QString& executablePath, const QString& bundlePath);
// <bundle>/Contents/MacOS/harrowlight
QString mainProgramPath(const QString& bundlePath);
// Whether a process of this user runs the main program of an ".app" with that id. The agents
// (this one included) lie in the same bundle but never count: only the main program does.
bool isMainProgramRunning(const QString& bundleIdentifier, const platform::RunningApplications::Sources& sources = {});
// The running executable, links resolved (/proc/self/exe); nothing when it cannot be read.
std::optional<QString> currentExecutablePath();

// What the agent does to the world; tests replace each part.
struct Environment {
    std::function<std::optional<QString>()> executablePath;
    std::function<bool(const QString& bundleIdentifier)> mainProgramRunning;
    // Starts the program detached with those arguments and that environment; true once it runs.
    std::function<bool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                       QString* error)>
        open;
    std::function<void(LogLevel level, const QString& message)> log;
    // Ends the run with that status once the event loop gets to it.
    std::function<void(int status)> exit;
    // Ends the process at once, from the watchdog's thread.
    std::function<void(int status)> exitNow;
    QProcessEnvironment baseEnvironment = QProcessEnvironment::systemEnvironment();
    Timing timing;

    // The machine's own: /proc/self/exe, the running applications, QProcess::startDetached,
    // syslog, the event loop's exit and _exit.
    static Environment system();
};

class BackgroundAgent : public QObject {
    Q_OBJECT
public:
    explicit BackgroundAgent(Environment environment, QObject* parent = nullptr);
    ~BackgroundAgent() override;

    // The start sequence; what follows runs from the event loop.
    void start();

    int attempts() const { return m_attempt; }
    bool watchdogArmed() const { return m_watchdog.joinable(); }

private:
    void openMainApplication(int attempt);
    void finish(bool success);
    void armWatchdog();
    void log(LogLevel level, const QString& message) const;

    Environment m_environment;
    QElapsedTimer m_startedAt;
    QString m_bundlePath;
    QStringList m_arguments;
    QProcessEnvironment m_openEnvironment;
    int m_attempt = 0;
    bool m_finished = false;

    std::thread m_watchdog;
    std::mutex m_watchdogMutex;
    std::condition_variable m_watchdogWake;
    bool m_stopping = false;
};

}  // namespace hl::agent
