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

// ~/Library, ~/Library/Logs/Harrowlight-Ostra, ~/Library/Application Support/Harrowlight-Ostra.
QString libraryFolder();
QString logsFolder();
QString supportFolder();

// The program's own log folder, support folder and settings file (app.qtz.Harrowlight.plist in
// the preferences folder), relative to any home.
QString logsFolderInHome();
QString supportFolderInHome();
QString settingsFileInHome();

// Where a path lies, for what an app's leftovers there may be.
enum class LeftoverPlace {
    // Not below the home (the system's folders, another volume): nothing this guard judges.
    outsideHome,
    // Never an app's leftover.
    none,
    // An app's, but only ever the user's data: removed only when the user chose to remove user
    // data, and then to the Trash.
    userDataOnly,
    // Inside the Library's folders where apps keep their data and settings.
    appData,
    // Inside the folders of what apps rebuild: caches, logs, saved window state.
    appCache,
};

// What an app's leftovers may be, in one home. Told by the kind of place, not by a list of names:
// - The places where apps keep their data: the folders inside the Library's Application Support,
//   Application Scripts, Caches, Containers, Cookies, Group Containers, HTTPStorages,
//   LaunchAgents, Logs, Preferences, Saved Application State and WebKit, and inside .cache
//   (what lies there is an app's, removed as its row says); the folders inside .config,
//   .local/share, .local/state and .var/app, and a dot-folder directly in the home with what
//   lies inside it (an app's only as the user's data: mail and browser profiles live there).
//   Those folders themselves, and the folders holding one (.local, Library), are no leftover.
// - Anything else of the home is none: a plain folder or file of it (projects, Calibre Library),
//   a dot-file directly in it (.netrc, .bashrc) or a link there, the home itself and what lies
//   above it. Only what lies at a path tells a dot-file from a dot-folder: a path as written (a
//   rule pack's) is judged by its words, one found on disk also by what is there.
// - Never, wherever it lies, nor anything inside it, nor a folder holding it: the program's own
//   log and support folders and its cache folder of the cache home; the content folders
//   (Desktop, Documents, Downloads, Pictures, Movies, Music, Public, Videos, Templates, and each
//   folder the home's user-dirs.dirs names or once named, under its local name), the secret
//   stores (.ssh, .gnupg, .password-store, Library/Keychains, keyrings, kwalletd, .pki, .aws,
//   .kube), the Trash, and the desktop's own files and folders (user-dirs.dirs,
//   user-dirs.locale, autostart, mimeapps.list, the applications folder of the data home,
//   .local/bin); and the folder one of them leads to when it is a link, inside the home.
// - The program's settings file and its caches folder in the Library, both named by its
//   identifier, are no app's leftover but a copy of the program's own: for the rows of that
//   identifier to judge (namedByProgramsIdentifier()).
// Names of the user's own are compared without letter case, as the rule packs name folders; a
// place is granted only under its exact name. A folder user-dirs.dirs names outside the home is
// no concern here: every leftover of a home lies inside it.
class UserFolders {
public:
    // The folders of `home` (the real one when empty); reads its user-dirs.dirs once, now, and
    // remembers the folders it names in the program's support folder of that home.
    explicit UserFolders(const QString& home = {});

    const QString& home() const { return m_home; }
    // Whether `path` is the home, a folder above it, one of the folders above (the user's own, or
    // a place where apps keep their data) or a folder holding one.
    bool holdsStandardFolder(const QString& path) const;

    // Where `path` lies, by its words and by what is there: an entry directly in the home that
    // is no folder (a dot-file, a link) is none.
    LeftoverPlace leftoverPlace(const QString& path) const;
    // Where a path relative to the home lies ("" is the home itself), without "." or ".." pieces,
    // as a rule pack writes it: by its words alone, so a dot-entry directly in the home counts
    // as the dot-folder it may be, whatever lies there now.
    LeftoverPlace leftoverPlaceRelative(const QString& relative) const;
    // Where `path` really lies, the links on its way followed (not a link it ends in, which a
    // removal takes alone).
    LeftoverPlace leftoverPlaceReached(const QString& path) const;

    // Whether `path` can never be an app's leftover: leftoverPlace() is none.
    bool refusesLeftover(const QString& path) const;
    bool refusesLeftoverRelative(const QString& relative) const;

    // Whether `path` is, or lies in, the program's settings file or its caches folder in the
    // Library, also where the links on its way lead; the same for a path relative to the home, as
    // a rule pack writes it.
    bool namedByProgramsIdentifier(const QString& path) const;
    bool namedByProgramsIdentifierRelative(const QString& relative) const;

private:
    bool holdsRelative(const QString& relative) const;
    LeftoverPlace leftoverPlaceThere(const QString& relative) const;
    // `path` with the links on the way to it followed, not one it ends in; empty when something
    // on the way is missing.
    static QString reachedPath(const QString& path);
    void guardWhereLinksLead();

    QString m_home;
    QString m_realHome;        // the home with the links on its way followed
    QStringList m_ownFolders;  // relative to the home
    QStringList m_programsIdentifierPlaces;  // relative to the home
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
