// Strict readers of JSON members: a missing required member, a null where a value is required
// or a value of the wrong type fails the whole document, the way the packs' format demands.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace hl::JsonFields {

bool string(const QJsonObject& object, const QString& key, QString& out);
// Absent or null leaves `out` empty; any other non-string fails.
bool optionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out);
bool integer(const QJsonObject& object, const QString& key, qint64& out);
bool integerValue(const QJsonValue& value, qint64& out);
bool boolean(const QJsonObject& object, const QString& key, bool& out);
bool optionalBoolean(const QJsonObject& object, const QString& key, bool fallback, bool& out);
bool stringList(const QJsonValue& value, QStringList& out);
bool requiredStringList(const QJsonObject& object, const QString& key, QStringList& out);
// Absent or null reads as an empty list.
bool defaultedStringList(const QJsonObject& object, const QString& key, QStringList& out);
bool optionalStringList(const QJsonObject& object, const QString& key, std::optional<QStringList>& out);
bool object(const QJsonObject& object, const QString& key, QJsonObject& out);
// Absent or null: `present` false, success.
bool optionalArray(const QJsonObject& object, const QString& key, QJsonArray& out, bool& present);
bool requiredArray(const QJsonObject& object, const QString& key, QJsonArray& out);

QJsonArray toArray(const QStringList& list);

// Text helpers shared by the packs' validity checks.
// Length in user-perceived characters (grapheme clusters).
int characterCount(const QString& text);
bool containsWhitespace(const QString& text);
// The whole text parses as one JSON document of the given shape.
std::optional<QJsonObject> parseObject(const QByteArray& bytes);
std::optional<QJsonArray> parseArray(const QByteArray& bytes);

}  // namespace hl::JsonFields
