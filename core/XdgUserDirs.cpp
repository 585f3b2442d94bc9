// Reading user-dirs.dirs.
#include "XdgUserDirs.h"

#include "PosixIO.h"
#include "ShellQuote.h"

#include <QDir>
#include <QFile>
#include <QSet>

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

}  // namespace

QStringList parse(const QByteArray& text, const QString& home)
{
    QStringList folders;
    QSet<QString> seen;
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
        path = QDir::cleanPath(path);
        if (!seen.contains(path)) {
            seen.insert(path);
            folders.append(path);
        }
    }
    return folders;
}

QStringList read(const QString& home)
{
    const QString cleanHome = QDir::cleanPath(home);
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
        return {};
    const PosixIO::UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::optional<QByteArray> bytes = PosixIO::readUpTo(fd.get(), fileLimit + 1);
    if (!bytes)
        return {};
    if (bytes->size() > fileLimit) {
        // The last line read may be cut short; only whole lines count.
        bytes->truncate(fileLimit);
        bytes->truncate(bytes->lastIndexOf('\n') + 1);
    }
    return parse(*bytes, cleanHome);
}

}  // namespace hl::XdgUserDirs
