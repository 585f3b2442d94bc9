#include "PropertyList.h"

#include "PosixIO.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <locale.h>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::PropertyList {
namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The parser library reads and writes the numbers of an XML list with the C library's
// functions, which follow the locale: once Qt has set the user's (a German one reads "2.5" as 2
// and writes 2.5 as "2,5"), a list would read wrong. Around every call into the library the
// calling thread uses the C locale's numbers, and its own locale comes back after. The locale
// set per thread leaves the other threads, which may be reading lists too, alone.
class CNumbers {
public:
    CNumbers()
        : m_previous(cLocale() ? ::uselocale(cLocale()) : static_cast<locale_t>(nullptr))
    {
    }
    ~CNumbers()
    {
        if (m_previous)
            ::uselocale(m_previous);
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    // Made once for the whole process and never freed: threads may hold it until they end.
    static locale_t cLocale()
    {
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }

    locale_t m_previous;
};

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
const QDateTime& referenceDate()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

// Real property lists nest a handful of levels and hold at most some thousands of values.
// The parser library recurses over nesting (a deep file overflows the stack) and expands
// every reference of a binary file anew (shared objects blow up exponentially, and a large
// string referenced many times multiplies its size), so files beyond these bounds are refused
// before it sees them.
constexpr int kMaxNesting = 512;
// Far above what a real small file expands to (shared keys and strings), and small enough that a
// few hundred bytes of self-sharing arrays cannot make the parser build a million values.
constexpr std::uint64_t kMaxBinaryValues = 100'000;
constexpr std::uint64_t kMaxExpandedBytes = 64 * 1024 * 1024;

// `depth` counts the containers around `node`. The checks before parsing already hold input to
// kMaxNesting; the bound here keeps this recursion off the end of the stack should any input
// slip past them. Sets `tooDeep` and gives up once it is passed.
QVariant toVariant(plist_t node, int depth, bool& tooDeep)
{
    if (depth > kMaxNesting) {
        tooDeep = true;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The library holds signed and unsigned integers in one type; beyond the signed range a
        // plain node of the same bits is the negative number, anything else the unsigned one.
        if (v > uint64_t(std::numeric_limits<qint64>::max())) {
            const PlistPtr plain(plist_new_uint(v));
            if (!plist_compare_node_value(node, plain.get()))
                return QVariant(qulonglong(v));
        }
        return QVariant(qlonglong(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        QString text = QString::fromUtf8(s ? s : "");
        free(s);
        return QVariant(text);
    }
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_key_val(node, &s);
        QString text = QString::fromUtf8(s ? s : "");
        free(s);
        return QVariant(text);
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &d, &length);
        QByteArray bytes(d, qsizetype(length));
        free(d);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The library gives the fraction without its sign: before 2001 it lies further back.
        const qint64 fraction = usec / 1000;
        return QVariant(referenceDate().addMSecs(qint64(sec) * 1000 + (sec < 0 ? -fraction : fraction)));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n && !tooDeep; ++i)
            list << toVariant(plist_array_get_item(node, i), depth + 1, tooDeep);
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it && !tooDeep) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value, depth + 1, tooDeep));
            free(key);
        }
        free(it);
        return map;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant::fromValue(Uid{v});
    }
    default:
        return {};
    }
}

// An integer beyond the signed range written as unsigned. The library makes such a node only
// when it reads one, so it reads one.
plist_t unsignedNode(quint64 value)
{
    const QByteArray xml = "<plist version=\"1.0\"><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    {
        const CNumbers numbers;
        plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    }
    return node ? node : plist_new_uint(value);
}

plist_t fromVariant(const QVariant& value)
{
    if (value.typeId() == qMetaTypeId<Uid>())
        return plist_new_uid(value.value<Uid>().value);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 v = value.toULongLong();
        return v > quint64(std::numeric_limits<qint64>::max()) ? unsignedNode(v) : plist_new_uint(v);
    }
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = referenceDate().msecsTo(value.toDateTime());
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(array, fromVariant(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), fromVariant(it.value()));
        return dict;
    }
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

// How deep the array and dict elements of an XML property list really nest. The document is
// tokenised the way the parser library reads it: comments, CDATA sections, processing
// instructions and the DOCTYPE (with its internal subset) are skipped whole, so closing tags
// written inside them count for nothing; double-quoted literals may hold '>' (single quotes are
// plain characters to the library, so they are here too). Only real tags open and close levels.
enum class XmlScan { fine, tooDeep, unterminated };

// The texts of the <date> and the <real> elements, as written; `odd` when one holds anything but
// text (a comment, CDATA, another element).
struct XmlValues {
    std::vector<std::string_view> dates;
    std::vector<std::string_view> reals;
    bool odd = false;
};

XmlScan scanXmlNesting(std::string_view xml, XmlValues* values = nullptr)
{
    constexpr auto npos = std::string_view::npos;
    // Index just past `terminator`, found from `from` on; double-quoted literals are stepped
    // over when `quotes` is set.
    auto past = [&](std::size_t from, std::string_view terminator, bool quotes) -> std::size_t {
        for (std::size_t at = from; at < xml.size(); ++at) {
            if (quotes && xml[at] == '"') {
                at = xml.find('"', at + 1);
                if (at == npos)
                    return npos;
            } else if (xml.compare(at, terminator.size(), terminator) == 0) {
                return at + terminator.size();
            }
        }
        return npos;
    };

    int depth = 0;
    std::size_t at = 0;
    std::size_t valueTextAt = npos;  // just past an open <date> or <real>, until the next markup
    std::string_view valueClose;     // "</date>" or "</real>", the tag that must come next
    while ((at = xml.find('<', at)) != npos) {
        const std::string_view rest = xml.substr(at);
        std::size_t end = npos;
        const std::size_t textAt = std::exchange(valueTextAt, npos);
        if (values && textAt != npos && !rest.starts_with(valueClose))
            values->odd = true;
        if (rest.starts_with("<!--")) {
            end = xml.find("-->", at + 4);
            end = end == npos ? npos : end + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            end = xml.find("]]>", at + 9);
            end = end == npos ? npos : end + 3;
        } else if (rest.starts_with("<?")) {
            end = past(at + 2, "?>", true);
        } else if (rest.starts_with("<!")) {
            // A declaration (the DOCTYPE) ends at its '>', or, once an internal subset opens,
            // at the first "]>" outside a literal, which is where the library ends it too.
            for (std::size_t i = at + 2; i < xml.size(); ++i) {
                if (xml[i] == '"') {
                    i = xml.find('"', i + 1);
                    if (i == npos)
                        break;
                } else if (xml[i] == '>') {
                    end = i + 1;
                    break;
                } else if (xml[i] == '[') {
                    end = past(i + 1, "]>", true);
                    break;
                }
            }
        } else {
            end = past(at + 1, ">", true);
            if (end != npos) {
                const bool closing = rest.starts_with("</");
                const std::size_t nameAt = at + (closing ? 2 : 1);
                const std::string_view name = xml.substr(nameAt, std::min(xml.find_first_of(" \t\r\n/>", nameAt), end) - nameAt);
                const bool empty = xml[end - 2] == '/';
                if (name == "array" || name == "dict") {
                    if (closing)
                        depth = std::max(0, depth - 1);
                    else if (!empty && ++depth > kMaxNesting)
                        return XmlScan::tooDeep;
                } else if ((name == "date" || name == "real") && values) {
                    std::vector<std::string_view>& texts = name == "date" ? values->dates : values->reals;
                    if (closing && textAt != npos) {
                        texts.push_back(xml.substr(textAt, at - textAt));
                    } else if (!closing && empty) {
                        texts.emplace_back();
                    } else if (!closing) {
                        valueTextAt = end;
                        valueClose = name == "date" ? "</date>" : "</real>";
                    }
                }
            }
        }
        if (end == npos)
            return XmlScan::unterminated;
        at = end;
    }
    if (values && valueTextAt != npos)
        values->odd = true;
    return XmlScan::fine;
}

std::uint64_t bigEndian(const QByteArray& data, std::uint64_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | static_cast<unsigned char>(data.at(qsizetype(at) + i));
    return value;
}

// The length a binary object's marker gives (entries of a container, bytes of data, characters
// of a string): its low nibble, or when that is 0xF the integer object that follows. Sets
// `contentAt` to where the object's contents start; nothing when the length cannot be read.
std::optional<std::uint64_t> binaryLength(const QByteArray& data, std::uint64_t at, std::uint64_t end,
                                          std::uint64_t& contentAt)
{
    const std::uint64_t nibble = static_cast<unsigned char>(data.at(qsizetype(at))) & 0x0F;
    contentAt = at + 1;
    if (nibble != 0x0F)
        return nibble;
    if (at + 2 > end)
        return std::nullopt;
    const unsigned char intMarker = static_cast<unsigned char>(data.at(qsizetype(at) + 1));
    const int intSize = 1 << (intMarker & 0x0F);
    if ((intMarker >> 4) != 0x1 || intSize > 8 || at + 2 + std::uint64_t(intSize) > end)
        return std::nullopt;
    contentAt = at + 2 + std::uint64_t(intSize);
    return bigEndian(data, at + 2, intSize);
}

// The dates of a binary list, each as the bits of its 64-bit real, and its reals, each as its
// object (marker and bytes); `odd` for a date or a real of a size no writer makes.
struct BinaryValues {
    std::set<std::uint64_t> dates;
    std::set<QByteArray> reals;
    bool odd = false;
};

// Walks the object graph of a binary property list as the parser would expand it, without
// recursion, adding up the bytes of every string, key and data each reference would copy;
// false when it nests too deep, expands to too many values or bytes, or cannot be read.
// `malformed` is set for a string or key holding a NUL character: the parser library stops
// the process on reading one back (its length check is an assertion), so such a file is
// refused as malformed. Collects the dates and reals it passes in `values` when given.
bool binaryWithinBounds(const QByteArray& data, bool& malformed, BinaryValues* values = nullptr)
{
    const std::uint64_t size = std::uint64_t(data.size());
    if (size < 8 + 32)
        return false;
    const std::uint64_t trailer = size - 32;
    const int offsetSize = static_cast<unsigned char>(data.at(qsizetype(trailer) + 6));
    const int refSize = static_cast<unsigned char>(data.at(qsizetype(trailer) + 7));
    const std::uint64_t count = bigEndian(data, trailer + 8, 8);
    const std::uint64_t top = bigEndian(data, trailer + 16, 8);
    const std::uint64_t table = bigEndian(data, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || top >= count
        || table > trailer || count > (trailer - table) / std::uint64_t(offsetSize))
        return false;
    auto offsetOf = [&](std::uint64_t object) { return bigEndian(data, table + object * offsetSize, offsetSize); };

    struct Frame {
        std::uint64_t refsAt;  // where the next reference of this container lies
        std::uint64_t left;    // references still to visit
    };
    std::vector<Frame> stack;
    // Shared objects may be expanded a few times over; an expansion far beyond the file's own
    // object count is what a hostile file is made of.
    const std::uint64_t maxVisits = std::max(kMaxBinaryValues, 4 * count);
    // Without sharing the expansion is at most the file itself.
    const std::uint64_t maxExpanded = std::max(kMaxExpandedBytes, size);
    std::uint64_t visited = 0;
    std::uint64_t expanded = 0;
    std::uint64_t next = top;
    while (true) {
        if (++visited > maxVisits)
            return false;
        const std::uint64_t at = offsetOf(next);
        if (at >= trailer)
            return false;
        const unsigned char marker = static_cast<unsigned char>(data.at(qsizetype(at)));
        const int type = marker >> 4;
        if (type == 0x4 || type == 0x5 || type == 0x6) {  // data, ASCII string, UTF-16 string
            std::uint64_t contentAt = 0;
            const auto length = binaryLength(data, at, trailer, contentAt);
            if (!length || *length > trailer)
                return false;
            const std::uint64_t bytes = type == 0x6 ? *length * 2 : *length;
            if (bytes > trailer - contentAt)
                return false;
            const char* contents = data.constData() + contentAt;
            if (type == 0x5 && std::memchr(contents, 0, std::size_t(bytes))) {
                malformed = true;
                return false;
            }
            if (type == 0x6) {
                for (std::uint64_t unit = 0; unit < bytes; unit += 2) {
                    if (contents[unit] == 0 && contents[unit + 1] == 0) {
                        malformed = true;
                        return false;
                    }
                }
            }
            expanded += bytes;
            if (expanded > maxExpanded)
                return false;
        } else if (type == 0x3 && values) {
            if (marker == 0x33 && at + 9 <= trailer)
                values->dates.insert(bigEndian(data, at + 1, 8));
            else
                values->odd = true;
        } else if (type == 0x2 && values) {
            const std::uint64_t bytes = std::uint64_t(1) << (marker & 0x0F);
            if ((bytes == 4 || bytes == 8) && at + 1 + bytes <= trailer)
                values->reals.insert(data.mid(qsizetype(at), qsizetype(1 + bytes)));
            else
                values->odd = true;
        } else if (type == 0xA || type == 0xC || type == 0xD) {
            std::uint64_t refsAt = 0;
            const auto length = binaryLength(data, at, trailer, refsAt);
            if (!length)
                return false;
            const std::uint64_t items = *length;
            const std::uint64_t refs = type == 0xD ? items * 2 : items;
            if (items > trailer || refs > (trailer - refsAt) / std::uint64_t(refSize))
                return false;
            if (refs > 0) {
                if (int(stack.size()) >= kMaxNesting)
                    return false;
                stack.push_back({refsAt, refs});
            }
        }
        while (!stack.empty() && stack.back().left == 0)
            stack.pop_back();
        if (stack.empty())
            return true;
        Frame& frame = stack.back();
        next = bigEndian(data, frame.refsAt, refSize);
        frame.refsAt += std::uint64_t(refSize);
        --frame.left;
        if (next >= count)
            return false;
    }
}

// A binary list holding `object` (its marker and bytes, at most 247) alone.
QByteArray binaryListOf(const QByteArray& object)
{
    QByteArray list = "bplist00" + object;
    list += '\x08';                                // offset table: the one object at 8
    list += QByteArray(6, '\0');                   // trailer: unused, sort version
    list += "\x01\x01";                            // offset and reference sizes
    list += QByteArray(7, '\0') + '\x01';          // one object
    list += QByteArray(8, '\0');                   // the top object is the first
    list += QByteArray(7, '\0') + char(8 + object.size());  // where the offset table lies
    return list;
}

// Whether a binary date of these bits comes back to the bit once read and written again: a
// list of that date alone goes the whole way through parse() and toBinary(), so whatever the
// library and the value model lose (seconds beyond 32 bits, the fraction past milliseconds)
// shows as a difference.
bool binaryDateComesBack(std::uint64_t bits)
{
    QByteArray object("\x33", 1);
    for (int shift = 56; shift >= 0; shift -= 8)
        object += char((bits >> shift) & 0xFF);
    const auto value = parse(binaryListOf(object));
    if (!value || value->typeId() != QMetaType::QDateTime)
        return false;
    const QByteArray again = toBinary(*value);
    return again.size() >= 17 && again.mid(8, 9) == object;
}

// The value a binary real object (marker and 4 or 8 bytes) holds, as the bits of a 64-bit real:
// a 32-bit real widened exactly, a NaN with its sign and payload as they are (the processor's
// own widening would quiet a signalling one). Nothing for another size.
std::optional<std::uint64_t> binaryRealBits(const QByteArray& object)
{
    if (object.size() == 9 && static_cast<unsigned char>(object.at(0)) == 0x23)
        return bigEndian(object, 1, 8);
    if (object.size() != 5 || static_cast<unsigned char>(object.at(0)) != 0x22)
        return std::nullopt;
    const auto narrow = std::uint32_t(bigEndian(object, 1, 4));
    const std::uint64_t sign = std::uint64_t(narrow >> 31) << 63;
    const std::uint64_t fraction = narrow & 0x7FFFFF;
    if (((narrow >> 23) & 0xFF) == 0xFF)  // infinity or NaN
        return sign | std::uint64_t(0x7FF) << 52 | fraction << 29;
    return std::bit_cast<std::uint64_t>(double(std::bit_cast<float>(narrow)));
}

// Whether a binary real comes back as the same value, to the bit, once read and written again:
// a negative zero, an infinity, a NaN with its sign and payload. The writer may choose another
// size for it (a real a 32-bit one holds exactly is written so), which is the same value.
bool binaryRealComesBack(const QByteArray& object)
{
    const auto bits = binaryRealBits(object);
    const auto value = parse(binaryListOf(object));
    if (!bits || !value || value->typeId() != QMetaType::Double)
        return false;
    const QByteArray again = toBinary(*value);
    if (again.size() < 9)
        return false;
    const int size = static_cast<unsigned char>(again.at(8)) == 0x22 ? 5 : 9;
    return binaryRealBits(again.mid(8, size)) == bits;
}

// The value an XML real's text stands for, read the way every locale reads it, as the bits of
// a 64-bit real; nothing when it is no plain number, infinity or NaN, or lies out of range.
std::optional<std::uint64_t> xmlRealBits(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // The parser library writes an infinity "+infinity"; from_chars takes no "+".
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return std::bit_cast<std::uint64_t>(value);
}

// Whether the text of an XML real comes back as the same value, to the bit: the value the
// model reads from it, and what the text written again for that value stands for, are what the
// text stands for. The written text itself may differ ("0.1" comes back "0.10000000000000001").
// The parser library writes every whole number with ".0", a negative zero "0.0" and every NaN
// "nan".
bool xmlRealComesBack(std::string_view text)
{
    const auto bits = xmlRealBits(text);
    const QByteArray written(text.data(), qsizetype(text.size()));
    const auto value = parse("<plist version=\"1.0\"><real>" + written + "</real></plist>");
    if (!bits || !value || value->typeId() != QMetaType::Double || std::bit_cast<std::uint64_t>(value->toDouble()) != *bits)
        return false;
    const QByteArray again = toXml(*value);
    const qsizetype open = again.indexOf("<real>");
    const qsizetype close = again.indexOf("</real>", open);
    if (open < 0 || close < 0)
        return false;
    return xmlRealBits(std::string_view(again.constData() + open + 6, std::size_t(close - open - 6))) == bits;
}

// The same for the text of an XML date: it must be written again as it stands.
bool xmlDateComesBack(std::string_view text)
{
    const QByteArray written(text.data(), qsizetype(text.size()));
    const auto value = parse("<plist version=\"1.0\"><date>" + written + "</date></plist>");
    if (!value || value->typeId() != QMetaType::QDateTime)
        return false;
    const QByteArray again = toXml(*value);
    const qsizetype open = again.indexOf("<date>");
    const qsizetype close = again.indexOf("</date>", open);
    return open >= 0 && close >= 0 && again.mid(open + 6, close - open - 6) == written;
}

}  // namespace

std::optional<QVariant> parse(const QByteArray& data, QString* error)
{
    if (data.isEmpty() || data.size() > std::numeric_limits<uint32_t>::max()) {
        if (error)
            *error = QStringLiteral("empty or oversized property list");
        return std::nullopt;
    }
    auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString tooDeep = QStringLiteral("property list nested too deep or too large");
    const bool binary = plist_is_binary(data.constData(), uint32_t(data.size()));
    if (binary) {
        bool malformed = false;
        if (!binaryWithinBounds(data, malformed))
            return refuse(malformed ? QStringLiteral("malformed property list") : tooDeep);
    } else {
        // XML has no NUL character, and the parser library stops the process on reading one
        // back from a string or key (see binaryWithinBounds).
        if (data.contains('\0'))
            return refuse(QStringLiteral("malformed property list"));
        switch (scanXmlNesting(std::string_view(data.constData(), std::size_t(data.size())))) {
        case XmlScan::fine:
            break;
        case XmlScan::tooDeep:
            return refuse(tooDeep);
        case XmlScan::unterminated:
            return refuse(QStringLiteral("malformed property list"));
        }
    }
    plist_t root = nullptr;
    if (binary) {
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    } else {
        const CNumbers numbers;
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    }
    if (!root)
        return refuse(QStringLiteral("malformed property list"));
    PlistPtr guard(root);
    bool overflow = false;
    QVariant value = toVariant(root, 0, overflow);
    if (overflow)
        return refuse(tooDeep);
    return value;
}

std::optional<QVariant> readFile(const QString& path, QString* error, qint64 maxBytes)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    PosixIO::UniqueFd guard(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return fail(QStringLiteral("file too large"));
    const auto data = PosixIO::readUpTo(fd, qsizetype(st.st_size));
    if (!data)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    return parse(*data, error);
}

bool rewritesExactly(const QByteArray& data)
{
    // Read with the same bounds as parse(), without parsing the whole list a second time.
    if (data.isEmpty() || data.size() > std::numeric_limits<uint32_t>::max())
        return false;
    if (plist_is_binary(data.constData(), uint32_t(data.size()))) {
        BinaryValues values;
        bool malformed = false;
        if (!binaryWithinBounds(data, malformed, &values) || values.odd)
            return false;
        return std::all_of(values.dates.begin(), values.dates.end(), binaryDateComesBack)
            && std::all_of(values.reals.begin(), values.reals.end(), binaryRealComesBack);
    }
    XmlValues values;
    if (scanXmlNesting(std::string_view(data.constData(), std::size_t(data.size())), &values) != XmlScan::fine || values.odd)
        return false;
    const std::set<std::string_view> dates(values.dates.begin(), values.dates.end());
    const std::set<std::string_view> reals(values.reals.begin(), values.reals.end());
    return std::all_of(dates.begin(), dates.end(), xmlDateComesBack) && std::all_of(reals.begin(), reals.end(), xmlRealComesBack);
}

QByteArray toXml(const QVariant& value)
{
    PlistPtr root(fromVariant(value));
    char* xml = nullptr;
    uint32_t length = 0;
    {
        const CNumbers numbers;
        plist_to_xml(root.get(), &xml, &length);
    }
    QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return out;
}

QByteArray toBinary(const QVariant& value)
{
    PlistPtr root(fromVariant(value));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    QByteArray out(bin, qsizetype(length));
    plist_to_bin_free(bin);
    return out;
}

}  // namespace hl::PropertyList
