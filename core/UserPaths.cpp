#include "UserPaths.h"

#include "ProductIdentity.h"
#include "XdgUserDirs.h"

#include <QDir>
#include <QFile>
#include <QReadWriteLock>

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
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

namespace {

// The user's own folders, relative to the home: nothing at, above or inside them is a leftover.
constexpr const char* ownFolders[] = {
    "Desktop", "Documents", "Downloads", "Pictures", "Movies", "Music", "Public", "Videos", "Templates",
    ".ssh", ".gnupg", ".password-store", "Library/Keychains", ".local/share/keyrings",
    ".local/share/Trash", ".Trash",
};

// Where apps keep their data: the folder and the folders above it are no leftover, what lies
// inside is some app's.
constexpr const char* appDataFolders[] = {
    ".config", ".local/share", "Library/Application Support", "Library/Caches", "Library/Preferences",
    "Library/Containers", "Library/Group Containers",
};

bool isAtOrAbove(const QString& relative, const QString& folder)
{
    // The folder itself, or one above it (".local" above ".local/share", "Library").
    return folder.compare(relative, Qt::CaseInsensitive) == 0
        || (folder.size() > relative.size() && folder.at(relative.size()) == u'/'
            && folder.startsWith(relative, Qt::CaseInsensitive));
}

bool isInside(const QString& relative, const QString& folder)
{
    return relative.size() > folder.size() && relative.at(folder.size()) == u'/'
        && relative.startsWith(folder, Qt::CaseInsensitive);
}

// `path` relative to `home` when it lies inside it.
std::optional<QString> relativeInside(const QString& path, const QString& home)
{
    if (!path.startsWith(home + u'/') || path.size() <= home.size() + 1)
        return std::nullopt;
    return path.mid(home.size() + 1);
}

}  // namespace

UserFolders::UserFolders(const QString& home)
    : m_home(QDir::cleanPath(home.isEmpty() ? UserPaths::home() : home))
{
    for (const char* folder : ownFolders)
        m_ownFolders.append(QLatin1String(folder));
    if (m_home.isEmpty() || m_home == QLatin1String("/"))
        return;
    // The Trash and the keyrings where the desktop keeps them when XDG_DATA_HOME moves them
    // (taken, as the Trash takes it, only when absolute and inside this home).
    const QString dataHome = QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME"));
    if (QDir::isAbsolutePath(dataHome)) {
        if (const auto relative = relativeInside(dataHome, m_home)) {
            m_ownFolders.append(*relative + QStringLiteral("/Trash"));
            m_ownFolders.append(*relative + QStringLiteral("/keyrings"));
        }
    }
    // The content folders under the names this home's desktop gives them. One that is the
    // home itself ("$HOME/", a folder switched off) would make the whole home the user's.
    for (const QString& folder : XdgUserDirs::read(m_home)) {
        if (const auto relative = relativeInside(folder, m_home))
            m_ownFolders.append(*relative);
    }
}

bool UserFolders::holdsRelative(const QString& relative) const
{
    if (relative.isEmpty())
        return true;
    for (const QString& folder : m_ownFolders) {
        if (isAtOrAbove(relative, folder))
            return true;
    }
    for (const char* folder : appDataFolders) {
        if (isAtOrAbove(relative, QLatin1String(folder)))
            return true;
    }
    return false;
}

bool UserFolders::refusesLeftoverRelative(const QString& relative) const
{
    if (holdsRelative(relative))
        return true;
    for (const QString& folder : m_ownFolders) {
        if (isInside(relative, folder))
            return true;
    }
    return false;
}

bool UserFolders::holdsStandardFolder(const QString& path) const
{
    const QString p = QDir::cleanPath(path);
    if (p.isEmpty() || m_home.isEmpty())
        return false;
    // The home itself or a folder above it.
    if (p == m_home || p == QLatin1String("/") || m_home.startsWith(p + u'/'))
        return true;
    const auto relative = relativeInside(p, m_home);
    return relative && holdsRelative(*relative);
}

bool UserFolders::refusesLeftover(const QString& path) const
{
    if (holdsStandardFolder(path))
        return true;
    const auto relative = relativeInside(QDir::cleanPath(path), m_home);
    return relative && refusesLeftoverRelative(*relative);
}

namespace {

struct ContentKindNames {
    ContentKind kind;
    const char* english;
    const char* xdg;  // the key between "XDG_" and "_DIR"
};

constexpr ContentKindNames contentKindNames[] = {
    {ContentKind::desktop, "Desktop", "DESKTOP"},   {ContentKind::documents, "Documents", "DOCUMENTS"},
    {ContentKind::downloads, "Downloads", "DOWNLOAD"}, {ContentKind::movies, "Movies", "VIDEOS"},
    {ContentKind::music, "Music", "MUSIC"},         {ContentKind::pictures, "Pictures", "PICTURES"},
};

const ContentKindNames& namesOf(ContentKind kind)
{
    for (const ContentKindNames& names : contentKindNames) {
        if (names.kind == kind)
            return names;
    }
    return contentKindNames[0];
}

}  // namespace

ContentFolders::ContentFolders(const QString& home)
    : m_home(QDir::cleanPath(home.isEmpty() ? UserPaths::home() : home))
{
    if (m_home.isEmpty() || m_home == QLatin1String("/"))
        return;
    const QList<XdgUserDirs::NamedFolder> named = XdgUserDirs::readNamed(m_home);
    for (const ContentKindNames& names : contentKindNames) {
        for (const XdgUserDirs::NamedFolder& folder : named) {
            if (folder.name == names.xdg && relativeInside(folder.path, m_home))
                m_named.append({names.kind, folder.path});
        }
    }
}

QString ContentFolders::englishName(ContentKind kind)
{
    return QLatin1String(namesOf(kind).english);
}

const QList<ContentKind>& ContentFolders::allKinds()
{
    static const QList<ContentKind> kinds{ContentKind::desktop, ContentKind::documents, ContentKind::downloads,
                                          ContentKind::movies,  ContentKind::music,     ContentKind::pictures};
    return kinds;
}

QString ContentFolders::named(ContentKind kind) const
{
    for (const auto& [k, path] : m_named) {
        if (k == kind)
            return path;
    }
    return {};
}

QStringList ContentFolders::places(ContentKind kind) const
{
    QStringList out;
    if (m_home.isEmpty())
        return out;
    const QString local = named(kind);
    if (!local.isEmpty())
        out << local;
    // The home "/" gives "/Downloads", not "//Downloads".
    const QString english = QDir::cleanPath(m_home + u'/' + englishName(kind));
    if (english != local)
        out << english;
    return out;
}

QStringList ContentFolders::existing(const QList<ContentKind>& kinds) const
{
    struct Found {
        QString path;
        dev_t device;
        ino_t inode;
        bool isLink;
    };
    std::vector<Found> found;
    for (const ContentKind kind : kinds) {
        for (const QString& path : places(kind)) {
            const QByteArray encoded = QFile::encodeName(path);
            struct stat st {};
            struct stat own {};
            if (::stat(encoded.constData(), &st) != 0 || ::lstat(encoded.constData(), &own) != 0)
                continue;
            const bool isLink = S_ISLNK(own.st_mode);
            const auto same = std::find_if(found.begin(), found.end(), [&](const Found& f) {
                return f.path == path || (f.device == st.st_dev && f.inode == st.st_ino);
            });
            if (same == found.end())
                found.push_back({path, st.st_dev, st.st_ino, isLink});
            else if (same->isLink && !isLink)
                *same = {path, st.st_dev, st.st_ino, isLink};  // the folder itself in the link's place
        }
    }
    QStringList out;
    for (const Found& f : found)
        out << f.path;
    return out;
}

bool holdsStandardFolder(const QString& path, const QString& home) { return UserFolders(home).holdsStandardFolder(path); }

void overrideHomeForTesting(const QString& path)
{
    QWriteLocker lock(&g_lock);
    g_override = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

}  // namespace hl::UserPaths
