// Whether a property list comes back exactly when written again, as a rewrite asks before it
// writes: the dates and reals of both formats are read from the raw bytes, apart from the
// parser. A list called exact must hold every real of it to the bit once written again and read
// back, still be exact once written again, and write the same bytes when read once more.
#include "core/PropertyList.h"

#include <QVariant>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The bits of every real in `value`, in no particular order: a key the writer spells another
// way may reorder a dictionary, never change the reals it holds.
void collectReals(const QVariant& value, std::vector<std::uint64_t>& bits)
{
    switch (value.typeId()) {
    case QMetaType::Double:
        bits.push_back(std::bit_cast<std::uint64_t>(value.toDouble()));
        break;
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            collectReals(item, bits);
        break;
    case QMetaType::QVariantMap:
        for (const QVariant& item : value.toMap())
            collectReals(item, bits);
        break;
    default:
        break;
    }
}

std::vector<std::uint64_t> realsOf(const QVariant& value)
{
    std::vector<std::uint64_t> bits;
    collectReals(value, bits);
    std::sort(bits.begin(), bits.end());
    return bits;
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
    if (!read || (binary ? PropertyList::toBinary(*read) : PropertyList::toXml(*read)) != again)
        __builtin_trap();
    if (realsOf(*read) != realsOf(*value))
        __builtin_trap();
    return 0;
}
