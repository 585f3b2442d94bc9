// Administrator scripts: the AppleScript source that runs a shell script with the user's
// administrator prompt, and the runner that executes such a script on this platform.
#pragma once

#include "BoundedProcessRunner.h"

#include <QString>

namespace hl::AdministratorScript {

// "do shell script "<command>"[ with prompt "<prompt>"] with administrator privileges", each
// text quoted for AppleScript (backslash doubled first, then double quote escaped). The prompt
// part is left out when the prompt is blank after trimming.
QString make(const QString& command, const QString& prompt);

// AppleScript string literal: backslashes doubled, double quotes escaped, in double quotes.
QString quoted(const QString& text);

inline constexpr double timeout = 120;
inline constexpr std::int64_t outputLimit = 1'000'000;

// The programs that run a script with administrator rights; settable so tests can put a fake
// in place of the polkit launcher.
struct Launcher {
    QString program = QStringLiteral("/usr/bin/pkexec");
    QString shell = QStringLiteral("/bin/sh");
};

// Runs `command` as one script through `launcher.program shell -c command`: the script is a
// single argument, never pasted into another command line. Polkit shows its own
// authentication dialog, so `prompt` is not shown here. 120 s time-out, 1,000,000-byte cap.
BoundedProcessResult run(const QString& command, const QString& prompt,
                         const BoundedProcessRunner::CancelCheck& isCancelled = {}, const Launcher& launcher = {});

// The same with data kept out of the script text: `launcher.program shell -c script name
// arguments…`. The script is a fixed text of the caller's and reads each item only as "$1"…,
// so nothing a file or a label holds can become shell code. `name` is the script's "$0" (it
// shows in error lines). An argument holding NUL cannot be passed whole: nothing runs, the
// outcome is launchFailed. Same time-out and cap as above.
BoundedProcessResult run(const QString& script, const QString& name, const QStringList& arguments,
                         const QString& prompt, const BoundedProcessRunner::CancelCheck& isCancelled = {},
                         const Launcher& launcher = {});

}  // namespace hl::AdministratorScript
