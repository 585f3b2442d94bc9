#include "UserPaths.h"

#include "ProductIdentity.h"

#include <QDir>
#include <QReadWriteLock>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace hl::UserPaths {
namespace {
QReadWriteLock g_lock;
QString g_override;

QString passwordHome()
{
    // getpwuid_r: home() is called from worker threads too.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result
        && result->pw_dir && *result->pw_dir)
        return QString::fromLocal8Bit(result->pw_dir);
    return {};
}
}  // namespace

QString home()
{
    {
        QReadLocker lock(&g_lock);
        if (!g_override.isEmpty())
            return g_override;
    }
    QString path = passwordHome();
    if (path.isEmpty())
        path = QDir::homePath();
    path = QDir::cleanPath(path);
    return path;
}

QString abbreviated(const QString& path)
{
    const QString h = home();
    if (h.isEmpty() || h == QLatin1String("/"))
        return path;
    if (path == h)
        return QStringLiteral("~");
    if (path.startsWith(h) && path.size() > h.size() && path.at(h.size()) == u'/')
        return u'~' + path.mid(h.size());
    return path;
}

QString libraryFolder() { return home() + QStringLiteral("/Library"); }

QString logsFolder()
{
    return libraryFolder() + QStringLiteral("/Logs/") + QLatin1String(ProductIdentity::supportFolderName);
}

QString supportFolder()
{
    return libraryFolder() + QStringLiteral("/Application Support/")
        + QLatin1String(ProductIdentity::supportFolderName);
}

QString preferencesFolder() { return libraryFolder() + QStringLiteral("/Preferences"); }

void overrideHomeForTesting(const QString& path)
{
    QWriteLocker lock(&g_lock);
    g_override = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

}  // namespace hl::UserPaths
