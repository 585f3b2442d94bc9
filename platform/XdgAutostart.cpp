// Autostart entries: listing the two folders, the effective file of each id, and switching an
// entry through the user's copy.
#include "XdgAutostart.h"

#include "core/PosixIO.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::platform {
namespace {

const QString kHidden = QStringLiteral("Hidden");
const QString kGnomeEnabled = QStringLiteral("X-GNOME-Autostart-enabled");

void setError(int* error, int value)
{
    if (error)
        *error = value;
}

// A user file that the session reads in place of a system entry and that says nothing the
// system file does not say, once "Hidden" is left out of both: the copy that switching the
// entry off made. Group and key order do not matter to the reader, so they do not count here.
bool onlyHidesSystemEntry(const DesktopEntry& user, const DesktopEntry& system)
{
    using Keys = std::map<QString, std::optional<QString>>;
    const QString mainGroup = QLatin1String(DesktopEntry::mainGroup);
    const auto keysOf = [&mainGroup](const DesktopEntry& entry, const QString& group) {
        Keys keys;
        for (const QString& key : entry.keys(group)) {
            if (!(group == mainGroup && key == kHidden))
                keys[key] = entry.rawValue(key, group);
        }
        return keys;
    };
    QStringList userGroups = user.groups();
    QStringList systemGroups = system.groups();
    userGroups.sort();
    systemGroups.sort();
    if (userGroups != systemGroups)
        return false;
    return std::all_of(userGroups.cbegin(), userGroups.cend(),
                       [&](const QString& group) { return keysOf(user, group) == keysOf(system, group); });
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The ids in one folder, sorted by name; each a regular file or a link to one.
QStringList idsIn(const QString& folder)
{
    QStringList ids;
    if (folder.isEmpty())
        return ids;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return ids;
    while (const dirent* d = ::readdir(dir)) {
        const QString name = QFile::decodeName(d->d_name);
        if (XdgAutostart::isValidId(name) && isRegularFile(folder + u'/' + name))
            ids << name;
    }
    ::closedir(dir);
    ids.sort();
    return ids;
}

// A line as the reader sees it: decoded (a line break never falls inside a UTF-8 sequence, so
// line by line decodes as the whole text does), without its carriage return.
QString readerLine(const QByteArray& raw)
{
    QString line = QString::fromUtf8(raw);
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

// The group a line opens, by the reader's rules; none for any other line.
std::optional<QString> groupOfLine(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'[') || !trimmed.endsWith(u']') || trimmed.size() < 3)
        return std::nullopt;
    const QString name = trimmed.mid(1, trimmed.size() - 2);
    for (const QChar c : name) {
        if (c == u'[' || c == u']' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    return name;
}

// The key a line sets, by the reader's rules (blanks around it dropped); none for a comment, a
// blank or a line without one.
std::optional<QString> keyOfLine(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0)
        return std::nullopt;
    return line.left(equals).trimmed();
}

}  // namespace

bool AutostartEntry::hidden() const
{
    const auto& file = effective();
    return !file || XdgAutostart::isHidden(*file);
}

bool XdgAutostart::isHidden(const DesktopEntry& entry)
{
    return entry.hidden() || entry.boolean(kGnomeEnabled) == false;
}

XdgAutostart::Roots XdgAutostart::defaultRoots()
{
    const QString home = UserPaths::home();
    QString config = home + QStringLiteral("/.config");
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(xdg)) {
        const QString clean = QDir::cleanPath(xdg);
        // Elsewhere would have this program write its entries outside the user's own folder.
        if (clean.startsWith(home + u'/'))
            config = clean;
    }
    return {config + QStringLiteral("/autostart"), {QStringLiteral("/etc/xdg/autostart")}};
}

bool XdgAutostart::isValidId(const QString& id)
{
    static const QString suffix = QStringLiteral(".desktop");
    if (id.size() <= suffix.size() || !id.endsWith(suffix) || id.startsWith(u'.'))
        return false;
    return !id.contains(u'/') && !id.contains(QChar(0));
}

XdgAutostart::XdgAutostart(Roots roots) : m_roots(std::move(roots)) {}

QList<AutostartEntry> XdgAutostart::entries() const
{
    QList<AutostartEntry> out;
    QSet<QString> seen;
    for (const QString& root : m_roots.system) {
        for (const QString& id : idsIn(root)) {
            // The first system folder that has an id defines it.
            if (seen.contains(id))
                continue;
            seen.insert(id);
            AutostartEntry e;
            e.id = id;
            e.systemPath = root + u'/' + id;
            e.system = DesktopEntry::readFile(e.systemPath);
            out.append(e);
        }
    }
    const QStringList userIds = idsIn(m_roots.user);
    for (AutostartEntry& e : out) {
        if (userIds.contains(e.id)) {
            e.userPath = m_roots.user + u'/' + e.id;
            e.user = DesktopEntry::readFile(e.userPath);
        }
    }
    for (const QString& id : userIds) {
        if (seen.contains(id))
            continue;
        AutostartEntry e;
        e.id = id;
        e.userPath = m_roots.user + u'/' + id;
        e.user = DesktopEntry::readFile(e.userPath);
        out.append(e);
    }
    return out;
}

std::optional<AutostartEntry> XdgAutostart::entry(const QString& id) const
{
    if (!isValidId(id))
        return std::nullopt;
    AutostartEntry e;
    e.id = id;
    for (const QString& root : m_roots.system) {
        if (!root.isEmpty() && isRegularFile(root + u'/' + id)) {
            e.systemPath = root + u'/' + id;
            e.system = DesktopEntry::readFile(e.systemPath);
            break;
        }
    }
    if (!m_roots.user.isEmpty() && isRegularFile(m_roots.user + u'/' + id)) {
        e.userPath = m_roots.user + u'/' + id;
        e.user = DesktopEntry::readFile(e.userPath);
    }
    if (e.userPath.isEmpty() && e.systemPath.isEmpty())
        return std::nullopt;
    return e;
}

QSet<QString> XdgAutostart::disabledIds() const
{
    QSet<QString> ids;
    for (const AutostartEntry& e : entries()) {
        if (e.hidden())
            ids.insert(e.id);
    }
    return ids;
}

bool XdgAutostart::setEnabled(const QString& id, bool enabled, int* error) const
{
    const auto found = entry(id);
    if (!found) {
        setError(error, isValidId(id) ? ENOENT : EINVAL);
        return false;
    }
    if (enabled && found->userPath.isEmpty())
        return true;  // nothing of the user's hides it; a system file hiding itself stays so
    // A copy that only hides the system entry goes: kept, it would go on starting the program
    // after the system entry is changed or removed.
    if (enabled && found->user && found->system && onlyHidesSystemEntry(*found->user, *found->system))
        return removeUserFile(id, error);
    const QString source = found->userPath.isEmpty() ? found->systemPath : found->userPath;
    const auto bytes = readBytes(source);
    if (!bytes) {
        setError(error, errno ? errno : EIO);
        return false;
    }
    Edit edit;
    if (enabled) {
        edit.remove << kHidden;
        edit.setWherePresent.append({kGnomeEnabled, QStringLiteral("true")});
    } else {
        edit.set.append({kHidden, QStringLiteral("true")});
    }
    const auto changed = edited(*bytes, edit);
    if (!changed) {
        setError(error, EINVAL);
        return false;
    }
    if (*changed == *bytes && !found->userPath.isEmpty())
        return true;
    return writeUserFile(id, *changed, error);
}

QString XdgAutostart::userFilePath(const QString& id) const
{
    if (!isValidId(id) || m_roots.user.isEmpty())
        return {};
    return m_roots.user + u'/' + id;
}

bool XdgAutostart::writeUserFile(const QString& id, const QByteArray& contents, int* error) const
{
    const QString path = userFilePath(id);
    if (path.isEmpty()) {
        setError(error, EINVAL);
        return false;
    }
    errno = 0;
    if (!QDir().mkpath(m_roots.user)) {
        setError(error, errno ? errno : EACCES);
        return false;
    }
    // The user's entry is often a link to the application's launcher (the usual way to start an
    // app at login): the entry becomes a file of its own in place of the link, and the launcher
    // stays as it was.
    return PosixIO::replaceFile(path, contents, error);
}

bool XdgAutostart::removeUserFile(const QString& id, int* error) const
{
    const QString path = userFilePath(id);
    if (path.isEmpty()) {
        setError(error, EINVAL);
        return false;
    }
    // A folder on the way that is none (ENOTDIR) holds no such file either.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return true;
    setError(error, errno);
    return false;
}

std::optional<QByteArray> XdgAutostart::readBytes(const QString& path)
{
    errno = 0;
    PosixIO::UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_size > DesktopEntry::maxFileBytes) {
        errno = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        return std::nullopt;
    }
    return PosixIO::readUpTo(fd.get(), qsizetype(DesktopEntry::maxFileBytes));
}

std::optional<QByteArray> XdgAutostart::edited(const QByteArray& text, const Edit& edit)
{
    if (!DesktopEntry::parse(text))
        return std::nullopt;
    QList<QByteArray> lines = text.split('\n');
    const QString mainGroup = QLatin1String(DesktopEntry::mainGroup);

    // Which lines are keys of the main group, read exactly as the reader reads them (a repeated
    // "[Desktop Entry]" goes on with the group; a line that is no valid group line is no group
    // line), and where the first part of the group ends.
    std::vector<std::optional<QString>> keys(std::size_t(lines.size()));
    bool inMain = false;
    bool firstPart = false;
    bool crlf = false;
    qsizetype lastOfFirstPart = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = readerLine(lines[i]);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            const auto group = groupOfLine(line);
            if (!group)
                continue;  // the reader skips it and stays in its group
            inMain = *group == mainGroup;
            firstPart = inMain && lastOfFirstPart < 0;
            if (firstPart) {
                lastOfFirstPart = i;
                crlf = lines[i].endsWith('\r');
            }
            continue;
        }
        if (!inMain)
            continue;
        keys[std::size_t(i)] = keyOfLine(line);
        if (firstPart)
            lastOfFirstPart = i;
    }
    auto lineFor = [crlf](const QString& key, const QString& value) {
        QByteArray line = key.toUtf8() + '=' + value.toUtf8();
        if (crlf)
            line += '\r';
        return line;
    };

    std::vector<bool> drop(std::size_t(lines.size()), false);
    QList<QByteArray> added;
    auto apply = [&](const QString& key, const std::optional<QString>& value, bool onlyWherePresent) {
        bool replaced = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (keys[std::size_t(i)] != key || drop[std::size_t(i)])
                continue;
            if (value && !replaced) {
                lines[i] = lineFor(key, *value);
                replaced = true;
            } else {
                drop[std::size_t(i)] = true;
            }
        }
        if (value && !replaced && !onlyWherePresent)
            added << lineFor(key, *value);
    };
    for (const auto& [key, value] : edit.set)
        apply(key, value, false);
    for (const QString& key : edit.remove)
        apply(key, std::nullopt, false);
    for (const auto& [key, value] : edit.setWherePresent)
        apply(key, value, true);

    QList<QByteArray> out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!drop[std::size_t(i)])
            out << lines[i];
        if (i == lastOfFirstPart)
            out << added;
    }
    return out.join('\n');
}

}  // namespace hl::platform
