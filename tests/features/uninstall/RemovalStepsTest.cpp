// The uninstall's single steps where they fail or are fooled: the Trash refusing the bundle, a
// bundle another program deleted just before the move, an item back in its place right after it
// was deleted or moved, and an item deleted whose path is longer than any one call may name.
#include "features/uninstall/RemovalSteps.h"

#include "LeftoverPlaces.h"
#include "MountedFolder.h"
#include "ScopedEnvironment.h"
#include "SyscallHooks.h"
#include "TestHome.h"
#include "tests/platform/ImmutableFlag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hl {
namespace {

AssociatedFile itemAt(const QString& path, std::int64_t size)
{
    AssociatedFile file;
    file.url = path;
    file.kind = AssociatedKind::caches;
    file.sizeBytes = size;
    file.attribution = ResidualAttribution::exactBundleID;
    file.dataRisk = ResidualDataRisk::recreatable;
    file.disposition = ResidualRemovalDisposition::automatic;
    return file;
}

void makeBundle(const test::TestHome& home, const QString& relative)
{
    home.write(relative + QStringLiteral("/Contents/Info.plist"),
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
               "<string>com.example.tool</string></dict></plist>");
    home.write(relative + QStringLiteral("/Contents/MacOS/tool"), QByteArray(3000, 't'));
}

}  // namespace

// The Trash strategy for the bundle: refused by the Trash, the step fails with the error's text
// and the bundle stays; deleted by another program just before the move, it is gone all the
// same, which is what the step was for.
TEST(RemovalSteps, TheTrashStrategyFailingOrForestalled)
{
    const struct {
        const char* name;
        bool refused;
    } cases[] = {{"the Trash refuses it", true}, {"another program deletes it first", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        makeBundle(home, QStringLiteral("Applications/Tool.app"));
        const QString bundle = home.file(QStringLiteral("Applications/Tool.app"));
        const QString files = home.mkdir(QStringLiteral(".local/share/Trash/files"));
        const QString info = home.mkdir(QStringLiteral(".local/share/Trash/info"));
        std::optional<test::ImmutableFlag> refusing;
        test::SyscallHooks::Scope hooks;
        if (c.refused) {
            refusing.emplace(files);
            if (!refusing->ok())
                GTEST_SKIP() << "the immutable flag is refused here (needs root on ext4/btrfs/xfs)";
        } else {
            // The hook outlives this block: it keeps its own copy of the path.
            test::SyscallHooks::beforeRename([source = QFile::encodeName(bundle), bundle](int, const char* from, int, const char*) {
                if (source == from)
                    QDir(bundle).removeRecursively();
            });
        }
        const AppUninstall::BundleStepResult result = AppUninstall::recycleAppBundle(bundle, home.path());
        if (c.refused) {
            EXPECT_FALSE(result.succeeded());
            EXPECT_EQ(result.errorDescription, QString::fromLocal8Bit(std::strerror(EPERM)));
            EXPECT_FALSE(result.helperError.has_value());
            EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/Contents/MacOS/tool")));
        } else {
            ASSERT_TRUE(result.succeeded()) << result.errorDescription.toStdString();
            EXPECT_EQ(result.outcome->kind, AppUninstall::AppBundleRemovalOutcome::Kind::movedToTrash);
            EXPECT_FALSE(QFileInfo::exists(bundle));
        }
        // Nothing in the Trash, not even the information file that claimed a name for it.
        EXPECT_TRUE(QDir(files).isEmpty()) << QDir(files).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).join(u',').toStdString();
        EXPECT_TRUE(QDir(info).isEmpty()) << QDir(info).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).join(u',').toStdString();
    }
}

// Deleted or moved, yet back in its place at once (another program recreating it): the step
// does not count it as gone.
TEST(RemovalSteps, AnItemBackInItsPlaceRightAfterwardsIsNotCountedGone)
{
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        test::TestHome home;
        home.mkdir(QStringLiteral(".local/share/Trash/files"));
        const QString item = home.file(QStringLiteral("Library/Caches/com.example.tool"));
        const auto make = [&] {
            if (folder)
                home.write(QStringLiteral("Library/Caches/com.example.tool/cache.db"), "c");
            else
                home.write(QStringLiteral("Library/Caches/com.example.tool"), "c");
        };
        const QByteArray name = QFile::encodeName(QFileInfo(item).fileName());
        const QByteArray full = QFile::encodeName(item);
        test::SyscallHooks::Scope hooks;
        // Deleted: whatever removed the item itself (by its name in its folder) is followed by
        // the item coming back.
        test::SyscallHooks::afterUnlink([&](int, const char* path, int, int result) {
            if (result == 0 && (name == path || full == path))
                make();
        });
        make();
        const AppUninstall::ResidueRemoval removed = AppUninstall::removeResidues({itemAt(item, 4096)}, home.path());
        EXPECT_EQ(removed.failed, 1);
        EXPECT_EQ(removed.freed, 0);
        EXPECT_EQ(removed.firstError, QStringLiteral("com.example.tool: 删除后仍存在。"));
        test::SyscallHooks::afterUnlink({});

        // Moved to the Trash: the move is followed by the item coming back.
        test::SyscallHooks::afterRename([&](int, const char* from, int, const char*, int result) {
            if (result == 0 && full == from)
                make();
        });
        const AppUninstall::UserDataMove moved = AppUninstall::moveUserDataToTrash({itemAt(item, 4096)});
        EXPECT_EQ(moved.failed, 1);
        EXPECT_EQ(moved.moved, 0);
        EXPECT_EQ(moved.firstError, QStringLiteral("com.example.tool: 移入废纸篓后仍存在。"));
    }
}

// Deleting for good, whatever listed an item and however it was classified (a record an older
// version stored as automatic): on a home laid out as a user's, only what lies in the Library's
// folders of apps' data or in a folder of what apps rebuild goes. The user's secrets, plain
// folders and dot-files, the desktop's own files and content folders stay, and so does what is
// only ever the user's data (profiles, dot-folders, the config and data homes' folders), which
// goes to the Trash when the user chose so.
TEST(RemovalSteps, DeletingForGoodTakesOnlyTheLibrarysAppDataAndCaches)
{
    test::TestHome home;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::layOutUsersHome(home);
    QList<AssociatedFile> files;
    std::int64_t expectedFreed = 0;
    int expectedFailed = 0;
    for (const test::LeftoverCase& c : test::leftoverCases()) {
        files.append(itemAt(home.file(QString::fromUtf8(c.relative)), 100));
        const bool goes = c.expected == test::Leftover::appData || c.expected == test::Leftover::appCache;
        if (goes)
            expectedFreed += 100;
        else
            ++expectedFailed;
    }
    const AppUninstall::ResidueRemoval removed = AppUninstall::removeResidues(files, home.path());
    for (const test::LeftoverCase& c : test::leftoverCases()) {
        const bool goes = c.expected == test::Leftover::appData || c.expected == test::Leftover::appCache;
        EXPECT_NE(QFileInfo::exists(home.file(QString::fromUtf8(c.relative))), goes) << c.relative;
    }
    EXPECT_EQ(removed.freed, expectedFreed);
    EXPECT_EQ(removed.failed, expectedFailed);
    EXPECT_EQ(removed.firstError, QStringLiteral("kwalletd: ") + QString::fromLocal8Bit(std::strerror(EPERM)));
}

// Moving to the Trash takes what may be an app's, the user's data included, and nothing that
// never is, also where a link on the way leads there: a dot-folder that is a link to the
// documents moves nothing out of them.
TEST(RemovalSteps, MovingToTheTrashTakesNothingThatIsNeverAnAppsLeftover)
{
    test::TestHome home;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::layOutUsersHome(home);
    test::makeLink(home.file(QStringLiteral("Data/Documents")), home.file(QStringLiteral(".vendor-link")));
    QList<AssociatedFile> files;
    int expectedMoved = 0;
    for (const test::LeftoverCase& c : test::leftoverCases()) {
        AssociatedFile file = itemAt(home.file(QString::fromUtf8(c.relative)), 100);
        file.dataRisk = ResidualDataRisk::userData;
        file.disposition = ResidualRemovalDisposition::askForUserData;
        files.append(file);
        expectedMoved += c.expected == test::Leftover::never ? 0 : 1;
    }
    files.append(itemAt(home.file(QStringLiteral(".vendor-link/thesis.odt")), 100));
    const AppUninstall::UserDataMove moved = AppUninstall::moveUserDataToTrash(files, home.path());
    for (const test::LeftoverCase& c : test::leftoverCases()) {
        EXPECT_EQ(QFileInfo::exists(home.file(QString::fromUtf8(c.relative))), c.expected == test::Leftover::never)
            << c.relative;
    }
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("Data/Documents/thesis.odt"))));
    EXPECT_EQ(moved.moved, expectedMoved);
    EXPECT_EQ(moved.failed, int(files.size()) - expectedMoved);
}

// A leftover that is a mount point (the user's network drive, or a bind mount of the documents
// at an app's cache folder): deleted for good or moved to the Trash, it fails with the mount's
// "busy", and every file of the mounted tree stays where it is; nothing lands in the Trash.
TEST(RemovalSteps, ALeftoverThatIsAMountPointFailsAndKeepsItsFiles)
{
    const QString busy = QString::fromLocal8Bit(std::strerror(EBUSY));
    const struct {
        const char* relative;
        bool userData;
    } rows[] = {
        {"Library/Caches/com.example.notes", false},
        {".cache/mirror", false},
        {"Library/Application Support/com.example.notes", true},
    };
    for (const test::MountKind kind : {test::MountKind::tmpfs, test::MountKind::bind}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(test::mountKindName(kind)) + " at " + row.relative);
            test::TestHome home;
            const QString trashFiles = home.mkdir(QStringLiteral(".local/share/Trash/files"));
            home.mkdir(QStringLiteral(".local/share/Trash/info"));
            const QString documents = home.mkdir(QStringLiteral("Documents"));
            const QString place = home.file(QString::fromUtf8(row.relative));
            QDir().mkpath(place);
            const int status = test::withMountedFolder(kind, place, documents, [&] {
                AssociatedFile file = itemAt(place, 100);
                if (row.userData) {
                    file.dataRisk = ResidualDataRisk::userData;
                    file.disposition = ResidualRemovalDisposition::askForUserData;
                    const AppUninstall::UserDataMove moved = AppUninstall::moveUserDataToTrash({file}, home.path());
                    if (moved.moved != 0 || moved.failed != 1)
                        return 1;
                    if (moved.firstError != QFileInfo(place).fileName() + QStringLiteral(": ") + busy)
                        return 2;
                } else {
                    const AppUninstall::ResidueRemoval removed = AppUninstall::removeResidues({file}, home.path());
                    if (removed.freed != 0 || removed.failed != 1)
                        return 3;
                    if (removed.firstError != QFileInfo(place).fileName() + QStringLiteral(": ") + busy)
                        return 4;
                }
                return QDir(trashFiles).isEmpty() ? 0 : 5;
            });
            if (status == test::mountRefused)
                GTEST_SKIP() << "mounting in a mount namespace of its own was refused here";
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(QDir(place).isEmpty());
            if (kind == test::MountKind::bind)
                EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/sub/deep")));
        }
    }
}

// Where .config and .local are links into .dotfiles, the desktop's files and the keyrings they
// hold are moved to the Trash by neither path; an app's folder there is.
TEST(RemovalSteps, MovingToTheTrashTakesNothingLinkedConfigAndDataFoldersHoldForTheUser)
{
    test::TestHome home;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::layOutLinkedDotfilesHome(home);
    QList<AssociatedFile> files;
    for (const test::LeftoverCase& c : test::linkedDotfilesCases()) {
        files.append(itemAt(home.file(QString::fromUtf8(c.relative)), 100));
        files.last().dataRisk = ResidualDataRisk::userData;
        files.last().disposition = ResidualRemovalDisposition::askForUserData;
    }
    AppUninstall::moveUserDataToTrash(files, home.path());
    for (const test::LeftoverCase& c : test::linkedDotfilesCases()) {
        EXPECT_EQ(QFileInfo::exists(home.file(QString::fromUtf8(c.relative))), c.expected == test::Leftover::never)
            << c.relative;
    }
}

// The program's settings and caches, named by its identifier, listed by another row than that
// identifier's own (a pack's, an app name's, a record of any other kind): neither deleted nor
// moved to the Trash, also where a link on the way leads to them. By the identifier's own rows,
// when a copy of the program is uninstalled, they go as any app's.
TEST(RemovalSteps, TheProgramsSettingsAndCachesGoOnlyByItsIdentifiersRows)
{
    test::TestHome home;
    home.mkdir(QStringLiteral(".local/share/Trash/files"));
    const QString settings = home.write(QStringLiteral("Library/Preferences/app.qtz.Harrowlight.plist"), "settings");
    const QString caches = home.file(QStringLiteral("Library/Caches/app.qtz.Harrowlight"));
    home.write(QStringLiteral("Library/Caches/app.qtz.Harrowlight/qtshadercache"), "cache");
    test::makeLink(home.file(QStringLiteral("Library/Preferences")), home.file(QStringLiteral(".vendor-prefs")));
    const QStringList items{settings, caches, home.file(QStringLiteral(".vendor-prefs/app.qtz.Harrowlight.plist"))};
    using A = ResidualAttribution;
    for (const A attribution : {A::exactAppName, A::vendorProductRule, A::heuristic, A::shared}) {
        SCOPED_TRACE(rawValue(attribution).toStdString());
        QList<AssociatedFile> files;
        for (const QString& item : items) {
            files.append(itemAt(item, 10));
            files.last().attribution = attribution;
        }
        EXPECT_EQ(AppUninstall::removeResidues(files, home.path()).failed, int(items.size()));
        const AppUninstall::UserDataMove moved = AppUninstall::moveUserDataToTrash(files, home.path());
        EXPECT_EQ(moved.moved, 0);
        EXPECT_EQ(moved.failed, int(items.size()));
        EXPECT_TRUE(QFileInfo::exists(settings));
        EXPECT_TRUE(QFileInfo::exists(caches));
    }
    const AppUninstall::ResidueRemoval removed = AppUninstall::removeResidues({itemAt(settings, 10), itemAt(caches, 10)}, home.path());
    EXPECT_EQ(removed.failed, 0);
    EXPECT_EQ(removed.freed, 20);
    EXPECT_FALSE(QFileInfo::exists(settings));
    EXPECT_FALSE(QFileInfo::exists(caches));
}

// An item deep below the home's caches, its path longer than the system lets one call name, is
// deleted by walking down to it; gone, it counts as gone.
TEST(RemovalSteps, AnItemBeyondTheLongestPathIsDeletedAndCountedGone)
{
    test::TestHome home;
    const QString caches = home.mkdir(QStringLiteral("Library/Caches"));
    // Folders of 200 characters, opened one below the other, until the path is past PATH_MAX.
    const std::string part(200, 'd');
    int fd = ::open(QFile::encodeName(caches).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string path = QFile::encodeName(caches).toStdString();
    while (path.size() < PATH_MAX + 100) {
        ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        path += '/' + part;
    }
    const int file = ::openat(fd, "cache.db", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "c", 1), 1);
    ::close(file);
    path += "/cache.db";
    struct stat st {};
    ASSERT_NE(::lstat(path.c_str(), &st), 0);
    ASSERT_EQ(errno, ENAMETOOLONG);

    const AppUninstall::ResidueRemoval removed =
        AppUninstall::removeResidues({itemAt(QFile::decodeName(QByteArray::fromStdString(path)), 4096)}, home.path());
    EXPECT_EQ(removed.failed, 0) << removed.firstError.value_or(QString()).toStdString();
    EXPECT_EQ(removed.freed, 4096);
    EXPECT_NE(::fstatat(fd, "cache.db", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(errno, ENOENT);
    ::close(fd);
}

}  // namespace hl
