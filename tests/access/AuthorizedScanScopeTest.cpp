// The scope of granted folders: coverage compared on real paths, the home checks, where
// content is looked for, and the bracket that opens and closes exactly its own accesses.
#include "AccessTestSupport.h"

#include "access/AuthorizedScanScope.h"
#include "core/UserPaths.h"
#include "platform/SecurityBookmark.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace hl;
using namespace hl::test;
namespace Folders = hl::AuthorizedScanFolders;
namespace Bookmark = hl::platform::SecurityBookmark;

namespace {

// Installing hands back the hooks that were active and the destructor puts them back, so an early
// return from a failed ASSERT or an exception cannot leave test hooks in place. Hooks that capture
// locals by reference need those locals declared before the guard: it is then destroyed first, and
// no hook outlives what it refers to.
struct HooksGuard {
    Bookmark::AccessHooks previous;
    explicit HooksGuard(Bookmark::AccessHooks hooks) : previous(Bookmark::setAccessHooksForTesting(std::move(hooks))) {}
    ~HooksGuard() { Bookmark::setAccessHooksForTesting(previous); }
};

// A home at <temp>/Users/me, so the folder above it can be granted too.
struct UsersHome : AccessHome {
    // Both folders are made as members are initialised, after the base has built its temporary
    // home and before the constructor body runs. The override in the body can therefore already
    // point at an existing folder.
    QString users = home.mkdir(QStringLiteral("Users"));
    QString me = home.mkdir(QStringLiteral("Users/me"));
    UsersHome() { UserPaths::overrideHomeForTesting(me); }
    // Relative to Users/me, unlike home.mkdir, which works in the temporary folder above it.
    // Missing parents are created too, and the path is returned as joined, without being cleaned
    // or resolved.
    QString mkdir(const QString& relative) const
    {
        QDir().mkpath(me + u'/' + relative);
        return me + u'/' + relative;
    }
};

}  // namespace

TEST(AuthorizedScanScope, NothingStoredCoversNothingAndRunsTheBodyWithNoRoots)
{
    AccessHome h;
    LogTail tail;
    EXPECT_FALSE(AuthorizedScanScope::hasAccessCovering(h.home.path()));
    EXPECT_FALSE(AuthorizedScanScope::hasAccessCovering(QStringLiteral("/")));
    EXPECT_FALSE(AuthorizedScanScope::hasResolvedHomeScanFolder());
    EXPECT_FALSE(AuthorizedScanScope::hasUserScanFolder());
    // The body has to run even when nothing is granted, and what it returns is what the call
    // returns. The cast gives the call a plain int to hand back.
    const int n = AuthorizedScanScope::withResolvedRootsSync([](const QStringList& roots) { return int(roots.size()); });
    EXPECT_EQ(n, 0);
    // An empty bracket is still logged, exactly once and at debug level, with both counts at zero.
    EXPECT_EQ(tail.count(QStringLiteral("security_scoped_access_started"),
                         {QStringLiteral("root_count=0"), QStringLiteral("started_count=0"), QStringLiteral("[DEBUG]")}),
              1);
}

TEST(AuthorizedScanScope, CoverageComparesRealPaths)
{
    AccessHome h;
    const QString a = h.home.mkdir(QStringLiteral("a"));
    h.home.mkdir(QStringLiteral("a/x"));
    // Shares its first letters with the granted "a" but is a sibling of it. A comparison of bare
    // text prefixes, without a separator after the "a", would wrongly cover it.
    h.home.mkdir(QStringLiteral("ab"));
    const QString outside = h.home.mkdir(QStringLiteral("outside"));
    // QFile::link takes the target first and the place of the link second, so a/escape leads to
    // the outside folder. The next line makes the opposite case, a link beside the grant that
    // leads to a/x.
    QFile::link(outside, h.home.file(QStringLiteral("a/escape")));
    QFile::link(h.home.file(QStringLiteral("a/x")), h.home.file(QStringLiteral("into")));
    // The two links name each other: a/l1 leads to a/l2 and back. The first is made while its
    // target does not exist yet, which a symbolic link allows.
    QFile::link(h.home.file(QStringLiteral("a/l2")), h.home.file(QStringLiteral("a/l1")));
    QFile::link(h.home.file(QStringLiteral("a/l1")), h.home.file(QStringLiteral("a/l2")));
    QFile::link(outside, h.home.file(QStringLiteral("a/x/up")));
    ASSERT_TRUE(Folders::add(a));

    struct Case {
        const char* relative;
        bool covered;
    };
    // Each row is judged by where the path really ends up. For "a/x/up/..", cleaning the text
    // alone would leave a/x, which is covered; followed on disk, up leads to outside, whose parent
    // is the home, and that is not covered. Paths that do not exist yet, such as a/not-yet/made or
    // a/x/../y, still count when the folder they would be made in is covered.
    for (const Case& c : {
             Case{"a", true},
             Case{"a/x", true},
             Case{"a/not-yet/made", true},
             Case{"a/x/../y", true},
             Case{"a/./x/", true},
             Case{"ab", false},
             Case{"a/..", false},
             Case{"a/x/../../ab", false},
             Case{"a/escape", false},        // a link inside leads out: not carried along
             Case{"a/escape/file", false},
             Case{"into", true},             // a link outside leads in
             Case{"a/x/up/..", false},       // ".." after a link is taken where the link went
             Case{"a/l1", false},            // a loop resolves to nothing
         }) {
        EXPECT_EQ(AuthorizedScanScope::hasAccessCovering(h.home.file(QString::fromLatin1(c.relative))), c.covered)
            << c.relative;
    }
    // An empty path is covered by nothing, even while a folder is granted.
    EXPECT_FALSE(AuthorizedScanScope::hasAccessCovering(QString()));
}

TEST(AuthorizedScanScope, TheRootCoversEverything)
{
    UsersHome h;
    // The root is the one folder that already ends in a separator. Appending another before
    // comparing would give "//", with which no ordinary absolute path begins.
    ASSERT_TRUE(Folders::add(QStringLiteral("/")));
    EXPECT_TRUE(AuthorizedScanScope::hasAccessCovering(QStringLiteral("/etc/hostname")));
    EXPECT_TRUE(AuthorizedScanScope::hasAccessCovering(QStringLiteral("/")));
    // The home lies below the root, so a grant above it answers both home questions with yes.
    EXPECT_TRUE(AuthorizedScanScope::hasResolvedHomeScanFolder());
    EXPECT_TRUE(AuthorizedScanScope::hasUserScanFolder());
}

TEST(AuthorizedScanScope, HomeChecksTable)
{
    // The resolved home check wants the home itself or a folder above it. The user folder check
    // also accepts a folder inside the home, which is why Documents gives false and then true.
    struct Case {
        const char* granted;  // "users", "home", or relative to the home
        bool resolvedHome;
        bool userFolder;
    };
    for (const Case& c : {Case{"users", true, true}, Case{"home", true, true}, Case{"Documents", false, true},
                          Case{"elsewhere", false, false}}) {
        // Built anew for each row so that one grant at a time is judged. The last row expects
        // false twice, which would fail if the earlier grant of the folder above the home were
        // still in force.
        UsersHome h;
        h.mkdir(QStringLiteral("Documents"));
        // Made beside Users in the temporary folder, so it is neither above nor below the home.
        const QString elsewhere = h.home.mkdir(QStringLiteral("Volumes/Data"));
        const QString which = QString::fromLatin1(c.granted);
        const QString path = which == QLatin1String("users") ? h.users
            : which == QLatin1String("home")                 ? h.me
            : which == QLatin1String("elsewhere")            ? elsewhere
                                                             : h.me + u'/' + which;
        ASSERT_TRUE(Folders::add(path)) << c.granted;
        EXPECT_EQ(AuthorizedScanScope::hasResolvedHomeScanFolder(), c.resolvedHome) << c.granted;
        EXPECT_EQ(AuthorizedScanScope::hasUserScanFolder(), c.userFolder) << c.granted;
    }
}

TEST(AuthorizedScanScope, ContentScanRootsTable)
{
    UsersHome h;
    const QString me = h.me;
    const QString downloads = h.mkdir(QStringLiteral("Downloads"));
    const QString documents = h.mkdir(QStringLiteral("Documents"));  // no Desktop
    const QString projects = h.mkdir(QStringLiteral("Projects"));
    const QString library = h.mkdir(QStringLiteral("Library"));
    // The order is part of the result: Downloads comes before Documents, and the Desktop that was
    // not created is left out.
    EXPECT_EQ(AuthorizedScanScope::recommendedContentRoots(), (QStringList{downloads, documents}));

    struct Case {
        const char* name;
        QStringList roots;
        QStringList expected;
    };
    // Recommended folders that the roots cover win over everything else: Projects with Documents
    // gives Documents alone. With none covered, the roots themselves are used, less the Library,
    // what lies in it and /Applications, so /Applications with Projects gives Projects. The dotted
    // row shows that a root is resolved before it is compared.
    const QList<Case> cases = {
        {"none", {}, {}},
        {"home", {me}, {downloads, documents}},
        {"library only", {library}, {}},
        {"library inside", {library + QStringLiteral("/Caches")}, {}},
        {"projects", {projects}, {projects}},
        {"applications and projects", {QStringLiteral("/Applications"), projects}, {projects}},
        {"documents beside others", {projects, documents}, {documents}},
        {"root", {QStringLiteral("/")}, {downloads, documents}},
        {"dotted", {me + QStringLiteral("/Projects/../Documents")}, {documents}},
    };
    // The roots are passed in directly, so nothing has to be granted for this table.
    for (const Case& c : cases)
        EXPECT_EQ(AuthorizedScanScope::contentScanRoots(c.roots), c.expected) << c.name;

    // A recommended folder that is a link out of the granted home is not looked in.
    const QString away = h.home.mkdir(QStringLiteral("away"));
    // The real folder has to go first, since a link cannot be made where something already exists.
    ASSERT_TRUE(QDir(downloads).removeRecursively());
    QFile::link(away, downloads);
    EXPECT_EQ(AuthorizedScanScope::contentScanRoots({me}), QStringList{documents});
}

TEST(AuthorizedScanScope, ABodyThrowingAfterTwoOfThreeStartsStopsExactlyThoseTwo)
{
    AccessHome h;
    const QStringList dirs{h.home.mkdir(QStringLiteral("one")), h.home.mkdir(QStringLiteral("two")),
                           h.home.mkdir(QStringLiteral("three"))};
    for (const QString& dir : dirs)
        ASSERT_TRUE(Folders::add(dir));
    QStringList started, stopped;
    // The first hook answers whether access began, the second is told what ended. Refusing the
    // middle folder without recording it leaves only the real starts in the list.
    HooksGuard hooks({[&](const QString& path) {
                          if (path == dirs[1])
                              return false;
                          started << path;
                          return true;
                      },
                      [&](const QString& path) { stopped << path; }});

    LogTail tail;
    QStringList seen;
    try {
        // The return type is spelled out because a body that only throws would be deduced as void,
        // and this test wants the form that returns a value.
        AuthorizedScanScope::withResolvedRootsSync([&](const QStringList& roots) -> int {
            seen = roots;
            // While the body runs every access must still be open, so no stop may have been seen
            // yet.
            EXPECT_TRUE(stopped.isEmpty());
            throw std::runtime_error("body failed");
        });
        ADD_FAILURE() << "the error did not come through";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "body failed");
    }
    EXPECT_EQ(seen.size(), 3);  // the root that did not start is handed over too
    EXPECT_TRUE(seen.contains(dirs[1]));
    EXPECT_EQ(started.size(), 2);
    // List equality also checks order and repeats: each started folder is stopped once, in the
    // order of the starts, and the refused one is never stopped.
    EXPECT_EQ(stopped, started);
    EXPECT_EQ(tail.count(QStringLiteral("security_scoped_access_started"),
                         {QStringLiteral("root_count=3"), QStringLiteral("started_count=2")}),
              1);

    // On the normal path the same two are stopped, and the result comes back.
    stopped.clear();
    // Both records are emptied so that the comparison below speaks only of the second run.
    started.clear();
    EXPECT_EQ(AuthorizedScanScope::withResolvedRootsSync([](const QStringList& roots) { return roots.size(); }), 3);
    EXPECT_EQ(stopped, started);
}

TEST(AuthorizedScanScope, TheWorkerFormRunsOffTheCallingThread)
{
    AccessHome h;
    const QString dir = h.home.mkdir(QStringLiteral("one"));
    ASSERT_TRUE(Folders::add(dir));
    // The calling thread is captured when the lambda is made, on the test's own thread. Run there,
    // the body would return an empty list, so the single comparison at the end checks both the
    // thread and the roots.
    auto future = AuthorizedScanScope::withResolvedRoots([caller = QThread::currentThread()](const QStringList& roots) {
        return QThread::currentThread() != caller ? roots : QStringList();
    });
    // Polled, not waited for: a wait may run a task that has not started on the waiting thread.
    while (!future.isFinished())
        QThread::msleep(1);
    EXPECT_EQ(future.result(), QStringList{dir});
}

TEST(AuthorizedScanScope, AFolderReplacedByALinkToTheRootGrantsNothing)
{
    AccessHome h;
    const QString dir = h.home.mkdir(QStringLiteral("granted"));
    ASSERT_TRUE(Folders::add(dir));
    ASSERT_TRUE(QDir(dir).removeRecursively());
    // The stored path now leads to the root. Were the grant simply resolved again, it would cover
    // the whole disk, /etc included.
    QFile::link(QStringLiteral("/"), dir);
    EXPECT_TRUE(AuthorizedScanScope::resolvedRoots().isEmpty());
    EXPECT_FALSE(AuthorizedScanScope::hasAccessCovering(QStringLiteral("/etc")));
    EXPECT_FALSE(AuthorizedScanScope::hasAccessCovering(dir));
    EXPECT_EQ(h.storedPaths(), QStringList{dir});  // kept: it may come back
}
