// Threat signature decoding, validation and the reader of the pack in force.
#include "ThreatSignatures.h"

#include "JsonFields.h"
#include "RuleResource.h"

#include <QJsonDocument>
#include <QSet>
#include <QUrl>

namespace hl {
namespace {

// Blanks at either end don't count towards the four characters, so "  abc " is refused as three.
// isValidThreatLibrary applies this to match tokens and ThreatEvidence::isValid to evidence
// tokens.
bool longEnoughToken(const QString& token) { return JsonFields::characterCount(token.trimmed()) >= 4; }

bool isHttpsReference(const QString& text)
{
    // The scheme must be written exactly "https"; an unencrypted link is never accepted.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && text.startsWith(QLatin1String("https:")) && !url.host().isEmpty();
}

// Checks only the shape of one evidence object; whether its values make sense is left to
// ThreatEvidence::isValid. An empty result makes ThreatSignature::fromJson fail as a whole, so a
// bad entry is not quietly dropped.
std::optional<ThreatEvidence> evidenceFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ThreatEvidence e;
    const QJsonValue minimum = o.value(QStringLiteral("minimumMatches"));
    if (!JsonFields::defaultedStringList(o, QStringLiteral("filenames"), e.filenames)
        || !JsonFields::defaultedStringList(o, QStringLiteral("labels"), e.labels)
        || !JsonFields::defaultedStringList(o, QStringLiteral("programPaths"), e.programPaths)
        || !JsonFields::defaultedStringList(o, QStringLiteral("arguments"), e.arguments))
        return std::nullopt;
    // A missing key reads as undefined and an explicit null as null; both keep the struct's
    // default of 2. A value that is there but can't be read as an integer fails the entry instead
    // of falling back to 2.
    if (!minimum.isUndefined() && !minimum.isNull() && !JsonFields::integerValue(minimum, e.minimumMatches))
        return std::nullopt;
    return e;
}

}  // namespace

// Counts the kinds of indicator in use, not the tokens: three filenames and one label give 2.
int ThreatEvidence::indicatorCount() const
{
    return int(!filenames.isEmpty()) + int(!labels.isEmpty()) + int(!programPaths.isEmpty()) + int(!arguments.isEmpty());
}

bool ThreatEvidence::isValid() const
{
    const QStringList all = filenames + labels + programPaths + arguments;
    if (all.isEmpty())
        return false;
    // The threshold must be reachable. With only labels filled in there is one kind, so the
    // default minimumMatches of 2 is refused and the entry has to state 1 itself.
    if (minimumMatches < 1 || minimumMatches > indicatorCount())
        return false;
    for (const QString& token : all) {
        if (!longEnoughToken(token))
            return false;
    }
    return true;
}

// One token with a dot or slash in any of the four lists is enough: "com.example.agent" or
// "/opt/tool" qualifies, "updater" alone does not. Severity 2 signatures depend on this test.
bool ThreatEvidence::hasSpecificIndicator() const
{
    for (const QString& token : filenames + labels + programPaths + arguments) {
        if (token.contains(u'.') || token.contains(u'/'))
            return true;
    }
    return false;
}

// Decodes types and structure only. Duplicate ids, short tokens, severity range and prefixes are
// judged later by isValidThreatLibrary, so a decoded signature must not be taken as a usable one.
std::optional<ThreatSignature> ThreatSignature::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ThreatSignature s;
    if (!JsonFields::string(o, QStringLiteral("id"), s.id) || !JsonFields::string(o, QStringLiteral("name"), s.name)
        || !JsonFields::string(o, QStringLiteral("category"), s.category)
        || !JsonFields::integer(o, QStringLiteral("severity"), s.severity)
        || !JsonFields::defaultedStringList(o, QStringLiteral("match"), s.match)
        || !JsonFields::optionalStringList(o, QStringLiteral("references"), s.references))
        return std::nullopt;
    QJsonArray array;
    bool present = false;
    if (!JsonFields::optionalArray(o, QStringLiteral("evidence"), array, present))
        return std::nullopt;
    if (present) {
        std::vector<ThreatEvidence> evidence;
        for (const QJsonValue& v : array) {
            auto e = evidenceFromJson(v);
            if (!e)
                return std::nullopt;
            evidence.push_back(*e);
        }
        // With the key present, an empty array leaves evidence set but empty, which is distinct
        // from not set: toJson writes it back as an empty array, while isValidThreatLibrary treats
        // both as no evidence.
        s.evidence = std::move(evidence);
    }
    const QJsonValue remediation = o.value(QStringLiteral("remediation"));
    // Missing and null both mean no remediation. Once an object is given, both of its fields have
    // to decode or the whole signature is refused.
    if (!remediation.isUndefined() && !remediation.isNull()) {
        if (!remediation.isObject())
            return std::nullopt;
        ThreatRemediation r;
        if (!JsonFields::boolean(remediation.toObject(), QStringLiteral("removeMatchedProgram"), r.removeMatchedProgram)
            || !JsonFields::requiredStringList(remediation.toObject(), QStringLiteral("allowedProgramPrefixes"),
                                               r.allowedProgramPrefixes))
            return std::nullopt;
        s.remediation = r;
    }
    return s;
}

// Optional members are written only when set, so an absent key stays absent. Evidence entries
// always spell out minimumMatches, even when it came from the default.
QJsonObject ThreatSignature::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("category"), category},
                  {QStringLiteral("severity"), severity},
                  {QStringLiteral("match"), JsonFields::toArray(match)}};
    if (evidence) {
        QJsonArray array;
        for (const ThreatEvidence& e : *evidence) {
            array.append(QJsonObject{{QStringLiteral("filenames"), JsonFields::toArray(e.filenames)},
                                     {QStringLiteral("labels"), JsonFields::toArray(e.labels)},
                                     {QStringLiteral("programPaths"), JsonFields::toArray(e.programPaths)},
                                     {QStringLiteral("arguments"), JsonFields::toArray(e.arguments)},
                                     {QStringLiteral("minimumMatches"), e.minimumMatches}});
        }
        o.insert(QStringLiteral("evidence"), array);
    }
    if (remediation) {
        o.insert(QStringLiteral("remediation"),
                 QJsonObject{{QStringLiteral("removeMatchedProgram"), remediation->removeMatchedProgram},
                             {QStringLiteral("allowedProgramPrefixes"),
                              JsonFields::toArray(remediation->allowedProgramPrefixes)}});
    }
    if (references)
        o.insert(QStringLiteral("references"), JsonFields::toArray(*references));
    return o;
}

// Works on the text alone and never looks at the disk. Since a program below an accepted prefix
// may be deleted, a path that climbs with ".." is refused outright rather than resolved.
bool isAllowedProgramPrefix(const QString& prefix)
{
    if (!prefix.startsWith(u'/') || prefix.contains(QLatin1String("/../")) || prefix.endsWith(QLatin1String("/..")))
        return false;
    // Repeated slashes, a trailing slash and "." pieces are dropped first, so spelling can't
    // change the depth count or dodge the list below: "/private/./var//tmp/" becomes
    // "/private/var/tmp".
    QStringList pieces;
    for (const QString& piece : prefix.split(u'/', Qt::SkipEmptyParts)) {
        if (piece != QLatin1String("."))
            pieces << piece;
    }
    // At least three folders deep: "/usr/local" has two pieces and fails, "/usr/local/bin" has
    // three and goes on to the list.
    if (pieces.size() < 3)
        return false;
    static const QStringList tooBroad = {QStringLiteral("/Library/Application Support"), QStringLiteral("/Users/Shared"),
                                         QStringLiteral("/private/tmp"), QStringLiteral("/private/var/tmp")};
    // Only an exact match is too broad; "/Library/Application Support/Example" passes. The
    // two-piece entries already fail the depth test, so "/private/var/tmp" is the one this lookup
    // itself stops.
    return !tooBroad.contains(u'/' + pieces.join(u'/'));
}

// All or nothing: the first signature that breaks a rule refuses the whole pack, as does an empty
// pack or one above 10,000 entries.
bool isValidThreatLibrary(const std::vector<ThreatSignature>& signatures)
{
    if (signatures.empty() || signatures.size() > 10'000)
        return false;
    QSet<QString> ids;
    for (const ThreatSignature& s : signatures) {
        // Ids are compared trimmed and in lower case, so "Abc" and " abc" clash as duplicates.
        const QString id = s.id.trimmed().toLower();
        if (ids.contains(id))
            return false;
        ids.insert(id);
        if (id.isEmpty() || s.name.trimmed().isEmpty() || s.category.trimmed().isEmpty())
            return false;
        if (s.severity != 1 && s.severity != 2)
            return false;
        const bool hasEvidence = s.evidence && !s.evidence->empty();
        // A signature needs some way to match: plain tokens, evidence, or both.
        if (s.match.isEmpty() && !hasEvidence)
            return false;
        for (const QString& token : s.match) {
            if (!longEnoughToken(token))
                return false;
        }
        // Prefixes are checked only when removal is switched on, and then at least one is
        // required. With removeMatchedProgram false the list is not examined.
        if (s.remediation && s.remediation->removeMatchedProgram) {
            if (s.remediation->allowedProgramPrefixes.isEmpty())
                return false;
            for (const QString& prefix : s.remediation->allowedProgramPrefixes) {
                if (!isAllowedProgramPrefix(prefix))
                    return false;
            }
        }
        if (s.references) {
            for (const QString& reference : *s.references) {
                if (!isHttpsReference(reference))
                    return false;
            }
        }
        // Evidence has to cite at least one source. The loop above has already checked the form of
        // each reference, so only presence is tested here.
        if (hasEvidence) {
            if (!s.references || s.references->isEmpty())
                return false;
            for (const ThreatEvidence& e : *s.evidence) {
                if (!e.isValid())
                    return false;
            }
        }
        // Severity 2 asks more of every evidence entry. As isValid has capped minimumMatches at
        // the number of kinds, a minimum of 2 also means two different kinds are filled in. The
        // hasEvidence test comes first because the loop dereferences s.evidence.
        if (s.severity == 2) {
            if (!hasEvidence)
                return false;
            for (const ThreatEvidence& e : *s.evidence) {
                if (e.minimumMatches < 2 || !e.hasSpecificIndicator())
                    return false;
            }
        }
    }
    return true;
}

// One undecodable entry fails the whole array. An empty array decodes to an empty vector, not to
// nullopt; isValidThreatLibrary is what refuses it.
std::optional<std::vector<ThreatSignature>> decodeThreatSignatureArray(const QByteArray& bytes)
{
    const auto array = JsonFields::parseArray(bytes);
    if (!array)
        return std::nullopt;
    std::vector<ThreatSignature> signatures;
    signatures.reserve(size_t(array->size()));
    for (const QJsonValue& v : *array) {
        auto s = ThreatSignature::fromJson(v);
        if (!s)
            return std::nullopt;
        signatures.push_back(std::move(*s));
    }
    return signatures;
}

QJsonArray threatSignaturesToJson(const std::vector<ThreatSignature>& signatures)
{
    QJsonArray array;
    for (const ThreatSignature& s : signatures)
        array.append(s.toJson());
    return array;
}

// Reads the form that encode writes: an object with the version beside the array. Neither the
// version nor the signatures are judged here; isUsableOverride does that.
std::optional<PersistedSignatures> PersistedSignatures::decode(const QByteArray& bytes)
{
    const auto object = JsonFields::parseObject(bytes);
    if (!object)
        return std::nullopt;
    PersistedSignatures persisted;
    QJsonArray array;
    if (!JsonFields::integer(*object, QStringLiteral("version"), persisted.version)
        || !JsonFields::requiredArray(*object, QStringLiteral("signatures"), array))
        return std::nullopt;
    for (const QJsonValue& v : array) {
        auto s = ThreatSignature::fromJson(v);
        if (!s)
            return std::nullopt;
        persisted.signatures.push_back(std::move(*s));
    }
    return persisted;
}

QByteArray PersistedSignatures::encode() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                     {QStringLiteral("signatures"), threatSignaturesToJson(signatures)}})
        .toJson(QJsonDocument::Compact);
}

namespace SignatureStore {

bool isUsableOverride(const PersistedSignatures& persisted)
{
    // The floor of 8 lies one above the bundled version 7, so a stored pack of version 7 or lower
    // never replaces the bundled one, however valid it is.
    return persisted.version >= minimumOverrideVersion && isValidThreatLibrary(persisted.signatures);
}

PersistedSignatures current()
{
    std::vector<ThreatSignature> builtIn;
    // A bundle that is missing or doesn't decode leaves builtIn empty; without a usable override
    // the result is then version 7 with no signatures.
    if (const auto bytes = RuleResource::bundled(QLatin1String(packName))) {
        if (auto decoded = decodeThreatSignatureArray(*bytes))
            builtIn = std::move(*decoded);
    }
    // isUsableOverride goes along as the acceptance test, so a stored pack has to meet the version
    // floor and the full library rules to win over the bundle.
    if (auto persisted = RuleResource::readOverride<PersistedSignatures>(QLatin1String(packName), isUsableOverride))
        return *persisted;
    return PersistedSignatures{builtInVersion, builtIn};
}

}  // namespace SignatureStore
}  // namespace hl
