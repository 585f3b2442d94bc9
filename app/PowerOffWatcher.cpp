// SIGTERM → self-pipe → QSocketNotifier → terminationRequested on the main thread.
#include "PowerOffWatcher.h"

#include "core/DiagnosticLog.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace hl {
namespace {
// Read end, then write end; -1 means no pipe. It lives at file scope because a signal handler
// receives no object pointer.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_installed{false};

extern "C" void onTerminationSignal(int)
{
    // Only async-signal-safe calls here: write(2), and errno put back for the interrupted code.
    const int saved = errno;
    const char byte = 1;
    // The pipe is non-blocking, so a full one fails here at once; the bytes already queued still
    // wake the reader.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

PowerOffWatcher::PowerOffWatcher(QObject* parent)
    : QObject(parent)
{
    bool expected = false;
    // A second watcher stops here with m_notifier null, so its destructor leaves the first one's
    // handler and pipe alone.
    if (!g_installed.compare_exchange_strong(expected, true))
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        DiagnosticMetadata metadata;
        addPosixErrorMetadata(metadata, errno);
        DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Lifecycle,
                              QStringLiteral("termination_signal_watch_failed"), metadata);
        // Gives the claim back so a later watcher can try again.
        g_installed = false;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PowerOffWatcher::drain);

    // Installed last, once the pipe the handler writes to exists.
    struct sigaction action{};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

PowerOffWatcher::~PowerOffWatcher()
{
    if (!m_notifier)
        return;
    // The handler goes before the pipe closes, or a later signal would write to a closed or reused
    // descriptor.
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_installed = false;
}

void PowerOffWatcher::drain()
{
    char buffer[64];
    bool any = false;
    // Reads until the pipe is empty: three signals queued before this runs give one emit.
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0)
        any = true;
    if (any)
        emit terminationRequested();
}

}  // namespace hl
