// The junk rule pack: which cache folders are browser caches, which belong to known apps and
// how safe they are to delete, and which apps must quit first; plus the reader of the pack in force.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hl {

enum class Safety { Safe, Caution, Risky };
QString safetyRawValue(Safety safety);
std::optional<Safety> safetyFromRawValue(const QString& raw);

enum class CacheRuleCategory { BrowserCache, AppCache, SystemCache };
enum class CacheRuleBase { UserCaches };
enum class CacheRuleMatchMode { Exact, Prefix };

QString rawValue(CacheRuleCategory value);
QString rawValue(CacheRuleBase value);
QString rawValue(CacheRuleMatchMode value);

struct SafeApp {
    QString prefix;
    QStringList aliases;
    Safety safety = Safety::Safe;

    bool operator==(const SafeApp&) const = default;
};

struct CachePathRule {
    QString id;
    CacheRuleCategory category = CacheRuleCategory::AppCache;
    CacheRuleBase base = CacheRuleBase::UserCaches;
    QString namePattern;
    CacheRuleMatchMode matchMode = CacheRuleMatchMode::Exact;
    Safety safety = Safety::Safe;
    bool closeAppFirst = false;
    std::optional<QString> note;
    std::optional<QStringList> bundleIDs;

    bool operator==(const CachePathRule&) const = default;

    // The apps to quit before a matching folder is cleaned.
    QStringList quitBundleIDs() const;
    bool matches(const QString& folderName) const;
};

struct JunkRules {
    QStringList browserCacheNames;
    std::vector<SafeApp> safeApps;
    std::vector<CachePathRule> cacheRules;

    bool operator==(const JunkRules&) const = default;

    static JunkRules empty() { return {}; }

    // Whether the pack may be stored or used as an override.
    bool isValid() const;
    // A name prefix that ends at a word boundary (".", "-", "_", a blank, or the end).
    static bool matchesName(const QString& name, const QString& prefix);
    const CachePathRule* matchedRule(const QString& appCacheName) const;
    std::optional<Safety> matchedSafety(const QString& appCacheName) const;

    static std::optional<JunkRules> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    static std::optional<JunkRules> decode(const QByteArray& bytes);
};

// The pack with the version it was published under.
struct PersistedRules {
    qint64 version = 0;
    JunkRules rules;

    bool operator==(const PersistedRules&) const = default;

    static std::optional<PersistedRules> decode(const QByteArray& bytes);
    QByteArray encode() const;
};

namespace JunkRulesStore {
inline constexpr const char* packName = "junk-rules";
inline constexpr qint64 builtInVersion = 5;
inline constexpr qint64 minimumOverrideVersion = 6;

bool isUsableOverride(const PersistedRules& persisted);
// Read afresh on every call: the usable override or backup, else the bundle's pack (version 5).
PersistedRules current();
}  // namespace JunkRulesStore

}  // namespace hl
