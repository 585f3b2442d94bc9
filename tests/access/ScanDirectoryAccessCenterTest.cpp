// The folder chooser centre with a scripted panel: which panel each chooser shows, what a
// choice changes, the events, and the change notice.
#include "AccessTestSupport.h"

#include "access/AuthorizedScanScope.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "services/LocalizationManager.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace hl;
using namespace hl::test;
namespace Folders = hl::AuthorizedScanFolders;

namespace {

// A centre on a temporary home, driven through a scripted panel. The test and the picker share one
// object: tests put answers in, and read back the requests the choosers made. The centre is built
// while no folder is stored yet, so a folder a test adds straight to the store stays unpublished
// until the centre reloads.
struct CentreFixture : AccessHome {
    std::shared_ptr<FakePicker::Shared> panel = std::make_shared<FakePicker::Shared>();
    // Must stay below the shared panel: members are initialized in the order they are declared,
    // and the picker is built from it.
    ScanDirectoryAccessCenter centre{std::make_unique<FakePicker>(panel)};
    int hookCalls = 0;
    QList<int> countsAtNotice;  // the published count when each notice went out

    CentreFixture()
    {
        centre.setChangeHook([this] { ++hookCalls; });
        // Sender and receiver live on the same thread, so the lambda runs during the emit and
        // records the count of that very moment. This is how the tests tell a notice sent before
        // the reload from one sent after it.
        QObject::connect(&centre, &ScanDirectoryAccessCenter::junkCleanableDataDidChange, &centre,
                         [this] { countsAtNotice.append(centre.folderCount()); });
    }
    QStringList publishedPaths() const
    {
        QStringList paths;
        for (const auto& folder : centre.folders())
            paths << folder.path;
        return paths;
    }
};

const QString applications = QStringLiteral("/Applications");

// The message expected for an application outside /Applications. The case table below uses it to
// tell the two messages of that chooser apart.
QString userFolderMessage()
{
    return ui(QStringLiteral("建议选择你的用户文件夹。Harrowlight 会默认扫描下载、桌面和文稿；智能清理会检查其中可安全清理的缓存与日志。你可以之后在设置里调整。"));
}

}  // namespace

TEST(ScanDirectoryAccessCenter, LoadsTheStoredFoldersWhenMade)
{
    AccessHome h;
    const QString docs = h.home.mkdir(QStringLiteral("Documents"));
    // Stored before the centre exists, so the folder can only be published through the load in the
    // constructor.
    ASSERT_TRUE(Folders::add(docs));
    ScanDirectoryAccessCenter centre(std::make_unique<FakePicker>(std::make_shared<FakePicker::Shared>()));
    ASSERT_EQ(centre.folderCount(), 1);
    EXPECT_EQ(centre.folders().first().path, docs);
    const QVariantMap row = centre.folderList().first().toMap();
    EXPECT_EQ(row.value(QStringLiteral("displayPath")).toString(), QStringLiteral("~/Documents"));
    // The row for QML carries the same id as the folder itself, so a row's id can be handed to the
    // remove call that takes an id.
    EXPECT_EQ(row.value(QStringLiteral("id")).toString(), centre.folders().first().id);
}

TEST(ScanDirectoryAccessCenter, RecommendedFoldersAskNothingWhenTheHomeIsCovered)
{
    CentreFixture f;
    // Goes straight to the store, past the centre. The stored home is enough to skip both panels,
    // while the centre's own list, loaded earlier, still has 0 entries at the end.
    ASSERT_TRUE(Folders::add(f.home.path()));
    LogTail tail;
    EXPECT_FALSE(f.centre.chooseRecommendedScanFolders());
    EXPECT_TRUE(f.panel->requests.isEmpty());
    EXPECT_TRUE(tail.lines().isEmpty());
    EXPECT_EQ(f.centre.folderCount(), 0);  // not reloaded either
}

TEST(ScanDirectoryAccessCenter, RecommendedFoldersAskForTheHomeThenForApplications)
{
    CentreFixture f;
    // Answers are used up in order: the home panel is confirmed, then the Applications panel is
    // cancelled. The result is still true, because the first panel changed the list.
    f.panel->answers = {chosen({f.home.path()}), cancelled()};
    LogTail tail;
    EXPECT_TRUE(f.centre.chooseRecommendedScanFolders());
    ASSERT_EQ(f.panel->requests.size(), 2);
    const auto& first = f.panel->requests[0];
    EXPECT_EQ(first.startFolder, f.home.path());
    EXPECT_EQ(first.prompt, ui(QStringLiteral("授权用户目录")));
    EXPECT_FALSE(first.multiple);
    const auto& second = f.panel->requests[1];
    EXPECT_EQ(second.startFolder, applications);
    EXPECT_EQ(second.prompt, ui(QStringLiteral("授权应用程序")));
    EXPECT_EQ(second.message, ui(QStringLiteral("请选择 Applications 文件夹并点击授权。Harrowlight 会用它来识别应用程序及相关残留。")));
    EXPECT_EQ(f.publishedPaths(), QStringList{f.home.path()});
    EXPECT_EQ(tail.count(QStringLiteral("scan_folder_authorization_completed"),
                         {QStringLiteral("mode=single"), QStringLiteral("changed=true"), QStringLiteral("[NOTICE]"),
                          QStringLiteral("[permission]")}),
              1);
    EXPECT_EQ(tail.count(QStringLiteral("scan_folder_authorization_cancelled"), {QStringLiteral("mode=single")}), 1);
    // Single choosers announce before they reload.
    EXPECT_EQ(f.countsAtNotice, QList<int>{0});
    // Two panels were shown but only one changed anything, and the cancelled one must not run the
    // hook.
    EXPECT_EQ(f.hookCalls, 1);
}

TEST(ScanDirectoryAccessCenter, CancellingTheHomePanelEndsTheRecommendedChoice)
{
    CentreFixture f;
    f.panel->answers = {cancelled()};
    EXPECT_FALSE(f.centre.chooseRecommendedScanFolders());
    // The second panel is never opened: without the home there is no question about Applications.
    EXPECT_EQ(f.panel->requests.size(), 1);
    EXPECT_EQ(f.hookCalls, 0);
}

TEST(ScanDirectoryAccessCenter, TheApplicationPanelStartsWhereTheApplicationLies)
{
    CentreFixture f;
    const QString home = f.home.path();
    struct Case {
        QString app;
        QString start;
        bool applicationsMessage;
    };
    // Anything in /Applications, or the folder itself, starts there, and an application under the
    // home starts at the home. Otherwise the panel starts in the folder holding the application,
    // after the path is cleaned: /Volumes/Apps/x/../Foo.app becomes /Volumes/Apps/Foo.app, so the
    // start is /Volumes/Apps. The last case shows that the comparison respects whole path parts,
    // since a bare prefix test would take /ApplicationsX for /Applications.
    for (const Case& c : {Case{QStringLiteral("/Applications/Foo.app"), applications, true},
                          Case{applications, applications, true},
                          Case{home + QStringLiteral("/Applications/Foo.app"), home, false},
                          Case{QStringLiteral("/Volumes/Apps/Foo.app"), QStringLiteral("/Volumes/Apps"), false},
                          Case{QStringLiteral("/Volumes/Apps/x/../Foo.app"), QStringLiteral("/Volumes/Apps"), false},
                          Case{QStringLiteral("/ApplicationsX/Foo.app"), QStringLiteral("/ApplicationsX"), false}}) {
        // The checks read index 0, so requests from the previous case must go first. No answer is
        // scripted, and the chooser then returns false with its request still recorded.
        f.panel->requests.clear();
        EXPECT_FALSE(f.centre.chooseFolderCoveringApp(c.app));
        ASSERT_EQ(f.panel->requests.size(), 1);
        EXPECT_EQ(f.panel->requests[0].startFolder, c.start) << c.app.toStdString();
        EXPECT_EQ(f.panel->requests[0].prompt, ui(QStringLiteral("授权应用程序")));
        // Compares two truth values: the user folder message must appear exactly in the cases not
        // marked for the Applications message.
        EXPECT_EQ(f.panel->requests[0].message == userFolderMessage(), !c.applicationsMessage) << c.app.toStdString();
    }
}

TEST(ScanDirectoryAccessCenter, LibraryChoosersStartInTheUserLibrary)
{
    CentreFixture f;
    const QString library = f.home.mkdir(QStringLiteral("Library"));
    // The first chooser is cancelled and the second confirmed, so one test covers both return
    // values while comparing the two panels.
    f.panel->answers = {cancelled(), chosen({library})};
    EXPECT_FALSE(f.centre.chooseUserLibraryFolderForAppResidues());
    EXPECT_TRUE(f.centre.chooseUserLibraryFolderForSystemData());
    ASSERT_EQ(f.panel->requests.size(), 2);
    EXPECT_EQ(f.panel->requests[0].startFolder, library);
    EXPECT_EQ(f.panel->requests[0].prompt, ui(QStringLiteral("授权应用残留")));
    EXPECT_EQ(f.panel->requests[1].startFolder, library);
    EXPECT_EQ(f.panel->requests[1].prompt, ui(QStringLiteral("分析更多 App 数据")));
    // The message is two separately looked-up texts joined by a line break, so each needs its own
    // entry in the other languages.
    EXPECT_EQ(f.panel->requests[1].message,
              ui(QStringLiteral("分析 Docker、虚拟机、Xcode、设备备份和大型 App 数据")) + u'\n'
                  + ui(QStringLiteral("App Store 版本只分析你明确授权的目录，不会读取其他位置，也不会删除任何文件。")));
    EXPECT_EQ(f.publishedPaths(), QStringList{library});
}

TEST(ScanDirectoryAccessCenter, SeveralFoldersAreAllTriedAndCounted)
{
    CentreFixture f;
    const QString docs = f.home.mkdir(QStringLiteral("Documents"));
    const QString downloads = f.home.mkdir(QStringLiteral("Downloads"));
    // Counts list updates separately from the change notices: adding two folders in one choice
    // must give one update, not one per folder.
    QSignalSpy listed(&f.centre, &ScanDirectoryAccessCenter::foldersChanged);

    f.panel->answers = {chosen({docs, downloads})};
    LogTail tail;
    EXPECT_TRUE(f.centre.chooseFolders());
    ASSERT_EQ(f.panel->requests.size(), 1);
    EXPECT_TRUE(f.panel->requests[0].multiple);
    EXPECT_EQ(f.panel->requests[0].startFolder, f.home.path());
    EXPECT_EQ(f.panel->requests[0].prompt, ui(QStringLiteral("授权扫描")));
    EXPECT_EQ(f.publishedPaths(), (QStringList{docs, downloads}));
    EXPECT_EQ(tail.count(QStringLiteral("scan_folder_authorization_completed"),
                         {QStringLiteral("mode=multiple"), QStringLiteral("selected_count=2"), QStringLiteral("changed=true"),
                          QStringLiteral("stored_count=2")}),
              1);
    EXPECT_EQ(f.countsAtNotice, QList<int>{2});  // announced after the reload
    EXPECT_EQ(listed.count(), 1);

    // With the home listed the same choice changes nothing and announces nothing.
    ASSERT_TRUE(Folders::add(f.home.path()));
    f.panel->answers = {chosen({docs, downloads})};
    LogTail again;
    EXPECT_FALSE(f.centre.chooseFolders());
    EXPECT_EQ(again.count(QStringLiteral("scan_folder_authorization_completed"),
                          {QStringLiteral("selected_count=2"), QStringLiteral("changed=false")}),
              1);
    // Still the single call from the first choice.
    EXPECT_EQ(f.hookCalls, 1);

    // Confirmed empty, and cancelled.
    f.panel->answers = {chosen({}), cancelled()};
    LogTail last;
    // Confirming with nothing selected returns false just as cancelling does. Only the log keeps
    // them apart: the first is a completed choice with a count of 0, the second a cancelled one.
    EXPECT_FALSE(f.centre.chooseFolders());
    EXPECT_FALSE(f.centre.chooseFolders());
    EXPECT_EQ(last.count(QStringLiteral("scan_folder_authorization_completed"),
                         {QStringLiteral("selected_count=0"), QStringLiteral("changed=false")}),
              1);
    EXPECT_EQ(last.count(QStringLiteral("scan_folder_authorization_cancelled"), {QStringLiteral("mode=multiple")}), 1);
}

// The rule is checked through two different choosers, each given the same folder below the stored
// home. A refusal is logged as completed with changed=false, because the event records that the
// panel was confirmed and not that a folder was added.
TEST(ScanDirectoryAccessCenter, AFolderInsideAListedOneIsRefusedInEveryChooser)
{
    CentreFixture f;
    const QString docs = f.home.mkdir(QStringLiteral("Documents"));
    ASSERT_TRUE(Folders::add(f.home.path()));
    f.panel->answers = {chosen({docs}), chosen({docs})};
    LogTail tail;
    EXPECT_FALSE(f.centre.chooseHomeFolder());
    EXPECT_FALSE(f.centre.chooseFolderCoveringApp(docs + QStringLiteral("/Foo.app")));
    EXPECT_EQ(tail.count(QStringLiteral("scan_folder_authorization_completed"),
                         {QStringLiteral("mode=single"), QStringLiteral("changed=false")}),
              2);
    EXPECT_EQ(f.hookCalls, 0);
    EXPECT_TRUE(f.countsAtNotice.isEmpty());
}

// A file passes the panel but fails when its bookmark is made. The order of the two lines matters:
// the cause is logged before the outcome, and no third line may appear.
TEST(ScanDirectoryAccessCenter, AChosenFileIsRefusedWithTheBookmarkEventFirst)
{
    CentreFixture f;
    const QString file = f.home.write(QStringLiteral("file.txt"), "x");
    f.panel->answers = {chosen({file})};
    LogTail tail;
    EXPECT_FALSE(f.centre.chooseHomeFolder());
    const QStringList lines = tail.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("security_scoped_bookmark_create_failed")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("scan_folder_authorization_completed")));
    EXPECT_EQ(f.centre.folderCount(), 0);
}

TEST(ScanDirectoryAccessCenter, RemovingAnnouncesTheChangeAfterTheReload)
{
    CentreFixture f;
    const QString docs = f.home.mkdir(QStringLiteral("Documents"));
    const QString other = f.home.mkdir(QStringLiteral("OtherFolder"));
    f.panel->answers = {chosen({docs, other})};
    ASSERT_TRUE(f.centre.chooseFolders());
    // The setup choice has already sent a notice and called the hook. Without this reset the count
    // list would read 2, 1 and the hook total would be one too high.
    f.countsAtNotice.clear();
    f.hookCalls = 0;

    LogTail tail;
    f.centre.remove(f.centre.folders().first());
    EXPECT_EQ(f.publishedPaths(), QStringList{other});
    // Two folders were published before the removal, so a 1 here proves that the list was reloaded
    // before the notice went out.
    EXPECT_EQ(f.countsAtNotice, QList<int>{1});
    EXPECT_EQ(f.hookCalls, 1);
    EXPECT_EQ(tail.count(QStringLiteral("scan_folder_authorization_removed"), {QStringLiteral("stored_count=1")}), 1);

    // An id that is no longer listed still runs every step.
    f.centre.remove(QStringLiteral("NOT-AN-ID"));
    // Callers cannot take a hook call or a removal event as proof that a folder was really
    // removed.
    EXPECT_EQ(f.hookCalls, 2);
    EXPECT_EQ(tail.count(QStringLiteral("scan_folder_authorization_removed")), 2);
}

TEST(ScanDirectoryAccessCenter, AFolderThatStopsResolvingLeavesAtTheNextReloadOnly)
{
    CentreFixture f;
    const QString gone = f.home.mkdir(QStringLiteral("gone"));
    const QString docs = f.home.mkdir(QStringLiteral("Documents"));
    f.panel->answers = {chosen({gone})};
    ASSERT_TRUE(f.centre.chooseHomeFolder());
    // Only the directory on disk goes; neither the store nor the centre is told. The published
    // list is a snapshot, so the folder stays in it for now.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    EXPECT_EQ(f.publishedPaths(), QStringList{gone});
    f.panel->answers = {chosen({docs})};
    // Any successful choice reloads the whole list, and that is when the vanished folder drops
    // out.
    ASSERT_TRUE(f.centre.chooseHomeFolder());
    EXPECT_EQ(f.publishedPaths(), QStringList{docs});
    // The reload only leaves the folder out of the published list. Its stored entry remains, so
    // the stored count, here 2, can exceed the published one, here 1.
    EXPECT_EQ(f.storedPaths().size(), 2);
}
