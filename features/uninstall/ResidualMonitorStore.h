// The residual monitor's stored forms: the remembered applications and the kept user-data
// offers, each a UTF-8 JSON array kept as data in the user defaults.
#pragma once

#include "UninstallModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace hl {

// One remembered application, as stored.
struct ResidualSnapshot {
    QString path;
    QString name;
    std::optional<QString> bundleID;
    bool operator==(const ResidualSnapshot&) const = default;
};

namespace ResidualMonitorStore {
inline constexpr const char* snapshotKey = "uninstallResidualMonitor.appSnapshots.v2";
inline constexpr const char* retainedKey = "uninstallResidualMonitor.retainedUserData.v1";
inline constexpr const char* obsoleteSnapshotKey = "uninstallResidualMonitor.appSnapshots.v1";

// The stored forms: UTF-8 JSON arrays. Decoding takes the whole array or nothing; a path stored
// twice keeps its later entry.
QByteArray encodeSnapshots(const QList<ResidualSnapshot>& snapshots);
std::optional<QList<ResidualSnapshot>> decodeSnapshots(const QByteArray& data);
QByteArray encodeRetained(const QList<UninstallResidualCandidate>& candidates);
std::optional<QList<UninstallResidualCandidate>> decodeRetained(const QByteArray& data);
// Any stored value (not only data) read the way the monitor reads it: empty unless it decodes.
QList<ResidualSnapshot> snapshotsFromStored(const QVariant& value);
QList<UninstallResidualCandidate> retainedFromStored(const QVariant& value);
}  // namespace ResidualMonitorStore

}  // namespace hl
