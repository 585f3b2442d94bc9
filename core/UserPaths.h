// The user's real home folder and the program's folders below it.
#pragma once

#include <QString>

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

// Whether `path` is the home folder, lies above it, or is one of the home's standard folders
// (Desktop, Documents, .ssh, .config, Library and its Caches, Keychains…) or a folder above
// one: what no removal of an app's leftovers may ever take. Compared without letter case, as
// the rule packs name folders. `home` empty: the real one.
bool holdsStandardFolder(const QString& path, const QString& home = {});
// The same for a path given relative to the home ("" is the home itself), without "." or
// ".." pieces, as a rule pack writes it.
bool holdsStandardFolderRelative(const QString& relative);

// Tests point the whole program at a temporary home; an empty path restores the real one.
void overrideHomeForTesting(const QString& path);

}  // namespace hl::UserPaths
