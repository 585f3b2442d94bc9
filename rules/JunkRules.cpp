// Decoding, validation and name matching of the junk rule pack.
#include "JunkRules.h"

#include "JsonFields.h"
#include "RuleResource.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QSet>

namespace hl {
namespace {

// Turns the junk rule pack between JSON and structs, checks it, and answers which rule or safety
// level fits a cache folder name. Decoding and checking are separate steps: decoding tests member
// types and enum names and fails the whole pack on one bad entry, while isValid() tests sizes,
// duplicates and name shapes. A name is looked up in the cache rules first and in the app prefixes
// after that. The store at the end picks between the bundled pack and an override, which must pass
// both the version and the validity test.
QString normalized(const QString& text) { return text.trimmed().toLower(); }

template <class E>
struct EnumName {
    E value;
    const char* raw;
};

// Each table serves reading and writing alike, so a new enum value needs a row here to survive a
// round trip.
constexpr EnumName<Safety> kSafety[] = {{Safety::Safe, "safe"}, {Safety::Caution, "caution"}, {Safety::Risky, "risky"}};
constexpr EnumName<CacheRuleCategory> kCategory[] = {{CacheRuleCategory::BrowserCache, "browserCache"},
                                                     {CacheRuleCategory::AppCache, "appCache"},
                                                     {CacheRuleCategory::SystemCache, "systemCache"}};
constexpr EnumName<CacheRuleBase> kBase[] = {{CacheRuleBase::UserCaches, "userCaches"}};
constexpr EnumName<CacheRuleMatchMode> kMode[] = {{CacheRuleMatchMode::Exact, "exact"},
                                                  {CacheRuleMatchMode::Prefix, "prefix"}};

template <class E, size_t N>
QString nameOf(const EnumName<E> (&table)[N], E value)
{
    for (const auto& entry : table) {
        if (entry.value == value)
            return QLatin1String(entry.raw);
    }
    // A value without a row gives an empty string, which parseEnum would refuse when the pack is
    // read back.
    return {};
}

// Raw values are matched exactly: "BrowserCache" is not "browserCache".
template <class E, size_t N>
bool parseEnum(const EnumName<E> (&table)[N], const QJsonObject& object, const QString& key, E& out)
{
    const QJsonValue v = object.value(key);
    if (!v.isString())
        return false;
    const QString text = v.toString();
    for (const auto& entry : table) {
        if (text == QLatin1String(entry.raw)) {
            out = entry.value;
            return true;
        }
    }
    return false;
}

// The text must be a single folder name, not a path. Outer whitespace is dropped before the tests,
// so " .. " is refused like "..", and ".." needs its own test because its two characters satisfy
// the length rule.
bool isSafePathComponent(const QString& text)
{
    const QString t = text.trimmed();
    return JsonFields::characterCount(t) >= 2 && t != QLatin1String(".") && t != QLatin1String("..")
        && !t.contains(u'/') && !t.contains(u'\\') && !t.contains(QChar(0));
}

// Nothing is trimmed here, so a leading space fails. The shortest form that passes is like "a.b":
// three characters with a dot that is neither first nor last.
bool isValidQuitBundleID(const QString& id)
{
    return JsonFields::characterCount(id) >= 3 && id.contains(u'.') && !id.startsWith(u'.') && !id.endsWith(u'.')
        && !id.contains(u'/') && !id.contains(u'\\') && !id.contains(QChar(0)) && !JsonFields::containsWhitespace(id);
}

std::optional<SafeApp> safeAppFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    SafeApp app;
    if (!JsonFields::string(o, QStringLiteral("prefix"), app.prefix)
        || !JsonFields::defaultedStringList(o, QStringLiteral("aliases"), app.aliases))
        return std::nullopt;
    // An absent or null safety keeps the default of SafeApp; an unknown name such as "Safe" fails
    // the entry and does not fall back to that default.
    const QJsonValue safety = o.value(QStringLiteral("safety"));
    if (!safety.isUndefined() && !safety.isNull()
        && !parseEnum(kSafety, o, QStringLiteral("safety"), app.safety))
        return std::nullopt;
    return app;
}

// All members but `note` and `bundleIDs` are required. The chain stops at the first that fails,
// and the half-filled rule is dropped.
std::optional<CachePathRule> ruleFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    CachePathRule r;
    if (!JsonFields::string(o, QStringLiteral("id"), r.id)
        || !parseEnum(kCategory, o, QStringLiteral("category"), r.category)
        || !parseEnum(kBase, o, QStringLiteral("base"), r.base)
        || !JsonFields::string(o, QStringLiteral("namePattern"), r.namePattern)
        || !parseEnum(kMode, o, QStringLiteral("matchMode"), r.matchMode)
        || !parseEnum(kSafety, o, QStringLiteral("safety"), r.safety)
        || !JsonFields::boolean(o, QStringLiteral("closeAppFirst"), r.closeAppFirst)
        || !JsonFields::optionalString(o, QStringLiteral("note"), r.note)
        || !JsonFields::optionalStringList(o, QStringLiteral("bundleIDs"), r.bundleIDs))
        return std::nullopt;
    return r;
}

}  // namespace

QString safetyRawValue(Safety safety) { return nameOf(kSafety, safety); }

std::optional<Safety> safetyFromRawValue(const QString& raw)
{
    for (const auto& entry : kSafety) {
        if (raw == QLatin1String(entry.raw))
            return entry.value;
    }
    return std::nullopt;
}

QString rawValue(CacheRuleCategory value) { return nameOf(kCategory, value); }
QString rawValue(CacheRuleBase value) { return nameOf(kBase, value); }
QString rawValue(CacheRuleMatchMode value) { return nameOf(kMode, value); }

// Without closeAppFirst the answer is empty even when ids are listed. With it, listed ids win over
// the pattern; lacking a list, "com.example.app" yields itself and "Example" yields nothing.
QStringList CachePathRule::quitBundleIDs() const
{
    if (!closeAppFirst)
        return {};
    if (bundleIDs)
        return *bundleIDs;
    // A pattern shaped like a bundle identifier names the app itself.
    if (namePattern.contains(u'.'))
        return {namePattern};
    return {};
}

bool CachePathRule::matches(const QString& folderName) const
{
    // A prefix rule needs a separator after the prefix, as matchesName demands; an exact rule
    // compares the whole name. Both ignore case.
    if (matchMode == CacheRuleMatchMode::Prefix)
        return JunkRules::matchesName(folderName, namePattern);
    return namePattern.compare(folderName, Qt::CaseInsensitive) == 0;
}

// Matches the whole name or a prefix ending at a separator: "com.foo" fits "COM.FOO" and
// "com.foo.helper" but not "com.foobar".
bool JunkRules::matchesName(const QString& name, const QString& prefix)
{
    const QString n = name.toLower();
    const QString p = prefix.toLower();
    // startsWith() is true for an empty prefix, which would otherwise match names that begin with
    // a separator.
    if (p.isEmpty() || !n.startsWith(p))
        return false;
    // Equal lengths must be settled first, since there is no character at p.size() to look at
    // then.
    if (n.size() == p.size())
        return true;
    const QChar next = n.at(p.size());
    return next == u'.' || next == u'-' || next == u'_' || next.isSpace();
}

// The first match in pack order wins, so a narrow rule has to stand before a broader one. The
// pointer leads into `cacheRules` and holds only as long as that container is unchanged and alive.
const CachePathRule* JunkRules::matchedRule(const QString& appCacheName) const
{
    for (const CachePathRule& rule : cacheRules) {
        if (rule.matches(appCacheName))
            return &rule;
    }
    return nullptr;
}

// A cache rule decides even when an app prefix also fits: with a "risky" rule and a "safe" app for
// one name, the result is risky. None means that nothing in the pack knows the name.
std::optional<Safety> JunkRules::matchedSafety(const QString& appCacheName) const
{
    if (const CachePathRule* rule = matchedRule(appCacheName))
        return rule->safety;
    for (const SafeApp& app : safeApps) {
        if (matchesName(appCacheName, app.prefix))
            return app.safety;
        for (const QString& alias : app.aliases) {
            if (matchesName(appCacheName, alias))
                return app.safety;
        }
    }
    return std::nullopt;
}

bool JunkRules::isValid() const
{
    if (browserCacheNames.size() > 1000 || safeApps.size() > 5000 || cacheRules.size() > 5000)
        return false;
    // `{}` decodes without error because all three lists may be absent; it is refused here.
    if (browserCacheNames.isEmpty() && safeApps.empty() && cacheRules.empty())
        return false;

    QSet<QString> seen;
    for (const QString& name : browserCacheNames) {
        // Duplicates are judged after trimming and lower-casing, so "Cache" and " cache " count as
        // one name.
        const QString n = normalized(name);
        if (n.isEmpty() || seen.contains(n))
            return false;
        seen.insert(n);
    }

    // Emptied because app prefixes are a separate set: a prefix may repeat a browser cache name,
    // but not another prefix.
    seen.clear();
    for (const SafeApp& app : safeApps) {
        const QString p = normalized(app.prefix);
        // Prefixes need three characters and aliases two. Aliases are not compared with each other
        // or with the prefixes.
        if (JsonFields::characterCount(p) < 3 || seen.contains(p))
            return false;
        seen.insert(p);
        for (const QString& alias : app.aliases) {
            if (JsonFields::characterCount(alias.trimmed()) < 2)
                return false;
        }
    }

    QSet<QString> ids;
    QSet<QString> patterns;
    for (const CachePathRule& rule : cacheRules) {
        const QString id = normalized(rule.id);
        if (id.isEmpty() || ids.contains(id))
            return false;
        ids.insert(id);
        // The same pattern may occur once as exact and once as prefix, since the mode is part of
        // the key: "userCaches|exact|foo" differs from "userCaches|prefix|foo".
        const QString key = rawValue(rule.base) + u'|' + rawValue(rule.matchMode) + u'|' + normalized(rule.namePattern);
        if (patterns.contains(key))
            return false;
        patterns.insert(key);
        if (!isSafePathComponent(rule.namePattern))
            return false;
        if (rule.bundleIDs) {
            // No list at all is fine, an empty one is not: it would override the pattern in
            // quitBundleIDs() and name no app to quit.
            if (rule.bundleIDs->isEmpty() || rule.bundleIDs->size() > 20)
                return false;
            for (const QString& bundleID : *rule.bundleIDs) {
                if (!isValidQuitBundleID(bundleID))
                    return false;
            }
        }
    }
    return true;
}

// Accepts packs that isValid() may still refuse, so a caller that needs the limits and duplicate
// rules must ask for them separately.
std::optional<JunkRules> JunkRules::fromJson(const QJsonObject& o)
{
    JunkRules rules;
    if (!JsonFields::defaultedStringList(o, QStringLiteral("browserCacheNames"), rules.browserCacheNames))
        return std::nullopt;
    QJsonArray array;
    bool present = false;
    if (!JsonFields::optionalArray(o, QStringLiteral("safeApps"), array, present))
        return std::nullopt;
    for (const QJsonValue& v : array) {
        auto app = safeAppFromJson(v);
        if (!app)
            return std::nullopt;
        rules.safeApps.push_back(*app);
    }
    // The array is shared with the loop above; optionalArray empties it when "cacheRules" is
    // absent, so the apps are not read again as rules.
    if (!JsonFields::optionalArray(o, QStringLiteral("cacheRules"), array, present))
        return std::nullopt;
    for (const QJsonValue& v : array) {
        auto rule = ruleFromJson(v);
        if (!rule)
            return std::nullopt;
        rules.cacheRules.push_back(*rule);
    }
    return rules;
}

// An app's aliases and safety are written even when they hold defaults, whereas a rule's note and
// bundle ids appear only when set, so that they read back as none.
QJsonObject JunkRules::toJson() const
{
    QJsonArray apps;
    for (const SafeApp& app : safeApps) {
        apps.append(QJsonObject{{QStringLiteral("prefix"), app.prefix},
                                {QStringLiteral("aliases"), JsonFields::toArray(app.aliases)},
                                {QStringLiteral("safety"), safetyRawValue(app.safety)}});
    }
    QJsonArray rules;
    for (const CachePathRule& r : cacheRules) {
        QJsonObject o{{QStringLiteral("id"), r.id},
                      {QStringLiteral("category"), rawValue(r.category)},
                      {QStringLiteral("base"), rawValue(r.base)},
                      {QStringLiteral("namePattern"), r.namePattern},
                      {QStringLiteral("matchMode"), rawValue(r.matchMode)},
                      {QStringLiteral("safety"), safetyRawValue(r.safety)},
                      {QStringLiteral("closeAppFirst"), r.closeAppFirst}};
        if (r.note)
            o.insert(QStringLiteral("note"), *r.note);
        if (r.bundleIDs)
            o.insert(QStringLiteral("bundleIDs"), JsonFields::toArray(*r.bundleIDs));
        rules.append(o);
    }
    return QJsonObject{{QStringLiteral("browserCacheNames"), JsonFields::toArray(browserCacheNames)},
                       {QStringLiteral("safeApps"), apps},
                       {QStringLiteral("cacheRules"), rules}};
}

std::optional<JunkRules> JunkRules::decode(const QByteArray& bytes)
{
    const auto object = JsonFields::parseObject(bytes);
    if (!object)
        return std::nullopt;
    return fromJson(*object);
}

// Expects the pack wrapped with its version, {"version": 3, "rules": {...}}, where
// JunkRules::decode takes the bare rules object. The version is not judged here but in
// isUsableOverride.
std::optional<PersistedRules> PersistedRules::decode(const QByteArray& bytes)
{
    const auto object = JsonFields::parseObject(bytes);
    if (!object)
        return std::nullopt;
    PersistedRules persisted;
    QJsonObject rules;
    if (!JsonFields::integer(*object, QStringLiteral("version"), persisted.version)
        || !JsonFields::object(*object, QStringLiteral("rules"), rules))
        return std::nullopt;
    auto decoded = JunkRules::fromJson(rules);
    if (!decoded)
        return std::nullopt;
    persisted.rules = std::move(*decoded);
    return persisted;
}

QByteArray PersistedRules::encode() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("rules"), rules.toJson()}})
        .toJson(QJsonDocument::Compact);
}

namespace JunkRulesStore {

bool isUsableOverride(const PersistedRules& persisted)
{
    return persisted.version >= minimumOverrideVersion && persisted.rules.isValid();
}

// The bundled pack is only the fallback: an override accepted through isUsableOverride replaces it
// whole, without merging. A bundled pack that is absent or fails to decode leaves the built-in
// rules default-constructed.
PersistedRules current()
{
    JunkRules builtIn;
    if (const auto bytes = RuleResource::bundled(QLatin1String(packName))) {
        if (auto decoded = JunkRules::decode(*bytes))
            builtIn = std::move(*decoded);
    }
    if (auto persisted = RuleResource::readOverride<PersistedRules>(QLatin1String(packName), isUsableOverride))
        return *persisted;
    // The bundled bytes are decoded as bare rules and carry no version of their own, so the
    // constant supplies it.
    return PersistedRules{builtInVersion, builtIn};
}

}  // namespace JunkRulesStore

}  // namespace hl
