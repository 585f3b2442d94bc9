// One file the large-file finder lists, and where it stands with the cloud drive.
#pragma once

#include "platform/CloudFileState.h"

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace hl {

// In this order: a local file; a cloud file whose local copy is current (uploaded or not yet);
// a cloud file without a current local copy.
enum class ICloudFileState { notInICloud, downloadedUploaded, downloadedNotUploaded, cloudOnly };

namespace ICloudFileStates {
// From the item's values: not a cloud item → notInICloud; no or an out-of-date local copy →
// cloudOnly; else downloaded, uploaded only when the item says so.
ICloudFileState from(const platform::CloudItemValues& values);
// The raw names the screen reads: "notInICloud", "downloadedUploaded", …
QString rawValue(ICloudFileState state);
}  // namespace ICloudFileStates

struct LargeFile {
    QString path;           // the file as the walk met it; its identity in lists and selection
    QString name;           // the last path component
    QString parentDisplay;  // the containing folder, the home folder written "~"
    std::int64_t sizeBytes = 0;  // logical size
    QString kind;           // FileKind label, untranslated
    ICloudFileState iCloud = ICloudFileState::notInICloud;

    bool operator==(const LargeFile&) const = default;
};

}  // namespace hl

Q_DECLARE_METATYPE(hl::LargeFile)
