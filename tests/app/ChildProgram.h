// The main program (its test build) as a child process with its own temporary home,
// driven through stdin, and helpers to read diagnostic logs.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace hl::test {

// The events ("name key=value…" after the level and category) of a diagnostics.log file.
QStringList logEvents(const QString& logFile);
// Whether one of `events` is `name`, optionally with the metadata pairs given ("key=value").
bool hasEvent(const QStringList& events, const QString& name, const QStringList& pairs = {});

class ChildProgram {
public:
    // `platform`: "offscreen" needs no display; "xcb" uses $DISPLAY (a tray needs it).
    explicit ChildProgram(const QString& platform = QStringLiteral("offscreen"));
    // Another copy of the program in the same home and runtime folder as `sibling` (which
    // must outlive it), started and driven on its own.
    explicit ChildProgram(const ChildProgram& sibling);
    ~ChildProgram();

    QString home() const { return m_homePath; }
    QString logFile() const;
    // Writes "menuBarIcon" (and anything else) before the start.
    void writeDefaults(const QByteArray& plistDictBody);
    void setEnvironment(const QString& name, const QString& value) { m_env.insert(name, value); }
    QString environmentValue(const QString& name) const { return m_env.value(name); }

    // The limits below only end a wait for a program that hangs: each returns as soon as the
    // answer or the exit comes. Right after "ready" the program draws its first frame, which
    // holds its main thread for seconds on a loaded machine, so they are far from that.
    static constexpr int answerLimitMs = 30000;

    bool start(const QStringList& arguments = {});
    // Sends one command and returns the line it answers (empty after a time-out).
    QByteArray command(const QByteArray& line, int timeoutMs = answerLimitMs);
    bool waitForExit(int timeoutMs = answerLimitMs);
    int exitCode() const { return m_process.exitCode(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    QStringList events() const { return logEvents(logFile()); }
    // Waits until the log holds `name`.
    bool waitForEvent(const QString& name, int timeoutMs = 5000) const;

    // Starts another copy of the program in the same home and runtime folder.
    int runSecondCopy(int timeoutMs = 8000);

    QProcess& process() { return m_process; }

private:
    QByteArray readLine(int timeoutMs);

    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    QString m_homePath;
    QProcessEnvironment m_env;
    QProcess m_process;
};

}  // namespace hl::test
