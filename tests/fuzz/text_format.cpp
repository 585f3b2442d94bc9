// Interface texts filled with their values, the format coming from a string table or a stored
// text: format and values are U+001F-separated, as stored texts carry them.
#include "core/TextFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList parts = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QChar(0x1F));
    const QString format = parts.takeFirst();
    hl::TextFormat::fill(format, parts);
    hl::TextFormat::placeholderCount(format);
    hl::TextFormat::countIndex(format);
    return 0;
}
