// The stored list of granted folders: adding, nesting, duplicates, resolution, refreshes of
// replaced folders, damaged stored data and writers racing from several threads.
#include "AccessTestSupport.h"

#include "access/AuthorizedScanFolders.h"
#include "platform/SecurityBookmark.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hl;
using namespace hl::test;
namespace Folders = hl::AuthorizedScanFolders;
namespace Bookmark = hl::platform::SecurityBookmark;

namespace {

// Paths of the folders that resolve now. AccessHome::storedPaths() gives the stored entries
// whether they resolve or not, so an entry whose folder is gone shows there and is missing here.
QStringList loadedPaths()
{
    QStringList paths;
    for (const auto& folder : Folders::loadFolders())
        paths.append(folder.path);
    return paths;
}

// Builds a list of one entry. The compact form matters: the damaged-data test cuts the name out by
// replacing the exact text between two fields, which spaces or line breaks would defeat.
QByteArray entryJson(const QString& id, const QString& bookmark, const QString& path, const QString& name)
{
    return QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                                {QStringLiteral("bookmark"), bookmark},
                                                {QStringLiteral("path"), path},
                                                {QStringLiteral("name"), name}}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace

TEST(SecurityBookmark, NamesAReadableFolderByItsIdentity)
{
    AccessHome h;
    const QString dir = h.home.mkdir(QStringLiteral("a/b"));
    QFile::link(dir, h.home.file(QStringLiteral("link")));

    const auto bookmark = Bookmark::create(h.home.file(QStringLiteral("link")));
    ASSERT_TRUE(bookmark);
    const auto resolved = Bookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, dir);  // the link is resolved at creation
    EXPECT_FALSE(resolved->stale);

    // Replaced by another folder at the same path: stale. (The old one is kept elsewhere, so
    // its inode number cannot be handed to the new one.)
    ASSERT_TRUE(QDir().rename(dir, dir + QStringLiteral("-old")));
    h.home.mkdir(QStringLiteral("a/b"));
    // A changed identity does not make resolution fail. The path still leads to a folder, so the
    // caller gets it with the stale mark and can make a new bookmark from it.
    const auto again = Bookmark::resolve(*bookmark);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->stale);
}

TEST(SecurityBookmark, CreationAndResolutionFailuresCarryTheirErrno)
{
    AccessHome h;
    const QString file = h.home.write(QStringLiteral("plain.txt"), "x");
    const QString dir = h.home.mkdir(QStringLiteral("gone"));
    struct Case {
        QString path;
        int code;
    };
    // A plain file and a missing path must stay distinguishable by their code, ENOTDIR against
    // ENOENT, because the log carries only the domain and the number.
    for (const Case& c : {Case{file, ENOTDIR}, Case{h.home.file(QStringLiteral("missing")), ENOENT}}) {
        Bookmark::Error error;
        EXPECT_FALSE(Bookmark::create(c.path, &error)) << c.path.toStdString();
        EXPECT_EQ(error.domain, QStringLiteral("NSPOSIXErrorDomain"));
        EXPECT_EQ(error.code, c.code) << c.path.toStdString();
    }

    const auto bookmark = Bookmark::create(dir);
    ASSERT_TRUE(bookmark);
    ASSERT_TRUE(QDir(dir).removeRecursively());
    Bookmark::Error error;
    EXPECT_FALSE(Bookmark::resolve(*bookmark, &error));
    EXPECT_EQ(error.code, ENOENT);

    // A file now where the folder was, and a link put in the folder's place.
    h.home.write(QStringLiteral("gone"), "f");
    EXPECT_FALSE(Bookmark::resolve(*bookmark, &error));
    EXPECT_EQ(error.code, ENOTDIR);
    // The file has to go first: QFile::link does not replace an existing name, and the check below
    // would then meet the file again and see ENOTDIR.
    QFile::remove(dir);
    QFile::link(QStringLiteral("/"), dir);
    // The link leads to a folder that does exist, so ELOOP shows that resolution refuses a link at
    // the end of the path. Creation differs: it follows the link and records the folder behind it.
    EXPECT_FALSE(Bookmark::resolve(*bookmark, &error));
    EXPECT_EQ(error.code, ELOOP);

    // A bookmark is "HLBM1", the device number and the inode number, then a newline and an
    // absolute path. These break it in turn: no bytes, a relative path, a device that is no
    // number, no header at all.
    for (const QByteArray& junk : {QByteArray(), QByteArray("HLBM1 1 2\nrelative"), QByteArray("HLBM1 x 2\n/tmp"),
                                   QByteArray("garbage")}) {
        EXPECT_FALSE(Bookmark::resolve(junk, &error)) << junk.toStdString();
    }
}

TEST(SecurityBookmark, AnUnreadableFolderIsRefused)
{
    AccessHome h;
    const QString dir = h.home.mkdir(QStringLiteral("locked"));
    // Write and search permission without read: the folder can be entered, but its contents cannot
    // be listed.
    QFile::setPermissions(dir, QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Root reads everything: the refusal is checked as the unprivileged user.
    const pid_t child = fork();
    if (child == 0) {
        ::chmod(h.home.path().toLocal8Bit().constData(), 0755);
        // The group is changed before the user, since after giving up root the process may no
        // longer change its group. Exit code 3 keeps a failed switch, which needs root to succeed,
        // apart from a wrong answer of create(), which gives 1.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        Bookmark::Error error;
        const bool made = bool(Bookmark::create(dir, &error));
        // _exit ends the child without running destructors, so the child's copy of AccessHome does
        // not clean up the temporary home that the parent still uses.
        _exit(!made && error.code == EACCES ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Permissions come back before the assertions, which may leave the test early, so that the
    // cleanup of the home can read the folder.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The exit status means something only if the child ended by itself and not by a signal, hence
    // this check first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AuthorizedScanFolders, NestingAndDuplicatesFollowTheOuterFolder)
{
    AccessHome h;
    const QString home = h.home.path();
    h.home.mkdir(QStringLiteral("Documents"));
    h.home.mkdir(QStringLiteral("Downloads"));

    EXPECT_TRUE(Folders::add(home + QStringLiteral("/Documents")));
    EXPECT_TRUE(Folders::add(home + QStringLiteral("/Downloads")));
    EXPECT_EQ(h.storedPaths(), (QStringList{home + QStringLiteral("/Documents"), home + QStringLiteral("/Downloads")}));

    // Adding the outer folder succeeds and takes the place of both inner entries, so the list
    // shrinks from two to one.
    EXPECT_TRUE(Folders::add(home));
    EXPECT_EQ(h.storedPaths(), QStringList{home});

    // Covered by the listed home: refused silently, nothing written.
    LogTail tail;
    const QByteArray before = h.storedData();
    EXPECT_FALSE(Folders::add(home + QStringLiteral("/Documents")));
    EXPECT_EQ(h.storedData(), before);
    EXPECT_TRUE(tail.lines().isEmpty());

    // The same folder twice: one entry, with the second id.
    const QString firstId = Folders::loadStored().first().id;
    // Adding a listed folder again returns true, while adding a folder inside a listed one returns
    // false. The later entry wins here, in contrast to deduplicated(), which keeps the first of
    // two equal paths.
    EXPECT_TRUE(Folders::add(home + QStringLiteral("/./")));
    const auto stored = Folders::loadStored();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_NE(stored.first().id, firstId);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(stored.first().id)
                    .hasMatch());
}

TEST(AuthorizedScanFolders, DeduplicationTable)
{
    using S = Folders::Stored;
    struct Case {
        const char* name;
        QList<S> in;
        QStringList paths;  // kept, in order
        QStringList ids;
    };
    // Results are ordered by path length, and equal lengths keep their input order. "/x/ab" has 5
    // characters and comes before "/x/abc" with 6, yet does not cover it, because a parent must
    // end at a slash. The root and the empty path are the edge cases of that rule: root plus a
    // slash would be "//", which begins none of the paths, while an empty path plus a slash would
    // begin them all.
    const QList<Case> cases = {
        {"prefix is not a parent", {{"1", "", "/x/abc", ""}, {"2", "", "/x/ab", ""}}, {"/x/ab", "/x/abc"}, {"2", "1"}},
        {"nested dropped", {{"1", "", "/x/a/b", ""}, {"2", "", "/x/a", ""}}, {"/x/a"}, {"2"}},
        {"first of equals stays", {{"1", "", "/x/a", ""}, {"2", "", "/x/a", ""}}, {"/x/a"}, {"1"}},
        {"equal lengths keep order", {{"1", "", "/x/b", ""}, {"2", "", "/x/a", ""}}, {"/x/b", "/x/a"}, {"1", "2"}},
        {"root covers all", {{"1", "", "/x/a", ""}, {"2", "", "/", ""}, {"3", "", "/y", ""}}, {"/"}, {"2"}},
        {"empty path covers nothing", {{"1", "", "", ""}, {"2", "", "/x", ""}}, {"", "/x"}, {"1", "2"}},
    };
    // Paths and ids are compared separately, since for two equal paths only the id tells which
    // entry was kept.
    for (const Case& c : cases) {
        QStringList paths, ids;
        for (const S& s : Folders::deduplicated(c.in)) {
            paths << s.path;
            ids << s.id;
        }
        EXPECT_EQ(paths, c.paths) << c.name;
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST(AuthorizedScanFolders, PathsAreStoredCanonical)
{
    AccessHome h;
    const QString b = h.home.mkdir(QStringLiteral("x/b"));
    h.home.mkdir(QStringLiteral("x/a"));
    const QString real = h.home.mkdir(QStringLiteral("real"));
    QFile::link(real, h.home.file(QStringLiteral("alias")));

    EXPECT_TRUE(Folders::add(h.home.file(QStringLiteral("x/a/../b"))));
    EXPECT_TRUE(Folders::add(b));
    // Both spellings come down to one entry. Stored as typed, "x/a/../b" and "x/b" would be two
    // different strings and the duplicate would go unnoticed.
    EXPECT_EQ(h.storedPaths(), QStringList{b});
    EXPECT_EQ(Folders::loadStored().first().name, QStringLiteral("b"));

    // A link is stored as the folder it leads to, under the name it was chosen by.
    EXPECT_TRUE(Folders::add(h.home.file(QStringLiteral("alias"))));
    const auto folders = Folders::loadFolders();
    // The order follows from the lengths: "x/b" has 3 characters and "real" has 4, so the folder
    // reached through the link is second.
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[1].path, real);
    EXPECT_EQ(folders[1].displayName, QStringLiteral("alias"));
    // There is no "sub" in the linked folder, so the path fails on disk. Shortening it as text
    // would give "alias", a folder already listed, and adding that again would return true.
    EXPECT_FALSE(Folders::add(h.home.file(QStringLiteral("alias/sub/.."))));
}

TEST(AuthorizedScanFolders, LoadedFoldersShowTheirNamesAndHomeRelativePaths)
{
    AccessHome h;
    const QString docs = h.home.mkdir(QStringLiteral("Documents"));
    const QString other = h.home.mkdir(QStringLiteral("OtherFolder"));
    ASSERT_TRUE(Folders::add(docs));
    ASSERT_TRUE(Folders::add(other));
    // An empty stored name shows the folder's own.
    auto stored = Folders::loadStored();
    // Index 1 is OtherFolder, because "Documents" is the shorter path. Saving the list directly is
    // the way to get an empty name, as add() fills one in.
    stored[1].name.clear();
    Folders::saveStored(stored);

    const auto folders = Folders::loadFolders();
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].displayPath, QStringLiteral("~/Documents"));
    EXPECT_EQ(folders[0].displayName, QStringLiteral("Documents"));
    EXPECT_EQ(folders[1].displayName, QStringLiteral("OtherFolder"));
    // Loading hands out the stored ids unchanged; remove() takes these same ids.
    EXPECT_EQ(folders[0].id, stored[0].id);

    ASSERT_TRUE(Folders::add(h.home.path()));
    // The home folder has covered and replaced the two entries inside it, so first() is the only
    // one left. Its display path is a bare "~", without a slash.
    EXPECT_EQ(Folders::loadFolders().first().displayPath, QStringLiteral("~"));
}

TEST(AuthorizedScanFolders, AFolderThatNoLongerResolvesStaysStoredAndIsLoggedEachLoad)
{
    AccessHome h;
    const QString gone = h.home.mkdir(QStringLiteral("gone"));
    const QString kept = h.home.mkdir(QStringLiteral("kept"));
    ASSERT_TRUE(Folders::add(gone));
    ASSERT_TRUE(Folders::add(kept));
    ASSERT_TRUE(QDir(gone).removeRecursively());

    LogTail tail;
    const QByteArray before = h.storedData();
    // Loaded twice on purpose: each load logs the failure anew, which gives the two events counted
    // below, and neither load drops the entry or rewrites the list.
    EXPECT_EQ(loadedPaths(), QStringList{kept});
    EXPECT_EQ(loadedPaths(), QStringList{kept});
    EXPECT_EQ(h.storedData(), before);
    // Error code 2 is ENOENT, the folder being gone.
    EXPECT_EQ(tail.count(QStringLiteral("security_scoped_bookmark_resolve_failed"),
                         {QStringLiteral("error_code=2"), QStringLiteral("error_domain=NSPOSIXErrorDomain")}),
              2);

    // Back again: it resolves once more, under its old id.
    h.home.mkdir(QStringLiteral("gone"));
    // The new folder may have another inode number, but that only makes the bookmark stale and
    // does not stop it from resolving. The two paths are equally long, so they keep the order in
    // which they were added.
    EXPECT_EQ(loadedPaths(), (QStringList{gone, kept}));
}

TEST(AuthorizedScanFolders, AReplacedFolderIsRefreshedInPlaceAndStaysRemovable)
{
    AccessHome h;
    const QString dir = h.home.mkdir(QStringLiteral("work"));
    ASSERT_TRUE(Folders::add(dir));
    // Taken before the folder is replaced, to show later that the refresh changes the bookmark and
    // leaves the id alone.
    const auto before = Folders::loadStored().first();

    ASSERT_TRUE(QDir().rename(dir, dir + QStringLiteral("-old")));
    h.home.mkdir(QStringLiteral("work"));

    LogTail tail;
    const auto folders = Folders::loadFolders();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first().id, before.id);
    EXPECT_EQ(folders.first().path, dir);
    EXPECT_EQ(tail.count(QStringLiteral("security_scoped_bookmark_stale")), 1);

    // Read from the store again, because the refreshed bookmark must have been written back and
    // not just used for the folders returned by that load.
    const auto after = Folders::loadStored();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().id, before.id);
    EXPECT_NE(after.first().bookmark, before.bookmark);

    // Refreshed: the next load finds nothing stale.
    Folders::loadFolders();
    // The tail counts from its construction, so a total still at 1 means that the second load
    // added no event.
    EXPECT_EQ(tail.count(QStringLiteral("security_scoped_bookmark_stale")), 1);

    // The id was handed out by the load that refreshed the entry. If a refresh gave the entry a
    // new id, a caller holding this one could no longer remove it.
    Folders::remove(folders.first().id);
    EXPECT_TRUE(Folders::loadStored().isEmpty());
}

TEST(AuthorizedScanFolders, DamagedStoredDataReadsEmptyUntilTheNextAdd)
{
    AccessHome h;
    const QString dir = h.home.mkdir(QStringLiteral("d"));
    // In turn: no JSON, an object in place of the list, a list of numbers, an entry without its
    // name, and a name that is a number. Unlike a bookmark that fails to resolve, damage of this
    // kind is not logged.
    const QList<QByteArray> damaged = {
        "not json",
        "{\"id\":\"x\"}",
        "[1,2]",
        entryJson("A", "QQ==", dir, "d").replace(",\"name\":\"d\"", ""),
        R"([{"id":"A","bookmark":"QQ==","path":"/x","name":7}])",
    };
    for (const QByteArray& data : damaged) {
        h.setStoredData(data);
        LogTail tail;
        EXPECT_TRUE(Folders::loadStored().isEmpty()) << data.toStdString();
        EXPECT_TRUE(Folders::loadFolders().isEmpty()) << data.toStdString();
        EXPECT_EQ(h.storedData(), data) << "nothing is rewritten by reading";
        EXPECT_TRUE(tail.lines().isEmpty()) << data.toStdString();
    }
    // The store still holds the last damaged value at this point. The add treats it as an empty
    // list and overwrites it, so damaged data does not block new grants.
    ASSERT_TRUE(Folders::add(dir));
    EXPECT_EQ(h.storedPaths(), QStringList{dir});
}

TEST(AuthorizedScanFolders, ABadBookmarkSkipsOnlyItsEntry)
{
    AccessHome h;
    const QString good = h.home.mkdir(QStringLiteral("good"));
    const QString file = h.home.write(QStringLiteral("file"), "x");
    ASSERT_TRUE(Folders::add(good));
    const auto valid = Folders::loadStored().first();

    // The device and inode numbers are made up. That does not matter here, because the path leads
    // to a file or to nothing, and resolution fails whatever the numbers are.
    const QByteArray namingFile = QByteArray("HLBM1 1 1\n") + file.toUtf8();
    const QByteArray missing = QByteArray("HLBM1 1 1\n") + h.home.file(QStringLiteral("nothing")).toUtf8();
    struct Case {
        const char* name;
        QString bookmark;
    };
    for (const Case& c : {Case{"not base64", QStringLiteral("%%%not base64%%%")},
                          Case{"empty", QString()},
                          Case{"names a file", QString::fromLatin1(namingFile.toBase64())},
                          Case{"missing path", QString::fromLatin1(missing.toBase64())},
                          Case{"garbage bytes", QStringLiteral("AAECAwQ=")}}) {
        // The bad entry stands before the valid one, so a load that stopped at the first failure
        // would return nothing and be caught.
        QList<Folders::Stored> list{{QStringLiteral("BAD"), c.bookmark, QStringLiteral("/bad"), QStringLiteral("bad")}, valid};
        Folders::saveStored(list);
        const QByteArray stored = h.storedData();
        LogTail tail;
        EXPECT_EQ(loadedPaths(), QStringList{good}) << c.name;
        EXPECT_EQ(tail.count(QStringLiteral("security_scoped_bookmark_resolve_failed")), 1) << c.name;
        // The bad entry is skipped for this load and stays in the store, as its folder may come
        // back.
        EXPECT_EQ(h.storedData(), stored) << c.name;
    }
}

TEST(AuthorizedScanFolders, AddingSomethingThatIsNoReadableFolderIsLoggedAndChangesNothing)
{
    AccessHome h;
    const QString file = h.home.write(QStringLiteral("file"), "x");
    // Each link points to the other, so following them never reaches a folder. The first is made
    // before its target exists, which a symbolic link allows.
    QFile::link(h.home.file(QStringLiteral("loop-b")), h.home.file(QStringLiteral("loop-a")));
    QFile::link(h.home.file(QStringLiteral("loop-a")), h.home.file(QStringLiteral("loop-b")));
    for (const QString& path : {file, h.home.file(QStringLiteral("missing")), h.home.file(QStringLiteral("loop-a")),
                                QString()}) {
        LogTail tail;
        EXPECT_FALSE(Folders::add(path)) << path.toStdString();
        EXPECT_EQ(tail.count(QStringLiteral("security_scoped_bookmark_create_failed"), {QStringLiteral("error_code=")}), 1)
            << path.toStdString();
        // The store must hold no data at all: a refused add does not even write an empty list.
        EXPECT_TRUE(h.storedData().isEmpty());
    }
}

TEST(AuthorizedScanFolders, ALinkToTheRootGrantsTheRootWhichCoversEverything)
{
    AccessHome h;
    h.home.mkdir(QStringLiteral("Documents"));
    QFile::link(QStringLiteral("/"), h.home.file(QStringLiteral("top")));
    ASSERT_TRUE(Folders::add(h.home.file(QStringLiteral("top"))));
    EXPECT_EQ(h.storedPaths(), QStringList{QStringLiteral("/")});
    // With the root listed every folder counts as covered, so this is the quiet refusal of a
    // nested folder and not a failure to read it.
    EXPECT_FALSE(Folders::add(h.home.file(QStringLiteral("Documents"))));
    EXPECT_EQ(loadedPaths(), QStringList{QStringLiteral("/")});
}

TEST(AuthorizedScanFolders, OddNamesSurviveTheRoundTrip)
{
    AccessHome h;
    // A bookmark separates its numbers from the path by a newline. This name has one of its own,
    // so only the first newline may count as the separator, or the path would be cut at "two".
    const QString newline = h.home.mkdir(QStringLiteral("two\nlines"));
    const QString accents = h.home.mkdir(QStringLiteral("文稿 é"));
    ASSERT_TRUE(Folders::add(newline));
    ASSERT_TRUE(Folders::add(accents));
    const auto folders = Folders::loadFolders();
    // Length is counted in characters of the QString, 4 against 9 for the names, so the folder
    // added second comes first.
    ASSERT_EQ(folders.size(), 2);  // shorter paths first
    EXPECT_EQ(folders[0].path, accents);
    EXPECT_EQ(folders[1].path, newline);
    EXPECT_EQ(folders[1].displayName, QStringLiteral("two\nlines"));

    // A folder whose name is not valid UTF-8: stored by hand, it cannot be named as text, so
    // it is skipped with its event rather than handed out under a wrong name.
    const QByteArray raw = QFile::encodeName(h.home.path()) + "/bad\xff\xfename";
    // Made by the system call on raw bytes, as a QString cannot carry this name unchanged.
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    struct stat info {};
    ASSERT_EQ(::stat(raw.constData(), &info), 0);
    // Device and inode are the folder's real ones and the folder is readable, so nothing but the
    // encoding of its path can be the reason for the refusal.
    const QByteArray bookmark = "HLBM1 " + QByteArray::number(quint64(info.st_dev)) + ' '
        + QByteArray::number(quint64(info.st_ino)) + '\n' + raw;
    auto stored = Folders::loadStored();
    stored.append({QStringLiteral("RAW"), QString::fromLatin1(bookmark.toBase64()), QFile::decodeName(raw), QString()});
    Folders::saveStored(stored);
    LogTail tail;
    EXPECT_EQ(Folders::loadFolders().size(), 2);
    EXPECT_EQ(tail.count(QStringLiteral("security_scoped_bookmark_resolve_failed")), 1);
    ::rmdir(raw.constData());  // the temporary folder's own cleanup cannot name it
}

TEST(AuthorizedScanFolders, TenThousandEntriesLoadWithoutRewriting)
{
    AccessHome h;
    const QString dir = h.home.mkdir(QStringLiteral("one"));
    ASSERT_TRUE(Folders::add(dir));
    const auto valid = Folders::loadStored().first();
    QList<Folders::Stored> list;
    for (int i = 0; i < 10000; ++i) {
        list.append({QString::number(i), QStringLiteral("AAAA"), QStringLiteral("/nowhere/") + QString::number(i),
                     QStringLiteral("n")});
    }
    // The one good entry comes last, so the load has to get past ten thousand failures to find it.
    list.append(valid);
    Folders::saveStored(list);
    const QByteArray stored = h.storedData();
    EXPECT_EQ(loadedPaths(), QStringList{dir});
    EXPECT_EQ(h.storedData(), stored);
    // No path here covers another, "/nowhere/1" being no parent of "/nowhere/10", so all 10000 + 1
    // entries stay.
    EXPECT_EQ(Folders::deduplicated(list).size(), 10001);
}

TEST(AuthorizedScanFolders, WritersRacingFromThreadsLoseNoEntry)
{
    AccessHome h;
    constexpr int perThread = 25;
    QStringList kept, removed;
    // The folders are siblings, so none covers another and any entry missing at the end was lost
    // in the race and not dropped as nested.
    for (int i = 0; i < perThread; ++i) {
        kept << h.home.mkdir(QStringLiteral("keep/%1").arg(i));
        removed << h.home.mkdir(QStringLiteral("drop/%1").arg(i));
    }
    for (const QString& path : removed)
        ASSERT_TRUE(Folders::add(path));
    // Ids are collected before the threads start, so the remover works from a fixed list while the
    // stored one changes under it.
    QStringList removedIds;
    for (const auto& folder : Folders::loadFolders())
        removedIds << folder.id;

    // Adding and removing both change one shared list. If two such changes overlapped, the later
    // write could drop a folder just added or bring back one just removed. Results are not checked
    // inside the threads; the final list shows either mistake.
    std::thread adder([&] {
        for (const QString& path : kept)
            Folders::add(path);
    });
    std::thread remover([&] {
        for (const QString& id : removedIds)
            Folders::remove(id);
    });
    // Loading takes part in the race because it can write too, when it refreshes a stale bookmark,
    // although none is stale here.
    std::thread reader([&] {
        for (int i = 0; i < perThread; ++i)
            Folders::loadFolders();
    });
    adder.join();
    remover.join();
    reader.join();

    // The stored order depends on length and on adding, and the expected one on the loop counter,
    // while sorting as text puts "keep/10" before "keep/2". Both lists are therefore sorted the
    // same way before they are compared.
    QStringList paths = h.storedPaths();
    paths.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(paths, expected);
}
