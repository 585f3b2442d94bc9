// Raw values, JSON coding and hashing of the uninstall values.
#include "UninstallModel.h"

#include <QHash>
#include <QUrl>

#include <array>

namespace hl {
namespace {

// Enum values are found by position: the index of the matching name is cast straight to the enum,
// so "settings" at index 2 of riskNames gives the third case of ResidualDataRisk. The comparison
// is exact, case included; an unknown or empty text gives nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const QString& text, const std::array<const char*, N>& names)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i]))
            return Enum(i);
    }
    return std::nullopt;
}

// These tables must list the names in the declaration order of their enums, since rawValue indexes
// them by the enum's number and fromRaw turns an index back into a case. Reordering one side alone
// would change the meaning of records already stored. A new case needs its name at the same
// position and a larger array size.
constexpr std::array<const char*, 6> attributionNames{"appBundle", "exactBundleID", "exactAppName",
                                                      "vendorProductRule", "heuristic", "shared"};
constexpr std::array<const char*, 5> riskNames{"appBundle", "recreatable", "settings", "userData", "shared"};
constexpr std::array<const char*, 3> dispositionNames{"automatic", "askForUserData", "keep"};
constexpr std::array<const char*, 2> originNames{"externalUninstall", "retainedUserData"};
constexpr std::array<const char*, 4> issueNames{"approvalRequired", "applicationLocationRequired",
                                                "updateRequired", "unavailable"};

size_t hashOptional(const std::optional<QString>& value, size_t seed)
{
    // The presence marker keeps "absent" apart from the empty identifier.
    return value ? qHashMulti(seed, 1, *value) : qHashMulti(seed, 0);
}

}  // namespace

QString rawValue(ResidualAttribution value) { return QLatin1String(attributionNames[std::size_t(value)]); }
QString rawValue(ResidualDataRisk value) { return QLatin1String(riskNames[std::size_t(value)]); }
QString rawValue(ResidualRemovalDisposition value) { return QLatin1String(dispositionNames[std::size_t(value)]); }
QString rawValue(UninstallResidualOrigin value) { return QLatin1String(originNames[std::size_t(value)]); }
QString rawValue(PrivilegedHelperIssue value) { return QLatin1String(issueNames[std::size_t(value)]); }

std::optional<ResidualAttribution> residualAttributionFromRaw(const QString& text)
{
    return fromRaw<ResidualAttribution>(text, attributionNames);
}
std::optional<ResidualDataRisk> residualDataRiskFromRaw(const QString& text)
{
    return fromRaw<ResidualDataRisk>(text, riskNames);
}
std::optional<ResidualRemovalDisposition> residualDispositionFromRaw(const QString& text)
{
    return fromRaw<ResidualRemovalDisposition>(text, dispositionNames);
}
std::optional<UninstallResidualOrigin> residualOriginFromRaw(const QString& text)
{
    return fromRaw<UninstallResidualOrigin>(text, originNames);
}
std::optional<PrivilegedHelperIssue> privilegedHelperIssueFromRaw(const QString& text)
{
    return fromRaw<PrivilegedHelperIssue>(text, issueNames);
}

// The reasons to keep an item are tested first, so they outrank the user data question: heuristic
// with userData is kept, not asked about. exactBundleID with userData gives askForUserData, and
// exactBundleID with settings falls through to automatic.
ResidualRemovalDisposition dispositionFor(ResidualAttribution attribution, ResidualDataRisk risk)
{
    if (attribution == ResidualAttribution::heuristic || attribution == ResidualAttribution::shared
        || risk == ResidualDataRisk::shared)
        return ResidualRemovalDisposition::keep;
    if (risk == ResidualDataRisk::userData)
        return ResidualRemovalDisposition::askForUserData;
    return ResidualRemovalDisposition::automatic;
}

// The hash of path and name becomes the seed for the optional identifier, so the fields that
// operator== compares all take part and equal apps hash alike.
size_t qHash(const InstalledAppInfo& app, size_t seed)
{
    return hashOptional(app.bundleID, qHashMulti(seed, app.url, app.name));
}

QJsonObject AssociatedFile::toJson() const
{
    QJsonObject object;
    // Full encoding turns a blank into %20 and a "?" or "#" in a file name into %3F or %23, so
    // fromJson's strict parser takes them as part of the path and not as a query or fragment.
    object.insert(QStringLiteral("url"), QUrl::fromLocalFile(url).toString(QUrl::FullyEncoded));
    object.insert(QStringLiteral("kind"), kind);
    object.insert(QStringLiteral("sizeBytes"), qint64(sizeBytes));
    object.insert(QStringLiteral("attribution"), rawValue(attribution));
    object.insert(QStringLiteral("dataRisk"), rawValue(dataRisk));
    object.insert(QStringLiteral("disposition"), rawValue(disposition));
    return object;
}

std::optional<AssociatedFile> AssociatedFile::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue url = object.value(QStringLiteral("url"));
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    const QJsonValue size = object.value(QStringLiteral("sizeBytes"));
    const QJsonValue attribution = object.value(QStringLiteral("attribution"));
    const QJsonValue risk = object.value(QStringLiteral("dataRisk"));
    const QJsonValue disposition = object.value(QStringLiteral("disposition"));
    if (!url.isString() || !kind.isString() || !size.isDouble() || !attribution.isString() || !risk.isString()
        || !disposition.isString())
        return std::nullopt;

    // Only a whole number that a 64-bit count can hold is a size; 1.5 or 1e300 is not.
    const double number = size.toDouble();
    // The range is tested before the cast because converting a double outside the 64-bit range is
    // undefined; 9.2e18 lies just below 2^63. Written as a negation, the test also refuses NaN.
    // For 1.5 the cast gives 1, which differs from 1.5, so the record is refused.
    if (!(number >= -9.2e18 && number <= 9.2e18) || double(qint64(number)) != number)
        return std::nullopt;

    // A path that later work deletes must be an absolute local path, never a relative one
    // or another scheme's.
    const QUrl parsed(url.toString(), QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.isLocalFile() || !parsed.host().isEmpty() || parsed.hasQuery()
        || parsed.hasFragment())
        return std::nullopt;
    const QString path = parsed.toLocalFile();
    // "file:////host/x" reads as the path "//host/x", which writes back as a URL on the host
    // "host": a stored record must come back as it was, so such a path is refused.
    if (!path.startsWith(u'/') || path.startsWith(QLatin1String("//")) || path.contains(QChar(0)))
        return std::nullopt;

    const auto a = residualAttributionFromRaw(attribution.toString());
    const auto r = residualDataRiskFromRaw(risk.toString());
    const auto d = residualDispositionFromRaw(disposition.toString());
    // One unknown name refuses the whole record; no default grade is put in its place.
    if (!a || !r || !d)
        return std::nullopt;
    AssociatedFile file;
    file.url = path;
    file.kind = kind.toString();
    file.sizeBytes = qint64(number);
    file.attribution = *a;
    file.dataRisk = *r;
    file.disposition = *d;
    return file;
}

size_t qHash(const AssociatedFile& file, size_t seed)
{
    return qHashMulti(seed, file.url, file.kind, qint64(file.sizeBytes), int(file.attribution), int(file.dataRisk),
                      int(file.disposition));
}

// Adds up the sizes stored at discovery without looking at the disk again; an empty list gives 0.
std::int64_t UninstallResidualCandidate::totalBytes() const
{
    std::int64_t total = 0;
    for (const AssociatedFile& file : files)
        total += file.sizeBytes;
    return total;
}

// Each file's hash is the seed for the next, so the order of the files counts, just as it does
// when operator== compares the two lists.
size_t qHash(const UninstallResidualCandidate& candidate, size_t seed)
{
    size_t h = qHashMulti(seed, candidate.app, candidate.detectedAt, int(candidate.origin));
    for (const AssociatedFile& file : candidate.files)
        h = qHash(file, h);
    return h;
}

QString PrivilegedAppRemovalError::errorDescription() const
{
    switch (kind) {
    case Kind::failed:
        // Both values go into one arg call, so a "%1" inside the domain is not taken for a
        // placeholder. Domain "Example" with code 4 reads "Privileged helper failed (Example:4).";
        // a missing part reads "unknown".
        return QStringLiteral("Privileged helper failed (%1:%2).")
            .arg(domain ? *domain : QStringLiteral("unknown"),
                 code ? QString::number(*code) : QStringLiteral("unknown"));
    case Kind::approvalRequired:
        return QStringLiteral("Privileged helper approval is required.");
    case Kind::applicationLocationRequired:
        return QStringLiteral("Harrowlight must be installed in Applications.");
    case Kind::updateRequired:
        return QStringLiteral("Privileged helper requires an update.");
    case Kind::unavailable:
        return QStringLiteral("Privileged helper is unavailable.");
    case Kind::rejected:
        return QStringLiteral("Privileged helper rejected the request.");
    }
    return {};
}

// Compatibility decomposition splits "é" into "e" and a combining accent, and the accent is then
// dropped along with blanks and punctuation. "Café Tool" and "cafe-tool" both end as "cafetool". A
// name made of punctuation alone gives an empty key.
QString appNameKey(const QString& name)
{
    const QString decomposed = name.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.isMark())
            continue;
        if (c.isLetterOrNumber())
            key.append(c);
    }
    return key.toCaseFolded();
}

}  // namespace hl
