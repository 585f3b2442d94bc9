// The root helper's systemd units: status by `systemctl show`, changes through pkexec.
#include "HelperServiceManager.h"

#include "core/AdministratorScript.h"
#include "core/BoundedProcessRunner.h"
#include "core/ShellQuote.h"

#include <QFile>
#include <QStringList>

#include <sys/stat.h>

namespace hl::platform {

namespace {

// No default branch, so a status added to the enum later is not silently absorbed by the switch:
// it reaches the final return and reads as "unknown" until it gets a case of its own.
QString statusName(HelperServiceStatus status)
{
    switch (status) {
    case HelperServiceStatus::notRegistered: return QStringLiteral("notRegistered");
    case HelperServiceStatus::enabled: return QStringLiteral("enabled");
    case HelperServiceStatus::requiresApproval: return QStringLiteral("requiresApproval");
    case HelperServiceStatus::notFound: return QStringLiteral("notFound");
    case HelperServiceStatus::unknown: break;
    }
    return QStringLiteral("unknown");
}

HelperServiceState unknownState(const QString& detail) { return {HelperServiceStatus::unknown, detail}; }

}  // namespace

// The detail is shown for an unknown status alone, since the other names already say what was
// decided. With a detail of "unreadable status output" the text is "unknown (unreadable status
// output)"; with an empty one it is plain "unknown", without empty brackets.
QString HelperServiceState::text() const
{
    if (status != HelperServiceStatus::unknown)
        return statusName(status);
    return detail.isEmpty() ? statusName(status) : statusName(status) + QStringLiteral(" (") + detail + u')';
}

SystemdHelperServiceManager::SystemdHelperServiceManager(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

// Works in two passes: first the lines are read strictly into two slots, then the pair is matched
// from the most decisive case to the least. A surprise in either pass ends as unknown, so a caller
// is never told "enabled" on the strength of half-understood output.
HelperServiceState SystemdHelperServiceManager::parseShowOutput(const QString& output)
{
    // Optionals keep "the line never came" apart from "the line came with an empty value". The
    // latter is legal: "UnitFileState=" is accepted here and judged below.
    std::optional<QString> loadState;
    std::optional<QString> unitFileState;
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        // Catches both a line without '=' (-1) and one with nothing before it (0).
        if (equals <= 0)
            return unknownState(QStringLiteral("unreadable status output"));
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1).trimmed();
        std::optional<QString>* slot = key == u"LoadState" ? &loadState : key == u"UnitFileState" ? &unitFileState : nullptr;
        // Only the two asked properties, each once: anything else is not systemctl's answer.
        if (!slot || slot->has_value())
            return unknownState(QStringLiteral("unreadable status output"));
        *slot = value;
    }
    // Empty output gets here as well: it has no lines to reject, but leaves both slots unset.
    if (!loadState || !unitFileState)
        return unknownState(QStringLiteral("unreadable status output"));

    const QString detail = QStringLiteral("LoadState=") + *loadState + QStringLiteral(" UnitFileState=") + *unitFileState;
    // Tested before the unit file state, which can be empty for a unit systemd cannot find and
    // would otherwise fall through to unknown.
    if (*loadState == u"not-found")
        return {HelperServiceStatus::notFound, detail};
    // A unit masked by the administrator waits for the administrator, as an unapproved one does.
    if (*loadState == u"masked" || *unitFileState == u"masked")
        return {HelperServiceStatus::requiresApproval, detail};
    // From here on the unit file state is trusted only for a unit that loaded; one with a broken
    // file is unknown even when it is enabled.
    if (*loadState != u"loaded")
        return unknownState(detail);
    if (*unitFileState == u"enabled")
        return {HelperServiceStatus::enabled, detail};
    // "linked" counts as not registered because registerScript() links first and enables second:
    // when the second step fails, the unit is left linked, and registering again is the right next
    // move.
    if (*unitFileState == u"disabled" || *unitFileState == u"linked")
        return {HelperServiceStatus::notRegistered, detail};
    return unknownState(detail);
}

// Asks about the socket unit alone and turns a query that did not succeed into an unknown state
// whose detail names the outcome, followed by the exit status when there is one. Output is parsed
// only after success.
HelperServiceState SystemdHelperServiceManager::state()
{
    const BoundedProcessResult result = BoundedProcessRunner::run(
        m_configuration.systemctl,
        {QStringLiteral("show"), QStringLiteral("--property=LoadState,UnitFileState"), socketUnitName},
        m_configuration.statusTimeout, 64 * 1024);
    if (result.outcome != BoundedProcessResult::Outcome::Succeeded)
        return unknownState(QStringLiteral("systemctl ") + outcomeName(result.outcome)
                            + (result.terminationStatus ? u' ' + QString::number(*result.terminationStatus) : QString()));
    return parseShowOutput(result.standardOutput);
}

// Gives "systemctl link <dir>/<service> <dir>/<socket> && systemctl enable --now <socket>".
// Linking comes first because the units lie in the bundle, where systemd does not look by itself,
// and enable then refers to the socket by bare name. The "&&" keeps a failed link from being
// followed by an enable, and its exit status becomes that of the script.
std::optional<QString> SystemdHelperServiceManager::registerScript() const
{
    const QString dir = m_configuration.unitsDirectory;
    const auto link = ShellQuote::join({m_configuration.systemctl, QStringLiteral("link"), dir + u'/' + serviceUnitName,
                                        dir + u'/' + socketUnitName});
    const auto enable = ShellQuote::join({m_configuration.systemctl, QStringLiteral("enable"), QStringLiteral("--now"), socketUnitName});
    // Half a script is worse than none: if either command cannot be quoted, the caller gets
    // nothing to run.
    if (!link || !enable)
        return std::nullopt;
    return *link + QStringLiteral(" && ") + *enable;
}

// Names the service as well as the socket, unlike the enable step: a helper already started by a
// connection would keep running if just its socket were stopped. Disabling also removes the links
// that registerScript() made.
std::optional<QString> SystemdHelperServiceManager::unregisterScript() const
{
    return ShellQuote::join({m_configuration.systemctl, QStringLiteral("disable"), QStringLiteral("--now"), socketUnitName,
                             serviceUnitName});
}

// Uses lstat, so a symbolic link at that path does not count as the directory.
bool SystemdHelperServiceManager::serviceManagerRunning() const
{
    struct stat st {};
    return ::lstat(QFile::encodeName(m_configuration.runtimeDirectory).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<HelperServiceError> SystemdHelperServiceManager::registerService() { return runScript(registerScript()); }

std::optional<HelperServiceError> SystemdHelperServiceManager::unregisterService() { return runScript(unregisterScript()); }

// Shared by registering and unregistering; turns the launcher's result into no error or one error.
// Negative codes from -1 to -4 mark failures with no exit status to report, while a script that
// ran and failed passes its own status on as the code.
std::optional<HelperServiceError> SystemdHelperServiceManager::runScript(const std::optional<QString>& script)
{
    if (!script)
        return HelperServiceError{helperServiceErrorDomain, -1, QStringLiteral("The helper's unit paths cannot be written into a script.")};
    AdministratorScript::Launcher launcher;
    launcher.program = m_configuration.pkexec;
    launcher.shell = m_configuration.shell;
    const BoundedProcessResult result = AdministratorScript::run(*script, {}, {}, launcher);
    switch (result.outcome) {
    case BoundedProcessResult::Outcome::Succeeded:
        return std::nullopt;
    case BoundedProcessResult::Outcome::Failed: {
        const qint64 status = result.terminationStatus.value_or(-1);
        // pkexec answers 126 when the user dismissed the authentication dialog.
        if (status == 126)
            return HelperServiceError{helperServiceErrorDomain, helperServiceDeniedCode,
                                      QStringLiteral("The administrator authorization was dismissed.")};
        // Trimming before taking the first line matters: output that starts with a line break
        // would otherwise yield an empty message. The full error output is not kept.
        QString message = result.standardError.trimmed().section(u'\n', 0, 0);
        if (message.isEmpty())
            message = QStringLiteral("The service change ended with status %1.").arg(status);
        return HelperServiceError{helperServiceErrorDomain, status, message.left(300)};
    }
    case BoundedProcessResult::Outcome::LaunchFailed:
        return HelperServiceError{helperServiceErrorDomain, -2, QStringLiteral("The administrator launcher could not be started.")};
    case BoundedProcessResult::Outcome::TimedOut:
        return HelperServiceError{helperServiceErrorDomain, -3, QStringLiteral("The service change timed out.")};
    case BoundedProcessResult::Outcome::Cancelled:
        break;
    }
    return HelperServiceError{helperServiceErrorDomain, -4, QStringLiteral("The service change was cancelled.")};
}

}  // namespace hl::platform
