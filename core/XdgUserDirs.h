// The user's own folders as the desktop names them in "user-dirs.dirs" (Desktop, Documents,
// Downloads… under their local names, "文档" or "Téléchargements"): the one reader of that file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace hl::XdgUserDirs {

// The folders a user-dirs.dirs text assigns, for the home `home`: each line
// `XDG_<NAME>_DIR=<value>` whose value, read as a shell word, is "$HOME/…" (or "${HOME}/…") or
// an absolute path; cleaned, as absolute paths, each once, in the order met. Comments, blank
// lines, other assignments, relative values, values with NUL and lines with an open quote are
// skipped. The values are not checked against the disk, nor against the home: a value that is
// the home itself or lies outside it is returned as written, for the caller to judge.
QStringList parse(const QByteArray& text, const QString& home);

// "<config home>/user-dirs.dirs" of `home` (the config home is $XDG_CONFIG_HOME when that is
// absolute and lies inside `home`, else "<home>/.config"), parsed. A missing or unreadable file,
// or one that is not a regular file, names nothing; past 64 KiB only the lines before are read.
QStringList read(const QString& home);

// One folder by what it is for: `name` is the key between "XDG_" and "_DIR" ("DOWNLOAD",
// "DOCUMENTS", "VIDEOS"…), `path` the folder as parse() gives it.
struct NamedFolder {
    QByteArray name;
    QString path;
    bool operator==(const NamedFolder&) const = default;
};

// The same lines read by name: each name once, in the order names first appear, with the folder
// of its last line that parse() would take (the shells and the desktop that read the file take
// the last assignment; a line parse() skips assigns nothing).
QList<NamedFolder> parseNamed(const QByteArray& text, const QString& home);
// The file of `home` as read() finds and reads it, read by name.
QList<NamedFolder> readNamed(const QString& home);

// The folders of a home that its user-dirs.dirs has named, remembered by the program so that they
// stay the user's once the file is gone or names them no more: a JSON array of paths relative to
// the home, in a file of the program's support folder of that home.
QString rememberedFile(const QString& home);
// The same file's path relative to the home.
QString rememberedFileInHome();
// The entries of such a file that are paths inside a home: relative, clean, neither the home
// itself nor climbing out of it, each once; anything else, and a text that is no JSON array of
// strings, gives nothing.
QStringList parseRemembered(const QByteArray& bytes);
// The file of `home` (a regular file of at most 64 KiB), parsed.
QStringList readRemembered(const QString& home);
// Remembers `current` (paths relative to `home`, as parseRemembered() takes them) for `home`,
// writing the file only when one of them is new, and gives every folder remembered for it, the
// current ones first. The oldest are let go past 64 folders.
QStringList remember(const QString& home, const QStringList& current);

}  // namespace hl::XdgUserDirs
