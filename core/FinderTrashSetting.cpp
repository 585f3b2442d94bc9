// Whether the desktop empties old Trash items by itself.
#include "FinderTrashSetting.h"

#include "BoundedProcessRunner.h"
#include "TrustedProgram.h"

#include <QMutex>

namespace hl::FinderTrashSetting {
namespace {

QMutex g_mutex;
Reader g_reader;

// The freedesktop desktops keep this as GNOME's "remove-old-trash-files" key; asking
// gsettings reads the user's own dconf database without writing it.
QVariant readDesktopSetting()
{
    // A gsettings that another user could have put on the PATH is passed over for the next one.
    const auto gsettings = TrustedProgram::findOnPath(QStringLiteral("gsettings"), qEnvironmentVariable("PATH"));
    if (!gsettings)
        return {};
    const BoundedProcessResult result = BoundedProcessRunner::run(
        *gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.privacy"), QStringLiteral("remove-old-trash-files")},
        2, 64);
    if (result.outcome != BoundedProcessResult::Outcome::Succeeded)
        return {};
    const QString out = result.standardOutput.trimmed();
    if (out == u"true")
        return true;
    if (out == u"false")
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
