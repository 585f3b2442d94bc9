// Name-based classification of download folder items.
#include "DownloadOrganizer.h"

#include "DirectoryListing.h"

#include <optional>

namespace hl::DownloadOrganizer {
namespace {

// The path extension as the file manager sees it: the text after the last dot of the name,
// unless the dot starts the name.
QString pathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.gz" gives "gz", while ".zip" (dot at 0) and "a." (dot at the end) have no extension.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

// Must split names by the same test as pathExtension: a name without an extension comes back
// whole, and "Screenshot 1.png" becomes "Screenshot 1".
QString deletingExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return name;
    return name.left(dot);
}

}  // namespace

// Entries are lower case and without a dot, because classify lowers the extension and looks it up
// exactly.
const QSet<QString>& installerExtensions()
{
    static const QSet<QString> set{QStringLiteral("dmg"), QStringLiteral("pkg"), QStringLiteral("xip"),
                                   QStringLiteral("iso")};
    return set;
}

const QSet<QString>& archiveExtensions()
{
    static const QSet<QString> set{QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"),
                                   QStringLiteral("tar"), QStringLiteral("gz"),  QStringLiteral("bz2"),
                                   QStringLiteral("xz")};
    return set;
}

// An image extension alone decides nothing; classify also wants a screenshot prefix.
const QSet<QString>& imageExtensions()
{
    static const QSet<QString> set{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("heic"), QStringLiteral("webp")};
    return set;
}

// Latin prefixes have to be lower case, since they are compared with a lowered name.
const QStringList& screenshotPrefixes()
{
    static const QStringList list{QStringLiteral("screenshot"), QStringLiteral("screen shot"),
                                  QStringLiteral("截屏"), QStringLiteral("屏幕快照"),
                                  QStringLiteral("螢幕截圖")};
    return list;
}

std::optional<DownloadCandidateKind> classify(const QString& fileName)
{
    // A name without an extension gives an empty string, which is in none of the sets, so it falls
    // through to nothing.
    const QString extension = pathExtension(fileName).toLower();
    if (installerExtensions().contains(extension))
        return DownloadCandidateKind::Installer;
    if (archiveExtensions().contains(extension))
        return DownloadCandidateKind::Archive;
    if (imageExtensions().contains(extension)) {
        // "Screenshot 1.PNG" has the extension "png" and the stem "screenshot 1", which starts
        // with "screenshot". "holiday.png" passes the extension test but matches no prefix and
        // gets no kind.
        const QString stem = deletingExtension(fileName).toLower();
        for (const QString& prefix : screenshotPrefixes()) {
            if (stem.startsWith(prefix))
                return DownloadCandidateKind::Screenshot;
        }
    }
    return std::nullopt;
}

// childPaths carries no type, so items are judged by name whether they are files or folders.
// Nothing is deduplicated: a root given twice lists its items twice.
QList<DownloadCandidate> scan(const QStringList& roots)
{
    QList<DownloadCandidate> result;
    for (const QString& root : roots) {
        for (const QString& path : DirectoryListing::childPaths(root)) {
            const QString name = path.mid(path.lastIndexOf(u'/') + 1);
            if (const auto kind = classify(name))
                result.append({path, *kind});
        }
    }
    return result;
}

}  // namespace hl::DownloadOrganizer
