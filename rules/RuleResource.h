// Where downloaded rule packs live: the current override "<name>.json" and its backup
// "<name>.previous.json" in the program's support folder, plus the copies in the bundle.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace hl::RuleResource {

// ~/Library/Application Support/Harrowlight-Ostra, created when missing (a failure to create
// it is left to the read or write that follows).
QString supportDir();
// Tests point the override files at a folder of their own; an empty path restores the default.
void overrideSupportDirForTesting(const QString& path);

QString overridePath(const QString& name);
QString backupPath(const QString& name);

// A pack file is held to the size a download may have (SignedFetch::payloadLimit): whoever can
// write the support folder must not make every reader load an endless file.
// The whole file, or nothing when it cannot be read or is larger than that.
std::optional<QByteArray> readFile(const QString& path);
// Atomic replacement: a temporary file renamed over the target; refused past the same limit.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

// The pack "<name>.json" built into the bundle's resources.
std::optional<QByteArray> bundled(const QString& name);

// The current override when it decodes and passes `isUsable`, else the backup under the same
// test, else nothing. T provides `static std::optional<T> decode(const QByteArray&)`.
template <class T>
std::optional<T> readOverride(const QString& name, const std::function<bool(const T&)>& isUsable)
{
    for (const QString& path : {overridePath(name), backupPath(name)}) {
        if (const auto bytes = readFile(path)) {
            if (auto value = T::decode(*bytes); value && isUsable(*value))
                return value;
        }
    }
    return std::nullopt;
}

// Stores `value` as the new override. The current file is first copied byte for byte to the
// backup, but only when it decodes, so a damaged file never replaces a good backup; when that
// copy fails the current file is left alone and false comes back.
template <class T>
bool writeOverride(const QString& name, const T& value)
{
    const QByteArray encoded = value.encode();
    if (encoded.isEmpty())
        return false;
    if (const auto current = readFile(overridePath(name)); current && T::decode(*current)) {
        if (!writeFileAtomically(backupPath(name), *current))
            return false;
    }
    return writeFileAtomically(overridePath(name), encoded);
}

}  // namespace hl::RuleResource
