// One rule pack's bytes down both roads the program reads them: as a verified download (decode,
// validity check, wrapped with its version, encoded for storage) and as the override file on
// disk (decoded with its version, tested for use).
#pragma once

#include "rules/SignedFetch.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace hl::fuzz {

template <class Persisted, class Payload>
void runRulePack(const std::uint8_t* data, std::size_t size, qint64 floor,
                 std::optional<Payload> (*decode)(const QByteArray&), bool (*isValid)(const Payload&),
                 bool (*isUsable)(const Persisted&))
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (qint64(size) <= SignedFetch::payloadLimit) {
        if (const auto payload = decode(bytes); payload && isValid(*payload)) {
            const Persisted wrapped{floor, *payload};
            if (isUsable(wrapped)) {
                const auto stored = Persisted::decode(wrapped.encode());
                if (!stored || !isUsable(*stored) || !(*stored == wrapped))
                    __builtin_trap();  // what was stored must read back as it was
            }
        }
    }
    if (const auto persisted = Persisted::decode(bytes))
        isUsable(*persisted);
}

}  // namespace hl::fuzz
