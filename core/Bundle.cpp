/*
 * Every lookup starts from one Contents folder, worked out anew on each call, so a changed
 * override reaches all later lookups.
 */
#include "Bundle.h"

#include "PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QReadWriteLock>

namespace hl::Bundle {
namespace {
QReadWriteLock g_lock;
QString g_override;
}  // namespace

QString contentsDirectory()
{
    {
        QReadLocker lock(&g_lock);
        if (!g_override.isEmpty())
            return g_override;
    }
    // Needs a live QCoreApplication; cleanPath folds the "..", so /x/Contents/MacOS/.. becomes
    // /x/Contents.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

QString resourcesDirectory() { return contentsDirectory() + QStringLiteral("/Resources"); }

QVariant infoValue(const QString& key)
{
    const auto info = PropertyList::readFile(contentsDirectory() + QStringLiteral("/Info.plist"));
    if (!info)
        return {};
    // A root that is not a dictionary converts to an empty map, so it too yields an invalid value.
    return info->toMap().value(key);
}

void overrideContentsDirectoryForTesting(const QString& path)
{
    QWriteLocker lock(&g_lock);
    g_override = path;
}

}  // namespace hl::Bundle
