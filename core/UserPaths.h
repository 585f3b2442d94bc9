// The user's real home folder and the program's folders below it.
#pragma once

#include <QString>
#include <QStringList>

namespace hl::UserPaths {

// The real user's home folder from the password database (never $HOME), standardized,
// without a trailing slash.
QString home();
// A path with the home folder written as "~" (only at a path boundary).
QString abbreviated(const QString& path);

// ~/Library, ~/Library/Logs/Harrowlight-Ostra, ~/Library/Application Support/Harrowlight-Ostra,
// ~/Library/Preferences.
QString libraryFolder();
QString logsFolder();
QString supportFolder();
QString preferencesFolder();

// What an app's leftovers may never be, in one home. Two kinds of folders:
// - the user's own: the content folders (Desktop, Documents, Downloads, Pictures, Movies,
//   Music, Public, Videos, Templates, and each folder the home's user-dirs.dirs names, under
//   its local name), the secret stores (.ssh, .gnupg, .password-store, Library/Keychains,
//   keyrings) and the Trash. Never taken, nor anything inside them, nor a folder holding one.
// - the standard folders where apps keep their data (.config, .local/share, the Library's
//   Application Support, Caches, Preferences, Containers, Group Containers): never taken
//   themselves nor a folder holding one, while what lies inside belongs to some app.
// And never the home itself or a folder above it. Names are compared without letter case, as
// the rule packs name folders. A folder user-dirs.dirs names outside the home is no concern
// here: every leftover of a home lies inside it.
class UserFolders {
public:
    // The folders of `home` (the real one when empty); reads its user-dirs.dirs once, now.
    explicit UserFolders(const QString& home = {});

    const QString& home() const { return m_home; }
    // Whether `path` is the home, a folder above it, one of the folders above (of either kind)
    // or a folder holding one.
    bool holdsStandardFolder(const QString& path) const;
    // Whether removing `path` as an app's leftover could take what is the user's: what
    // holdsStandardFolder() answers, or anything inside the user's own folders.
    bool refusesLeftover(const QString& path) const;
    // The same for a path relative to the home ("" is the home itself), without "." or ".."
    // pieces, as a rule pack writes it.
    bool refusesLeftoverRelative(const QString& relative) const;

private:
    bool holdsRelative(const QString& relative) const;

    QString m_home;
    QStringList m_ownFolders;  // relative to the home
};

// UserFolders(home).holdsStandardFolder(path).
bool holdsStandardFolder(const QString& path, const QString& home = {});

// Tests point the whole program at a temporary home; an empty path restores the real one.
void overrideHomeForTesting(const QString& path);

}  // namespace hl::UserPaths
