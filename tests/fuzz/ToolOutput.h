// A developer tool's output as the program receives it: capped at the runner's limit and
// decoded the way the runner decodes it.
#pragma once

#include "core/BoundedProcessRunner.h"
#include "junk/ToolCleanups.h"

#include <cstddef>
#include <cstdint>

namespace hl::fuzz {

inline QString toolOutput(const std::uint8_t* data, std::size_t size)
{
    const bool truncated = qint64(size) > ToolCleanups::outputLimit;
    const qsizetype kept = truncated ? qsizetype(ToolCleanups::outputLimit) : qsizetype(size);
    return BoundedProcessRunner::decodeOutput(QByteArray(reinterpret_cast<const char*>(data), kept), truncated);
}

}  // namespace hl::fuzz
