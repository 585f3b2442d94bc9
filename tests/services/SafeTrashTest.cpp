// Moving to the Trash with its permission fallback, the failure collector and the folder
// emptying built on them, on real files made unmovable with the immutable flag.
#include "core/DiagnosticLog.h"
#include "core/FileSizes.h"
#include "services/LocalizationManager.h"
#include "services/SafeTrash.h"
#include "services/TrashFailure.h"

#include "ScopedEnvironment.h"
#include "ScopedLanguage.h"
#include "TestHome.h"
#include "tests/platform/ImmutableFlag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <optional>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace hl;

namespace {

// Flushes first so that lines still held by the logger are in the file when it is read. A log file
// that cannot be opened reads as empty text. logSince cuts by length alone, so both readings must
// come from the same file, with lines only appended in between.
QString logText()
{
    DiagnosticLog::store().flush();
    QFile f(DiagnosticLog::store().currentFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Lines written since `before` was taken.
QString logSince(const QString& before) { return logText().mid(before.size()); }

// Space taken on disk, not file length: st_blocks counts units of 512 bytes. With 4096-byte
// blocks, a 9000-byte file takes three of them, so 24 units and 12288 bytes. A failed lstat leaves
// the zeroed struct and gives 0, so sizes must be taken before the files are removed.
std::int64_t blocksOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return std::int64_t(st.st_blocks) * 512;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would leave only the helper, and the test would go on without the flag.
#define REQUIRE_IMMUTABLE(flag)                                                                  \
    if (!(flag).ok())                                                                            \
    GTEST_SKIP() << "the immutable flag is refused here (needs root on ext4/btrfs/xfs)"

}  // namespace

TEST(SafeTrash, MovesIntoTheHomeTrash)
{
    test::TestHome home;
    const QString file = home.write(QStringLiteral("Downloads/setup.dmg"), "dmg");
    const auto result = SafeTrash::trash(file);
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    // Nothing else of that name is in the Trash, so the item keeps its name; compare the numbered
    // name in the fallback test below.
    EXPECT_EQ(result.location, home.file(QStringLiteral(".local/share/Trash/files/setup.dmg")));
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(SafeTrash, OrdinaryFailureIsAnsweredUnchangedWithoutFallback)
{
    test::TestHome home;
    // A usable ~/.Trash is there, so only the kind of error holds the fallback back. Without the
    // folder the log check at the end would pass whatever the error was.
    home.mkdir(QStringLiteral(".Trash"));
    const QString before = logText();
    const auto result = SafeTrash::trash(home.file(QStringLiteral("gone.txt")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->domain, posixErrorDomain);
    EXPECT_EQ(result.error->code, ENOENT);
    EXPECT_FALSE(TrashFailureCollector::isPermissionError(*result.error));
    EXPECT_FALSE(logSince(before).contains(QLatin1String("trash_fallback")));
}

// The immutable files folder makes the first attempt fail with a permission error, and the move
// then goes to ~/.Trash. There report.pdf and "report 2.pdf" are taken, so the number goes up to
// 3, placed before the extension.
TEST(SafeTrash, PermissionFailureFallsBackToUserTrashUnderAFreeName)
{
    test::TestHome home;
    const QString file = home.write(QStringLiteral("report.pdf"), "new");
    home.write(QStringLiteral(".Trash/report.pdf"), "old 1");
    home.write(QStringLiteral(".Trash/report 2.pdf"), "old 2");
    // The desktop trash exists but refuses new entries.
    const QString files = home.mkdir(QStringLiteral(".local/share/Trash/files"));
    home.mkdir(QStringLiteral(".local/share/Trash/info"));
    // An immutable folder takes no new entries, even from root, which plain mode bits would not
    // stop. Locals are destroyed in reverse order, so the flag ends before the home whose folder
    // it holds.
    test::ImmutableFlag flag(files);
    REQUIRE_IMMUTABLE(flag);

    const QString before = logText();
    const auto result = SafeTrash::trash(file);
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    EXPECT_EQ(result.location, home.file(QStringLiteral(".Trash/report 3.pdf")));
    EXPECT_FALSE(QFileInfo::exists(file));
    QFile moved(home.file(QStringLiteral(".Trash/report 3.pdf")));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The content tells the moved file from the two older ones: a wrong rename among them could
    // still leave something called "report 3.pdf".
    EXPECT_EQ(moved.readAll(), "new");
    const QString log = logSince(before);
    EXPECT_TRUE(log.contains(QLatin1String("[NOTICE] [cleanup] trash_fallback_moved_to_user_trash"))) << log.toStdString();
}

TEST(SafeTrash, SandboxedProcessDoesNotFallBack)
{
    test::TestHome home;
    const QString file = home.write(QStringLiteral("report.pdf"), "x");
    // The same setting as a fallback that works, a refusing desktop trash and a ~/.Trash folder,
    // so the sandbox variable alone accounts for the different outcome.
    home.mkdir(QStringLiteral(".Trash"));
    const QString files = home.mkdir(QStringLiteral(".local/share/Trash/files"));
    test::ImmutableFlag flag(files);
    REQUIRE_IMMUTABLE(flag);
    // The variable is set only inside the inner block, around the call that has to see it. The
    // optional carries the result out, so the checks run with the environment restored.
    std::optional<SafeTrash::Result> sandboxed;
    const QString before = logText();
    {
        const test::ScopedEnv sandbox("APP_SANDBOX_CONTAINER_ID", QByteArray());
        sandboxed = SafeTrash::trash(file);
    }
    const SafeTrash::Result& result = *sandboxed;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, EPERM);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(logSince(before).contains(QLatin1String("trash_fallback")));
}

// The fallback is for a "~/.Trash" folder that is there, on the item's volume. Without one
// nothing is tried (and nothing logged as failed); with one that refuses the move, the move's
// error is logged and the first attempt's error answered.
TEST(SafeTrash, FallbackOnlyWhereTheUserTrashFolderTakesTheItem)
{
    QTemporaryDir otherVolume(QStringLiteral("/dev/shm/harrowlight-trash-XXXXXX"));
    struct stat tmpStat {};
    struct stat shmStat {};
    // The case needs two file systems, told apart by device number. QDir::tempPath() stands for
    // the volume of the test home. If the folder in /dev/shm could not be made or either stat
    // fails, this is false and that one case is passed over.
    const bool haveOtherVolume = otherVolume.isValid()
        && ::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmpStat) == 0
        && ::stat(QFile::encodeName(otherVolume.path()).constData(), &shmStat) == 0 && tmpStat.st_dev != shmStat.st_dev;
    enum class UserTrash { Missing, AFile, OnAnotherVolume, Refusing };
    const struct {
        const char* name;
        UserTrash userTrash;
        // Whether a move into ~/.Trash is attempted, seen from outside by its failure line in the
        // log. The item stays in place and the first error is answered in either case, so the log
        // is what tells the cases apart.
        bool tried;
    } cases[] = {
        {"no ~/.Trash", UserTrash::Missing, false},
        {"~/.Trash is a file", UserTrash::AFile, false},
        {"~/.Trash on another volume", UserTrash::OnAnotherVolume, false},
        {"~/.Trash refuses the move", UserTrash::Refusing, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passes over this case alone with continue; REQUIRE_IMMUTABLE further down would end the
        // whole test, the remaining cases with it.
        if (c.userTrash == UserTrash::OnAnotherVolume && !haveOtherVolume) {
            std::printf("not checked here: %s (no second file system at /dev/shm)\n", c.name);
            continue;
        }
        test::TestHome home;
        const QString file = home.write(QStringLiteral("report.pdf"), "x");
        const QString files = home.mkdir(QStringLiteral(".local/share/Trash/files"));
        const QString userTrash = home.file(QStringLiteral(".Trash"));
        // Only one case needs this second flag, yet it has to last beyond the switch until the
        // move has been tried. Being declared after home, it is also destroyed before it.
        std::optional<test::ImmutableFlag> refusing;
        switch (c.userTrash) {
        case UserTrash::Missing:
            break;
        case UserTrash::AFile:
            home.write(QStringLiteral(".Trash"), "not a folder");
            break;
        case UserTrash::OnAnotherVolume:
            // Followed, the link is a folder, so a check for a folder alone would accept it. Only
            // comparing the volumes shows that a plain rename into it cannot work.
            ASSERT_TRUE(QFile::link(otherVolume.path(), userTrash));
            break;
        case UserTrash::Refusing:
            home.mkdir(QStringLiteral(".Trash"));
            refusing.emplace(userTrash);
            REQUIRE_IMMUTABLE(*refusing);
            break;
        }
        test::ImmutableFlag flag(files);
        REQUIRE_IMMUTABLE(flag);

        const QString before = logText();
        const auto result = SafeTrash::trash(file);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, EPERM);
        EXPECT_TRUE(QFileInfo::exists(file));
        const QString log = logSince(before);
        EXPECT_EQ(log.contains(QLatin1String("[ERROR] [cleanup] trash_fallback_failed")), c.tried) << log.toStdString();
        // A missing ~/.Trash must be noticed before the move; trying it anyway would put this text
        // in the log.
        EXPECT_FALSE(log.contains(QLatin1String("No such file"))) << log.toStdString();
        if (c.tried) {
            // EPERM is 1. The space after it keeps longer codes out: "error_code=13 ", which is
            // EACCES, would otherwise match as well.
            EXPECT_TRUE(log.contains(QLatin1String("error_code=1 "))) << log.toStdString();
            EXPECT_TRUE(log.contains(QLatin1String("error_domain=NSPOSIXErrorDomain"))) << log.toStdString();
            // The message says where the move was going, not only what was moved.
            EXPECT_TRUE(log.contains(QStringLiteral("report.pdf → ~/.Trash/report.pdf"))) << log.toStdString();
        }
        EXPECT_TRUE(QDir(otherVolume.path()).isEmpty());
        if (c.userTrash == UserTrash::Missing) {
            EXPECT_FALSE(QFileInfo::exists(userTrash));  // never created
        }
    }
}

TEST(TrashFailureCollector, RecognisesPermissionErrorsDownTheChain)
{
    // Takes both errors by value and puts the inner one under the outer, so the shared samples
    // below stay unchanged and can be used in several rows and at several depths.
    auto chained = [](FileError outer, FileError inner) {
        outer.underlying = std::make_shared<const FileError>(std::move(inner));
        return outer;
    };
    const FileError eacces{posixErrorDomain, EACCES, {}, {}};
    const FileError other{cocoaErrorDomain, 4, {}, {}};
    // A code counts only together with its domain: 513 is a permission error in the Cocoa domain
    // but not in the POSIX one, and 13 in a foreign domain is not EACCES. Cocoa 4 is no permission
    // error itself and becomes one only through an EACCES somewhere beneath it; the row with 4
    // over 4 shows that having an underlying error is not enough.
    const struct {
        const char* name;
        FileError error;
        bool permission;
    } cases[] = {
        {"cocoa 513", {cocoaErrorDomain, 513, {}, {}}, true},
        {"cocoa 257", {cocoaErrorDomain, 257, {}, {}}, true},
        {"posix EPERM", FileError::posix(EPERM), true},
        {"posix EACCES", eacces, true},
        {"posix ENOENT", FileError::posix(ENOENT), false},
        {"posix 513", {posixErrorDomain, 513, {}, {}}, false},
        {"cocoa 4 over EACCES", chained(other, eacces), true},
        {"two levels deep", chained(other, chained(other, eacces)), true},
        {"cocoa 4 over cocoa 4", chained(other, other), false},
        {"another domain 13", {QStringLiteral("NSOSStatusErrorDomain"), 13, {}, {}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrashFailureCollector::isPermissionError(c.error), c.permission) << c.name;
}

TEST(TrashFailureCollector, CountsOrdinaryThenTwoPermissionFailures)
{
    test::TestHome home;
    const QString sealed = home.mkdir(QStringLiteral("sealed"));
    const QString first = home.write(QStringLiteral("sealed/one.txt"), "1");
    const QString second = home.write(QStringLiteral("sealed/two.txt"), "2");
    // The flag is on the folder, not on the files. Moving a file out changes the folder's entries,
    // so both files fail with a permission error though neither is immutable itself.
    test::ImmutableFlag flag(sealed);
    REQUIRE_IMMUTABLE(flag);

    TrashFailureCollector collector;
    std::vector<FileError> errors;
    // The missing file comes first on purpose. The first message then belongs to an ordinary
    // failure and the first permission message to the second error, so a collector that mixed the
    // two up would be caught. The counts end at 3 in all and 2 for permission.
    for (const QString& path : {home.file(QStringLiteral("missing.txt")), first, second}) {
        const auto result = SafeTrash::trash(path);
        ASSERT_FALSE(result.ok()) << path.toStdString();
        errors.push_back(*result.error);
        collector.record(*result.error);
    }
    EXPECT_EQ(collector.failedCount, 3);
    EXPECT_TRUE(collector.permissionDenied);
    EXPECT_EQ(collector.permissionFailedCount, 2);
    EXPECT_EQ(collector.firstMessage, errors.at(0).message);
    EXPECT_EQ(collector.firstPermissionMessage, errors.at(1).message);
    EXPECT_TRUE(collector.firstPermissionMessage->startsWith(QLatin1String("one.txt: ")));

    // Only the permission case carries the Full Disk Access advice.
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    // Both failures get the same first message, the one about the missing file, so the advice can
    // come only from the permission flag and not from the wording of the error.
    TrashFailure withPermission{QUuid::createUuid(), collector.failedCount, true, *collector.firstMessage, false};
    TrashFailure ordinary{QUuid::createUuid(), 1, false, *collector.firstMessage, false};
    EXPECT_TRUE(TrashFailureText::message(withPermission).contains(QStringLiteral("完整磁盘访问")));
    EXPECT_EQ(TrashFailureText::message(ordinary), errors.at(0).message);
}

TEST(TrashFailureText, TitleDependsOnPermanentAndLanguage)
{
    const struct {
        const char* code;
        bool permanent;
        QString title;
    } cases[] = {
        {"zh-Hans", true, QStringLiteral("3 项未能清理")},
        {"zh-Hans", false, QStringLiteral("3 个文件未能移入废纸篓")},
        {"en", true, QStringLiteral("3 items could not be cleaned")},
        {"en", false, QStringLiteral("3 files could not be moved to the Trash")},
    };
    // One scope for the whole loop: each row switches the language inside it, and the earlier
    // language comes back once, at the end.
    const test::ScopedLanguage language(QStringLiteral("system"));
    for (const auto& c : cases) {
        language.set(QLatin1String(c.code));
        TrashFailure failure;
        failure.failedCount = 3;
        failure.permanent = c.permanent;
        EXPECT_EQ(TrashFailureText::title(failure), c.title) << c.code;
    }
}

// The parameter is the "permanent" argument of cleanContents: false moves the children to the
// Trash, true deletes them. What a test expects without looking at it must hold in both modes.
class CleanContents : public ::testing::TestWithParam<bool> {};

TEST_P(CleanContents, KeepsExcludedNamesAndCountsWhatWasRemoved)
{
    const bool permanent = GetParam();
    test::TestHome home;
    const QString folder = home.mkdir(QStringLiteral("Caches"));
    home.write(QStringLiteral("Caches/keep"), QByteArray(9000, 'k'));
    home.write(QStringLiteral("Caches/a.cache"), QByteArray(20000, 'a'));
    home.write(QStringLiteral("Caches/.hidden"), QByteArray(5000, 'h'));
    home.write(QStringLiteral("Caches/sub/keep"), QByteArray(7000, 's'));
    // Measured now, since the files are gone from here afterwards. The top "keep" is left out
    // because it stays. "sub/keep" is counted because exclusion goes by the names directly in the
    // folder, not deeper down. The sum holds files only, without the blocks of the folder "sub"
    // itself.
    const std::int64_t expected = blocksOf(folder + QStringLiteral("/a.cache")) + blocksOf(folder + QStringLiteral("/.hidden"))
        + blocksOf(folder + QStringLiteral("/sub/keep"));
    TrashFailureCollector failures;
    EXPECT_EQ(FileSizes::cleanContents(folder, {QStringLiteral("keep")}, permanent, failures), expected);
    EXPECT_EQ(failures.failedCount, 0);
    // Hidden entries are listed too; otherwise a ".hidden" left behind would go unnoticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("keep")});
    // The folder "sub" goes to the Trash as one item, so its file is found there under the same
    // relative path. Permanent deletion must leave nothing there.
    const bool inTrash = QFileInfo::exists(home.file(QStringLiteral(".local/share/Trash/files/sub/keep")));
    EXPECT_EQ(inTrash, !permanent);
}

TEST_P(CleanContents, OneUnremovableChildIsOnePermissionFailure)
{
    const bool permanent = GetParam();
    test::TestHome home;
    const QString folder = home.mkdir(QStringLiteral("Logs"));
    home.write(QStringLiteral("Logs/one.log"), QByteArray(12000, '1'));
    home.write(QStringLiteral("Logs/two/inner.log"), QByteArray(30000, '2'));
    const QString stuck = home.write(QStringLiteral("Logs/three.log"), QByteArray(8000, '3'));
    const std::int64_t expected = blocksOf(folder + QStringLiteral("/one.log")) + blocksOf(folder + QStringLiteral("/two/inner.log"));
    // An immutable file can be neither renamed nor unlinked, so it fails in both modes. Its
    // siblings must still go, and their blocks alone make up the expected sum.
    test::ImmutableFlag flag(stuck);
    REQUIRE_IMMUTABLE(flag);
    TrashFailureCollector failures;
    EXPECT_EQ(FileSizes::cleanContents(folder, {}, permanent, failures), expected);
    EXPECT_EQ(failures.failedCount, 1);
    EXPECT_TRUE(failures.permissionDenied);
    EXPECT_EQ(failures.permissionFailedCount, 1);
    EXPECT_TRUE(QFileInfo::exists(stuck));
}

// Deleting for good goes by the folder's descriptor and needs no text; only the Trash does,
// and there a name that is no text is reported, never skipped in silence.
TEST_P(CleanContents, NameThatIsNotTextIsDeletedOrReported)
{
    const bool permanent = GetParam();
    test::TestHome home;
    const QString folder = home.mkdir(QStringLiteral("Caches"));
    home.write(QStringLiteral("Caches/plain.cache"), QByteArray(9000, 'p'));
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so a QString cannot carry these names
    // and give them back. That is why the paths stay byte arrays here and the files are made,
    // measured and checked by system calls.
    const QByteArray odd = QFile::encodeName(folder) + "/odd\xff\xfe";
    const QByteArray oddFolder = QFile::encodeName(folder) + "/dir\xff";
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, QByteArray(9000, 'o').constData(), 9000), 9000);
    ::close(fd);
    ASSERT_EQ(::mkdir(oddFolder.constData(), 0755), 0);
    const int inner = ::open((oddFolder + "/inner").constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(inner, 0);
    ASSERT_EQ(::write(inner, QByteArray(9000, 'i').constData(), 9000), 9000);
    ::close(inner);
    struct stat st {};
    ASSERT_EQ(::lstat(odd.constData(), &st), 0);
    // The sum of blocksOf, written out because that helper takes a QString, which would lose the
    // name.
    const std::int64_t expectedOdd = std::int64_t(st.st_blocks) * 512;
    ASSERT_EQ(::lstat((oddFolder + "/inner").constData(), &st), 0);
    const std::int64_t expectedOddFolder = std::int64_t(st.st_blocks) * 512;
    const std::int64_t plain = blocksOf(folder + QStringLiteral("/plain.cache"));

    TrashFailureCollector failures;
    const std::int64_t freed = FileSizes::cleanContents(folder, {}, permanent, failures);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/plain.cache")));
    EXPECT_FALSE(failures.permissionDenied);
    if (permanent) {
        EXPECT_EQ(failures.failedCount, 0);
        EXPECT_NE(::lstat(odd.constData(), &st), 0);
        EXPECT_NE(::lstat(oddFolder.constData(), &st), 0);
        EXPECT_EQ(freed, plain + expectedOdd + expectedOddFolder);
    } else {
        // One failure for the odd file and one for the odd folder; the file inside is not counted
        // separately. Both stay where they were, so only the plain file counts as freed, and the
        // test removes them itself by their bytes.
        EXPECT_EQ(failures.failedCount, 2);
        EXPECT_EQ(::lstat(odd.constData(), &st), 0);
        EXPECT_EQ(::lstat((oddFolder + "/inner").constData(), &st), 0);
        EXPECT_EQ(freed, plain);
        ::unlink((oddFolder + "/inner").constData());
        ::rmdir(oddFolder.constData());
        ::unlink(odd.constData());
    }
}

// Bool() yields false and true, so each CleanContents test runs once for the Trash and once for
// permanent deletion.
INSTANTIATE_TEST_SUITE_P(TrashAndPermanent, CleanContents, ::testing::Bool());

TEST(CleanContentsEdge, TrashThatCannotBeReachedIsAFailureNotAVanishedChild)
{
    // ~/.local is a dangling link: making the home trash fails with ENOENT, which says
    // nothing about the child itself, still in place.
    test::TestHome home;
    const QString folder = home.mkdir(QStringLiteral("Caches"));
    const QString child = home.write(QStringLiteral("Caches/a.cache"), QByteArray(9000, 'a'));
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(home.file(QStringLiteral(".local"))).constData()), 0);
    TrashFailureCollector failures;
    // An ENOENT could be taken for a child that someone else has already removed, which would be
    // no failure. Here the count must be 1, with nothing freed.
    EXPECT_EQ(FileSizes::cleanContents(folder, {}, false, failures), 0);
    EXPECT_EQ(failures.failedCount, 1);
    EXPECT_TRUE(QFileInfo::exists(child));
}

TEST(CleanContentsEdge, UnreadableFolderGivesZeroAndNoFailure)
{
    test::TestHome home;
    TrashFailureCollector failures;
    EXPECT_EQ(FileSizes::cleanContents(home.file(QStringLiteral("absent")), {}, false, failures), 0);
    EXPECT_EQ(failures.failedCount, 0);

    // A folder that exists but cannot be listed: nothing is removed and nothing is reported.
    // Root reads any folder, so the check runs in a child that drops to "nobody".
    const QString locked = home.mkdir(QStringLiteral("locked"));
    const QString inside = home.write(QStringLiteral("locked/cache.bin"), QByteArray(4096, 'c'));
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    // Root is needed to change to another user. The part about the absent folder stands above this
    // line, so it has run for everyone.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    for (const bool permanent : {false, true}) {
        DiagnosticLog::store().flush();  // the logger's thread must be idle when the process forks
        // The child reports through its exit code: 0 when nothing was freed or recorded, 1
        // otherwise, 90 when it could not change user. It leaves by _exit, so no destructor runs
        // in it; the copy of home it inherited must not clear away the folder the parent still
        // uses.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user has been changed, the process no longer has the
            // right to change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(90);
            TrashFailureCollector collector;
            const std::int64_t freed = FileSizes::cleanContents(locked, {}, permanent, collector);
            ::_exit(freed == 0 && collector.failedCount == 0 && !collector.firstMessage ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 90)
            GTEST_SKIP() << "could not drop to an unprivileged user";
        EXPECT_EQ(WEXITSTATUS(status), 0) << (permanent ? "permanent" : "to the Trash");
    }
    // Checked by the parent, which can look into the locked folder, after both modes have been
    // tried on it.
    EXPECT_TRUE(QFileInfo::exists(inside));
}

// A folder reached through a link on its way (a cache folder pointing at the documents) is
// emptied of nothing, in either mode, and that is reported; the folder itself may be a link
// only when it is the home.
TEST(CleanContentsEdge, FolderBehindALinkOnTheWayIsNotEmptied)
{
    test::TestHome home;
    const QString kept = home.write(QStringLiteral("Documents/Drafts/thesis.docx"), QByteArray(9000, 't'));
    home.mkdir(QStringLiteral("Library/Caches"));
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("Documents")), home.file(QStringLiteral("Library/Caches/Vendor"))));
    for (const bool permanent : {false, true}) {
        TrashFailureCollector failures;
        // The last part of the path, Drafts, is a real folder; the link is Vendor, one step before
        // it. Looking only at the folder itself would miss that. The refusal counts as one failure
        // for the whole folder, not one per file.
        EXPECT_EQ(FileSizes::cleanContents(home.file(QStringLiteral("Library/Caches/Vendor/Drafts")), {}, permanent, failures), 0);
        EXPECT_EQ(failures.failedCount, 1);
        EXPECT_TRUE(QFileInfo::exists(kept));
    }
}
