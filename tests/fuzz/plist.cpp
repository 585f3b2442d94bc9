// Property lists, XML and binary, through the whole conversion to values: what defaults,
// Info.plist reading and every other property-list read hand to the parser.
#include "core/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // readFile refuses anything past its cap before parsing.
    if (qint64(size) > hl::PropertyList::defaultMaxFileBytes)
        return 0;
    hl::PropertyList::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
