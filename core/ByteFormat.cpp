// Byte counts written for the interface in decimal units.
#include "ByteFormat.h"

#include <cmath>

namespace hl::ByteFormat {

QString gb(std::int64_t bytes)
{
    // llround rounds halves away from zero, for negative figures as well.
    const long long whole = std::llround(double(bytes) / 1'000'000'000.0);
    return QString::number(whole) + QStringLiteral(" GB");
}

}  // namespace hl::ByteFormat
