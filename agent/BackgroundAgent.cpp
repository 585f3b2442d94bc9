// The login agent's start sequence, its retries, its minimum lifetime and its watchdog.
#include "BackgroundAgent.h"

#include "core/ProductIdentity.h"
#include "core/PropertyList.h"
#include "core/TrustedProgram.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <syslog.h>
#include <unistd.h>

namespace hl::agent {

std::optional<QString> containingBundle(const QString& executablePath)
{
    if (!executablePath.startsWith(u'/'))
        return std::nullopt;
    QStringList parts = executablePath.split(u'/');
    // A leading empty part stands for the root; three more must be there to take off.
    if (parts.size() < 5)
        return std::nullopt;
    parts.resize(parts.size() - 3);
    const QString bundle = parts.join(u'/');
    const QString name = parts.last();
    // The extension as the file system names it: after the last dot, which must not start the
    // name (".app" alone is a hidden folder without one). Case counts: "X.APP" is no bundle.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || name.mid(dot + 1) != QLatin1String("app"))
        return std::nullopt;
    return bundle;
}

std::optional<QString> bundleIdentifier(const QString& executablePath, const QString& bundlePath)
{
    if (QFileInfo(executablePath).fileName() == QLatin1String(appStoreAgentName))
        return QString::fromLatin1(appStoreBundleIdentifier);
    const auto info = PropertyList::readFile(bundlePath + QStringLiteral("/Contents/Info.plist"));
    if (!info || info->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant id = info->toMap().value(QStringLiteral("CFBundleIdentifier"));
    if (id.typeId() != QMetaType::QString || id.toString().isEmpty())
        return std::nullopt;
    return id.toString();
}

QString mainProgramPath(const QString& bundlePath)
{
    return bundlePath + QStringLiteral("/Contents/MacOS/") + QLatin1String(ProductIdentity::mainExecutableName);
}

bool isMainProgramRunning(const QString& id, const platform::RunningApplications::Sources& given)
{
    platform::RunningApplications::Sources sources = given;
    // The listing leaves out the application of the asking process; here that is the very
    // bundle in question, so nothing may be left out. No process has pid 0.
    if (!sources.ownPid)
        sources.ownPid = 0;
    const QString procRoot = sources.procRoot.isEmpty() ? QStringLiteral("/proc") : sources.procRoot;
    const pid_t self = ::getpid();
    const auto apps = platform::RunningApplications::list(sources);
    for (const platform::RunningApplication& app : apps) {
        if (app.kind != platform::RunningApplication::Kind::Bundle || app.bundleIdentifier != id)
            continue;
        const QString main = mainProgramPath(app.bundlePath);
        for (const platform::ProcessIdentity& process : app.processes()) {
            if (process.pid == self)
                continue;
            QString exe = QFile::symLinkTarget(QStringLiteral("%1/%2/exe").arg(procRoot).arg(process.pid));
            // A main program replaced on disk while it runs still runs.
            if (exe.endsWith(QLatin1String(" (deleted)")))
                exe.chop(10);
            if (exe == main)
                return true;
        }
    }
    return false;
}

std::optional<QString> currentExecutablePath()
{
    char* real = ::realpath("/proc/self/exe", nullptr);
    if (!real)
        return std::nullopt;
    const QString path = QFile::decodeName(real);
    std::free(real);
    return path;
}

Environment Environment::system()
{
    Environment environment;
    environment.executablePath = [] { return currentExecutablePath(); };
    environment.mainProgramRunning = [](const QString& id) { return isMainProgramRunning(id); };
    environment.open = [](const QString& program, const QStringList& arguments, const QProcessEnvironment& variables,
                          QString* error) {
        // The program starts with the user's rights at every login: one that another user could
        // have put in the bundle, could change, or could put there again after the user's copy
        // went (a bundle below /tmp), is never started.
        if (const QString reason = TrustedProgram::refusalForLater(program, ::geteuid()); !reason.isEmpty()) {
            if (error)
                *error = QStringLiteral("not started, %1").arg(reason);
            return false;
        }
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessEnvironment(variables);
        // The standard channels stay the agent's (the session's log), as a launch by the
        // desktop would leave them.
        if (process.startDetached())
            return true;
        if (error)
            *error = process.errorString();
        return false;
    };
    environment.log = [](LogLevel level, const QString& message) {
        ::syslog(level == LogLevel::Error ? LOG_ERR : LOG_INFO, "[%s] %s", logCategory, message.toUtf8().constData());
    };
    environment.exit = [](int status) { QCoreApplication::exit(status); };
    environment.exitNow = [](int status) { ::_exit(status); };
    return environment;
}

BackgroundAgent::BackgroundAgent(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    m_startedAt.start();
}

BackgroundAgent::~BackgroundAgent()
{
    {
        std::lock_guard lock(m_watchdogMutex);
        m_stopping = true;
    }
    m_watchdogWake.notify_all();
    if (m_watchdog.joinable())
        m_watchdog.join();
}

void BackgroundAgent::log(LogLevel level, const QString& message) const
{
    if (m_environment.log)
        m_environment.log(level, message);
}

void BackgroundAgent::start()
{
    const std::optional<QString> executable = m_environment.executablePath();
    if (!executable) {
        log(LogLevel::Error, QStringLiteral("Cannot determine the Agent executable path"));
        finish(false);
        return;
    }
    const std::optional<QString> bundle = containingBundle(*executable);
    if (!bundle) {
        log(LogLevel::Error, QStringLiteral("Cannot resolve the containing Harrowlight application"));
        finish(false);
        return;
    }
    m_bundlePath = *bundle;
    // Without an id there is nothing to look for: the bundle is opened regardless.
    if (const std::optional<QString> id = bundleIdentifier(*executable, m_bundlePath);
        id && m_environment.mainProgramRunning(*id)) {
        log(LogLevel::Info, QStringLiteral("Harrowlight is already running"));
        finish(true);
        return;
    }
    m_arguments = {QString::fromLatin1(ProductIdentity::backgroundArgument)};
    m_openEnvironment = m_environment.baseEnvironment;
    m_openEnvironment.insert(QString::fromLatin1(ProductIdentity::backgroundEnvironment), QStringLiteral("1"));
    armWatchdog();
    openMainApplication(1);
}

void BackgroundAgent::openMainApplication(int attempt)
{
    m_attempt = attempt;
    QString error;
    if (m_environment.open(mainProgramPath(m_bundlePath), m_arguments, m_openEnvironment, &error)) {
        log(LogLevel::Info, QStringLiteral("Harrowlight opened in background mode"));
        finish(true);
        return;
    }
    if (attempt >= m_environment.timing.maxAttempts) {
        log(LogLevel::Error, QStringLiteral("Unable to open Harrowlight: %1").arg(error));
        finish(false);
        return;
    }
    log(LogLevel::Error, QStringLiteral("Open attempt %1 failed: %2").arg(attempt).arg(error));
    QTimer::singleShot(m_environment.timing.retryDelayMs, this, [this, attempt] { openMainApplication(attempt + 1); });
}

void BackgroundAgent::finish(bool success)
{
    if (m_finished)
        return;
    m_finished = true;
    const qint64 remaining = std::max<qint64>(m_environment.timing.minimumLifetimeMs - m_startedAt.elapsed(), 0);
    const int status = success ? 0 : 1;
    QTimer::singleShot(std::chrono::milliseconds(remaining), this, [this, status] { m_environment.exit(status); });
}

void BackgroundAgent::armWatchdog()
{
    // Its own thread, so a start that hangs the event loop still ends the agent.
    m_watchdog = std::thread([this] {
        std::unique_lock lock(m_watchdogMutex);
        const bool stopped = m_watchdogWake.wait_for(lock, std::chrono::milliseconds(m_environment.timing.watchdogMs),
                                                     [this] { return m_stopping; });
        if (stopped)
            return;
        log(LogLevel::Error, QStringLiteral("Timed out while opening Harrowlight"));
        m_environment.exitNow(1);
    });
}

}  // namespace hl::agent
