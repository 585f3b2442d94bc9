// Category names and symbols, and the JSON of the stored history and baseline.
#include "SystemDataModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace hl {

namespace {

// The raw text is the identifier that fromRawValue() matches, so changing one breaks the lookup of
// text written earlier. The title and symbol are for display. Titles are read as UTF-8, the other
// two as Latin-1, so those must stay within that set.
struct CategoryInfo {
    SystemDataCategory category;
    const char* raw;
    const char* title;
    const char* symbol;
};

// The rows must stand in the order of the enum's values, because info() uses the value as the
// index. Two swapped rows would give each category the other's name and symbol without any error.
const CategoryInfo categoryTable[] = {
    {SystemDataCategory::deviceBackups, "deviceBackups", "本地设备备份", "iphone"},
    {SystemDataCategory::developerData, "developerData", "Xcode 与开发数据", "hammer.fill"},
    {SystemDataCategory::virtualMachines, "virtualMachines", "Docker 与虚拟机", "shippingbox.fill"},
    {SystemDataCategory::mailData, "mailData", "邮件附件与下载", "envelope.fill"},
    {SystemDataCategory::logsAndDiagnostics, "logsAndDiagnostics", "系统日志与诊断", "doc.text.magnifyingglass"},
    {SystemDataCategory::updateResidues, "updateResidues", "更新与安装残留", "arrow.triangle.2.circlepath"},
    {SystemDataCategory::localSnapshots, "localSnapshots", "Time Machine 本地快照", "clock.arrow.circlepath"},
    {SystemDataCategory::appContainers, "appContainers", "大型 App 数据", "square.stack.3d.up.fill"},
    {SystemDataCategory::photosLibrary, "photosLibrary", "照片图库", "photo.on.rectangle.angled"},
    {SystemDataCategory::messagesAttachments, "messagesAttachments", "信息附件", "message.fill"},
    {SystemDataCategory::aiModels, "aiModels", "本地 AI 模型", "cpu"},
    {SystemDataCategory::authorizedFolders, "authorizedFolders", "已授权目录", "folder.fill"},
};

// There is no range check, so the category must be one that has a row in the table.
const CategoryInfo& info(SystemDataCategory category)
{
    return categoryTable[int(category)];
}

// A whole number of bytes, or nothing for a text, a fraction or a value out of range.
std::optional<std::int64_t> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Two different fallbacks tell a real value from "not a whole qint64".
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // 7 gives 7 both times and is accepted, and a real 0 gives 0 twice. 2.5 gives the fallbacks 0
    // and 1, which differ, so it is refused. Negative whole numbers pass.
    if (a != b)
        return std::nullopt;
    return a;
}

// All or nothing: one bad value refuses the whole map rather than leaving a total that silently
// lacks a part. Keys are not checked against the known categories, and an empty object is a valid
// empty map.
std::optional<SystemDataTotals> totalsOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SystemDataTotals totals;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto bytes = integerOf(it.value());
        if (!bytes)
            return std::nullopt;
        totals.insert(it.key(), *bytes);
    }
    return totals;
}

QJsonObject totalsObject(const SystemDataTotals& totals)
{
    QJsonObject object;
    // The cast selects the 64-bit integer form of QJsonValue. As doubles, byte counts above 2^53
    // could lose their last digits.
    for (auto it = totals.begin(); it != totals.end(); ++it)
        object.insert(it.key(), QJsonValue(qint64(it.value())));
    return object;
}

// A missing field arrives as an undefined value, fails the number test and gives nothing, just
// like a date out of range.
std::optional<QDateTime> dateOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QDateTime date = SystemDataJson::decodeDate(value.toDouble());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Empty and malformed data both give nothing. Whether the root is an array or an object is left to
// the caller to check.
std::optional<QJsonDocument> parsed(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

}  // namespace

const std::array<SystemDataCategory, 12>& SystemDataCategories::all()
{
    // Built once, on the first call, in table order. The size 12 is written separately from the
    // table: with fewer rows the loop would read past its end, with more the extra ones would be
    // left out.
    static const std::array<SystemDataCategory, 12> categories = [] {
        std::array<SystemDataCategory, 12> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = categoryTable[i].category;
        return out;
    }();
    return categories;
}

QString SystemDataCategories::rawValue(SystemDataCategory category)
{
    return QString::fromLatin1(info(category).raw);
}

std::optional<SystemDataCategory> SystemDataCategories::fromRawValue(const QString& raw)
{
    // An exact, case-sensitive search; text that no row has gives nothing, not a default category.
    for (const CategoryInfo& entry : categoryTable)
        if (raw == QLatin1String(entry.raw))
            return entry.category;
    return std::nullopt;
}

QString SystemDataCategories::title(SystemDataCategory category)
{
    return QString::fromUtf8(info(category).title);
}

QString SystemDataCategories::symbol(SystemDataCategory category)
{
    return QString::fromLatin1(info(category).symbol);
}

QString policyRawValue(SystemDataActionPolicy policy)
{
    // There is no default case, so a compiler can warn when a new policy lacks its text. The empty
    // string after the switch is for a value outside the cases.
    switch (policy) {
    case SystemDataActionPolicy::inspectOnly: return QStringLiteral("inspectOnly");
    case SystemDataActionPolicy::revealOnly: return QStringLiteral("revealOnly");
    case SystemDataActionPolicy::removableCaution: return QStringLiteral("removableCaution");
    case SystemDataActionPolicy::removableSafe: return QStringLiteral("removableSafe");
    }
    return {};
}

// The argument is ignored because one text serves for any kind; a second kind would need a case of
// its own.
QString cleanupKindRawValue(SystemDataCleanupKind)
{
    return QStringLiteral("xcodeDerivedData");
}

// An unavailable size sorts as 0 whatever the size fields hold. Otherwise the allocated size wins
// whenever it is set, even at 0: 4096 allocated and 10000 logical gives 4096.
std::int64_t SystemDataGroup::orderingSize() const
{
    if (!sizeAvailable)
        return 0;
    return allocatedSize ? *allocatedSize : logicalSize;
}

// Seconds counted from the reference date, with milliseconds as the fraction: 1500 ms after the
// Unix epoch gives 1.5 minus the offset. decodeDate() adds the same offset back, so the two must
// stay exact opposites.
double SystemDataJson::encodeDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

QDateTime SystemDataJson::decodeDate(double seconds)
{
    // Far beyond any date a history can hold: refused rather than overflowing the clock.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11)
        return {};
    // Rounded, not cut off, because a fraction such as .001 has no exact double and could
    // otherwise come back one millisecond short. The limit above keeps the product near 1e14, well
    // within 64 bits.
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + referenceDateOffset) * 1000.0));
}

// An empty list is written as "[]", which decodes to an empty history, whereas empty data decodes
// to nothing.
QByteArray SystemDataJson::encodeSnapshots(const QList<SystemDataSnapshot>& snapshots)
{
    QJsonArray array;
    for (const SystemDataSnapshot& snapshot : snapshots) {
        QJsonObject object;
        object.insert(QStringLiteral("day"), encodeDate(snapshot.day));
        object.insert(QStringLiteral("totals"), totalsObject(snapshot.totals));
        // The key is left out when there are no opening totals, and the decoder reads a missing
        // key as none.
        if (snapshot.openingTotals)
            object.insert(QStringLiteral("openingTotals"), totalsObject(*snapshot.openingTotals));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// One broken snapshot refuses the whole history, so a caller never gets a list with silent gaps.
// The stored order is kept.
std::optional<QList<SystemDataSnapshot>> SystemDataJson::decodeSnapshots(const QByteArray& data)
{
    const auto document = parsed(data);
    if (!document || !document->isArray())
        return std::nullopt;
    QList<SystemDataSnapshot> snapshots;
    for (const QJsonValue& element : document->array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const auto day = dateOf(object.value(QStringLiteral("day")));
        const auto totals = totalsOf(object.value(QStringLiteral("totals")));
        if (!day || !totals)
            return std::nullopt;
        SystemDataSnapshot snapshot;
        snapshot.day = *day;
        snapshot.totals = *totals;
        const QJsonValue opening = object.value(QStringLiteral("openingTotals"));
        // Missing and null both mean no opening totals, so snapshots without the key still load. A
        // value that is present but malformed fails the whole decode.
        if (!opening.isUndefined() && !opening.isNull()) {
            const auto openingTotals = totalsOf(opening);
            if (!openingTotals)
                return std::nullopt;
            snapshot.openingTotals = *openingTotals;
        }
        snapshots.append(snapshot);
    }
    return snapshots;
}

QByteArray SystemDataJson::encodeBaseline(const SystemDataCustomBaseline& baseline)
{
    QJsonObject object;
    object.insert(QStringLiteral("recordedAt"), encodeDate(baseline.recordedAt));
    object.insert(QStringLiteral("totals"), totalsObject(baseline.totals));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Both fields are required, and the root must be an object: a stored history, being an array, is
// refused here.
std::optional<SystemDataCustomBaseline> SystemDataJson::decodeBaseline(const QByteArray& data)
{
    const auto document = parsed(data);
    if (!document || !document->isObject())
        return std::nullopt;
    const QJsonObject object = document->object();
    const auto recordedAt = dateOf(object.value(QStringLiteral("recordedAt")));
    const auto totals = totalsOf(object.value(QStringLiteral("totals")));
    if (!recordedAt || !totals)
        return std::nullopt;
    return SystemDataCustomBaseline{*recordedAt, *totals};
}

}  // namespace hl
