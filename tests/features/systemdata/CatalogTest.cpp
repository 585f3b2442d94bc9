// The catalog's rows for a temporary home, its photo libraries, and the narrowing to granted
// folders.
#include "features/systemdata/SystemDataCatalog.h"

#include "TestHome.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace hl;
using C = SystemDataCategory;
using P = SystemDataActionPolicy;

namespace {

// The result points into the caller's list, so that list has to outlive it and stay unchanged.
// Null means no row has the category; if several did, the first would win.
const SystemDataCandidate* rowOf(const QList<SystemDataCandidate>& rows, C category)
{
    // Iterating by reference matters here: with a copy per step, the returned address would belong
    // to a loop variable that is already gone.
    for (const SystemDataCandidate& row : rows)
        if (row.category == category)
            return &row;
    return nullptr;
}

}  // namespace

TEST(SystemDataCatalog, TenRowsInTableOrderBuiltFromTheHome)
{
    test::TestHome home;
    const QString h = home.path();
    const QList<SystemDataCandidate> rows = SystemDataCatalog::directCandidates(h, true);
    QList<C> order;
    for (const SystemDataCandidate& row : rows)
        order << row.category;
    // Compares the whole sequence at once, so a missing, extra, repeated or reordered category
    // fails here.
    EXPECT_EQ(order, (QList<C>{C::deviceBackups, C::developerData, C::virtualMachines, C::mailData, C::logsAndDiagnostics,
                               C::updateResidues, C::photosLibrary, C::messagesAttachments, C::aiModels, C::appContainers}));

    const SystemDataCandidate* dev = rowOf(rows, C::developerData);
    EXPECT_EQ(dev->policy, P::revealOnly);
    EXPECT_EQ(dev->urls.first(), h + QStringLiteral("/Library/Developer/Xcode/DerivedData"));
    // Asserted rather than expected, because the next line reads element 0 and must not run on an
    // empty list.
    ASSERT_EQ(dev->cleanupTargets.size(), 1);
    EXPECT_EQ(dev->cleanupTargets[0].url, h + QStringLiteral("/Library/Developer/Xcode/DerivedData"));
    EXPECT_EQ(rowOf(rows, C::logsAndDiagnostics)->urls,
              (QStringList{h + QStringLiteral("/Library/Logs"), QStringLiteral("/Library/Logs"), QStringLiteral("/private/var/log")}));
    EXPECT_EQ(rowOf(rows, C::aiModels)->urls.first(), h + QStringLiteral("/.cache/huggingface/hub"));
    EXPECT_EQ(rowOf(rows, C::appContainers)->largestChildrenLimit, 12);
    // Rules for the whole table: every row explains itself and is at most revealable, only
    // developer data offers a cleanup, and only app containers limit their largest children.
    for (const SystemDataCandidate& row : rows) {
        EXPECT_TRUE(row.policy == P::inspectOnly || row.policy == P::revealOnly);
        EXPECT_FALSE(row.explanation.isEmpty());
        if (row.category != C::developerData) {
            EXPECT_TRUE(row.cleanupTargets.isEmpty());
        }
        if (row.category != C::appContainers) {
            EXPECT_FALSE(row.largestChildrenLimit);
        }
    }
}

TEST(SystemDataCatalog, PhotoAndMessageRowsNeedFullDiskAccess)
{
    test::TestHome home;
    // A library exists on disk, so the empty list below comes from the missing access and not from
    // an empty home.
    home.mkdir(QStringLiteral("Pictures/Family.photoslibrary"));
    const QList<SystemDataCandidate> without = SystemDataCatalog::directCandidates(home.path(), false);
    // Without access the row stays in the table and only its locations go, which is why rowOf can
    // still find it.
    EXPECT_TRUE(rowOf(without, C::photosLibrary)->urls.isEmpty());
    EXPECT_TRUE(rowOf(without, C::messagesAttachments)->urls.isEmpty());
    const QList<SystemDataCandidate> with = SystemDataCatalog::directCandidates(home.path(), true);
    EXPECT_EQ(rowOf(with, C::messagesAttachments)->urls, QStringList{home.file(QStringLiteral("Library/Messages/Attachments"))});
}

TEST(SystemDataCatalog, PhotoLibrariesByExactExtension)
{
    test::TestHome home;
    const QString fallback = home.file(QStringLiteral("Pictures/Photos Library.photoslibrary"));
    // No Pictures folder at all: the default library.
    EXPECT_EQ(SystemDataCatalog::photosLibraries(home.path(), true), QStringList{fallback});
    // None of these three counts as a library: the first differs from the extension in case, the
    // second is hidden and the third is a plain picture. The answer is therefore still the default
    // library, just as with no Pictures folder.
    home.mkdir(QStringLiteral("Pictures/Old.PhotosLibrary"));
    home.mkdir(QStringLiteral("Pictures/.Hidden.photoslibrary"));
    home.write(QStringLiteral("Pictures/beach.jpg"));
    EXPECT_EQ(SystemDataCatalog::photosLibraries(home.path(), true), QStringList{fallback});
    // Now the default library really exists. It must be listed once, not found and then added
    // again as the fallback, and Family comes before it although it is created later.
    home.mkdir(QStringLiteral("Pictures/Photos Library.photoslibrary"));
    home.mkdir(QStringLiteral("Pictures/Family.photoslibrary"));
    EXPECT_EQ(SystemDataCatalog::photosLibraries(home.path(), true),
              (QStringList{home.file(QStringLiteral("Pictures/Family.photoslibrary")), fallback}));
    // Both libraries are still there, but without access not even the fallback path is returned.
    EXPECT_TRUE(SystemDataCatalog::photosLibraries(home.path(), false).isEmpty());
}

TEST(SystemDataCatalog, NarrowingToGrantedFolders)
{
    // Each case intersects locations with granted roots, and the deeper path of an overlapping
    // pair is the one that survives. Results follow the order of the roots, so /h/L/b stays ahead
    // of /h/L/a. Paths are normalized before comparing: /h/./L/../L/x and the root /h/L/ give
    // /h/L/x.
    struct Case {
        const char* name;
        QStringList urls, roots, expected;
    } cases[] = {
        {"a root inside a location", {"/h/Library/Containers"}, {"/h/Library/Containers/com.app"}, {"/h/Library/Containers/com.app"}},
        {"a location inside a root", {"/h/Library/Logs"}, {"/h"}, {"/h/Library/Logs"}},
        {"nothing shared", {"/Library/Logs"}, {"/h"}, {}},
        {"several roots inside one location", {"/h/L"}, {"/h/L/b", "/h/L/a"}, {"/h/L/b", "/h/L/a"}},
        {"covered twice, listed once", {"/h/L/x"}, {"/h", "/h/L"}, {"/h/L/x"}},
        {"not standardized", {"/h/./L/../L/x"}, {"/h/L/"}, {"/h/L/x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemDataCatalog::accessibleURLs(c.urls, c.roots), c.expected) << c.name;
    // Anything below a listed folder is dropped, even when it comes before its parent in the
    // input: /a covers /a/b and /a/bc. /ab stays, since it shares only leading characters with /a
    // and is not inside it.
    EXPECT_EQ(SystemDataCatalog::deduplicated({"/a/b", "/a", "/a/bc", "/ab"}), (QStringList{"/a", "/ab"}));
}

TEST(SystemDataCatalog, AuthorizedRowsAreNarrowedInspectOnlyAndWithoutCleanups)
{
    test::TestHome home;
    const QString h = home.path();
    const QString developer = h + QStringLiteral("/Library/Developer");
    // Only the developer row has locations under this root. Rows left with no location after
    // narrowing are omitted, hence exactly one row.
    const QList<SystemDataCandidate> rows = SystemDataCatalog::authorizedCandidates({developer}, {}, h, true);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].category, C::developerData);
    // The direct catalog gives this same row revealOnly and one cleanup target; going through
    // granted folders takes both away.
    EXPECT_EQ(rows[0].policy, P::inspectOnly);
    EXPECT_TRUE(rows[0].cleanupTargets.isEmpty());
    EXPECT_EQ(rows[0].urls.size(), 4);

    // The second argument holds the user's own content folders. They are not matched against the
    // table but gathered in one extra row at the end.
    const QStringList content{h + QStringLiteral("/Documents")};
    const QList<SystemDataCandidate> withContent = SystemDataCatalog::authorizedCandidates({h}, content, h, true);
    ASSERT_FALSE(withContent.isEmpty());
    EXPECT_EQ(withContent.last().category, C::authorizedFolders);
    EXPECT_EQ(withContent.last().urls, content);
    EXPECT_FALSE(withContent.last().consequence);
    // System folders outside the home are never granted through it.
    EXPECT_EQ(rowOf(withContent, C::updateResidues)->urls, QStringList{h + QStringLiteral("/Library/Caches/com.apple.SoftwareUpdate")});
    // With no granted root there are no rows at all, not even the one for content folders.
    EXPECT_TRUE(SystemDataCatalog::authorizedCandidates({}, content, h, true).isEmpty());
}
