// Browser icons from desktop entries and the icon theme's folders.
#include "BrowserIcon.h"

#include "platform/DesktopEntry.h"
#include "platform/RunningApplications.h"

#include <QDir>
#include <QFileInfo>

namespace hl::BrowserIcon {
namespace {

// Resolves a browser to an icon file on disk. path() looks up the browser's row, takes the first
// readable desktop entry among the application folders, and either checks the absolute path it
// names or lets themeIcon() search for the name. Each candidate must pass isFile(), so a returned
// path was a readable file when it was checked.
bool isFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

QString themeIcon(const QString& name, const QStringList& applicationFolders)
{
    static const char* const sizes[] = {"256x256", "128x128", "96x96", "64x64", "48x48", "32x32", "scalable"};
    // Folder order outranks size: a 32x32 icon beside the first folder wins over a 256x256 one
    // beside the second.
    for (const QString& folder : applicationFolders) {
        // <data>/applications → <data>/icons/hicolor/<size>/apps/<name>.<ext>
        const QString data = QFileInfo(folder).path();
        for (const char* size : sizes)
            for (const char* ext : {".png", ".svg"}) {
                const QString candidate = data + QStringLiteral("/icons/hicolor/") + QLatin1String(size)
                                          + QStringLiteral("/apps/") + name + QLatin1String(ext);
                if (isFile(candidate))
                    return candidate;
            }
        // Pixmaps have no size to choose by, so they are tried only after this folder's themed
        // sizes.
        for (const char* ext : {".png", ".svg"}) {
            const QString candidate = data + QStringLiteral("/pixmaps/") + name + QLatin1String(ext);
            if (isFile(candidate))
                return candidate;
        }
    }
    return {};
}

}  // namespace

QString path(Browser browser, const QList<platform::BrowserLocations::Location>& locations, const QStringList& applicationFolders)
{
    const auto rows = locations.isEmpty() ? platform::BrowserLocations::table() : locations;
    const auto row = platform::BrowserLocations::find(rows, Browsers::rawValue(browser));
    if (!row || row->desktopFileId.isEmpty())
        return {};
    const QStringList folders =
        applicationFolders.isEmpty() ? platform::RunningApplications::applicationFolders() : applicationFolders;
    for (const QString& folder : folders) {
        const auto entry = platform::DesktopEntry::readFile(folder + u'/' + row->desktopFileId);
        if (!entry)
            continue;
        // The first entry that can be read decides. If it names no icon, entries in later folders
        // are not consulted.
        const QString icon = entry->icon().value_or(QString());
        if (icon.isEmpty())
            return {};
        if (QDir::isAbsolutePath(icon))
            return isFile(icon) ? icon : QString();
        // Searches beside all the folders, since the icon may be installed under another data
        // folder than the entry.
        return themeIcon(icon, folders);
    }
    return {};
}

}  // namespace hl::BrowserIcon
