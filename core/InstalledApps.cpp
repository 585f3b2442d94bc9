// How many applications are installed, for the overview.
#include "InstalledApps.h"

#include "UserPaths.h"

#include <QDir>
#include <QSet>

namespace hl::InstalledApps {

QStringList folders()
{
    return {QStringLiteral("/Applications"), QStringLiteral("/Applications/Utilities"),
            UserPaths::home() + QStringLiteral("/Applications")};
}

int count(const QStringList& searched)
{
    // The same app in two folders is one app to the user, so names are counted once.
    QSet<QString> names;
    for (const QString& folder : searched) {
        const QDir dir(folder);
        const QStringList children =
            dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& name : children) {
            const qsizetype dot = name.lastIndexOf(u'.');
            if (dot > 0 && QStringView(name).mid(dot + 1) == u"app")
                names.insert(name);
        }
    }
    return int(names.size());
}

int count() { return count(folders()); }

}  // namespace hl::InstalledApps
