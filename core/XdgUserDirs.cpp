// Reading user-dirs.dirs.
#include "XdgUserDirs.h"

#include "PosixIO.h"
#include "ShellQuote.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace hl::XdgUserDirs {
namespace {

// The desktop writes a dozen short lines; more than this is not such a file.
constexpr qsizetype fileLimit = 64 * 1024;

bool isDirectoryKey(const QByteArray& key)
{
    if (key.size() <= 8 || !key.startsWith("XDG_") || !key.endsWith("_DIR"))
        return false;
    for (const char c : key) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// "$HOME" or "${HOME}" at the start, followed by the end or a "/": the rest of the value.
std::optional<QByteArray> afterHome(const QByteArray& value)
{
    for (const QByteArrayView prefix : {QByteArrayView("$HOME"), QByteArrayView("${HOME}")}) {
        if (value.startsWith(prefix) && (value.size() == prefix.size() || value.at(prefix.size()) == '/'))
            return value.mid(prefix.size());
    }
    return std::nullopt;
}

// Each assignment parse() takes, in file order: its name and its cleaned absolute folder.
QList<NamedFolder> assignments(const QByteArray& text, const QString& home)
{
    QList<NamedFolder> found;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || !isDirectoryKey(line.left(equals)))
            continue;
        const std::optional<QByteArray> value = ShellQuote::readWord(line, equals + 1);
        if (!value || value->isEmpty() || value->contains('\0'))
            continue;
        QString path;
        if (const auto rest = afterHome(*value))
            path = home + u'/' + QFile::decodeName(*rest);
        else if (value->startsWith('/'))
            path = QFile::decodeName(*value);
        else
            continue;  // relative: the desktop itself would not take it
        // "XDG_" and "_DIR" off the key.
        found.append({line.left(equals).mid(4).chopped(4), QDir::cleanPath(path)});
    }
    return found;
}

// The file's bytes as read() takes them; none when there is no such regular file.
std::optional<QByteArray> fileText(const QString& cleanHome)
{
    // XDG_CONFIG_HOME only when it lies inside this home: one inherited from another account
    // says nothing about this home's folders.
    QString configHome = QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome) || !configHome.startsWith(cleanHome + u'/'))
        configHome = cleanHome + QStringLiteral("/.config");
    const QByteArray path = QFile::encodeName(configHome + QStringLiteral("/user-dirs.dirs"));
    // Only a regular file is opened and read: a pipe or a device in its place (or a link to one)
    // would block the read or act on being opened.
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const PosixIO::UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::optional<QByteArray> bytes = PosixIO::readUpTo(fd.get(), fileLimit + 1);
    if (!bytes)
        return std::nullopt;
    if (bytes->size() > fileLimit) {
        // The last line read may be cut short; only whole lines count.
        bytes->truncate(fileLimit);
        bytes->truncate(bytes->lastIndexOf('\n') + 1);
    }
    return bytes;
}

}  // namespace

QStringList parse(const QByteArray& text, const QString& home)
{
    QStringList folders;
    QSet<QString> seen;
    for (const NamedFolder& folder : assignments(text, home)) {
        if (!seen.contains(folder.path)) {
            seen.insert(folder.path);
            folders.append(folder.path);
        }
    }
    return folders;
}

QList<NamedFolder> parseNamed(const QByteArray& text, const QString& home)
{
    QList<NamedFolder> folders;
    for (const NamedFolder& folder : assignments(text, home)) {
        const auto same = std::find_if(folders.begin(), folders.end(),
                                       [&](const NamedFolder& f) { return f.name == folder.name; });
        if (same == folders.end())
            folders.append(folder);
        else
            same->path = folder.path;
    }
    return folders;
}

QStringList read(const QString& home)
{
    const QString cleanHome = QDir::cleanPath(home);
    const std::optional<QByteArray> text = fileText(cleanHome);
    return text ? parse(*text, cleanHome) : QStringList();
}

QList<NamedFolder> readNamed(const QString& home)
{
    const QString cleanHome = QDir::cleanPath(home);
    const std::optional<QByteArray> text = fileText(cleanHome);
    return text ? parseNamed(*text, cleanHome) : QList<NamedFolder>();
}

}  // namespace hl::XdgUserDirs
