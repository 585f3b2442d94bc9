// Administrator script text and its polkit runner.
#include "AdministratorScript.h"

namespace hl::AdministratorScript {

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
    return BoundedProcessRunner::run(launcher.program, {launcher.shell, QStringLiteral("-c"), command}, timeout,
                                     outputLimit, std::nullopt, isCancelled);
}

}  // namespace hl::AdministratorScript
