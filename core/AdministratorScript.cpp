// Administrator script text and its polkit runner.
#include "AdministratorScript.h"

#include "DiagnosticLog.h"
#include "TrustedProgram.h"

#include <unistd.h>

namespace hl::AdministratorScript {
namespace {

// The launcher runs the script as root: a missing one, or one another user could have put in
// place, is never started, and the run ends as a launch failure like a refused authorization.
bool launcherUsable(const Launcher& launcher)
{
    for (const QString& program : {launcher.program, launcher.shell}) {
        if (const QString reason = TrustedProgram::refusal(program, ::geteuid()); !reason.isEmpty()) {
            DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Security,
                                  QStringLiteral("administrator_launcher_unavailable"),
                                  {{QStringLiteral("path"), program}, {QStringLiteral("reason"), reason}});
            return false;
        }
    }
    return true;
}

}  // namespace

QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

QString make(const QString& command, const QString& prompt)
{
    const QString trimmed = prompt.trimmed();
    const QString promptPart = trimmed.isEmpty() ? QString() : QStringLiteral(" with prompt ") + quoted(trimmed);
    return QStringLiteral("do shell script ") + quoted(command) + promptPart
        + QStringLiteral(" with administrator privileges");
}

BoundedProcessResult run(const QString& command, const QString& /*prompt*/,
                         const BoundedProcessRunner::CancelCheck& isCancelled, const Launcher& launcher)
{
    if (!launcherUsable(launcher))
        return {};
    return BoundedProcessRunner::run(launcher.program, {launcher.shell, QStringLiteral("-c"), command}, timeout,
                                     outputLimit, std::nullopt, isCancelled);
}

BoundedProcessResult run(const QString& script, const QString& name, const QStringList& arguments,
                         const QString& /*prompt*/, const BoundedProcessRunner::CancelCheck& isCancelled,
                         const Launcher& launcher)
{
    // The kernel would cut such a word at its NUL, and the script would act on a shorter one.
    for (const QString& argument : arguments) {
        if (argument.contains(QChar(0)))
            return {};
    }
    if (name.contains(QChar(0)) || !launcherUsable(launcher))
        return {};
    QStringList argv{launcher.shell, QStringLiteral("-c"), script, name};
    argv += arguments;
    return BoundedProcessRunner::run(launcher.program, argv, timeout, outputLimit, std::nullopt, isCancelled);
}

}  // namespace hl::AdministratorScript
