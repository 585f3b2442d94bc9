// The quick clean over a fixture: what goes, what stays because its application runs, and what
// could not be removed.
#include "features/performance/QuickClean.h"

#include "junk/JunkCatalog.h"

#include "tests/platform/ImmutableFlag.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace hl;

namespace {

JunkEntry entry(const QString& path, QStringList quitIDs = {})
{
    return JunkEntry(path, path, path.mid(path.lastIndexOf(u'/') + 1), Safety::Safe, JunkCleanupPolicy::Permanent, false,
                     std::nullopt, std::move(quitIDs), std::nullopt, std::nullopt, false);
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(QuickClean, CleansDefaultEntriesAndLeavesThoseOfRunningApplications)
{
    test::TestHome home;
    home.write(QStringLiteral("Library/Caches/org.example.plain/blob"), QByteArray(40000, 'c'));
    home.write(QStringLiteral("Library/Caches/com.example.app/blob"), QByteArray(30000, 'a'));
    home.write(QStringLiteral("Library/Caches/org.example.stuck/blob"), QByteArray(20000, 's'));
    home.mkdir(QStringLiteral("Library/Caches/org.example.empty"));
    const QString caches = home.file(QStringLiteral("Library/Caches"));
    const QList<JunkEntry> entries = {
        entry(caches + QStringLiteral("/org.example.plain")),
        // The running helper's id continues the entry's quit id after a dot.
        entry(caches + QStringLiteral("/com.example.app"), {QStringLiteral("com.example.app")}),
        entry(caches + QStringLiteral("/org.example.stuck")),
        entry(caches + QStringLiteral("/org.example.empty"), {QStringLiteral("com.example.other")}),
    };
    test::ImmutableFlag stuck(caches + QStringLiteral("/org.example.stuck/blob"));
    const std::int64_t plainBytes = JunkCatalog::size(entries[0]);
    ASSERT_GT(plainBytes, 0);

    const QuickClean::Result result =
        QuickClean::cleanEntries(entries, {QStringLiteral("com.example.app.helper"), QStringLiteral("com.example.otherwise")});
    EXPECT_GT(result.freedBytes, 30000);  // the blob; the folder itself stays
    EXPECT_LE(result.freedBytes, plainBytes);
    EXPECT_EQ(result.cleanedPaths, QStringList{caches + QStringLiteral("/org.example.plain")});
    EXPECT_EQ(result.skippedRunningCount, 1);
    EXPECT_TRUE(namesIn(caches + QStringLiteral("/org.example.plain")).isEmpty());
    EXPECT_EQ(namesIn(caches + QStringLiteral("/com.example.app")), QStringList{QStringLiteral("blob")});
    if (stuck.ok()) {
        EXPECT_EQ(result.failedCount, 1);
        EXPECT_EQ(namesIn(caches + QStringLiteral("/org.example.stuck")), QStringList{QStringLiteral("blob")});
    }
    // The entry folders themselves stay.
    EXPECT_TRUE(QDir(caches + QStringLiteral("/org.example.plain")).exists());

    // The home's own catalog once the application has quit: the rest goes, the stuck file stays.
    const QuickClean::Result again = QuickClean::clean(std::nullopt, true, {});
    EXPECT_GT(again.freedBytes, 0);
    EXPECT_TRUE(again.cleanedPaths.contains(caches + QStringLiteral("/com.example.app")));
    EXPECT_TRUE(namesIn(caches + QStringLiteral("/com.example.app")).isEmpty());
    EXPECT_EQ(again.skippedRunningCount, 0);
    if (stuck.ok()) {
        EXPECT_EQ(again.failedCount, 1);
    }
}
