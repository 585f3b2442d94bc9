// Rule update results, outcomes and the stored per-pack status.
#include "RuleUpdateStatus.h"

#include "JsonFields.h"
#include "SignedFetch.h"

#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace hl {
namespace {

// Dates are stored as seconds since 1 January 2001 UTC, the reference date of the format.
constexpr double kReferenceDateOffset = 978'307'200.0;

// Milliseconds survive as the fraction: one minute and a half after the reference date is stored
// as 90.0.
double toReferenceSeconds(const QDateTime& date) { return date.toMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset; }

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounding rather than truncating keeps a fraction that a double holds slightly too low from
    // losing a millisecond on the way back.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + kReferenceDateOffset) * 1000.0)), Qt::UTC);
}

// Returns nothing as soon as one field is unusable, which makes all() drop the whole stored map.
std::optional<RuleUpdateRecord> recordFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    RuleUpdateRecord record;
    const QJsonValue checked = o.value(QStringLiteral("checkedAt"));
    if (!checked.isDouble())
        return std::nullopt;
    record.checkedAt = fromReferenceSeconds(checked.toDouble());
    const QJsonValue successful = o.value(QStringLiteral("successfulAt"));
    if (successful.isDouble())
        record.successfulAt = fromReferenceSeconds(successful.toDouble());
    else if (!successful.isUndefined() && !successful.isNull())
        return std::nullopt;
    if (!JsonFields::integer(o, QStringLiteral("version"), record.version)
        || !JsonFields::string(o, QStringLiteral("state"), record.state)
        || !JsonFields::optionalString(o, QStringLiteral("detail"), record.detail))
        return std::nullopt;
    return record;
}

QJsonObject recordToJson(const RuleUpdateRecord& record)
{
    QJsonObject o{{QStringLiteral("checkedAt"), toReferenceSeconds(record.checkedAt)},
                  {QStringLiteral("version"), record.version},
                  {QStringLiteral("state"), record.state}};
    // Unset optionals are left out rather than written as null; recordFromJson reads a missing
    // date as unset.
    if (record.successfulAt)
        o.insert(QStringLiteral("successfulAt"), toReferenceSeconds(*record.successfulAt));
    if (record.detail)
        o.insert(QStringLiteral("detail"), *record.detail);
    return o;
}

}  // namespace

QString RuleUpdateResult::stateName() const
{
    switch (state) {
    case State::Updated: return QStringLiteral("updated");
    case State::UpToDate: return QStringLiteral("upToDate");
    case State::Failed: return QStringLiteral("failed");
    }
    return {};
}

bool RuleUpdateResult::isTransientFailure() const
{
    // The detail text decides the classification, so rewording a failure's detail can change
    // whether it is retried and whether its record is kept.
    return state == State::Failed && SignedFetch::isTransient(detail);
}

// These names are the keys of the stored status object; changing one would leave the pack's
// earlier record under the old key.
QString ruleLibraryName(RuleLibrary library)
{
    switch (library) {
    case RuleLibrary::Junk: return QStringLiteral("junk");
    case RuleLibrary::Threat: return QStringLiteral("threat");
    case RuleLibrary::Vendor: return QStringLiteral("vendor");
    }
    return {};
}

bool RuleUpdateOutcome::hasTransientNetworkFailure() const
{
    // One passing failure is enough, even when the other packs were updated, so the coordinator
    // then retries the whole run. An empty list gives false.
    for (const RuleUpdateResult& result : results) {
        if (result.isTransientFailure())
            return true;
    }
    return false;
}

namespace RuleUpdateStatusStore {

std::map<QString, RuleUpdateRecord> all(platform::UserDefaults& defaults)
{
    std::map<QString, RuleUpdateRecord> records;
    const auto object = JsonFields::parseObject(defaults.dataValue(QLatin1String(defaultsKey)));
    // A missing or unparsable value reads as no records, the same as a first launch.
    if (!object)
        return records;
    // One damaged record makes the whole value unreadable, as a strict decoder would.
    for (auto it = object->begin(); it != object->end(); ++it) {
        auto record = recordFromJson(it.value());
        if (!record)
            return {};
        records.emplace(it.key(), *record);
    }
    return records;
}

std::map<QString, RuleUpdateRecord> all() { return all(platform::UserDefaults::standard()); }

// The status of all packs is one stored value, so recording one pack reads the map, replaces its
// entry and writes everything back. If the old value was unreadable, the new one holds just this
// record.
void record(const RuleUpdateResult& result, RuleLibrary library, bool preserveOnTransientFailure,
            platform::UserDefaults& defaults, const QDateTime& now)
{
    auto records = all(defaults);
    const QString name = ruleLibraryName(library);
    // Returning before the write leaves even checkedAt as it was, so a passing outage does not
    // show up in the status.
    if (preserveOnTransientFailure && result.isTransientFailure())
        return;

    RuleUpdateRecord record;
    record.checkedAt = now;
    record.state = result.stateName();
    record.version = result.version;
    // A failure carries the earlier success date over: success on Monday and failure on Tuesday
    // give checkedAt Tuesday and successfulAt Monday. Without a previous record the date stays
    // unset.
    if (result.state == RuleUpdateResult::State::Failed) {
        record.detail = result.detail;
        if (const auto previous = records.find(name); previous != records.end())
            record.successfulAt = previous->second.successfulAt;
    } else {
        // Finding nothing newer counts as a success too, so UpToDate also moves this date forward.
        record.successfulAt = now;
    }
    records[name] = record;

    QJsonObject object;
    // Inside this loop library is the map's string key and hides the enum parameter of the same
    // name.
    for (const auto& [library, stored] : records)
        object.insert(library, recordToJson(stored));
    defaults.setValue(QLatin1String(defaultsKey), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void record(const RuleUpdateResult& result, RuleLibrary library, bool preserveOnTransientFailure)
{
    // The omitted last argument makes the current UTC time the check time.
    record(result, library, preserveOnTransientFailure, platform::UserDefaults::standard());
}

}  // namespace RuleUpdateStatusStore
}  // namespace hl
