// Where the helper works. Every path it is given or uses is read below `root`, which is "/"
// for the installed helper; tests hand it a temporary folder instead.
#pragma once

#include <QString>

#include <sys/types.h>

namespace hl::helper {

struct HelperPaths {
    QString root = QStringLiteral("/");
    // The one program allowed to call: Contents/MacOS/harrowlight of the helper's own bundle.
    QString expectedClient;
    // Callers must hold this group (the administrators' one).
    gid_t allowedGroup = gid_t(-1);

    // Below `root`, without a leading slash, for lookups relative to the held root folder.
    static constexpr char stagingRelative[] = "Library/Application Support/Harrowlight-Ostra/RemovalStaging";
    static constexpr char usersRelative[] = "home";

    QString usersDirectory() const;  // the people's homes: root + "/home"

    // The installed helper: its bundle from its own executable, the group "sudo".
    static HelperPaths installed(const QString& helperExecutable);
};

}  // namespace hl::helper
