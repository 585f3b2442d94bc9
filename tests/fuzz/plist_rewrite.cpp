// Whether a property list comes back exactly when written again, as a rewrite asks before it
// writes: the dates and reals of both formats are read from the raw bytes, apart from the
// parser. A list called exact must come back as the same value (every real to the bit) once
// written again and read back, and still be exact once written again. XML written again must
// also write the same bytes when read once more; the binary writer shares equal data values only
// when their addresses happen to meet in its table, so its bytes may differ from one writing to
// the next for the same value.
#include "core/PropertyList.h"

#include <QVariant>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace {

// Whether `a` and `b` are the same value: the same types all the way down, reals to the bit
// (a negative zero or a NaN's payload counts), dictionaries key by key.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double:
        return std::bit_cast<std::uint64_t>(a.toDouble()) == std::bit_cast<std::uint64_t>(b.toDouble());
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), sameValue);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!sameValue(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hl;
    // Rewritten lists are read with readFile's cap first.
    if (qint64(size) > PropertyList::defaultMaxFileBytes)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool exact = PropertyList::rewritesExactly(bytes);
    const auto value = PropertyList::parse(bytes);
    if (!exact || !value)
        return 0;
    const bool binary = bytes.startsWith("bplist00");
    const QByteArray again = binary ? PropertyList::toBinary(*value) : PropertyList::toXml(*value);
    if (!PropertyList::rewritesExactly(again))
        __builtin_trap();
    const auto read = PropertyList::parse(again);
    if (!read || !sameValue(*read, *value))
        __builtin_trap();
    if (!binary && PropertyList::toXml(*read) != again)
        __builtin_trap();
    return 0;
}
