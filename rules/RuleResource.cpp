// Override files of the rule packs and the bundle's built-in copies.
#include "RuleResource.h"

#include "SignedFetch.h"
#include "core/Bundle.h"
#include "core/UserPaths.h"

#include <QDir>
#include <QFile>
#include <QReadWriteLock>
#include <QSaveFile>

namespace hl::RuleResource {
namespace {
constexpr qint64 fileSizeLimit = SignedFetch::payloadLimit;
QReadWriteLock g_lock;
QString g_override;
}  // namespace

QString supportDir()
{
    QString path;
    {
        QReadLocker lock(&g_lock);
        path = g_override;
    }
    if (path.isEmpty())
        path = UserPaths::supportFolder();
    // Recreated on every use: the user may have deleted it while the program runs.
    QDir().mkpath(path);
    return path;
}

void overrideSupportDirForTesting(const QString& path)
{
    QWriteLocker lock(&g_lock);
    g_override = path;
}

QString overridePath(const QString& name) { return supportDir() + u'/' + name + QStringLiteral(".json"); }

QString backupPath(const QString& name)
{
    return supportDir() + u'/' + name + QStringLiteral(".previous.json");
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the limit tells a file that is too big (or endless) from one that fits.
    QByteArray bytes = file.read(fileSizeLimit + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > fileSizeLimit)
        return std::nullopt;
    return bytes;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    // What could not be read back is not written.
    if (bytes.size() > fileSizeLimit)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<QByteArray> bundled(const QString& name)
{
    return readFile(Bundle::resourcesDirectory() + QStringLiteral("/rules/") + name + QStringLiteral(".json"));
}

}  // namespace hl::RuleResource
