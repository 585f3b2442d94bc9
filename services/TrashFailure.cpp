// Failures of one removal run: the error value, the per-run collector and the report a screen
// shows once, with the Full Disk Access advice when a permission was refused.
#include "TrashFailure.h"

#include "DiagnosticLog.h"
#include "LocalizationManager.h"

#include <QMutex>

#include <cerrno>
#include <cstring>

namespace hl {

FileError FileError::posix(int errorNumber, const QString& path)
{
    FileError error;
    error.domain = posixErrorDomain;
    error.code = errorNumber;
    const QString reason = QString::fromLocal8Bit(strerror(errorNumber));
    error.message = path.isEmpty() ? reason : QStringLiteral("%1: %2").arg(path.section(u'/', -1), reason);
    return error;
}

bool TrashFailureCollector::isPermissionError(const FileError& error)
{
    // Walk the chain instead of recursing: a chain can be as deep as its producer made it.
    for (const FileError* e = &error; e; e = e->underlying.get()) {
        if (e->domain == cocoaErrorDomain && (e->code == 513 || e->code == 257))
            return true;
        if (e->domain == posixErrorDomain && (e->code == EPERM || e->code == EACCES))
            return true;
    }
    return false;
}

void TrashFailureCollector::record(const FileError& error)
{
    ++failedCount;
    if (isPermissionError(error)) {
        permissionDenied = true;
        ++permissionFailedCount;
        if (!firstPermissionMessage)
            firstPermissionMessage = error.message;
    }
    if (!firstMessage)
        firstMessage = error.message;
}

namespace TrashFailureText {

QString title(const TrashFailure& failure)
{
    return uiFormat(failure.permanent ? QStringLiteral("%lld 项未能清理") : QStringLiteral("%lld 个文件未能移入废纸篓"),
                    {QString::number(failure.failedCount)});
}

QString message(const TrashFailure& failure)
{
    if (failure.permissionDenied)
        return ui(QStringLiteral("Harrowlight 没有修改这些文件所在文件夹的权限。请在「系统设置 > 隐私与安全性 > 完整磁盘访问」中开启 Harrowlight，然后重新启动 App 再试。"));
    // Already in the user's language when it was recorded; never a table key.
    return failure.firstMessage;
}

}  // namespace TrashFailureText

namespace FullDiskAccessSettings {
namespace {
QMutex g_mutex;
UrlOpener g_opener;

// Linux desktops have no privacy settings page and no handler for these links; handing them
// to xdg-open would only start a browser on a meaningless address.
bool openNothing(const QString&) { return false; }
}  // namespace

void setUrlOpener(UrlOpener opener)
{
    QMutexLocker lock(&g_mutex);
    g_opener = std::move(opener);
}

void open()
{
    UrlOpener opener;
    {
        QMutexLocker lock(&g_mutex);
        opener = g_opener ? g_opener : UrlOpener(openNothing);
    }
    open(opener);
}

void open(const UrlOpener& opener)
{
    DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Permission,
                          QStringLiteral("full_disk_access_settings_requested"));
    for (const QString& url : urls) {
        if (opener(url)) {
            DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Permission,
                                  QStringLiteral("full_disk_access_settings_opened"));
            return;
        }
    }
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Permission,
                          QStringLiteral("full_disk_access_settings_open_failed"));
}

}  // namespace FullDiskAccessSettings

}  // namespace hl
