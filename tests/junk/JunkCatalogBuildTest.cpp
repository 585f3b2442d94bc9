// Building the catalog from a fixture home: group order, names, grades, policies, notes,
// authorization roots, Chrome profiles and the leftovers of developer tools and the system.
#include "junk/JunkCatalog.h"
#include "junk/JunkCatalogGroups.h"

#include "JunkTestSupport.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "TestHome.h"

#include "access/FullDiskAccess.h"
#include "core/PropertyList.h"
#include "platform/FreedesktopTrash.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace hl;

namespace {

// Runs the catalog builder over a throwaway home and compares the groups and entries it returns
// with what was laid out on disk. These rules are parsed into the Fixture, whose constructor
// writes the whole tree; a test may add files before it calls build. The lookup helpers then pick
// groups and entries out of the returned list by pointer, so that list has to stay alive while the
// pointers are used. Checks that rest on file creation times first ask whether the file system
// keeps them.
const QByteArray kRules = R"j({
  "browserCacheNames": ["com.apple.Safari", "Firefox"],
  "safeApps": [{"prefix": "com.tinyapp", "safety": "caution"}],
  "cacheRules": [
    {"id": "chrome", "category": "browserCache", "base": "userCaches", "namePattern": "com.google.Chrome",
     "matchMode": "prefix", "safety": "safe", "closeAppFirst": true},
    {"id": "fx", "category": "appCache", "base": "userCaches", "namePattern": "Firefox", "matchMode": "exact",
     "safety": "risky", "closeAppFirst": true, "bundleIDs": ["org.mozilla.firefox"], "note": "Firefox note"},
    {"id": "slack", "category": "browserCache", "base": "userCaches", "namePattern": "com.tinyspeck.slackmacgap",
     "matchMode": "exact", "safety": "caution", "closeAppFirst": true, "note": "Slack note"}
  ]
})j";

// Holds one complete home for a test, along with the rules and the clock that every build made
// through it shares. Members are initialised in the order they are declared, so the environment
// setting and the folders exist before the constructor body writes into them.
struct Fixture {
    // With this variable unset the trash falls back to .local/share below the home, which the
    // trash test checks by path. It stands first so that it is in force before the trash path is
    // asked for.
    test::ScopedEnv noDataHome{"XDG_DATA_HOME", std::nullopt};
    test::TestHome home;
    QTemporaryDir applications;
    JunkRules rules = test::rulesFromJson(kRules);
    // Far enough ahead that the fixture's fresh files count as old mail attachment copies.
    QDateTime now = QDateTime::currentDateTimeUtc().addDays(31);

    // Lays out items that should be found next to near misses that should not, so a rule that
    // grows too wide or too narrow changes some expected list.
    Fixture()
    {
        const QString h = home.path();
        // Several paths are there for one detail. "com.appleseed" has no dot after "com.apple",
        // "Profile x" has no number, "Other.XCARCHIVE" differs from its neighbours in letter case,
        // and "SomeApp/Cache" is a plain file where "SomeApp/GPUCache" is a folder.
        for (const char* p : {"Library/Caches/com.apple.Safari/a", "Library/Caches/com.apple.bird/a",
                              "Library/Caches/com.appleseed/a", "Library/Caches/Firefox/a",
                              "Library/Caches/com.google.Chrome/a", "Library/Caches/com.tinyapp.helper/a",
                              "Library/Caches/plainapp/a", "Library/Caches/.hidden/a",
                              "Library/Logs/app.log", "Library/Logs/DiagnosticReports/x.ips",
                              "Library/Application Support/CrashReporter/r",
                              "Library/Application Support/Google/Chrome/Default/Cache/f",
                              "Library/Application Support/Google/Chrome/Default/Code Cache/f",
                              "Library/Application Support/Google/Chrome/Profile 10/Code Cache/f",
                              "Library/Application Support/Google/Chrome/Profile 2/Cache/f",
                              "Library/Application Support/Google/Chrome/Profile x/Cache/f",
                              "Library/Application Support/Google/Chrome/System Profile/Cache/f",
                              "Library/Application Support/SomeApp/GPUCache/f",
                              "Library/Application Support/SomeApp/Cache",
                              "Library/Application Support/com.tinyspeck.slackmacgap/Cache/f",
                              "Library/Application Support/Adobe/Common/Media Cache Files/a.cfa",
                              "Library/Containers/com.tinyspeck.slackmacgap/Data/Library/Caches/blob",
                              "Library/Group Containers/group.bar/Library/Caches/y/f",
                              "Library/Developer/Xcode/DerivedData/App-abc/f",
                              "Library/Developer/Xcode/iOS DeviceSupport/17.0/f",
                              "Library/Developer/Xcode/Archives/2024-01-01/App 1.xcarchive/Info.plist",
                              "Library/Developer/Xcode/Archives/2024-01-01/Other.XCARCHIVE/Info.plist",
                              "Library/Developer/Xcode/Archives/2024-01-02/App 2.xcarchive/Info.plist",
                              ".npm/_cacache/index", ".gradle/caches/f", "go/pkg/mod/cache/f",
                              "elsewhere/registry-cache/f",
                              "Library/iTunes/iPhone Software Updates/iPhone_17.IPSW",
                              "Library/iTunes/iPhone Software Updates/notes.txt",
                              "Library/iTunes/iPad Software Updates/iPad.ipsw",
                              "Downloads/setup.dmg", "Downloads/src.tar.gz", "Downloads/sub/inner.zip",
                              "Desktop/Screenshot 1.png", "Desktop/holiday.png"})
            test::writeFile(h + u'/' + QString::fromUtf8(p));
        // The parent has to exist before the link on the next line can be made. The link's target
        // holds a file, so an empty folder cannot be the reason the entry is left out.
        QDir().mkpath(h + QStringLiteral("/.cargo/registry"));
        QFile::link(h + QStringLiteral("/elsewhere/registry-cache"), h + QStringLiteral("/.cargo/registry/cache"));

        const QString mail = h + QStringLiteral("/Library/Containers/com.apple.mail/Data/Library/Mail Downloads");
        // Two seconds between creation and modification still counts as unedited, while the three
        // seconds given to B2 count as an edit. The pair marks both sides of the limit.
        writeAged(mail + QStringLiteral("/A1/report.pdf"), 2);
        writeAged(mail + QStringLiteral("/B2/edited.pdf"), 3);
        // C3 holds folders but no file, for the case where there is no attachment to judge.
        QDir().mkpath(mail + QStringLiteral("/C3/only-folders/inner"));

        // Of these three only the first is expected in the catalog. The second has a fitting
        // identifier but a lower-case "install", and the third starts with "Install" but has
        // another identifier, so name and identifier must both match.
        writeApp(QStringLiteral("Install macOS Sonoma.app"), QStringLiteral("com.apple.InstallAssistant.Sonoma"));
        writeApp(QStringLiteral("install macOS Old.app"), QStringLiteral("com.apple.InstallAssistant.Old"));
        writeApp(QStringLiteral("Install Other.app"), QStringLiteral("com.example.installer"));

        const platform::FreedesktopTrash trash(h);
        // Seven days are 7 × 86,400 = 604,800 seconds. Both dates are counted back from the same
        // stored time that build passes on, so the ages don't drift while the test runs.
        writeTrashed(trash.homeTrashPath(), QStringLiteral("old.txt"), now.addSecs(-604'800));
        writeTrashed(trash.homeTrashPath(), QStringLiteral("recent.txt"), now.addSecs(-604'799));
    }

    // A file whose modification time is its creation time plus `seconds`.
    void writeAged(const QString& path, int seconds) const
    {
        // The file has to exist before its creation time can be read. That time is set by the file
        // system and cannot be chosen, so the modification time is moved relative to it instead.
        test::writeFile(path);
        struct statx sx {};
        ::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &sx);
        // Copying the nanoseconds keeps the distance at whole seconds: a file created at 100.4 s
        // with an argument of 2 is dated 102.4 s. The array holds the access time first and the
        // modification time second.
        const struct timespec times[2] = {{sx.stx_btime.tv_sec + seconds, sx.stx_btime.tv_nsec},
                                          {sx.stx_btime.tv_sec + seconds, sx.stx_btime.tv_nsec}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }

    // Writes a bundle that consists of nothing but its Info.plist, which is enough for the catalog
    // to read the identifier.
    void writeApp(const QString& name, const QString& id) const
    {
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), id}};
        test::writeFile(applications.path() + u'/' + name + QStringLiteral("/Contents/Info.plist"), PropertyList::toXml(info));
    }

    // Puts an item in the trash as two files, the content under files and its record under info,
    // joined by the shared name. The deletion date comes from the record: both contents are
    // freshly written, so by file time "recent.txt" would look as old as "old.txt".
    static void writeTrashed(const QString& trash, const QString& name, const QDateTime& when)
    {
        test::writeFile(trash + QStringLiteral("/files/") + name);
        test::writeFile(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"),
                        platform::FreedesktopTrash::infoText(QStringLiteral("/somewhere/") + name, when.toLocalTime()));
    }

    // Leaving roots unset means the whole home may be read, whereas an empty list means nothing
    // may be. Callers must not swap one for the other.
    QList<JunkItem> build(bool deep, const std::optional<QStringList>& roots = std::nullopt) const
    {
        JunkCatalog::BuildOptions options;
        // Points the search for installers at the temporary folder, so applications on the machine
        // that runs the tests cannot change the result.
        options.applicationsFolder = applications.path();
        return JunkCatalog::build(rules, deep, roots, now, home.path(), false, options);
    }
    QString path(const char* relative) const { return home.path() + u'/' + QString::fromUtf8(relative); }
};

// Returns a pointer into the caller's list, or null when the group is absent. A pointer taken from
// a temporary list may only be used within the same statement.
const JunkItem* findGroup(const QList<JunkItem>& catalog, const char* id)
{
    for (const JunkItem& item : catalog) {
        if (item.id == QLatin1String(id))
            return &item;
    }
    return nullptr;
}

// Sorts by default because entries may come in the file system's listing order. Passing false
// keeps the catalog's own order for tests that check it.
QStringList names(const JunkItem* item, bool sorted = true)
{
    QStringList result;
    // A missing group gives an empty list, so a comparison with expected names fails with a
    // readable message and no null pointer is followed.
    if (item) {
        for (const JunkEntry& e : item->entries)
            result << e.name;
    }
    if (sorted)
        result.sort();
    return result;
}

// Searches across all groups and returns the first entry with that name, or null. It suits checks
// on grade or notes, but does not show which group the entry is in.
const JunkEntry* findEntry(const QList<JunkItem>& catalog, const QString& name)
{
    for (const JunkItem& item : catalog) {
        for (const JunkEntry& e : item.entries) {
            if (e.name == name)
                return &e;
        }
    }
    return nullptr;
}

bool hasBirthTimes(const QString& folder)
{
    struct statx sx {};
    // The call can succeed without supplying a creation time, so the returned mask has to be
    // tested as well as the result code.
    return ::statx(AT_FDCWD, QFile::encodeName(folder).constData(), 0, STATX_BTIME, &sx) == 0
        && (sx.stx_mask & STATX_BTIME);
}

}  // namespace

TEST(JunkCatalogBuild, FixtureHomeYieldsGroupsInOrderWithTheirTexts)
{
    Fixture f;
    const QList<JunkItem> catalog = f.build(true);
    QStringList ids;
    for (const JunkItem& item : catalog)
        ids << item.id;
    QStringList expected{QStringLiteral("sys_cache"), QStringLiteral("app_cache"), QStringLiteral("sys_log"),
                         QStringLiteral("web_cache"), QStringLiteral("app_xcode"), QStringLiteral("app_xcode_archives"),
                         QStringLiteral("app_devtools"), QStringLiteral("sys_firmware"),
                         QStringLiteral("sys_macos_installer"), QStringLiteral("sys_trash")};
    // Without creation times no attachment can be shown to be unedited, so the group is expected
    // only where the file system keeps them. It belongs between the trash and the downloads
    // groups, hence the append in two stages.
    if (hasBirthTimes(f.home.path()))
        expected << QStringLiteral("app_mail_downloads");
    expected << QStringLiteral("downloads_installers") << QStringLiteral("downloads_archives")
             << QStringLiteral("downloads_screenshots");
    EXPECT_EQ(ids, expected);  // no simulators: no tools were consulted

    for (const JunkItem& item : catalog) {
        // The group looked up by id alone is the reference for the fixed texts, so a changed
        // wording needs no change here.
        const JunkItem fixed = JunkCatalogGroups::group(item.id);
        EXPECT_EQ(item.name, fixed.name);
        EXPECT_EQ(item.desc, fixed.desc);
        EXPECT_EQ(item.category, fixed.category);
        // A group with nothing in it is left out of the catalog altogether, which is why other
        // tests check for a null group.
        EXPECT_FALSE(item.entries.isEmpty());
        for (const JunkEntry& e : item.entries) {
            // Building lists entries without measuring them. The installer bundle holds a property
            // list with content, so a measured size could not be zero for every entry.
            EXPECT_EQ(e.sizeBytes, 0);
            // The path doubles as the identifier, so two entries with the same path would also
            // share an id.
            EXPECT_EQ(e.id, e.url);
        }
    }
    EXPECT_EQ(findGroup(catalog, "sys_trash")->name, QStringLiteral("废纸篓"));
    EXPECT_EQ(findGroup(catalog, "downloads_archives")->desc, findGroup(catalog, "downloads_screenshots")->desc);
    EXPECT_EQ(findGroup(catalog, "web_cache")->category, JunkCategory::Web);
}

TEST(JunkCatalogBuild, CachesAreClassifiedByRuleAndName)
{
    Fixture f;
    const QList<JunkItem> catalog = f.build(false);
    // The system prefix is compared without a closing dot, so "com.appleseed" lands here too. The
    // hidden folder appears in none of the cache groups.
    EXPECT_EQ(names(findGroup(catalog, "sys_cache")),
              (QStringList{QStringLiteral("com.apple.bird"), QStringLiteral("com.appleseed")}));
    EXPECT_EQ(names(findGroup(catalog, "app_cache")),
              (QStringList{QStringLiteral("Adobe/Media Cache Files"), QStringLiteral("Firefox"),
                           QStringLiteral("com.tinyapp.helper"), QStringLiteral("plainapp")}));
    // A browser rule outranks the system prefix; the browser list yields to an app rule.
    EXPECT_EQ(names(findGroup(catalog, "web_cache")),
              (QStringList{QStringLiteral("com.apple.Safari"), QStringLiteral("com.google.Chrome")}));

    // Firefox is named in the browser list, yet its own rule puts it among the app caches and also
    // supplies the grade, the note and the quit list.
    const JunkEntry* firefox = findEntry(catalog, QStringLiteral("Firefox"));
    ASSERT_TRUE(firefox);
    EXPECT_EQ(firefox->safety, Safety::Risky);
    EXPECT_EQ(firefox->note, QStringLiteral("Firefox note"));
    EXPECT_EQ(firefox->quitBundleIDs, QStringList{QStringLiteral("org.mozilla.firefox")});
    // No cache rule fits this name. The grade comes from the safeApps prefix "com.tinyapp", which
    // matches the start of "com.tinyapp.helper".
    EXPECT_EQ(findEntry(catalog, QStringLiteral("com.tinyapp.helper"))->safety, Safety::Caution);
    // An entry that no rule mentions gets the defaults: safe, with no note and no program to quit.
    const JunkEntry* plain = findEntry(catalog, QStringLiteral("plainapp"));
    EXPECT_EQ(plain->safety, Safety::Safe);
    EXPECT_FALSE(plain->note.has_value());
    EXPECT_TRUE(plain->quitBundleIDs.isEmpty());
    // The chrome rule sets closeAppFirst but lists no bundleIDs, so the identifier in its name
    // pattern is what ends up in the quit list.
    EXPECT_EQ(findEntry(catalog, QStringLiteral("com.google.Chrome"))->quitBundleIDs,
              QStringList{QStringLiteral("com.google.Chrome")});

    const JunkEntry* adobe = findEntry(catalog, QStringLiteral("Adobe/Media Cache Files"));
    EXPECT_EQ(adobe->safety, Safety::Caution);
    // The extensions are kept in lower case and without a dot. They travel with the entry, so the
    // folder is not described by its path alone.
    EXPECT_EQ(adobe->fileExtensions, (QSet<QString>{QStringLiteral("cfa"), QStringLiteral("pek")}));
    EXPECT_EQ(adobe->quitBundleIDs.size(), 4);

    // Sorting goes by character code, which places the capital D before the small a. A shallow
    // build does not list CrashReporter.
    EXPECT_EQ(names(findGroup(catalog, "sys_log")),
              (QStringList{QStringLiteral("DiagnosticReports"), QStringLiteral("app.log")}));
}

TEST(JunkCatalogBuild, DeepScanAddsNestedCachesChromeProfilesAndCrashReports)
{
    Fixture f;
    const QList<JunkItem> catalog = f.build(true);
    EXPECT_TRUE(names(findGroup(catalog, "sys_log")).contains(QStringLiteral("CrashReporter")));

    QStringList chrome;
    // Collects the names unsorted, because the order of the profiles is part of what is checked.
    for (const JunkEntry& e : findGroup(catalog, "web_cache")->entries) {
        if (e.name.startsWith(QLatin1String("Chrome/"))) {
            chrome << e.name;
            EXPECT_EQ(e.quitBundleIDs, QStringList{QStringLiteral("com.google.Chrome")});
        }
    }
    // The default profile adds no name of its own, so its folder reads "Chrome/Cache". Profiles
    // follow text order, in which "Profile 10" comes before "Profile 2" since 1 sorts before 2.
    // "Profile x" and "System Profile" are not taken as profiles.
    EXPECT_EQ(chrome, (QStringList{QStringLiteral("Chrome/Cache"), QStringLiteral("Chrome/Code Cache"),
                                   QStringLiteral("Chrome/Profile 10/Code Cache"),
                                   QStringLiteral("Chrome/Profile 2/Cache")}));

    const QStringList app = names(findGroup(catalog, "app_cache"), false);
    const qsizetype cacheAt = app.indexOf(QStringLiteral("SomeApp/Cache"));
    const qsizetype gpuAt = app.indexOf(QStringLiteral("SomeApp/GPUCache"));
    // A name that isn't found has index -1, and -1 + 1 is 0. Without this check a missing Cache
    // entry would satisfy the next comparison if GPUCache happened to be first.
    ASSERT_GE(cacheAt, 0);
    EXPECT_EQ(gpuAt, cacheAt + 1);  // the sub-folder names in their fixed order
    EXPECT_TRUE(app.contains(QStringLiteral("group.bar/y")));
    // The owner's name finds the rule whatever its category: grade, note and quit list.
    const JunkEntry* slack = findEntry(catalog, QStringLiteral("com.tinyspeck.slackmacgap/blob"));
    ASSERT_TRUE(slack);
    EXPECT_EQ(slack->safety, Safety::Caution);
    EXPECT_EQ(slack->note, QStringLiteral("Slack note"));
    EXPECT_EQ(slack->quitBundleIDs, QStringList{QStringLiteral("com.tinyspeck.slackmacgap")});
    // The same owner also has a cache under Application Support. Each place gives an entry of its
    // own, named by owner and sub-folder.
    EXPECT_TRUE(findEntry(catalog, QStringLiteral("com.tinyspeck.slackmacgap/Cache")));
}

TEST(JunkCatalogBuild, GroupContainersNeedFullDiskAccess)
{
    Fixture f;
    // Starts from the default environment and changes only the answer, so everything else about
    // the access check stays as usual.
    FullDiskAccess::Environment denied = FullDiskAccess::defaultEnvironment();
    denied.answer = false;
    const auto previous = FullDiskAccess::setEnvironmentForTesting(denied);
    const QList<JunkItem> catalog = f.build(true);
    // Put back straight after the build and before the checks, so the denial cannot reach later
    // tests in the same process.
    FullDiskAccess::setEnvironmentForTesting(previous);
    EXPECT_FALSE(findEntry(catalog, QStringLiteral("group.bar/y")));
    // Ordinary containers are still read when access is denied; just the group containers drop
    // out.
    EXPECT_TRUE(findEntry(catalog, QStringLiteral("com.tinyspeck.slackmacgap/blob")));
}

TEST(JunkCatalogBuild, DeveloperAndSystemLeftovers)
{
    Fixture f;
    const QList<JunkItem> catalog = f.build(true);
    // Compared unsorted, so the order of the two folders is fixed as well. Archives are kept apart
    // in a group of their own.
    EXPECT_EQ(names(findGroup(catalog, "app_xcode"), false),
              (QStringList{QStringLiteral("DerivedData"), QStringLiteral("iOS DeviceSupport")}));
    const JunkItem* archives = findGroup(catalog, "app_xcode_archives");
    // Archives from both date folders are gathered into one list and lose their extension. The one
    // ending in ".XCARCHIVE" is missing because this extension is matched with its letter case.
    EXPECT_EQ(names(archives), (QStringList{QStringLiteral("App 1"), QStringLiteral("App 2")}));
    EXPECT_EQ(archives->entries.first().cleanupPolicy, JunkCleanupPolicy::Trash);
    EXPECT_TRUE(archives->entries.first().removeWholeItem);

    // The symbolic link in place of the Cargo cache is not a real folder.
    const JunkItem* devtools = findGroup(catalog, "app_devtools");
    // This order is fixed, and the index checks below rely on it: 0 is npm, 1 is Gradle and 2 is
    // Go.
    EXPECT_EQ(names(devtools, false),
              (QStringList{QStringLiteral("npm"), QStringLiteral("Gradle caches"), QStringLiteral("Go modules")}));
    EXPECT_EQ(devtools->entries[0].safety, Safety::Safe);
    EXPECT_EQ(devtools->entries[1].safety, Safety::Caution);
    // Go keeps its module cache read-only, so those files must be made writable before they can be
    // deleted. The Gradle entry does not need this.
    EXPECT_TRUE(devtools->entries[2].makesWritable);
    EXPECT_FALSE(devtools->entries[1].makesWritable);

    // Here the extension is matched in any letter case, unlike that of the archives, and the names
    // keep both spelling and extension. The text file beside them is ignored.
    EXPECT_EQ(names(findGroup(catalog, "sys_firmware")),
              (QStringList{QStringLiteral("iPad.ipsw"), QStringLiteral("iPhone_17.IPSW")}));
    const JunkItem* installers = findGroup(catalog, "sys_macos_installer");
    EXPECT_EQ(names(installers), QStringList{QStringLiteral("Install macOS Sonoma")});
    // The quit list holds the identifier read from the bundle itself, so a running installer can
    // be recognised.
    EXPECT_EQ(installers->entries.first().quitBundleIDs, QStringList{QStringLiteral("com.apple.InstallAssistant.Sonoma")});

    // Exactly seven days in the Trash is old enough; a second less is not.
    const JunkItem* trash = findGroup(catalog, "sys_trash");
    EXPECT_EQ(names(trash), QStringList{QStringLiteral("old.txt")});
    EXPECT_EQ(trash->entries.first().safety, Safety::Risky);
    EXPECT_TRUE(trash->entries.first().url.endsWith(QStringLiteral("/.local/share/Trash/files/old.txt")));

    // Comes after all checks that need no creation times, so those still run on every file system.
    if (!hasBirthTimes(f.home.path()))
        GTEST_SKIP() << "this file system keeps no creation times";
    // The entry is the folder that holds the attachment and takes that folder's name, not the
    // file's.
    EXPECT_EQ(names(findGroup(catalog, "app_mail_downloads")), QStringList{QStringLiteral("A1")});
    // Attachment copies belong to the deep scan; a shallow build leaves the group out even though
    // A1 qualifies.
    EXPECT_FALSE(findGroup(f.build(false), "app_mail_downloads"));
}

TEST(JunkCatalogBuild, AttachmentCopyRules)
{
    Fixture f;
    const QString mail = f.path("Library/Containers/com.apple.mail/Data/Library/Mail Downloads");
    if (!hasBirthTimes(mail))
        GTEST_SKIP() << "this file system keeps no creation times";
    // The minimum age is 30 × 86,400 = 2,592,000 seconds. The fixture's clock runs 31 days ahead,
    // so a file written a moment ago is old enough.
    EXPECT_TRUE(JunkCatalog::isUneditedAttachmentCopy(mail + QStringLiteral("/A1"), 2'592'000, f.now));
    EXPECT_FALSE(JunkCatalog::isUneditedAttachmentCopy(mail + QStringLiteral("/B2"), 2'592'000, f.now));
    EXPECT_FALSE(JunkCatalog::isUneditedAttachmentCopy(mail + QStringLiteral("/C3"), 2'592'000, f.now));
    // Against the real clock the same folder is only moments old, so age alone rejects it.
    EXPECT_FALSE(JunkCatalog::isUneditedAttachmentCopy(mail + QStringLiteral("/A1"), 2'592'000, QDateTime::currentDateTimeUtc()));
    // One symbolic link spoils the whole folder, although the attachment beside it is unchanged.
    // This must follow the positive check on A1, which would fail with the link in place.
    QFile::link(QStringLiteral("/etc/hostname"), mail + QStringLiteral("/A1/link"));
    EXPECT_FALSE(JunkCatalog::isUneditedAttachmentCopy(mail + QStringLiteral("/A1"), 2'592'000, f.now));

    // Modified less than a millisecond past the two-second grace: still an edit.
    const QString late = test::writeFile(mail + QStringLiteral("/D4/late.pdf"));
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(late).constData(), 0, STATX_BTIME, &sx), 0);
    // The part of the creation time that is lost when it is cut down to whole milliseconds.
    const long withinMs = sx.stx_btime.tv_nsec % 1'000'000;
    // On that last nanosecond the modification time built below would be exactly two seconds
    // later, with nothing over the limit left to detect.
    if (withinMs == 999'999)
        GTEST_SKIP() << "creation time falls on the last nanosecond of a millisecond";
    // Moves to the last nanosecond of the same millisecond, two seconds on. With a creation
    // fraction of 123,456,789 ns the remainder is 456,789 and the new fraction 123,999,999, which
    // is 543,210 ns too late. In whole milliseconds the difference would be exactly 2,000, so the
    // comparison has to use finer times.
    const struct timespec times[2] = {
        {sx.stx_btime.tv_sec + 2, sx.stx_btime.tv_nsec - withinMs + 999'999},
        {sx.stx_btime.tv_sec + 2, sx.stx_btime.tv_nsec - withinMs + 999'999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(late).constData(), times, 0), 0);
    EXPECT_FALSE(JunkCatalog::isUneditedAttachmentCopy(mail + QStringLiteral("/D4"), 2'592'000, f.now));
}

TEST(JunkCatalogBuild, DownloadsAreSortedIntoThreeGroups)
{
    Fixture f;
    const QList<JunkItem> catalog = f.build(false);
    const JunkItem* installers = findGroup(catalog, "downloads_installers");
    ASSERT_TRUE(installers);
    // The archive in Downloads/sub appears in no group, since the folder is read at its top level
    // alone.
    EXPECT_EQ(names(installers), QStringList{QStringLiteral("setup.dmg")});
    EXPECT_EQ(installers->entries.first().cleanupPolicy, JunkCleanupPolicy::Permanent);
    const JunkItem* archives = findGroup(catalog, "downloads_archives");
    EXPECT_EQ(names(archives), QStringList{QStringLiteral("src.tar.gz")});
    // Archives go to the Trash while installers are removed for good, so the two policies must not
    // be merged.
    EXPECT_EQ(archives->entries.first().cleanupPolicy, JunkCleanupPolicy::Trash);
    EXPECT_EQ(archives->entries.first().safety, Safety::Caution);
    EXPECT_TRUE(archives->entries.first().removeWholeItem);
    EXPECT_EQ(names(findGroup(catalog, "downloads_screenshots")), QStringList{QStringLiteral("Screenshot 1.png")});
}

// A home whose desktop names its folders in Chinese: installers, archives and screenshots at
// the top of 下载 and 桌面 are offered, and those in an English-named Desktop beside them; the
// English Downloads kept as a link to 下载 offers nothing twice; a root-limited build granted
// the home, or 下载 itself, offers each once; a downloads folder named outside the home is not
// looked in.
TEST(JunkCatalogBuild, DownloadSortingLooksInTheFoldersTheDesktopNames)
{
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    // With this unset, the folder names are read from .config in the temporary home and not from
    // the configuration of whoever runs the test.
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::TestHome home;
    QTemporaryDir applications;
    QTemporaryDir outside;
    const QString h = home.path();
    home.write(QStringLiteral(".config/user-dirs.dirs"),
               "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    // Each sorted group gets at least one item, plus things to pass over: a nested archive, a text
    // file, and an archive in the documents folder, which a build does not search just because the
    // desktop names it.
    for (const char* p : {"下载/setup.iso", "下载/资料.zip", "下载/sub/inner.zip", "桌面/截屏 2024.png",
                          "桌面/backup.tar.xz", "桌面/notes.txt", "Desktop/old.dmg", "文档/report.zip"})
        test::writeFile(h + u'/' + QString::fromUtf8(p));
    ASSERT_TRUE(QFile::link(h + QStringLiteral("/下载"), h + QStringLiteral("/Downloads")));
    const JunkRules rules = test::rulesFromJson(kRules);
    const auto build = [&](const std::optional<QStringList>& roots) {
        JunkCatalog::BuildOptions options;
        options.applicationsFolder = applications.path();
        return JunkCatalog::build(rules, false, roots, QDateTime::currentDateTimeUtc(), h, false, options);
    };
    // Compares names as lists, so an item offered twice would show up as a repeated name. The
    // ASSERT inside leaves just this lambda, and the later calls still run.
    const auto expectSorted = [&](const QList<JunkItem>& catalog, const char* what) {
        EXPECT_EQ(names(findGroup(catalog, "downloads_installers")), (QStringList{"old.dmg", "setup.iso"})) << what;
        EXPECT_EQ(names(findGroup(catalog, "downloads_archives")), (QStringList{"backup.tar.xz", "资料.zip"})) << what;
        EXPECT_EQ(names(findGroup(catalog, "downloads_screenshots")), QStringList{"截屏 2024.png"}) << what;
        const JunkItem* installers = findGroup(catalog, "downloads_installers");
        ASSERT_TRUE(installers) << what;
        QStringList urls;
        for (const JunkEntry& e : installers->entries)
            urls << e.url;
        urls.sort();
        // Full paths show which route was taken: the image is reported under the real folder and
        // not through the Downloads link.
        EXPECT_EQ(urls, (QStringList{h + QStringLiteral("/Desktop/old.dmg"), h + QStringLiteral("/下载/setup.iso")})) << what;
    };
    expectSorted(build(std::nullopt), "unlimited");
    expectSorted(build(QStringList{h}), "the home granted");
    // Granting one folder keeps the desktop's items out, so "old.dmg" and "backup.tar.xz"
    // disappear from the lists.
    const QList<JunkItem> onlyDownloads = build(QStringList{h + QStringLiteral("/下载")});
    EXPECT_EQ(names(findGroup(onlyDownloads, "downloads_installers")), QStringList{"setup.iso"});
    EXPECT_EQ(names(findGroup(onlyDownloads, "downloads_archives")), QStringList{"资料.zip"});

    // Named outside the home, the downloads folder is none of the home's.
    test::writeFile(outside.path() + QStringLiteral("/elsewhere.dmg"));
    home.write(QStringLiteral(".config/user-dirs.dirs"),
               "XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(outside.path()) + "\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    // The Downloads link still leads to the folder with "setup.iso", yet that file is no longer
    // offered, and neither is the image outside the home.
    EXPECT_EQ(names(findGroup(build(std::nullopt), "downloads_installers")), QStringList{"old.dmg"});
}

TEST(JunkCatalogBuild, AuthorizedRootsLimitWhatIsRead)
{
    Fixture f;
    // An empty list of roots grants nothing, and the overload without a fixture on the next line
    // must agree.
    EXPECT_TRUE(f.build(true, QStringList{}).isEmpty());
    EXPECT_TRUE(JunkCatalog::build(QStringList{}, true).isEmpty());

    QStringList ids;
    for (const JunkItem& item : f.build(true, QStringList{f.path("Library")}))
        ids << item.id;
    for (const char* id : {"sys_cache", "app_cache", "sys_log", "web_cache"})
        EXPECT_TRUE(ids.contains(QLatin1String(id))) << id;
    // These groups draw on places outside Library, such as the trash under .local, the Downloads
    // folder and the tool caches directly below the home.
    for (const char* id : {"sys_trash", "downloads_installers", "downloads_archives", "sys_macos_installer", "app_devtools"})
        EXPECT_FALSE(ids.contains(QLatin1String(id))) << id;

    // A root that is one cache child does not authorize the cache folder itself.
    const auto narrow = f.build(false, QStringList{f.path("Library/Caches/plainapp")});
    EXPECT_FALSE(findGroup(narrow, "app_cache"));
    EXPECT_FALSE(findGroup(narrow, "sys_cache"));

    // A Documents root is scanned at its top level; Downloads and Desktop are not.
    test::writeFile(f.path("Documents/old.zip"));
    // The same folder is given twice, once with a trailing slash. The single "old.zip" expected
    // below shows that the two spellings count as one root.
    const auto documents = f.build(false, QStringList{f.path("Documents"), f.path("Documents/")});
    EXPECT_EQ(names(findGroup(documents, "downloads_archives")), QStringList{QStringLiteral("old.zip")});
    EXPECT_FALSE(findGroup(documents, "downloads_installers"));

    // The home folder as root: Downloads and Desktop, each once.
    const auto whole = f.build(false, QStringList{f.home.path(), f.path("Downloads")});
    // Downloads is covered by the home and also granted by itself, but the image may be listed
    // only once.
    EXPECT_EQ(names(findGroup(whole, "downloads_installers")), QStringList{QStringLiteral("setup.dmg")});
}

TEST(JunkCatalogBuild, EstimatorDefaultEntriesAreSafeAndPermanent)
{
    Fixture f;
    // With false every entry is returned, and with true just those selected by default. Strictly
    // fewer defaults prove that the filter removes something.
    const QList<JunkEntry> all = JunkEstimator::flatten(f.build(true), false);
    const QList<JunkEntry> defaults = JunkEstimator::flatten(f.build(true), true);
    EXPECT_LT(defaults.size(), all.size());
    QStringList defaultNames;
    for (const JunkEntry& e : defaults) {
        EXPECT_EQ(e.safety, Safety::Safe);
        EXPECT_EQ(e.cleanupPolicy, JunkCleanupPolicy::Permanent);
        defaultNames << e.name;
    }
    for (const char* name : {"plainapp", "app.log", "npm", "iPad.ipsw", "com.apple.Safari", "Chrome/Cache"})
        EXPECT_TRUE(defaultNames.contains(QString::fromUtf8(name))) << name;
    // Cautious or risky grades keep several of these out, such as the Gradle caches and Firefox.
    // Each name exists in the full catalog, so its absence here comes from the filter.
    for (const char* name : {"Adobe/Media Cache Files", "Gradle caches", "DerivedData", "old.txt", "setup.dmg", "Firefox"})
        EXPECT_FALSE(defaultNames.contains(QString::fromUtf8(name))) << name;
}

// The program writes its log while a clean runs and keeps its history and settings beside it:
// none of that is ever offered, whichever way the catalog is built, nor counted in an estimate.
TEST(JunkCatalogBuild, TheProgramsOwnDataIsNeverAnEntry)
{
    Fixture f;
    for (const char* p : {"Library/Logs/Harrowlight-Ostra/diagnostics.log",
                          "Library/Logs/Harrowlight-Ostra/diagnostics.log.1",
                          "Library/Application Support/Harrowlight-Ostra/activity.sqlite",
                          "Library/Application Support/Harrowlight-Ostra/Cache/blob",
                          "Library/Application Support/Harrowlight-Ostra/GPUCache/blob",
                          // Look-alikes of other programs stay junk.
                          "Library/Logs/Harrowlight-Ostra-old/x.log",
                          "Library/Application Support/Harrowlight/Cache/blob"})
        test::writeFile(f.path(p));
    // The folders themselves are listed, since offering a parent folder would remove the log and
    // the history just as surely as offering the files.
    const QString own[] = {f.path("Library/Logs/Harrowlight-Ostra"),
                           f.path("Library/Application Support/Harrowlight-Ostra")};

    // Covers the ways into the own folders: through the home at both depths, through a granted
    // parent, and through a grant for the log folder itself.
    const struct {
        const char* name;
        bool deep;
        std::optional<QStringList> roots;
    } builds[] = {
        {"home, deep", true, std::nullopt},
        {"home, shallow", false, std::nullopt},
        {"authorized Library", true, QStringList{f.path("Library")}},
        {"authorized log folder", true, QStringList{f.path("Library/Logs")}},
    };
    for (const auto& build : builds) {
        SCOPED_TRACE(build.name);
        const QList<JunkItem> catalog = f.build(build.deep, build.roots);
        QStringList urls;
        for (const JunkItem& item : catalog)
            for (const JunkEntry& e : item.entries)
                urls << e.url;
        // Tests for the folder itself or a path below it. The added slash keeps "-old" from being
        // taken for the program's own folder, as a bare prefix test would do.
        for (const QString& folder : own)
            for (const QString& url : urls)
                EXPECT_FALSE(url == folder || url.startsWith(folder + u'/')) << url.toStdString();
        EXPECT_TRUE(urls.contains(f.path("Library/Logs/Harrowlight-Ostra-old")));
        EXPECT_TRUE(urls.contains(f.path("Library/Logs/app.log")));
        // Caches under Application Support are listed by the deep scan, so the look-alike there is
        // not expected from a shallow build or from one limited to the logs.
        if (build.deep && !build.roots) {
            EXPECT_TRUE(urls.contains(f.path("Library/Application Support/Harrowlight/Cache")));
        }
    }
    // Repeats the check on the default selection, which feeds the estimate. The slash on both
    // sides covers contents, and the ending covers the folder itself.
    for (const JunkEntry& e : JunkEstimator::flatten(f.build(true), true))
        EXPECT_FALSE(e.url.contains(QLatin1String("/Harrowlight-Ostra/")) || e.url.endsWith(QLatin1String("/Harrowlight-Ostra")))
            << e.url.toStdString();
}
