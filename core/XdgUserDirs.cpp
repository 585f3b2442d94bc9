// Reading user-dirs.dirs.
#include "XdgUserDirs.h"

#include "PosixIO.h"
#include "ShellQuote.h"
#include "UserPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace hl::XdgUserDirs {
namespace {

// The desktop writes a dozen short lines; more than this is not such a file.
constexpr qsizetype fileLimit = 64 * 1024;
// What the program remembers of those lines stays well below the same limit.
constexpr qsizetype rememberedLimit = 64;
constexpr qsizetype rememberedBytesLimit = 16 * 1024;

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

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// `text` without the blanks and tabs at its end.
QByteArray withoutTrailingBlanks(QByteArray text)
{
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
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
        if (equals < 0)
            continue;
        // Blanks and tabs around "=" as the desktop (GLib) reads the line, though a shell would
        // not take it as an assignment: a folder named so is still the user's folder.
        const QByteArray key = withoutTrailingBlanks(line.left(equals));
        if (!isDirectoryKey(key))
            continue;
        qsizetype start = equals + 1;
        while (start < line.size() && isBlank(line.at(start)))
            ++start;
        const std::optional<QByteArray> value = ShellQuote::readWord(line, start);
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
        found.append({key.mid(4).chopped(4), QDir::cleanPath(path)});
    }
    return found;
}

// The bytes of the regular file at `path`, up to `limit` + 1 of them; none when there is no such
// regular file. A pipe or a device in its place (or a link to one) is not opened: it would block
// the read or act on being opened.
std::optional<QByteArray> regularFile(const QString& path, qsizetype limit)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const PosixIO::UniqueFd fd(::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return PosixIO::readUpTo(fd.get(), limit + 1);
}

// A path the remembered file may hold: one inside the home, as it was written (never the home
// itself, a climb out of it, or a path that reads otherwise once cleaned).
bool isFolderInHome(const QString& folder)
{
    return !folder.isEmpty() && !folder.startsWith(u'/') && QDir::cleanPath(folder) == folder
        && folder != QLatin1String(".") && folder != QLatin1String("..") && !folder.startsWith(QLatin1String("../"))
        && !folder.contains(QChar(0));
}

// The file's bytes as read() takes them; none when there is no such regular file.
std::optional<QByteArray> fileText(const QString& cleanHome)
{
    // XDG_CONFIG_HOME only when it lies inside this home: one inherited from another account
    // says nothing about this home's folders.
    QString configHome = QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome) || !configHome.startsWith(cleanHome + u'/'))
        configHome = cleanHome + QStringLiteral("/.config");
    std::optional<QByteArray> bytes = regularFile(configHome + QStringLiteral("/user-dirs.dirs"), fileLimit);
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

QString rememberedFileInHome() { return UserPaths::supportFolderInHome() + QStringLiteral("/user-dirs.remembered.json"); }

QString rememberedFile(const QString& home) { return QDir::cleanPath(home) + u'/' + rememberedFileInHome(); }

QStringList parseRemembered(const QByteArray& bytes)
{
    QStringList folders;
    for (const QJsonValue& value : QJsonDocument::fromJson(bytes).array()) {
        const QString folder = value.toString();
        if (isFolderInHome(folder) && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QStringList readRemembered(const QString& home)
{
    const std::optional<QByteArray> bytes = regularFile(rememberedFile(home), fileLimit);
    if (!bytes || bytes->size() > fileLimit)
        return {};
    return parseRemembered(*bytes);
}

QStringList remember(const QString& home, const QStringList& current)
{
    const QStringList known = readRemembered(home);
    QStringList all;
    for (const QStringList& list : {current, known}) {
        for (const QString& folder : list) {
            if (isFolderInHome(folder) && !all.contains(folder))
                all.append(folder);
        }
    }
    if (all.size() == known.size())
        return known;  // nothing new: the file stays as it is
    QStringList kept = all;
    QByteArray bytes;
    for (;;) {
        bytes = QJsonDocument(QJsonArray::fromStringList(kept)).toJson(QJsonDocument::Compact);
        if (kept.isEmpty() || (kept.size() <= rememberedLimit && bytes.size() <= rememberedBytesLimit))
            break;
        kept.removeLast();
    }
    const QString file = rememberedFile(home);
    if (QDir().mkpath(QFileInfo(file).path()))
        PosixIO::replaceFile(file, bytes);
    return all;
}

}  // namespace hl::XdgUserDirs
