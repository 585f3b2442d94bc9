/*
 * Checks how granted folders become scan roots, and how paths are tested for containment. One
 * table sends each set of granted folders through the duplicate routing and through ScanRules, and
 * expects both ways to agree on the duplicate roots. The folders are real directories in a fixture
 * home, since the result depends on which content folders exist. A second table feeds plain path
 * strings to the two containment tests.
 */
#include "features/largefiles/ScanRootRouting.h"
#include "features/largefiles/ScanRules.h"

#include "TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace hl;

namespace {

// Puts expected roots in the order the routing gives them, shortest path first. The sort is
// stable, so equal lengths keep their given order, as Documents and Downloads do with nine letters
// each. The temporary folder's path may be shorter or longer than the home's, so its place can't
// be written down in advance.
QStringList byLength(QStringList paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    return paths;
}

}  // namespace

// Every routing case over one home whose content folders exist (Movies removed where asked).
TEST(ScanRootRouting, DuplicateAndLargeFileRootsFromGrantedFolders)
{
    test::TestHome home;
    for (const QString& name : ScanRootRouting::contentFolderNames)
        home.mkdir(name);
    home.mkdir(QStringLiteral("Documents/inner"));
    home.mkdir(QStringLiteral("project"));
    home.mkdir(QStringLiteral("Library/Caches"));
    QTemporaryDir elsewhere;  // stands for a folder on another volume
    const QString h = home.path();
    const QString parentOfHome = QFileInfo(h).absolutePath();
    auto at = [&](const QString& rel) { return h + u'/' + rel; };
    const QStringList sixByLength{at("Music"), at("Movies"), at("Desktop"), at("Pictures"), at("Documents"), at("Downloads")};

    struct Case {
        const char* name;
        QStringList granted;
        QStringList duplicates;
        QStringList largeFiles;
    };
    const std::vector<Case> cases{
        {"home", {h}, sixByLength, {h}},
        {"folder holding the home", {parentOfHome}, sixByLength, {parentOfHome}},
        {"home and another volume", {h, elsewhere.path()}, byLength(sixByLength + QStringList{elsewhere.path()}),
         byLength({h, elsewhere.path()})},
        {"Documents and a folder in it", {at("Documents"), at("Documents/inner")}, {at("Documents")}, {at("Documents")}},
        {"a folder in Documents", {at("Documents/inner")}, {at("Documents/inner")}, {at("Documents/inner")}},
        {"Library caches", {at("Library/Caches")}, {}, {}},
        {"the Library itself, written with a trailing slash", {at("Library/")}, {}, {}},
        {"Applications utilities", {QStringLiteral("/Applications/Utilities")}, {}, {}},
        {"a project in the home", {at("project")}, {at("project")}, {at("project")}},
        {"unstandardized duplicates of one folder", {at("Documents/../Documents"), at("Documents")}, {at("Documents")}, {at("Documents")}},
        // The file-system root lies above every folder: the home's content folders stand in for
        // it, and it hides every other root of a large-file scan.
        {"the file-system root", {QStringLiteral("/")}, sixByLength, {QStringLiteral("/")}},
        {"the root and the home", {QStringLiteral("/"), h}, sixByLength, {QStringLiteral("/")}},
        {"nothing granted", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanRootRouting::duplicateScanRoots(c.granted, h), c.duplicates);
        // An empty grant goes in as nullopt and must give the same roots as leaving the argument
        // out.
        EXPECT_EQ(ScanRules().roots(ScanFeature::largeFiles, c.granted.isEmpty() ? std::nullopt : std::optional(c.granted)),
                  c.granted.isEmpty() ? ScanRules().roots(ScanFeature::largeFiles) : c.largeFiles);
        // An empty list is left out here because ScanRules then falls back to the existing content
        // folders, while duplicateScanRoots answers it with no roots.
        if (!c.granted.isEmpty()) {
            EXPECT_EQ(ScanRules().roots(ScanFeature::duplicates, c.granted), c.duplicates);
        }
    }

    // A missing content folder is never a root, even with the home granted.
    ASSERT_TRUE(QDir(at("Movies")).removeRecursively());
    QStringList five = sixByLength;
    five.removeAll(at("Movies"));
    EXPECT_EQ(ScanRootRouting::duplicateScanRoots({h}, h), five);
}

TEST(ScanRootRouting, LiesInOnlyAtAPathBoundary)
{
    struct Case {
        const char* path;
        const char* folder;
        bool liesIn;
        bool covered;
    };
    // liesIn is strict and isCoveredBy also takes the folder itself, so the two differ just where
    // path and folder are equal. /home/ab begins with the text /home/a but is no child of it, so a
    // bare prefix comparison would fail that row. The folder / already ends in a slash; appending
    // another would give // and miss /x.
    const Case cases[] = {
        {"/home/a/Documents", "/home/a", true, true},
        {"/home/a", "/home/a", false, true},
        {"/home/ab", "/home/a", false, false},
        {"/home", "/home/a", false, false},
        {"/x", "/", true, true},
        {"/", "/", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
        EXPECT_EQ(ScanRootRouting::liesIn(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.liesIn);
        EXPECT_EQ(ScanRootRouting::isCoveredBy(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.covered);
    }
}
