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

// Tests point the whole program at a temporary home; an empty path restores the real one.
void overrideHomeForTesting(const QString& path);

}  // namespace hl::UserPaths
