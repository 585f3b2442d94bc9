// The freedesktop Trash checked with the desktop's own tools (trash-cli, gio) on a temp home.
#include "platform/FreedesktopTrash.h"

#include "ImmutableFlag.h"
#include "ScopedEnvironment.h"
#include "TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using namespace hl;
using platform::FreedesktopTrash;

namespace {

// The exit code starts at -1, so a tool that never started or ran out of time cannot pass for a
// successful run.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The desktop tool sees the temp home as the user's home; the environment of this process
// stays as it is.
ToolRun runTool(const test::TestHome& home, const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Starting from the full environment keeps PATH and the session variables the tools need; just
    // the two home variables are replaced below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    // Setting HOME alone would not do: an XDG_DATA_HOME inherited from the session takes
    // precedence and would lead the tool to another trash.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ToolRun run;
    // The wait gives false both when the program cannot be started and when 30 seconds pass. The
    // defaults are then returned, with both texts empty.
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so the content checks of the callers fail on it
    // like on wrong content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(FreedesktopTrash, TrashedItemsAreListedByTheDesktopTools)
{
    test::TestHome home;
    // The name mixes non-ASCII letters, a blank, a percent sign and a hash, each of which has to
    // be percent-encoded in the info file.
    const QString name = QStringLiteral("报告 50%#1.txt");
    const QString file = home.write(name, "contents");
    const QString folder = home.mkdir(QStringLiteral("Old Project/src"));
    home.write(QStringLiteral("Old Project/src/main.c"), "int main;");

    // No path is passed, yet the next check expects the trash of the temp home, so the TestHome
    // has to exist before this object.
    const FreedesktopTrash trash;
    EXPECT_EQ(trash.homeTrashPath(), home.file(QStringLiteral(".local/share/Trash")));
    // The info file stores whole seconds. An item trashed at 12:00:00.7 reads back as 12:00:00,
    // which would be earlier than an exact start time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const auto moved = trash.trash(file);
    ASSERT_TRUE(moved.ok()) << moved.error;
    EXPECT_EQ(moved.trashedPath, home.file(QStringLiteral(".local/share/Trash/files/")) + name);
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(trash.trash(home.file(QStringLiteral("Old Project"))).ok());

    const QByteArray info = readAll(home.file(QStringLiteral(".local/share/Trash/info/")) + name + QStringLiteral(".trashinfo"));
    // The slash is left out of the encoding, since Path keeps its separators readable while the
    // bytes of each name are encoded.
    const QByteArray encodedHome = QFile::encodeName(home.path()).toPercentEncoding("/");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + encodedHome + "/%E6%8A%A5%E5%91%8A%2050%25%231.txt\nDeletionDate="))
        << info.constData();

    const ToolRun listed = runTool(home, QStringLiteral("trash-list"), {});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // The blank before and the newline behind tie the match to the whole path column, so a longer
    // path that merely contains this one does not count.
    EXPECT_TRUE(listed.out.contains(u' ' + file + u'\n')) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains(u' ' + home.file(QStringLiteral("Old Project")) + u'\n')) << listed.out.toStdString();

    // gio lists the trash through the GVfs daemon; without it, trash:// is not supported.
    const ToolRun gio = runTool(home, QStringLiteral("gio"), {QStringLiteral("trash"), QStringLiteral("--list")});
    // A missing daemon is a matter of the machine and not of the trash code, so this part is
    // reported as unchecked instead of failing.
    if (gio.exitCode == 0)
        EXPECT_TRUE(gio.out.contains(file)) << gio.out.toStdString();
    else
        std::printf("gio trash --list not checked: %s\n", qPrintable(gio.err.trimmed()));

    const auto items = trash.list();
    // One item per trash() call: the folder counts once, whatever lies inside it.
    ASSERT_EQ(items.size(), 2);
    for (const auto& item : items) {
        EXPECT_TRUE(item.originalPath == file || item.originalPath == home.file(QStringLiteral("Old Project")));
        EXPECT_GE(item.deletionDate, before);
        EXPECT_LE(item.deletionDate, QDateTime::currentDateTime().addSecs(1));
        EXPECT_GT(item.allocatedBytes, 0);
    }
    Q_UNUSED(folder);
}

TEST(FreedesktopTrash, ReadsAndEmptiesWhatGioTrashed)
{
    test::TestHome home;
    const QString file = home.write(QStringLiteral("from gio.log"), QByteArray(5000, 'g'));
    // Here the desktop tool writes the trash and our code only reads it, so a misreading shared by
    // our own writer and reader cannot hide.
    const ToolRun put = runTool(home, QStringLiteral("gio"), {QStringLiteral("trash"), file});
    ASSERT_EQ(put.exitCode, 0) << put.err.toStdString();

    const FreedesktopTrash trash;
    const auto items = trash.list();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().originalPath, file);
    EXPECT_TRUE(items.first().deletionDate.isValid());
    // The bound stays below the 5000 bytes written, because the space taken on disk depends on the
    // file system.
    EXPECT_GE(items.first().allocatedBytes, 4096);

    // A read-only folder in the trash (package caches are) is emptied too.
    const QString locked = home.mkdir(QStringLiteral("cache/pkg"));
    home.write(QStringLiteral("cache/pkg/mod.go"), "package x");
    ASSERT_TRUE(trash.trash(home.file(QStringLiteral("cache"))).ok());
    ::chmod(QFile::encodeName(home.file(QStringLiteral(".local/share/Trash/files/cache/pkg"))).constData(), 0555);

    // Mode 0555 takes away the write permission that an ordinary user needs on a folder to unlink
    // what is in it, so emptying must cope with that before it can remove mod.go. Root is not held
    // up by the mode.
    const auto emptied = trash.empty();
    EXPECT_EQ(emptied.failedCount, 0) << emptied.firstError;
    // Top entries are counted, not files: the log from gio and the cache folder make two, and pkg
    // and mod.go inside it add nothing.
    EXPECT_EQ(emptied.removedCount, 2);
    EXPECT_TRUE(trash.list().isEmpty());
    // Hidden entries are included, so that a leftover whose name starts with a dot is noticed as
    // well.
    EXPECT_TRUE(QDir(home.file(QStringLiteral(".local/share/Trash/files"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QDir(home.file(QStringLiteral(".local/share/Trash/info"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    const ToolRun listed = runTool(home, QStringLiteral("trash-list"), {});
    EXPECT_TRUE(listed.out.trimmed().isEmpty()) << listed.out.toStdString();
    Q_UNUSED(locked);
}

TEST(FreedesktopTrash, CollidingNamesGetTheNextFreeName)
{
    test::TestHome home;
    const FreedesktopTrash trash;
    // A name claimed by an info file alone (another program mid-move) is not taken either.
    home.write(QStringLiteral(".local/share/Trash/info/report 2.pdf.trashinfo"), "[Trash Info]\n");
    QStringList landed;
    for (int i = 0; i < 3; ++i) {
        // The same path is written again each round, as the round before moved it away. The round
        // number as content tells later which file landed where.
        const QString file = home.write(QStringLiteral("report.pdf"), QByteArray::number(i));
        const auto moved = trash.trash(file);
        ASSERT_TRUE(moved.ok()) << moved.error;
        landed << QFileInfo(moved.trashedPath).fileName();
    }
    // Round 0 keeps its name. Round 1 would be "report 2.pdf", but that info file is claimed, so
    // it gets 3, and round 2 gets 4. The number goes before the extension.
    EXPECT_EQ(landed, (QStringList{QStringLiteral("report.pdf"), QStringLiteral("report 3.pdf"), QStringLiteral("report 4.pdf")}));
    EXPECT_EQ(readAll(home.file(QStringLiteral(".local/share/Trash/files/report 4.pdf"))), "2");
    // Folders without extension, and a name too long to carry ".trashinfo" behind it.
    home.mkdir(QStringLiteral("Notes"));
    ASSERT_TRUE(trash.trash(home.file(QStringLiteral("Notes"))).ok());
    home.mkdir(QStringLiteral("Notes"));
    EXPECT_EQ(QFileInfo(trash.trash(home.file(QStringLiteral("Notes"))).trashedPath).fileName(), QStringLiteral("Notes 2"));
    // The name has 254 bytes and fits the usual limit of 255, but with the 10 of ".trashinfo" it
    // would be 264. The trash has to use a shorter name; which one is left open here.
    const QString longName = QString(250, u'n') + QStringLiteral(".txt");
    const auto longMoved = trash.trash(home.write(longName, "x"));
    ASSERT_TRUE(longMoved.ok()) << longMoved.error;
    // Three reports, two Notes and the long name make six. The claimed "report 2.pdf" has an info
    // file but nothing in the files folder, so it is no item.
    EXPECT_EQ(trash.list().size(), 6);
}

TEST(FreedesktopTrash, OtherVolumesUseTheirOwnTrashWithRelativePaths)
{
    test::TestHome home;
    const QString volume = home.mkdir(QStringLiteral("media/usb"));
    const QString file = home.write(QStringLiteral("media/usb/photos/a.jpg"), "jpeg");
    // The resolver answers the top folder of the volume a path lies on, which lets a plain folder
    // play a separate volume without a mount. The slash in the comparison keeps out a sibling such
    // as media/usb2, and also the volume's top itself.
    const auto resolver = [volume](const QString& path) -> std::optional<QString> {
        if (path.startsWith(volume + u'/'))
            return volume;
        return std::nullopt;
    };
    FreedesktopTrash trash(home.path(), resolver);
    const auto moved = trash.trash(file);
    ASSERT_TRUE(moved.ok()) << moved.error;
    const QString root = volume + QStringLiteral("/.Trash-") + QString::number(getuid());
    EXPECT_EQ(moved.trashedPath, root + QStringLiteral("/files/a.jpg"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &st), 0);
    // The mask takes in the setuid, setgid and sticky bits too. The folder must be exactly 0700,
    // so that other users of the volume cannot look into it.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The path is relative to the volume's top, so it stays right when the volume is mounted
    // somewhere else.
    EXPECT_TRUE(readAll(root + QStringLiteral("/info/a.jpg.trashinfo")).startsWith("[Trash Info]\nPath=photos/a.jpg\n"));

    // A volume trash is not searched for by list(), not even after trash() has used it; it has to
    // be named through setVolumeTrashes(). The relative path is then joined to the volume's top
    // again, giving the full original path.
    EXPECT_TRUE(trash.list().isEmpty());
    trash.setVolumeTrashes({root});
    const auto items = trash.list();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().originalPath, file);

    // A planted link in place of the volume trash is refused and nothing moves.
    const QString other = home.mkdir(QStringLiteral("media/card"));
    const QString elsewhere = home.mkdir(QStringLiteral("elsewhere"));
    // The link bears exactly the name the volume trash would have. If it were followed, the file
    // would end up in a folder that someone else chose.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(other + QStringLiteral("/.Trash-") + QString::number(getuid())).constData()), 0);
    const QString victim = home.write(QStringLiteral("media/card/b.txt"), "b");
    FreedesktopTrash cardTrash(home.path(), [other](const QString&) { return std::optional<QString>(other); });
    const auto refused = cardTrash.trash(victim);
    EXPECT_EQ(refused.error, ENOTDIR);
    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // A volume's own top folder has no trash to go to.
    FreedesktopTrash topTrash(home.path(), [volume](const QString&) { return std::optional<QString>(volume); });
    EXPECT_EQ(topTrash.trash(volume).error, EBUSY);
    EXPECT_TRUE(QFileInfo(volume).isDir());
}

TEST(FreedesktopTrash, FailuresKeepTheirErrno)
{
    test::TestHome home;
    const FreedesktopTrash trash;
    EXPECT_EQ(trash.trash(home.file(QStringLiteral("absent"))).error, ENOENT);
    // The home holds its own trash, so moving it there would mean moving a folder into itself.
    EXPECT_EQ(trash.trash(home.path()).error, EINVAL);

    const QString sealed = home.mkdir(QStringLiteral("sealed"));
    // The file has to be written before the flag is set, since an immutable folder takes no new
    // entries.
    const QString inside = home.write(QStringLiteral("sealed/kept.txt"), "k");
    {
        // The immutable flag stops even root from moving an entry out of the folder. Plain
        // permissions would not do that, and the test needs root to set the flag.
        test::ImmutableFlag flag(sealed);
        if (!flag.ok())
            GTEST_SKIP() << "the immutable flag is refused here (needs root on ext4/btrfs/xfs)";
        const auto refused = trash.trash(inside);
        // The error is the one of the failed move, and failedPath names the item itself rather
        // than the trash or the info file.
        EXPECT_EQ(refused.error, EPERM);
        EXPECT_EQ(refused.failedPath, inside);
        EXPECT_TRUE(QFileInfo::exists(inside));
        // The claimed info file is given back when the move fails.
        EXPECT_TRUE(QDir(home.file(QStringLiteral(".local/share/Trash/info"))).isEmpty());
    }
}

TEST(FreedesktopTrash, UnprivilegedUserGetsEacces)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    test::TestHome home;
    // The other user owns the home (and so its trash) but not the folder holding the file.
    const QString locked = home.mkdir(QStringLiteral("root-owned"));
    const QString file = home.write(QStringLiteral("root-owned/file.txt"), "f");
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    // Only the home folder itself changes owner, not what is in it, so root-owned stays with root
    // and its mode 0755 denies the other user the removal of entries.
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534), 0);
    // Dropping root cannot be undone within a process, so a child does it and the test itself
    // stays root for the cleanup.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process has no right left to
        // change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        const FreedesktopTrash trash(home.path());
        // The errno travels as the exit status, where 0 would mean that the file was moved. _exit
        // skips destructors, so the child neither runs the cleanup of the temp home nor goes on
        // with the remaining tests.
        _exit(trash.trash(file).error);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ::chown(QFile::encodeName(home.path()).constData(), 0, 0);
    // A failed ASSERT leaves the test at once, so the owner of the home is put back before this
    // check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EACCES);
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST(FreedesktopTrash, OddInfoFilesAreSkippedWithoutHanging)
{
    test::TestHome home;
    const FreedesktopTrash trash;
    ASSERT_TRUE(trash.trash(home.write(QStringLiteral("good.txt"), "g")).ok());
    const QString files = home.file(QStringLiteral(".local/share/Trash/files/"));
    const QString info = home.file(QStringLiteral(".local/share/Trash/info/"));
    // The fifo, huge and nopath cases each get an entry in the files folder, so that the info file
    // itself is the reason to skip them and not a missing partner.
    home.write(QStringLiteral(".local/share/Trash/files/fifo"), "x");
    ASSERT_EQ(::mkfifo(QFile::encodeName(info + QStringLiteral("fifo.trashinfo")).constData(), 0600), 0);
    home.write(QStringLiteral(".local/share/Trash/files/huge"), "x");
    {
        QFile big(info + QStringLiteral("huge.trashinfo"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Growing an empty file makes 50 MiB of zero bytes that usually take hardly any disk
        // space, yet would be costly to read in whole.
        big.resize(50 * 1024 * 1024);
    }
    // The reverse case: a correct info file with nothing in the files folder behind it.
    home.write(QStringLiteral(".local/share/Trash/info/orphan.trashinfo"), "[Trash Info]\nPath=/x\n");
    home.write(QStringLiteral(".local/share/Trash/files/nopath"), "x");
    // A Path counts only in the [Trash Info] group, so this one must not be picked up from another
    // group.
    home.write(QStringLiteral(".local/share/Trash/info/nopath.trashinfo"), "[Other]\nPath=/x\n");
    const auto items = trash.list();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().pathInTrash, files + QStringLiteral("good.txt"));
}

TEST(FreedesktopTrash, DataHomeIsTakenOnlyWhenAbsoluteAndInsideHome)
{
    test::TestHome home;
    test::ScopedEnv env;
    const QString fallback = home.file(QStringLiteral(".local/share/Trash"));
    // The sibling case begins with the same text as the home but lies beside it. A comparison
    // without the slash behind the home path would let it in.
    const struct {
        QString value;
        QString trash;
    } cases[] = {
        {home.file(QStringLiteral("data")), home.file(QStringLiteral("data/Trash"))},
        {QStringLiteral("relative/data"), fallback},
        {QStringLiteral("/var/tmp/other-user-data"), fallback},
        {home.path() + QStringLiteral("-sibling/data"), fallback},
        {QString(), fallback},
    };
    for (const auto& c : cases) {
        env.set("XDG_DATA_HOME", c.value.toLocal8Bit());
        // A new object is made for each value after it is set, so none can answer with a path
        // taken from an earlier case.
        EXPECT_EQ(FreedesktopTrash().homeTrashPath(), c.trash) << c.value.toStdString();
    }
}

TEST(FreedesktopTrash, HomeTrashMayBeALinkedFolder)
{
    test::TestHome home;
    const QString target = home.mkdir(QStringLiteral("bigdisk/Trash"));
    // The parent folder must be there first, as symlink() does not create missing folders.
    home.mkdir(QStringLiteral(".local/share"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(home.file(QStringLiteral(".local/share/Trash"))).constData()), 0);
    const FreedesktopTrash trash;
    const auto moved = trash.trash(home.write(QStringLiteral("x.txt"), "x"));
    ASSERT_TRUE(moved.ok()) << moved.error;
    // The Trash folder itself may be a link to a bigger disk, and the item lands in its target.
    // The files and info folders below it get no such freedom, as a later test shows.
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/files/x.txt")));
}

namespace {

// The link itself is looked at and not its target, so a dangling link counts as existing, where
// QFileInfo::exists() would say no.
bool existsNoFollow(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList entriesOf(const QString& folder)
{
    // System entries bring in broken links and FIFOs, Hidden the dot names. The fixed order by
    // name lets two listings be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The content is well formed, so where it is refused, the reason is the name of the info file or
// the folder it lies in.
const QByteArray oldInfo = "[Trash Info]\nPath=/old/thing\nDeletionDate=2001-01-01T00:00:00\n";

}  // namespace

TEST(FreedesktopTrash, InfoFilesNamingNoSingleEntryAreNeverTakenForItems)
{
    test::TestHome home;
    const FreedesktopTrash trash;
    ASSERT_TRUE(trash.trash(home.write(QStringLiteral("today.txt"), "t")).ok());
    const QString root = trash.homeTrashPath();
    // This file lies beside the Trash folder and would be lost if a removal climbed out of it.
    const QString neighbour = home.write(QStringLiteral(".local/share/neighbour.txt"), "n");
    // "...trashinfo" names the files folder's parent, "..trashinfo" the files folder itself.
    for (const char* name : {"...trashinfo", "..trashinfo", ".trashinfo"})
        home.write(QStringLiteral(".local/share/Trash/info/") + QLatin1String(name), oldInfo);

    const auto items = trash.list();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().pathInTrash, root + QStringLiteral("/files/today.txt"));

    // An item handed back to remove() is one entry of the files folder, or nothing is touched.
    const struct {
        QString name;
    } hostile[] = {{QStringLiteral("..")}, {QStringLiteral(".")}, {QString()}, {QStringLiteral("today.txt/..")},
                   {QStringLiteral("to") + QChar(0) + QStringLiteral("day.txt")}};
    for (const auto& c : hostile) {
        // The item is filled in by hand, because list() would not return one like it. remove()
        // must therefore check the paths it is given and not count on their coming from list().
        platform::TrashedItem item;
        item.pathInTrash = root + QStringLiteral("/files/") + c.name;
        item.infoPath = root + QStringLiteral("/info/") + c.name + QStringLiteral(".trashinfo");
        item.originalPath = QStringLiteral("/old/thing");
        EXPECT_EQ(trash.remove(item), EINVAL) << qPrintable(c.name);
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/files/today.txt"))) << qPrintable(c.name);
    }
    EXPECT_TRUE(QFileInfo::exists(neighbour));

    // Emptying takes the stray info files along and stays inside the trash.
    const auto emptied = trash.empty();
    EXPECT_EQ(emptied.failedCount, 0) << emptied.firstError;
    // Only today.txt counts as removed; the three stray info files go too, but do not add to the
    // number.
    EXPECT_EQ(emptied.removedCount, 1);
    EXPECT_TRUE(entriesOf(root + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(entriesOf(root + QStringLiteral("/info")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(neighbour));
}

TEST(FreedesktopTrash, FilesAndInfoMustBeRealFoldersOfTheUser)
{
    // A link is refused as not being a folder and a foreign folder as not permitted. Each of the
    // two subfolders is tried both ways, as one sound folder must not make up for the other.
    const struct {
        const char* folder;
        bool link;  // else: a real folder of another user
        int error;
    } cases[] = {
        {"files", true, ENOTDIR},
        {"info", true, ENOTDIR},
        {"files", false, EPERM},
        {"info", false, EPERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.link ? " as a link" : " of another user"));
        // Giving a folder to another user takes root, so without it these two cases are passed
        // over and the link cases still run.
        if (!c.link && geteuid() != 0) {
            std::printf("not checked without root: %s of another user\n", c.folder);
            continue;
        }
        test::TestHome home;
        const FreedesktopTrash trash;
        // Trashing a file first creates both folders, with one valid item that would be listed if
        // the folder under test were accepted.
        ASSERT_TRUE(trash.trash(home.write(QStringLiteral("kept.txt"), "k")).ok());
        const QString root = trash.homeTrashPath();
        const QString folder = root + u'/' + QLatin1String(c.folder);
        // The place a planted link points to, holding what an item of the trash would be.
        const QString victim = home.mkdir(QStringLiteral("victim"));
        // The victim holds both a kept.txt and a matching info file, so whichever folder is
        // replaced by the link, following it would find a complete item to list or delete.
        home.write(QStringLiteral("victim/kept.txt"), "precious");
        home.write(QStringLiteral("victim/kept.txt.trashinfo"), oldInfo);
        home.write(QStringLiteral("victim/other.txt"), "precious");
        if (c.link) {
            // The real folder has to go first, since symlink() fails on a name that exists.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(folder).constData()), 0);
        } else {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        // The three listings are taken after the setup and compared at the end. For a linked
        // folder the listing goes through the link and shows the victim's entries.
        const QStringList victimBefore = entriesOf(victim);
        const QStringList filesBefore = entriesOf(root + QStringLiteral("/files"));
        const QStringList infoBefore = entriesOf(root + QStringLiteral("/info"));

        EXPECT_TRUE(trash.list().isEmpty());

        platform::TrashedItem item;
        item.pathInTrash = root + QStringLiteral("/files/kept.txt");
        item.infoPath = root + QStringLiteral("/info/kept.txt.trashinfo");
        item.originalPath = home.file(QStringLiteral("kept.txt"));
        EXPECT_EQ(trash.remove(item), c.error);

        const auto emptied = trash.empty();
        EXPECT_EQ(emptied.removedCount, 0);
        // A refused folder must show up as a failure; a removed count of 0 alone would look like a
        // trash that was empty.
        EXPECT_GE(emptied.failedCount, 1);
        EXPECT_EQ(emptied.firstError, c.error);

        EXPECT_EQ(entriesOf(victim), victimBefore);
        EXPECT_EQ(entriesOf(root + QStringLiteral("/files")), filesBefore);
        EXPECT_EQ(entriesOf(root + QStringLiteral("/info")), infoBefore);
        if (!c.link)
            ::chown(QFile::encodeName(folder).constData(), 0, 0);
    }
}

namespace {

// Runs a desktop tool with the given extra environment and answers what it printed, from a
// process that may not use Qt's process machinery (a forked child).
QByteArray captureTool(const char* program, const QList<QByteArray>& extraEnvironment)
{
    int pipeFds[2];
    // With O_CLOEXEC the tool inherits neither pipe end as such. The copies made by dup2 on 1 and
    // 2 do not carry the flag and stay open in it, so both outputs arrive in one stream.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    QList<QByteArray> environment = extraEnvironment;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // The inherited values are left out, because two entries of one name would leave it to the
        // tool which of them it sees.
        if (!entry.startsWith("HOME=") && !entry.startsWith("XDG_DATA_HOME="))
            environment << entry;
    }
    // These pointers lead into the byte arrays of the environment list, which must stay alive and
    // unchanged until the spawn. The null pointer added last marks the end.
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    QByteArray out;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        // Reading ends when no write end is open any more. That is why our own was closed just
        // before, or this loop would never finish. The wait for the tool comes after it, as a tool
        // facing a full pipe could not exit.
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(pipeFds[0]);
    return out;
}

}  // namespace

TEST(FreedesktopTrash, TrashThroughALinkedFolderUsesTheVolumeItReallyLiesOn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a volume of its own";
    test::TestHome home;
    // The other volume is a tmpfs mounted in a mount namespace of a child, so nothing of it
    // outlives the child; ~/Downloads is a link into it.
    const QString volume = home.mkdir(QStringLiteral("volume"));
    const QString uid = QString::number(getuid());
    const QString downloads = home.file(QStringLiteral("Downloads"));
    // Each value is at once the exit status of the child and the index of its message in the
    // failures table below, so the two must be kept in the same order.
    enum Check { Passed, NoMount, Moved, LandedInVolumeTrash, NoTrashBesideLink, InfoRelativeToTop, Listed, ToolListed };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: first a mount namespace of its own, then private propagation for the
        // whole tree, and only then the tmpfs. Without the middle step the mount could spread to
        // the namespace of the parent.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("none", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=4m,mode=0755") != 0)
            _exit(NoMount);
        if (!QDir().mkpath(volume + QStringLiteral("/dl"))
            || ::symlink(QFile::encodeName(volume + QStringLiteral("/dl")).constData(), QFile::encodeName(downloads).constData()) != 0)
            _exit(NoMount);
        home.write(QStringLiteral("volume/dl/report.pdf"), "pdf");
        // The expected paths start from the top with all links resolved, since that is the place
        // where the item really lies.
        const QString top = QFileInfo(volume).canonicalFilePath();

        // No resolver is passed, so the object has to find the volume by itself. Judged by its
        // text alone, the path through Downloads would seem to lie in the home.
        FreedesktopTrash trash(home.path());
        const auto moved = trash.trash(downloads + QStringLiteral("/report.pdf"));
        if (!moved.ok())
            _exit(Moved);
        const QString root = top + QStringLiteral("/.Trash-") + uid;
        if (moved.trashedPath != root + QStringLiteral("/files/report.pdf") || !existsNoFollow(moved.trashedPath))
            _exit(LandedInVolumeTrash);
        // A trash made beside the link would really lie in dl, below the volume's top, where
        // desktop tools do not look for one.
        if (existsNoFollow(downloads + QStringLiteral("/.Trash-") + uid))
            _exit(NoTrashBesideLink);
        if (!readAll(root + QStringLiteral("/info/report.pdf.trashinfo")).startsWith("[Trash Info]\nPath=dl/report.pdf\n"))
            _exit(InfoRelativeToTop);
        trash.setVolumeTrashes({root});
        const auto items = trash.list();
        if (items.size() != 1 || items.first().originalPath != top + QStringLiteral("/dl/report.pdf"))
            _exit(Listed);
        // The tool is told of the temp home only; it has to find the volume's trash through the
        // mounts it sees, and as a child of this process it sees the tmpfs.
        const QByteArray listed = captureTool("trash-list", {"HOME=" + QFile::encodeName(home.path()),
                                                             "XDG_DATA_HOME=" + QFile::encodeName(home.file(QStringLiteral(".local/share")))});
        if (!listed.contains(' ' + QFile::encodeName(top) + "/dl/report.pdf\n")) {
            std::fprintf(stderr, "trash-list: %s\n", listed.constData());
            _exit(ToolListed);
        }
        _exit(Passed);
    }
    int status = 0;
    // The child reports by exit status alone, because a failed EXPECT in it would be counted in
    // its own copy of the test state and lost here.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int check = WEXITSTATUS(status);
    if (check == NoMount)
        GTEST_SKIP() << "a private tmpfs cannot be mounted here";
    const char* const failures[] = {"", "", "the trash call failed", "the item is not in the volume's .Trash-<uid>",
                                    "a trash was made beside the link", "Path is not relative to the volume's top",
                                    "list() does not show the item with its real origin", "trash-list does not show it"};
    // A status beyond the eight table entries comes from none of the checks, so it gets a general
    // message instead of an index past the end.
    EXPECT_EQ(check, Passed) << (check < int(std::size(failures)) ? failures[check] : "the child died");
    // The mount went with the child; the mount point stays an empty folder of the temp home.
    EXPECT_TRUE(entriesOf(volume).isEmpty());
}
