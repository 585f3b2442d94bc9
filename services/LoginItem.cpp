// The agent's autostart entry: written, removed, read, and the older entry moved over.
#include "LoginItem.h"

#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/ProductIdentity.h"
#include "core/TrustedProgram.h"

#include <QFile>

#include <cerrno>

#include <unistd.h>

namespace hl::LoginItem {
namespace {

const QString kAgentId = QLatin1String(agentEntryFileName);
const QString kLegacyId = QLatin1String(legacyEntryFileName);

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

Status statusOfId(const Environment& environment, const QString& id)
{
    return statusOfEntry(platform::XdgAutostart(environment.roots).userFilePath(id));
}

// The entry starts its program at every login, long after it was written: only a program that
// nobody but root and this user could have put there, change, or put there again once it is gone
// may be named in it (nothing below /tmp, however sound it is today).
QString refusalOf(const QString& program) { return TrustedProgram::refusalForLater(program, ::geteuid()); }

bool registerAgent(const Environment& environment, int* error)
{
    const auto contents = agentEntryContents(environment.agentProgram);
    if (!contents) {
        *error = EINVAL;
        return false;
    }
    if (const QString reason = refusalOf(environment.agentProgram); !reason.isEmpty()) {
        DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Security,
                              QStringLiteral("login_item_program_untrusted"),
                              {{QStringLiteral("path"), environment.agentProgram}, {QStringLiteral("reason"), reason}});
        *error = EPERM;
        return false;
    }
    return platform::XdgAutostart(environment.roots).writeUserFile(kAgentId, *contents, error);
}

// What an enabled entry starts: its Exec line as the session expands it; none when unreadable.
std::optional<QStringList> commandOf(const QString& path)
{
    const auto entry = platform::DesktopEntry::readFile(path);
    const auto exec = entry ? entry->exec() : std::nullopt;
    const auto fields = exec ? platform::DesktopEntry::splitExec(*exec) : std::nullopt;
    if (!fields || fields->isEmpty())
        return std::nullopt;
    return platform::DesktopEntry::expandFieldCodes(*fields, std::nullopt, QString(), path);
}

// Removes an enabled entry whose program does not pass.
void keepOnlyIfTrusted(const Environment& environment, const QString& id, const std::optional<QStringList>& command)
{
    const QString program = command ? command->first() : QString();
    const QString reason = program.isEmpty() ? QStringLiteral("no program") : refusalOf(program);
    if (reason.isEmpty())
        return;
    int error = 0;
    const bool removed = platform::XdgAutostart(environment.roots).removeUserFile(id, &error);
    DiagnosticMetadata metadata{{QStringLiteral("entry"), id}, {QStringLiteral("path"), program},
                                {QStringLiteral("reason"), reason}};
    if (removed) {
        DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Startup,
                              QStringLiteral("login_item_removed_untrusted"), metadata);
    } else {
        addPosixErrorMetadata(metadata, error);
        DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Startup,
                              QStringLiteral("login_item_removal_failed"), metadata);
    }
}

}  // namespace

QString statusDescription(Status status)
{
    switch (status) {
    case Status::NotRegistered: return QStringLiteral("notRegistered");
    case Status::Enabled: return QStringLiteral("enabled");
    case Status::RequiresApproval: return QStringLiteral("requiresApproval");
    case Status::NotFound: return QStringLiteral("notFound");
    }
    return QStringLiteral("notFound");
}

Environment defaultEnvironment()
{
    return {platform::XdgAutostart::defaultRoots(),
            Bundle::contentsDirectory() + QStringLiteral("/MacOS/") + QLatin1String(ProductIdentity::agentExecutableName)};
}

QString agentEntryPath()
{
    return platform::XdgAutostart(platform::XdgAutostart::defaultRoots()).userFilePath(kAgentId);
}

Status status() { return status(defaultEnvironment()); }

Status status(const Environment& environment) { return statusOfId(environment, kAgentId); }

Status legacyStatus(const Environment& environment) { return statusOfId(environment, kLegacyId); }

Status statusOfEntry(const QString& path)
{
    QFile file(path);
    // The session reads the same file: what it cannot open it cannot start.
    if (!file.open(QIODevice::ReadOnly))
        return Status::NotRegistered;
    bool inDesktopEntry = false;
    bool hidden = false;
    // An autostart entry is a few lines; a larger file is read no further than this.
    const QList<QByteArray> lines = file.read(1 << 20).split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inDesktopEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inDesktopEntry || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        // A repeated key: the last one counts.
        if (line.left(eq).trimmed() == "Hidden")
            hidden = line.mid(eq + 1).trimmed() == "true";
    }
    return hidden ? Status::NotRegistered : Status::Enabled;
}

bool set(bool enabled) { return set(enabled, defaultEnvironment()); }

bool set(bool enabled, const Environment& environment)
{
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Startup, QStringLiteral("login_item_change_started"),
                          {{QStringLiteral("enabled"), boolText(enabled)},
                           {QStringLiteral("status_before"), statusDescription(status(environment))}});
    const platform::XdgAutostart autostart(environment.roots);
    int error = 0;
    bool ok = true;
    if (enabled) {
        ok = registerAgent(environment, &error);
        if (ok && legacyStatus(environment) == Status::Enabled) {
            int ignored = 0;
            autostart.removeUserFile(kLegacyId, &ignored);
        }
    } else {
        // Off means off: an entry in any state goes, so nothing is left to start the agent.
        ok = autostart.removeUserFile(kAgentId, &error);
        if (ok && legacyStatus(environment) == Status::Enabled)
            ok = autostart.removeUserFile(kLegacyId, &error);
    }
    DiagnosticMetadata metadata{{QStringLiteral("enabled"), boolText(enabled)},
                                {QStringLiteral("status_after"), statusDescription(status(environment))}};
    if (ok) {
        DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Startup, QStringLiteral("login_item_change_completed"),
                              metadata);
        return true;
    }
    addPosixErrorMetadata(metadata, error);
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Startup, QStringLiteral("login_item_change_failed"),
                          metadata);
    return false;
}

void migrateLegacyRegistrationIfNeeded() { migrateLegacyRegistrationIfNeeded(defaultEnvironment()); }

void migrateLegacyRegistrationIfNeeded(const Environment& environment)
{
    if (legacyStatus(environment) != Status::Enabled)
        return;
    DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Startup,
                          QStringLiteral("legacy_login_item_migration_started"));
    int error = 0;
    bool ok = true;
    if (status(environment) != Status::Enabled)
        ok = registerAgent(environment, &error);
    if (ok)
        ok = platform::XdgAutostart(environment.roots).removeUserFile(kLegacyId, &error);
    DiagnosticMetadata metadata{{QStringLiteral("agent_status"), statusDescription(status(environment))}};
    if (ok) {
        DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Startup,
                              QStringLiteral("legacy_login_item_migration_completed"), metadata);
        return;
    }
    addPosixErrorMetadata(metadata, error);
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Startup,
                          QStringLiteral("legacy_login_item_migration_failed"), metadata);
}

void keepRegistrationCurrent() { keepRegistrationCurrent(defaultEnvironment()); }

void keepRegistrationCurrent(const Environment& environment)
{
    const platform::XdgAutostart autostart(environment.roots);
    if (status(environment) == Status::Enabled) {
        const auto command = commandOf(autostart.userFilePath(kAgentId));
        const QString named = command ? command->first() : QString();
        // A copy that still passes keeps its entry: which copy starts at login is the user's
        // choice, and running another one (a download tried once) does not change it.
        if (named.isEmpty() || !refusalOf(named).isEmpty()) {
            if (refusalOf(environment.agentProgram).isEmpty()) {
                // Gone, or no longer sound: the entry follows the program that runs now.
                int error = 0;
                DiagnosticMetadata metadata{{QStringLiteral("previous"), command ? command->join(u' ') : QString()},
                                            {QStringLiteral("path"), environment.agentProgram}};
                if (registerAgent(environment, &error)) {
                    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Startup,
                                          QStringLiteral("login_item_updated"), metadata);
                } else {
                    addPosixErrorMetadata(metadata, error);
                    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Startup,
                                          QStringLiteral("login_item_update_failed"), metadata);
                    keepOnlyIfTrusted(environment, kAgentId, command);
                }
            } else {
                // Neither what it names nor this program may start at login: the entry goes.
                keepOnlyIfTrusted(environment, kAgentId, command);
            }
        }
    }
    // The older entry is moved over by the migration; until then it starts only what still passes.
    if (legacyStatus(environment) == Status::Enabled)
        keepOnlyIfTrusted(environment, kLegacyId, commandOf(autostart.userFilePath(kLegacyId)));
}

void openSystemSettings()
{
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Permission, QStringLiteral("login_items_settings_opened"),
                          {{QStringLiteral("status"), statusDescription(status())}});
}

std::optional<QString> execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString out;
    bool quote = argument.isEmpty();
    for (const QChar c : argument) {
        if (c == u'\n' || c == u'\r' || c == QChar(0))
            return std::nullopt;
        if (reserved.contains(c))
            quote = true;
    }
    for (const QChar c : argument) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        out += c;
        if (c == u'%')
            out += u'%';
    }
    if (quote)
        out = u'"' + out + u'"';
    // The Exec value is a string value first: its own escapes are undone before the quoting.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'\t', QStringLiteral("\\t"));
    return out;
}

std::optional<QByteArray> agentEntryContents(const QString& program)
{
    const auto exec = execArgument(program);
    if (!exec || program.isEmpty())
        return std::nullopt;
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Harrowlight\n")
        + "Exec=" + exec->toUtf8() + '\n'
        + QByteArrayLiteral("Terminal=false\n"
                            "NoDisplay=true\n"
                            "X-GNOME-Autostart-enabled=true\n");
}

}  // namespace hl::LoginItem
