#include "UserPaths.h"

#include "ProductIdentity.h"
#include "XdgUserDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadWriteLock>

#include <algorithm>

#include <pwd.h>
#include <stdlib.h>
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

QString logsFolder() { return home() + u'/' + logsFolderInHome(); }

QString supportFolder() { return home() + u'/' + supportFolderInHome(); }

QString logsFolderInHome()
{
    return QStringLiteral("Library/Logs/") + QLatin1String(ProductIdentity::supportFolderName);
}

QString supportFolderInHome()
{
    return QStringLiteral("Library/Application Support/") + QLatin1String(ProductIdentity::supportFolderName);
}

QString settingsFileInHome()
{
    return QStringLiteral("Library/Preferences/") + QLatin1String(ProductIdentity::bundleIdentifier)
        + QStringLiteral(".plist");
}

namespace {

// The user's own, relative to the home: nothing at, above or inside them is a leftover.
constexpr const char* ownFolders[] = {
    // The content folders under their English names.
    "Desktop", "Documents", "Downloads", "Pictures", "Movies", "Music", "Public", "Videos", "Templates",
    // The secret stores.
    ".ssh", ".gnupg", ".password-store", "Library/Keychains", ".local/share/keyrings", ".local/share/kwalletd", ".pki",
    ".aws", ".kube",
    // The Trash.
    ".local/share/Trash", ".Trash",
    // The desktop's own.
    ".config/user-dirs.dirs", ".config/user-dirs.locale", ".config/autostart", ".config/mimeapps.list",
    ".local/share/applications", ".local/bin",
};
// What the desktop keeps in the data home and the config home, wherever XDG_DATA_HOME and
// XDG_CONFIG_HOME put them inside the home.
constexpr const char* dataHomeOwn[] = {"Trash", "keyrings", "kwalletd", "applications"};
constexpr const char* configHomeOwn[] = {"user-dirs.dirs", "user-dirs.locale", "autostart", "mimeapps.list"};

struct AppPlace {
    const char* folder;
    LeftoverPlace place;
};

// Where apps keep their data: the folder and the folders above it are no leftover, what lies
// inside is some app's.
constexpr AppPlace appPlaces[] = {
    {"Library/Caches", LeftoverPlace::appCache},
    {"Library/Logs", LeftoverPlace::appCache},
    {"Library/Saved Application State", LeftoverPlace::appCache},
    {".cache", LeftoverPlace::appCache},
    {"Library/Application Support", LeftoverPlace::appData},
    {"Library/Application Scripts", LeftoverPlace::appData},
    {"Library/Preferences", LeftoverPlace::appData},
    {"Library/Containers", LeftoverPlace::appData},
    {"Library/Group Containers", LeftoverPlace::appData},
    {"Library/HTTPStorages", LeftoverPlace::appData},
    {"Library/WebKit", LeftoverPlace::appData},
    {"Library/Cookies", LeftoverPlace::appData},
    {"Library/LaunchAgents", LeftoverPlace::appData},
    {".config", LeftoverPlace::userDataOnly},
    {".local/share", LeftoverPlace::userDataOnly},
    {".local/state", LeftoverPlace::userDataOnly},
    {".var/app", LeftoverPlace::userDataOnly},
};

// A link chain longer than this is not followed further (the system's own limit).
constexpr int maxLinkHops = 40;

bool isAtOrAbove(const QString& relative, const QString& folder)
{
    // The folder itself, or one above it (".local" above ".local/share", "Library").
    return folder.compare(relative, Qt::CaseInsensitive) == 0
        || (folder.size() > relative.size() && folder.at(relative.size()) == u'/'
            && folder.startsWith(relative, Qt::CaseInsensitive));
}

bool isInside(const QString& relative, const QString& folder, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    return relative.size() > folder.size() && relative.at(folder.size()) == u'/' && relative.startsWith(folder, cs);
}

// `path` relative to `home` when it lies inside it.
std::optional<QString> relativeInside(const QString& path, const QString& home)
{
    if (home.isEmpty() || !path.startsWith(home + u'/') || path.size() <= home.size() + 1)
        return std::nullopt;
    return path.mid(home.size() + 1);
}

// `path` with every link on its way and in it followed; empty when something on the way is missing.
QString realPath(const QString& path)
{
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString out = QFile::decodeName(resolved);
    ::free(resolved);
    return out;
}

// What the link at `path` holds, made absolute against its folder and cleaned; empty when `path`
// is no link.
QString linkTarget(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return {};
    QByteArray target(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return {};
        if (length < target.size()) {
            target.truncate(length);
            break;
        }
        if (target.size() >= 1 << 20)
            return {};
        target.resize(target.size() * 2);
    }
    if (target.isEmpty())
        return {};
    const QString text = QFile::decodeName(target);
    return QDir::cleanPath(QDir::isAbsolutePath(text) ? text : QFileInfo(path).path() + u'/' + text);
}

}  // namespace

UserFolders::UserFolders(const QString& home)
    : m_home(QDir::cleanPath(home.isEmpty() ? UserPaths::home() : home))
{
    for (const char* folder : ownFolders)
        m_ownFolders.append(QLatin1String(folder));
    if (m_home.isEmpty() || m_home == QLatin1String("/"))
        return;
    m_realHome = realPath(m_home);
    // The program's own folders, the support folder with its memory of the names below, are no
    // other app's leftover; nor, as they are named by its identifier, are its settings and
    // caches, but for a copy of the program itself.
    m_ownFolders << logsFolderInHome() << supportFolderInHome();
    m_programsIdentifierPlaces << settingsFileInHome()
                               << QStringLiteral("Library/Caches/") + QLatin1String(ProductIdentity::bundleIdentifier);
    // What the desktop keeps where XDG_DATA_HOME and XDG_CONFIG_HOME move it (taken, as the
    // Trash and the user-dirs.dirs reader take them, only when absolute and inside this home).
    const auto xdgHome = [&](const char* variable) -> std::optional<QString> {
        const QString folder = QDir::cleanPath(qEnvironmentVariable(variable));
        if (!QDir::isAbsolutePath(folder))
            return std::nullopt;
        return relativeInside(folder, m_home);
    };
    // Qt's cache folder for the program (its application name in the cache home), where its
    // drawing keeps what it compiled.
    m_ownFolders.append(xdgHome("XDG_CACHE_HOME").value_or(QStringLiteral(".cache")) + u'/'
                        + QLatin1String(ProductIdentity::productName));
    if (const auto dataHome = xdgHome("XDG_DATA_HOME")) {
        for (const char* name : dataHomeOwn)
            m_ownFolders.append(*dataHome + u'/' + QLatin1String(name));
    }
    if (const auto configHome = xdgHome("XDG_CONFIG_HOME")) {
        for (const char* name : configHomeOwn)
            m_ownFolders.append(*configHome + u'/' + QLatin1String(name));
    }
    // The content folders under the names this home's desktop gives them, and those it gave
    // them before: a folder stays the user's when the file is gone or names another. One that
    // is the home itself ("$HOME/", a folder switched off) would make the whole home the user's.
    QStringList named;
    for (const QString& folder : XdgUserDirs::read(m_home)) {
        if (const auto relative = relativeInside(folder, m_home))
            named.append(*relative);
    }
    m_ownFolders.append(XdgUserDirs::remember(m_home, named));
    guardWhereLinksLead();
}

void UserFolders::guardWhereLinksLead()
{
    // A folder of the user's that is a link (~/Documents -> ~/Data/Documents, ~/.ssh ->
    // ~/.dotfiles/ssh): where it leads inside the home is the user's as the link is, each place
    // on the way and the folder it ends in.
    const qsizetype own = m_ownFolders.size();
    for (qsizetype i = 0; i < own; ++i) {
        const QString path = m_home + u'/' + m_ownFolders.at(i);
        QString hop = path;
        for (int n = 0; n < maxLinkHops; ++n) {
            hop = linkTarget(hop);
            if (hop.isEmpty())
                break;
            if (const auto relative = relativeInside(hop, m_home))
                m_ownFolders.append(*relative);
        }
        // Where it lies with every link followed, those of the folders above it too.
        const QString real = realPath(path);
        if (const auto relative = relativeInside(real, m_realHome); relative && *relative != m_ownFolders.at(i))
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
    for (const AppPlace& place : appPlaces) {
        if (isAtOrAbove(relative, QLatin1String(place.folder)))
            return true;
    }
    return false;
}

LeftoverPlace UserFolders::leftoverPlaceRelative(const QString& relative) const
{
    if (holdsRelative(relative))
        return LeftoverPlace::none;
    for (const QString& folder : m_ownFolders) {
        if (isInside(relative, folder))
            return LeftoverPlace::none;
    }
    for (const AppPlace& place : appPlaces) {
        if (isInside(relative, QLatin1String(place.folder), Qt::CaseSensitive))
            return place.place;
    }
    if (!relative.startsWith(u'.'))
        return LeftoverPlace::none;  // a plain folder or file of the home
    // A dot-folder of the home, or what lies in it. Words cannot tell a dot-file directly in the
    // home from a dot-folder: what is there is told where it is found or removed.
    return LeftoverPlace::userDataOnly;
}

LeftoverPlace UserFolders::leftoverPlaceThere(const QString& relative) const
{
    const LeftoverPlace place = leftoverPlaceRelative(relative);
    // Directly in the home, only a dot-folder: a dot-file (.netrc, .bash_history), or a link in
    // its place (a dotfile manager's .docker), is the user's.
    if (place == LeftoverPlace::userDataOnly && !relative.contains(u'/') && !m_home.isEmpty()) {
        struct stat st {};
        if (::lstat(QFile::encodeName(m_home + u'/' + relative).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            return LeftoverPlace::none;
    }
    return place;
}

LeftoverPlace UserFolders::leftoverPlace(const QString& path) const
{
    const QString p = QDir::cleanPath(path);
    if (p.isEmpty() || m_home.isEmpty())
        return LeftoverPlace::outsideHome;
    // The home itself or a folder above it.
    if (p == m_home || p == QLatin1String("/") || m_home.startsWith(p + u'/'))
        return LeftoverPlace::none;
    const auto relative = relativeInside(p, m_home);
    return relative ? leftoverPlaceThere(*relative) : LeftoverPlace::outsideHome;
}

QString UserFolders::reachedPath(const QString& path)
{
    const QString folder = realPath(QFileInfo(path).path());
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder + u'/' + QFileInfo(path).fileName());
}

LeftoverPlace UserFolders::leftoverPlaceReached(const QString& path) const
{
    const QString p = QDir::cleanPath(path);
    const QString reached = reachedPath(p);
    if (reached.isEmpty())
        return leftoverPlace(p);
    // Through the home's own real path, when the home itself lies behind a link.
    if (!m_realHome.isEmpty() && m_realHome != m_home) {
        if (reached == m_realHome || m_realHome.startsWith(reached + u'/'))
            return LeftoverPlace::none;
        if (const auto relative = relativeInside(reached, m_realHome))
            return leftoverPlaceThere(*relative);
    }
    return leftoverPlace(reached);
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
    return leftoverPlace(path) == LeftoverPlace::none;
}

bool UserFolders::refusesLeftoverRelative(const QString& relative) const
{
    return leftoverPlaceRelative(relative) == LeftoverPlace::none;
}

bool UserFolders::namedByProgramsIdentifierRelative(const QString& relative) const
{
    return std::any_of(m_programsIdentifierPlaces.begin(), m_programsIdentifierPlaces.end(), [&](const QString& place) {
        return place.compare(relative, Qt::CaseInsensitive) == 0 || isInside(relative, place);
    });
}

bool UserFolders::namedByProgramsIdentifier(const QString& path) const
{
    const QString p = QDir::cleanPath(path);
    for (const QString& place : {p, reachedPath(p)}) {
        auto relative = relativeInside(place, m_home);
        if (!relative)
            relative = relativeInside(place, m_realHome);
        if (relative && namedByProgramsIdentifierRelative(*relative))
            return true;
    }
    return false;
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
