#include "DiagnosticLog.h"

#include "PosixIO.h"
#include "ProductIdentity.h"
#include "UserPaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace hl {

QString levelLabel(DiagnosticLevel level)
{
    switch (level) {
    case DiagnosticLevel::Debug: return QStringLiteral("DEBUG");
    case DiagnosticLevel::Info: return QStringLiteral("INFO");
    case DiagnosticLevel::Notice: return QStringLiteral("NOTICE");
    case DiagnosticLevel::Error: return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO");
}

QString categoryName(DiagnosticCategory category)
{
    static const char* const names[] = {"lifecycle", "navigation", "scan",       "cleanup", "uninstall",
                                        "privacy",   "security",   "startup",    "permission",
                                        "network",   "rules",      "update",     "storage"};
    return QLatin1String(names[static_cast<int>(category)]);
}

void addErrorMetadata(DiagnosticMetadata& metadata, const QString& domain, qint64 code,
                      const QString& message)
{
    metadata[QStringLiteral("error_domain")] = domain;
    metadata[QStringLiteral("error_code")] = QString::number(code);
    metadata[QStringLiteral("error_message")] = message;
}

void addPosixErrorMetadata(DiagnosticMetadata& metadata, int errorNumber)
{
    addErrorMetadata(metadata, QStringLiteral("NSPOSIXErrorDomain"), errorNumber,
                     QString::fromLocal8Bit(strerror(errorNumber)));
}

namespace {

int syslogPriority(DiagnosticLevel level)
{
    switch (level) {
    case DiagnosticLevel::Debug: return LOG_DEBUG;
    case DiagnosticLevel::Info: return LOG_INFO;
    case DiagnosticLevel::Notice: return LOG_NOTICE;
    case DiagnosticLevel::Error: return LOG_ERR;
    }
    return LOG_INFO;
}

void openSystemLogOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { openlog(ProductIdentity::bundleIdentifier, LOG_PID | LOG_NDELAY, LOG_USER); });
}

// Replaces `home` only where it ends at a path boundary, so "/Users/al" never turns
// "/Users/alice/x" into "~ice/x".
QString maskHome(const QString& text, const QString& home)
{
    if (home.isEmpty() || home == QLatin1String("/") || !text.contains(home))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(home, from);
        if (at < 0)
            break;
        const qsizetype end = at + home.size();
        const bool boundary = end == text.size() || text.at(end) == u'/' || text.at(end).isSpace();
        out += QStringView(text).mid(from, at - from);
        out += boundary ? QStringLiteral("~") : home;
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

QString truncateCharacters(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;  // fewer code units than the limit means fewer characters too
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

// A bound on what is sanitized at all: a runaway value (megabytes of tool output) must not
// make the caller's thread run the expressions over all of it for a 500-character result.
constexpr qsizetype kSanitizeInputBound = 65'536;

}  // namespace

DiagnosticLogStore::DiagnosticLogStore(DirectoryProvider directory, Clock clock, bool systemLog)
    : m_directory(directory ? std::move(directory) : DirectoryProvider([] { return UserPaths::logsFolder(); }))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_systemLog(systemLog)
{
    m_worker = std::thread([this] { runQueue(); });
    registerForFork(this, true);
}

namespace {
std::mutex g_forkMutex;
std::vector<DiagnosticLogStore*> g_forkStores;
}  // namespace

// A child forked while the worker (or any caller) held the queue's lock would inherit it
// locked, and has no worker: every line it logs would wait forever. The lock is taken around
// the fork, and the child writes its lines itself.
void DiagnosticLogStore::registerForFork(DiagnosticLogStore* store, bool add)
{
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild); });
    std::lock_guard lock(g_forkMutex);
    if (add)
        g_forkStores.push_back(store);
    else
        std::erase(g_forkStores, store);
}

void DiagnosticLogStore::beforeFork()
{
    g_forkMutex.lock();
    for (DiagnosticLogStore* store : g_forkStores)
        store->m_mutex.lock();
}

void DiagnosticLogStore::afterForkInParent()
{
    for (DiagnosticLogStore* store : g_forkStores)
        store->m_mutex.unlock();
    g_forkMutex.unlock();
}

void DiagnosticLogStore::afterForkInChild()
{
    for (DiagnosticLogStore* store : g_forkStores) {
        // What the parent's worker had still to write stays the parent's.
        store->m_noWorker = true;
        store->m_busy = false;
        store->m_mutex.unlock();
    }
    g_forkMutex.unlock();
}

DiagnosticLogStore::~DiagnosticLogStore()
{
    registerForFork(this, false);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

QString DiagnosticLogStore::directory() const { return m_directory(); }

QString DiagnosticLogStore::currentFilePath() const { return directory() + QStringLiteral("/diagnostics.log"); }

bool DiagnosticLogStore::isSensitiveKey(const QString& key)
{
    static const char* const needles[] = {"token", "secret", "password", "credential", "api_key", "webhook",
                                          "request_id"};
    const QString lower = key.toLower();
    for (const char* needle : needles)
        if (lower.contains(QLatin1String(needle)))
            return true;
    return false;
}

QString DiagnosticLogStore::sanitize(const QString& text) { return sanitize(text, UserPaths::home()); }

QString DiagnosticLogStore::sanitize(const QString& input, const QString& home)
{
    static const QRegularExpression usersPattern(QStringLiteral("/Users/[^/\\s]+"));
    static const QRegularExpression homesPattern(QStringLiteral("/home/[^/\\s]+"));

    QString text = input.size() > kSanitizeInputBound ? input.left(kSanitizeInputBound) : input;
    text = maskHome(text, home);
    text.replace(usersPattern, QStringLiteral("/Users/<user>"));
    text.replace(homesPattern, QStringLiteral("/home/<user>"));

    for (const char* scheme : {"http://", "https://", "harrowlight://", "harrowlight-xq://"}) {
        if (text.startsWith(QLatin1String(scheme))) {
            const qsizetype q = text.indexOf(u'?');
            if (q >= 0)
                text = text.left(q) + QStringLiteral("?<redacted>");
            break;
        }
    }
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return truncateCharacters(text, maxTextCharacters);
}

QString DiagnosticLogStore::composeMessage(const QString& event, const DiagnosticMetadata& metadata)
{
    const QString home = UserPaths::home();
    QString message = sanitize(event, home);
    if (metadata.empty())
        return message;
    QStringList pairs;
    for (const auto& [key, value] : metadata)
        pairs << key + u'=' + (isSensitiveKey(key) ? QStringLiteral("<redacted>") : sanitize(value, home));
    return message + u' ' + pairs.join(u' ');
}

void DiagnosticLogStore::record(DiagnosticLevel level, DiagnosticCategory category, const QString& event,
                                const DiagnosticMetadata& metadata)
{
    const QString message = composeMessage(event, metadata);
    const QString categoryText = categoryName(category);
    if (m_systemLog) {
        openSystemLogOnce();
        syslog(syslogPriority(level), "[%s] %s", categoryText.toUtf8().constData(), message.toUtf8().constData());
    }
    const QString prefix = QStringLiteral(" [") + levelLabel(level) + QStringLiteral("] [") + categoryText
        + QStringLiteral("] ") + message + u'\n';
    enqueue([this, prefix] {
        const QString stamp = m_clock().toUTC().toString(Qt::ISODate);
        append((stamp + prefix).toUtf8());
    });
}

void DiagnosticLogStore::enqueue(std::function<void()> job)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_noWorker) {
            lock.unlock();
            job();
            return;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void DiagnosticLogStore::runQueue()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty() && m_stopping)
            return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

void DiagnosticLogStore::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_noWorker || (m_jobs.empty() && !m_busy); });
}

namespace {

// A second name for the file (a hard link: the log's name made to share a document's inode) makes
// it something else as well, and a line written would land in that document too.
bool isOwnRegularFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Renames the entry `from` (a link as a link) to `to` unless something is there already; on
// failure errno tells why (EEXIST: taken).
bool renameWithoutReplacing(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: looked at first, which only a race between two writers
    // of the same folder could defeat.
    struct stat st {};
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from, to) == 0;
}

// Only a regular file of the user, under this one name, is the log. Anything else at its name (a
// link to a document, a hard link to one, a pipe, a folder, another user's file) is renamed to
// the first free "<name>.aside-N" beside it, never written through and never put in place of
// anything, so that a new log can start.
void setAsideIfOdd(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || isOwnRegularFile(st))
        return;
    for (int n = 1; n <= 100; ++n) {
        const QByteArray aside = path + ".aside-" + QByteArray::number(n);
        if (renameWithoutReplacing(path.constData(), aside.constData()) || errno != EEXIST)
            return;
    }
}

}  // namespace

void DiagnosticLogStore::append(const QByteArray& line)
{
    const QString dir = directory();
    if (!QDir().mkpath(dir))
        return;
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/diagnostics.log"));
    setAsideIfOdd(path);
    rotateIfNeeded(std::uint64_t(line.size()));
    // No link is followed and no pipe waited on; whatever was put at the name since the check
    // above loses this line rather than receive it.
    const PosixIO::UniqueFd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !isOwnRegularFile(st))
        return;
    // A full disk or an I/O error loses this line, nothing else.
    PosixIO::writeAll(fd.get(), line);
}

void DiagnosticLogStore::rotateIfNeeded(std::uint64_t adding)
{
    const QByteArray current = QFile::encodeName(directory() + QStringLiteral("/diagnostics.log"));
    struct stat st {};
    const std::uint64_t size =
        ::lstat(current.constData(), &st) == 0 && S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0;
    if (size + adding <= maxFileBytes)
        return;
    // The entries themselves are removed and renamed, links as links: nothing a link names is
    // touched. A shift never replaces what it cannot remove first (a folder).
    for (int i = retainedFiles; i >= 1; --i) {
        const QByteArray destination = current + '.' + QByteArray::number(i);
        const QByteArray source = i == 1 ? current : current + '.' + QByteArray::number(i - 1);
        ::unlink(destination.constData());
        renameWithoutReplacing(source.constData(), destination.constData());
    }
}

bool DiagnosticLogStore::exportTo(const QString& destination, QString* errorMessage, int* errorNumber)
{
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    bool ok = false;
    QString error;
    int code = 0;
    enqueue([&] {
        const QString dir = directory();
        errno = 0;
        if (!QDir().mkpath(dir)) {
            code = errno;
            error = QStringLiteral("cannot create %1").arg(dir);
        } else {
            QByteArray all;
            const QString current = dir + QStringLiteral("/diagnostics.log");
            for (int i = retainedFiles; i >= 0; --i) {
                // Only the user's own regular files at these names, each under that one name,
                // are the log: a link, a second name of a document (a hard link) or anything
                // else put there (a key, a pipe) is skipped unread, so the export never carries
                // what the user did not mean to send. What was opened is what is looked at.
                const QByteArray name = QFile::encodeName(i == 0 ? current : current + u'.' + QString::number(i));
                const PosixIO::UniqueFd fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                struct stat st {};
                if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !isOwnRegularFile(st))
                    continue;
                if (const auto bytes = PosixIO::readUpTo(fd.get(), qsizetype(st.st_size)))
                    all += *bytes;
            }
            // The chosen name gets a new file: whatever is there, a link to a document
            // included, is replaced and never written through. The log tells what the user
            // did and where their files lie: a new export is the user's alone, one replaced
            // keeps the rights it had.
            if (PosixIO::replaceFile(destination, all, &code, 0600)) {
                ok = true;
            } else {
                error = QStringLiteral("cannot write %1: %2").arg(destination, QString::fromLocal8Bit(std::strerror(code)));
            }
        }
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (!ok && errorMessage)
        *errorMessage = error;
    if (!ok && errorNumber)
        *errorNumber = code != 0 ? code : EIO;
    return ok;
}

namespace DiagnosticLog {
DiagnosticLogStore& store()
{
    // Never destroyed: events may still arrive from other threads while the process exits.
    static DiagnosticLogStore* instance = new DiagnosticLogStore();
    return *instance;
}
}  // namespace DiagnosticLog

}  // namespace hl
