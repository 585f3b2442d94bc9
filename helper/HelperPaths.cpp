/*
 * Builds the helper's paths as text, from a root folder and from where its executable lies, and
 * looks up the allowed group's id.
 */
#include "helper/HelperPaths.h"

#include <QDir>
#include <QFileInfo>

#include <grp.h>

namespace hl::helper {

QString HelperPaths::usersDirectory() const
{
    return (root.endsWith(u'/') ? root : root + u'/') + QLatin1String(usersRelative);
}

HelperPaths HelperPaths::installed(const QString& helperExecutable)
{
    HelperPaths paths;
    // Contents/Resources/<helper> -> Contents/MacOS/harrowlight
    const QDir resources = QFileInfo(helperExecutable).absoluteDir();
    paths.expectedClient = QDir::cleanPath(resources.absoluteFilePath(QStringLiteral("../MacOS/harrowlight")));
    // When the group does not exist, allowedGroup keeps its default of gid_t(-1).
    if (const struct group* g = ::getgrnam("sudo"))
        paths.allowedGroup = g->gr_gid;
    return paths;
}

}  // namespace hl::helper
