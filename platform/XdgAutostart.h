// The desktop's autostart entries (the user's autostart folder over the system's), read
// through the one desktop-entry reader and switched the way the session reads them: a user
// copy with "Hidden=true" turns a system entry off, and dropping it turns it on again.
#pragma once

#include "DesktopEntry.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace hl::platform {

// One autostart id (the file's name, "foo.desktop") with the files that define it. A user file
// named like a system entry overrides it: the session reads the user file alone.
struct AutostartEntry {
    QString id;
    QString userPath;    // the user's file of this id; empty when there is none
    QString systemPath;  // the system file of this id; empty for the user's own entries
    std::optional<DesktopEntry> user;    // the user's file, parsed; none when absent or not an entry
    std::optional<DesktopEntry> system;  // the system file, parsed

    bool isSystem() const { return !systemPath.isEmpty(); }
    // The file the session goes by: the user's when there is one, else the system's.
    QString effectivePath() const { return userPath.isEmpty() ? systemPath : userPath; }
    const std::optional<DesktopEntry>& effective() const { return userPath.isEmpty() ? system : user; }
    // The file this entry is defined by: the system file, else the user's own.
    QString definitionPath() const { return isSystem() ? systemPath : userPath; }
    const std::optional<DesktopEntry>& definition() const { return isSystem() ? system : user; }
    // The session starts nothing from it: the effective file is hidden (or unreadable).
    bool hidden() const;
};

class XdgAutostart {
public:
    struct Roots {
        QString user;        // <config home>/autostart
        QStringList system;  // /etc/xdg/autostart
    };

    // "Hidden=true" or "X-GNOME-Autostart-enabled=false" in the main group: not started.
    static bool isHidden(const DesktopEntry& entry);
    // The user's autostart folder: "$XDG_CONFIG_HOME/autostart" when that variable names a
    // folder inside the home, else "<home>/.config/autostart"; and /etc/xdg/autostart.
    static Roots defaultRoots();
    // Plain file names ending in ".desktop" (no "/", not hidden, nothing but the extension).
    static bool isValidId(const QString& id);

    explicit XdgAutostart(Roots roots = defaultRoots());
    const Roots& roots() const { return m_roots; }

    // Every id found, system entries first (in the order of the roots, each sorted by name),
    // then the user's own. Only regular files (or links to them) named "*.desktop" count; a
    // file that is not an entry still overrides a system entry of its name but is kept as an
    // id whose `user` is none.
    QList<AutostartEntry> entries() const;
    std::optional<AutostartEntry> entry(const QString& id) const;

    // The ids whose effective file is hidden, what "print-disabled" reports for the desktop.
    QSet<QString> disabledIds() const;

    // Off: the user's file of the id gets "Hidden=true"; a system entry without one gets a user
    // copy of its file with that key. On: a user copy of a system entry that differs from the
    // system file in nothing but "Hidden" is removed; any other user file has "Hidden" dropped
    // and "X-GNOME-Autostart-enabled" set to true where it is present; a system file that hides
    // itself stays hidden. Every other line is kept as it was. False with errno in `error`
    // when nothing could be written (no such id, an unreadable or oversized file, no room).
    bool setEnabled(const QString& id, bool enabled, int* error = nullptr) const;

    // The user's file of an id (in the user root, whether it exists or not); empty for an
    // invalid id.
    QString userFilePath(const QString& id) const;
    // Writes the whole user file of an id atomically, making the folder when it is missing; a
    // link at its name is replaced by the file, never written through.
    bool writeUserFile(const QString& id, const QByteArray& contents, int* error = nullptr) const;
    // Removes the user's file of an id; an absent file is removed already.
    bool removeUserFile(const QString& id, int* error = nullptr) const;

    // The bytes of an entry file: a regular file of at most DesktopEntry::maxFileBytes, opened
    // without blocking on a FIFO.
    static std::optional<QByteArray> readBytes(const QString& path);
    // The text of an entry file with keys of its main group changed and every other line as it
    // was: each key of `set` replaces the key's first line (later repeats go) or is added at the
    // end of the group; each key of `remove` goes; each key of `setWherePresent` is replaced
    // only when the group has it. None when the text has no "[Desktop Entry]" group first.
    struct Edit {
        QList<std::pair<QString, QString>> set;
        QStringList remove;
        QList<std::pair<QString, QString>> setWherePresent;
    };
    static std::optional<QByteArray> edited(const QByteArray& text, const Edit& edit);

private:
    Roots m_roots;
};

}  // namespace hl::platform
