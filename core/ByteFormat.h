// Byte counts written for the interface in decimal units.
#pragma once

#include <QString>

#include <cstdint>

namespace hl::ByteFormat {

// Whole gigabytes (1 GB = 10^9 bytes), halves rounded away from zero: "1 GB".
QString gb(std::int64_t bytes);

}  // namespace hl::ByteFormat
