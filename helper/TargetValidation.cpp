/*
 * Decides whether a path may be removed, going from cheap checks to costly ones: the identifier,
 * the spelling of the path, the parent folder, the kind of file, then the property list inside.
 * Both entry points, application() and protectedResidual(), have three outcomes. Nothing means
 * refused; an item without identity means there was nothing at that path; an item with identity
 * passed all the checks. The parent is opened once, and the later looks go through that
 * descriptor, so they concern the same folder even if its path is changed meanwhile.
 */
#include "helper/TargetValidation.h"

#include "core/LaunchLabels.h"
#include "core/PropertyList.h"
#include "helper/RootFiles.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace hl::helper::TargetValidation {

namespace {

// Compared whole and with case, so another build of the product under a new identifier is not
// protected until it is listed here.
const QSet<QString>& ownIdentifiers()
{
    static const QSet<QString> ids{
        QStringLiteral("app.qtz.Harrowlight"),      QStringLiteral("app.qtz.Harrowlight.debug"),
        QStringLiteral("app.qtz.Harrowlight.appstore"), QStringLiteral("net.pellucor.Harrowlight"),
        QStringLiteral("net.pellucor.Harrowlight.debug"),
    };
    return ids;
}

// Apple's applications that people install themselves and may remove.
const QSet<QString>& downloadableAppleApps()
{
    static const QSet<QString> ids{
        QStringLiteral("com.apple.iWork.Keynote"), QStringLiteral("com.apple.iWork.Numbers"),
        QStringLiteral("com.apple.iWork.Pages"),   QStringLiteral("com.apple.iMovieApp"),
        QStringLiteral("com.apple.garageband10"),  QStringLiteral("com.apple.logic10"),
        QStringLiteral("com.apple.FinalCut"),      QStringLiteral("com.apple.Compressor"),
        QStringLiteral("com.apple.Motion"),        QStringLiteral("com.apple.dt.Xcode"),
    };
    return ids;
}

bool identifierAcceptable(const QString& identifier)
{
    // The limit is in UTF-8 bytes, not characters: 128 two-byte letters make 256 bytes and are
    // refused.
    return identifier.toUtf8().size() <= maxIdentifierBytes && isSafeBundleIdentifier(identifier)
        && !isProtectedBundleIdentifier(identifier);
}

// Both parts keep the bytes of the path; no case folding or normalization is done.
struct SplitPath {
    std::string parent;  // relative to the root, e.g. "Applications/Utilities"
    std::string name;
};

// An absolute path in its one plain spelling: no empty, "." or ".." component, no trailing
// slash. Its parent must be one of `parents` (absolute).
std::optional<SplitPath> plainPathIn(const QString& path, std::initializer_list<const char*> parents)
{
    const QByteArray bytes = path.toUtf8();
    if (bytes.isEmpty() || bytes.size() > maxPathBytes || !bytes.startsWith('/') || bytes.contains('\0'))
        return std::nullopt;
    // Split without the leading slash, a doubled or trailing slash shows up as an empty part:
    // "/Applications/A.app/" gives "Applications", "A.app" and "", and is refused. So is "/"
    // alone.
    const QList<QByteArray> parts = bytes.mid(1).split('/');
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return std::nullopt;
    }
    const qsizetype slash = bytes.lastIndexOf('/');
    // The parent is compared whole, so only direct children match. "/Applications/Utilities/T.app"
    // gives parent "Applications/Utilities" and name "T.app", while "/Applications/Sub/T.app" has
    // an unlisted parent and is refused. For an item directly under the root the parent is "/",
    // not an empty string.
    const QByteArray parent = slash == 0 ? QByteArray("/") : bytes.left(slash);
    for (const char* allowed : parents) {
        if (parent == allowed)
            return SplitPath{parent.mid(1).toStdString(), parts.last().toStdString()};
    }
    return std::nullopt;
}

QString lowerExtension(const std::string& name)
{
    // Takes what follows the last dot, so "T.APP" gives "app" and a name without a dot gives an
    // empty string.
    const QString text = QString::fromUtf8(name);
    const qsizetype dot = text.lastIndexOf(u'.');
    return dot < 0 ? QString() : text.mid(dot + 1).toLower();
}

// Opens the parent folder below the root without links. Answers false when the path must be
// refused; `parent` stays null when the folder does not exist (so neither does the item).
bool openParent(int rootFd, const SplitPath& split, std::shared_ptr<PosixIO::UniqueFd>& parent)
{
    const int fd = RootFiles::openBeneath(rootFd, split.parent, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    // Only a missing folder counts as "nothing there"; a link, a non-folder or a denied access
    // refuses the path. errno has to be read before any other call can change it.
    if (fd < 0)
        return errno == ENOENT;
    parent = std::make_shared<PosixIO::UniqueFd>(fd);
    return true;
}

FileIdentity identityOf(const struct stat& st)
{
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), st.st_uid};
}

}  // namespace

bool isSafeBundleIdentifier(const QString& identifier)
{
    if (identifier.isEmpty() || !identifier.contains(u'.') || identifier.contains(u'/')
        || identifier.contains(QStringLiteral("..")))
        return false;
    // Walks whole code points, so a letter outside the basic plane is judged once and not as two
    // surrogates. Letters, marks and digits of any script pass; spaces, underscores and control
    // characters do not.
    for (const char32_t c : identifier.toUcs4()) {
        if (c == U'-' || c == U'.')
            continue;
        const QChar::Category category = QChar::category(c);
        // Relies on the order of Qt's enumeration, where marks and numbers follow each other and
        // the letters form a run of their own.
        const bool letterMarkDigit = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
            || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        if (!letterMarkDigit)
            return false;
    }
    return true;
}

bool isProtectedBundleIdentifier(const QString& identifier)
{
    if (ownIdentifiers().contains(identifier))
        return true;
    // The exceptions match whole identifiers only: "com.apple.dt.Xcode" may go, but
    // "com.apple.dt.Xcode.agent" stays protected. The final dot of the prefix keeps
    // "com.applesauce.x" out of it.
    return identifier.startsWith(QStringLiteral("com.apple.")) && !downloadableAppleApps().contains(identifier);
}

bool bundleIdentityMatches(int dirFd, const std::string& name, const QString& identifier)
{
    const std::optional<QByteArray> bytes = RootFiles::readRegularFile(
        dirFd, name + "/Contents/Info.plist", 1, maxPropertyListBytes);
    if (!bytes)
        return false;
    const std::optional<QVariant> info = PropertyList::parse(*bytes);
    if (!info || info->typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = info->toMap();
    const QVariant id = map.value(QStringLiteral("CFBundleIdentifier"));
    const QVariant type = map.value(QStringLiteral("CFBundlePackageType"));
    // The types are tested before the text because QVariant would turn a number into a string. A
    // missing key gives an invalid variant and fails the same test.
    return id.typeId() == QMetaType::QString && id.toString() == identifier
        && type.typeId() == QMetaType::QString && type.toString() == QLatin1String("APPL");
}

bool plistMatches(int dirFd, const std::string& name, const QString& identifier)
{
    const std::optional<QByteArray> bytes = RootFiles::readRegularFile(dirFd, name, 1, maxPropertyListBytes);
    if (!bytes)
        return false;
    const std::optional<QVariant> plist = PropertyList::parse(*bytes);
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return false;
    const QVariant label = plist->toMap().value(QStringLiteral("Label"));
    if (label.typeId() != QMetaType::QString)
        return false;
    const QString text = label.toString();
    // Label is judged by itself, apart from the file's name: a harmless name does not let through
    // a file whose Label is protected.
    return LaunchLabels::belongsTo(text.toStdString(), identifier.toStdString()) && !isProtectedBundleIdentifier(text);
}

std::optional<ValidatedItem> application(int rootFd, const QString& path, const QString& expectedIdentifier)
{
    if (!identifierAcceptable(expectedIdentifier))
        return std::nullopt;
    const std::optional<SplitPath> split = plainPathIn(path, {"/Applications", "/Applications/Utilities"});
    if (!split || lowerExtension(split->name) != QLatin1String("app"))
        return std::nullopt;
    ValidatedItem item{path.toStdString(), split->name, nullptr, expectedIdentifier, std::nullopt};
    if (!openParent(rootFd, *split, item.parent))
        return std::nullopt;
    // No parent folder, so no bundle either: answered as absent, not as refused.
    if (!item.parent)
        return item;
    struct stat st {};
    // The name itself is examined, not what a link points to. A name too long for the file system
    // cannot exist there, so it counts as absent like a missing one.
    if (::fstatat(item.parent->get(), split->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENAMETOOLONG ? std::optional(item) : std::nullopt;
    if (!S_ISDIR(st.st_mode))
        return std::nullopt;  // a link, or no bundle at all
    if (!bundleIdentityMatches(item.parent->get(), split->name, expectedIdentifier))
        return std::nullopt;
    // Set last, so an identity is present only when the bundle passed the checks above.
    item.identity = identityOf(st);
    return item;
}

std::optional<ValidatedItem> protectedResidual(int rootFd, const QString& path, const QString& expectedIdentifier)
{
    if (!identifierAcceptable(expectedIdentifier))
        return std::nullopt;
    const std::optional<SplitPath> split = plainPathIn(path, {"/Library/LaunchAgents", "/Library/LaunchDaemons"});
    if (!split || lowerExtension(split->name) != QLatin1String("plist"))
        return std::nullopt;
    // The file is named after a Label of the application: "<id>.plist" or "<id>.<more>.plist".
    const std::string stem = split->name.substr(0, split->name.size() - 6);
    if (!LaunchLabels::belongsTo(stem, expectedIdentifier.toStdString())
        || isProtectedBundleIdentifier(QString::fromStdString(stem)))
        return std::nullopt;
    ValidatedItem item{path.toStdString(), split->name, nullptr, expectedIdentifier, std::nullopt};
    if (!openParent(rootFd, *split, item.parent))
        return std::nullopt;
    if (!item.parent)
        return item;
    struct stat st {};
    if (::fstatat(item.parent->get(), split->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENAMETOOLONG ? std::optional(item) : std::nullopt;
    // The order matters: the file is read only once it is known to be a regular one owned by root.
    // A link fails the first test, since its own mode is looked at.
    if (!S_ISREG(st.st_mode) || st.st_uid != 0 || !plistMatches(item.parent->get(), split->name, expectedIdentifier))
        return std::nullopt;
    item.identity = identityOf(st);
    return item;
}

bool isRequestIdentifier(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        // The hyphens of 8-4-4-4-12 fall at 8, then 8+1+4 = 13, 18 and 23. Digits are compared as
        // ASCII ranges, so those of other scripts are refused.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace hl::helper::TargetValidation
