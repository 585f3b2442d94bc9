// Strict JSON member readers and the text measures of the pack checks.
#include "JsonFields.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <cmath>

namespace hl::JsonFields {

// Takes members out of parsed JSON by testing their type first and never converting, so "1" is no
// number. Each reader returns false on a mismatch and writes its out parameters only on success.
// An absent key reads as undefined, which fails the type test of a required reader; the optional
// and defaulted readers accept undefined and null alike before testing. The remaining helpers
// measure text, build arrays and parse whole documents, the parsers giving none on failure.
bool string(const QJsonObject& object, const QString& key, QString& out)
{
    const QJsonValue v = object.value(key);
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool optionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool integerValue(const QJsonValue& v, qint64& out)
{
    if (!v.isDouble())
        return false;
    // The bounds are -2^63, allowed, and 2^63, refused because it is one more than qint64 holds.
    // 3.0 passes as 3, while 3.5 fails since its floor is 3.
    const double d = v.toDouble();
    // A fraction or a value outside 64 bits is not an integer of the format.
    if (!std::isfinite(d) || std::floor(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return false;
    // Read from the JSON value, not cast from `d`, because a double loses exact integers above
    // 2^53.
    out = v.toInteger();
    return true;
}

bool integer(const QJsonObject& object, const QString& key, qint64& out)
{
    return integerValue(object.value(key), out);
}

bool boolean(const QJsonObject& object, const QString& key, bool& out)
{
    const QJsonValue v = object.value(key);
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

// The fallback covers absent and null only; a value of another type fails and does not fall back.
bool optionalBoolean(const QJsonObject& object, const QString& key, bool fallback, bool& out)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) {
        out = fallback;
        return true;
    }
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool stringList(const QJsonValue& value, QStringList& out)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    // Filled aside, so that ["a", 1] fails as a whole and leaves `out` as it was.
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isString())
            return false;
        list.append(item.toString());
    }
    out = list;
    return true;
}

bool requiredStringList(const QJsonObject& object, const QString& key, QStringList& out)
{
    return stringList(object.value(key), out);
}

bool defaultedStringList(const QJsonObject& object, const QString& key, QStringList& out)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) {
        out.clear();
        return true;
    }
    return stringList(v, out);
}

// Keeps absent apart from empty: a missing key gives none, [] gives a list of no items. The junk
// rules' validity check depends on that difference.
bool optionalStringList(const QJsonObject& object, const QString& key, std::optional<QStringList>& out)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    QStringList list;
    if (!stringList(v, list))
        return false;
    out = list;
    return true;
}

bool object(const QJsonObject& object, const QString& key, QJsonObject& out)
{
    const QJsonValue v = object.value(key);
    if (!v.isObject())
        return false;
    out = v.toObject();
    return true;
}

bool optionalArray(const QJsonObject& object, const QString& key, QJsonArray& out, bool& present)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) {
        present = false;
        // Emptied so that a caller reusing one array does not loop over the previous member's
        // items.
        out = {};
        return true;
    }
    if (!v.isArray())
        return false;
    present = true;
    out = v.toArray();
    return true;
}

bool requiredArray(const QJsonObject& object, const QString& key, QJsonArray& out)
{
    const QJsonValue v = object.value(key);
    if (!v.isArray())
        return false;
    out = v.toArray();
    return true;
}

QJsonArray toArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& s : list)
        array.append(s);
    return array;
}

int characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each step ends one cluster, so "e" followed by a combining accent counts as 1 although it
    // holds two QChars.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool containsWhitespace(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

std::optional<QJsonObject> parseObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Both tests are needed: well-formed text with an array at the top parses without error but is
    // no object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonArray> parseArray(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

}  // namespace hl::JsonFields
