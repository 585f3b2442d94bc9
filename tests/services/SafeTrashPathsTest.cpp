// The Trash's rarer paths, each on real files: an item on another file system or in a folder
// mounted a second time (in a mount namespace of a child's own), a symbolic link, and a name
// taken in the user's Trash folder between the free-name check and the move.
#include "core/DiagnosticLog.h"
#include "services/SafeTrash.h"

#include "ChildProcess.h"
#include "LogTail.h"
#include "SyscallHooks.h"
#include "TestHome.h"
#include "tests/platform/ImmutableFlag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace hl;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString linkTarget(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, n));
}

bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// An item the Trash refuses for lack of permission, where "~/.Trash" is a folder: on another
// file system than it, nothing is tried (a move there would be a copy); in a folder of the home
// mounted a second time (the same file system, yet renames across it fail with EXDEV), the move
// is tried, fails, and nothing is copied. Each time the first error is the answer and the item
// stays where it was.
TEST(SafeTrashAcrossVolumes, TheFallbackNeverCopies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount in a mount namespace of its own";
    enum class Where { otherFileSystem, mountedAgain };
    const struct {
        const char* name;
        Where where;
        bool tried;
    } cases[] = {{"on a tmpfs", Where::otherFileSystem, false}, {"in a folder mounted again", Where::mountedAgain, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHome home;
        home.mkdir(QStringLiteral(".Trash"));
        const QString info = home.mkdir(QStringLiteral(".local/share/Trash/info"));
        home.mkdir(QStringLiteral(".local/share/Trash/files"));
        const QString mounted = home.mkdir(QStringLiteral("Mounted"));
        const QString source = home.mkdir(QStringLiteral("Real"));
        const qint64 logStart = test::logSize();
        const int status = test::inChild([&]() -> int {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return 77;
            const QByteArray at = QFile::encodeName(mounted);
            const int mountedOk = c.where == Where::otherFileSystem
                ? ::mount("hl-trash-test", at.constData(), "tmpfs", 0, "size=4m")
                : ::mount(QFile::encodeName(source).constData(), at.constData(), nullptr, MS_BIND, nullptr);
            if (mountedOk != 0)
                return 77;
            const QString item = mounted + QStringLiteral("/report.pdf");
            {
                QFile f(item);
                if (!f.open(QIODevice::WriteOnly) || f.write("contents") != 8)
                    return 10;
            }
            // Where the Trash would take the item refuses it: the tmpfs's top for its own Trash
            // folder, the home Trash's information folder for the folder mounted again.
            test::ImmutableFlag refusing(c.where == Where::otherFileSystem ? mounted : info);
            if (!refusing.ok())
                return 78;
            const SafeTrash::Result result = SafeTrash::trash(item);
            if (result.ok())
                return 11;
            if (result.error->code != EPERM)
                return 12;
            if (readAll(item) != "contents")
                return 13;
            if (!QDir(home.file(QStringLiteral(".Trash"))).isEmpty())
                return 14;
            return 0;
        });
        if (status == 77)
            GTEST_SKIP() << "mounting in a mount namespace of its own was refused here";
        if (status == 78)
            GTEST_SKIP() << "the immutable flag is refused here";
        ASSERT_EQ(status, 0);
        const QString log = test::logSince(logStart);
        EXPECT_EQ(log.contains(QLatin1String("trash_fallback_failed")), c.tried) << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("trash_fallback_moved_to_user_trash"))) << log.toStdString();
        if (c.tried) {
            EXPECT_TRUE(log.contains(QStringLiteral("error_code=%1 ").arg(EXDEV))) << log.toStdString();
        }
        EXPECT_TRUE(QDir(home.file(QStringLiteral(".Trash"))).isEmpty());
    }
}

// A symbolic link goes to the Trash as a link: it leaves its place, what it points to stays as
// it was, and the Trash lists the link under its own path.
TEST(SafeTrash, ALinkGoesAndWhatItPointsToStays)
{
    test::TestHome home;
    const QString target = home.write(QStringLiteral("Documents/kept.txt"), "kept");
    const QString folder = home.mkdir(QStringLiteral("Documents/Folder"));
    home.write(QStringLiteral("Documents/Folder/inner.txt"), "inner");
    for (const QString& pointed : {target, folder}) {
        SCOPED_TRACE(pointed.toStdString());
        const QString link = home.file(QStringLiteral("Desktop/shortcut"));
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_EQ(::symlink(QFile::encodeName(pointed).constData(), QFile::encodeName(link).constData()), 0);
        const auto result = SafeTrash::trash(link);
        ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(link) || isLink(link));
        ASSERT_TRUE(result.location.has_value());
        EXPECT_TRUE(isLink(*result.location));
        EXPECT_EQ(linkTarget(*result.location), pointed);
        EXPECT_EQ(readAll(target), "kept");
        EXPECT_EQ(readAll(home.file(QStringLiteral("Documents/Folder/inner.txt"))), "inner");
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // The desktop's own tool lists both under the link's path.
    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    list.setProcessEnvironment(env);
    list.start(QStringLiteral("trash-list"), {});
    if (!list.waitForFinished(30000) || list.exitCode() != 0) {
        std::printf("trash-list not checked: %s\n", qPrintable(list.errorString()));
        return;
    }
    const QString out = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_EQ(out.count(u' ' + home.file(QStringLiteral("Desktop/shortcut")) + u'\n'), 2) << out.toStdString();
}

// The same through the fallback to "~/.Trash", when the desktop Trash refuses it.
TEST(SafeTrash, ALinkGoesThroughTheFallbackAndWhatItPointsToStays)
{
    test::TestHome home;
    const QString target = home.write(QStringLiteral("Documents/kept.txt"), "kept");
    home.mkdir(QStringLiteral(".Trash"));
    const QString files = home.mkdir(QStringLiteral(".local/share/Trash/files"));
    home.mkdir(QStringLiteral(".local/share/Trash/info"));
    const QString link = home.file(QStringLiteral("shortcut"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    test::ImmutableFlag refusing(files);
    if (!refusing.ok())
        GTEST_SKIP() << "the immutable flag is refused here (needs root on ext4/btrfs/xfs)";
    const auto result = SafeTrash::trash(link);
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    EXPECT_EQ(result.location, home.file(QStringLiteral(".Trash/shortcut")));
    EXPECT_FALSE(isLink(link));
    EXPECT_TRUE(isLink(home.file(QStringLiteral(".Trash/shortcut"))));
    EXPECT_EQ(linkTarget(home.file(QStringLiteral(".Trash/shortcut"))), target);
    EXPECT_EQ(readAll(target), "kept");
}

// Another program takes the free name in "~/.Trash" between the check and the move: the move
// never replaces what it put there, and takes the next free name.
TEST(SafeTrash, ANameTakenJustBeforeTheMoveIsPassedOver)
{
    test::TestHome home;
    const QString file = home.write(QStringLiteral("report.pdf"), "ours");
    home.mkdir(QStringLiteral(".Trash"));
    const QString files = home.mkdir(QStringLiteral(".local/share/Trash/files"));
    home.mkdir(QStringLiteral(".local/share/Trash/info"));
    test::ImmutableFlag refusing(files);
    if (!refusing.ok())
        GTEST_SKIP() << "the immutable flag is refused here (needs root on ext4/btrfs/xfs)";
    const QByteArray taken = QFile::encodeName(home.file(QStringLiteral(".Trash/report.pdf")));
    test::SyscallHooks::Scope hooks;
    int squatted = 0;
    test::SyscallHooks::beforeRename([&](int, const char*, int, const char* to) {
        if (taken == to && squatted++ == 0) {
            QFile theirs(QFile::decodeName(taken));
            if (theirs.open(QIODevice::WriteOnly))
                theirs.write("theirs");
        }
    });
    const auto result = SafeTrash::trash(file);
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    EXPECT_EQ(squatted, 1);
    EXPECT_EQ(result.location, home.file(QStringLiteral(".Trash/report 2.pdf")));
    EXPECT_EQ(readAll(home.file(QStringLiteral(".Trash/report.pdf"))), "theirs");
    EXPECT_EQ(readAll(home.file(QStringLiteral(".Trash/report 2.pdf"))), "ours");
    EXPECT_FALSE(QFileInfo::exists(file));
}
