#include "helper/Removal.h"

#include "core/TreeWalker.h"
#include "platform/HelperWire.h"
#include "QtPrinters.h"
#include "RemovalFixture.h"

#include <QJsonObject>
#include <QDebug>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

#include <dirent.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

namespace Wire = hl::platform::HelperWire;
using hl::helper::Removal;
using namespace hl::test::helper;

namespace {

const QString fooId = QStringLiteral("com.example.foo");
const QString fooPath = QStringLiteral("/Applications/Foo.app");

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

struct HookReset {
    ~HookReset()
    {
        Removal::setTestHook({});
        hl::TreeWalk::setTestHookBeforeDescend({});
    }
};

void expectCounts(const QJsonObject& reply, int removed, int absent, int failed)
{
    EXPECT_EQ(reply.value(QLatin1String(Wire::Key::protectedRemovedCount)).toInt(-1), removed);
    EXPECT_EQ(reply.value(QLatin1String(Wire::Key::protectedAbsentCount)).toInt(-1), absent);
    EXPECT_EQ(reply.value(QLatin1String(Wire::Key::protectedFailedCount)).toInt(-1), failed);
}

QString status(const QJsonObject& reply) { return reply.value(QLatin1String(Wire::Key::status)).toString(); }

}  // namespace

TEST(Removal, RemovesBundleAndResidualsThroughStaging)
{
    TempRoot r;
    r.makeApp(fooPath, fooId);
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.example.foo.helper.plist"), QStringLiteral("com.example.foo.helper"));
    Removal removal(r.fd());
    const QString id = uuid().toUpper();
    const QJsonObject reply = removal.removeApplication(
        fooPath, fooId,
        {QStringLiteral("/Library/LaunchDaemons/com.example.foo.helper.plist"), QStringLiteral("/Library/LaunchAgents/com.example.foo.plist")},
        id);
    EXPECT_EQ(status(reply), QLatin1String("removed"));
    EXPECT_EQ(reply.value(QLatin1String(Wire::Key::requestId)).toString(), id);
    EXPECT_EQ(reply.value(QLatin1String(Wire::Key::protocolVersion)).toInt(), 3);
    EXPECT_FALSE(reply.contains(QLatin1String(Wire::Key::errorDomain)));
    expectCounts(reply, 1, 1, 0);
    EXPECT_FALSE(exists(r.path(fooPath)));
    EXPECT_FALSE(exists(r.path(QStringLiteral("/Library/LaunchDaemons/com.example.foo.helper.plist"))));
    EXPECT_TRUE(r.stagingEntries().isEmpty());
    struct stat st {};
    ASSERT_EQ(::lstat(qPrintable(r.staging()), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(r.log().contains(QStringLiteral("Removed app bundle bundle_id=com.example.foo name=Foo.app")));
}

TEST(Removal, AbsentBundleLeavesStagingUntouched)
{
    TempRoot r;
    Removal removal(r.fd());
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {}, uuid());
    EXPECT_EQ(status(reply), QLatin1String("alreadyAbsent"));
    expectCounts(reply, 0, 0, 0);
    EXPECT_FALSE(exists(r.path(QStringLiteral("/Library/Application Support"))));
}

TEST(Removal, RejectionsTouchNothing)
{
    TempRoot r;
    r.makeApp(fooPath, fooId);
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.example.foo.plist"), QStringLiteral("com.example.foo"));
    r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.example.foobar.x.plist"), QStringLiteral("com.example.foobar.x"));
    QStringList thirtyTwo;
    for (int i = 0; i < 32; ++i)
        thirtyTwo << QStringLiteral("/Library/LaunchDaemons/com.example.foo.n%1.plist").arg(i);
    const QString good = QStringLiteral("/Library/LaunchDaemons/com.example.foo.plist");
    const struct {
        const char* name;
        QString path;
        QStringList residuals;
        QString request;
        bool rejected;
    } cases[] = {
        {"not a uuid", fooPath, {}, QStringLiteral("abc"), true},
        {"braced uuid", fooPath, {}, u'{' + uuid() + u'}', true},
        {"bad target", QStringLiteral("/Applications/Foo.app/"), {}, uuid(), true},
        {"33 residuals", fooPath, thirtyTwo + QStringList{good}, uuid(), true},
        {"duplicate residual", fooPath, {good, good}, uuid(), true},
        {"other vendor's residual", fooPath, {good, QStringLiteral("/Library/LaunchDaemons/com.example.foobar.x.plist")}, uuid(), true},
    };
    Removal removal(r.fd());
    for (const auto& c : cases) {
        const QJsonObject reply = removal.removeApplication(c.path, fooId, c.residuals, c.request);
        EXPECT_EQ(status(reply), QLatin1String("rejected")) << c.name;
        EXPECT_EQ(reply.value(QLatin1String(Wire::Key::requestId)).toString(), c.request) << c.name;
        expectCounts(reply, 0, 0, 0);
        EXPECT_EQ(reply.size(), 6) << c.name;
        EXPECT_TRUE(exists(r.path(fooPath))) << c.name;
        EXPECT_TRUE(exists(r.path(good))) << c.name;
    }
    // Exactly 32 (absent) residuals are fine.
    EXPECT_EQ(status(removal.removeApplication(QStringLiteral("/Applications/Gone.app"), fooId, thirtyTwo, uuid())),
              QLatin1String("alreadyAbsent"));
}

// The bundle swapped for another folder between the last check and the move: what was moved is
// not the validated bundle, so it goes back and nothing is deleted.
TEST(Removal, SwappedBundleIsMovedBack)
{
    HookReset reset;
    TempRoot r;
    r.makeApp(fooPath, fooId);
    r.makeApp(QStringLiteral("/Applications/Impostor.app"), fooId);
    writeFile(r.path(QStringLiteral("/Applications/Impostor.app/sentinel")), "keep");
    Removal::setTestHook([&](const char* point, const std::string&) {
        if (std::string_view(point) == "revalidated") {
            ::rename(qPrintable(r.path(fooPath)), qPrintable(r.path(QStringLiteral("/Applications/Original.app"))));
            ::rename(qPrintable(r.path(QStringLiteral("/Applications/Impostor.app"))), qPrintable(r.path(fooPath)));
        }
    });
    Removal removal(r.fd());
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {}, uuid());
    EXPECT_EQ(status(reply), QLatin1String("failed"));
    EXPECT_EQ(reply.value(QLatin1String(Wire::Key::errorDomain)).toString(), QLatin1String("PrivilegedHelperDaemonError"));
    EXPECT_EQ(reply.value(QLatin1String(Wire::Key::errorCode)).toInt(-1), 0);
    expectCounts(reply, 0, 0, 0);
    EXPECT_TRUE(exists(r.path(fooPath + QStringLiteral("/sentinel"))));
    EXPECT_TRUE(exists(r.path(QStringLiteral("/Applications/Original.app/Contents/Info.plist"))));
    EXPECT_TRUE(r.stagingEntries().isEmpty());
}

// A bundle replaced after the request was checked by another valid one is checked again just
// before the move, and removed with its new identity; the one moved aside stays.
TEST(Removal, BundleReplacedBeforeTheLastCheckIsTakenWithItsNewIdentity)
{
    HookReset reset;
    TempRoot r;
    r.makeApp(fooPath, fooId);
    r.makeApp(QStringLiteral("/Applications/Next.app"), fooId);
    Removal::setTestHook([&](const char* point, const std::string&) {
        if (std::string_view(point) != "validated")
            return;
        ::rename(qPrintable(r.path(fooPath)), qPrintable(r.path(QStringLiteral("/Applications/Old.app"))));
        ::rename(qPrintable(r.path(QStringLiteral("/Applications/Next.app"))), qPrintable(r.path(fooPath)));
    });
    Removal removal(r.fd());
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {}, uuid());
    EXPECT_EQ(status(reply), QLatin1String("removed"));
    EXPECT_FALSE(exists(r.path(fooPath)));
    EXPECT_FALSE(exists(r.path(QStringLiteral("/Applications/Next.app"))));
    EXPECT_TRUE(exists(r.path(QStringLiteral("/Applications/Old.app/Contents/Info.plist"))));
}

// While the staged bundle is deleted, a folder in it is swapped for a link to a folder outside:
// the deletion never follows it, and what is left goes back or stays staged.
TEST(Removal, SwapMidDeleteNeverReachesOutside)
{
    HookReset reset;
    TempRoot r;
    r.makeApp(fooPath, fooId);
    makeFolder(r.path(fooPath + QStringLiteral("/Contents/Resources")));
    writeFile(r.path(fooPath + QStringLiteral("/Contents/Resources/data")), "x");
    makeFolder(r.path(QStringLiteral("/outside")));
    writeFile(r.path(QStringLiteral("/outside/sentinel")), "keep");
    hl::TreeWalk::setTestHookBeforeDescend([&](const std::string& path) {
        if (path.size() >= 10 && path.compare(path.size() - 10, 10, "/Resources") == 0) {
            const QString resources = QString::fromStdString(path);
            hl::TreeWalk::removeTree(path);
            ::symlink(qPrintable(r.path(QStringLiteral("/outside"))), qPrintable(resources));
        }
    });
    Removal removal(r.fd());
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {}, uuid());
    hl::TreeWalk::setTestHookBeforeDescend({});
    EXPECT_TRUE(status(reply) == QLatin1String("removed") || status(reply) == QLatin1String("failed"))
        << status(reply).toStdString();
    EXPECT_TRUE(exists(r.path(QStringLiteral("/outside/sentinel"))));
}

// A staging folder that someone else could change: every removal fails and nothing moves.
TEST(Removal, StagingNotRootsAloneFailsEverything)
{
    for (const char* folder : {"/Library/Application Support", "/Library/Application Support/Harrowlight-Ostra/RemovalStaging"}) {
        TempRoot r;
        r.makeApp(fooPath, fooId);
        r.makePlist(QStringLiteral("/Library/LaunchDaemons/com.example.foo.plist"), QStringLiteral("com.example.foo"));
        Removal removal(r.fd());
        hl::helper::RemovalError error;
        ASSERT_TRUE(removal.prepareStaging(&error));
        ASSERT_EQ(::chown(qPrintable(r.path(QString::fromLatin1(folder))), 1000, 1000), 0);
        const QJsonObject reply = removal.removeApplication(fooPath, fooId, {QStringLiteral("/Library/LaunchDaemons/com.example.foo.plist")}, uuid());
        EXPECT_EQ(status(reply), QLatin1String("failed")) << folder;
        EXPECT_EQ(reply.value(QLatin1String(Wire::Key::errorDomain)).toString(), QLatin1String("NSPOSIXErrorDomain"));
        EXPECT_EQ(reply.value(QLatin1String(Wire::Key::errorCode)).toInt(), EPERM);
        EXPECT_TRUE(exists(r.path(fooPath + QStringLiteral("/Contents/Info.plist")))) << folder;
        EXPECT_TRUE(exists(r.path(QStringLiteral("/Library/LaunchDaemons/com.example.foo.plist")))) << folder;
    }
    // Group-writable, or a link, in the middle is no better.
    TempRoot r;
    r.makeApp(fooPath, fooId);
    makeFolder(r.path(QStringLiteral("/Library/Application Support")), 0775);
    Removal removal(r.fd());
    EXPECT_EQ(status(removal.removeApplication(fooPath, fooId, {}, uuid())), QLatin1String("failed"));
    EXPECT_TRUE(exists(r.path(fooPath)));
}

TEST(Removal, LeftoversGoAtStartHiddenOnesStay)
{
    TempRoot r;
    Removal removal(r.fd());
    ASSERT_TRUE(removal.prepareStaging(nullptr));
    makeFolder(r.staging() + QStringLiteral("/0f8fad5b-d9cb-469f-a165-70867728950e.app"));
    writeFile(r.staging() + QStringLiteral("/0f8fad5b-d9cb-469f-a165-70867728950e.app/file"), "x");
    writeFile(r.staging() + QStringLiteral("/1c2d.plist"), "x");
    writeFile(r.staging() + QStringLiteral("/.hidden"), "x");
    ::chmod(qPrintable(r.staging()), 0755);
    removal.cleanupInterruptedRemovals();
    EXPECT_EQ(r.stagingEntries(), QStringList{QStringLiteral(".hidden")});
    EXPECT_TRUE(r.log().contains(QStringLiteral("Cleaned interrupted removal item name=0f8fad5b-d9cb-469f-a165-70867728950e.app")));
    EXPECT_TRUE(r.log().contains(QStringLiteral("Cleaned interrupted removal item name=1c2d.plist")));
    struct stat st {};
    ASSERT_EQ(::lstat(qPrintable(r.staging()), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Residuals changed between the request's check and their turn.
TEST(Removal, ResidualsChangedBeforeTheirTurn)
{
    HookReset reset;
    TempRoot r;
    const QString gone = QStringLiteral("/Library/LaunchDaemons/com.example.foo.gone.plist");
    const QString foreign = QStringLiteral("/Library/LaunchDaemons/com.example.foo.foreign.plist");
    const QString renewed = QStringLiteral("/Library/LaunchDaemons/com.example.foo.renewed.plist");
    for (const QString& p : {gone, foreign, renewed})
        r.makePlist(p, QFileInfo(p).completeBaseName());
    r.makeApp(fooPath, fooId);
    Removal::setTestHook([&](const char* point, const std::string&) {
        if (std::string_view(point) != "revalidated")
            return;
        ::unlink(qPrintable(r.path(gone)));
        ::unlink(qPrintable(r.path(foreign)));
        r.makePlist(foreign, QStringLiteral("com.example.foo.foreign"), 1000);
        ::unlink(qPrintable(r.path(renewed)));
        r.makePlist(renewed, QStringLiteral("com.example.foo.renewed"));
    });
    Removal removal(r.fd());
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {gone, foreign, renewed}, uuid());
    EXPECT_EQ(status(reply), QLatin1String("partial"));
    expectCounts(reply, 1, 1, 1);
    EXPECT_TRUE(exists(r.path(foreign)));
    EXPECT_FALSE(exists(r.path(renewed)));
    EXPECT_FALSE(exists(r.path(fooPath)));
}

// A residual swapped inside staging for another file is not deleted but moved back.
TEST(Removal, ResidualSwappedWhileStagedGoesBack)
{
    HookReset reset;
    TempRoot r;
    const QString plist = QStringLiteral("/Library/LaunchDaemons/com.example.foo.plist");
    r.makePlist(plist, QStringLiteral("com.example.foo"));
    Removal::setTestHook([&](const char* point, const std::string& staged) {
        if (std::string_view(point) != "staged")
            return;
        const QString path = r.staging() + u'/' + QString::fromStdString(staged);
        // Moved aside, not deleted, so the new file cannot take its inode number.
        ::rename(qPrintable(path), qPrintable(r.path(QStringLiteral("/aside.plist"))));
        writeFile(path, hl::PropertyList::toXml(QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.example.foo")}}));
    });
    Removal removal(r.fd());
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {plist}, uuid());
    EXPECT_EQ(status(reply), QLatin1String("partial"));
    expectCounts(reply, 0, 0, 1);
    EXPECT_TRUE(exists(r.path(plist)));
    EXPECT_TRUE(r.stagingEntries().isEmpty());
}

TEST(Removal, DeepBundleIsRemovedWhole)
{
    // Deep trees are slow to unlink on a journalled disk; memory is quicker when there is one.
    TempRoot r(::access("/dev/shm", W_OK) == 0 ? QStringLiteral("/dev/shm") : QDir::tempPath());
    r.makeApp(fooPath, fooId);
    std::string deep = r.path(fooPath + QStringLiteral("/Contents/Resources")).toStdString();
    ::mkdir(deep.c_str(), 0755);
    const int base = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    int fd = base;
    for (int i = 0; i < 10000; ++i) {
        ::mkdirat(fd, "d", 0755);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        if (fd != base)
            ::close(fd);
        fd = next;
    }
    ::close(fd);
    ::close(base);
    Removal removal(r.fd());
    EXPECT_EQ(status(removal.removeApplication(fooPath, fooId, {}, uuid())), QLatin1String("removed"));
    EXPECT_FALSE(exists(r.path(fooPath)));
    EXPECT_TRUE(r.stagingEntries().isEmpty());
}

// A bundle on another file system cannot be renamed into staging: it fails with EXDEV, is never
// copied, and stays whole.
TEST(Removal, AnotherFileSystemFailsWithoutCopying)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    TempRoot r;
    const QString applications = r.path(QStringLiteral("/Applications"));
    const int result = inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 2;
        if (::mount("tmpfs", qPrintable(applications), "tmpfs", 0, "mode=0755") != 0)
            return 2;
        r.makeApp(fooPath, fooId);
        // A descriptor from before the mount would not see it.
        const int rootFd = ::open(qPrintable(r.root()), O_RDONLY | O_DIRECTORY);
        Removal removal(rootFd);
        const QJsonObject reply = removal.removeApplication(fooPath, fooId, {}, uuid());
        if (status(reply) != QLatin1String("failed") || reply.value(QLatin1String(Wire::Key::errorCode)).toInt() != EXDEV) {
            qWarning() << reply;
            return 10;
        }
        if (!exists(r.path(fooPath + QStringLiteral("/Contents/MacOS/program"))))
            return 11;
        return r.stagingEntries().isEmpty() ? 0 : 12;
    });
    if (result == 2)
        GTEST_SKIP() << "cannot mount here";
    EXPECT_EQ(result, 0);
}

// The bundle's place taken again (here by an empty folder) while the staged item turns out not
// to be the validated one: nothing is put in its place, the staged item stays for the next start.
TEST(Removal, OccupiedPlaceIsNeverReplacedOnRollback)
{
    HookReset reset;
    TempRoot r;
    r.makeApp(fooPath, fooId);
    Removal::setTestHook([&](const char* point, const std::string& staged) {
        if (std::string_view(point) != "staged")
            return;
        const QString path = r.staging() + u'/' + QString::fromStdString(staged);
        ::rename(qPrintable(path), qPrintable(r.path(QStringLiteral("/aside.app"))));
        r.makeApp(u'/' + QLatin1String(hl::helper::HelperPaths::stagingRelative) + u'/' + QString::fromStdString(staged), fooId);
        makeFolder(r.path(fooPath));
    });
    Removal removal(r.fd());
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {}, uuid());
    EXPECT_EQ(status(reply), QLatin1String("failed"));
    EXPECT_EQ(reply.value(QLatin1String(Wire::Key::errorCode)).toInt(-1), 0);
    EXPECT_TRUE(QDir(r.path(fooPath)).isEmpty());
    EXPECT_EQ(r.stagingEntries().size(), 1);
    removal.cleanupInterruptedRemovals();
    EXPECT_TRUE(r.stagingEntries().isEmpty());
}

// A name holding a line break (or another control character) cannot split the helper's log
// line and forge the next one: it is written out escaped.
TEST(Removal, NamesWithLineBreaksStayOnTheirLogLine)
{
    TempRoot r;
    const QString app = QStringLiteral("/Applications/Foo\nRemoved app bundle bundle_id=com.apple.Safari name=Safari.app");
    const QString plist = QStringLiteral("/Library/LaunchDaemons/com.example.foo.\r\x1b[2J.plist");
    r.makeApp(app, fooId);
    r.makePlist(plist, QStringLiteral("com.example.foo.helper"));
    Removal removal(r.fd());
    EXPECT_EQ(status(removal.removeApplication(app, fooId, {plist}, uuid())), QLatin1String("removed"));
    EXPECT_FALSE(exists(r.path(app)));
    const QStringList log = r.log();
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r') || line.contains(QChar(0x1b))) << line.toStdString();
    }
    EXPECT_TRUE(log.contains(
        QStringLiteral("Removed app bundle bundle_id=com.example.foo name=Foo\\nRemoved app bundle bundle_id=com.apple.Safari name=Safari.app")))
        << log.join(u'|').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Removed protected launch item name=com.example.foo.\\r\\x1b[2J.plist")))
        << log.join(u'|').toStdString();
}

namespace {

// Sets the immutable flag on whatever lies at `path` now, and takes it off again at the end
// wherever the entry went meanwhile (its place, staging), so the temporary root can go.
class Pinned {
public:
    explicit Pinned(const QString& path) : m_path(path) { m_ok = change(path, true); }
    ~Pinned()
    {
        if (!m_ok)
            return;
        for (const QString& place : m_places)
            change(place, false);
    }
    bool ok() const { return m_ok; }
    // Another place the entry may be found at the end.
    void mayMoveTo(const QString& path) { m_places << path; }

private:
    static bool change(const QString& path, bool on)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
    QStringList m_places{m_path};
    bool m_ok = false;
};

#define REQUIRE_PINNED(pin)                                                                       \
    if (!(pin).ok())                                                                              \
    GTEST_SKIP() << "the immutable flag is refused here (needs root on ext4/btrfs/xfs/tmpfs)"

// How many entries the folder lists after `name`, in the order readdir gives them.
int listedAfter(const QString& folder, const QString& name)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return -1;
    int after = -1;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (after >= 0)
            ++after;
        else if (QFile::decodeName(entry->d_name) == name)
            after = 0;
    }
    ::closedir(dir);
    return after;
}

QString errorDomain(const QJsonObject& reply) { return reply.value(QLatin1String(Wire::Key::errorDomain)).toString(); }
int errorCode(const QJsonObject& reply) { return reply.value(QLatin1String(Wire::Key::errorCode)).toInt(-1); }

}  // namespace

// A deletion that stops partway (a file in the bundle refuses to go): what is left of the bundle
// goes back to its place, nothing stays in staging, the listed launch items are not touched, and
// the reply tells the error.
TEST(Removal, ADeletionStoppedPartwayPutsWhatIsLeftBack)
{
    TempRoot r;
    r.makeApp(fooPath, fooId);
    const QString plist = QStringLiteral("/Library/LaunchDaemons/com.example.foo.plist");
    r.makePlist(plist, QStringLiteral("com.example.foo"));
    const QString locked = fooPath + QStringLiteral("/Contents/Resources/locked");
    makeFolder(r.path(fooPath + QStringLiteral("/Contents/Resources")));
    writeFile(r.path(locked), "stays");
    Pinned pin(r.path(locked));
    REQUIRE_PINNED(pin);
    Removal removal(r.fd());
    ASSERT_TRUE(removal.prepareStaging(nullptr));
    // Should it stay staged, the pin must still find it to come off.
    HookReset reset;
    Removal::setTestHook([&](const char* point, const std::string& staged) {
        if (std::string_view(point) == "staged")
            pin.mayMoveTo(r.staging() + u'/' + QString::fromStdString(staged) + QStringLiteral("/Contents/Resources/locked"));
    });
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {plist}, uuid());
    EXPECT_EQ(status(reply), QLatin1String("failed"));
    EXPECT_EQ(errorDomain(reply), QLatin1String("NSPOSIXErrorDomain"));
    EXPECT_EQ(errorCode(reply), EPERM);
    EXPECT_TRUE(exists(r.path(locked)));
    EXPECT_TRUE(r.stagingEntries().isEmpty()) << r.stagingEntries().join(u' ').toStdString();
    EXPECT_TRUE(exists(r.path(plist)));
    EXPECT_TRUE(r.log().contains(QStringLiteral("App removal failed domain=NSPOSIXErrorDomain code=1"))) << r.log().join(u'\n').toStdString();
}

// A launch item that cannot be deleted once staged cannot be moved back either (the immutable
// flag refuses both): it stays in staging, the reply counts it failed, and the next start's
// clean-up, which cannot delete it yet, still deletes everything else and tries it again later.
TEST(Removal, AStagedLaunchItemThatCannotBeDeletedStaysStagedForTheNextStart)
{
    HookReset reset;
    TempRoot r;
    r.makeApp(fooPath, fooId);
    const QString plist = QStringLiteral("/Library/LaunchDaemons/com.example.foo.plist");
    r.makePlist(plist, QStringLiteral("com.example.foo"));
    const QString staging = r.staging();
    // Items an interrupted run left behind, which the next start's clean-up deletes.
    QStringList others;
    auto addOther = [&] {
        const int n = int(others.size());
        const QString other = QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QLatin1Char('0'))
            + (n % 2 ? QStringLiteral(".plist") : QStringLiteral(".app"));
        if (other.endsWith(QLatin1String(".app"))) {
            makeFolder(staging + u'/' + other);
            writeFile(staging + u'/' + other + QStringLiteral("/file"), "x");
        } else {
            writeFile(staging + u'/' + other, "x");
        }
        others << other;
    };
    Removal removal(r.fd());
    ASSERT_TRUE(removal.prepareStaging(nullptr));
    // One of them older than the stuck item, for a file system that lists the newest first.
    addOther();
    std::unique_ptr<Pinned> pin;
    QString stagedName;
    Removal::setTestHook([&](const char* point, const std::string& staged) {
        if (std::string_view(point) != "staged" || !QString::fromStdString(staged).endsWith(QLatin1String(".plist")))
            return;
        stagedName = QString::fromStdString(staged);
        pin = std::make_unique<Pinned>(staging + u'/' + stagedName);
        pin->mayMoveTo(r.path(plist));
    });
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {plist}, uuid());
    ASSERT_TRUE(pin);
    REQUIRE_PINNED(*pin);
    Removal::setTestHook({});
    EXPECT_EQ(status(reply), QLatin1String("partial"));
    expectCounts(reply, 0, 0, 1);
    EXPECT_FALSE(exists(r.path(fooPath)));
    EXPECT_FALSE(exists(r.path(plist)));
    QStringList staged = r.stagingEntries();
    staged.sort();
    QStringList expected{stagedName, others[0]};
    expected.sort();
    EXPECT_EQ(staged, expected);
    const QStringList log = r.log();
    EXPECT_TRUE(log.contains(QStringLiteral("Protected launch item removal failed domain=NSPOSIXErrorDomain code=1"))) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to restore protected launch item errno=1"))) << log.join(u'\n').toStdString();

    // The next start: the stuck item is named in the log and the others go all the same. The
    // clean-up goes through the folder in the order it lists, which the file system picks (by
    // name hash, by creation): others are added until some are listed after the stuck item, so
    // a clean-up that gave up at the first failure would leave them, whatever the order.
    while (others.size() < 4)
        addOther();
    while (listedAfter(staging, stagedName) < 2 && others.size() < 200)
        addOther();
    ASSERT_GE(listedAfter(staging, stagedName), 1) << "no other item is listed after the stuck one";
    removal.cleanupInterruptedRemovals();
    EXPECT_EQ(r.stagingEntries(), QStringList{stagedName});
    EXPECT_TRUE(r.log().contains(QStringLiteral("Removal staging cleanup failed domain=NSPOSIXErrorDomain code=1"))) << r.log().join(u'\n').toStdString();
    for (const QString& other : others)
        EXPECT_TRUE(r.log().contains(QStringLiteral("Cleaned interrupted removal item name=") + other)) << other.toStdString();

    // Once it can go, the start after that deletes it.
    pin.reset();
    removal.cleanupInterruptedRemovals();
    EXPECT_TRUE(r.stagingEntries().isEmpty());
    EXPECT_TRUE(r.log().contains(QStringLiteral("Cleaned interrupted removal item name=") + stagedName));
}

// The bundle goes between the request's check and the one just before the move: nothing is
// touched, the launch items included, and the reply says "rejected".
TEST(Removal, ABundleGoneBetweenTheChecksIsRejected)
{
    HookReset reset;
    TempRoot r;
    r.makeApp(fooPath, fooId);
    const QString plist = QStringLiteral("/Library/LaunchDaemons/com.example.foo.plist");
    r.makePlist(plist, QStringLiteral("com.example.foo"));
    Removal::setTestHook([&](const char* point, const std::string&) {
        if (std::string_view(point) == "validated")
            ::rename(qPrintable(r.path(fooPath)), qPrintable(r.path(QStringLiteral("/Applications/Aside.app"))));
    });
    Removal removal(r.fd());
    const QJsonObject reply = removal.removeApplication(fooPath, fooId, {plist}, uuid());
    EXPECT_EQ(status(reply), QLatin1String("rejected"));
    EXPECT_TRUE(exists(r.path(QStringLiteral("/Applications/Aside.app/Contents/MacOS/program"))));
    EXPECT_TRUE(exists(r.path(plist)));
    EXPECT_TRUE(r.stagingEntries().isEmpty());
}
