// Info.plist reads of bundles other than our own.
#include "BundleInfo.h"

#include "core/PropertyList.h"

#include <QFileInfo>

namespace hl::BundleInfo {
namespace {
// Real Info.plist files are a few kilobytes.
constexpr qint64 maxInfoBytes = 8 * 1024 * 1024;
}

std::optional<QVariantMap> read(const QString& bundlePath)
{
    if (!QFileInfo(bundlePath).isDir())
        return std::nullopt;
    const auto parsed = PropertyList::readFile(bundlePath + QStringLiteral("/Contents/Info.plist"), nullptr, maxInfoBytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return parsed->toMap();
}

std::optional<QString> text(const QVariantMap& info, const char* key)
{
    const QVariant value = info.value(QLatin1String(key));
    // The type is tested before converting, because toString() would also turn a number or a
    // boolean into text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString nameWithoutExtension(const QString& path)
{
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    // Only the last extension goes: "My.Tool.app" gives "My.Tool". A dot at position 0 is not an
    // extension, so ".app" stays whole, and so does a name without a dot. A path ending in a slash
    // has no file name and gives an empty string.
    return dot > 0 ? file.left(dot) : file;
}

}  // namespace hl::BundleInfo
