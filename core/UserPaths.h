// The user's real home folder and the program's folders below it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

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

// The user's content folders, by what each is for.
enum class ContentKind { desktop, documents, downloads, movies, music, pictures };

// Where a home keeps each content folder. Two places can be the one folder: the one the home's
// user-dirs.dirs names for it (XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR, XDG_DOWNLOAD_DIR,
// XDG_VIDEOS_DIR, XDG_MUSIC_DIR, XDG_PICTURES_DIR), often under a local name ("下载",
// "Téléchargements"), and the fixed English name (Desktop, Documents, Downloads, Movies, Music,
// Pictures), which programs and people keep using beside it. A folder the file names outside
// the home, or the home itself (how the desktop switches a folder off), is no place of it: what
// the program does in a content folder stays inside the home.
class ContentFolders {
public:
    // The folders of `home` (the real one when empty); reads its user-dirs.dirs once, now.
    explicit ContentFolders(const QString& home = {});

    const QString& home() const { return m_home; }
    // The English name of `kind` ("Downloads"); the six in the order of ContentKind.
    static QString englishName(ContentKind kind);
    static const QList<ContentKind>& allKinds();

    // The folder user-dirs.dirs names for `kind` when it lies inside the home; else empty. Not
    // looked for on disk.
    QString named(ContentKind kind) const;
    // named(kind), then the English-named folder of the home when that is another path. Not
    // looked for on disk: what a path inside one of them is tells by its place alone.
    QStringList places(ContentKind kind) const;
    // The places of the kinds, in this order, at whose path something exists now (a link is
    // followed), each item once: of two places that lead to the same folder (the English name
    // kept as a link to the local one, or the other way round) only one is given, the one that
    // is no link itself (the tree walker follows no link below the home), else the first.
    QStringList existing(const QList<ContentKind>& kinds) const;

private:
    QString m_home;
    QList<std::pair<ContentKind, QString>> m_named;
};

// UserFolders(home).holdsStandardFolder(path).
bool holdsStandardFolder(const QString& path, const QString& home = {});

// Tests point the whole program at a temporary home; an empty path restores the real one.
void overrideHomeForTesting(const QString& path);

}  // namespace hl::UserPaths
