// The running program's bundle: Harrowlight.app/Contents with MacOS/, Resources/ and Info.plist.
#pragma once

#include <QString>
#include <QVariant>

namespace hl::Bundle {

// Contents/ of the bundle, found from the executable's folder (Contents/MacOS).
QString contentsDirectory();
QString resourcesDirectory();
// A value of Contents/Info.plist; invalid when missing.
QVariant infoValue(const QString& key);

// Tests point resource lookups at the build's bundle; an empty path restores the default.
void overrideContentsDirectoryForTesting(const QString& path);

}  // namespace hl::Bundle
