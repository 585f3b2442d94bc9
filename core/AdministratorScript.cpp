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

BoundedProcessResult run(const QString& script, const QString& name, const QStringList& arguments,
                         const QString& /*prompt*/, const BoundedProcessRunner::CancelCheck& isCancelled,
                         const Launcher& launcher)
{
    // The kernel would cut such a word at its NUL, and the script would act on a shorter one.
    for (const QString& argument : arguments) {
        if (argument.contains(QChar(0)))
            return {};
    }
    if (name.contains(QChar(0)))
        return {};
    QStringList argv{launcher.shell, QStringLiteral("-c"), script, name};
    argv += arguments;
    return BoundedProcessRunner::run(launcher.program, argv, timeout, outputLimit, std::nullopt, isCancelled);
}

}  // namespace hl::AdministratorScript
