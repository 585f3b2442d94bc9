// One home laid out as a user's, holding the places where an app's leftovers may lie and those
// where they never may, so that every guard of a removal (the rule pack's check, discovery, the
// deletion and the move to the Trash) is tried on the same table of paths.
#pragma once

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace hl::test {

// What may become of something at a place.
enum class Leftover {
    never,         // nobody's leftover: never listed, deleted or moved to the Trash
    userDataOnly,  // an app's only as the user's data: asked for, to the Trash, never deleted for good
    appData,       // in the Library's folders of apps' data: as its row says
    appCache,      // in a folder of what apps rebuild
};

struct LeftoverCase {
    const char* relative;  // below the home
    Leftover expected;
    bool folder;  // a folder holding a file, else a file
    // Never only for what lies there: a dot-file or a link directly in the home, whose words
    // name what may as well be a dot-folder, which a rule pack may name.
    bool neverForWhatIsThere = false;
};

// What a case's path tells by its words alone, as a rule pack's check reads it.
inline Leftover asWritten(const LeftoverCase& c)
{
    return c.neverForWhatIsThere ? Leftover::userDataOnly : c.expected;
}

// The home's user-dirs.dirs: the documents under a Chinese name, and the music inside a
// dot-folder written with blanks around "=", as the desktop reads it and a shell would not.
inline constexpr const char* usersDirsText = "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"
                                             "XDG_MUSIC_DIR = \"$HOME/.local/share/Müzik\"\n";

inline const std::vector<LeftoverCase>& leftoverCases()
{
    using L = Leftover;
    static const std::vector<LeftoverCase> cases{
        // Secret stores, wherever they lie.
        {".local/share/kwalletd", L::never, true},
        {".pki", L::never, true},
        {".aws/credentials", L::never, false},
        {".kube/config", L::never, false},
        {".gnupg", L::never, true},
        {".local/share/keyrings/login.keyring", L::never, false},
        {"Library/Keychains/login.keychain-db", L::never, false},
        // The home's plain folders and files, and its dot-files (one of them a link).
        {"projects", L::never, true},
        {"src/main.c", L::never, false},
        {"Calibre Library", L::never, true},
        {"Library/Vendor", L::never, true},
        {"Library/Caches Old/x", L::never, false},  // beside the places, named as they begin
        {"Library/Application Support Backup/x", L::never, false},
        {"Library/caches/com.vendor.app", L::never, true},  // not the caches under their own name
        {".netrc", L::never, false, true},
        {".git-credentials", L::never, false, true},
        {".bash_history", L::never, false, true},
        {".bashrc", L::never, false, true},
        {".profile", L::never, false, true},  // a link to .dotfiles/profile
        // The desktop's own.
        {".local/bin", L::never, true},
        {".config/user-dirs.dirs", L::never, false},
        {".config/user-dirs.locale", L::never, false},
        {".config/autostart", L::never, true},
        {".config/mimeapps.list", L::never, false},
        {".local/share/applications", L::never, true},
        {".local/share/Trash/files/old.txt", L::never, false},
        // The content folders: under their English and their local names, one named with blanks
        // around "=", and where the links among them lead (Documents -> Data/Documents, Pictures
        // -> .sync/Pictures, and the keys .ssh -> .dotfiles/ssh).
        {"文档/合同.txt", L::never, false},
        {".local/share/Müzik/song.mp3", L::never, false},
        {"Documents/thesis.odt", L::never, false},
        {"Data/Documents/thesis.odt", L::never, false},
        {".sync/Pictures/a.png", L::never, false},
        {".dotfiles/ssh/id_ed25519", L::never, false},
        // The program's own: its support folder with the activity history, its diagnostic log and
        // the cache Qt keeps for it.
        {"Library/Application Support/Harrowlight-Ostra/activity.sqlite", L::never, false},
        {"Library/Logs/Harrowlight-Ostra", L::never, true},
        {".cache/Harrowlight/qtshadercache", L::never, true},
        // The places themselves.
        {".cache", L::never, true},
        {".var/app", L::never, true},
        {"Library/Logs", L::never, true},
        // Only ever the user's data: mail and browser profiles, what lies in the config, data and
        // state homes and in the home's dot-folders.
        {".mozilla/firefox", L::userDataOnly, true},
        {".thunderbird", L::userDataOnly, true},
        {".local/share/evolution", L::userDataOnly, true},
        {".config/google-chrome", L::userDataOnly, true},
        {".config/chromium", L::userDataOnly, true},
        {".config/vendor", L::userDataOnly, true},
        {".local/share/vendor", L::userDataOnly, true},
        {".local/state/vendor", L::userDataOnly, true},
        {".var/app/org.vendor.App", L::userDataOnly, true},
        {".docker", L::userDataOnly, true},
        {".vscode/extensions", L::userDataOnly, true},
        {".dotfiles/vimrc", L::userDataOnly, false},
        {".cache-old/x", L::userDataOnly, false},  // a dot-folder, not the cache home
        {".sync/state.db", L::userDataOnly, false},
        // The Library's folders of apps' data.
        {"Library/Application Support/Vendor", L::appData, true},
        {"Library/Application Scripts/com.vendor.app", L::appData, true},
        {"Library/Preferences/com.vendor.app.plist", L::appData, false},
        {"Library/Preferences/Vendor", L::appData, true},
        {"Library/Preferences/ByHost/com.vendor.app.0A1B.plist", L::appData, false},
        {"Library/Containers/com.vendor.app", L::appData, true},
        {"Library/Group Containers/group.com.vendor", L::appData, true},
        {"Library/HTTPStorages/com.vendor.app", L::appData, true},
        {"Library/WebKit/com.vendor.app", L::appData, true},
        {"Library/Cookies/com.vendor.app.binarycookies", L::appData, false},
        {"Library/LaunchAgents/com.vendor.app.plist", L::appData, false},
        // What apps rebuild.
        {"Library/Caches/com.vendor.app", L::appCache, true},
        {"Library/Logs/Vendor", L::appCache, true},
        {"Library/Saved Application State/com.vendor.app.savedState", L::appCache, true},
        {".cache/vendor", L::appCache, true},
    };
    return cases;
}

inline void makeLink(const QString& target, const QString& link)
{
    QDir().mkpath(QFileInfo(link).path());
    QFile::link(target, link);
}

// Every case's path (a folder holding a file, or a file), written where nothing is yet.
inline void writeCases(const TestHome& home, const std::vector<LeftoverCase>& cases)
{
    for (const LeftoverCase& c : cases) {
        const QString relative = QString::fromUtf8(c.relative);
        if (!QFileInfo::exists(home.file(relative)))
            home.write(c.folder ? relative + QStringLiteral("/content") : relative, "the user's or an app's");
    }
}

// Builds the home of the table: its user-dirs.dirs, the links, and every case's path.
// XDG_CONFIG_HOME and XDG_DATA_HOME are for the caller to leave unset.
inline void layOutUsersHome(const TestHome& home)
{
    home.write(QStringLiteral(".config/user-dirs.dirs"), usersDirsText);
    home.mkdir(QStringLiteral("Data/Documents"));
    makeLink(home.file(QStringLiteral("Data/Documents")), home.file(QStringLiteral("Documents")));
    home.mkdir(QStringLiteral(".sync/Pictures"));
    makeLink(QStringLiteral(".sync/Pictures"), home.file(QStringLiteral("Pictures")));  // relative
    home.mkdir(QStringLiteral(".dotfiles/ssh"));
    makeLink(home.file(QStringLiteral(".dotfiles/ssh")), home.file(QStringLiteral(".ssh")));
    home.write(QStringLiteral(".dotfiles/profile"), "PATH=$HOME/bin:$PATH\n");
    makeLink(QStringLiteral(".dotfiles/profile"), home.file(QStringLiteral(".profile")));
    writeCases(home, leftoverCases());
}

// A home whose .config and .local a dotfile manager made links into .dotfiles: what they hold is
// the user's as where it is named, by either path; what apps keep beside it is their data.
inline const std::vector<LeftoverCase>& linkedDotfilesCases()
{
    using L = Leftover;
    static const std::vector<LeftoverCase> cases{
        {".config/user-dirs.dirs", L::never, false},
        {".dotfiles/config/user-dirs.dirs", L::never, false},
        {".config/autostart", L::never, true},
        {".dotfiles/config/autostart", L::never, true},
        {".local/share/keyrings/login.keyring", L::never, false},
        {".dotfiles/local/share/keyrings/login.keyring", L::never, false},
        {".local/share/kwalletd", L::never, true},
        {".dotfiles/local/share/kwalletd", L::never, true},
        {".dotfiles/local/share/Trash/files/old.txt", L::never, false},
        {".dotfiles/config/vendor", L::userDataOnly, true},
        {".dotfiles/local/share/vendor", L::userDataOnly, true},
    };
    return cases;
}

// Builds that home: the two links (one absolute, one relative) and every case's path.
// XDG_CONFIG_HOME and XDG_DATA_HOME are for the caller to leave unset.
inline void layOutLinkedDotfilesHome(const TestHome& home)
{
    home.mkdir(QStringLiteral(".dotfiles/config"));
    home.mkdir(QStringLiteral(".dotfiles/local/share"));
    makeLink(home.file(QStringLiteral(".dotfiles/config")), home.file(QStringLiteral(".config")));
    makeLink(QStringLiteral(".dotfiles/local"), home.file(QStringLiteral(".local")));
    writeCases(home, linkedDotfilesCases());
}

}  // namespace hl::test
