// The browsers' folders and program identities on this system.
#include "BrowserLocations.h"

#include "core/UserPaths.h"

#include <QDir>

namespace hl::platform::BrowserLocations {

QString configHome(const QString& home)
{
    const QString cleanHome = QDir::cleanPath(home);
    const QString given = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!given.isEmpty() && QDir::isAbsolutePath(given)) {
        const QString clean = QDir::cleanPath(given);
        // The added slash keeps a sibling out: with the home /home/u, "/home/u2/cfg" does not
        // match. The value is cleaned first, so "/home/u/../x" becomes "/home/x" and is refused as
        // well.
        if (clean.startsWith(cleanHome + u'/'))
            return clean;
    }
    return cleanHome + QStringLiteral("/.config");
}

QList<Location> table(const QString& home)
{
    const QString base = QDir::cleanPath(home.isEmpty() ? UserPaths::home() : home);
    // Takes the resolved base and not `home`, which may be empty.
    const QString config = configHome(base);
    return {
        {QStringLiteral("chrome"), config + QStringLiteral("/google-chrome"), QStringLiteral("google-chrome.desktop"),
         QStringLiteral("com.google.Chrome")},
        {QStringLiteral("edge"), config + QStringLiteral("/microsoft-edge"), QStringLiteral("microsoft-edge.desktop"),
         QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("brave"), config + QStringLiteral("/BraveSoftware/Brave-Browser"),
         QStringLiteral("brave-browser.desktop"), QStringLiteral("com.brave.Browser")},
        {QStringLiteral("safari"), base + QStringLiteral("/Library/Safari"), QString(), QStringLiteral("com.apple.Safari")},
    };
}

// Compares exactly, case included, and returns a copy that stays valid after `rows` is gone.
std::optional<Location> find(const QList<Location>& rows, const QString& browser)
{
    for (const Location& row : rows)
        if (row.browser == browser)
            return row;
    return std::nullopt;
}

}  // namespace hl::platform::BrowserLocations
