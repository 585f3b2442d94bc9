/*
 * Pins down how scan rules are read from and written to the preferences, and what they yield for
 * each scan feature. Loading and saving go through a UserDefaults file in a temporary directory,
 * and a second store opened on the same path shows what was kept. The other tests set the fields
 * of a ScanRules directly and ask it for prefixes, names and roots. In them the custom entries
 * shape the duplicate scan and leave the large-file scan alone.
 */
#include "features/largefiles/ScanRules.h"

#include "platform/UserDefaults.h"
#include "TestHome.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hl;
using hl::platform::UserDefaults;

TEST(ScanRules, LoadTakesAWholeValidRecordOrTheDefaultsAndLeavesTheStoredValueAlone)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/prefs.plist");
    ScanRules custom;
    custom.customExcludeDirNames = {QStringLiteral("Photos Library")};
    custom.customExcludePaths = {QStringLiteral("~/Archive")};
    custom.useBuiltinDevDirs = false;

    struct Case {
        const char* name;
        QVariant stored;  // invalid: nothing stored
        ScanRules expected;
    };
    // Decoding is all or nothing: a missing switch or one member of the wrong type gives the
    // defaults, even when the others are good. An unknown member is ignored and the order of
    // members does not matter, as the last row shows.
    const std::vector<Case> cases{
        {"nothing stored", QVariant(), ScanRules::defaults()},
        {"an empty object", QByteArray("{}"), ScanRules::defaults()},
        {"no switch: the custom lists are not merged",
         QByteArray(R"({"customExcludeDirNames":["x"],"customExcludePaths":["/y"]})"), ScanRules::defaults()},
        {"not JSON", QByteArray("scan rules"), ScanRules::defaults()},
        {"an array", QByteArray("[]"), ScanRules::defaults()},
        {"switch as text", QByteArray(R"({"customExcludeDirNames":[],"customExcludePaths":[],"useBuiltinDevDirs":"false"})"),
         ScanRules::defaults()},
        {"switch as number", QByteArray(R"({"customExcludeDirNames":[],"customExcludePaths":[],"useBuiltinDevDirs":0})"),
         ScanRules::defaults()},
        {"a name that is no text", QByteArray(R"({"customExcludeDirNames":[1],"customExcludePaths":[],"useBuiltinDevDirs":false})"),
         ScanRules::defaults()},
        {"paths as one text", QByteArray(R"({"customExcludeDirNames":[],"customExcludePaths":"/y","useBuiltinDevDirs":false})"),
         ScanRules::defaults()},
        {"JSON text but stored as a string", QString::fromUtf8(custom.encode()), ScanRules::defaults()},
        {"a valid record with an extra member",
         QByteArray(R"({"useBuiltinDevDirs":false,"extra":1,"customExcludePaths":["~/Archive"],"customExcludeDirNames":["Photos Library"]})"),
         custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, so nothing stored by the row before is read again.
        QFile::remove(file);
        UserDefaults defaults(file);
        if (c.stored.isValid())
            defaults.setValue(ScanRules::defaultsKey, c.stored);
        EXPECT_EQ(ScanRules::load(defaults), c.expected);
        // Reading never rewrites a damaged value.
        UserDefaults reread(file);
        // With nothing stored both sides are invalid variants, so this also shows that falling
        // back to the defaults does not write them to the file.
        EXPECT_EQ(reread.value(ScanRules::defaultsKey), c.stored);
    }
}

TEST(ScanRules, SaveStoresJsonDataWithExactlyTheThreeMembers)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/prefs.plist"));
    ScanRules rules;
    rules.customExcludePaths = {QStringLiteral("/Volumes/Backup"), QStringLiteral("~")};
    rules.useBuiltinDevDirs = false;
    rules.save(defaults);

    UserDefaults reread(defaults.filePath());
    const QVariant stored = reread.value(ScanRules::defaultsKey);
    // The type matters: load answers the same kind of JSON stored as a string with the defaults.
    ASSERT_EQ(stored.typeId(), QMetaType::QByteArray);
    const QJsonObject object = QJsonDocument::fromJson(stored.toByteArray()).object();
    // QJsonObject gives its keys sorted, so the comparison does not depend on the order of
    // writing. customExcludeDirNames was left empty here, and its key must still be written.
    EXPECT_EQ(object.keys(), (QStringList{"customExcludeDirNames", "customExcludePaths", "useBuiltinDevDirs"}));
    EXPECT_EQ(ScanRules::load(reread), rules);
}

TEST(ScanRules, ExcludedPrefixesExpandTheTildeOnlyBeforeASlash)
{
    test::TestHome home;
    ScanRules rules;
    rules.customExcludePaths = {QStringLiteral("~"), QStringLiteral("~/Archive"), QStringLiteral("~Archive"),
                                QStringLiteral("/data/old/"), QStringLiteral("/data/old/")};
    const QString h = home.path();
    // A lone ~ becomes the home and ~/Archive a path below it, while ~Archive stays as it is. The
    // custom paths keep their order, their trailing slash and even their duplicate, and the home's
    // Library comes last.
    EXPECT_EQ(rules.excludedPathPrefixes(ScanFeature::duplicates),
              (QStringList{h, h + "/Archive", "~Archive", "/data/old/", "/data/old/", h + "/Library"}));
    EXPECT_TRUE(rules.excludedPathPrefixes(ScanFeature::largeFiles).isEmpty());
    EXPECT_EQ(ScanRules().excludedPathPrefixes(ScanFeature::duplicates), QStringList{h + "/Library"});
}

TEST(ScanRules, ExcludedNamesPerFeatureAndSwitch)
{
    ScanRules rules;
    EXPECT_EQ(rules.excludedDirNames(ScanFeature::duplicates).size(), 24);
    EXPECT_TRUE(rules.excludedDirNames(ScanFeature::duplicates).contains(QStringLiteral("node_modules")));
    EXPECT_FALSE(rules.excludedDirNames(ScanFeature::duplicates).contains(QStringLiteral("Build")));
    EXPECT_FALSE(rules.excludedDirNames(ScanFeature::duplicates).contains(QStringLiteral(".Trash")));

    rules.useBuiltinDevDirs = false;
    rules.customExcludeDirNames = {QStringLiteral("Scratch")};
    // With the switch off the set is the custom names and .Trash, which the default set above does
    // not hold.
    EXPECT_EQ(rules.excludedDirNames(ScanFeature::duplicates), (QSet<QString>{".Trash", "Scratch"}));

    // Custom names never change a large-file scan.
    EXPECT_EQ(rules.excludedDirNames(ScanFeature::largeFiles), ScanRules::builtinLargeNoiseDirs());
    EXPECT_EQ(ScanRules::builtinLargeNoiseDirs().size(), 8);
    EXPECT_TRUE(ScanRules::builtinLargeNoiseDirs().contains(QStringLiteral(".Trash")));
}

TEST(ScanRules, RootsWithoutGrantedFoldersAreTheExistingContentFolders)
{
    test::TestHome home;
    const QString h = home.path();
    ScanRules rules;
    // No content folder: nothing to walk.
    EXPECT_TRUE(rules.roots(ScanFeature::duplicates).isEmpty());
    for (const char* name : {"Pictures", "Desktop", "Music", "Documents", "Downloads"})
        home.mkdir(QString::fromUtf8(name));
    const QStringList five{h + "/Desktop", h + "/Documents", h + "/Downloads", h + "/Music", h + "/Pictures"};
    // The folders were made in another order, so the result does not follow creation. Movies was
    // not made and is left out.
    EXPECT_EQ(ScanRules::contentDirectories(), five);
    EXPECT_EQ(rules.roots(ScanFeature::duplicates), five);
    // An empty list counts as no grant, not as a grant of nothing.
    EXPECT_EQ(rules.roots(ScanFeature::duplicates, QStringList{}), five);

    // Without a grant the large-file scan takes the home as a whole. The second root joins once
    // its directory exists, although it lies inside the home.
    EXPECT_EQ(rules.roots(ScanFeature::largeFiles), QStringList{h});
    home.mkdir(QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs"));
    EXPECT_EQ(rules.roots(ScanFeature::largeFiles), (QStringList{h, h + "/Library/Mobile Documents/com~apple~CloudDocs"}));
}
