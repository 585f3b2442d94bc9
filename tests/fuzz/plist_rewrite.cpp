// Whether a property list comes back exactly when written again, as a rewrite asks before it
// writes: the dates of both formats are read from the raw bytes, apart from the parser. A list
// called exact must still be exact once written again, and write the same bytes when read once
// more.
#include "core/PropertyList.h"

#include <cstddef>
#include <cstdint>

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
    return 0;
}
