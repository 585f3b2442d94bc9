// Where each browser of the privacy feature keeps its data on this system, and how its running
// program is told apart from others: one row per browser, the one table every reader uses.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace hl::platform::BrowserLocations {

struct Location {
    QString browser;           // "chrome", "edge", "brave" or "safari"
    // Absolute: the folder holding the profile folders (Chromium family), or Safari's folder.
    QString dataFolder;
    // The desktop file id of the browser's installed entry ("google-chrome.desktop"); empty
    // when the browser has no build here.
    QString desktopFileId;
    // The identifier of an ".app" folder the browser may run from.
    QString bundleIdentifier;

    bool operator==(const Location&) const = default;
};

// The configuration folder: $XDG_CONFIG_HOME when it is an absolute folder inside `home` (one
// inherited from another account must not decide where this user's browsers live), else
// `home`/.config.
QString configHome(const QString& home);

// The four rows, in the order chrome, edge, brave, safari, for the home folder `home` (empty:
// UserPaths::home()). Chrome <config>/google-chrome, Edge <config>/microsoft-edge, Brave
// <config>/BraveSoftware/Brave-Browser; Safari has no build for this system and keeps the
// folder it has on its own, Library/Safari in the home.
QList<Location> table(const QString& home = {});

// The row of `browser` in `rows`; nothing when there is none.
std::optional<Location> find(const QList<Location>& rows, const QString& browser);

}  // namespace hl::platform::BrowserLocations
