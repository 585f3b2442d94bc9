// Vendor rule pack decoding, validation, lookups and the cached store.
#include "VendorRules.h"

#include "JsonFields.h"
#include "RuleResource.h"
#include "core/UserPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <mutex>

namespace hl {
namespace {

// Turns JSON bytes into a rule pack in two passes: decoding checks only that fields are present
// with the right types and known names, and isValid then judges the values. Both passes are all or
// nothing, so one bad entry rejects the pack. The lookups return pointers into the pack they
// search. The store keeps one process-wide pack behind a mutex, filled on first use from a usable
// override, else the bundled pack, else an empty one, and hands out copies of it.
template <class E>
struct Case {
    // Each table pairs an enum value with its JSON spelling and serves both directions. An enum
    // value missing from its table would be written as an empty string and refused when read.
    E value;
    const char* name;
};

constexpr Case<VendorRuleRoot> kRoot[] = {{VendorRuleRoot::ApplicationSupport, "applicationSupport"},
                                          {VendorRuleRoot::Caches, "caches"},
                                          {VendorRuleRoot::Logs, "logs"},
                                          {VendorRuleRoot::Preferences, "preferences"}};
constexpr Case<VendorRuleRisk> kRisk[] = {{VendorRuleRisk::Recreatable, "recreatable"},
                                          {VendorRuleRisk::Settings, "settings"},
                                          {VendorRuleRisk::UserData, "userData"},
                                          {VendorRuleRisk::Shared, "shared"}};
constexpr Case<VendorExactPathBase> kBase[] = {{VendorExactPathBase::UserHome, "userHome"},
                                               {VendorExactPathBase::UserLibrary, "userLibrary"}};
constexpr Case<VendorExactPathKind> kKind[] = {{VendorExactPathKind::Cache, "cache"},
                                               {VendorExactPathKind::Logs, "logs"},
                                               {VendorExactPathKind::Settings, "settings"},
                                               {VendorExactPathKind::UserData, "userData"},
                                               {VendorExactPathKind::SharedData, "sharedData"},
                                               {VendorExactPathKind::Extensions, "extensions"}};
constexpr Case<VendorOfficialRemovalMethod> kMethod[] = {{VendorOfficialRemovalMethod::OpenMainApp, "openMainApp"},
                                                         {VendorOfficialRemovalMethod::OpenManagerApp, "openManagerApp"}};

// Scans the table in order; the table's length comes from the array reference, so adding a row
// needs no other change. A value with no row gives a null QString.
template <class E, size_t N>
QString nameIn(const Case<E> (&table)[N], E value)
{
    for (const auto& c : table) {
        if (c.value == value)
            return QLatin1String(c.name);
    }
    return {};
}

// Matches the JSON string against the table's names, case included, so "Caches" is not "caches". A
// missing key, a non-string or an unknown name returns false and leaves out untouched.
template <class E, size_t N>
bool parse(const Case<E> (&table)[N], const QJsonObject& o, const QString& key, E& out)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return false;
    for (const auto& c : table) {
        if (v.toString() == QLatin1String(c.name)) {
            out = c.value;
            return true;
        }
    }
    return false;
}

bool hasForbiddenPathCharacter(const QString& text)
{
    // A NUL would cut the path short in every system call that later uses it.
    return text.contains(u'/') || text.contains(u'\\') || text.contains(QChar(0));
}

// Accepts text that can stand as one name in a path. "." and ".." are refused because they would
// point at the folder itself or its parent.
bool validPathComponent(const QString& text)
{
    return !text.isEmpty() && text != QLatin1String(".") && text != QLatin1String("..") && !hasForbiddenPathCharacter(text);
}

// Checks each entry trimmed and lowercased, so "Acme " and "acme" count as a duplicate and fail
// the list. An empty list passes; callers that need an entry test for that themselves.
bool validUniqueComponents(const QStringList& list)
{
    QSet<QString> seen;
    for (const QString& entry : list) {
        const QString n = entry.trimmed().toLower();
        if (!validPathComponent(n) || seen.contains(n))
            return false;
        seen.insert(n);
    }
    return true;
}

// Requires at least three characters, a dot and no whitespace or path characters: "com.acme"
// passes, "com" does not. The same check serves full identifiers and prefixes. Duplicates are
// found without regard to case, and an empty list passes.
bool validUniqueBundleIDs(const QStringList& list)
{
    QSet<QString> seen;
    for (const QString& entry : list) {
        if (JsonFields::characterCount(entry) < 3 || !entry.contains(u'.') || JsonFields::containsWhitespace(entry)
            || hasForbiddenPathCharacter(entry))
            return false;
        const QString lower = entry.toLower();
        if (seen.contains(lower))
            return false;
        seen.insert(lower);
    }
    return true;
}

// A list that is present must name at least one root, and each root once, since two entries for a
// root could give it two different risks. Callers skip this check when the list is absent.
bool validLocations(const std::vector<VendorLocationPolicy>& locations)
{
    if (locations.empty())
        return false;
    QSet<int> roots;
    for (const VendorLocationPolicy& l : locations) {
        if (roots.contains(int(l.root)))
            return false;
        roots.insert(int(l.root));
    }
    return true;
}

// Checks the path's text first, then whether its place in the home may be named at all. The path
// must be relative to its base, without wildcards, backslashes or surrounding spaces, and at most
// 512 characters.
bool validExactPath(const VendorExactPath& exact, const UserPaths::UserFolders& userFolders)
{
    const QString& path = exact.path;
    if (path.trimmed() != path || path.isEmpty() || JsonFields::characterCount(path) > 512)
        return false;
    if (path.startsWith(u'/') || path.endsWith(u'/') || path.contains(u'\\') || path.contains(QLatin1String("//"))
        || path.contains(u'*') || path.contains(u'?') || path.contains(QChar(0)))
        return false;
    // Looks at whole components, so "Acme/../Other" is refused while a name that merely contains
    // dots, such as "Acme..old", is not.
    for (const QString& piece : path.split(u'/')) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
    }
    // A pack points only where apps keep their data (the Library's app folders, .config,
    // .local/share, .cache, a dot-folder of the home…), never at the user's own folders
    // (Documents, .ssh, the Trash, the desktop's own files…) nor this program's, nor anything in
    // them, nor a plain folder or file of the home: a pack naming one is wrong as a whole. Its
    // paths are judged as written: what lies there in this home (a dot-file, a dotfile manager's
    // link where a dot-folder may be) is for discovery and removal to judge, so a good pack stays
    // good on every home.
    const QString fromHome = exact.base == VendorExactPathBase::UserLibrary ? QStringLiteral("Library/") + path : path;
    if (userFolders.refusesLeftoverRelative(fromHome) || userFolders.namedByProgramsIdentifierRelative(fromHome))
        return false;
    // An absent list is treated as an empty one, which passes.
    return validUniqueBundleIDs(exact.keepWhileBundleIDsPresent.value_or(QStringList()));
}

// Checks one removal procedure by itself; isValid checks that ids are unique across the pack.
bool validOfficialRemovalRule(const VendorOfficialRemovalRule& r)
{
    if (r.id.trimmed() != r.id || !validPathComponent(r.id))
        return false;
    // Without any target, officialRemovalRule could never select the rule.
    if (r.targetBundleIDs.isEmpty() && r.targetBundlePrefixes.isEmpty() && r.targetAppNames.isEmpty())
        return false;
    if (!validUniqueBundleIDs(r.targetBundleIDs) || !validUniqueBundleIDs(r.targetBundlePrefixes)
        || !validUniqueComponents(r.targetAppNames))
        return false;
    // The menu path needs one to six steps, and a step may not appear twice, even in different
    // case.
    if (r.menuPath.isEmpty() || r.menuPath.size() > 6 || !validUniqueComponents(r.menuPath))
        return false;
    if (r.requiredTargetPathFragments.size() > 8)
        return false;
    // Fragments may hold slashes and so span several folders, unlike the names checked by
    // validPathComponent. Any ".." is refused, even inside a longer name.
    for (const QString& fragment : r.requiredTargetPathFragments) {
        if (fragment.trimmed() != fragment || fragment.isEmpty() || fragment.contains(QLatin1String(".."))
            || fragment.contains(u'\\') || fragment.contains(QChar(0)) || JsonFields::characterCount(fragment) > 256)
            return false;
    }
    // Static, so the pattern is built once and shared by all rules.
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!date.match(r.verifiedAt).hasMatch())
        return false;
    // The scheme is tested on the text as written, so it must be lowercase. The host is tested
    // separately because a URL such as "https:page" has the scheme but no host.
    const QUrl source(r.sourceURL, QUrl::StrictMode);
    if (!source.isValid() || !r.sourceURL.startsWith(QLatin1String("https:")) || source.host().isEmpty())
        return false;
    // Opening a manager needs at least one bundle identifier to find it by; its app names are
    // optional. With openMainApp no manager is involved, so any manager field or the team
    // requirement makes the rule contradictory and it is refused.
    if (r.method == VendorOfficialRemovalMethod::OpenManagerApp)
        return !r.managerBundleIDs.isEmpty() && validUniqueBundleIDs(r.managerBundleIDs)
            && validUniqueComponents(r.managerAppNames);
    return r.managerBundleIDs.isEmpty() && r.managerAppNames.isEmpty() && !r.requiresSameTeamID;
}

// Checks one rule on its own; duplicates between rules are isValid's concern. The user's folders
// are passed in so that they are not read again for each rule.
bool validRule(const VendorRule& rule, const UserPaths::UserFolders& userFolders)
{
    const QString match = rule.match.trimmed();
    if (JsonFields::characterCount(match) < 3 || !match.contains(u'.') || JsonFields::containsWhitespace(match)
        || match.contains(QChar(0)))
        return false;
    // Names must be unique within a rule only. Two rules may list the same name, in which case the
    // lookup by name gives no answer for it.
    if (!validUniqueComponents(rule.appNames.value_or(QStringList())))
        return false;
    // A rule must lead to some data, through product prefixes or exact paths; an empty exactPaths
    // list counts as none.
    const bool hasExactPaths = rule.exactPaths && !rule.exactPaths->empty();
    if (rule.productPrefixes.isEmpty() && !hasExactPaths)
        return false;
    if (!validUniqueComponents(rule.productPrefixes) || !validUniqueComponents(rule.sharedKeep))
        return false;
    if (rule.vendorDir && !validPathComponent(*rule.vendorDir))
        return false;
    if (rule.locations && !validLocations(*rule.locations))
        return false;
    if (rule.exactPaths) {
        QSet<QString> keys;
        for (const VendorExactPath& exact : *rule.exactPaths) {
            if (!validExactPath(exact, userFolders))
                return false;
            // The key joins base and lowercased path, as in "userLibrary:caches/acme". The same
            // path under the other base is a different place and is allowed.
            const QString key = caseName(exact.base) + u':' + exact.path.toLower();
            if (keys.contains(key))
                return false;
            keys.insert(key);
        }
    }
    return true;
}

// Two outcomes return nullopt, and ok tells them apart: true means the key is absent, false means
// it is malformed. Callers must test ok before using the result. An empty array decodes to an
// empty list, which validLocations later refuses.
std::optional<std::vector<VendorLocationPolicy>> locationsFromJson(const QJsonObject& o, const QString& key, bool& ok)
{
    QJsonArray array;
    bool present = false;
    ok = JsonFields::optionalArray(o, key, array, present);
    if (!ok || !present)
        return std::nullopt;
    std::vector<VendorLocationPolicy> list;
    // One bad entry fails the whole list; dropping it would quietly change which places the rule
    // covers.
    for (const QJsonValue& v : array) {
        VendorLocationPolicy l;
        if (!v.isObject() || !parse(kRoot, v.toObject(), QStringLiteral("root"), l.root)
            || !parse(kRisk, v.toObject(), QStringLiteral("risk"), l.risk)) {
            ok = false;
            return std::nullopt;
        }
        list.push_back(l);
    }
    return list;
}

QJsonArray locationsToJson(const std::vector<VendorLocationPolicy>& list)
{
    QJsonArray array;
    for (const VendorLocationPolicy& l : list)
        array.append(QJsonObject{{QStringLiteral("root"), caseName(l.root)}, {QStringLiteral("risk"), caseName(l.risk)}});
    return array;
}

// Decodes types and names only; lengths, duplicates and forbidden paths wait for validRule.
// Optional fields stay unset when absent, which keeps "not given" distinct from "given but empty".
std::optional<VendorRule> ruleFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    VendorRule r;
    if (!JsonFields::string(o, QStringLiteral("match"), r.match)
        || !JsonFields::optionalStringList(o, QStringLiteral("appNames"), r.appNames)
        || !JsonFields::optionalString(o, QStringLiteral("vendorDir"), r.vendorDir)
        || !JsonFields::defaultedStringList(o, QStringLiteral("productPrefixes"), r.productPrefixes)
        || !JsonFields::defaultedStringList(o, QStringLiteral("sharedKeep"), r.sharedKeep))
        return std::nullopt;
    bool ok = true;
    r.locations = locationsFromJson(o, QStringLiteral("locations"), ok);
    if (!ok)
        return std::nullopt;
    QJsonArray array;
    bool present = false;
    if (!JsonFields::optionalArray(o, QStringLiteral("exactPaths"), array, present))
        return std::nullopt;
    if (present) {
        std::vector<VendorExactPath> paths;
        for (const QJsonValue& v : array) {
            if (!v.isObject())
                return std::nullopt;
            const QJsonObject e = v.toObject();
            VendorExactPath p;
            if (!parse(kBase, e, QStringLiteral("base"), p.base) || !JsonFields::string(e, QStringLiteral("path"), p.path)
                || !parse(kKind, e, QStringLiteral("kind"), p.kind) || !parse(kRisk, e, QStringLiteral("risk"), p.risk)
                || !JsonFields::optionalStringList(e, QStringLiteral("keepWhileBundleIDsPresent"), p.keepWhileBundleIDsPresent))
                return std::nullopt;
            paths.push_back(p);
        }
        // Assigned only when the key was there, so a missing exactPaths stays unset rather than
        // becoming an empty list.
        r.exactPaths = std::move(paths);
    }
    return r;
}

// The id, method, menu path, source and date must be given. The target and manager lists may be
// left out here, and validOfficialRemovalRule then decides which combinations make sense.
std::optional<VendorOfficialRemovalRule> removalFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    VendorOfficialRemovalRule r;
    if (!JsonFields::string(o, QStringLiteral("id"), r.id)
        || !JsonFields::defaultedStringList(o, QStringLiteral("targetBundleIDs"), r.targetBundleIDs)
        || !JsonFields::defaultedStringList(o, QStringLiteral("targetBundlePrefixes"), r.targetBundlePrefixes)
        || !JsonFields::defaultedStringList(o, QStringLiteral("targetAppNames"), r.targetAppNames)
        || !parse(kMethod, o, QStringLiteral("method"), r.method)
        || !JsonFields::defaultedStringList(o, QStringLiteral("managerBundleIDs"), r.managerBundleIDs)
        || !JsonFields::defaultedStringList(o, QStringLiteral("managerAppNames"), r.managerAppNames)
        || !JsonFields::optionalBoolean(o, QStringLiteral("requiresSameTeamID"), false, r.requiresSameTeamID)
        || !JsonFields::defaultedStringList(o, QStringLiteral("requiredTargetPathFragments"), r.requiredTargetPathFragments)
        || !JsonFields::requiredStringList(o, QStringLiteral("menuPath"), r.menuPath)
        || !JsonFields::string(o, QStringLiteral("sourceURL"), r.sourceURL)
        || !JsonFields::string(o, QStringLiteral("verifiedAt"), r.verifiedAt))
        return std::nullopt;
    return r;
}

// Lowercases and drops all whitespace, inner spaces included, so "Acme Editor" and "acmeeditor"
// compare equal.
QString normalisedFolder(const QString& text)
{
    QString out;
    for (const QChar c : text.toLower()) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

// Guards g_cache; every read or write of it must hold this lock.
std::mutex g_cacheMutex;
// Empty until the first current() or replaceCache(), and again after a reset.
std::optional<PersistedVendorRules> g_cache;

// Tries the sources in order and always returns a pack. It runs with g_cacheMutex held, so nothing
// it calls may call current() or replaceCache(): std::mutex is not recursive and the thread would
// lock itself out.
PersistedVendorRules load()
{
    // The predicate goes along with the read, so an override is judged by version and content
    // before it is accepted.
    if (auto persisted = RuleResource::readOverride<PersistedVendorRules>(QLatin1String(VendorRulesStore::packName),
                                                                          VendorRulesStore::isUsableOverride))
        return *persisted;
    // The bundled bytes are a bare pack without a version wrapper, which is why
    // VendorRules::decode reads them and the version comes from the constant.
    if (const auto bytes = RuleResource::bundled(QLatin1String(VendorRulesStore::packName))) {
        if (auto rules = VendorRules::decode(*bytes))
            return PersistedVendorRules{VendorRulesStore::builtInVersion, *rules};
    }
    // An empty pack makes both lookups return null, so callers need no separate case for a missing
    // resource.
    return PersistedVendorRules{VendorRulesStore::builtInVersion, VendorRules::empty()};
}

}  // namespace

// These overloads give the exact names that parse accepts, so what toJson writes can be read back.
// validRule also builds its duplicate keys from them.
QString caseName(VendorRuleRoot value) { return nameIn(kRoot, value); }
QString caseName(VendorRuleRisk value) { return nameIn(kRisk, value); }
QString caseName(VendorExactPathBase value) { return nameIn(kBase, value); }
QString caseName(VendorExactPathKind value) { return nameIn(kKind, value); }
QString caseName(VendorOfficialRemovalMethod value) { return nameIn(kMethod, value); }

bool VendorRule::matchesProduct(const QString& folderName) const
{
    // Folders kept as shared win over every prefix. They are compared as written, before any
    // normalising.
    if (sharedKeep.contains(folderName))
        return false;
    const QString folder = normalisedFolder(folderName);
    for (const QString& prefix : productPrefixes) {
        const QString p = normalisedFolder(prefix);
        // An empty prefix would be the start of every folder name and claim them all, so it is
        // skipped.
        if (p.isEmpty() || !folder.startsWith(p))
            continue;
        // A prefix must end where a word ends. With "Photo", the folder "Photo 2" becomes "photo2"
        // and matches because "2" is no letter, while "Photoshop" does not. Spaces are already
        // gone, so "Photo Shop" does not match either. The size test comes first to keep at()
        // within the string.
        if (folder.size() == p.size() || !folder.at(p.size()).isLetter())
            return true;
    }
    return false;
}

// Requires 1 to 5000 rules, so an empty pack is never valid and cannot serve as an override.
// Checking stops at the first failure.
bool VendorRules::isValid() const
{
    if (rules.empty() || rules.size() > 5000)
        return false;
    QSet<QString> matches;
    // The user's folders of the home in use, its user-dirs.dirs read once for the whole pack.
    const UserPaths::UserFolders userFolders;
    for (const VendorRule& r : rules) {
        // Trimmed and lowercased, so two rules whose match differs only in case are refused as
        // duplicates.
        const QString m = r.match.trimmed().toLower();
        if (matches.contains(m))
            return false;
        matches.insert(m);
        if (!validRule(r, userFolders))
            return false;
    }
    if (defaultLocations && !validLocations(*defaultLocations))
        return false;
    if (officialRemovalRules) {
        if (officialRemovalRules->size() > 500)
            return false;
        QSet<QString> ids;
        for (const VendorOfficialRemovalRule& r : *officialRemovalRules) {
            const QString id = r.id.toLower();
            if (ids.contains(id))
                return false;
            ids.insert(id);
            if (!validOfficialRemovalRule(r))
                return false;
        }
    }
    return true;
}

// The bundle identifier decides first; the app name is tried when there is no identifier or no
// rule matches it. The pointer leads into this pack's vector. As current() returns a copy, the
// caller must keep that copy alive while using the result.
const VendorRule* VendorRules::rule(const std::optional<QString>& bundleID, const QString& appName) const
{
    if (bundleID) {
        const VendorRule* best = nullptr;
        int bestLength = -1;
        for (const VendorRule& r : rules) {
            if (!bundleID->startsWith(r.match))
                continue;
            // The match must end at a dot or at the end of the identifier: "com.acme" covers
            // "com.acme" and "com.acme.editor" but not "com.acmetools".
            const QString rest = bundleID->mid(r.match.size());
            if (!rest.isEmpty() && !rest.startsWith(u'.'))
                continue;
            // The most specific rule wins whatever the order in the pack: for
            // "com.acme.editor.beta", a match of "com.acme.editor" (15) beats "com.acme" (8).
            const int length = JsonFields::characterCount(r.match);
            if (length > bestLength) {
                best = &r;
                bestLength = length;
            }
        }
        if (best)
            return best;
    }
    // The scan goes on after a hit, because only a name claimed by exactly one rule is an answer.
    const VendorRule* found = nullptr;
    for (const VendorRule& r : rules) {
        if (!r.appNames)
            continue;
        const bool listed = std::any_of(r.appNames->begin(), r.appNames->end(), [&](const QString& name) {
            return name.compare(appName, Qt::CaseInsensitive) == 0;
        });
        if (!listed)
            continue;
        if (found)
            return nullptr;  // ambiguous: two vendors claim the name
        found = &r;
    }
    return found;
}

// Scores each rule by its strongest kind of match and returns the highest, the earlier rule
// winning a tie. Identifiers are compared without regard to case. The other conditions, such as
// path fragments and the team requirement, are not weighed here. The pointer is valid only as long
// as this pack.
const VendorOfficialRemovalRule* VendorRules::officialRemovalRule(const std::optional<QString>& bundleID,
                                                                  const QString& appName) const
{
    if (!officialRemovalRules || officialRemovalRules->empty())
        return nullptr;
    const VendorOfficialRemovalRule* best = nullptr;
    int bestScore = -1;
    const QString lowerID = bundleID ? bundleID->toLower() : QString();
    for (const VendorOfficialRemovalRule& r : *officialRemovalRules) {
        int score = -1;
        if (bundleID) {
            for (int i = 0; i < r.targetBundleIDs.size(); ++i) {
                if (r.targetBundleIDs.at(i).compare(*bundleID, Qt::CaseInsensitive) == 0) {
                    // The tiers are far apart so that kind of match outweighs detail: an exact
                    // identifier at index 2 scores 29998, the prefix "com.acme" 20008, and a name
                    // 10000. Within the exact tier, an earlier place in the rule's list scores
                    // higher.
                    score = 30000 - i;
                    break;
                }
            }
            if (score < 0) {
                int longest = -1;
                for (const QString& prefix : r.targetBundlePrefixes) {
                    const QString p = prefix.toLower();
                    // A prefix counts only up to a dot or the whole identifier, the same boundary
                    // that rule() uses.
                    if (lowerID.startsWith(p) && (lowerID.size() == p.size() || lowerID.at(p.size()) == u'.'))
                        longest = std::max(longest, JsonFields::characterCount(prefix));
                }
                if (longest >= 0)
                    score = 20000 + longest;
            }
        }
        // Reached also when an identifier was given but matched nothing in this rule, so a name
        // can still select it.
        if (score < 0) {
            for (const QString& name : r.targetAppNames) {
                if (name.compare(appName, Qt::CaseInsensitive) == 0) {
                    score = 10000;
                    break;
                }
            }
        }
        // An unmatched rule keeps -1, which never exceeds the starting bestScore, so best stays
        // null when nothing matches.
        if (score > bestScore) {
            best = &r;
            bestScore = score;
        }
    }
    return best;
}

// Builds the pack without judging it; a caller that needs a valid one calls isValid afterwards.
// "rules" must be there, while the other two lists may be absent and then stay unset.
std::optional<VendorRules> VendorRules::fromJson(const QJsonObject& o)
{
    VendorRules pack;
    QJsonArray array;
    if (!JsonFields::requiredArray(o, QStringLiteral("rules"), array))
        return std::nullopt;
    for (const QJsonValue& v : array) {
        auto r = ruleFromJson(v);
        if (!r)
            return std::nullopt;
        pack.rules.push_back(std::move(*r));
    }
    bool ok = true;
    pack.defaultLocations = locationsFromJson(o, QStringLiteral("defaultLocations"), ok);
    if (!ok)
        return std::nullopt;
    bool present = false;
    if (!JsonFields::optionalArray(o, QStringLiteral("officialRemovalRules"), array, present))
        return std::nullopt;
    if (present) {
        std::vector<VendorOfficialRemovalRule> removals;
        for (const QJsonValue& v : array) {
            auto r = removalFromJson(v);
            if (!r)
                return std::nullopt;
            removals.push_back(std::move(*r));
        }
        pack.officialRemovalRules = std::move(removals);
    }
    return pack;
}

// Writes optional fields only when they are set, so an absent list is left out while an empty one
// is written as an empty array. A field added to a struct must be added both here and in its
// decoder, or it is lost on saving.
QJsonObject VendorRules::toJson() const
{
    QJsonArray ruleArray;
    for (const VendorRule& r : rules) {
        QJsonObject o{{QStringLiteral("match"), r.match},
                      {QStringLiteral("productPrefixes"), JsonFields::toArray(r.productPrefixes)},
                      {QStringLiteral("sharedKeep"), JsonFields::toArray(r.sharedKeep)}};
        if (r.appNames)
            o.insert(QStringLiteral("appNames"), JsonFields::toArray(*r.appNames));
        if (r.vendorDir)
            o.insert(QStringLiteral("vendorDir"), *r.vendorDir);
        if (r.locations)
            o.insert(QStringLiteral("locations"), locationsToJson(*r.locations));
        if (r.exactPaths) {
            QJsonArray paths;
            for (const VendorExactPath& p : *r.exactPaths) {
                QJsonObject e{{QStringLiteral("base"), caseName(p.base)},
                              {QStringLiteral("path"), p.path},
                              {QStringLiteral("kind"), caseName(p.kind)},
                              {QStringLiteral("risk"), caseName(p.risk)}};
                if (p.keepWhileBundleIDsPresent)
                    e.insert(QStringLiteral("keepWhileBundleIDsPresent"), JsonFields::toArray(*p.keepWhileBundleIDsPresent));
                paths.append(e);
            }
            o.insert(QStringLiteral("exactPaths"), paths);
        }
        ruleArray.append(o);
    }
    QJsonObject object{{QStringLiteral("rules"), ruleArray}};
    if (defaultLocations)
        object.insert(QStringLiteral("defaultLocations"), locationsToJson(*defaultLocations));
    if (officialRemovalRules) {
        QJsonArray removals;
        for (const VendorOfficialRemovalRule& r : *officialRemovalRules) {
            removals.append(QJsonObject{
                {QStringLiteral("id"), r.id},
                {QStringLiteral("targetBundleIDs"), JsonFields::toArray(r.targetBundleIDs)},
                {QStringLiteral("targetBundlePrefixes"), JsonFields::toArray(r.targetBundlePrefixes)},
                {QStringLiteral("targetAppNames"), JsonFields::toArray(r.targetAppNames)},
                {QStringLiteral("method"), caseName(r.method)},
                {QStringLiteral("managerBundleIDs"), JsonFields::toArray(r.managerBundleIDs)},
                {QStringLiteral("managerAppNames"), JsonFields::toArray(r.managerAppNames)},
                {QStringLiteral("requiresSameTeamID"), r.requiresSameTeamID},
                {QStringLiteral("requiredTargetPathFragments"), JsonFields::toArray(r.requiredTargetPathFragments)},
                {QStringLiteral("menuPath"), JsonFields::toArray(r.menuPath)},
                {QStringLiteral("sourceURL"), r.sourceURL},
                {QStringLiteral("verifiedAt"), r.verifiedAt}});
        }
        object.insert(QStringLiteral("officialRemovalRules"), removals);
    }
    return object;
}

std::optional<VendorRules> VendorRules::decode(const QByteArray& bytes)
{
    const auto object = JsonFields::parseObject(bytes);
    if (!object)
        return std::nullopt;
    return fromJson(*object);
}

// Reads the stored form, a version around a pack. The key "rules" occurs at two levels: the outer
// one holds the pack object, the inner one its array, as in {"version":6,"rules":{"rules":[...]}}.
// The version is only read here; isUsableOverride judges it.
std::optional<PersistedVendorRules> PersistedVendorRules::decode(const QByteArray& bytes)
{
    const auto object = JsonFields::parseObject(bytes);
    if (!object)
        return std::nullopt;
    PersistedVendorRules persisted;
    QJsonObject rules;
    if (!JsonFields::integer(*object, QStringLiteral("version"), persisted.version)
        || !JsonFields::object(*object, QStringLiteral("rules"), rules))
        return std::nullopt;
    auto decoded = VendorRules::fromJson(rules);
    if (!decoded)
        return std::nullopt;
    persisted.rules = std::move(*decoded);
    return persisted;
}

// Writes the wrapper that decode reads, in compact form.
QByteArray PersistedVendorRules::encode() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("rules"), rules.toJson()}})
        .toJson(QJsonDocument::Compact);
}

namespace VendorRulesStore {

// With a minimum of 6 and a built-in version of 5, a stored pack at version 5 gives way to the
// bundled one. The version is compared first, which spares the full validation for an old pack.
bool isUsableOverride(const PersistedVendorRules& persisted)
{
    return persisted.version >= minimumOverrideVersion && persisted.rules.isValid();
}

// The lock is held while loading, so threads arriving together wait for one load instead of each
// doing their own. The copy is made under the lock too, and a later replaceCache does not change a
// pack already handed out.
PersistedVendorRules current()
{
    std::lock_guard lock(g_cacheMutex);
    if (!g_cache)
        g_cache = load();
    return *g_cache;
}

// Takes the pack as given, without validating or saving it. If nothing has been loaded yet, this
// fills the cache and current() will not call load().
void replaceCache(const PersistedVendorRules& persisted)
{
    std::lock_guard lock(g_cacheMutex);
    g_cache = persisted;
}

// Makes the next current() load from the sources again; copies already handed out are unaffected.
void resetCacheForTesting()
{
    std::lock_guard lock(g_cacheMutex);
    g_cache.reset();
}

}  // namespace VendorRulesStore
}  // namespace hl
