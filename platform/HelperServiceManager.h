// Registration of the root helper as a system service: its status, enabling it and taking it
// back. The helper is started by systemd on the first connection to its socket, so the socket
// unit's state is the service's state.
#pragma once

#include <QString>

#include <optional>

namespace hl::platform {

// The values the uninstaller reasons about; `unknown` is anything it cannot place (no systemd,
// a state it does not know, a status query that failed or hung).
enum class HelperServiceStatus { notRegistered, enabled, requiresApproval, notFound, unknown };

struct HelperServiceState {
    HelperServiceStatus status = HelperServiceStatus::unknown;
    // What the service manager said, for the log: "LoadState=loaded UnitFileState=linked", or
    // why nothing could be read.
    QString detail;

    // "notRegistered", "enabled", "requiresApproval", "notFound", or "unknown (<detail>)".
    QString text() const;
};

struct HelperServiceError {
    QString domain;
    qint64 code = 0;
    QString message;
};

inline const QString helperServiceErrorDomain = QStringLiteral("HelperServiceManagerErrorDomain");
// The code of a registration the user dismissed at the password prompt.
inline constexpr qint64 helperServiceDeniedCode = 11;

class HelperServiceManager {
public:
    virtual ~HelperServiceManager() = default;
    // Reads the state anew on every call; never blocks past its own time-out.
    virtual HelperServiceState state() = 0;
    // None on success. Asks for administrator rights.
    virtual std::optional<HelperServiceError> registerService() = 0;
    virtual std::optional<HelperServiceError> unregisterService() = 0;
    // Whether the service manager runs at all. Where it does not (a container whose first
    // process is not systemd), no state can be read and nothing registered: a helper started
    // otherwise is found by its socket alone.
    virtual bool serviceManagerRunning() const { return true; }
};

// The units shipped in the bundle's Contents/Library/LaunchDaemons, driven through systemctl;
// the changes run as one administrator script each (pkexec).
class SystemdHelperServiceManager : public HelperServiceManager {
public:
    static inline const QString socketUnitName = QStringLiteral("net.pellucor.Harrowlight.privileged-helper.socket");
    static inline const QString serviceUnitName = QStringLiteral("net.pellucor.Harrowlight.privileged-helper.service");

    struct Configuration {
        QString unitsDirectory;  // the bundle's Contents/Library/LaunchDaemons
        QString systemctl = QStringLiteral("/usr/bin/systemctl");
        QString pkexec = QStringLiteral("/usr/bin/pkexec");
        QString shell = QStringLiteral("/bin/sh");
        double statusTimeout = 5;  // seconds
        // Present only while systemd is the first process (sd_booted(3)).
        QString runtimeDirectory = QStringLiteral("/run/systemd/system");
    };

    explicit SystemdHelperServiceManager(Configuration configuration);

    HelperServiceState state() override;
    std::optional<HelperServiceError> registerService() override;
    std::optional<HelperServiceError> unregisterService() override;
    bool serviceManagerRunning() const override;

    // The state that `systemctl show --property=LoadState,UnitFileState` printed.
    static HelperServiceState parseShowOutput(const QString& output);

    // The administrator scripts, for the log and the tests.
    std::optional<QString> registerScript() const;
    std::optional<QString> unregisterScript() const;

private:
    std::optional<HelperServiceError> runScript(const std::optional<QString>& script);

    Configuration m_configuration;
};

}  // namespace hl::platform
