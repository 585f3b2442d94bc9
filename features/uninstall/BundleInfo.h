// Reading an application bundle's Info.plist as a dictionary, refusing what cannot be one.
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace hl::BundleInfo {

// Contents/Info.plist of the bundle as a dictionary; none when the bundle is not a folder or the
// file is missing, special (a FIFO), oversized, malformed or not a dictionary.
std::optional<QVariantMap> read(const QString& bundlePath);
// A text value of it; none when absent or not text.
std::optional<QString> text(const QVariantMap& info, const char* key);
// "Tool" of ".../Tool.app".
QString nameWithoutExtension(const QString& path);

}  // namespace hl::BundleInfo
