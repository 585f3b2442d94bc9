// Encoding and strict decoding of the residual monitor's stored lists.
#include "ResidualMonitorStore.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace hl {
namespace {

// Stored dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& referenceDate()
{
    // Built once on first use and fixed to UTC, so a stored number means the same moment in
    // whatever time zone it is read back.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

double secondsSinceReference(const QDateTime& date)
{
    // Keeps milliseconds as the fraction: 1500 ms after the reference gives 1.5, and an earlier
    // date gives a negative number.
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

std::optional<QDateTime> dateFromSeconds(double seconds)
{
    // Far beyond any real detection time, and out of reach of a millisecond count.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11)
        return std::nullopt;
    // At the limit of 1e11 seconds the product is 1e14 ms, well inside a qint64. Rounding, not
    // truncating, brings back the exact millisecond when the stored fraction has no exact binary
    // form.
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

// None means the text is not JSON or its top level is not an array. The text "[]" is a valid,
// empty array, so callers can tell an empty list from unreadable data.
std::optional<QJsonArray> parseArray(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

// An optional text key: absent or null is none; any other type spoils the record.
bool readOptionalText(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(key);
    // A missing key comes back as undefined, not as null, so both are tested to treat them alike.
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// A JSON object written with its keys in the records' field order (QJsonObject sorts them),
// so the stored text reads like the records it holds.
class OrderedObject {
public:
    void add(const char* key, const QJsonValue& value) { addRaw(key, valueText(value)); }
    // `json` goes in as it stands, so it must already be valid JSON text. This is how a nested
    // array built elsewhere is placed without being parsed and sorted again.
    void addRaw(const char* key, const QByteArray& json)
    {
        // The key takes the same route as a text value, which gives it its quotes and escapes.
        m_members.append(valueText(QLatin1String(key)) + ':' + json);
    }
    QByteArray text() const { return '{' + m_members.join(',') + '}'; }

private:
    static QByteArray valueText(const QJsonValue& value)
    {
        // QJsonDocument holds only an array or an object, so a lone value is wrapped in an array
        // and the two brackets are cut off: ["a"] becomes "a", quotes included.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return wrapped.mid(1, wrapped.size() - 2);
    }
    QByteArrayList m_members;
};

}  // namespace

namespace ResidualMonitorStore {

QByteArray encodeSnapshots(const QList<ResidualSnapshot>& snapshots)
{
    QByteArrayList elements;
    for (const ResidualSnapshot& snapshot : snapshots) {
        OrderedObject object;
        object.add("path", snapshot.path);
        object.add("name", snapshot.name);
        // Without an identifier the key is left out altogether, which readOptionalText reads back
        // as none.
        if (snapshot.bundleID)
            object.add("bundleID", *snapshot.bundleID);
        elements.append(object.text());
    }
    return '[' + elements.join(',') + ']';
}

std::optional<QList<ResidualSnapshot>> decodeSnapshots(const QByteArray& data)
{
    const auto array = parseArray(data);
    if (!array)
        return std::nullopt;
    QList<ResidualSnapshot> snapshots;
    // Maps each path to its position in `snapshots`, so a repeated path replaces its entry in
    // place. Stored paths A, B, A give two entries: the later A first, then B.
    QHash<QString, qsizetype> index;
    for (const QJsonValue& element : *array) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue path = object.value(QStringLiteral("path"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        if (!path.isString() || !name.isString())
            return std::nullopt;
        ResidualSnapshot snapshot{path.toString(), name.toString(), std::nullopt};
        if (!readOptionalText(object, QStringLiteral("bundleID"), snapshot.bundleID))
            return std::nullopt;
        // The monitor never writes a path twice; should it be read, the later entry stands.
        const auto found = index.constFind(snapshot.path);
        if (found != index.constEnd()) {
            snapshots[*found] = snapshot;
        } else {
            // The size before the append is the position the new entry is about to take.
            index.insert(snapshot.path, snapshots.size());
            snapshots.append(snapshot);
        }
    }
    return snapshots;
}

QByteArray encodeRetained(const QList<UninstallResidualCandidate>& candidates)
{
    QByteArrayList elements;
    for (const UninstallResidualCandidate& candidate : candidates) {
        QByteArrayList files;
        for (const AssociatedFile& file : candidate.files) {
            const QJsonObject json = file.toJson();
            OrderedObject object;
            // Picks the keys in a fixed order, because the object from toJson() would list them
            // sorted by name.
            for (const char* key : {"url", "kind", "sizeBytes", "attribution", "dataRisk", "disposition"})
                object.add(key, json.value(QLatin1String(key)));
            files.append(object.text());
        }
        OrderedObject object;
        object.add("appPath", candidate.app.url);
        object.add("appName", candidate.app.name);
        if (candidate.app.bundleID)
            object.add("bundleID", *candidate.app.bundleID);
        // The files are already JSON text, so they go in raw; add() would turn them into one
        // quoted string.
        object.addRaw("files", '[' + files.join(',') + ']');
        object.add("detectedAt", secondsSinceReference(candidate.detectedAt));
        elements.append(object.text());
    }
    return '[' + elements.join(',') + ']';
}

// One bad record, file entry or date rejects the whole list, so a caller never gets an offer with
// part of its files missing. Only the path, name and identifier of the application are restored.
std::optional<QList<UninstallResidualCandidate>> decodeRetained(const QByteArray& data)
{
    const auto array = parseArray(data);
    if (!array)
        return std::nullopt;
    QList<UninstallResidualCandidate> candidates;
    for (const QJsonValue& element : *array) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue appPath = object.value(QStringLiteral("appPath"));
        const QJsonValue appName = object.value(QStringLiteral("appName"));
        const QJsonValue files = object.value(QStringLiteral("files"));
        const QJsonValue detectedAt = object.value(QStringLiteral("detectedAt"));
        if (!appPath.isString() || !appName.isString() || !files.isArray() || !detectedAt.isDouble())
            return std::nullopt;
        UninstallResidualCandidate candidate;
        candidate.app.url = appPath.toString();
        candidate.app.name = appName.toString();
        if (!readOptionalText(object, QStringLiteral("bundleID"), candidate.app.bundleID))
            return std::nullopt;
        for (const QJsonValue& value : files.toArray()) {
            const auto file = AssociatedFile::fromJson(value);
            if (!file)
                return std::nullopt;
            candidate.files.append(*file);
        }
        const auto date = dateFromSeconds(detectedAt.toDouble());
        if (!date)
            return std::nullopt;
        candidate.detectedAt = *date;
        // The origin is not part of the stored record. It is set here because this list holds
        // nothing but user data kept at an uninstall.
        candidate.origin = UninstallResidualOrigin::retainedUserData;
        candidates.append(candidate);
    }
    return candidates;
}

QList<ResidualSnapshot> snapshotsFromStored(const QVariant& value)
{
    // Only a byte array is decoded. A missing value, or one of another type such as a string,
    // reads as an empty list, and so does data that fails to decode.
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    return decodeSnapshots(value.toByteArray()).value_or(QList<ResidualSnapshot>{});
}

QList<UninstallResidualCandidate> retainedFromStored(const QVariant& value)
{
    // The same rule as for snapshots: the type is checked before QVariant could convert another
    // type to bytes.
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    return decodeRetained(value.toByteArray()).value_or(QList<UninstallResidualCandidate>{});
}

}  // namespace ResidualMonitorStore

}  // namespace hl
