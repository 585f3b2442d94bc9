#include "helper/HelperLog.h"

#include "core/TextEscape.h"

#include <QByteArray>

#include <syslog.h>

#include <mutex>

namespace hl::helper::Log {

namespace {

std::mutex sinkMutex;
std::function<void(Level, const QString&)> testSink;

int priorityOf(Level level)
{
    switch (level) {
    case Level::Info:
        return LOG_INFO;
    case Level::Notice:
        return LOG_NOTICE;
    case Level::Error:
        return LOG_ERR;
    case Level::Fault:
        return LOG_CRIT;
    }
    return LOG_ERR;
}

}  // namespace

void open(bool alsoToStderr)
{
    ::openlog(ident, LOG_PID | LOG_NDELAY | (alsoToStderr ? LOG_PERROR : 0), LOG_DAEMON);
}

void write(Level level, const QString& text)
{
    // The names and paths in a message are data: a line break in one must not end the line
    // and make up the next.
    const QString message = TextEscape::controls(text);
    {
        std::lock_guard lock(sinkMutex);
        if (testSink) {
            testSink(level, message);
            return;
        }
    }
    // Never as a format: paths and names in the message are data.
    ::syslog(priorityOf(level), "%s", message.toUtf8().constData());
}

void setSinkForTesting(std::function<void(Level, const QString&)> sink)
{
    std::lock_guard lock(sinkMutex);
    testSink = std::move(sink);
}

}  // namespace hl::helper::Log
