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

bool holdsStandardFolderRelative(const QString& relative)
{
    static const char* const standard[] = {
        "Desktop", "Documents", "Downloads", "Pictures", "Movies", "Music", "Public", ".ssh", ".gnupg", ".config",
        ".local/share", "Library/Application Support", "Library/Caches", "Library/Preferences", "Library/Keychains",
        "Library/Containers", "Library/Group Containers",
    };
    if (relative.isEmpty())
        return true;
    for (const char* folder : standard) {
        const QString name = QLatin1String(folder);
        // The folder itself, or one above it (".local" above ".local/share", "Library").
        if (name.compare(relative, Qt::CaseInsensitive) == 0
            || (name.size() > relative.size() && name.at(relative.size()) == u'/'
                && name.startsWith(relative, Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

bool holdsStandardFolder(const QString& path, const QString& home)
{
    const QString h = QDir::cleanPath(home.isEmpty() ? UserPaths::home() : home);
    const QString p = QDir::cleanPath(path);
    if (p.isEmpty() || h.isEmpty())
        return false;
    // The home itself or a folder above it.
    if (p == h || p == QLatin1String("/") || h.startsWith(p + u'/'))
        return true;
    if (!p.startsWith(h + u'/'))
        return false;
    return holdsStandardFolderRelative(p.mid(h.size() + 1));
}

void overrideHomeForTesting(const QString& path)
{
    QWriteLocker lock(&g_lock);
    g_override = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

}  // namespace hl::UserPaths
