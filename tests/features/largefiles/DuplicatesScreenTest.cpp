// The duplicates screen in the real window: pictures of its states (build/screenshots/
// duplicates-*.png) and the texts they show, over real files in a temporary home.
#include "ShellViewFixture.h"
#include "ClickProbe.h"
#include "DrawnPixels.h"
#include "TestHome.h"
#include "features/largefiles/DuplicatesViewModel.h"
#include "QtPrinters.h"
#include "TextLayout.h"

#include <QDir>
#include <QFile>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

// Takes the duplicates page through its states by holding the scan and the moves at gates, then
// compares what the view model reports with the texts and pixels drawn. A test fills a temporary
// home, opens a DuplicatesWindow, goes to the page, which sets the scan going, and waits for a
// state before it checks anything. The window gives the view model services that run the real
// finder and Trash code, with waits around them, and that record a reveal instead of performing
// it. The gates, the call counter and the failure flag are shared between the test and the work it
// holds up, so each must be set before the work can reach it.
Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace hl {
namespace {

// Shadows and the symbol font need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    // This runs during static initialisation, before main can create the Qt application, because
    // Qt chooses its platform plugin when the application object is constructed. Setting the
    // variable from inside a test would come too late.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The value carries no information; the constant exists so that its initialiser runs.
    return true;
}();

using test::ShellWindow;

// A door that work on another thread waits at while the test looks at the window. It starts open,
// so a test that never closes it is not slowed down.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    void close()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate makes an open gate return at once and ignores spurious wakeups. The limit
        // of 20 seconds lets held work go on by itself when a failed ASSERT leaves the test before
        // release(), so a failure ends in a delay and not in a hang.
        opened.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

// The window with the duplicates view model over the real finder, with gates before and after
// the groups go out and around each move to the Trash.
struct DuplicatesWindow {
    bool requiresAuthorized = false;
    // The service lambdas capture this and use these members. Members are destroyed in reverse
    // order, so the gates, declared before shell, still exist while the shell is being torn down.
    Gate beforeGroups, afterGroups, trashGate;
    // Counts moves asked for, including failed ones; the first is treated differently from the
    // rest.
    std::atomic<int> trashCalls{0};
    bool failMoves = false;
    QStringList revealed;
    ShellWindow shell;
    DuplicatesViewModel* vm = nullptr;

    explicit DuplicatesWindow(DistributionCapabilities capabilities = DistributionCapabilities::direct())
        : shell(capabilities)
    {
    }

    bool open()
    {
        // The view model is put in its slot before shell.open() loads the window, so the page
        // finds this one with the replaced services.
        vm = shell.remake<DuplicatesViewModel>(ViewModelSlot::duplicates, [this]() -> QObject* {
            DuplicatesServices s;
            // No folder has been chosen and none can be: whether the page scans or asks for
            // permission then depends on the capabilities given to the constructor.
            s.hasUserScanFolder = [] { return false; };
            s.chooseRecommendedScanFolders = [] { return false; };
            s.activity = [this] { return shell.store.get(); };
            s.loadRules = [] { return ScanRules(); };
            // The number the view model passes is left unnamed and ignored; the finder gets
            // 1'000'000 whatever was asked for. A cancellation is not noticed while a gate holds
            // the scan, only by the finder through cancelFlag.
            s.scan = [this](const ScanRules& rules, const std::optional<QStringList>& roots, std::int64_t,
                            const DuplicateFinder::Emit& onGroup, const std::atomic<bool>& cancelled) {
                beforeGroups.wait();
                DuplicateFinder::Options options;
                options.cancelFlag = &cancelled;
                const auto result = DuplicateFinder::scan(rules, roots, 1'000'000, onGroup, options);
                // Groups have already gone out through onGroup by now, but the scan has not
                // returned. Holding it here gives the state with groups on screen and scanning
                // still true.
                afterGroups.wait();
                return result;
            };
            s.trash = [this](const QString& path) {
                // The first move passes even a closed gate, and later ones wait. That fixes
                // progress at exactly one finished move for as long as the gate is shut.
                if (trashCalls++ > 0)
                    trashGate.wait();
                // Read after the gate, so a move already waiting there still fails if the flag is
                // set before the release.
                if (failMoves)
                    return SafeTrash::Result{{}, FileError::posix(EACCES, path)};
                return SafeTrash::trash(path);
            };
            s.reveal = [this](const QString& path) { revealed << path; };
            return new DuplicatesViewModel(std::move(s));
        });
        return vm && shell.open(1040, 720);
    }
    QString text(const char* name) const { return ShellWindow::text(shell.find(QString::fromUtf8(name))); }
    // The visible items of that name from top to bottom (a list makes its rows in any order).
    QList<QQuickItem*> topDown(const char* name) const
    {
        QList<QQuickItem*> items = shell.findAll(QString::fromUtf8(name));
        // The order comes from scene positions, so rows with different parents compare correctly.
        // Being stable, the sort keeps items at equal height in the order findAll gave them.
        std::stable_sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return items;
    }
    QStringList textsTopDown(const char* name) const
    {
        QStringList out;
        for (QQuickItem* item : topDown(name))
            out << ShellWindow::text(item);
        return out;
    }
};

void writeCopies(const test::TestHome& home, const QString& name, const QStringList& folders, qsizetype size, char fill)
{
    // Each copy gets the same bytes, which is what makes it a duplicate. Callers use another fill
    // character and size for each name, so different names never fall into one group.
    const QByteArray data(size, fill);
    for (const QString& folder : folders)
        home.write(folder + u'/' + name, data);
}

}  // namespace

TEST(DuplicatesScreen, PicturesOfItsStates)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    writeCopies(home, QStringLiteral("Quarterly Report 2025.pdf"), {"Documents", "Downloads", "Desktop"}, 3'200'000, 'r');
    writeCopies(home, QStringLiteral("IMG_4471.HEIC"), {"Pictures", "Pictures/Exported", "Downloads"}, 1'600'000, 'p');
    writeCopies(home, QStringLiteral("holiday-mix.mp3"), {"Music", "Downloads/Very Long Folder Name For The Middle Of A Path/another level/and one more"}, 5'400'000, 'm');

    DuplicatesWindow w;
    ASSERT_TRUE(w.open());
    // Both gates must be shut before the page is shown, or the small scan could finish before the
    // first picture is taken.
    w.beforeGroups.close();
    w.afterGroups.close();
    w.shell.app->go(QStringLiteral("dup"));
    w.shell.settle(400);

    // Scanning, nothing found yet: the scanning row alone, the button waiting.
    EXPECT_TRUE(w.vm->scanning());
    EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("扫描中…"));
    EXPECT_TRUE(w.shell.find(QStringLiteral("inlineScanning")));
    EXPECT_EQ(w.text("duplicatesSummary"), QStringLiteral("已选 0 个副本 · 移入废纸篓 0 KB"));
    EXPECT_FALSE(w.shell.find(QStringLiteral("duplicatesDeleteButton"))->isEnabled());
    EXPECT_TRUE(w.shell.save(QStringLiteral("duplicates-scanning-empty"), {QStringLiteral("inlineScanning"), QStringLiteral("duplicatesDeleteButton")}));

    // Groups found while the scan goes on: largest saving first, the scanning row under them.
    w.beforeGroups.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->groupCount() == 3; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.topDown("groupRow").size() == 3; }, 5000));
    w.shell.settle(300);
    // The order follows the saving, not the file size: 3.2 MB × 2 spare copies = 6.4, 5.4 × 1 =
    // 5.4 and 1.6 × 2 = 3.2. The largest file therefore comes second.
    EXPECT_EQ(w.textsTopDown("groupName"),
              (QStringList{"Quarterly Report 2025.pdf", "holiday-mix.mp3", "IMG_4471.HEIC"}));
    EXPECT_EQ(w.textsTopDown("groupPerFile").value(0), QStringLiteral("每份 3.2 MB · 共 3 份"));
    // One copy always stays, so three copies of 3.2 MB free 6.4 MB and not 9.6.
    EXPECT_EQ(w.textsTopDown("groupReclaim").value(0), QStringLiteral("可移入废纸篓 6.4 MB"));
    EXPECT_EQ(w.textsTopDown("hatchCount").value(0), QStringLiteral("×3"));
    EXPECT_TRUE(w.text("duplicatesSubtitle").startsWith(QStringLiteral("正在按内容比对…已找到 3 组重复")));
    EXPECT_TRUE(w.shell.find(QStringLiteral("inlineScanning")));
    EXPECT_TRUE(w.shell.save(QStringLiteral("duplicates-scanning-with-groups"), {QStringLiteral("inlineScanning"), QStringLiteral("groupRow")}));
    // Nothing ticked: the faint fill spans the button's whole width, as the red one will.
    {
        QQuickItem* button = w.shell.find(QStringLiteral("duplicatesDeleteButton"));
        const QImage picture = w.shell.grab();
        // A pixel counts as fill when each channel is within 10 of the faint grey, and the width
        // may differ from the button's by 1.5. A fill that stopped short or shrank to its text
        // would fail here.
        EXPECT_NEAR(test::fillWidth(picture, button, w.shell.window->devicePixelRatio(), [](QColor c) {
                        return std::abs(c.red() - 0xc4) < 10 && std::abs(c.green() - 0xca) < 10 && std::abs(c.blue() - 0xd2) < 10;
                    }),
                    button->width(), 1.5);
    }
    w.afterGroups.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning(); }, 10000));

    // An open two-copy group with one copy ticked: the other is locked.
    w.shell.click(w.topDown("groupRow").at(1));
    w.shell.settle(200);
    EXPECT_EQ(w.textsTopDown("disclosureMark").value(1), QStringLiteral("▾"));
    QList<QQuickItem*> boxes = w.topDown("copyCheckbox");
    // Only the open group draws checkboxes, so the two belong to holiday-mix.mp3.
    ASSERT_EQ(boxes.size(), 2);
    w.shell.click(boxes.at(1));
    w.shell.settle(200);
    // Ticking rebuilds the rows, so the items fetched before the click may be gone and must be
    // looked up again.
    boxes = w.topDown("copyCheckbox");
    EXPECT_EQ(w.vm->selectedCount(), 1);
    EXPECT_FALSE(boxes.at(0)->isEnabled());
    EXPECT_TRUE(boxes.at(1)->isEnabled());
    w.shell.click(w.topDown("copyCheckbox").at(0));  // locked: nothing happens
    EXPECT_EQ(w.vm->selectedCount(), 1);
    EXPECT_EQ(w.text("duplicatesSummary"), QStringLiteral("已选 1 个副本 · 移入废纸篓 5.4 MB"));
    EXPECT_TRUE(w.shell.find(QStringLiteral("duplicatesDeleteButton"))->isEnabled());
    EXPECT_TRUE(w.shell.save(QStringLiteral("duplicates-open-group-one-ticked"), {QStringLiteral("groupRow"), QStringLiteral("duplicatesDeleteButton")}));
    {
        const QStringList faults = hl::test::picturesInLanguages(w.shell.window, QStringLiteral("duplicates-open-group-one-ticked"));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    {
        QQuickItem* button = w.shell.find(QStringLiteral("duplicatesDeleteButton"));
        const QImage picture = w.shell.grab();
        // Red must exceed blue by more than 60. The faint grey has less red than blue (0xc4
        // against 0xd2), so this cannot pass on the unticked fill.
        EXPECT_NEAR(test::fillWidth(picture, button, w.shell.window->devicePixelRatio(), [](QColor c) { return c.red() > c.blue() + 60; }),
                    button->width(), 1.5);
    }

    // Reveal shows the copy in the file manager and leaves the ticks alone.
    w.shell.click(w.topDown("revealButton").at(0));
    // The first row is the copy under Downloads, while the ticked one is the second row. The path
    // thus also shows that reveal follows the row clicked and not the tick.
    EXPECT_EQ(w.revealed, QStringList{home.file("Downloads/Very Long Folder Name For The Middle Of A Path/another level/and one more/holiday-mix.mp3")});
    EXPECT_EQ(w.vm->selectedCount(), 1);

    // The confirmation dialog.
    w.shell.click(w.shell.find(QStringLiteral("duplicatesDeleteButton")));
    w.shell.settle(300);
    EXPECT_TRUE(w.shell.save(QStringLiteral("duplicates-confirm-dialog"), {QStringLiteral("duplicatesCancelButton"), QStringLiteral("duplicatesConfirmButton")}));
    // Clicks on the question, on the backdrop over the copies and on "取消" reach nothing beneath.
    {
        test::ClickProbe probe(w.shell.window);
        ASSERT_TRUE(probe.ready());
        // The first click lands on the question and the second on the backdrop. The cancel button
        // is looked up before it is clicked, to prove that neither of them closed the dialog.
        probe.clickAt(QPoint(300, 300));
        probe.clickAt(QPoint(1000, 420));
        EXPECT_TRUE(w.shell.find(QStringLiteral("duplicatesCancelButton")) != nullptr) << "a click beside the question closed it";
        probe.click(w.shell.find(QStringLiteral("duplicatesCancelButton")));
        w.shell.settle(200);
        EXPECT_EQ(probe.taps(), 0);
    }
    // Cancelling keeps the selection.
    EXPECT_EQ(w.vm->selectedCount(), 1);
}

TEST(DuplicatesScreen, PicturesOfTheDeletion)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    QStringList folders;
    for (int i = 0; i < 9; ++i)
        folders << QStringLiteral("Downloads/batch %1").arg(i);
    writeCopies(home, QStringLiteral("installer.dmg"), folders, 1'500'000, 'i');

    DuplicatesWindow w;
    ASSERT_TRUE(w.open());
    w.shell.app->go(QStringLiteral("dup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->groupCount() == 1 && !w.vm->scanning(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.shell.find(QStringLiteral("groupRow")) != nullptr; }, 5000));
    w.shell.click(w.shell.find(QStringLiteral("groupRow")));
    w.shell.settle(200);
    QList<QQuickItem*> boxes = w.topDown("copyCheckbox");
    ASSERT_EQ(boxes.size(), 9);
    for (int i = 0; i < 8; ++i)
        w.shell.click(w.topDown("copyCheckbox").at(i));  // a tick makes the group's rows anew
    EXPECT_EQ(w.vm->selectedCount(), 8);
    // With eight of nine ticked, the last copy is locked, as in a group of two: the rule is that
    // one copy remains, whatever the group's size.
    EXPECT_FALSE(w.topDown("copyCheckbox").at(8)->isEnabled());

    // Moving: after the first of eight, 13%.
    w.trashGate.close();
    w.shell.click(w.shell.find(QStringLiteral("duplicatesDeleteButton")));
    w.shell.settle(200);
    EXPECT_EQ(w.text("deleteButtonTitle"), QStringLiteral("删除所选副本"));
    w.shell.click(w.shell.find(QStringLiteral("duplicatesConfirmButton")));
    // One of eight is 0.125, which passes 0.1 and is shown rounded as 13%. The next step, 0.25,
    // cannot come while the gate holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->trashProgress() > 0.1; }, 10000));
    w.shell.settle(200);
    EXPECT_EQ(w.text("duplicatesSummary"), QStringLiteral("正在移入废纸篓… 13%"));
    EXPECT_EQ(w.text("deleteButtonTitle"), QStringLiteral("正在移入废纸篓…"));
    // The rescan button carries its scanning title during a move too, although the scan had ended
    // before the deletion began.
    EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("扫描中…"));
    EXPECT_TRUE(w.shell.save(QStringLiteral("duplicates-moving-13-percent"), {QStringLiteral("deleteButtonSpinner")}));
    {
        QQuickItem* spinner = w.shell.find(QStringLiteral("deleteButtonSpinner"));
        ASSERT_NE(spinner, nullptr);
        const QImage picture = w.shell.grab();
        const qreal dpr = w.shell.window->devicePixelRatio();
        // The spinner is told from its background by the colour sampled beside it, so the check
        // does not depend on the button's own shade.
        EXPECT_TRUE(test::drawsFullSize(picture, spinner, dpr, test::colourBeside(picture, spinner, dpr)));
    }

    // The rest fail: the alert names the count.
    w.failMoves = true;
    w.trashGate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->trashing(); }, 10000));
    w.shell.settle(400);
    ASSERT_TRUE(w.vm->trashFailure().has_value());
    // Eight were asked for and one was moved before the gate, which leaves seven failures.
    EXPECT_EQ(w.vm->trashFailure()->failedCount, 7);
    EXPECT_TRUE(w.shell.save(QStringLiteral("duplicates-failure-alert"), {QStringLiteral("trashFailureMessage"), QStringLiteral("trashFailureOkButton")}));
    // "好" closes the report; its click ticks no copy beneath.
    {
        const int ticked = w.vm->selectedCount();
        test::ClickProbe probe(w.shell.window);
        probe.click(w.shell.find(QStringLiteral("trashFailureOkButton")));
        w.shell.settle(200);
        EXPECT_EQ(probe.taps(), 0);
        EXPECT_EQ(w.vm->selectedCount(), ticked);
    }
    ASSERT_FALSE(w.vm->trashFailure().has_value()) << "dismissing the alert clears the report";
    w.shell.settle(200);
    EXPECT_EQ(w.vm->groupCount(), 1);
    // Nine copies less the one that was moved. The seven that failed stay listed beside the copy
    // that was never ticked.
    EXPECT_EQ(w.vm->groups().at(0).files.size(), 8);
}

TEST(DuplicatesScreen, PicturesOfNothingFoundAndThePrompt)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    home.mkdir(QStringLiteral("Documents"));
    {
        DuplicatesWindow w;
        ASSERT_TRUE(w.open());
        w.shell.app->go(QStringLiteral("dup"));
        // scanning() is also false before a scan has begun, so lastScan() is needed to show that
        // one has finished.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->scanning() && w.vm->lastScan(); }, 10000));
        w.shell.settle(300);
        EXPECT_EQ(w.text("duplicatesEmpty"), QStringLiteral("没有找到重复文件"));
        EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("重新扫描"));
        EXPECT_TRUE(w.shell.save(QStringLiteral("duplicates-nothing-found"), {QStringLiteral("duplicatesEmpty"), QStringLiteral("rescanTitle")}));
    }
    {
        // Without capabilities and with no folder chosen, the page asks for permission. There is
        // no scan to wait for, so settling the window is enough.
        DuplicatesWindow w(DistributionCapabilities::nothing());
        ASSERT_TRUE(w.open());
        w.shell.app->go(QStringLiteral("dup"));
        w.shell.settle(400);
        EXPECT_TRUE(w.vm->needsScanFolderAuthorization());
        EXPECT_EQ(w.text("promptTitle"), QStringLiteral("授权后开始扫描"));
        EXPECT_EQ(w.text("duplicatesSummary"), QStringLiteral("已选 0 个副本 · 移入废纸篓 0 KB"));
        EXPECT_TRUE(w.shell.save(QStringLiteral("duplicates-authorization-prompt"), {QStringLiteral("promptTitle"), QStringLiteral("duplicatesSummary")}));
    }
}

// A result on screen (groups with their sizes, one open with a copy ticked, the summary) and the
// report of a copy that changed since the scan left up, then German: nothing drawn stays
// Chinese, without a rescan; the same groups and copies are drawn, open, the report too.
TEST(DuplicatesScreen, ALanguageSwitchRedrawsTheResult)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    writeCopies(home, QStringLiteral("Quarterly Report.pdf"), {"Documents", "Downloads", "Desktop"}, 3'200'000, 'r');
    writeCopies(home, QStringLiteral("holiday-mix.mp3"), {"Music", "Downloads"}, 5'400'000, 'm');

    DuplicatesWindow w;
    ASSERT_TRUE(w.open());
    w.shell.app->go(QStringLiteral("dup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm->groupCount() == 2 && !w.vm->scanning(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.topDown("groupRow").size() == 2; }, 5000));
    w.shell.settle(200);
    const std::optional<QDateTime> scanned = w.vm->lastScan();
    // The report of a copy edited since the scan: the program's own message, naming the copy.
    w.vm->toggle(w.vm->groups().at(0).files.at(0), w.vm->groups().at(0));
    ASSERT_EQ(w.vm->selectedCount(), 1);
    // Held as a separate string, since the groups may change while the move runs.
    const QString changed = w.vm->groups().at(0).files.at(0).url;
    {
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Six more bytes make this copy differ from what the scan saw, so the move is refused and
        // a report appears without failMoves.
        f.write("edited");
    }
    w.shell.click(w.shell.find(QStringLiteral("duplicatesDeleteButton")));
    w.shell.settle(200);
    w.shell.click(w.shell.find(QStringLiteral("duplicatesConfirmButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->trashing() && w.vm->trashFailure(); }, 10000));
    w.shell.settle(300);
    // Both groups open, a copy of the second ticked.
    for (const DuplicateGroup& g : w.vm->groups())
        if (!w.vm->isExpanded(g.id))
            w.vm->toggleExpand(g.id);
    w.vm->toggle(w.vm->groups().at(1).files.at(0), w.vm->groups().at(1));
    w.shell.settle(300);
    // Three copies and two: the refused one is still listed.
    ASSERT_EQ(w.topDown("copyCheckbox").size(), 5);
    ASSERT_NE(w.shell.find(QStringLiteral("trashFailureMessage")), nullptr);
    // Guards the check after the switch, which would pass for nothing if the helper found no
    // Chinese text even now.
    EXPECT_FALSE(test::chineseTexts(w.shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
    const QStringList groups = w.textsTopDown("groupName");
    const QStringList copies = w.textsTopDown("copyPath");
    ASSERT_EQ(groups.size(), 2);
    ASSERT_EQ(copies.size(), 5);
    // Kept as a count to compare with, because what matters is that the switch leaves the ticks as
    // they were.
    const int ticked = w.vm->selectedCount();

    w.shell.language.set(QStringLiteral("de"));
    w.shell.settle(300);
    const QStringList stale = test::chineseTextsLeft(w.shell.window->contentItem());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
    // File names and paths are not translated, so the same texts in the same order mean that the
    // same rows are drawn and both groups are still open.
    EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), QStringLiteral("groupName"), groups), groups);
    EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), QStringLiteral("copyPath"), copies), copies);
    EXPECT_EQ(w.vm->selectedCount(), ticked);
    const QStringList untranslated = test::translationsNotShown(
        w.shell.window->contentItem(), {QStringLiteral("重复文件"), QStringLiteral("删除所选副本")});
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
    EXPECT_NE(w.shell.find(QStringLiteral("trashFailureMessage")), nullptr) << "the report went with the old language";
    // The sentence around it changes language, but the file name must survive in the rebuilt
    // message.
    EXPECT_TRUE(w.text("trashFailureMessage").contains(QStringLiteral("Quarterly Report.pdf"))) << w.text("trashFailureMessage").toStdString();
    // An equal time shows that no scan finished in between, so the new texts were made from the
    // result already held.
    EXPECT_EQ(w.vm->lastScan(), scanned) << "the texts came from a rescan";
}

}  // namespace hl
