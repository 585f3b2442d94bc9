// The large-files screen in the real window: pictures of its states (build/screenshots/
// large-files-*.png), the row's kind colours and which clicks toggle a row.
#include "FakeCloudFileState.h"
#include "shell/ShellFormat.h"
#include "ShellViewFixture.h"
#include "ClickProbe.h"
#include "DrawnPixels.h"
#include "TestHome.h"
#include "QtPrinters.h"
#include "TextLayout.h"
#include "features/largefiles/LargeFileFinder.h"
#include "features/largefiles/LargeFilesViewModel.h"

#include <QFile>
#include <QFont>
#include <QFileInfo>
#include <QDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

// Stands outside the namespaces: the macro declares the plugin's entry function in the scope where
// it is used, and inside hl it would name a function that does not exist.
Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace hl {
namespace {

// Shadows and the symbol font need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    // Runs while the program's globals are set up, before an application object exists, because Qt
    // reads this variable when that object is made. Without a display the setting is left alone
    // and the tests here skip.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

using test::FakeCloudFileState;
using test::ShellWindow;
constexpr std::int64_t mb50 = LargeFileFinder::thresholdBytes;

QString sparse(const QString& path, std::int64_t size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_TRUE(f.resize(size));
    return path;
}

// Stops a worker thread at a chosen point until the test lets it go on. Once opened it stays open,
// so a wait() that comes after release() returns at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool waiting = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        // Set under the lock and not taken back: isWaiting() tells that a thread has reached the
        // gate, not that it is still there.
        waiting = true;
        // The condition covers wake-ups without cause and a release that came first. The time
        // limit frees the worker if the test fails before it opens the gate.
        opened.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    bool isWaiting()
    {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

// The window with the large-files view model made as the app makes it, over stand-ins.
struct LargeFilesWindow {
    // Shared with the view model, so a test can change states, hold calls or make evictions fail
    // after the window is open.
    std::shared_ptr<FakeCloudFileState> cloud = std::make_shared<FakeCloudFileState>();
    bool requiresAuthorized = false;
    // Left empty, files go through the real SafeTrash. It is looked up at each call, so a test can
    // set it while the window is open.
    std::function<SafeTrash::Result(const QString&)> trash;
    QStringList revealed;
    // Members are destroyed in reverse order, so the shell goes while cloud, trash and revealed,
    // which the callbacks in open() reach through this, still exist.
    ShellWindow shell;
    // Null until open() has run.
    LargeFilesViewModel* vm = nullptr;

    bool open()
    {
        vm = shell.remake<LargeFilesViewModel>(ViewModelSlot::largeFiles, [this]() -> QObject* {
            LargeFilesServices large;
            large.cloud = cloud;
            // Reads the member at each call, so a test can turn the need for a granted folder on
            // in a running window.
            large.requiresAuthorizedScanFolders = [this] { return requiresAuthorized; };
            // No folder has been granted and choosing one fails, so once a granted folder is
            // required the screen has nothing it may scan.
            large.hasUserScanFolder = [] { return false; };
            large.chooseRecommendedScanFolders = [] { return false; };
            large.setLargeFileCount = [this](std::optional<qint64> n) {
                // The count can be reported while the shell has no app, so the pointer is checked
                // first.
                if (shell.app)
                    shell.app->setLargeFileCount(n);
            };
            large.activity = [this] { return shell.store.get(); };
            // As the app has it: the size in the language in force when asked.
            large.sizeText = [](qint64 bytes) {
                return ShellFormat::byteText(bytes, LocalizationManager::shared().effectiveCode());
            };
            large.trash = [this](const QString& path) { return trash ? trash(path) : SafeTrash::trash(path); };
            large.reveal = [this](const QString& path) { revealed << path; };
            // With one thread, holding the fake drive on one file stops the whole walk. The
            // pictures taken in the middle of a scan depend on that.
            large.scanThreads = 1;
            return new LargeFilesViewModel(std::move(large));
        });
        return vm && shell.open(1040, 720);
    }
    // Finds the row that shows a file name: from the matching text it climbs to the nearest
    // rectangle, then on to the first item with a file property. Returns null when no such row is
    // drawn, so callers that need one check it.
    QQuickItem* row(const QString& name)
    {
        for (QQuickItem* text : shell.findAll(QStringLiteral("fileName")))
            if (ShellWindow::text(text) == name) {
                QQuickItem* item = text;
                while (item && !item->inherits("QQuickRectangle"))
                    item = item->parentItem();
                // The test starts at the rectangle itself, so a row whose own rectangle carries
                // the property is returned as it is.
                while (item && item->property("file").isValid() == false)
                    item = item->parentItem();
                return item;
            }
        return nullptr;
    }
    // The first item of that object name below the row, or null. The tests use the null answer to
    // show that a button is not offered for a file.
    QQuickItem* inRow(QQuickItem* row, const QString& objectName)
    {
        QList<QQuickItem*> out;
        ShellWindow::collect(row, objectName, out);
        return out.isEmpty() ? nullptr : out.first();
    }
};

// One long run through the screen's states in a single window. Each step starts from the files,
// selection and sort order the step before left behind, so steps cannot be moved or dropped on
// their own.
TEST(LargeFilesScreen, PicturesOfItsStates)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    LargeFilesWindow w;
    const QStringList names{QStringLiteral("Final Cut 2.mov"), QStringLiteral("Final Cut 10.mov"),
                            QStringLiteral("backup.zip"), QStringLiteral("Ubuntu.iso"), QStringLiteral("photos.png")};
    // Two files of equal size test the order by name. In units of mb50 the sizes are 3, 3, 7, 2
    // and 1, together 16, so the five make 800 MB, and the 123,456 extra bytes turn that into
    // 800.1 MB.
    const std::int64_t sizes[] = {3 * mb50, 3 * mb50, 7 * mb50, 2 * mb50 + 123'456, mb50};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i)
        paths << sparse(home.file(QStringLiteral("Movies/") + names[i]), sizes[i]);
    const QString cloudFile = sparse(
        home.file(QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs/Keynote/talk.key")), 5 * mb50);
    w.cloud->set(cloudFile, FakeCloudFileState::State::downloadedUploaded);
    const QString remote = sparse(home.file(QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs/archive.mov")), 4 * mb50);
    w.cloud->set(remote, FakeCloudFileState::State::cloudOnly);

    // Scanning, nothing found yet: the walk waits on the first file's state.
    w.cloud->hold(paths[2], /*values=*/true);
    ASSERT_TRUE(w.open());
    w.shell.app->go(QStringLiteral("large"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cloud->waitingOnValues(); }, 10000));
    w.shell.settle(300);
    // Nothing is listed yet because files are delivered in fives, and with this one held the first
    // batch cannot be full.
    EXPECT_TRUE(w.vm->scanning());
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("largeFilesSubtitle"))),
              QStringLiteral("正在扫描大于 50 MB 的文件…已找到 0 个，共 0 KB。"));
    EXPECT_NE(w.shell.find(QStringLiteral("largeFilesScanningIndicator")), nullptr);
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("rescanTitle"))), QStringLiteral("扫描中…"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("large-files-scanning-empty"), {QStringLiteral("largeFilesSubtitle"), QStringLiteral("largeFilesScanningIndicator"), QStringLiteral("rescanTitle")}));

    // Scanning with the home folder's five listed; the cloud drive waits.
    w.cloud->hold(cloudFile, true);
    // Both conditions are needed: the five files of Movies make one full batch, and the walk must
    // have stopped at the cloud file before the picture is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->fileCount() == 5 && w.cloud->waitingOnValues(); }, 10000));
    w.shell.settle(300);
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("largeFilesSubtitle"))),
              QStringLiteral("正在扫描大于 50 MB 的文件…已找到 5 个，共 800.1 MB。"));
    // Largest first: 350, 150, 150, 100.1 and 50 MB. The two of equal size go by the number in
    // their names, 2 before 10, where plain text order would put 10 first.
    EXPECT_EQ(w.shell.texts(QStringLiteral("fileName")),
              (QStringList{QStringLiteral("backup.zip"), QStringLiteral("Final Cut 2.mov"), QStringLiteral("Final Cut 10.mov"),
                           QStringLiteral("Ubuntu.iso"), QStringLiteral("photos.png")}));
    EXPECT_TRUE(w.shell.save(QStringLiteral("large-files-scanning-with-files"), {QStringLiteral("largeFilesSubtitle"), QStringLiteral("fileName")}));
    // Nothing selected: the faint fill spans the button's whole width, as the blue one will.
    {
        QQuickItem* button = w.shell.find(QStringLiteral("largeFilesDeleteButton"));
        const QImage picture = w.shell.grab();
        // Counts as fill what lies within 10 of #c4cad2 in each channel. The device pixel ratio is
        // passed along because the picture is in device pixels and the button's width is not.
        const qreal faintWidth = test::fillWidth(picture, button, w.shell.window->devicePixelRatio(), [](QColor c) {
            return std::abs(c.red() - 0xc4) < 10 && std::abs(c.green() - 0xca) < 10 && std::abs(c.blue() - 0xd2) < 10;
        });
        EXPECT_NEAR(faintWidth, button->width(), 1.5);
    }

    w.cloud->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning(); }, 10000));
    w.shell.settle(300);
    // The five files of Movies and the two cloud files.
    EXPECT_EQ(w.shell.app->largeFileCount(), std::optional<qint64>(7));
    // The first row is backup.zip, at 350 MB the largest of the seven.
    EXPECT_EQ(w.shell.texts(QStringLiteral("folderText")).first(), QStringLiteral("~/Movies"));

    // The overview shows the count; back on the screen within 600 s, the same list, no scan.
    w.shell.app->go(QStringLiteral("overview"));
    w.shell.settle(300);
    const QStringList labels = w.shell.texts(QStringLiteral("tileLabel"));
    const QStringList values = w.shell.texts(QStringLiteral("tileValue"));
    // A value is found through the index of its label, which holds only while both lists have the
    // same length.
    ASSERT_EQ(labels.size(), values.size());
    ASSERT_TRUE(labels.contains(QStringLiteral("大文件")));
    EXPECT_EQ(values[labels.indexOf(QStringLiteral("大文件"))], QStringLiteral("7"));
    w.shell.app->go(QStringLiteral("large"));
    w.shell.settle(300);
    EXPECT_FALSE(w.vm->scanning());
    EXPECT_EQ(w.shell.texts(QStringLiteral("fileName")).size(), 7);

    // The size sort turned: smallest first, equal sizes still by name.
    w.shell.click(w.shell.find(QStringLiteral("largeFilesSortButton")));
    // Turning the sort reverses the sizes but not the order among equals: 50, 100.1, 150, 150,
    // with Final Cut 2 still before Final Cut 10.
    const QStringList ascending = w.shell.texts(QStringLiteral("fileName"));
    EXPECT_EQ(ascending.mid(0, 4), (QStringList{QStringLiteral("photos.png"), QStringLiteral("Ubuntu.iso"),
                                                QStringLiteral("Final Cut 2.mov"), QStringLiteral("Final Cut 10.mov")}));
    // Back to largest first. The deletion further down counts on that order.
    w.shell.click(w.shell.find(QStringLiteral("largeFilesSortButton")));

    // One file selected: the blue button and the selection text.
    w.shell.click(w.inRow(w.row(QStringLiteral("Ubuntu.iso")), QStringLiteral("fileName")));
    // The selection is kept by full path, not by row, so it does not depend on where the row
    // stands.
    EXPECT_EQ(w.vm->selected(), QSet<QString>{paths[3]});
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("largeFilesSummary"))), QStringLiteral("已选 1 项 · 100.1 MB"));
    const QImage selectedPicture = w.shell.grab();
    EXPECT_TRUE(w.shell.save(QStringLiteral("large-files-one-selected"), {QStringLiteral("largeFilesSummary"), QStringLiteral("largeFilesDeleteButton")}));
    QQuickItem* fill = w.shell.find(QStringLiteral("deleteButtonFill"));
    ASSERT_NE(fill, nullptr);
    // A point at mid width, 3 below the upper edge of the fill. It is mapped to the scene and then
    // scaled, since the grabbed picture is in device pixels.
    const QPointF centre = fill->mapToScene(QPointF(fill->width() / 2, 3));
    const QColor buttonTop = selectedPicture.pixelColor((centre * w.shell.window->devicePixelRatio()).toPoint());
    // Tells the blue from the faint fill measured before: in #c4cad2 blue is above red by 14, far
    // short of 60.
    EXPECT_GT(buttonTop.blue(), buttonTop.red() + 60) << buttonTop.name().toStdString();
    EXPECT_NEAR(test::fillWidth(selectedPicture, w.shell.find(QStringLiteral("largeFilesDeleteButton")), w.shell.window->devicePixelRatio(),
                                [](QColor c) { return c.blue() > c.red() + 60; }),
                w.shell.find(QStringLiteral("largeFilesDeleteButton"))->width(), 1.5);

    // The confirmation for local files only: one paragraph, no word of iCloud.
    w.shell.click(w.shell.find(QStringLiteral("largeFilesDeleteButton")));
    w.shell.settle(300);
    {
        // Title, message and visibility are read as properties of the dialog object, so these
        // checks do not depend on how its text is laid out.
        QObject* confirm = w.shell.window->findChild<QObject*>(QStringLiteral("largeFilesConfirmDialog"));
        ASSERT_NE(confirm, nullptr);
        ASSERT_TRUE(confirm->property("visible").toBool());
        EXPECT_EQ(confirm->property("title").toString(), QStringLiteral("将所选 1 个文件移入废纸篓？"));
        EXPECT_EQ(confirm->property("message").toString(), QStringLiteral("文件将被移入废纸篓，可随时从废纸篓恢复。共 100.1 MB。"));
        EXPECT_TRUE(w.shell.save(QStringLiteral("large-files-confirm")));
        // Cancelling closes the question but keeps the selection; the next step adds a second file
        // to it.
        w.shell.click(w.shell.find(QStringLiteral("largeFilesCancelButton")));
        EXPECT_FALSE(confirm->property("visible").toBool());
    }

    // With the cloud file too: the confirmation's second paragraph.
    w.shell.click(w.inRow(w.row(QStringLiteral("talk.key")), QStringLiteral("sizeText")));
    w.shell.click(w.shell.find(QStringLiteral("largeFilesDeleteButton")));
    w.shell.settle(300);
    QObject* confirm = w.shell.window->findChild<QObject*>(QStringLiteral("largeFilesConfirmDialog"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->property("visible").toBool());
    EXPECT_EQ(confirm->property("title").toString(), QStringLiteral("将所选 2 个文件移入废纸篓？"));
    // 250 MB for talk.key and 100.1 MB for Ubuntu.iso make 350.1 MB. The second paragraph counts
    // the cloud files alone, 1 of the 2 selected.
    EXPECT_EQ(confirm->property("message").toString(),
              QStringLiteral("文件将被移入废纸篓，可随时从废纸篓恢复。共 350.1 MB。\n\n其中 1 个是 iCloud 云盘文件，移入废纸篓会从所有设备上删除。只想释放本机空间，请使用文件右侧的「移除下载」。"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("large-files-confirm-icloud"), {QStringLiteral("largeFilesCancelButton"), QStringLiteral("largeFilesConfirmButton")}));
    // Clicks on the question, on the backdrop over the rows and on "取消" reach no row beneath.
    {
        // The probe counts taps that get through to what lies beneath. Looking at the selection
        // alone would miss two clicks that cancel each other out.
        test::ClickProbe probe(w.shell.window);
        ASSERT_TRUE(probe.ready());
        probe.clickAt(QPoint(300, 300));
        // A point near the right edge, beside the question and over the rows. The click must be
        // swallowed there without closing the question.
        probe.clickAt(QPoint(1000, 420));
        EXPECT_TRUE(confirm->property("visible").toBool()) << "a click beside the question closed it";
        probe.click(w.shell.find(QStringLiteral("largeFilesCancelButton")));
        w.shell.settle(50);
        EXPECT_EQ(probe.taps(), 0);
    }
    EXPECT_FALSE(confirm->property("visible").toBool());
    // Neither the clicks nor cancelling changed the selection, which the deletion below now uses.
    EXPECT_EQ(w.vm->selected().size(), 2);

    // Deleting, held after the first of two files: 50%.
    Gate gate;
    // Takes effect in the open window because the view model's callback looks up this member at
    // each call.
    w.trash = [&](const QString& path) {
        // talk.key with 250 MB comes before Ubuntu.iso with 100.1 MB, so the first file goes
        // through and the second stops at the gate.
        if (path == paths[3])  // the second in list order
            gate.wait();
        return SafeTrash::trash(path);
    };
    w.shell.click(w.shell.find(QStringLiteral("largeFilesDeleteButton")));
    w.shell.click(w.shell.find(QStringLiteral("largeFilesConfirmButton")));
    // Waits for the worker to arrive and for the progress to reach the view model, 1 of 2 files
    // being 0.5; either one alone could hold before the other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.isWaiting() && w.vm->trashProgress() == 0.5; }, 10000));
    w.shell.settle(300);
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("largeFilesSummary"))), QStringLiteral("正在移入废纸篓… 50%"));
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("deleteButtonTitle"))), QStringLiteral("正在移入废纸篓…"));
    // The rescan button shows its busy title during a deletion too, not just during a scan.
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("rescanTitle"))), QStringLiteral("扫描中…"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("large-files-deleting"), {QStringLiteral("largeFilesSummary"), QStringLiteral("deleteButtonTitle"), QStringLiteral("deleteButtonSpinner")}));
    {
        QQuickItem* spinner = w.shell.find(QStringLiteral("deleteButtonSpinner"));
        ASSERT_NE(spinner, nullptr);
        const QImage picture = w.shell.grab();
        const qreal dpr = w.shell.window->devicePixelRatio();
        // The colour beside the spinner serves as background, so the check finds the spinner's
        // drawn pixels whatever the button's fill is.
        EXPECT_TRUE(test::drawsFullSize(picture, spinner, dpr, test::colourBeside(picture, spinner, dpr)));
    }
    // Must come before the wait below, or the deletion would stand at the gate until its time
    // limit.
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->trashing(); }, 10000));
    // Seven files less the two moved to the trash.
    EXPECT_EQ(w.vm->fileCount(), 5);

    // A local copy that cannot be freed: the alert names the file.
    const QString other = sparse(home.file(QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs/Notes.pdf")), mb50);
    // The state is set before the rescan because the walk reads it then. The rescan itself is
    // needed since the file was made after the last scan.
    w.cloud->set(other, FakeCloudFileState::State::downloadedUploaded);
    // A technical text as the cause. The alert checked below does not repeat it but names the file
    // and gives advice.
    w.cloud->failEvictionsWith(QStringLiteral("NSCocoaErrorDomain:256"));
    w.vm->rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning(); }, 10000));
    w.shell.settle(200);
    QQuickItem* notes = w.row(QStringLiteral("Notes.pdf"));
    ASSERT_NE(notes, nullptr);
    // A local copy that is uploaded can be freed, so its row has the button. The cloud-only file
    // further down has a badge in its place, there being no local copy to remove.
    EXPECT_NE(w.inRow(notes, QStringLiteral("removeDownloadButton")), nullptr);
    // Both icon buttons draw their symbol at 12, as the row's columns are laid out for.
    for (const char* button : {"removeDownloadButton", "revealButton"}) {
        QQuickItem* glyph = w.inRow(notes, QLatin1String(button))->findChild<QQuickItem*>(QStringLiteral("iconGlyph"));
        ASSERT_NE(glyph, nullptr) << button;
        EXPECT_EQ(glyph->property("font").value<QFont>().pixelSize(), 12) << button;
    }
    EXPECT_EQ(w.inRow(w.row(QStringLiteral("archive.mov")), QStringLiteral("removeDownloadButton")), nullptr);
    EXPECT_NE(w.inRow(w.row(QStringLiteral("archive.mov")), QStringLiteral("cloudOnlyBadge")), nullptr);
    w.shell.click(w.inRow(notes, QStringLiteral("removeDownloadButton")));
    // The eviction is waited for, not read at once: its failure reaches the view model some time
    // after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->hasRemoveDownloadFailure(); }, 10000));
    w.shell.settle(300);
    QObject* alert = w.shell.window->findChild<QObject*>(QStringLiteral("largeFilesRemoveDownloadAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->property("visible").toBool());
    EXPECT_EQ(alert->property("message").toString(),
              QStringLiteral("「Notes.pdf」可能有尚未上传到 iCloud 的修改，或暂时无法连接 iCloud。请稍后再试。"));
    EXPECT_TRUE(w.vm->selected().isEmpty());  // the button's click did not select the row
    EXPECT_TRUE(w.shell.save(QStringLiteral("large-files-remove-download-alert"), {QStringLiteral("largeFilesRemoveDownloadOk")}));
    {
        // The alert's button lies over the rows, so its click is probed for taps that come
        // through, as with the question before.
        test::ClickProbe probe(w.shell.window);
        probe.click(w.shell.find(QStringLiteral("largeFilesRemoveDownloadOk")));
        EXPECT_EQ(probe.taps(), 0);
    }
    EXPECT_FALSE(w.vm->hasRemoveDownloadFailure());
    EXPECT_TRUE(w.vm->selected().isEmpty()) << "the alert's click selected the row beneath";

    // Nothing left to find.
    QDir(home.file(QStringLiteral("Movies"))).removeRecursively();
    // With Movies and Library gone, no file of the fixture is left, so the scan ends with an empty
    // result and not with an error.
    QDir(home.file(QStringLiteral("Library"))).removeRecursively();
    w.shell.click(w.shell.find(QStringLiteral("largeFilesRescanButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning(); }, 10000));
    w.shell.settle(300);
    EXPECT_NE(w.shell.find(QStringLiteral("largeFilesEmpty")), nullptr);
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("largeFilesSubtitle"))),
              QStringLiteral("找到 0 个大于 50 MB 的文件，共 0 KB。移入废纸篓后，清空废纸篓才会释放空间。"));
    EXPECT_EQ(ShellWindow::text(w.shell.find(QStringLiteral("largeFilesSummary"))), QStringLiteral("已选 0 项 · 0 KB"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("large-files-none-found"), {QStringLiteral("largeFilesEmpty"), QStringLiteral("largeFilesSubtitle"), QStringLiteral("largeFilesSummary")}));

    // An edition that needs a granted folder, without one.
    w.requiresAuthorized = true;
    w.vm->rescan();
    w.shell.settle(300);
    EXPECT_NE(w.shell.find(QStringLiteral("authorizedScanFolderPrompt")), nullptr);
    // No value instead of 0: without a folder to scan the count is unknown, while the empty result
    // above is a known zero.
    EXPECT_EQ(w.shell.app->largeFileCount(), std::nullopt);
    EXPECT_TRUE(w.shell.save(QStringLiteral("large-files-authorize"), {QStringLiteral("authorizedScanFolderPrompt")}));
}

// Each kind's badge in its colour (a pixel of its text, and its tinted background); a click on
// the row toggles it, a click on either icon button does not.
TEST(LargeFilesScreen, RowKindColoursAndClicks)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    LargeFilesWindow w;
    // File names with the colour their kind should have. c.iso and d.dmg share one, so the colour
    // alone does not tell those two apart.
    const std::pair<const char*, const char*> kinds[] = {
        {"a.mov", "#e0463a"}, {"b.mp3", "#6a4ff0"}, {"c.iso", "#2f8fd4"}, {"d.dmg", "#2f8fd4"},
        {"e.zip", "#d98a1f"}, {"f.png", "#E0653A"}, {"g.pdf", "#0f9e82"}, {"h.ipa", "#2A6FDB"},
        {"i.bin", "#6b7280"},
    };
    // Grows by 1000 bytes before each file is made, from mb50 + 1000 for a.mov to mb50 + 9000 for
    // i.bin. No two sizes are equal, and z.mov, at exactly mb50, is the smallest.
    std::int64_t size = mb50;
    for (const auto& [name, colour] : kinds)
        sparse(home.file(QStringLiteral("Downloads/") + QLatin1String(name)), size += 1000);
    const QString uploaded = sparse(home.file(QStringLiteral("Downloads/z.mov")), mb50);
    w.cloud->set(uploaded, FakeCloudFileState::State::downloadedUploaded);
    ASSERT_TRUE(w.open());
    // Ten rows have to be in the picture, since badges are judged by their pixels; the window is
    // made taller before the screen is shown.
    w.shell.window->resize(1040, 900);
    w.shell.app->go(QStringLiteral("large"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning(); }, 10000));
    w.shell.settle(400);
    const QImage picture = w.shell.grab();
    const qreal dpr = w.shell.window->devicePixelRatio();
    // Sum of the differences in red, green and blue, from 0 for equal colours to 765 between black
    // and white.
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (const auto& [name, colour] : kinds) {
        SCOPED_TRACE(name);
        QQuickItem* badge = w.inRow(w.row(QString::fromLatin1(name)), QStringLiteral("kindBadge"));
        ASSERT_NE(badge, nullptr);
        const QColor expected(QString::fromLatin1(colour));
        const QRectF rect = badge->mapRectToScene(QRectF(0, 0, badge->width(), badge->height()));
        // Starts above the largest possible distance of 765, so the first pixel looked at replaces
        // it.
        int best = 1000;
        for (int y = int(rect.top() * dpr); y < int(rect.bottom() * dpr); ++y)
            for (int x = int(rect.left() * dpr); x < int(rect.right() * dpr); ++x)
                best = std::min(best, distance(picture.pixelColor(x, y), expected));
        // The closest pixel in the badge counts. Smoothed letter edges mix with the background, so
        // a near match is accepted in place of the exact colour.
        EXPECT_LT(best, 60) << "no pixel of the badge text is near " << colour;
        // Two units in from the left edge at mid height, to meet the badge's background and not
        // its text.
        const QColor tint = picture.pixelColor(QPoint(int((rect.left() + 2) * dpr), int(rect.center().y() * dpr)));
        // The background is the kind's colour at 13 % over white. For #e0463a red is 255 + (224 -
        // 255) * 0.13 = 250, cut to a whole number; green becomes 230 and blue 229.
        const QColor blended(int(255 + (expected.red() - 255) * 0.13), int(255 + (expected.green() - 255) * 0.13),
                             int(255 + (expected.blue() - 255) * 0.13));
        EXPECT_LT(distance(tint, blended), 20) << tint.name().toStdString() << " for " << colour;
    }

    QQuickItem* row = w.row(QStringLiteral("z.mov"));
    ASSERT_NE(row, nullptr);
    w.shell.click(w.inRow(row, QStringLiteral("revealButton")));
    // The callback records the path instead of opening a file manager, so one click must give
    // exactly one entry.
    EXPECT_EQ(w.revealed, QStringList{uploaded});
    EXPECT_TRUE(w.vm->selected().isEmpty());
    // Called without the second argument, the hold stops evict() while values() still answers.
    w.cloud->hold(uploaded);  // the eviction waits, so the spinner shows
    w.shell.click(w.inRow(row, QStringLiteral("removeDownloadButton")));
    EXPECT_TRUE(w.vm->selected().isEmpty());
    // Read right after the click: the file is marked as being removed before its eviction has
    // finished.
    EXPECT_EQ(w.vm->removingDownload(), QSet<QString>{uploaded});
    w.shell.settle(100);
    // The row is looked up again, so the check does not lean on an item found before the state
    // changed.
    EXPECT_NE(w.inRow(w.row(QStringLiteral("z.mov")), QStringLiteral("removingIndicator")), nullptr);
    w.cloud->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->removingDownload().isEmpty(); }, 10000));
    // Each part is clicked twice, on and off, which leaves the selection empty for the next part.
    // The row is found anew for each click.
    for (const char* part : {"sizeText", "folderText", "fileName", "kindBadge"}) {
        w.shell.click(w.inRow(w.row(QStringLiteral("z.mov")), QString::fromLatin1(part)));
        EXPECT_EQ(w.vm->selected(), QSet<QString>{uploaded}) << part;
        w.shell.click(w.inRow(w.row(QStringLiteral("z.mov")), QString::fromLatin1(part)));
        EXPECT_TRUE(w.vm->selected().isEmpty()) << part;
    }
}

// A result on screen (rows of several kinds, a cloud-only badge, a row ticked and the alert of a
// local copy that could not be freed left up), then German: nothing drawn stays Chinese and the
// sizes read in German, at once and without a rescan; the same rows are drawn, the alert too.
TEST(LargeFilesScreen, ALanguageSwitchRedrawsTheResult)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    LargeFilesWindow w;
    // Seven files of 50.1 MB. The extra bytes give the sizes a decimal place, without which the
    // check for the German comma would have nothing to look at.
    for (const char* name : {"Final Cut.mov", "backup.zip", "Ubuntu.iso", "photos.png", "manual.pdf", "song.mp3", "data.bin"})
        sparse(home.file(QStringLiteral("Movies/") + QLatin1String(name)), mb50 + 123'456);
    const QString notes = sparse(home.file(QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs/Notes.pdf")), 2 * mb50 + 123'456);
    w.cloud->set(notes, FakeCloudFileState::State::downloadedUploaded);
    const QString remote = sparse(home.file(QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs/archive.mov")), 3 * mb50);
    w.cloud->set(remote, FakeCloudFileState::State::cloudOnly);
    w.cloud->failEvictionsWith(QStringLiteral("NSCocoaErrorDomain:256"));
    ASSERT_TRUE(w.open());
    w.shell.window->resize(1040, 900);
    w.shell.app->go(QStringLiteral("large"));
    // scanning() is also false before a scan has begun, so the count is awaited with it: seven
    // files in Movies and two in the cloud folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning() && w.vm->fileCount() == 9; }, 10000));
    w.shell.settle(300);
    // Kept to show at the end that the new texts came without another scan.
    const std::optional<QDateTime> scanned = w.vm->lastScan();
    w.shell.click(w.inRow(w.row(QStringLiteral("backup.zip")), QStringLiteral("fileName")));
    w.shell.click(w.inRow(w.row(QStringLiteral("Notes.pdf")), QStringLiteral("removeDownloadButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->hasRemoveDownloadFailure(); }, 10000));
    w.shell.settle(300);
    ASSERT_NE(w.shell.find(QStringLiteral("cloudOnlyBadge")), nullptr);
    // Still backup.zip alone: the click on the button in the other row did not select that row.
    ASSERT_EQ(w.vm->selectedCount(), 1);
    EXPECT_EQ(ShellWindow::text(w.inRow(w.row(QStringLiteral("Notes.pdf")), QStringLiteral("sizeText"))), QStringLiteral("100.1 MB"));
    // Without Chinese text at the start, finding none after the switch would prove nothing.
    EXPECT_FALSE(test::chineseTexts(w.shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
    const QStringList names = test::textsTopDown(w.shell.window->contentItem(), QStringLiteral("fileName"));
    const QStringList folders = test::textsTopDown(w.shell.window->contentItem(), QStringLiteral("folderText"));
    // The same nine names are expected after the switch, so they must be drawn now for the
    // comparison to mean anything.
    ASSERT_EQ(names.size(), 9);

    w.shell.language.set(QStringLiteral("de"));
    w.shell.settle(300);
    const QStringList stale = test::chineseTextsLeft(w.shell.window->contentItem());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
    EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), QStringLiteral("fileName"), names), names);
    // The folders taken before go through inLanguageNow() first, so they are compared as the new
    // language shows them.
    EXPECT_EQ(test::textsTopDown(w.shell.window->contentItem(), QStringLiteral("folderText")), test::inLanguageNow(folders));
    EXPECT_NE(w.inRow(w.row(QStringLiteral("archive.mov")), QStringLiteral("cloudOnlyBadge")), nullptr);
    // The column heads and the alert's title, in German.
    const QStringList untranslated = test::translationsNotShown(
        w.shell.window->contentItem(), {QStringLiteral("文件"), QStringLiteral("位置"), QStringLiteral("无法移除下载")});
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
    QObject* alert = w.shell.window->findChild<QObject*>(QStringLiteral("largeFilesRemoveDownloadAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->property("visible").toBool()) << "the alert went with the old language";
    // Collects the sizes that still have a point, so a failure lists them.
    QStringList pointed;  // German writes a decimal comma
    for (const QString& size : w.shell.texts(QStringLiteral("sizeText")))
        if (size.contains(u'.'))
            pointed << size;
    EXPECT_TRUE(pointed.isEmpty()) << pointed.join(u'|').toStdString();
    // The bytes have not changed; the view model's size callback asks for the language in force,
    // which turns 100.1 into 100,1.
    EXPECT_EQ(ShellWindow::text(w.inRow(w.row(QStringLiteral("Notes.pdf")), QStringLiteral("sizeText"))), QStringLiteral("100,1 MB"));
    // The ticked row survives the switch along with the list.
    EXPECT_EQ(w.vm->selectedCount(), 1);
    EXPECT_EQ(w.vm->lastScan(), scanned) << "the texts came from a rescan";
}

// Rows with a long name and a long folder, in every language at the window's smallest size:
// every text fits or, cut (a name at its end, a folder in its middle), shows whole on hover, and
// in Brazilian Portuguese and Russian a hover over a cut name and a cut folder really shows it.
TEST(LargeFilesScreen, LongNamesAndFoldersReadWholeOnHoverInEveryLanguage)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    LargeFilesWindow w;
    // Here the folder is the long part and the name is short; the next file has it the other way
    // round, so the two kinds of cutting are met separately. The last file has an ordinary name
    // among the long ones.
    sparse(home.file(QStringLiteral("VirtualBox VMs/Win11-Dev/Snapshots/{2f0c7e1a-5b3d-4e8f-9a61-0c2d4b7e9f13}/Win11-Dev.vdi")),
           9 * mb50);
    sparse(home.file(QStringLiteral("Downloads/VirtualBox-Windows11-开发测试环境-磁盘镜像-2024春季版本.vdi")), 7 * mb50);
    sparse(home.file(QStringLiteral("视频/家庭/2023年春节家庭聚会-完整录像-未剪辑版本-第一部分（客厅机位）.mp4")), 5 * mb50);
    sparse(home.file(QStringLiteral("Downloads/ubuntu-24.04.1-desktop-amd64.iso")), 3 * mb50);
    ASSERT_TRUE(w.open());
    w.shell.app->go(QStringLiteral("large"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning() && w.vm->fileCount() == 4; }, 10000));
    w.shell.settle(300);

    // Both lists live outside the callback and are added to at each call, so they hold the
    // findings of the whole run once it returns.
    QStringList notShown, hovered;
    const QStringList faults = test::picturesInLanguages(
        [&]() -> QQuickWindow* {
            // A new language changes text widths. Measuring before the layout has come to rest
            // would judge texts that are still moving.
            test::waitForStillTexts(w.shell.window);
            test::checkCutTextsOnHover(w.shell.window, {QStringLiteral("fileName"), QStringLiteral("folderText")},
                                       QStringLiteral("large-files-long"), notShown, hovered);
            return w.shell.window;
        },
        QStringLiteral("large-files-long"), test::reviewedLanguages());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(notShown.isEmpty()) << "cut, and not shown whole on hover:\n" << notShown.join(u'\n').toStdString();
    // One real hover for each of the two languages. A smaller count would mean that the text was
    // not cut there and the hover was not tried.
    EXPECT_EQ(hovered.count(QStringLiteral("fileName")), 2) << "a long name is cut in both languages";
    EXPECT_EQ(hovered.count(QStringLiteral("folderText")), 2) << "a long folder is cut in both languages";
}

}  // namespace
}  // namespace hl
