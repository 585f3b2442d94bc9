// The one diagnostic logger of a process: every event goes to the system log at once and,
// one line per event, to a rotating file written on a background queue.
#pragma once

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace hl {

enum class DiagnosticLevel { Debug, Info, Notice, Error };

enum class DiagnosticCategory {
    Lifecycle,
    Navigation,
    Scan,
    Cleanup,
    Uninstall,
    Privacy,
    Security,
    Startup,
    Permission,
    Network,
    Rules,
    Update,
    Storage,
};

// Sorted by key, which is the order the line writes them in.
using DiagnosticMetadata = std::map<QString, QString>;

QString levelLabel(DiagnosticLevel level);
QString categoryName(DiagnosticCategory category);

// Adds "error_domain", "error_code" and "error_message" to a failure event.
void addErrorMetadata(DiagnosticMetadata& metadata, const QString& domain, qint64 code,
                      const QString& message);
// The same for an errno value (domain "NSPOSIXErrorDomain", message from strerror).
void addPosixErrorMetadata(DiagnosticMetadata& metadata, int errorNumber);

class DiagnosticLogStore {
public:
    static constexpr std::uint64_t maxFileBytes = 2'097'152;
    static constexpr int retainedFiles = 3;
    static constexpr int maxTextCharacters = 500;

    using DirectoryProvider = std::function<QString()>;
    using Clock = std::function<QDateTime()>;

    // `directory` is asked again for every line, so a folder deleted meanwhile is recreated.
    explicit DiagnosticLogStore(DirectoryProvider directory = {}, Clock clock = {},
                                bool systemLog = true);
    ~DiagnosticLogStore();
    DiagnosticLogStore(const DiagnosticLogStore&) = delete;
    DiagnosticLogStore& operator=(const DiagnosticLogStore&) = delete;

    // Never blocks on file I/O and never fails; the line is queued.
    void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                const DiagnosticMetadata& metadata = {});

    // Writes all log files, oldest line first, into `destination` after every line queued
    // before the call: only the user's own regular files, each under no other name (no hard
    // link to a document), count as log files; anything else at their names is never read.
    // The destination is a new file put in place of the name (a link there is replaced, not
    // followed), readable by the user alone unless it replaces a file, whose permissions it
    // keeps. Blocks the caller until done; call it off the main thread. On failure
    // `errorNumber` gets the errno of the step that failed (EIO when it left none).
    bool exportTo(const QString& destination, QString* errorMessage = nullptr, int* errorNumber = nullptr);

    // Waits until every queued line is written.
    void flush();

    QString directory() const;
    QString currentFilePath() const;

    // The message part of a line: sanitized event name and sorted, sanitized metadata.
    static QString composeMessage(const QString& event, const DiagnosticMetadata& metadata);
    static QString sanitize(const QString& text);
    static QString sanitize(const QString& text, const QString& home);
    static bool isSensitiveKey(const QString& key);

private:
    void enqueue(std::function<void()> job);
    void runQueue();
    void append(const QByteArray& line);
    void rotateIfNeeded(std::uint64_t adding);
    static void registerForFork(DiagnosticLogStore* store, bool add);
    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();

    DirectoryProvider m_directory;
    Clock m_clock;
    bool m_systemLog;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_noWorker = false;  // in a forked child: lines are written on the caller's thread
    std::thread m_worker;
};

namespace DiagnosticLog {
// The process-wide store, created on first use, writing to ~/Library/Logs/Harrowlight-Ostra.
DiagnosticLogStore& store();

inline void record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                   const DiagnosticMetadata& metadata = {})
{
    store().record(level, category, event, metadata);
}
}  // namespace DiagnosticLog

}  // namespace hl
