// The one reader of freedesktop.org desktop entries.
#include "DesktopEntry.h"

#include "core/PosixIO.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace hl::platform {
namespace {

bool isKeyCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
}

// "Name" or "Name[de_DE@euro]": the key's own characters, then at most one bracketed locale.
bool isKeyName(QStringView key)
{
    // For "Name[de]" open is 4, base is "Name", locale is "de]" and inner is "de".
    const qsizetype open = key.indexOf(u'[');
    const QStringView base = open < 0 ? key : key.left(open);
    if (base.isEmpty())
        return false;
    for (const QChar c : base) {
        if (!isKeyCharacter(c))
            return false;
    }
    if (open < 0)
        return true;
    const QStringView locale = key.mid(open + 1);
    // Refuses "Name[" and "Name[]", whose remainders have no or one character, and also text after
    // the bracket as in "Name[de]x".
    if (locale.size() < 2 || !locale.endsWith(u']'))
        return false;
    const QStringView inner = locale.chopped(1);
    return !inner.isEmpty() && !inner.contains(u'[') && !inner.contains(u']');
}

bool isGroupName(QStringView name)
{
    for (const QChar c : name) {
        if (c == u'[' || c == u']' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Undoes the escapes of string values. It makes a single pass, so an escaped backslash followed by
// "n" stays a backslash and an "n" and does not turn into a line break.
QString unescape(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default:
            // Not a string escape: kept for the value's own type (a list's "\;").
            out += c;
            out += next;
            break;
        }
    }
    return out;
}

}  // namespace

// Lenient with single lines and strict about the whole: malformed lines are skipped, but the first
// group must be the main one. Values are stored as written; unescaping is left to the readers,
// since it depends on the value's type.
std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& bytes)
{
    DesktopEntry entry;
    // An index and not a pointer, because appending to m_groups may move its elements.
    qsizetype current = -1;
    const QString text = QString::fromUtf8(bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Files with Windows line ends would otherwise carry a carriage return at the end of each
        // value.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']') || trimmed.size() < 3)
                continue;
            const QStringView name = trimmed.mid(1, trimmed.size() - 2);
            if (!isGroupName(name))
                continue;
            // The first group decides whether this is a desktop entry at all.
            if (entry.m_groups.isEmpty() && name != QLatin1String(mainGroup))
                return std::nullopt;
            // A group name seen again continues the earlier group, so its keys are merged there
            // and groups() lists the name once.
            current = -1;
            for (qsizetype i = 0; i < entry.m_groups.size(); ++i) {
                if (entry.m_groups[i].name == name)
                    current = i;
            }
            if (current < 0) {
                current = entry.m_groups.size();
                entry.m_groups.append(Group{name.toString(), {}});
            }
            continue;
        }
        if (current < 0)
            continue;  // a key before any group belongs nowhere
        // Covers both a line without "=" (-1) and one with nothing before it (0).
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QStringView key = line.left(equals).trimmed();
        if (!isKeyName(key))
            continue;
        // Blanks around "=" are no part of the value; those at its end are.
        QStringView value = line.mid(equals + 1);
        while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t'))
            value = value.mid(1);
        auto& entries = entry.m_groups[current].entries;
        bool replaced = false;
        // A repeated key takes the later value but keeps its first place in the order that keys()
        // returns.
        for (auto& [k, v] : entries) {
            if (k == key) {
                v = value.toString();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            entries.append({key.toString(), value.toString()});
    }
    // Reached with an empty file, or one holding no usable group header.
    if (entry.m_groups.isEmpty())
        return std::nullopt;
    return entry;
}

// The checks are made on the opened descriptor and not on the path, so the file checked is the
// file read even if the path is replaced meanwhile.
std::optional<DesktopEntry> DesktopEntry::readFile(const QString& path)
{
    // Not blocking on a FIFO planted where an entry is expected.
    PosixIO::UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat st {};
    // Folders, devices and pipes are refused here, and so is a file over the limit, before
    // anything is read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxFileBytes)
        return std::nullopt;
    // Bounded again, since the file may have grown after its size was taken.
    const auto bytes = PosixIO::readUpTo(fd.get(), qsizetype(maxFileBytes));
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

// The pointer leads into m_groups, so it holds only while this entry lives and is not changed.
const DesktopEntry::Group* DesktopEntry::group(const QString& name) const
{
    for (const Group& g : m_groups) {
        if (g.name == name)
            return &g;
    }
    return nullptr;
}

QStringList DesktopEntry::groups() const
{
    QStringList names;
    for (const Group& g : m_groups)
        names << g.name;
    return names;
}

bool DesktopEntry::hasGroup(const QString& name) const
{
    return group(name) != nullptr;
}

// In file order and with localized keys under their full names, so "Name" and "Name[de]" are two
// keys.
QStringList DesktopEntry::keys(const QString& groupName) const
{
    QStringList names;
    if (const Group* g = group(groupName)) {
        for (const auto& [key, value] : g->entries)
            names << key;
    }
    return names;
}

// The text as it stands in the file, with escapes still in it; no value when the group or the key
// is absent.
std::optional<QString> DesktopEntry::rawValue(const QString& key, const QString& groupName) const
{
    if (const Group* g = group(groupName)) {
        for (const auto& [k, v] : g->entries) {
            if (k == key)
                return v;
        }
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntry::string(const QString& key, const QString& groupName) const
{
    const auto raw = rawValue(key, groupName);
    if (!raw)
        return std::nullopt;
    return unescape(*raw);
}

// Tries the variants from the most specific to the plainest. For "sr_RS.UTF-8@latin" these are
// sr_RS@latin, sr_RS, sr@latin and sr, then the key without a locale.
std::optional<QString> DesktopEntry::localeString(const QString& key, const QString& locale, const QString& groupName) const
{
    // lang_COUNTRY.ENCODING@MODIFIER; the encoding never takes part in the match.
    QString lang = locale;
    QString modifier;
    // The parts are cut off from the right: modifier, then encoding, then country. Each cut
    // shortens lang, so after the last one only the language is left.
    if (const qsizetype at = lang.indexOf(u'@'); at >= 0) {
        modifier = lang.mid(at + 1);
        lang.truncate(at);
    }
    if (const qsizetype dot = lang.indexOf(u'.'); dot >= 0)
        lang.truncate(dot);
    QString country;
    if (const qsizetype underscore = lang.indexOf(u'_'); underscore >= 0) {
        country = lang.mid(underscore + 1);
        lang.truncate(underscore);
    }
    QStringList tries;
    if (!lang.isEmpty()) {
        if (!country.isEmpty() && !modifier.isEmpty())
            tries << lang + u'_' + country + u'@' + modifier;
        if (!country.isEmpty())
            tries << lang + u'_' + country;
        if (!modifier.isEmpty())
            tries << lang + u'@' + modifier;
        tries << lang;
    }
    for (const QString& variant : std::as_const(tries)) {
        // A translation that is present but empty still ends the search.
        if (auto value = string(key + u'[' + variant + u']', groupName))
            return value;
    }
    return string(key, groupName);
}

// Accepts just "true" and "false" in lower case. Anything else, such as "1" or "True", gives no
// value, as a missing key does.
std::optional<bool> DesktopEntry::boolean(const QString& key, const QString& groupName) const
{
    const auto raw = rawValue(key, groupName);
    if (!raw)
        return std::nullopt;
    const QString value = raw->trimmed();
    if (value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// Works on the text from string(), where unescape() has left "\;" untouched for this step.
// "a\;b;c;" gives "a;b" and "c"; empty items are dropped, and the last item needs no closing
// semicolon.
QStringList DesktopEntry::stringList(const QString& key, const QString& groupName) const
{
    const auto value = string(key, groupName);
    if (!value)
        return {};
    QStringList items;
    QString item;
    for (qsizetype i = 0; i < value->size(); ++i) {
        const QChar c = value->at(i);
        if (c == u'\\' && i + 1 < value->size() && value->at(i + 1) == u';') {
            item += u';';
            ++i;
        } else if (c == u';') {
            if (!item.isEmpty())
                items << item;
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.isEmpty())
        items << item;
    return items;
}

// Splits a command line into program and arguments without a shell, with double quotes as the only
// quoting. An open quote, a wrong escape or a missing program gives no value instead of a guess.
std::optional<QStringList> DesktopEntry::splitExec(const QString& exec)
{
    QStringList fields;
    QString field;
    // Tells an empty quoted field from no field at all: a "" b gives three fields, the middle one
    // empty, while two blanks in a row add none.
    bool inField = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                if (i + 1 == exec.size())
                    return std::nullopt;
                const QChar next = exec.at(++i);
                // Inside quotes a backslash may stand only before these four characters. Outside
                // quotes it is an ordinary character.
                if (next != u'"' && next != u'`' && next != u'$' && next != u'\\')
                    return std::nullopt;
                field += next;
            } else {
                field += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inField)
                fields << field;
            field.clear();
            inField = false;
            continue;
        }
        // A quote may also open within a field: foo"bar baz" becomes the single field foobar baz.
        inField = true;
        if (c == u'"')
            quoted = true;
        else
            field += c;
    }
    if (quoted)
        return std::nullopt;
    if (inField)
        fields << field;
    // The first field is the program to start, so it must not be empty.
    if (fields.isEmpty() || fields.first().isEmpty())
        return std::nullopt;
    return fields;
}

// Fills in the codes for a launch without files. It takes fields that are already split, so a name
// or path with blanks stays one argument.
QStringList DesktopEntry::expandFieldCodes(const QStringList& arguments, const std::optional<QString>& icon,
                                           const QString& name, const QString& location)
{
    QStringList out;
    for (const QString& argument : arguments) {
        // Whole-field codes that stand for a list or a pair of arguments.
        if (argument == QLatin1String("%f") || argument == QLatin1String("%F") || argument == QLatin1String("%u")
            || argument == QLatin1String("%U"))
            continue;
        // The only code that turns into two arguments, and into none when there is no icon. Within
        // a longer field, further down, it becomes the icon's name alone.
        if (argument == QLatin1String("%i")) {
            if (icon && !icon->isEmpty())
                out << QStringLiteral("--icon") << *icon;
            continue;
        }
        QString filled;
        bool codeOnly = true;  // the field held nothing but codes that expand to nothing
        for (qsizetype i = 0; i < argument.size(); ++i) {
            const QChar c = argument.at(i);
            // A "%" at the end of a field has no code after it and is kept as it is.
            if (c != u'%' || i + 1 == argument.size()) {
                filled += c;
                codeOnly = false;
                continue;
            }
            const QChar code = argument.at(++i);
            // "--open=%f" becomes "--open=" and stays, while a field made up of valueless codes
            // alone is dropped. "%c" with an empty name still yields an empty argument, because it
            // clears codeOnly.
            switch (code.unicode()) {
            case '%': filled += u'%'; codeOnly = false; break;
            case 'c': filled += name; codeOnly = false; break;
            case 'k': filled += location; codeOnly = false; break;
            case 'i':
                if (icon)
                    filled += *icon;
                codeOnly = false;
                break;
            default:
                break;  // file codes and deprecated ones have no value without files
            }
        }
        if (!filled.isEmpty() || !codeOnly)
            out << filled;
    }
    return out;
}

// The path below the applications folder with dashes for slashes: "kde/viewer.desktop" becomes
// "kde-viewer.desktop". The file must lie inside that folder, or the id would begin with "..-".
QString DesktopEntry::fileId(const QString& applicationsFolder, const QString& filePath)
{
    QString relative = QDir(applicationsFolder).relativeFilePath(filePath);
    return relative.replace(u'/', u'-');
}

}  // namespace hl::platform
