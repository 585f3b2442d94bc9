// The junk catalog's values: display notes, quit matching, group grades and identity.
#include "junk/JunkCatalogModel.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace hl;

namespace {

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
    const JunkEntry chrome = entry(Safety::Safe, JunkCleanupPolicy::Permanent, {QStringLiteral("com.google.Chrome")});
    struct Case {
        const char* running;
        bool quits;
    };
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
    EXPECT_FALSE(entry(Safety::Safe).requiresQuitting(QStringLiteral("com.google.Chrome")));
}

TEST(JunkCatalogModel, GroupSafetyAndCleanableEntries)
{
    JunkItem item{QStringLiteral("g"), JunkCategory::App, QStringLiteral("n"), QStringLiteral("d"), {}};
    EXPECT_EQ(item.groupSafety(), Safety::Safe);
    item.entries = {entry(Safety::Safe), entry(Safety::Caution)};
    EXPECT_EQ(item.groupSafety(), Safety::Caution);
    item.entries.append(entry(Safety::Risky));
    EXPECT_EQ(item.groupSafety(), Safety::Risky);

    item.entries = {entry(Safety::Safe, JunkCleanupPolicy::InspectOnly), entry(Safety::Safe, JunkCleanupPolicy::InspectOnly)};
    EXPECT_TRUE(item.cleanableEntries().isEmpty());
    item.entries.insert(1, entry(Safety::Caution, JunkCleanupPolicy::Trash));
    ASSERT_EQ(item.cleanableEntries().size(), 1);
    EXPECT_EQ(item.cleanableEntries().first().cleanupPolicy, JunkCleanupPolicy::Trash);
}

TEST(JunkCatalogModel, ExtensionsAreStoredLowerCase)
{
    const JunkEntry e(QStringLiteral("/a"), QStringLiteral("/a"), QStringLiteral("a"), Safety::Caution,
                      JunkCleanupPolicy::Permanent, false, std::nullopt, {},
                      QSet<QString>{QStringLiteral("CFA"), QStringLiteral("pek")}, std::nullopt, false);
    EXPECT_EQ(e.fileExtensions, (QSet<QString>{QStringLiteral("cfa"), QStringLiteral("pek")}));
    EXPECT_FALSE(entry(Safety::Safe).fileExtensions.has_value());
}

TEST(JunkCatalogModel, EqualityAndHashCoverEveryField)
{
    JunkEntry a = entry(Safety::Safe);
    JunkEntry b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.sizeBytes = 1;
    EXPECT_NE(a, b);
    b = a;
    b.tool = ToolCleanupKind::Homebrew{QStringLiteral("/bin/brew")};
    EXPECT_NE(a, b);
    JunkEntry c = b;
    EXPECT_EQ(b, c);
    EXPECT_EQ(qHash(b), qHash(c));
    c.tool = ToolCleanupKind::DockerBuildCache{QStringLiteral("/bin/brew")};
    EXPECT_NE(b, c);
    QSet<JunkEntry> set{a, b, c, a};
    EXPECT_EQ(set.size(), 3);
}

TEST(JunkCatalogModel, CategoriesByRawValue)
{
    EXPECT_EQ(JunkCategories::fromRawValue(QStringLiteral("系统垃圾")), JunkCategory::System);
    EXPECT_EQ(JunkCategories::fromRawValue(QStringLiteral("下载整理")), JunkCategory::Downloads);
    EXPECT_FALSE(JunkCategories::fromRawValue(QStringLiteral("system")).has_value());
    QStringList titles;
    for (JunkCategory c : JunkCategories::all())
        titles << JunkCategories::rawValue(c);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("系统垃圾"), QStringLiteral("应用缓存"), QStringLiteral("上网垃圾"),
                                   QStringLiteral("下载整理")}));
}
