// The helper's log: syslog(3) under the daemon facility, one line per event, no file of its own.
#pragma once

#include <QString>

#include <functional>

namespace hl::helper::Log {

inline constexpr char ident[] = "net.pellucor.Harrowlight.privileged-helper";

enum class Level { Info, Notice, Error, Fault };

// Control characters in the message (a line break in a file name) are written out as escapes.
void write(Level level, const QString& message);
inline void info(const QString& message) { write(Level::Info, message); }
inline void notice(const QString& message) { write(Level::Notice, message); }
inline void error(const QString& message) { write(Level::Error, message); }
inline void fault(const QString& message) { write(Level::Fault, message); }

// Opens the system log; `alsoToStderr` copies each line to standard error.
void open(bool alsoToStderr);

// Tests collect the lines instead; an empty function restores syslog.
void setSinkForTesting(std::function<void(Level, const QString&)> sink);

}  // namespace hl::helper::Log
