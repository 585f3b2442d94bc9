// The Full Disk Access probe and its helper actions.
#include "FullDiskAccess.h"

#include "core/DiagnosticLog.h"
#include "core/TrustedProgram.h"
#include "services/TrashFailure.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

// Guards the one environment object behind current(). Readers take a copy under it and let go
// before they call any of the environment's functions, so a slow launch or a blocking open never
// holds up another thread.
QMutex g_mutex;

// Hands out a reference to shared state, so g_mutex must be held for as long as the reference is
// used. The object is built on first use.
FullDiskAccess::Environment& current()
{
    static FullDiskAccess::Environment environment = FullDiskAccess::defaultEnvironment();
    return environment;
}

// Works on a copy so that a swap in the middle of a probe or relaunch can't mix two environments,
// and so that a callback may itself call setEnvironment() without locking the non-recursive mutex
// twice.
FullDiskAccess::Environment snapshot()
{
    QMutexLocker lock(&g_mutex);
    return current();
}

// Opens and closes the probe file; the errno of a failed open, 0 on success.
int openProbe(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO planted at the path must not hang the caller.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // Zero means success to the callers, so a failed open must not return it, even if errno was
    // left at 0.
    if (fd < 0)
        return errno == 0 ? EIO : errno;
    ::close(fd);  // a failing close never changes the answer
    return 0;
}

}  // namespace

FullDiskAccess::Environment FullDiskAccess::defaultEnvironment()
{
    // probePath and answer stay unset, which makes both isGranted() functions answer true without
    // touching the file system.
    Environment environment;
    // There is no System Settings page on this platform; the caller's failure path applies.
    environment.openUrl = [](const QUrl&) { return false; };
    environment.launchNewInstance = [](QString* errorMessage) {
        const QString program = QCoreApplication::applicationFilePath();
        // The new copy is whatever now lies at this path: started only when nobody else could
        // have put it there.
        if (program.isEmpty() || !TrustedProgram::mayRun(program) || !QProcess::startDetached(program, {})) {
            if (errorMessage)
                *errorMessage = QStringLiteral("could not start %1").arg(program);
            return false;
        }
        return true;
    };
    // The quit is queued, not run here: relaunch() returns to its caller first and the event loop
    // ends afterwards. Without an application object nothing happens.
    environment.terminate = [] {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return environment;
}

FullDiskAccess::Environment FullDiskAccess::setEnvironmentForTesting(Environment environment)
{
    return setEnvironment(std::move(environment));
}

FullDiskAccess::Environment FullDiskAccess::setEnvironment(Environment environment)
{
    QMutexLocker lock(&g_mutex);
    // Copied out before the slot is overwritten, under one lock, so the caller gets exactly the
    // environment it replaced and can put it back later.
    Environment previous = current();
    current() = std::move(environment);
    return previous;
}

// Decides in a fixed order: a preset answer wins, then an empty probe path counts as granted, and
// then the file itself is asked.
bool FullDiskAccess::isGranted()
{
    const Environment environment = snapshot();
    auto granted = [] {
        DiagnosticLog::record(DiagnosticLevel::Debug, DiagnosticCategory::Permission,
                              QStringLiteral("full_disk_access_checked"),
                              {{QStringLiteral("granted"), QStringLiteral("true")}});
        return true;
    };
    if (environment.answer) {
        if (*environment.answer)
            return granted();
        DiagnosticLog::record(DiagnosticLevel::Debug, DiagnosticCategory::Permission,
                              QStringLiteral("full_disk_access_checked"),
                              {{QStringLiteral("granted"), QStringLiteral("false")}});
        return false;
    }
    if (environment.probePath.isEmpty())
        return granted();

    // Only ENOENT is reported as a missing probe file. Another stat failure, such as EACCES, falls
    // through to the open below, which then supplies the logged error code.
    struct stat st {};
    if (::stat(QFile::encodeName(environment.probePath).constData(), &st) != 0 && errno == ENOENT) {
        DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Permission,
                              QStringLiteral("full_disk_access_probe_missing"));
        return false;
    }
    const int error = openProbe(environment.probePath);
    // A refused open, for example, returns EACCES and is logged as granted=false with
    // error_code=13.
    if (error != 0) {
        DiagnosticMetadata metadata{{QStringLiteral("granted"), QStringLiteral("false")},
                                    {QStringLiteral("error_domain"), QStringLiteral("NSPOSIXErrorDomain")},
                                    {QStringLiteral("error_code"), QString::number(error)}};
        DiagnosticLog::record(DiagnosticLevel::Debug, DiagnosticCategory::Permission,
                              QStringLiteral("full_disk_access_checked"), metadata);
        return false;
    }
    return granted();
}

// A missing probe file needs no case of its own here: the open fails with ENOENT, which is not 0,
// so the answer is false just as in the logged probe.
bool ProtectedDataAccess::isGranted()
{
    const FullDiskAccess::Environment environment = snapshot();
    if (environment.answer)
        return *environment.answer;
    if (environment.probePath.isEmpty())
        return true;
    return openProbe(environment.probePath) == 0;
}

void FullDiskAccess::openSystemSettings()
{
    const Environment environment = snapshot();
    // The lambda borrows the local environment, so it must not be kept beyond this call. A text
    // that is no strictly valid URL, or an unset openUrl, counts as a link that could not be
    // opened.
    FullDiskAccessSettings::open([&environment](const QString& text) {
        const QUrl url(text, QUrl::StrictMode);
        return url.isValid() && environment.openUrl && environment.openUrl(url);
    });
}

void FullDiskAccess::relaunch()
{
    const Environment environment = snapshot();
    QString message;
    // The launch comes before the quit, and its result chooses only which event is logged. An
    // unset launcher takes the failure branch with the text "launch failed", because message is
    // still empty.
    if (environment.launchNewInstance && environment.launchNewInstance(&message)) {
        DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Lifecycle,
                              QStringLiteral("application_relaunch_requested"));
    } else {
        DiagnosticMetadata metadata;
        addErrorMetadata(metadata, QStringLiteral("NSCocoaErrorDomain"), 4,
                         message.isEmpty() ? QStringLiteral("launch failed") : message);
        DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Lifecycle,
                              QStringLiteral("application_relaunch_failed"), metadata);
    }
    if (environment.terminate)
        environment.terminate();
}

}  // namespace hl
