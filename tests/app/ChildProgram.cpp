// Child-process driver for the main program's test build.
#include "ChildProgram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace hl::test {

// A log that can't be opened gives an empty list, not an error, so waitForEvent can poll before
// the file exists.
QStringList logEvents(const QString& logFile)
{
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList events;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // "<time> [LEVEL] [category] event k=v …"
        const qsizetype category = line.indexOf(QStringLiteral("] ["));
        // The search starts at the second bracket, or it would match the end of the level again.
        // In "t [INFO] [app] go k=v", category is 7, the search from 9 finds 13, and mid(15) gives
        // "go k=v". Lines without both brackets are dropped.
        const qsizetype start = category < 0 ? -1 : line.indexOf(QStringLiteral("] "), category + 2);
        if (start > 0)
            events << line.mid(start + 2);
    }
    return events;
}

bool hasEvent(const QStringList& events, const QString& name, const QStringList& pairs)
{
    for (const QString& event : events) {
        // The name must be the whole event or end at a space, so "tray_host" does not match
        // "tray_host_wait_started".
        if (event != name && !event.startsWith(name + u' '))
            continue;
        bool all = true;
        for (const QString& pair : pairs) {
            // Spaces on both sides make a pair match whole: "timeout_ms=600" is not found in
            // "timeout_ms=6000". The added one lets the last pair match too.
            const QString padded = event + u' ';
            if (!padded.contains(u' ' + pair + u' '))
                all = false;
        }
        if (all)
            return true;
    }
    return false;
}

ChildProgram::ChildProgram(const QString& platform)
    : m_homePath(m_home.path())
    , m_env(QProcessEnvironment::systemEnvironment())
{
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env.insert(QStringLiteral("HL_TEST_HOME"), m_home.path());
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // A value inherited from the caller's shell would change every launch; a test that wants it
    // sets it after construction.
    m_env.remove(QStringLiteral("HARROWLIGHT_BACKGROUND_LAUNCH"));
    m_process.setProgram(QStringLiteral(HL_TEST_ENTRY_PATH));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

// Home and runtime folder come from the sibling's path and environment, copied now: a later
// setEnvironment on either one does not reach the other.
ChildProgram::ChildProgram(const ChildProgram& sibling)
    : m_homePath(sibling.m_homePath)
    , m_env(sibling.m_env)
{
    m_process.setProgram(QStringLiteral(HL_TEST_ENTRY_PATH));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

ChildProgram::~ChildProgram()
{
    // Ends the child before the members go, as the temporary folders it uses are deleted with
    // them.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString ChildProgram::logFile() const
{
    return m_homePath + QStringLiteral("/Library/Logs/Harrowlight-Ostra/diagnostics.log");
}

void ChildProgram::writeDefaults(const QByteArray& plistDictBody)
{
    const QString folder = m_homePath + QStringLiteral("/Library/Preferences");
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/app.qtz.Harrowlight.plist"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>");
    f.write(plistDictBody);
    f.write("</dict></plist>\n");
}

bool ChildProgram::start(const QStringList& arguments)
{
    // Applied only here, so setEnvironment has no effect on a child already started.
    m_process.setProcessEnvironment(m_env);
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    return readLine(2 * answerLimitMs) == "ready";
}

QByteArray ChildProgram::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Output can arrive in pieces, so this waits for a full line. A line already buffered is still
    // returned after the child has exited.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return m_process.readLine().trimmed();
}

QByteArray ChildProgram::command(const QByteArray& line, int timeoutMs)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(timeoutMs);
    return readLine(timeoutMs);
}

bool ChildProgram::waitForExit(int timeoutMs)
{
    // waitForFinished returns false for a process that has already ended, which would look like a
    // time-out.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(timeoutMs);
}

bool ChildProgram::waitForEvent(const QString& name, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // Rereads the whole log each round, so an event logged before the call counts too.
    while (!hasEvent(events(), name)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

int ChildProgram::runSecondCopy(int timeoutMs)
{
    QProcess second;
    second.setProcessEnvironment(m_env);
    second.setProgram(QStringLiteral(HL_TEST_ENTRY_PATH));
    second.start();
    // Also false if the copy could not start; -1 stands for both cases.
    if (!second.waitForFinished(timeoutMs)) {
        second.kill();
        second.waitForFinished(2000);
        return -1;
    }
    return second.exitCode();
}

}  // namespace hl::test
