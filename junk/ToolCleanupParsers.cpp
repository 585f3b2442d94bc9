// Reading the output of simctl, brew and docker. Anything unexpected counts as nothing.
#include "ToolCleanups.h"

#include "core/NaturalCompare.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace hl::ToolCleanups {
namespace {

// Turns the text printed by simctl, brew and docker into folders, runtimes and byte counts. The
// parsers keep no state between calls and run no tool themselves. A document that cannot be read
// gives an empty list or 0, while a single unusable record is skipped and the others are kept.
// Both docker totals go through parseDockerSize(), whose missing result they turn into 0.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Dropping one trailing carriage return makes CRLF output read like LF output. A line of blanks
// alone is kept, since only emptiness is tested.
QStringList nonEmptyLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        QString cleaned = line;
        if (cleaned.endsWith(u'\r'))
            cleaned.chop(1);
        if (!cleaned.isEmpty())
            lines.append(cleaned);
    }
    return lines;
}

// Full-width digits and letters count as well as the ASCII ones; the second row of ranges covers
// them.
bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')
        || (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF26) || (u >= 0xFF41 && u <= 0xFF46);
}

}  // namespace

QStringList parseUnavailableDevices(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue devices = document.object().value(QLatin1String("devices"));
    if (!devices.isObject())
        return {};
    QStringList folders;
    const QJsonObject byRuntime = devices.toObject();
    // The devices are grouped in one array per runtime; a group of another shape is passed over
    // without losing the rest.
    for (auto it = byRuntime.begin(); it != byRuntime.end(); ++it) {
        if (!it.value().isArray())
            continue;
        for (const QJsonValue& device : it.value().toArray()) {
            if (!device.isObject())
                continue;
            const QJsonObject object = device.toObject();
            const QJsonValue available = object.value(QLatin1String("isAvailable"));
            // Only an explicit false marks a device as unavailable. A missing or non-boolean value
            // leaves it out, so a device in an unknown state is not listed.
            if (!available.isBool() || available.toBool())
                continue;
            const QJsonValue dataPath = object.value(QLatin1String("dataPath"));
            if (!dataPath.isString())
                continue;
            QString path = dataPath.toString();
            // Trailing slashes go first, or the cut below would only remove the slash and keep the
            // data folder. "/d/A/data/" becomes "/d/A/data" and then its parent "/d/A".
            while (path.size() > 1 && path.endsWith(u'/'))
                path.chop(1);
            const qsizetype slash = path.lastIndexOf(u'/');
            folders.append(slash <= 0 ? QStringLiteral("/") : path.left(slash));
        }
    }
    // Gives the same order whatever the runtime keys are; duplicates stay.
    std::sort(folders.begin(), folders.end());
    return folders;
}

QString platformName(const QString& platformIdentifier)
{
    if (platformIdentifier == QLatin1String("com.apple.platform.iphonesimulator"))
        return QStringLiteral("iOS");
    if (platformIdentifier == QLatin1String("com.apple.platform.appletvsimulator"))
        return QStringLiteral("tvOS");
    if (platformIdentifier == QLatin1String("com.apple.platform.watchsimulator"))
        return QStringLiteral("watchOS");
    if (platformIdentifier == QLatin1String("com.apple.platform.xrsimulator"))
        return QStringLiteral("visionOS");
    // An unknown platform still gets a usable name, so the result is never empty.
    return QStringLiteral("Simulator");
}

bool isSafeIdentifier(const QString& text)
{
    // The empty text needs its own test, because all_of is true for an empty range. A UUID in its
    // usual form passes with 36 characters: 32 hex digits and 4 hyphens.
    if (text.isEmpty() || text.size() > 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'-' || isHexDigit(c); });
}

QList<Runtime> parseRuntimes(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    QList<Runtime> runtimes;
    const QJsonObject top = document.object();
    // The keys of the top object are not used; the identifier is read from inside each
    // description.
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject description = it.value().toObject();
        const QJsonValue identifier = description.value(QLatin1String("identifier"));
        if (!identifier.isString() || !isSafeIdentifier(identifier.toString()))
            continue;
        const QJsonValue deletable = description.value(QLatin1String("deletable"));
        // Like the availability of a device, this must be stated: a runtime not explicitly
        // deletable is left out.
        if (!deletable.isBool() || !deletable.toBool())
            continue;
        const QJsonValue state = description.value(QLatin1String("state"));
        // A missing state is accepted; only a text other than "Ready" rules the runtime out.
        if (state.isString() && state.toString() != QLatin1String("Ready"))
            continue;
        const QJsonValue size = description.value(QLatin1String("sizeBytes"));
        if (!size.isDouble())
            continue;
        const double number = size.toDouble();
        // The bound lies just below 2^63, about 9.223e18, so the conversion to a 64-bit integer
        // cannot overflow, which would be undefined behaviour. The lower bound drops sizes that
        // would truncate to 0.
        if (!std::isfinite(number) || number < 1.0 || number >= 9.2e18)
            continue;
        const std::int64_t bytes = std::int64_t(number);
        if (bytes <= 0)
            continue;

        const QJsonValue platform = description.value(QLatin1String("platformIdentifier"));
        const QString platformText = platform.isString() ? platformName(platform.toString())
                                                          : QStringLiteral("Simulator");
        const QJsonValue version = description.value(QLatin1String("version"));
        const QJsonValue build = description.value(QLatin1String("build"));
        // Joins what is known: platform "iOS", version "17.2" and build "21C62" give "iOS 17.2
        // (21C62)", and without a version "iOS (21C62)".
        QStringList parts;
        if (!platformText.isEmpty())
            parts.append(platformText);
        if (version.isString() && !version.toString().isEmpty())
            parts.append(version.toString());
        QString name = parts.join(u' ');
        if (build.isString())
            name += QStringLiteral(" (") + build.toString() + u')';

        Runtime runtime;
        runtime.identifier = identifier.toString();
        runtime.displayName = name;
        runtime.sizeBytes = bytes;
        // The path is optional; a runtime without one is still listed.
        const QJsonValue path = description.value(QLatin1String("path"));
        if (path.isString())
            runtime.path = path.toString();
        runtimes.append(runtime);
    }
    // Runtimes whose names compare equal keep the order in which the JSON object gave them.
    std::stable_sort(runtimes.begin(), runtimes.end(), [](const Runtime& a, const Runtime& b) {
        return naturalCompare(a.displayName, b.displayName, Qt::CaseInsensitive) < 0;
    });
    return runtimes;
}

QStringList parseHomebrewDryRun(const QString& output, const QString& excludingPrefix)
{
    static const QString marker = QStringLiteral("Would remove: ");
    QStringList paths;
    for (const QString& line : nonEmptyLines(output)) {
        if (!line.startsWith(marker))
            continue;
        QString rest = line.mid(marker.size());
        // The last " (" is taken as the start of the trailing description, so an earlier one
        // within the path survives. "Would remove: /c/a (1).zip (2MB)" gives "/c/a (1).zip".
        const qsizetype description = rest.lastIndexOf(QStringLiteral(" ("));
        if (description >= 0)
            rest = rest.left(description);
        // The prefix is compared as plain text, not folder by folder, and relative paths are
        // dropped.
        if (rest.startsWith(u'/') && !rest.startsWith(excludingPrefix))
            paths.append(rest);
    }
    return paths;
}

// Splits the text into a leading number and a unit: "1.5GB" gives 1.5 and "GB", hence 1500000000.
// A text without a leading number, including one with a minus sign, and an unknown unit give no
// value, which callers can tell from a real 0.
std::optional<std::int64_t> parseDockerSize(const QString& text)
{
    const QString trimmed = trimSpacesAndTabs(text);
    qsizetype end = 0;
    // Takes every digit and dot without judging them; a run such as "1.2.3" is refused by the
    // number parser below.
    while (end < trimmed.size() && (trimmed.at(end).isDigit() || trimmed.at(end) == u'.'))
        ++end;
    if (end == 0)
        return std::nullopt;
    // Digits of other scripts pass isDigit but not the C-locale parser, so they give none.
    const QString numberText = trimmed.left(end);
    bool ok = false;
    const double number = QLocale::c().toDouble(numberText, &ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    // Upper-casing lets "kB" match "KB". The units are decimal, so each step is a factor of 1000.
    const QString unit = trimSpacesAndTabs(trimmed.mid(end)).toUpper();
    double multiplier = 0;
    if (unit.isEmpty() || unit == QLatin1String("B"))
        multiplier = 1;
    else if (unit == QLatin1String("KB"))
        multiplier = 1e3;
    else if (unit == QLatin1String("MB"))
        multiplier = 1e6;
    else if (unit == QLatin1String("GB"))
        multiplier = 1e9;
    else if (unit == QLatin1String("TB"))
        multiplier = 1e12;
    else
        return std::nullopt;
    // Fractions of a byte are dropped, so "0.5B" gives 0.
    const double bytes = std::trunc(number * multiplier);
    if (bytes >= 9.2e18)
        return std::nullopt;
    return std::int64_t(bytes);
}

std::int64_t parseBuildCacheReclaimable(const QString& output)
{
    // Every line is a JSON document of its own, so one that does not parse costs only itself. The
    // first build cache row with a text value decides, even when its size cannot be read and
    // counts as 0.
    for (const QString& line : nonEmptyLines(output)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        const QJsonObject object = document.object();
        const QJsonValue type = object.value(QLatin1String("Type"));
        const QJsonValue reclaimable = object.value(QLatin1String("Reclaimable"));
        if (!type.isString() || type.toString() != QLatin1String("Build Cache") || !reclaimable.isString())
            continue;
        // Cuts off a share in brackets: "1.5GB (40%)" leaves "1.5GB ", whose trailing blank
        // parseDockerSize() trims.
        const QStringList pieces = reclaimable.toString().split(u'(', Qt::SkipEmptyParts);
        const QString first = pieces.isEmpty() ? reclaimable.toString() : pieces.first();
        return parseDockerSize(first).value_or(0);
    }
    return 0;
}

std::int64_t parseReclaimed(const QString& output)
{
    static const QString longPrefix = QStringLiteral("Total reclaimed space:");
    static const QString shortPrefix = QStringLiteral("Total:");
    const QStringList lines = nonEmptyLines(output);
    // Read from the end, so the last total printed wins over any earlier line that looks like one.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = trimSpacesAndTabs(*it);
        if (line.startsWith(longPrefix))
            return parseDockerSize(line.mid(longPrefix.size())).value_or(0);
        // The colon keeps the two prefixes apart, so the order of the tests does not matter.
        // "Total: 2.5MB" gives 2500000.
        if (line.startsWith(shortPrefix))
            return parseDockerSize(line.mid(shortPrefix.size())).value_or(0);
    }
    return 0;
}

}  // namespace hl::ToolCleanups
