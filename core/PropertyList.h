// Property lists (XML and binary) to and from Qt values, through libplist.
// Types: bool, qlonglong (qulonglong for an unsigned integer beyond qlonglong's range), double,
// QString, QByteArray (data), QDateTime (date, UTC), QVariantList (array), QVariantMap (dict),
// PropertyList::Uid (a binary list's object reference).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace hl::PropertyList {

// An object reference of a keyed archive, a type of its own in a binary property list: kept
// apart from integers so that a list read and written back holds it as it was.
struct Uid {
    quint64 value = 0;
    bool operator==(const Uid&) const = default;
};

inline constexpr qint64 defaultMaxFileBytes = 8 * 1024 * 1024;

// Parses XML or binary; nothing on malformed input. An XML list's numbers and dates are read,
// and written by toXml(), the same in every locale ("2.5" is two and a half also where the
// user's numbers have a decimal comma), on any thread. Any bytes at all may be given: files too
// deep or expanding too far are refused before the parser sees them, and nothing outside
// `data` is touched, so this is the entry to drive with generated input.
std::optional<QVariant> parse(const QByteArray& data, QString* error = nullptr);
// Reads a regular file of at most `maxBytes` (a FIFO, device or oversized file is refused
// without blocking) and parses it.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr,
                                 qint64 maxBytes = defaultMaxFileBytes);

// Whether the list `data`, parsed and written again in its own format, keeps every date and
// every real exactly as it was. The value model cannot always: the parser library holds a
// date's seconds in 32 bits (a date before 1933-12-13 or after 2069-01-19 reads wrong) and a
// parsed date keeps milliseconds, while a binary list may hold any 64-bit real and an XML list
// any text; it writes an XML real's negative zero as "0.0" and every NaN as "nan". A real comes
// back exactly when it is the same value to the bit (its sign and a NaN's payload included), however it is written. A file
// about to be rewritten is checked first, so that nothing the user did not choose changes.
// Meant for a list parse() has read (the answer for one it refuses means nothing); any bytes
// at all may be given.
bool rewritesExactly(const QByteArray& data);

QByteArray toXml(const QVariant& value);
QByteArray toBinary(const QVariant& value);

}  // namespace hl::PropertyList

Q_DECLARE_METATYPE(hl::PropertyList::Uid)
