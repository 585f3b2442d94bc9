// The main window's views on the display: language switch, sidebar and hub per edition,
// overview figures, the activity log's states and clearing, header and rescan button.
#include "ClickProbe.h"
#include "ShellViewFixture.h"
#include "QtPrinters.h"
#include "TextLayout.h"

#include "services/LogText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>

// Starts the window through ShellWindow, drives it by clicks, navigation and language switches,
// and reads back what is drawn through the items' object names. Tests check for a display first,
// put in their data before load(), and let the window settle before looking items up. Item
// pointers belong to one build of the views: a language switch makes a new tree, so they must be
// looked up again, while the view models live on. Three tests also hang a small piece of QML in
// the window to examine single components. The import links in the static QML plugin that provides
// those components.
Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using hl::test::ShellWindow;

namespace {

// On a display these views draw with the GL scene graph, as the program does. Runs before main.
const bool g_onDisplay = [] {
    // Qt reads QT_QPA_PLATFORM when the application object is built, so it has to be set this
    // early. With a display, a value already set is replaced by xcb; without one the variable is
    // left alone.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// GTEST_SKIP returns from the function it stands in, so this must be used directly in the test
// body, not in a helper. It comes before ShellWindow there so that no window is made without a
// display.
#define REQUIRE_DISPLAY()                                          \
    if (qEnvironmentVariableIsEmpty("DISPLAY"))                    \
    GTEST_SKIP() << "no X display: run under xvfb-run"

// The records are alike but for the paths. No time is passed in, so tests that depend on the order
// move the shell's clock between two calls. Without paths a row has nothing to open.
void addRecords(hl::ActivityStore& store, int count, const QStringList& paths = {})
{
    for (int i = 0; i < count; ++i)
        store.add(hl::ActivityType::Clean, QStringLiteral("智能清理"), QStringLiteral("x"), QStringLiteral("已完成"),
                  paths);
}

}  // namespace

TEST(ShellViews, LanguageSwitchRebuildsTheViewsAndKeepsTheViewModels)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    // Two paths, so that opening the row gives exactly two path lines to count before and after
    // the switch.
    addRecords(*shell.store, 1, {QStringLiteral("/a"), QStringLiteral("/b")});
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(300);
    QQuickItem* row = shell.find(QStringLiteral("logRowMain"));
    ASSERT_NE(row, nullptr);
    shell.click(row);
    EXPECT_EQ(shell.findAll(QStringLiteral("pathLine")).size(), 2);
    // Kept as an address to compare with later. It must not be used as an item after the switch,
    // when the tree it belongs to has been replaced.
    QQuickItem* treeBefore = shell.find(QStringLiteral("screenLoader"));
    hl::OverviewViewModel* overview = shell.app->overviewVM();

    shell.language.set(QStringLiteral("en"));
    shell.settle(300);

    // A new tree: the open path list is closed again; the screen and the models are the same.
    EXPECT_NE(shell.find(QStringLiteral("screenLoader")), treeBefore);
    EXPECT_EQ(shell.findAll(QStringLiteral("pathLine")).size(), 0);
    EXPECT_EQ(shell.app->screenId(), QStringLiteral("log"));
    // The same pointer as before: the switch replaces items, not the models behind them, so
    // figures already loaded need no second load.
    EXPECT_EQ(shell.app->overviewVM(), overview);
    EXPECT_EQ(shell.log->count(), 1);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("logTitle"))), QStringLiteral("Activity Log"));
    EXPECT_EQ(shell.texts(QStringLiteral("navRowTitle")),
              (QStringList{QStringLiteral("Overview"), QStringLiteral("Smart Scan"), QStringLiteral("Large Files"),
                           QStringLiteral("Duplicates"), QStringLiteral("Uninstaller"), QStringLiteral("Advanced Tools"),
                           QStringLiteral("Activity Log"), QStringLiteral("Settings")}));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("tagline"))), QStringLiteral("Light · Clean"));
    // value(0) gives an empty string when no row was drawn, so a missing row fails the check
    // instead of reading past the end of the list.
    EXPECT_TRUE(shell.texts(QStringLiteral("rowTime")).value(0).startsWith(QStringLiteral("Today ")));
    EXPECT_TRUE(shell.save(QStringLiteral("activity-log-en")));

    shell.app->go(QStringLiteral("overview"));
    shell.settle(300);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("usedLine"))), QStringLiteral("377 GB of 500 GB used"));
    EXPECT_TRUE(shell.save(QStringLiteral("overview-en")));
}

// Seven features switched off take two of the eight sidebar rows away: the uninstaller and the
// advanced tools hub. The overview loses its growth card and the fourth tile, the one for risks.
TEST(ShellViews, SidebarRowsFollowTheEdition)
{
    REQUIRE_DISPLAY();
    hl::DistributionCapabilities caps;
    caps.supportsAppRemoval = false;
    caps.supportsSecurityScanning = false;
    caps.supportsBrowserPrivacyCleanup = false;
    caps.supportsThirdPartyStartupManagement = false;
    caps.supportsSystemDataAnalysis = false;
    caps.supportsDiskMap = false;
    caps.supportsPerformanceDiagnostics = false;
    ShellWindow shell(caps);
    ASSERT_TRUE(shell.load());
    shell.settle(200);
    EXPECT_EQ(shell.texts(QStringLiteral("navRowTitle")),
              (QStringList{QStringLiteral("概览"), QStringLiteral("智能清理"), QStringLiteral("大文件"),
                           QStringLiteral("重复文件"), QStringLiteral("操作记录"), QStringLiteral("设置")}));
    // Without system data and security: no growth card, three tiles.
    EXPECT_TRUE(shell.findAll(QStringLiteral("growthCard")).isEmpty());
    // The installed apps tile stays although app removal is off: counting apps does not depend on
    // being able to remove them.
    EXPECT_EQ(shell.texts(QStringLiteral("tileLabel")),
              (QStringList{QStringLiteral("大文件"), QStringLiteral("重复项"), QStringLiteral("已装应用")}));
}

TEST(ShellViews, SidebarHighlightsTheFamilyRowAndNavigates)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    ASSERT_TRUE(shell.load());
    // Finds the selected row by its white background, the sign a user sees. It returns a list, so
    // two highlighted rows, or none, fail the comparison just as a wrong one does.
    auto selectedTitles = [&] {
        QStringList selected;
        for (QQuickItem* row : shell.findAll(QStringLiteral("navRowBackground")))
            if (row->property("color").value<QColor>() == QColor(Qt::white))
                selected << ShellWindow::text(row->findChild<QQuickItem*>(QStringLiteral("navRowTitle")));
        return selected;
    };
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("概览")});
    // Each screen of the hub lights the hub's row; one whose view is not in this build (fewer
    // with every feature that lands) shows its title in the common frame.
    for (const hl::Screen screen : hl::Screens::advancedFamily()) {
        shell.app->go(screen);
        shell.settle(200);
        EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("专业工具")}) << hl::Screens::id(screen).toStdString();
        // A screen with a view of its own may have no scaffold title at all, so the title is
        // compared only where one exists and is visible. The highlight above is checked for all of
        // them.
        if (QQuickItem* scaffold = shell.find(QStringLiteral("scaffoldTitle")); scaffold && scaffold->isVisible()) {
            EXPECT_EQ(ShellWindow::text(scaffold), hl::Screens::title(screen));
        }
    }
    // Access diagnostics has no sidebar row of its own and belongs to the settings family, not to
    // the hub, so the highlight has to move to the settings row.
    shell.app->go(hl::Screen::accessDiagnostics);
    shell.settle(200);
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("设置")});

    QList<QQuickItem*> rows = shell.findAll(QStringLiteral("navRowBackground"));
    // The full edition has eight rows. The indexes below count from 0 in sidebar order: 6 is the
    // activity log, 1 is the smart scan. A new or moved row shifts them.
    ASSERT_EQ(rows.size(), 8);
    shell.click(rows.at(6));
    EXPECT_EQ(shell.app->screenId(), QStringLiteral("log"));
    shell.click(rows.at(1));
    EXPECT_EQ(shell.app->screenId(), QStringLiteral("scan"));
}

TEST(ShellViews, HubCardsFollowTheFlagsAndOpenTheirScreen)
{
    REQUIRE_DISPLAY();
    hl::DistributionCapabilities caps;
    caps.supportsDiskMap = false;
    ShellWindow shell(caps);
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("advanced"));
    shell.settle(300);
    const QStringList titles = shell.texts(QStringLiteral("cardTitle"));
    // The full edition has six cards; without the disk map five are left. The size is asserted
    // because at(4) needs a fifth entry.
    ASSERT_EQ(titles.size(), 5);
    EXPECT_EQ(titles.at(4), QStringLiteral("性能与耗电诊断"));
    // Two columns: the second card stands beside the first.
    QList<QQuickItem*> cards = shell.findAll(QStringLiteral("cardTitle"));
    // Positions are compared in scene coordinates, since each title's own x and y are relative to
    // its card and would say nothing about the grid.
    const QPointF first = cards.at(0)->mapToScene({0, 0});
    const QPointF second = cards.at(1)->mapToScene({0, 0});
    EXPECT_DOUBLE_EQ(first.y(), second.y());
    // The same height alone would also hold for titles lying on top of each other. More than 300
    // to the right means a real second column.
    EXPECT_GT(second.x(), first.x() + 300);

    // A card opens its own screen, not the common frame.
    shell.click(cards.at(1));
    shell.settle(200);
    EXPECT_EQ(shell.app->screenId(), QStringLiteral("privacy"));
    QQuickItem* header = shell.find(QStringLiteral("privacyHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("headerTitle"))), QStringLiteral("隐私清理"));
    EXPECT_TRUE(shell.findAll(QStringLiteral("scaffoldTitle")).isEmpty());
}

TEST(ShellViews, OverviewShowsGrowthAndCounters)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    // Set before load(), so the first drawing already has the figures. The delta is negative, the
    // case in which system data shrank since the baseline.
    shell.app->setSystemDataGrowthSummary(QVariantMap{{QStringLiteral("totalDeltaBytes"), qint64(-2'000'000'000)},
                                                      {QStringLiteral("usesCustomBaseline"), true},
                                                      {QStringLiteral("leadingCategoryTitle"), QString()}});
    shell.app->setRiskCount(3);
    ASSERT_TRUE(shell.load());
    shell.settle(300);
    QQuickItem* value = shell.find(QStringLiteral("growthValue"));
    // Sizes use decimal units: 2,000,000,000 bytes read as 2 GB, where units of 1024 would give
    // about 1.86. The sign is the true minus U+2212, not a hyphen, so a plain "-2 GB" would not
    // match.
    EXPECT_EQ(ShellWindow::text(value), QString(QChar(0x2212)) + QStringLiteral("2 GB"));
    EXPECT_EQ(value->property("color").value<QColor>(), QColor(QStringLiteral("#1F8A5B")));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("growthSubtitle"))), QStringLiteral("自设定基准以来 · 基本稳定"));
    // Tiles in order: large files, duplicates, installed apps, risks. The first two show a dash,
    // not 0, as no scan has given them a count; the last is the 3 set above.
    EXPECT_EQ(shell.texts(QStringLiteral("tileValue")),
              (QStringList{QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("42"), QStringLiteral("3")}));
    shell.click(shell.find(QStringLiteral("growthCard")));
    EXPECT_EQ(shell.app->screenId(), QStringLiteral("systemData"));
}

TEST(ShellViews, EmptyHistoryShowsOnlyTheHeaderAndTheEmptyText)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(300);
    EXPECT_FALSE(shell.findAll(QStringLiteral("emptyText")).isEmpty());
    // Absence is checked as an empty list from findAll. With no records there is nothing to clear,
    // so the button goes as well as the footer.
    EXPECT_TRUE(shell.findAll(QStringLiteral("clearButton")).isEmpty());
    EXPECT_TRUE(shell.findAll(QStringLiteral("footerText")).isEmpty());
}

TEST(ShellViews, ClearingAfterConfirmationAndItsFailure)
{
    REQUIRE_DISPLAY();
    // Declared before the shell, so it is destroyed after it: the directory is deleted only once
    // the shell that uses the database in it is gone.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/activity.sqlite");
    {
        // The inner scope ends the writer before the file is opened directly below. It has to run
        // first, as it creates the database whose version is then raised.
        hl::ActivityStore writer(path);
        addRecords(writer, 2);
    }
    // A database of a newer program: read, never changed, so clearing fails.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    // This connection is closed before the shell opens the same file, so the failure seen later
    // comes from the version and not from a lock held here.
    sqlite3_close(db);

    ShellWindow shell(hl::DistributionCapabilities::direct(), path);
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(300);
    // Both records are listed in spite of the newer version. Without this check, the unchanged
    // count after the failed clearing could not be told from a history that was not read.
    ASSERT_EQ(shell.findAll(QStringLiteral("logRowMain")).size(), 2);
    shell.click(shell.find(QStringLiteral("clearButton")));
    shell.settle(300);
    QQuickItem* confirm = shell.find(QStringLiteral("confirmClear"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(shell.save(QStringLiteral("activity-log-confirm")));
    shell.click(confirm);
    shell.settle(300);
    // Model and view are checked separately: a failed clearing must neither drop the records nor
    // leave the list empty over a model that still has them.
    EXPECT_EQ(shell.log->count(), 2);
    EXPECT_EQ(shell.findAll(QStringLiteral("logRowMain")).size(), 2);
    // Looked up as a plain QObject among the window's children, not as an item, so its visibility
    // is read through the property system.
    QObject* failure = shell.window->findChild<QObject*>(QStringLiteral("clearFailure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->property("visible").toBool());
    EXPECT_TRUE(shell.save(QStringLiteral("activity-log-clear-failed")));
}

// The counterpart to the failure above: the same clicks on a store that can be changed. Model and
// screen are checked without navigating away, so the view has to follow the model by itself.
TEST(ShellViews, ClearingEmptiesTheScreenAtOnce)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    addRecords(*shell.store, 2);
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(300);
    shell.click(shell.find(QStringLiteral("clearButton")));
    shell.settle(300);
    shell.click(shell.find(QStringLiteral("confirmClear")));
    shell.settle(300);
    EXPECT_EQ(shell.log->count(), 0);
    EXPECT_FALSE(shell.findAll(QStringLiteral("emptyText")).isEmpty());
    // The button was there a moment ago and must go with the last record, giving the same state as
    // a history that was empty from the start.
    EXPECT_TRUE(shell.findAll(QStringLiteral("clearButton")).isEmpty());
}

// While the clear question is open, clicks on it, on the backdrop over the rows and on "取消"
// open no row beneath it and clear nothing.
TEST(ShellViews, ClearQuestionTakesItsClicksForItself)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    // Twelve records put rows beneath the question and its backdrop, and each has paths, so a
    // click that got through to one would open it and show path lines.
    addRecords(*shell.store, 12, {QStringLiteral("/a"), QStringLiteral("/b")});
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(300);
    shell.click(shell.find(QStringLiteral("clearButton")));
    shell.settle(300);
    QObject* question = shell.window->findChild<QObject*>(QStringLiteral("clearConfirmation"));
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->property("visible").toBool());
    hl::test::ClickProbe probe(shell.window);
    // The checks below expect nothing to happen. With a probe that does not work they would pass
    // without proving anything, so the test stops here in that case.
    ASSERT_TRUE(probe.ready());
    for (const QPoint at : {QPoint(300, 250), QPoint(900, 420), QPoint(520, 360)})
        probe.clickAt(at);
    EXPECT_TRUE(question->property("visible").toBool()) << "a click beside the question closed it";
    probe.click(shell.find(QStringLiteral("cancelClear")));
    shell.settle(300);
    // Until here the question had to stay open through three clicks beside its buttons; the cancel
    // button is what closes it.
    EXPECT_FALSE(question->property("visible").toBool());
    EXPECT_EQ(probe.taps(), 0);
    EXPECT_TRUE(shell.findAll(QStringLiteral("pathLine")).isEmpty()) << "a row beneath opened";
    // The cancel button must not clear anything: all twelve records are still in the model.
    EXPECT_EQ(shell.log->count(), 12);
}

TEST(ShellViews, AnOpenPathListStaysOpenWhenItsRowScrollsAwayAndBack)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    // Sixty rows are more than the window shows at once, so jumping to the end really moves the
    // first row out of view.
    addRecords(*shell.store, 60);
    // One minute later on the shell's clock makes the record with paths the newest. The newest
    // comes first, so it is rows[0] and a record without paths is rows[1].
    shell.clockNow = shell.clockNow.addSecs(60);
    addRecords(*shell.store, 1,
               {QStringLiteral("/Users/someone/a"), QStringLiteral("/Users/someone/b"), QStringLiteral("/Users/someone/c")});
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(300);
    ASSERT_EQ(shell.log->count(), 61);

    // The newest record has the paths; rows without paths ignore taps.
    QList<QQuickItem*> rows = shell.findAll(QStringLiteral("logRowMain"));
    ASSERT_GE(rows.size(), 2);
    shell.click(rows[1]);
    EXPECT_TRUE(shell.findAll(QStringLiteral("pathLine")).isEmpty());
    // The expander's text counts the paths, here 3. The first one found belongs to this record, as
    // the others have no paths to show.
    EXPECT_EQ(shell.text(shell.find(QStringLiteral("expander"))), QStringLiteral("▸ 查看 3 项"));
    shell.click(rows[0]);
    EXPECT_EQ(shell.findAll(QStringLiteral("pathLine")).size(), 3);
    EXPECT_EQ(shell.text(shell.find(QStringLiteral("expander"))), QStringLiteral("▾ 收起"));

    auto* list = qobject_cast<QQuickItem*>(shell.window->findChild<QObject*>(QStringLiteral("logList")));
    ASSERT_NE(list, nullptr);
    // The list's C++ class is not part of Qt's public API, so its QML methods are called by name.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    shell.settle(200);
    // Asserted because the test depends on it: were the row still built, finding three lines
    // afterwards would not show that the open state was kept.
    ASSERT_TRUE(shell.findAll(QStringLiteral("pathLine")).isEmpty()) << "the open row left the view";
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    shell.settle(200);
    // The list makes row items anew as they come into view, so the open state has to be held
    // outside the row item. Kept inside it, the row would come back closed.
    EXPECT_EQ(shell.findAll(QStringLiteral("pathLine")).size(), 3);
    EXPECT_EQ(shell.text(shell.find(QStringLiteral("expander"))), QStringLiteral("▾ 收起"));

    // A second tap closes it.
    shell.click(shell.find(QStringLiteral("logRowMain")));
    EXPECT_TRUE(shell.findAll(QStringLiteral("pathLine")).isEmpty());
}

// With 2000 records of 200 paths each, building everything would mean 400,000 path lines. The test
// holds the list to the rows near the view and builds path lines for opened rows only.
TEST(ShellViews, LongHistoryBuildsOnlyTheRowsInView)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    QStringList paths;
    for (int i = 0; i < 200; ++i)
        paths << QStringLiteral("/Users/someone/Library/Caches/item-%1").arg(i);
    {
        // One transaction for the fixture.
        sqlite3* db = nullptr;
        // Writes through a second connection to the store's own file, before load(), so that the
        // history finds the records when it first reads them.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(shell.store->databasePath()).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // The paths column holds the list as JSON text. The compact form has no line breaks, and
        // none of these paths has a quote, so the text can be put straight into the SQL.
        const QByteArray list = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
        for (int i = 0; i < 2000; ++i) {
            // Row i is i seconds old, which gives every record its own time, newest first. The
            // oldest is 1999 seconds back, about 33 minutes, so all are recent.
            const QByteArray sql = "INSERT INTO activity_log (type, title, detail, timestamp, status, paths) VALUES "
                                   "('删除', 'r" + QByteArray::number(i) + "', 'd', '"
                + hl::ActivityStore::timestampText(QDateTime::currentDateTime().addSecs(-i)).toUtf8() + "', '已完成', '"
                + list + "')";
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(400);
    // The inserts above do not check their results, so this count is also what shows that all of
    // them arrived.
    EXPECT_EQ(shell.log->count(), 2000);
    const int built = int(shell.findAll(QStringLiteral("logRowMain")).size());
    // The lower bound rules out a list that drew next to nothing, which would meet the upper one
    // too. The exact number depends on the window height and on how many rows the list builds
    // ahead.
    EXPECT_GT(built, 3);
    EXPECT_LT(built, 40);
    EXPECT_TRUE(shell.findAll(QStringLiteral("pathLine")).isEmpty());
}

TEST(ShellViews, FeatureHeaderLeadsBackAndRescanButtonWaitsForTheScan)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    ASSERT_TRUE(shell.load());
    // The shell's own engine is used, so the component sees the same module and the same app
    // object as the real views. The back link below needs that to change the screen.
    QQmlComponent component(shell.engine.get());
    component.setData(R"(
        import QtQuick
        import Harrowlight
        Item {
            id: probeRoot
            width: 800; height: 200
            property bool scanning: true
            property int clicks: 0
            AdvancedFeatureHeader {
                objectName: "header"
                title: "后台项目管理"
                subtitle: "x"
                backScreen: "settings"
                backTitle: "设置"
                AdvancedRescanButton {
                    objectName: "rescan"
                    scanning: probeRoot.scanning
                    title: "重新扫描"
                    scanningTitle: "扫描中…"
                    onClicked: probeRoot.clicks += 1
                }
            }
        })",
                      QUrl(QStringLiteral("qrc:/Harrowlight/tests/HeaderProbe.qml")));
    // create() hands the object to the caller. As it is declared after the shell, it is destroyed
    // before the window and engine it depends on.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* probe = qobject_cast<QQuickItem*>(object.get());
    // Sets the visual parent, without which the piece would not be drawn or get clicks. Ownership
    // stays with the unique_ptr.
    probe->setParentItem(shell.window->contentItem());
    // Lifts the piece above the screen already in the window, so that clicks reach it and not the
    // view beneath.
    probe->setZ(100);
    shell.settle(100);
    auto* rescan = probe->findChild<QQuickItem*>(QStringLiteral("rescan"));
    ASSERT_NE(rescan, nullptr);
    auto* rescanTitle = rescan->findChild<QQuickItem*>(QStringLiteral("rescanTitle"));
    EXPECT_EQ(ShellWindow::text(rescanTitle), QStringLiteral("扫描中…"));
    EXPECT_EQ(rescan->property("color").value<QColor>(), QColor(QStringLiteral("#c4cad2")));
    // While scanning is true the button must swallow the click: the counter in the QML stays at 0.
    // The same click after the flag changes takes it to 1.
    shell.click(rescan);
    EXPECT_EQ(probe->property("clicks").toInt(), 0);
    // The button's flag is bound to this property of the root, so setting it here changes the
    // button's title and lets it take clicks.
    probe->setProperty("scanning", false);
    shell.settle(50);
    EXPECT_EQ(ShellWindow::text(rescanTitle), QStringLiteral("重新扫描"));
    shell.click(rescan);
    EXPECT_EQ(probe->property("clicks").toInt(), 1);

    auto* back = probe->findChild<QQuickItem*>(QStringLiteral("backLink"));
    ASSERT_NE(back, nullptr);
    // The link goes to the screen named in backScreen, here the settings, and not to the one shown
    // before.
    shell.click(back);
    EXPECT_EQ(shell.app->screenId(), QStringLiteral("settings"));
}

TEST(ShellViews, ScaffoldAndIncompleteScanBanner)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    ASSERT_TRUE(shell.load());
    QQmlComponent component(shell.engine.get());
    component.setData(R"(
        import QtQuick
        import Harrowlight
        Column {
            id: probe
            width: 800
            property int unreadable: 0
            ScreenScaffold { objectName: "bare"; width: 800; height: 120; title: "专业工具" }
            ScreenScaffold { objectName: "withSubtitle"; width: 800; height: 120; title: "专业工具"; subtitle: "设置" }
            IncompleteFileScanWarning { objectName: "banner"; unreadableDirectoryCount: probe.unreadable }
        })",
                      QUrl(QStringLiteral("qrc:/Harrowlight/tests/ScaffoldProbe.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* probe = qobject_cast<QQuickItem*>(object.get());
    probe->setParentItem(shell.window->contentItem());

    // Both scaffolds have a child with the same object name, so the search starts from the
    // scaffold asked for and not from the root.
    auto subtitleOf = [&](const char* name) {
        auto* scaffold = probe->findChild<QQuickItem*>(QString::fromLatin1(name));
        return scaffold->findChild<QQuickItem*>(QStringLiteral("scaffoldSubtitle"));
    };
    // The subtitle item exists without a subtitle too, but hidden. That is why its visibility is
    // checked and not its absence.
    EXPECT_FALSE(subtitleOf("bare")->isVisible());
    EXPECT_TRUE(subtitleOf("withSubtitle")->isVisible());
    EXPECT_EQ(ShellWindow::text(subtitleOf("withSubtitle")), QStringLiteral("设置"));

    auto* banner = probe->findChild<QQuickItem*>(QStringLiteral("banner"));
    // Zero and negative counts alike mean nothing to warn about. The banner hides and also shrinks
    // to height 0, so it leaves no gap in a layout that goes by height.
    for (int count : {0, -3}) {
        probe->setProperty("unreadable", count);
        EXPECT_FALSE(banner->isVisible());
        EXPECT_EQ(banner->height(), 0);
    }
    probe->setProperty("unreadable", 1200);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_GT(banner->height(), 0);
    // It is given no width in the QML above, so it takes the 800 of the column it stands in.
    EXPECT_EQ(banner->width(), 800);
    // The count is put in as plain digits: 1200, without a thousands separator.
    EXPECT_EQ(ShellWindow::text(banner->findChild<QQuickItem*>(QStringLiteral("warningText"))),
              QStringLiteral("1200 个目录无法读取，扫描结果可能不完整。"));
}

TEST(ShellViews, ClearButtonLinesUpWithTheTimeColumn)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    addRecords(*shell.store, 2);
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(300);
    QQuickItem* button = shell.find(QStringLiteral("clearButton"));
    QQuickItem* time = shell.find(QStringLiteral("rowTime"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(time, nullptr);
    // The point at x = width is the item's right edge. Taken to scene coordinates, it can be
    // compared between items with different parents.
    const qreal buttonRight = button->mapToScene(QPointF(button->width(), 0)).x();
    const qreal timeRight = time->mapToScene(QPointF(time->width(), 0)).x();
    // Half a pixel is allowed for rounding when text is laid out.
    EXPECT_NEAR(buttonRight, timeRight, 0.5);
    // Both 30 in from the content's trailing edge.
    QQuickItem* header = shell.find(QStringLiteral("logHeaderRow"));
    ASSERT_NE(header, nullptr);
    // The header row's parent spans the whole content, so its right edge is the one to measure
    // from. For content ending at 1000 the button has to end at 970.
    const qreal contentRight = header->parentItem()->mapToScene(QPointF(header->parentItem()->width(), 0)).x();
    EXPECT_NEAR(contentRight - buttonRight, 30, 0.5);
}

TEST(ShellViews, CountedTextsReadSingularForOne)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    addRecords(*shell.store, 1, {QStringLiteral("/a")});
    // The later record has two paths and is listed first, so the expected texts run from 2 items
    // to 1 item.
    shell.clockNow = shell.clockNow.addSecs(60);
    addRecords(*shell.store, 1, {QStringLiteral("/a"), QStringLiteral("/b")});
    // Here the language is chosen before the window is loaded, so the first drawing is in English
    // already and no tree is replaced.
    shell.language.set(QStringLiteral("en"));
    ASSERT_TRUE(shell.load());
    shell.app->go(QStringLiteral("log"));
    shell.settle(300);
    EXPECT_EQ(shell.texts(QStringLiteral("expander")),
              (QStringList{QStringLiteral("▸ Show 2 items"), QStringLiteral("▸ Show 1 item")}));
}

TEST(ShellViews, HubCardDescriptionEndsInAnEllipsisAfterTwoLines)
{
    REQUIRE_DISPLAY();
    ShellWindow shell;
    ASSERT_TRUE(shell.load());
    QQmlComponent component(shell.engine.get());
    component.setData(R"(
        import QtQuick
        import Harrowlight
        Column {
            width: 380
            spacing: 12
            AdvancedFeatureCard {
                objectName: "longCard"
                width: 380
                screen: "diskMap"
                icon: "square.grid.3x3.square"
                desc: "用嵌套方块一眼看清哪些文件夹占用了空间 · 广告软件 · 浏览器劫持 · 隐藏启动项 · 可疑程序 · 浏览记录 · Cookie · 缓存痕迹 · 最近文件记录"
                start: "#0E8FA8"
                end: "#34B6CC"
            }
            property real englishWidth: 700
            AdvancedFeatureCard {
                objectName: "englishCard"
                width: parent.englishWidth
                screen: "startup"
                icon: "power"
                desc: "Manage login items, background services and app extensions, and see how they run and what they cost, with a few more words"
                start: "#1F8A5B"
                end: "#2fb37a"
            }
            AdvancedFeatureCard {
                objectName: "shortCard"
                width: 380
                screen: "diskMap"
                icon: "square.grid.3x3.square"
                desc: "用嵌套方块一眼看清哪些文件夹占用了空间"
                start: "#0E8FA8"
                end: "#34B6CC"
            }
        })",
                      QUrl(QStringLiteral("qrc:/Harrowlight/tests/CardProbe.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* probe = qobject_cast<QQuickItem*>(object.get());
    probe->setParentItem(shell.window->contentItem());
    // Moves the piece off the window's corner, while the z value keeps it above the screen behind,
    // for the picture saved below as well.
    probe->setPosition({240, 80});
    probe->setZ(100);
    shell.settle(200);
    // Laid out first at another width, as the hub's grid does while it settles.
    probe->setProperty("englishWidth", 380);
    shell.settle(200);
    // Looks inside one named card, since all three have a child called cardDescription. It uses
    // probe, so it must not be called once the object has been reset.
    auto description = [&](const char* card) {
        return probe->findChild<QQuickItem*>(QString::fromLatin1(card))
            ->findChild<QQuickItem*>(QStringLiteral("cardDescription"));
    };
    const QString ellipsis(QChar(0x2026));
    for (const char* card : {"longCard", "englishCard"}) {
        QQuickItem* longText = description(card);
        // Both conditions are needed: two lines without an ellipsis would be text cut off
        // silently, and an ellipsis on one line would waste the second.
        EXPECT_EQ(longText->property("lineCount").toInt(), 2) << card;
        EXPECT_TRUE(ShellWindow::text(longText).endsWith(ellipsis)) << card;
    }
    QQuickItem* shortText = description("shortCard");
    // The counterpart: a text that fits on one line stays whole, with no ellipsis added.
    EXPECT_EQ(ShellWindow::text(shortText), QStringLiteral("用嵌套方块一眼看清哪些文件夹占用了空间"));
    EXPECT_EQ(shortText->property("lineCount").toInt(), 1);
    EXPECT_EQ(probe->findChild<QQuickItem*>(QStringLiteral("longCard"))->height(), 108);
    EXPECT_TRUE(shell.save(QStringLiteral("advanced-card-elided")));
    // Takes the three probe cards out of the window. They have cardDescription items too, so the
    // count of six below would otherwise be nine.
    object.reset();

    // The hub itself in English, where the startup card's text runs past two lines.
    shell.language.set(QStringLiteral("en"));
    shell.app->go(QStringLiteral("advanced"));
    shell.settle(400);
    QList<QQuickItem*> descriptions = shell.findAll(QStringLiteral("cardDescription"));
    ASSERT_EQ(descriptions.size(), 6);
    // Index 2 is the startup card, which the start of its text confirms below. Should the cards
    // change order, that check tells it apart from a wrong line count.
    EXPECT_EQ(descriptions.at(2)->property("lineCount").toInt(), 2);
    const QString shown = ShellWindow::text(descriptions.at(2));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Manage login items"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
    EXPECT_TRUE(shell.save(QStringLiteral("advanced-hub-en")));

    // In German every card says its whole description in its two lines: none is cut
    // mid-sentence ("…wie sie la…").
    shell.language.set(QStringLiteral("de"));
    shell.app->go(QStringLiteral("advanced"));
    shell.settle(400);
    // Looked up again after the switch: the pointers from the English tree are no longer valid.
    descriptions = shell.findAll(QStringLiteral("cardDescription"));
    ASSERT_EQ(descriptions.size(), 6);
    for (QQuickItem* description : descriptions) {
        const QString text = ShellWindow::text(description);
        EXPECT_FALSE(text.endsWith(ellipsis)) << text.toStdString();
        EXPECT_LE(description->property("lineCount").toInt(), 2) << text.toStdString();
    }
    EXPECT_TRUE(shell.save(QStringLiteral("advanced-hub-de")));
}

// Records already in the history, as each writer stores them (keys and their arguments; data in
// Latin letters), one with its path list open, then German: every record's own text reads in
// German, and what a record stored as data stays as it was, the same records listed.
TEST(ShellViews, ALanguageSwitchRedrawsTheStoredRecords)
{
    REQUIRE_DISPLAY();
    using hl::ActivityType;
    using hl::LogText::make;
    ShellWindow shell;
    hl::ActivityStore& store = *shell.store;
    // A key with its arguments is stored, not a finished sentence. Each %@ takes the next
    // argument, so this title reads "删除大文件 Ubuntu.iso" in Chinese, and another language can fill
    // its own sentence with the same name.
    store.add(ActivityType::Delete, make(QStringLiteral("删除大文件 %@"), {QStringLiteral("Ubuntu.iso")}),
              make(QStringLiteral("%@ 个文件 · 已移入废纸篓 %@"), {QStringLiteral("1"), QStringLiteral("100.1 MB")}),
              QStringLiteral("已移至废纸篓"), {QStringLiteral("~/Movies/Ubuntu.iso")});
    // The one record with three paths. Its title becomes "删除大文件 3 项", by which it is found below,
    // and the path count of 3 shows that the right row was opened.
    store.add(ActivityType::Delete, make(QStringLiteral("删除大文件 %@ 项"), {QStringLiteral("3")}),
              make(QStringLiteral("%@ 个文件 · 已移入废纸篓 %@"), {QStringLiteral("3"), QStringLiteral("1.2 GB")}),
              QStringLiteral("已移至废纸篓"), {QStringLiteral("~/Movies/a.mov"), QStringLiteral("~/Movies/b.mov"), QStringLiteral("~/Movies/c.mov")});
    // A text without arguments can be stored as the bare key. Further down some statuses go
    // through make() with no arguments, so both ways of storing are covered.
    store.add(ActivityType::Clean, QStringLiteral("移除 iCloud 下载"),
              make(QStringLiteral("%@ · 本机释放 %@，文件仍在 iCloud"), {QStringLiteral("Notes.pdf"), QStringLiteral("100.1 MB")}),
              QStringLiteral("已完成"), {QStringLiteral("~/Library/Mobile Documents/com~apple~CloudDocs/Notes.pdf")});
    store.add(ActivityType::Delete, make(QStringLiteral("删除重复文件 %@ 个副本"), {QStringLiteral("2")}),
              make(QStringLiteral("已移入废纸篓 %@"), {QStringLiteral("6.4 MB")}), QStringLiteral("已移至废纸篓"),
              {QStringLiteral("~/Desktop/Quarterly Report.pdf"), QStringLiteral("~/Downloads/Quarterly Report.pdf")});
    store.add(ActivityType::Uninstall, make(QStringLiteral("彻底卸载「%@」"), {QStringLiteral("Pixel Studio")}),
              make(QStringLiteral("已清理 %@ 项 · 保留 %@ 项用户数据"), {QStringLiteral("3"), QStringLiteral("1")}),
              make(QStringLiteral("已卸载，部分残留未清理")), {QStringLiteral("/Applications/Pixel Studio.app")});
    store.add(ActivityType::Uninstall, make(QStringLiteral("卸载「%@」"), {QStringLiteral("Quill")}),
              make(QStringLiteral("移除 %@ 个关联文件 · %@"), {QStringLiteral("4"), QStringLiteral("180 MB")}),
              make(QStringLiteral("已卸载")), {QStringLiteral("/Applications/Quill.app")});
    store.add(ActivityType::Uninstall, make(QStringLiteral("清理「%@」的卸载遗留"), {QStringLiteral("Orbit Mail")}),
              make(QStringLiteral("已清理部分遗留 · %@ 项未能删除"), {QStringLiteral("1")}), make(QStringLiteral("部分未清理")),
              {QStringLiteral("~/Library/Caches/com.example.orbit")});
    store.add(ActivityType::Clean, QStringLiteral("清理系统与应用垃圾"), make(QStringLiteral("释放 %@"), {QStringLiteral("1.3 GB")}),
              QStringLiteral("已完成"), {QStringLiteral("~/Library/Caches/com.example.tool")});
    ASSERT_TRUE(shell.load());
    // The list builds only the rows near the view. The window is made tall enough for all eight,
    // with one of them open, as the checks below count and read every row.
    shell.window->resize(1040, 900);
    shell.app->go(QStringLiteral("log"));
    shell.settle(300);
    ASSERT_EQ(shell.log->count(), 8);
    // The record of three files, open.
    const auto rowsTopDown = [&shell] {
        QList<QQuickItem*> rows = shell.findAll(QStringLiteral("logRowMain"));
        // The order of items in the tree need not be their order on screen, so the rows are sorted
        // by their height in the scene.
        std::stable_sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return rows;
    };
    // Remembers the row by its position, as neither its pointer nor its Chinese title outlives the
    // switch. -1 means that it was not found.
    qsizetype opened = -1;
    const QList<QQuickItem*> mains = rowsTopDown();
    for (qsizetype i = 0; i < mains.size(); ++i) {
        QList<QQuickItem*> titles;
        // Collects titles within this row alone, so that the title compared and the row clicked
        // belong together.
        ShellWindow::collect(mains[i], QStringLiteral("rowTitle"), titles);
        if (!titles.isEmpty() && ShellWindow::text(titles.first()) == QStringLiteral("删除大文件 3 项")) {
            shell.click(mains[i]);
            opened = i;
            break;
        }
    }
    shell.settle(200);
    ASSERT_EQ(shell.findAll(QStringLiteral("pathLine")).size(), 3);
    // Makes sure there was Chinese text to find. Otherwise the check for leftovers after the
    // switch could pass on a screen that shows nothing.
    EXPECT_FALSE(hl::test::chineseTexts(shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
    // Read before the switch, to be compared with the lines of the same record in the German view.
    const QStringList paths = hl::test::textsTopDown(shell.window->contentItem(), QStringLiteral("pathLine"));

    shell.language.set(QStringLiteral("de"));
    shell.settle(300);
    EXPECT_EQ(shell.app->screenId(), QStringLiteral("log"));
    // All eight rows must be built again before leftovers are looked for, or an untranslated
    // record out of view would be missed.
    ASSERT_EQ(shell.findAll(QStringLiteral("logRowMain")).size(), 8);
    const QStringList stale = hl::test::chineseTextsLeft(shell.window->contentItem());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
    // The same records, the one of three files listing its paths as stored when opened again
    // (the screen made anew reads the history anew, every record closed); the screen's own texts
    // in German.
    ASSERT_GE(opened, 0);
    // Clicks only when the list is closed; on an open row the click would close it. The position
    // still fits, as the switch changes the texts and not the order of the records.
    if (shell.findAll(QStringLiteral("pathLine")).isEmpty())
        shell.click(rowsTopDown().at(opened));
    EXPECT_EQ(hl::test::textsAfterSwitch(shell.window->contentItem(), QStringLiteral("pathLine"), paths), paths);
    // Looks up the screen's title, its clear button and its footer by their Chinese keys. What
    // comes back are those whose translation is not on screen, so an empty list is a pass.
    const QStringList untranslated = hl::test::translationsNotShown(
        shell.window->contentItem(), {QStringLiteral("操作记录"), QStringLiteral("清空记录"), QStringLiteral("— 仅显示最近 30 天 —")});
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
    const QStringList titles = shell.texts(QStringLiteral("rowTitle"));
    // The app's name is an argument of the stored title, so it has to turn up unchanged inside the
    // German sentence.
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const QString& t) { return t.contains(QStringLiteral("Pixel Studio")); }))
        << titles.join(u'|').toStdString();
    const QStringList details = shell.texts(QStringLiteral("rowDetail"));
    // The size was made into text before it was stored. It therefore keeps its point in German
    // too, where a number formatted now would read 100,1.
    EXPECT_TRUE(std::any_of(details.begin(), details.end(), [](const QString& t) { return t.contains(QStringLiteral("100.1 MB")); }))
        << "a size stored with the record is kept as stored: " << details.join(u'|').toStdString();
    // Every type tag says its whole word in its fixed width, "Deinstallieren" too (set smaller,
    // not cut), in each language reviewed.
    for (const QString& code : hl::test::reviewedLanguages()) {
        shell.language.set(code);
        shell.settle(300);
        // Fetched anew for each language, as every switch replaces the items.
        const QList<QQuickItem*> tags = shell.findAll(QStringLiteral("typeTagText"));
        ASSERT_EQ(tags.size(), 8) << code.toStdString();
        for (QQuickItem* tag : tags) {
            EXPECT_FALSE(tag->property("truncated").toBool()) << code.toStdString() << ": " << ShellWindow::text(tag).toStdString();
            // The tag keeps its width of 78 whatever the word, so the columns beside it do not
            // move between languages. A long word has to fit by a smaller size, not by a wider
            // tag.
            EXPECT_EQ(tag->parentItem()->width(), 78) << code.toStdString();
        }
    }
    EXPECT_TRUE(shell.save(QStringLiteral("activity-log-tags-ru")));
}
