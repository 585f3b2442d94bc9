// Junk rule pack: strict decoding, validity limits, name matching and the reader's fallbacks.
#include "RulesTestSupport.h"

#include "rules/JunkRules.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace hl;

namespace {

// Fields not set here, such as closeAppFirst and bundleIDs, keep the defaults of CachePathRule,
// and tests that need them set them on the returned copy. Prefix is the default mode, so two rules
// built with the same pattern and no mode count as duplicates.
CachePathRule rule(const QString& id, const QString& pattern, CacheRuleMatchMode mode = CacheRuleMatchMode::Prefix,
                   Safety safety = Safety::Safe)
{
    CachePathRule r;
    r.id = id;
    r.category = CacheRuleCategory::AppCache;
    r.namePattern = pattern;
    r.matchMode = mode;
    r.safety = safety;
    return r;
}

// A pack with one browser name and nothing else is enough to be valid, since a single filled
// section suffices.
JunkRules oneName() { return JunkRules{{QStringLiteral("Google")}, {}, {}}; }

// The caller picks the version freely, so the store tests can place an override exactly at the
// built-in version or a chosen step above it.
QByteArray persisted(qint64 version, const JunkRules& rules) { return PersistedRules{version, rules}.encode(); }

}  // namespace

TEST(JunkRules, DecodesDefaultsAndRejectsStrictly)
{
    // Missing sections decode to empty lists instead of failing. Decoding and validity are
    // separate checks: this same empty pack is expected to fail isValid() in the validity table.
    auto empty = JunkRules::decode("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, JunkRules::empty());

    // Leaving out aliases and safety gives an empty list and Safe. An unknown safety value is
    // different: it makes the whole decode fail, as one of the bad inputs below shows.
    auto app = JunkRules::decode(R"({"safeApps":[{"prefix":"com.example"}]})");
    ASSERT_TRUE(app);
    // This has to be an ASSERT, because the next lines index element 0 and would read past the end
    // of an empty vector.
    ASSERT_EQ(app->safeApps.size(), 1u);
    EXPECT_TRUE(app->safeApps[0].aliases.isEmpty());
    EXPECT_EQ(app->safeApps[0].safety, Safety::Safe);

    // The rule fills in note and bundleIDs too, so the round trip below also covers them.
    const char* good = R"({"cacheRules":[{"id":"a","category":"appCache","base":"userCaches","namePattern":"ab",
        "matchMode":"exact","safety":"caution","closeAppFirst":true,"note":"n","bundleIDs":["com.a.b"]}]})";
    auto decoded = JunkRules::decode(good);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->cacheRules[0].note, QStringLiteral("n"));
    // Encoding and decoding again gives the same pack.
    EXPECT_EQ(JunkRules::fromJson(decoded->toJson()), decoded);

    // In order: closeAppFirst is missing, the category has the wrong case, the safety is unknown,
    // an app has no prefix, a string stands where an array belongs, a name is a number, the root
    // is an array, and the closing brace is missing. One wrong entry is enough to reject the whole
    // pack; it is not skipped.
    const char* bad[] = {
        R"({"cacheRules":[{"id":"a","category":"appCache","base":"userCaches","namePattern":"ab","matchMode":"exact","safety":"safe"}]})",
        R"({"cacheRules":[{"id":"a","category":"AppCache","base":"userCaches","namePattern":"ab","matchMode":"exact","safety":"safe","closeAppFirst":false}]})",
        R"({"safeApps":[{"prefix":"abc","safety":"unknown"}]})",
        R"({"safeApps":[{"aliases":["x"]}]})",
        R"({"browserCacheNames":"Google"})",
        R"({"browserCacheNames":[1]})",
        R"([])",
        R"({"browserCacheNames":["a"])",
    };
    for (const char* text : bad)
        EXPECT_FALSE(JunkRules::decode(text)) << text;
}

TEST(JunkRules, ValidityTable)
{
    struct Case {
        const char* name;
        JunkRules rules;
        bool valid;
    };
    auto withRule = [](CachePathRule r) { return JunkRules{{}, {}, {r}}; };
    // Assigning the list sets the optional field even when the list is empty. The "bundleIDs
    // empty" row therefore tests a present but empty list, which is invalid, whereas the rows that
    // use rule() alone leave the field unset.
    auto withBundleIDs = [&](QStringList ids) {
        auto r = rule(QStringLiteral("r"), QStringLiteral("com.a"));
        r.bundleIDs = ids;
        return withRule(r);
    };
    // Holds com.app0 to com.app20, which is 21 ids. The first 20 are accepted and the full list is
    // rejected, so the two rows sit on either side of the limit.
    QStringList many;
    for (int i = 0; i < 21; ++i)
        many << QStringLiteral("com.app%1").arg(i);
    // Lengths count after trimming: " ab " passes as a pattern of two letters, while " a " fails
    // as an alias. A prefix needs three letters, an alias or pattern two. Duplicates are compared
    // trimmed and without case, so "Google" and " google " clash. Patterns clash only within one
    // match mode: "one" as exact and as prefix may coexist, but "one" and "ONE" both as prefix may
    // not.
    const std::vector<Case> cases = {
        {"empty", JunkRules::empty(), false},
        {"one browser name", oneName(), true},
        {"only safe apps", JunkRules{{}, {SafeApp{QStringLiteral("abc"), {}, Safety::Safe}}, {}}, true},
        {"duplicate names by case and blanks", JunkRules{{QStringLiteral("Google"), QStringLiteral(" google ")}, {}, {}}, false},
        {"blank name", JunkRules{{QStringLiteral("  ")}, {}, {}}, false},
        {"two letter prefix", JunkRules{{}, {SafeApp{QStringLiteral("ab"), {}, Safety::Safe}}, {}}, false},
        {"one letter alias in blanks", JunkRules{{}, {SafeApp{QStringLiteral("abc"), {QStringLiteral(" a ")}, Safety::Safe}}, {}}, false},
        {"two letter alias", JunkRules{{}, {SafeApp{QStringLiteral("abc"), {QStringLiteral("ab")}, Safety::Safe}}, {}}, true},
        {"duplicate prefixes", JunkRules{{}, {SafeApp{QStringLiteral("abc"), {}}, SafeApp{QStringLiteral("ABC "), {}}}, {}}, false},
        {"rule ids differ in case", JunkRules{{}, {}, {rule("a", "one"), rule(" A", "two")}}, false},
        {"same pattern exact and prefix", JunkRules{{}, {}, {rule("a", "one", CacheRuleMatchMode::Exact), rule("b", "one")}}, true},
        {"same prefix pattern in other case", JunkRules{{}, {}, {rule("a", "one"), rule("b", "ONE")}}, false},
        {"pattern ..", withRule(rule("a", "..")), false},
        {"pattern with slash", withRule(rule("a", "a/b")), false},
        {"pattern with backslash", withRule(rule("a", "a\\b")), false},
        {"one letter pattern", withRule(rule("a", "a")), false},
        {"two letters in blanks", withRule(rule("a", " ab ")), true},
        {"blank id", withRule(rule(" ", "ab")), false},
        {"bundleIDs empty", withBundleIDs({}), false},
        {"bundleIDs 20", withBundleIDs(many.mid(0, 20)), true},
        {"bundleIDs 21", withBundleIDs(many), false},
        {"bundle id without dot", withBundleIDs({QStringLiteral("comapp")}), false},
        {"bundle id leading dot", withBundleIDs({QStringLiteral(".com.app")}), false},
        {"bundle id trailing dot", withBundleIDs({QStringLiteral("com.app.")}), false},
        {"bundle id slash", withBundleIDs({QStringLiteral("com/app.x")}), false},
        {"bundle id blank", withBundleIDs({QStringLiteral("com.my app")}), false},
        {"bundle id NUL", withBundleIDs({QStringLiteral("com.app") + QChar(0) + QStringLiteral("x")}), false},
        {"pattern NUL", withRule(rule("a", QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"))), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rules.isValid(), c.valid) << c.name;
}

TEST(JunkRules, CountLimits)
{
    // The names are all distinct, so the duplicate check cannot be what fails. Name 1000 is still
    // accepted and name 1001 tips the pack over the limit.
    JunkRules names;
    for (int i = 0; i < 1000; ++i)
        names.browserCacheNames << QStringLiteral("name%1").arg(i);
    EXPECT_TRUE(names.isValid());
    names.browserCacheNames << QStringLiteral("one more");
    EXPECT_FALSE(names.isValid());

    // Ids and patterns both carry the index to stay unique. The extra rule would be fine by
    // itself, so only the count of 5001 can make the pack invalid.
    JunkRules rules;
    for (int i = 0; i < 5000; ++i)
        rules.cacheRules.push_back(rule(QString::number(i), QStringLiteral("pattern%1").arg(i)));
    EXPECT_TRUE(rules.isValid());
    rules.cacheRules.push_back(rule(QStringLiteral("x"), QStringLiteral("extra")));
    EXPECT_FALSE(rules.isValid());

    // Approaches the limit from above: 5001 apps are rejected, and dropping one gives 5000, which
    // pass.
    JunkRules apps;
    for (int i = 0; i < 5001; ++i)
        apps.safeApps.push_back(SafeApp{QStringLiteral("app%1").arg(i), {}});
    EXPECT_FALSE(apps.isValid());
    apps.safeApps.pop_back();
    EXPECT_TRUE(apps.isValid());
}

TEST(JunkRules, MatchesNameAtWordBoundary)
{
    struct Case {
        const char* name;
        const char* prefix;
        bool match;
    };
    // After the prefix the name must end or go on with a separator, here a dot, blank, hyphen or
    // underscore. "spotifyx" fails because the x continues the word. An empty prefix matches
    // nothing; otherwise one blank entry would claim all names.
    const Case cases[] = {
        {"com.spotify.client", "COM.SPOTIFY", true}, {"spotifyx", "spotify", false}, {"Spotify Cache", "spotify", true},
        {"spotify", "Spotify", true},                {"spotify-1", "spotify", true}, {"spotify_1", "spotify", true},
        {"anything", "", false},                     {"spo", "spotify", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JunkRules::matchesName(QString::fromUtf8(c.name), QString::fromUtf8(c.prefix)), c.match)
            << c.name << " / " << c.prefix;
}

TEST(JunkRules, RuleMatchingAndSafetyTieBreaks)
{
    JunkRules rules;
    // Both rules can match "com.app" itself, and the exact one is expected to win. Their safety
    // levels differ from each other and from the safe app's, so the level returned tells which
    // entry decided.
    rules.cacheRules = {rule("exact", "com.app", CacheRuleMatchMode::Exact, Safety::Risky),
                        rule("prefix", "com.app", CacheRuleMatchMode::Prefix, Safety::Caution)};
    rules.safeApps = {SafeApp{QStringLiteral("com.app"), {}, Safety::Safe},
                      SafeApp{QStringLiteral("other"), {QStringLiteral("alias")}, Safety::Caution}};

    EXPECT_EQ(rules.matchedRule(QStringLiteral("COM.APP"))->id, QStringLiteral("exact"));
    // Exact mode does not take the pattern followed by more text; prefix mode does.
    EXPECT_EQ(rules.matchedRule(QStringLiteral("com.app.helper"))->id, QStringLiteral("prefix"));
    // The 2 directly after the pattern is no word boundary, so prefix mode refuses it too, and a
    // null pointer reports that no rule matched.
    EXPECT_EQ(rules.matchedRule(QStringLiteral("com.app2")), nullptr);
    EXPECT_EQ(rules.matchedSafety(QStringLiteral("com.app")), Safety::Risky);  // rule beats safe app
    // No cache rule fits, so the safe apps are consulted, and the match comes through the alias,
    // not the prefix "other".
    EXPECT_EQ(rules.matchedSafety(QStringLiteral("alias.cache")), Safety::Caution);
    // An empty optional keeps "no entry matched" apart from a real safety level.
    EXPECT_EQ(rules.matchedSafety(QStringLiteral("unknown")), std::nullopt);
}

TEST(JunkRules, QuitBundleIDs)
{
    auto r = rule("a", "com.vendor.app");
    EXPECT_TRUE(r.quitBundleIDs().isEmpty());
    r.bundleIDs = QStringList{QStringLiteral("com.x.y")};
    EXPECT_TRUE(r.quitBundleIDs().isEmpty());  // closeAppFirst false quits nobody
    // With closeAppFirst on, an explicit list is used alone: com.vendor.app from the pattern is
    // not added to com.x.y.
    r.closeAppFirst = true;
    EXPECT_EQ(r.quitBundleIDs(), QStringList{QStringLiteral("com.x.y")});
    // Without a list the pattern itself serves as the bundle id, provided it looks like one.
    // "com.vendor.app" does, while "Vendor" has no dot and yields nothing to quit.
    r.bundleIDs.reset();
    EXPECT_EQ(r.quitBundleIDs(), QStringList{QStringLiteral("com.vendor.app")});
    r.namePattern = QStringLiteral("Vendor");
    EXPECT_TRUE(r.quitBundleIDs().isEmpty());
}

TEST(JunkRulesStore, BuiltInPackDecodesAndIsValid)
{
    const auto bytes = RuleResource::bundled(QStringLiteral("junk-rules"));
    ASSERT_TRUE(bytes);
    const auto rules = JunkRules::decode(*bytes);
    ASSERT_TRUE(rules);
    EXPECT_TRUE(rules->isValid());
    EXPECT_FALSE(rules->cacheRules.empty());
    // No override is written into this directory, so the store has only the built-in pack to
    // return.
    test::ScopedSupportDir support;
    // Whatever version the shipped pack has, without a download it is the one in use.
    EXPECT_EQ(JunkRulesStore::current().version, JunkRulesStore::builtInVersion);
    EXPECT_EQ(JunkRulesStore::current().rules, *rules);
}

TEST(JunkRulesStore, OverrideFallbacks)
{
    test::ScopedSupportDir support;
    test::ScopedBundle bundle;
    // The two packs differ in their single name, so comparing the whole result shows which source
    // was used, not just which version.
    const JunkRules builtIn{{QStringLiteral("BuiltIn")}, {}, {}};
    bundle.writeRule(QStringLiteral("junk-rules"), QJsonDocument(builtIn.toJson()).toJson());

    const JunkRules downloaded{{QStringLiteral("Downloaded")}, {}, {}};
    const qint64 v = JunkRulesStore::builtInVersion;
    // An equal version is not enough to replace the built-in pack; the override must be strictly
    // higher, as v + 1 is in the next step.
    support.write(QStringLiteral("junk-rules.json"), persisted(v, downloaded));
    EXPECT_EQ(JunkRulesStore::current(), (PersistedRules{v, builtIn}));  // not above the bundle

    support.write(QStringLiteral("junk-rules.json"), persisted(v + 1, downloaded));
    EXPECT_EQ(JunkRulesStore::current(), (PersistedRules{v + 1, downloaded}));

    // An invalid current override falls back to a valid backup.
    support.write(QStringLiteral("junk-rules.json"), persisted(v + 3, JunkRules::empty()));
    // The backup's v + 2 is below the rejected v + 3 but still above the built-in version, so it
    // can take over.
    support.write(QStringLiteral("junk-rules.previous.json"), persisted(v + 2, downloaded));
    EXPECT_EQ(JunkRulesStore::current(), (PersistedRules{v + 2, downloaded}));

    // A corrupt current file falls back too.
    support.write(QStringLiteral("junk-rules.json"), QStringLiteral("{\"version\":%1,\"rules\":").arg(v + 4).toUtf8());
    // The backup written in the step before is still in place, hence v + 2 although the cut-off
    // text names v + 4.
    EXPECT_EQ(JunkRulesStore::current().version, v + 2);
}

TEST(JunkRulesStore, BrokenBuiltInGivesEmptyPack)
{
    test::ScopedSupportDir support;
    test::ScopedBundle bundle;
    // Nothing has been written to the bundle yet, so this covers a missing resource, and the next
    // step covers one that cannot be parsed. Both give the empty pack under the built-in version,
    // so callers of current() can receive a pack that isValid() rejects.
    EXPECT_EQ(JunkRulesStore::current(), (PersistedRules{JunkRulesStore::builtInVersion, JunkRules::empty()}));
    bundle.writeRule(QStringLiteral("junk-rules"), "not json");
    EXPECT_EQ(JunkRulesStore::current(), (PersistedRules{JunkRulesStore::builtInVersion, JunkRules::empty()}));
}
