// Measuring and cleaning entries on a fixture: policies, the freedesktop trash, extension
// entries, write bits, links, unreadable folders, odd names and large folders.
#include "junk/JunkCatalog.h"

#include "JunkTestSupport.h"
#include "MountedFolder.h"
#include "ScopedEnvironment.h"
#include "ScopedFileLimit.h"
#include "TestHome.h"

#include "core/FileSizes.h"
#include "core/TreeWalker.h"
#include "services/TrashFailure.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <optional>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace hl;

namespace {

JunkEntry folderEntry(const QString& path, JunkCleanupPolicy policy = JunkCleanupPolicy::Permanent,
                      bool removeWholeItem = false, std::optional<QSet<QString>> extensions = std::nullopt,
                      bool makesWritable = false)
{
    return JunkEntry(path, path, path.mid(path.lastIndexOf(u'/') + 1), Safety::Safe, policy, removeWholeItem,
                     std::nullopt, {}, std::move(extensions), std::nullopt, makesWritable);
}

std::int64_t blocks(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : -1;
}

QStringList entriesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// What a desktop tool lists in the trash of a home, run in a child with that home; nothing
// when the tool cannot list it here.
std::optional<QString> desktopTrashList(const QString& home, const QString& program, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        std::printf("%s not checked: %s\n", qPrintable(program), tool.readAllStandardError().trimmed().constData());
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

struct Home {
    test::ScopedEnv noDataHome{"XDG_DATA_HOME", std::nullopt};
    test::TestHome home;
    QString path(const char* relative) const { return home.path() + u'/' + QString::fromUtf8(relative); }
};

}  // namespace

TEST(JunkCatalogClean, PermanentFolderIsEmptiedKeptAndNothingOutsideTouched)
{
    Home h;
    const QString cache = h.path("Library/Caches/app");
    test::writeFile(cache + QStringLiteral("/a.bin"), QByteArray(20000, 'a'));
    test::writeFile(cache + QStringLiteral("/.hidden"), QByteArray(9000, 'h'));
    test::writeFile(cache + QStringLiteral("/deep/er/b.bin"), QByteArray(30000, 'b'));
    const QString outside = test::writeFile(h.path("Documents/keep.txt"), QByteArray(8000, 'k'));
    const QString outsideFolder = h.path("Documents/folder");
    test::writeFile(outsideFolder + QStringLiteral("/inner.txt"));
    QFile::link(outside, cache + QStringLiteral("/link-to-file"));
    QFile::link(outsideFolder, cache + QStringLiteral("/link-to-folder"));

    const JunkEntry entry = folderEntry(cache);
    const std::int64_t before = JunkCatalog::size(entry);
    EXPECT_GE(before, 20000 + 9000 + 30000);
    TrashFailureCollector failures;
    const std::int64_t freed = JunkCatalog::clean(entry, true, failures);
    // The folder stays: what it held is what was freed.
    EXPECT_EQ(freed, before);
    EXPECT_EQ(failures.failedCount, 0);
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_TRUE(entriesOf(cache).isEmpty());
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(outsideFolder + QStringLiteral("/inner.txt")));
    // Emptied, there is nothing left to offer.
    EXPECT_EQ(JunkCatalog::size(entry), 0);
}

// What an entry measures is what cleaning it can free: an entry cleaned by emptying keeps its
// folder (and the folder's own blocks), one removed whole takes them along.
TEST(JunkCatalogClean, AFolderMeasuresWhatItsCleanFrees)
{
    Home h;
    const QString empty = h.home.mkdir(QStringLiteral("Library/Caches/empty"));
    const QString hollow = h.home.mkdir(QStringLiteral("Library/Caches/hollow/a/b"));
    h.home.mkdir(QStringLiteral("Library/Caches/hollow/c"));
    const QString full = test::writeFile(h.path("Library/Caches/full/f.bin"), QByteArray(20000, 'f'));
    const QString emptyWhole = h.home.mkdir(QStringLiteral("Library/Developer/Xcode/Archives/x/Empty.xcarchive"));
    const struct {
        const char* name;
        QString path;
        bool whole;
        std::int64_t size;
    } cases[] = {
        {"empty folder, emptied", empty, false, 0},
        {"only empty folders inside, emptied", h.path("Library/Caches/hollow"), false, 0},
        {"a file inside, emptied", h.path("Library/Caches/full"), false, blocks(full)},
        {"empty folder, removed whole", emptyWhole, true, blocks(emptyWhole)},
        {"a file inside, removed whole", h.path("Library/Caches/full"), true, blocks(full)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JunkCatalog::size(folderEntry(c.path, JunkCleanupPolicy::Permanent, c.whole)), c.size);
    }
    ASSERT_TRUE(QFileInfo(hollow).isDir());
    TrashFailureCollector failures;
    EXPECT_EQ(JunkCatalog::clean(folderEntry(h.path("Library/Caches/hollow")), true, failures), 0);
    EXPECT_TRUE(entriesOf(h.path("Library/Caches/hollow")).isEmpty());
    EXPECT_EQ(failures.failedCount, 0);
}

TEST(JunkCatalogClean, TrashPolicyAndNonPermanentCallsGoToTheFreedesktopTrash)
{
    Home h;
    const QString archive = test::writeFile(h.path("Downloads/old.zip"), QByteArray(12000, 'z'));
    const QString installer = test::writeFile(h.path("Downloads/setup.dmg"), QByteArray(12000, 'd'));
    TrashFailureCollector failures;
    // A trash entry goes to the Trash even when the caller asks for permanent removal...
    EXPECT_GT(JunkCatalog::clean(folderEntry(archive, JunkCleanupPolicy::Trash, true), true, failures), 0);
    // ...and a permanent entry goes there when the caller does not.
    EXPECT_GT(JunkCatalog::clean(folderEntry(installer, JunkCleanupPolicy::Permanent, true), false, failures), 0);
    EXPECT_EQ(failures.failedCount, 0);
    EXPECT_FALSE(test::pathExists(archive));
    EXPECT_FALSE(test::pathExists(installer));
    const QString trash = h.path(".local/share/Trash");
    EXPECT_TRUE(test::pathExists(trash + QStringLiteral("/files/old.zip")));
    EXPECT_TRUE(test::pathExists(trash + QStringLiteral("/info/old.zip.trashinfo")));
    // trash-cli reads the freedesktop layout itself; gio needs the GVfs daemon for trash://.
    const auto listed = desktopTrashList(h.home.path(), QStringLiteral("trash-list"), {});
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->contains(u' ' + archive + u'\n')) << listed->toStdString();
    EXPECT_TRUE(listed->contains(u' ' + installer + u'\n')) << listed->toStdString();
    if (const auto gio = desktopTrashList(h.home.path(), QStringLiteral("gio"), {QStringLiteral("trash"), QStringLiteral("--list")})) {
        EXPECT_TRUE(gio->contains(QStringLiteral("old.zip"))) << gio->toStdString();
    }
}

TEST(JunkCatalogClean, WholeItemRemovalAndInspectOnly)
{
    Home h;
    const QString folder = h.path("Library/Developer/Xcode/Archives/x/App.xcarchive");
    test::writeFile(folder + QStringLiteral("/Info.plist"));
    TrashFailureCollector failures;
    EXPECT_EQ(JunkCatalog::clean(folderEntry(folder, JunkCleanupPolicy::InspectOnly, true), true, failures), 0);
    EXPECT_TRUE(test::pathExists(folder + QStringLiteral("/Info.plist")));
    EXPECT_GT(JunkCatalog::clean(folderEntry(folder, JunkCleanupPolicy::Permanent, true), true, failures), 0);
    EXPECT_FALSE(test::pathExists(folder));
    EXPECT_TRUE(test::pathExists(h.path("Library/Developer/Xcode/Archives/x")));
    EXPECT_EQ(failures.failedCount, 0);
}

TEST(JunkCatalogClean, LocationThatNoLongerExistsIsAlreadyClean)
{
    Home h;
    TrashFailureCollector failures;
    for (const bool whole : {false, true}) {
        for (const bool permanent : {false, true}) {
            const JunkEntry gone = folderEntry(h.path("Library/Caches/gone"), JunkCleanupPolicy::Permanent, whole);
            EXPECT_EQ(JunkCatalog::size(gone), 0);
            EXPECT_EQ(JunkCatalog::clean(gone, permanent, failures), 0);
        }
    }
    const JunkEntry underFile = folderEntry(test::writeFile(h.path("plain")) + QStringLiteral("/below"));
    EXPECT_EQ(JunkCatalog::clean(underFile, true, failures), 0);
    EXPECT_EQ(failures.failedCount, 0);
}

TEST(JunkCatalogClean, TrashRefusingTheMoveIsAFailureNotAnAbsentItem)
{
    // The home trash's "files" is a plain file or a link, so the trash refuses every move
    // with ENOTDIR. That error is the move's, not the item's: the items are still there.
    for (const bool filesIsLink : {false, true}) {
        SCOPED_TRACE(filesIsLink ? "files is a link" : "files is a plain file");
        Home h;
        const QString trash = h.path(".local/share/Trash");
        QDir().mkpath(trash + QStringLiteral("/info"));
        if (filesIsLink) {
            QDir().mkpath(h.path("elsewhere"));
            ASSERT_TRUE(QFile::link(h.path("elsewhere"), trash + QStringLiteral("/files")));
        } else {
            test::writeFile(trash + QStringLiteral("/files"), "not a folder");
        }
        const QString archive = test::writeFile(h.path("Downloads/old.zip"), QByteArray(12000, 'z'));
        const QString bundle = h.path("Library/Developer/Xcode/Archives/App.xcarchive");
        test::writeFile(bundle + QStringLiteral("/Info.plist"));
        const QString media = h.path("Library/Application Support/Adobe/Common/Media Cache Files");
        const QString cfa = test::writeFile(media + QStringLiteral("/a.cfa"), QByteArray(10000, 'a'));

        TrashFailureCollector failures;
        EXPECT_EQ(JunkCatalog::clean(folderEntry(archive, JunkCleanupPolicy::Trash, true), true, failures), 0);
        EXPECT_EQ(failures.failedCount, 1);
        EXPECT_EQ(JunkCatalog::clean(folderEntry(bundle, JunkCleanupPolicy::Permanent, true), false, failures), 0);
        EXPECT_EQ(failures.failedCount, 2);
        EXPECT_EQ(JunkCatalog::clean(folderEntry(media, JunkCleanupPolicy::Trash, true, QSet<QString>{QStringLiteral("cfa")}),
                                     true, failures),
                  0);
        EXPECT_EQ(failures.failedCount, 3);
        EXPECT_FALSE(failures.permissionDenied);
        ASSERT_TRUE(failures.firstMessage.has_value());
        EXPECT_TRUE(failures.firstMessage->startsWith(QStringLiteral("old.zip: "))) << failures.firstMessage->toStdString();
        EXPECT_TRUE(test::pathExists(archive));
        EXPECT_TRUE(test::pathExists(bundle + QStringLiteral("/Info.plist")));
        EXPECT_TRUE(test::pathExists(cfa));
    }
}

TEST(JunkCatalogClean, ExtensionEntryRemovesOnlyItsFiles)
{
    Home h;
    const QString media = h.path("Library/Application Support/Adobe/Common/Media Cache Files");
    test::writeFile(media + QStringLiteral("/a.cfa"), QByteArray(10000, 'a'));
    test::writeFile(media + QStringLiteral("/B.PEK"), QByteArray(10000, 'b'));
    test::writeFile(media + QStringLiteral("/sub/deeper/c.cfa"), QByteArray(10000, 'c'));
    test::writeFile(media + QStringLiteral("/keep.txt"));
    test::writeFile(media + QStringLiteral("/noext"));
    QDir().mkpath(media + QStringLiteral("/folder.cfa"));
    const QString outside = test::writeFile(h.path("outside.cfa"));
    QFile::link(outside, media + QStringLiteral("/link.cfa"));

    const JunkEntry entry = folderEntry(media, JunkCleanupPolicy::Permanent, true,
                                        QSet<QString>{QStringLiteral("CFA"), QStringLiteral("pek")});
    const QList<JunkCatalog::MatchedFile> matched = JunkCatalog::matchingFiles(media, *entry.fileExtensions);
    EXPECT_EQ(matched.size(), 3);
    const std::int64_t size = JunkCatalog::size(entry);
    EXPECT_EQ(size, blocks(media + QStringLiteral("/a.cfa")) + blocks(media + QStringLiteral("/B.PEK"))
                        + blocks(media + QStringLiteral("/sub/deeper/c.cfa")));
    TrashFailureCollector failures;
    EXPECT_EQ(JunkCatalog::clean(entry, true, failures), size);
    EXPECT_EQ(failures.failedCount, 0);
    EXPECT_EQ(entriesOf(media), (QStringList{QStringLiteral("folder.cfa"), QStringLiteral("keep.txt"),
                                             QStringLiteral("link.cfa"), QStringLiteral("noext"), QStringLiteral("sub")}));
    EXPECT_TRUE(QFile::exists(media + QStringLiteral("/sub/deeper")));
    EXPECT_TRUE(QFile::exists(outside));
    // Only the empty extension matches a file without one.
    EXPECT_EQ(JunkCatalog::matchingFiles(media, {QString()}).size(), 1);
}

TEST(JunkCatalogClean, RestoreOwnerWriteReachesEverySubfolderButNotTheFolder)
{
    QTemporaryDir dir;
    const QString mod = dir.path() + QStringLiteral("/mod");
    test::writeFile(mod + QStringLiteral("/golang.org/x@v1/a/f.go"));
    const QString outsideFolder = dir.path() + QStringLiteral("/outside");
    QDir().mkpath(outsideFolder);
    QFile::link(outsideFolder, mod + QStringLiteral("/linked"));
    for (const QString& p : {mod + QStringLiteral("/golang.org/x@v1/a"), mod + QStringLiteral("/golang.org/x@v1"),
                             mod + QStringLiteral("/golang.org"), outsideFolder, mod})
        ::chmod(QFile::encodeName(p).constData(), 0555);
    JunkCatalog::restoreOwnerWrite(mod);
    auto mode = [](const QString& p) {
        struct stat st {};
        ::lstat(QFile::encodeName(p).constData(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(mod + QStringLiteral("/golang.org")), 0755u);
    EXPECT_EQ(mode(mod + QStringLiteral("/golang.org/x@v1/a")), 0755u);
    EXPECT_EQ(mode(mod), 0555u);
    EXPECT_EQ(mode(outsideFolder), 0555u);
    ::chmod(QFile::encodeName(mod).constData(), 0755);
}

TEST(JunkCatalogClean, GoModuleCacheIsEmptiedByAnUnprivilegedOwner)
{
    // As root permission bits stop nothing, so the owner is an unprivileged user.
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString mod = dir.path() + QStringLiteral("/go/pkg/mod");
    test::writeFile(mod + QStringLiteral("/golang.org/x@v1/a/f.go"));
    test::writeFile(mod + QStringLiteral("/cache/download/x.zip"));
    for (const QString& p : {mod + QStringLiteral("/golang.org/x@v1/a"), mod + QStringLiteral("/golang.org/x@v1")})
        ::chmod(QFile::encodeName(p).constData(), 0555);
    test::chownTree(dir.path() + QStringLiteral("/go"), 65534, 65534);
    const JunkEntry entry = folderEntry(mod, JunkCleanupPolicy::Permanent, false, std::nullopt, true);
    const int code = test::runAsNobody([&] {
        TrashFailureCollector failures;
        const std::int64_t freed = JunkCatalog::clean(entry, true, failures);
        return failures.failedCount == 0 && freed > 0 ? 0 : 1;
    });
    if (code == -1)
        GTEST_SKIP() << "needs root to act as an unprivileged owner";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFileInfo(mod).isDir());
    EXPECT_TRUE(entriesOf(mod).isEmpty());
}

TEST(JunkCatalogClean, UnreadableFoldersGivePartialResultsAndCountedFailures)
{
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString cache = dir.path() + QStringLiteral("/cache");
    test::writeFile(cache + QStringLiteral("/open/a.bin"), QByteArray(40000, 'a'));
    test::writeFile(cache + QStringLiteral("/locked/secret.bin"), QByteArray(40000, 's'));
    test::chownTree(cache, 65534, 65534);
    // A root-owned folder the unprivileged user can neither read nor empty.
    ::lchown(QFile::encodeName(cache + QStringLiteral("/locked")).constData(), 0, 0);
    ::lchown(QFile::encodeName(cache + QStringLiteral("/locked/secret.bin")).constData(), 0, 0);
    ::chmod(QFile::encodeName(cache + QStringLiteral("/locked")).constData(), 0700);
    const std::int64_t openBytes = blocks(cache + QStringLiteral("/open/a.bin"));

    const JunkEntry entry = folderEntry(cache);
    const int code = test::runAsNobody([&] {
        if (JunkCatalog::size(entry) != openBytes)
            return 1;
        TrashFailureCollector failures;
        const std::int64_t freed = JunkCatalog::clean(entry, true, failures);
        if (freed != openBytes)
            return 2;
        if (failures.failedCount != 1 || !failures.permissionDenied || failures.permissionFailedCount != 1)
            return 3;
        return 0;
    });
    if (code == -1)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(test::pathExists(cache + QStringLiteral("/open")));
    EXPECT_TRUE(test::pathExists(cache + QStringLiteral("/locked/secret.bin")));
}

TEST(JunkCatalogClean, OddNamesAreMeasuredAndRemoved)
{
    Home h;
    const QString cache = h.path("Library/Caches/odd");
    test::writeFile(cache + QStringLiteral("/line\nbreak"), QByteArray(10000, 'n'));
    QDir().mkpath(cache + QStringLiteral("/sub"));
    const QByteArray nested = QFile::encodeName(cache) + "/sub/bad\xff\xfe" + "name";
    const QByteArray top = QFile::encodeName(cache) + "/top\xff";
    // Names that are not UTF-8, below the folder and at its top level.
    for (const QByteArray& invalid : {nested, top}) {
        const int fd = ::open(invalid.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray data(10000, 'i');
        ASSERT_EQ(::write(fd, data.constData(), data.size()), data.size());
        ::close(fd);
    }
    const JunkEntry entry = folderEntry(cache);
    EXPECT_GE(JunkCatalog::size(entry), 30000);
    const std::int64_t before = JunkCatalog::size(entry);
    TrashFailureCollector failures;
    const std::int64_t freed = JunkCatalog::clean(entry, true, failures);
    EXPECT_FALSE(test::pathExists(cache + QStringLiteral("/line\nbreak")));
    EXPECT_FALSE(test::pathExists(cache + QStringLiteral("/sub")));
    // A top-level name that is not text goes like any other when deleted for good.
    EXPECT_EQ(failures.failedCount, 0);
    struct stat st {};
    EXPECT_NE(::lstat(top.constData(), &st), 0);
    EXPECT_EQ(freed, before);
    EXPECT_EQ(JunkCatalog::size(entry), 0);
}

TEST(JunkCatalogClean, SymlinkLoopsEndAndRemoveOnlyTheLinks)
{
    Home h;
    const QString cache = h.path("Library/Caches/loopy");
    test::writeFile(cache + QStringLiteral("/real.bin"), QByteArray(10000, 'r'));
    QFile::link(cache, cache + QStringLiteral("/self"));
    QFile::link(cache + QStringLiteral("/b"), cache + QStringLiteral("/a"));
    QFile::link(cache + QStringLiteral("/a"), cache + QStringLiteral("/b"));
    const JunkEntry entry = folderEntry(cache);
    EXPECT_EQ(JunkCatalog::size(entry), blocks(cache + QStringLiteral("/real.bin")));
    EXPECT_TRUE(JunkCatalog::matchingFiles(cache, {QStringLiteral("bin")}).size() == 1);
    TrashFailureCollector failures;
    JunkCatalog::clean(entry, true, failures);
    EXPECT_EQ(failures.failedCount, 0);
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_TRUE(entriesOf(cache).isEmpty());
    // An entry that is itself a link is removed as a link, never through it.
    const QString target = h.path("Library/Caches/target");
    test::writeFile(target + QStringLiteral("/keep"));
    QFile::link(target, h.path("Library/Caches/alias"));
    const JunkEntry alias = folderEntry(h.path("Library/Caches/alias"));
    EXPECT_EQ(JunkCatalog::size(alias), blocks(h.path("Library/Caches/alias")));
    JunkCatalog::clean(alias, true, failures);
    EXPECT_FALSE(test::pathExists(h.path("Library/Caches/alias")));
    EXPECT_TRUE(test::pathExists(target + QStringLiteral("/keep")));
}

// An entry below a folder that is a link (a vendor's cache folder pointing at the documents) is
// not deleted through it: a failure, and the documents intact.
TEST(JunkCatalogClean, ALinkedFolderOnTheWayRemovesNothing)
{
    Home h;
    const QString thesis = test::writeFile(h.path("Documents/Word 2019 Thesis.docx"), QByteArray(4000, 't'));
    test::writeFile(h.path("Documents/Drafts/one.docx"));
    QDir().mkpath(h.path("Library/Caches"));
    ASSERT_TRUE(QFile::link(h.path("Documents"), h.path("Library/Caches/Microsoft")));
    TrashFailureCollector failures;
    for (const char* below : {"Library/Caches/Microsoft/Word 2019 Thesis.docx", "Library/Caches/Microsoft/Drafts"}) {
        const JunkEntry entry = folderEntry(h.path(below), JunkCleanupPolicy::Permanent, true);
        EXPECT_EQ(JunkCatalog::clean(entry, true, failures), 0) << below;
    }
    EXPECT_EQ(failures.failedCount, 2);
    EXPECT_TRUE(test::pathExists(thesis));
    EXPECT_TRUE(test::pathExists(h.path("Documents/Drafts/one.docx")));
}

// A cache folder that is a mount point (a bind mount of the documents, a network drive): under
// every policy that would empty it, take it whole or take its matching files, it fails as one
// item with the mount's "busy", frees nothing, and every file of the mounted tree stays; nothing
// lands in the Trash. Emptying the folder directly is refused the same way.
TEST(JunkCatalogClean, ACacheThatIsAMountPointFailsAndKeepsItsFiles)
{
    const QString busy = QStringLiteral("com.example.notes: ") + QString::fromLocal8Bit(std::strerror(EBUSY));
    using P = JunkCleanupPolicy;
    const struct {
        const char* name;
        P policy;
        bool whole;
        std::optional<QSet<QString>> extensions;
        bool makesWritable;
        bool emptiedDirectly;
    } rows[] = {
        {"emptied for good", P::Permanent, false, std::nullopt, false, false},
        {"emptied to the Trash", P::Trash, false, std::nullopt, false, false},
        {"emptied making folders writable", P::Permanent, false, std::nullopt, true, false},
        {"taken whole for good", P::Permanent, true, std::nullopt, false, false},
        {"taken whole to the Trash", P::Trash, true, std::nullopt, false, false},
        // The mounted files have no extension, which only the empty one matches.
        {"its matching files", P::Permanent, true, QSet<QString>{QString()}, false, false},
        {"its folder emptied directly for good", P::Permanent, false, std::nullopt, false, true},
        {"its folder emptied directly to the Trash", P::Trash, false, std::nullopt, false, true},
    };
    for (const test::MountKind kind : {test::MountKind::tmpfs, test::MountKind::bind}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(test::mountKindName(kind)) + ", " + row.name);
            Home h;
            const QString trashFiles = h.home.mkdir(QStringLiteral(".local/share/Trash/files"));
            h.home.mkdir(QStringLiteral(".local/share/Trash/info"));
            const QString documents = h.home.mkdir(QStringLiteral("Documents"));
            const QString cache = h.path("Library/Caches/com.example.notes");
            QDir().mkpath(cache);
            const int status = test::withMountedFolder(kind, cache, documents, [&] {
                // A read-only folder of the mounted tree is not made writable either.
                const QByteArray sub = QFile::encodeName(cache + QStringLiteral("/sub"));
                if (row.makesWritable && ::chmod(sub.constData(), 0555) != 0)
                    return 4;
                TrashFailureCollector failures;
                const bool permanent = row.policy == P::Permanent;
                const std::int64_t freed = row.emptiedDirectly
                    ? FileSizes::cleanContents(cache, {}, permanent, failures)
                    : JunkCatalog::clean(folderEntry(cache, row.policy, row.whole, row.extensions, row.makesWritable), true, failures);
                if (freed != 0)
                    return 1;
                if (failures.failedCount != 1 || failures.firstMessage != busy)
                    return 2;
                if (!QDir(trashFiles).isEmpty())
                    return 3;
                struct stat st {};
                if (row.makesWritable && (::stat(sub.constData(), &st) != 0 || (st.st_mode & 07777) != 0555))
                    return 5;
                ::chmod(sub.constData(), 0755);
                return 0;
            });
            if (status == test::mountRefused)
                GTEST_SKIP() << "mounting in a mount namespace of its own was refused here";
            EXPECT_EQ(status, 0);
            if (kind == test::MountKind::bind)
                EXPECT_TRUE(test::pathExists(documents + QStringLiteral("/sub/deep")));
        }
    }
}

// A folder mounted inside an entry: what is the entry's own goes, what is mounted stays. An
// extension entry matches nothing on the mount (measured and cleaned alike); a folder emptied
// fails for the mount point alone and makes nothing on the mount writable.
TEST(JunkCatalogClean, AMountInsideAnEntryIsNotEntered)
{
    const struct {
        const char* name;
        std::optional<QSet<QString>> extensions;
        int failed;
    } rows[] = {
        // The mounted files have no extension, which only the empty one matches.
        {"its matching files", QSet<QString>{QString()}, 0},
        {"emptied making folders writable", std::nullopt, 1},
    };
    for (const test::MountKind kind : {test::MountKind::tmpfs, test::MountKind::bind}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(test::mountKindName(kind)) + ", " + row.name);
            Home h;
            const QString documents = h.home.mkdir(QStringLiteral("Documents"));
            const QString cache = h.path("Library/Caches/com.example.notes");
            const QString own = test::writeFile(cache + QStringLiteral("/own"), QByteArray(6000, 'o'));
            const QString mounted = cache + QStringLiteral("/mirror");
            const bool emptied = !row.extensions;
            const int status = test::withMountedFolder(kind, mounted, documents, [&] {
                const QByteArray sub = QFile::encodeName(mounted + QStringLiteral("/sub"));
                if (::chmod(sub.constData(), 0555) != 0)
                    return 1;
                const JunkEntry entry = folderEntry(cache, JunkCleanupPolicy::Permanent, !emptied, row.extensions, emptied);
                const std::int64_t ownBytes = blocks(cache + QStringLiteral("/own"));
                if (!emptied && JunkCatalog::size(entry) != ownBytes)
                    return 2;
                TrashFailureCollector failures;
                if (JunkCatalog::clean(entry, true, failures) != ownBytes)
                    return 3;
                if (failures.failedCount != row.failed)
                    return 4;
                if (row.failed && failures.firstMessage != QStringLiteral("mirror: ") + QString::fromLocal8Bit(std::strerror(EBUSY)))
                    return 5;
                struct stat st {};
                if (::stat(sub.constData(), &st) != 0 || (st.st_mode & 07777) != 0555)
                    return 6;
                ::chmod(sub.constData(), 0755);
                return 0;
            });
            if (status == test::mountRefused)
                GTEST_SKIP() << "mounting in a mount namespace of its own was refused here";
            EXPECT_EQ(status, 0);
            EXPECT_FALSE(test::pathExists(own));
        }
    }
}

TEST(JunkCatalogClean, CancellationAndFilesVanishingMidWalk)
{
    Home h;
    const QString cache = h.path("Library/Caches/busy");
    for (int i = 0; i < 200; ++i)
        test::writeFile(cache + QStringLiteral("/d%1/f.bin").arg(i % 10) + QString::number(i), QByteArray(5000, 'v'));
    const JunkEntry entry = folderEntry(cache);
    const std::int64_t full = JunkCatalog::size(entry);
    int polled = 0;
    // Another program removes files while the walk runs.
    const std::int64_t partial = JunkCatalog::size(entry, [&] {
        if (++polled == 20)
            QDir(cache + QStringLiteral("/d9")).removeRecursively();
        return false;
    });
    EXPECT_GT(partial, 0);
    EXPECT_LE(partial, full);
    int asked = 0;
    const std::int64_t stopped = JunkCatalog::size(entry, [&] { return ++asked > 30; });
    EXPECT_LT(stopped, partial);
    EXPECT_EQ(asked, 31);
}

// A stop in the middle of a clean (the program quitting) ends it there: no walk of what is
// left follows, however large the entry, and the bytes it answers are what went, as the
// entry's measure counts them. Stopped between the entry's folders, inside its one big child,
// inside an item removed whole, and between the children it moves to the Trash.
TEST(JunkCatalogClean, AStopWalksNothingAgainAndAnswersWhatWent)
{
    struct Case {
        const char* name;
        const char* below;  // the folder whose sub-folders are filled, below the entry
        JunkCleanupPolicy policy;
        bool whole;
    } const cases[] = {
        {"emptied, stopped between its folders", "", JunkCleanupPolicy::Permanent, false},
        {"emptied, stopped inside its one child", "/big", JunkCleanupPolicy::Permanent, false},
        {"removed whole, stopped inside", "", JunkCleanupPolicy::Permanent, true},
        {"to the Trash, stopped between its children", "", JunkCleanupPolicy::Trash, false},
    };
    constexpr int folders = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const QString cache = h.path("Library/Caches/com.example.big");
        const QString filled = cache + QString::fromUtf8(c.below);
        QStringList subfolders;
        for (int d = 0; d < folders; ++d) {
            subfolders << filled + QStringLiteral("/s%1").arg(d, 2, 10, QLatin1Char('0'));
            for (int f = 0; f < 5; ++f)
                test::writeFile(subfolders.last() + QStringLiteral("/inner/f%1").arg(f), QByteArray(3000 * (f + 1) + d, 'c'));
        }
        const JunkEntry entry = folderEntry(cache, c.policy, c.whole);
        const std::int64_t before = JunkCatalog::size(entry);
        ASSERT_GT(before, 0);

        // The stop comes once the first of the filled folders has gone; from then on every
        // folder a walk or a removal goes into is counted.
        std::atomic<bool> stopped{false};
        std::atomic<int> enteredAfterStop{0};
        const auto isCancelled = [&] {
            if (!stopped)
                for (const QString& folder : subfolders)
                    if (!test::pathExists(folder))
                        stopped = true;
            return stopped.load();
        };
        TreeWalk::setTestHookBeforeDescend([&](const std::string&) {
            if (stopped)
                ++enteredAfterStop;
        });
        TrashFailureCollector failures;
        const std::int64_t freed = JunkCatalog::clean(entry, true, failures, isCancelled);
        TreeWalk::setTestHookBeforeDescend({});

        ASSERT_TRUE(stopped);
        int left = 0;
        for (const QString& folder : subfolders)
            left += test::pathExists(folder) ? 1 : 0;
        ASSERT_GT(left, 0) << "the clean ran to its end";
        EXPECT_LT(left, folders);
        EXPECT_EQ(enteredAfterStop, 0) << "what was left was walked again after the stop";
        EXPECT_EQ(freed, before - JunkCatalog::size(entry));
        EXPECT_GT(freed, 0);
        EXPECT_EQ(failures.failedCount, 0);
    }
}

TEST(JunkCatalogClean, OldTrashItemRemovedWithItsInfoFile)
{
    Home h;
    const QString trash = h.path(".local/share/Trash");
    const QString item = test::writeFile(trash + QStringLiteral("/files/old.txt"));
    const QString info = test::writeFile(trash + QStringLiteral("/info/old.txt.trashinfo"), "[Trash Info]\n");
    const QString other = test::writeFile(trash + QStringLiteral("/info/other.txt.trashinfo"), "[Trash Info]\n");
    TrashFailureCollector failures;
    EXPECT_GT(JunkCatalog::clean(folderEntry(item, JunkCleanupPolicy::Permanent, true), true, failures), 0);
    EXPECT_FALSE(test::pathExists(item));
    EXPECT_FALSE(test::pathExists(info));
    EXPECT_TRUE(test::pathExists(other));

    // Folders that only look like a trash keep their files: a whole item removed from one, and
    // an extension entry whose folder holds such a tree, take nothing else along.
    const QString lookalike = h.path("Documents/Trash");
    const QString download = test::writeFile(lookalike + QStringLiteral("/files/setup.dmg"));
    const QString downloadInfo = test::writeFile(lookalike + QStringLiteral("/info/setup.dmg.trashinfo"), "x");
    EXPECT_GT(JunkCatalog::clean(folderEntry(download, JunkCleanupPolicy::Permanent, true), true, failures), 0);
    EXPECT_FALSE(test::pathExists(download));
    EXPECT_TRUE(test::pathExists(downloadInfo));

    const QString media = h.path("Library/Application Support/Adobe/Common/Media Cache Files");
    const QString cfa = test::writeFile(media + QStringLiteral("/.Trash-1000/files/a.cfa"));
    const QString cfaInfo = test::writeFile(media + QStringLiteral("/.Trash-1000/info/a.cfa.trashinfo"), "x");
    const QString nested = test::writeFile(trash + QStringLiteral("/files/b.cfa"));
    const QString nestedInfo = test::writeFile(trash + QStringLiteral("/info/b.cfa.trashinfo"), "x");
    JunkCatalog::clean(folderEntry(media, JunkCleanupPolicy::Permanent, true, QSet<QString>{QStringLiteral("cfa")}),
                       true, failures);
    JunkCatalog::clean(folderEntry(trash + QStringLiteral("/files"), JunkCleanupPolicy::Permanent, false,
                                   QSet<QString>{QStringLiteral("cfa")}),
                       true, failures);
    EXPECT_FALSE(test::pathExists(cfa));
    EXPECT_FALSE(test::pathExists(nested));
    EXPECT_TRUE(test::pathExists(cfaInfo));
    EXPECT_TRUE(test::pathExists(nestedInfo));
    EXPECT_EQ(failures.failedCount, 0);
}

TEST(JunkCatalogClean, OldTrashItemIsNeverDeletedThroughAFilesFolderSwappedForALink)
{
    Home h;
    const QString trash = h.path(".local/share/Trash");
    const QString item = test::writeFile(trash + QStringLiteral("/files/old.txt"), "old");
    test::writeFile(trash + QStringLiteral("/info/old.txt.trashinfo"), "[Trash Info]\n");
    const JunkEntry entry = folderEntry(item, JunkCleanupPolicy::Permanent, true);
    // After the listing, the files folder becomes a link to a folder of the user's own that
    // holds a file of the same name.
    const QString outside = test::writeFile(h.path("Documents/old.txt"), "mine");
    ASSERT_TRUE(QDir(trash).rename(QStringLiteral("files"), QStringLiteral("files.moved")));
    ASSERT_EQ(::symlink(QFile::encodeName(h.path("Documents")).constData(),
                        QFile::encodeName(trash + QStringLiteral("/files")).constData()), 0);
    TrashFailureCollector failures;
    EXPECT_EQ(JunkCatalog::clean(entry, true, failures), 0);
    EXPECT_TRUE(test::pathExists(outside));
    EXPECT_EQ(failures.failedCount, 1);
}

// A large cache is measured and emptied whole. Large where it shows: the folder holds more
// names than one read of a folder returns, and more folders than descriptors are left while it
// is measured and emptied, so a listing that stops after its first read, or a descriptor kept
// for each folder or file, leaves files behind or fails; every file holds a block, so each one
// counts in the sizes.
TEST(JunkCatalogClean, LargeCacheIsMeasuredAndEmptiedWhole)
{
    Home h;
    const QString cache = h.path("Library/Caches/huge");
    QDir().mkpath(cache);
    const auto writeOneByte = [](const QByteArray& file) {
        const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, "x", 1) == 1;
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    int files = 0;
    // Names of 48 bytes: about 450 of them fill one 32 KiB read of the folder.
    for (int i = 0; i < 1000; ++i, ++files)
        ASSERT_TRUE(writeOneByte(QFile::encodeName(cache) + "/" + QByteArray::number(i).rightJustified(48, 'n')));
    for (int d = 0; d < 100; ++d) {
        const QByteArray folder = QFile::encodeName(cache + QStringLiteral("/d%1").arg(d));
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
        for (int i = 0; i < 50; ++i, ++files)
            ASSERT_TRUE(writeOneByte(folder + "/f" + QByteArray::number(i)));
    }
    const std::int64_t perFile = blocks(cache + QStringLiteral("/d0/f0"));
    ASSERT_GT(perFile, 0);
    const std::int64_t expected = perFile * files;

    std::int64_t measured = 0;
    std::int64_t freed = 0;
    TrashFailureCollector failures;
    {
        // 64 descriptors beyond those open now: fewer than the folders.
        const test::ScopedFileLimit limit(64);
        ASSERT_TRUE(limit.ok());
        const JunkEntry entry = folderEntry(cache);
        measured = JunkCatalog::size(entry);
        freed = JunkCatalog::clean(entry, true, failures);
    }
    EXPECT_EQ(measured, expected);
    EXPECT_EQ(freed, expected);
    EXPECT_EQ(failures.failedCount, 0);
    EXPECT_TRUE(entriesOf(cache).isEmpty());
}
