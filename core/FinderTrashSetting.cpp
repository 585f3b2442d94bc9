// Whether the desktop empties old Trash items by itself.
#include "FinderTrashSetting.h"

#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

namespace hl::FinderTrashSetting {
namespace {

QMutex g_mutex;
Reader g_reader;

// The freedesktop desktops keep this as GNOME's "remove-old-trash-files" key; asking
// gsettings reads the user's own dconf database without writing it.
QVariant readDesktopSetting()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return {};
    QProcess process;
    process.setProgram(gsettings);
    process.setArguments({QStringLiteral("get"), QStringLiteral("org.gnome.desktop.privacy"),
                          QStringLiteral("remove-old-trash-files")});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(500);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    const QByteArray out = process.readAll().left(64).trimmed();
    if (out == "true")
        return true;
    if (out == "false")
        return false;
    return {};
}

}  // namespace

std::optional<bool> fromStoredValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong() != 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    default:
        return std::nullopt;
    }
}

std::optional<bool> autoRemovesOldItems()
{
    Reader reader;
    {
        QMutexLocker lock(&g_mutex);
        reader = g_reader;
    }
    return fromStoredValue(reader ? reader() : readDesktopSetting());
}

void setReaderForTesting(Reader reader)
{
    QMutexLocker lock(&g_mutex);
    g_reader = std::move(reader);
}

}  // namespace hl::FinderTrashSetting
