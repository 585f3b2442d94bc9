// The junk catalog's values: display notes, quit matching, group grades and identity.
#include "junk/JunkCatalogModel.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

using namespace hl;

namespace {

// Builds an entry whose id, url and name are fixed, so two calls with the same arguments give
// equal entries and a test varies only the grade, the policy, the quit identifiers or the note. It
// sets no extensions and no tool.
JunkEntry entry(Safety safety, JunkCleanupPolicy policy = JunkCleanupPolicy::Permanent, QStringList quit = {},
                std::optional<QString> note = std::nullopt)
{
    return JunkEntry(QStringLiteral("/c/x"), QStringLiteral("/c/x"), QStringLiteral("x"), safety, policy, false, note,
                     quit, std::nullopt, std::nullopt, false);
}

}  // namespace

TEST(JunkCatalogModel, DisplayNote)
{
    struct Case {
        std::optional<QString> note;
        std::optional<QString> shown;
    };
    // The note is cut at the first full-width "依据：" and what is left is trimmed, so "甲 依据：乙 依据：丙"
    // gives "甲", where a cut at the last marker would keep "甲 依据：乙". If nothing is left, the
    // result is nullopt rather than an empty string. The half-width colon is no marker, so that
    // note is shown whole.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  可以删除。 依据：官方文档  "), QStringLiteral("可以删除。")},
        {QStringLiteral("依据：只有依据"), std::nullopt},
        {QStringLiteral(" \n\t "), std::nullopt},
        {QStringLiteral("\n 普通说明 \n"), QStringLiteral("普通说明")},
        {QStringLiteral("前文 依据:半角冒号"), QStringLiteral("前文 依据:半角冒号")},
        {QStringLiteral("甲 依据：乙 依据：丙"), QStringLiteral("甲")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry(Safety::Safe, JunkCleanupPolicy::Permanent, {}, c.note).displayNote(), c.shown)
            << c.note.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(JunkCatalogModel, RequiresQuittingMatchesAtDotBoundaryOnly)
{
    // The entry holds a single identifier, so each row below is decided by that one comparison.
    const JunkEntry chrome = entry(Safety::Safe, JunkCleanupPolicy::Permanent, {QStringLiteral("com.google.Chrome")});
    struct Case {
        const char* running;
        bool quits;
    };
    // A running identifier matches when it equals the stored one or continues it with a dot.
    // "com.google.ChromeCanary" shares the whole prefix, but its next character is "C", so it is
    // another application. Case counts, and neither a shorter parent such as "com.google" nor an
    // empty identifier matches.
    const Case cases[] = {
        {"com.google.Chrome", true},
        {"com.google.Chrome.helper", true},
        {"com.google.Chrome.helper.GPU", true},
        {"com.google.ChromeCanary", false},
        {"com.google.chrome", false},
        {"com.google", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chrome.requiresQuitting(QString::fromLatin1(c.running)), c.quits) << c.running;
    // With no quit identifiers in the entry there is nothing to match, so a running application
    // does not hold it up.
    EXPECT_FALSE(entry(Safety::Safe).requiresQuitting(QStringLiteral("com.google.Chrome")));
}

TEST(JunkCatalogModel, GroupSafetyAndCleanableEntries)
{
    // A group without entries grades as Safe, the value from which the entries below can only
    // raise it.
    JunkItem item{QStringLiteral("g"), JunkCategory::App, QStringLiteral("n"), QStringLiteral("d"), {}};
    EXPECT_EQ(item.groupSafety(), Safety::Safe);
    // The group takes the gravest grade among its entries: one Caution beside a Safe makes it
    // Caution, and one Risky then outweighs both.
    item.entries = {entry(Safety::Safe), entry(Safety::Caution)};
    EXPECT_EQ(item.groupSafety(), Safety::Caution);
    item.entries.append(entry(Safety::Risky));
    EXPECT_EQ(item.groupSafety(), Safety::Risky);

    // InspectOnly keeps an entry out of the cleanable list even when its grade is Safe: the policy
    // decides here, not the grade.
    item.entries = {entry(Safety::Safe, JunkCleanupPolicy::InspectOnly), entry(Safety::Safe, JunkCleanupPolicy::InspectOnly)};
    EXPECT_TRUE(item.cleanableEntries().isEmpty());
    // Placed between the two inspect-only entries, so a filter that took only the first or last
    // entry would miss it. Its Caution grade does not exclude it.
    item.entries.insert(1, entry(Safety::Caution, JunkCleanupPolicy::Trash));
    // This has to stop the test on failure, because first() may not be called on an empty list.
    ASSERT_EQ(item.cleanableEntries().size(), 1);
    EXPECT_EQ(item.cleanableEntries().first().cleanupPolicy, JunkCleanupPolicy::Trash);
}

TEST(JunkCatalogModel, ExtensionsAreStoredLowerCase)
{
    // Constructed directly because the entry() helper passes no extensions. One is upper case and
    // one already lower case.
    const JunkEntry e(QStringLiteral("/a"), QStringLiteral("/a"), QStringLiteral("a"), Safety::Caution,
                      JunkCleanupPolicy::Permanent, false, std::nullopt, {},
                      QSet<QString>{QStringLiteral("CFA"), QStringLiteral("pek")}, std::nullopt, false);
    // "CFA" reads back as "cfa" and "pek" is unchanged, so code that compares against this field
    // has to use lower-case extensions.
    EXPECT_EQ(e.fileExtensions, (QSet<QString>{QStringLiteral("cfa"), QStringLiteral("pek")}));
    // Absent extensions stay absent instead of becoming an empty set.
    EXPECT_FALSE(entry(Safety::Safe).fileExtensions.has_value());
}

// Every field, and every field of every tool, takes part in both equality and the hash: an
// entry differing in any one of them is another entry, in a set too.
TEST(JunkCatalogModel, EqualityAndHashCoverEveryField)
{
    using namespace ToolCleanupKind;
    // Every optional field starts filled, so that resetting one is a real change, and there are
    // two extensions, so that dropping one is too.
    JunkEntry base(QStringLiteral("/c/x"), QStringLiteral("/c/x"), QStringLiteral("x"), Safety::Safe,
                   JunkCleanupPolicy::Permanent, false, QStringLiteral("note"), {QStringLiteral("com.a")},
                   QSet<QString>{QStringLiteral("log"), QStringLiteral("tmp")}, ToolCleanup(Homebrew{QStringLiteral("/bin/brew")}),
                   false, 100);
    struct Change {
        const char* field;
        std::function<void(JunkEntry&)> apply;
    };
    // Each row must change one field of the base and end in a state no other row reaches, as the
    // set's final size counts them all. "tool kind, same path" keeps "/bin/brew", so only the kind
    // of tool tells it from the base. A new field in JunkEntry needs a row here.
    const Change changes[] = {
        {"id", [](JunkEntry& e) { e.id = QStringLiteral("/c/y"); }},
        {"url", [](JunkEntry& e) { e.url = QStringLiteral("/c/y"); }},
        {"name", [](JunkEntry& e) { e.name = QStringLiteral("y"); }},
        {"safety", [](JunkEntry& e) { e.safety = Safety::Caution; }},
        {"cleanup policy", [](JunkEntry& e) { e.cleanupPolicy = JunkCleanupPolicy::Trash; }},
        {"whole item", [](JunkEntry& e) { e.removeWholeItem = true; }},
        {"note", [](JunkEntry& e) { e.note = QStringLiteral("other note"); }},
        {"no note", [](JunkEntry& e) { e.note.reset(); }},
        {"quit identifiers", [](JunkEntry& e) { e.quitBundleIDs = {QStringLiteral("com.b")}; }},
        {"another quit identifier", [](JunkEntry& e) { e.quitBundleIDs << QStringLiteral("com.b"); }},
        {"extensions", [](JunkEntry& e) { e.fileExtensions = QSet<QString>{QStringLiteral("log")}; }},
        {"no extensions", [](JunkEntry& e) { e.fileExtensions.reset(); }},
        {"no tool", [](JunkEntry& e) { e.tool.reset(); }},
        {"tool path", [](JunkEntry& e) { e.tool = Homebrew{QStringLiteral("/opt/brew")}; }},
        {"tool kind, same path", [](JunkEntry& e) { e.tool = DockerBuildCache{QStringLiteral("/bin/brew")}; }},
        {"docker kinds", [](JunkEntry& e) { e.tool = DockerDanglingImages{QStringLiteral("/bin/brew")}; }},
        {"simulators", [](JunkEntry& e) { e.tool = UnavailableSimulators{QStringLiteral("/bin/brew"), {QStringLiteral("/d")}}; }},
        {"runtime", [](JunkEntry& e) { e.tool = SimulatorRuntime{QStringLiteral("/bin/brew"), QStringLiteral("r"), 1}; }},
        {"makes writable", [](JunkEntry& e) { e.makesWritable = true; }},
        {"size", [](JunkEntry& e) { e.sizeBytes = 101; }},
    };
    // Seeded with the base, so a change that equality overlooked would be dropped as a duplicate
    // and leave the set too small.
    QSet<JunkEntry> all{base};
    for (const Change& c : changes) {
        JunkEntry changed = base;
        c.apply(changed);
        EXPECT_NE(changed, base) << c.field;
        // Unequal values may share a hash in general. The test asks for more, since a field left
        // out of the hash would otherwise go unnoticed: equality alone would still keep the set
        // correct.
        EXPECT_NE(qHash(changed), qHash(base)) << c.field;
        const JunkEntry copy = changed;
        EXPECT_EQ(copy, changed) << c.field;
        EXPECT_EQ(qHash(copy), qHash(changed)) << c.field;
        all.insert(changed);
        // Inserting an equal entry must add nothing, so each row grows the set by one and not by
        // two.
        all.insert(copy);
    }
    // The 20 rows and the base make 21 entries. The cast avoids comparing a signed size with an
    // unsigned one.
    EXPECT_EQ(all.size(), qsizetype(std::size(changes)) + 1);

    // Each field of each tool, against the same tool with that one field changed.
    const std::pair<ToolCleanup, ToolCleanup> tools[] = {
        {UnavailableSimulators{QStringLiteral("/s"), {QStringLiteral("/d")}}, UnavailableSimulators{QStringLiteral("/t"), {QStringLiteral("/d")}}},
        {UnavailableSimulators{QStringLiteral("/s"), {QStringLiteral("/d")}}, UnavailableSimulators{QStringLiteral("/s"), {QStringLiteral("/e")}}},
        {SimulatorRuntime{QStringLiteral("/s"), QStringLiteral("r"), 1}, SimulatorRuntime{QStringLiteral("/t"), QStringLiteral("r"), 1}},
        {SimulatorRuntime{QStringLiteral("/s"), QStringLiteral("r"), 1}, SimulatorRuntime{QStringLiteral("/s"), QStringLiteral("q"), 1}},
        {SimulatorRuntime{QStringLiteral("/s"), QStringLiteral("r"), 1}, SimulatorRuntime{QStringLiteral("/s"), QStringLiteral("r"), 2}},
        {DockerBuildCache{QStringLiteral("/d")}, DockerBuildCache{QStringLiteral("/e")}},
        {DockerDanglingImages{QStringLiteral("/d")}, DockerDanglingImages{QStringLiteral("/e")}},
    };
    // Both entries start from the same base and differ only in the tool, so the one differing
    // member has to carry the inequality and the hash difference. The index printed on failure
    // tells which kind of tool it was.
    for (const auto& [one, other] : tools) {
        JunkEntry a = base, b = base;
        a.tool = one;
        b.tool = other;
        EXPECT_NE(a, b) << a.tool->index();
        EXPECT_NE(qHash(a), qHash(b)) << a.tool->index();
    }

    // The extensions are a set: the order they were given in makes no difference.
    JunkEntry forwards = base, backwards = base;
    // A QSet has no dependable iteration order, so a hash that folded the extensions in as they
    // are visited could differ between equal sets. The hash has to combine them in a way that
    // ignores order.
    forwards.fileExtensions = QSet<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    backwards.fileExtensions = QSet<QString>{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_EQ(forwards, backwards);
    EXPECT_EQ(qHash(forwards), qHash(backwards));
}

TEST(JunkCatalogModel, CategoriesByRawValue)
{
    // The raw values are the Chinese titles themselves, so changing a title also changes what this
    // lookup accepts. An English name such as "system" finds nothing and gives an empty optional.
    EXPECT_EQ(JunkCategories::fromRawValue(QStringLiteral("系统垃圾")), JunkCategory::System);
    EXPECT_EQ(JunkCategories::fromRawValue(QStringLiteral("下载整理")), JunkCategory::Downloads);
    EXPECT_FALSE(JunkCategories::fromRawValue(QStringLiteral("system")).has_value());
    QStringList titles;
    for (JunkCategory c : JunkCategories::all())
        titles << JunkCategories::rawValue(c);
    // List comparison respects order, so this fixes the sequence of all() as well as the four
    // titles.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("系统垃圾"), QStringLiteral("应用缓存"), QStringLiteral("上网垃圾"),
                                   QStringLiteral("下载整理")}));
}
