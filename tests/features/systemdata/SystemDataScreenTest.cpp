// The system data screen in the program's window over scripted scans and cleanups: what it
// shows while analysing, the rows with their shares, the trends and their colours, the custom
// baseline, the confirmation and every cleanup message, the unreadable warning and the empty
// state, the overview's card; pictures in build/screenshots/systemdata-*.png under a display.
#include "features/systemdata/SystemDataSnapshotStore.h"
#include "features/systemdata/SystemDataViewModel.h"
#include "ShellViewFixture.h"
#include "shell/DesignTokens.h"

#include "QtPrinters.h"
#include "TestHome.h"
#include "TextLayout.h"
#include "platform/UserDefaults.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using namespace hl;
using hl::test::ShellWindow;
using C = SystemDataCategory;
namespace Store = hl::SystemDataSnapshotStore;

namespace {

// Shadows and the symbol font need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

SystemDataGroup group(C category, std::int64_t allocated, std::int64_t logical, QStringList urls)
{
    SystemDataGroup g;
    g.category = category;
    g.allocatedSize = allocated;
    g.logicalSize = logical;
    g.urls = std::move(urls);
    g.itemCount = g.urls.size();
    g.explanation = QStringLiteral("Docker 镜像和虚拟机当前占用的磁盘空间。");
    return g;
}

struct SystemDataWindow {
    test::TestHome home;
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.path() + QStringLiteral("/prefs.plist")};
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    SystemDataScanResult next;
    QSet<QString> running;
    SystemDataCleanupResult cleanResult;
    std::atomic<int> cleanCalls{0};
    QStringList revealed, opened;
    ShellWindow shell;
    SystemDataViewModel* vm = nullptr;

    QString derivedData() const { return home.file(QStringLiteral("Library/Developer/Xcode/DerivedData")); }

    // The groups of a home with developer data, virtual machines, containers, photos, models
    // and two local snapshots.
    QList<SystemDataGroup> fullGroups() const
    {
        SystemDataGroup vms = group(C::virtualMachines, 12'400'000'000, 13'100'000'000,
                                    {home.file(QStringLiteral("Library/Containers/com.docker.docker/Data/vms")),
                                     home.file(QStringLiteral("Parallels"))});
        vms.consequence = QStringLiteral("直接删除可能造成容器、镜像或虚拟机数据永久丢失。");
        SystemDataGroup dev = group(C::developerData, 5'200'000'000, 5'200'000'000,
                                    {home.file(QStringLiteral("Library/Developer/Xcode/Archives")), derivedData()});
        dev.explanation = QStringLiteral("Xcode 的构建文件、设备支持、归档和模拟器数据。");
        dev.consequence = QStringLiteral("只有 DerivedData 构建缓存可在这里安全清理；归档、设备支持和模拟器数据仍仅供查看。");
        dev.policy = SystemDataActionPolicy::revealOnly;
        dev.cleanupTargets = {SystemDataCleanupTarget{SystemDataCleanupKind::xcodeDerivedData, derivedData()}};
        SystemDataGroup apps = group(C::appContainers, 3'100'000'000, 3'050'000'000,
                                     {home.file(QStringLiteral("Library/Containers/com.tinyspeck.slackmacgap")),
                                      home.file(QStringLiteral("Library/Group Containers/group.com.example.notes"))});
        apps.explanation = QStringLiteral("占用空间较大的 App 数据，包括缓存、设置和用户内容。");
        SystemDataGroup photos = group(C::photosLibrary, 2'000'000'000, 2'000'000'000,
                                       {home.file(QStringLiteral("Pictures/Photos Library.photoslibrary"))});
        photos.explanation = QStringLiteral("可在「照片」中合并重复项，或开启「优化 Mac 存储」只在本机保留较小版本。");
        SystemDataGroup models = group(C::aiModels, 800'000'000, 800'000'000, {home.file(QStringLiteral(".ollama/models"))});
        models.explanation = QStringLiteral("Hugging Face、Ollama、LM Studio 下载到本机的模型，需要时可重新下载，但体积大、下载慢。");
        SystemDataGroup snapshots;
        snapshots.category = C::localSnapshots;
        snapshots.sizeAvailable = false;
        snapshots.itemCount = 2;
        snapshots.explanation = QStringLiteral("本地快照由 APFS 和 Time Machine 自动管理，实际占用会随磁盘压力变化。");
        snapshots.consequence = QStringLiteral("本阶段不提供删除，也不把快照容量计入可清理空间。");
        return {vms, dev, apps, photos, models, snapshots};
    }

    bool load()
    {
        AppStateServices services = test::screenServices();
        services.readSystemDataGrowthSummary = [this] {
            return Store::summaryMap(Store::latestGrowthSummary(7, true, QDateTime::currentDateTime(), defaults));
        };
        vm = shell.remake<SystemDataViewModel>(ViewModelSlot::systemData, [this]() -> QObject* {
            SystemDataServices s;
            s.defaults = &defaults;
            s.home = [this] { return home.path(); };
            s.scan = [this](const QList<SystemDataCandidate>&, bool, const SystemDataServices::CancelCheck& cancelled) {
                std::unique_lock lock(mutex);
                while (!open && !cancelled())
                    cv.wait_for(lock, std::chrono::milliseconds(10));
                SystemDataScanResult r = next;
                r.scannedAt = QDateTime::currentDateTime();
                return r;
            };
            s.clean = [this](const SystemDataCleanupTarget&, const QString&, const SystemDataServices::CancelCheck&) {
                ++cleanCalls;
                return cleanResult;
            };
            s.runningBundleIDs = [this] { return running; };
            s.reveal = [this](const QString& path) { revealed << path; };
            s.openManagingApp = [this](const QString& id) { opened << id; };
            s.addActivity = [this](ActivityType type, const QString& title, const QString& detail, const QString& status,
                                   const QStringList& paths) { shell.store->add(type, title, detail, status, paths); };
            return new SystemDataViewModel(std::move(s));
        }, std::move(services));
        return vm && shell.open(1280, 900);
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    void waitIdle() { ASSERT_TRUE(QTest::qWaitFor([this] { return !vm->scanning() && vm->cleaningTarget() == std::nullopt; }, 10000)); }
    QString text(const char* name) const { return ShellWindow::text(shell.find(QString::fromLatin1(name))); }
    bool visible(const char* name) const { return shell.find(QString::fromLatin1(name)) != nullptr; }
    QObject* dialog() const { return shell.window->findChild<QObject*>(QStringLiteral("systemDataConfirmDialog")); }
    void save(const char* name)
    {
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            EXPECT_TRUE(shell.save(QString::fromLatin1(name)));
        }
    }
    // Scrolls the content until `item` is in view, then clicks it.
    void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        QQuickItem* scroller = shell.find(QStringLiteral("systemDataScroller"));
        if (scroller && scroller->isAncestorOf(item)) {
            const qreal top = item->mapToItem(scroller, QPointF(0, 0)).y();
            if (top < 0 || top + item->height() > scroller->height()) {
                scroller->setProperty("contentY", std::max(0.0, scroller->property("contentY").toReal() + top - 60));
                shell.settle(100);
            }
        }
        shell.click(item);
    }
    void click(const char* name) { click(shell.find(QString::fromLatin1(name))); }
    // Rows are made anew with each change of the view model: found afresh for each click.
    void clickHeader(int index)
    {
        const QList<QQuickItem*> headers = shell.findAll(QStringLiteral("groupHeader"));
        ASSERT_GT(headers.size(), index);
        click(headers[index]);
    }
    // The title texts of the labels named `name`.
    QString labelText(const char* name) const
    {
        QQuickItem* label = shell.find(QString::fromLatin1(name));
        if (!label)
            return {};
        for (QQuickItem* child : label->childItems())
            if (child->objectName() == QLatin1String("labelTitle"))
                return ShellWindow::text(child);
        return {};
    }
};

}  // namespace

TEST(SystemDataScreen, AnalysingThenRowsSharesTrendsAndTheOverviewCard)
{
    SystemDataWindow w;
    // Three days ago: virtual machines 2 GB smaller, developer data 1.5 MB larger.
    Store::record({group(C::virtualMachines, 10'400'000'000, 0, {}), group(C::developerData, 5'201'500'000, 0, {}),
                   group(C::appContainers, 3'100'000'000, 0, {}), group(C::photosLibrary, 2'000'000'000, 0, {}),
                   group(C::aiModels, 800'000'000, 0, {})},
                  QDateTime::currentDateTime().addDays(-3), w.defaults);
    w.next.groups = w.fullGroups();
    ASSERT_TRUE(w.load());

    // First visit: analysing, nothing listed, not even the empty text.
    w.hold();
    w.shell.app->go(QStringLiteral("systemData"));
    w.shell.settle(300);
    EXPECT_TRUE(w.vm->scanning());
    EXPECT_EQ(w.text("summaryTotal"), QStringLiteral("分析中…"));
    EXPECT_EQ(w.text("summaryCount"), QStringLiteral("0 类"));
    EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("停止扫描"));
    EXPECT_FALSE(w.visible("groupsEmpty"));
    EXPECT_FALSE(w.visible("groupRow"));
    EXPECT_TRUE(w.visible("trendPlaceholder"));
    EXPECT_EQ(w.text("trendPlaceholder"), QStringLiteral("已记录今天的数据，明天即可查看空间变化。"));
    w.save("systemdata-analyzing");

    w.release();
    w.waitIdle();
    w.shell.settle(300);
    EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("重新扫描"));
    EXPECT_EQ(w.text("summaryTotal"), QStringLiteral("23.5 GB"));
    EXPECT_EQ(w.text("summaryCount"), QStringLiteral("6 类"));
    EXPECT_EQ(w.shell.texts(QStringLiteral("groupShare")),
              (QStringList{"52.8%", "22.1%", "13.2%", "8.5%", "3.4%"}));
    EXPECT_EQ(w.shell.texts(QStringLiteral("groupSize")).last(), QStringLiteral("由系统管理"));
    EXPECT_EQ(w.labelText("supportingNotice"), QStringLiteral("仅统计下方所列项目，不代表整台电脑的已用空间或可清理空间。"));
    EXPECT_FALSE(w.visible("unreadableWarning"));

    // Trends against three days ago: the shrink in green, the growth in the attention colour.
    EXPECT_TRUE(w.text("baselineLine").startsWith(QStringLiteral("与 ")));
    const QList<QQuickItem*> deltas = w.shell.findAll(QStringLiteral("trendDelta"));
    ASSERT_EQ(deltas.size(), 2);
    EXPECT_EQ(ShellWindow::text(deltas[0]), QStringLiteral("+2 GB"));
    EXPECT_EQ(deltas[0]->property("color").value<QColor>(), QColor(QStringLiteral("#E0653A")));
    EXPECT_EQ(ShellWindow::text(deltas[1]), QStringLiteral("\u22121.5 MB"));
    EXPECT_EQ(deltas[1]->property("color").value<QColor>(), QColor(QStringLiteral("#1F8A5B")));

    // The developer row opened by a click: its comparison line stays away (sizes equal), its
    // consequence, its two locations and the cleanup button on DerivedData.
    ASSERT_EQ(w.shell.findAll(QStringLiteral("groupHeader")).size(), 6);
    w.clickHeader(1);
    w.clickHeader(0);
    w.shell.settle(200);
    EXPECT_TRUE(w.vm->expanded().count(C::developerData));
    EXPECT_EQ(w.shell.texts(QStringLiteral("locationPath")),
              (QStringList{"~/Library/Containers/com.docker.docker/Data/vms", "~/Parallels",
                           "~/Library/Developer/Xcode/Archives", "~/Library/Developer/Xcode/DerivedData"}));
    EXPECT_EQ(w.shell.texts(QStringLiteral("sizeComparison")), QStringList{"占用空间 12.4 GB · 文件显示容量 13.1 GB"});
    ASSERT_EQ(w.shell.findAll(QStringLiteral("cleanupButton")).size(), 1);
    w.save("systemdata-groups");
    // The rescan button is this screen's own: 13 bold, padded 16 by 10, corners of 10 (the
    // shared button of the other tools is 35 tall with corners of 9).
    QQuickItem* rescan = w.shell.find(QStringLiteral("rescanButton"));
    ASSERT_TRUE(rescan);
    EXPECT_DOUBLE_EQ(rescan->property("radius").toReal(), 10);
    const QFont rescanFont = w.shell.find(QStringLiteral("rescanTitle"))->property("font").value<QFont>();
    EXPECT_EQ(rescanFont.weight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(rescanFont.pointSizeF(), hl::interfaceFont(13, QFont::Bold).pointSizeF());
    EXPECT_NEAR(rescan->height(), 39, 1);
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        const QStringList faults =
            hl::test::picturesInLanguages(w.shell.window, QStringLiteral("systemdata-groups"), hl::test::reviewedLanguages());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        w.shell.settle(300);
    }

    // Reveal a location; open the photo library's app.
    w.click(w.shell.findAll(QStringLiteral("revealButton")).last());
    EXPECT_EQ(w.revealed, QStringList{w.derivedData()});
    w.clickHeader(3);
    w.shell.settle(200);
    ASSERT_TRUE(w.visible("managingAppButton"));
    w.click("managingAppButton");
    EXPECT_EQ(w.opened, QStringList{QStringLiteral("com.apple.Photos")});
    // The snapshots' row: managed by the system, no share.
    w.clickHeader(5);
    w.shell.settle(300);
    w.save("systemdata-snapshots-row");

    // The overview's card reads the same 7-day summary.
    w.shell.app->go(QStringLiteral("overview"));
    w.shell.settle(400);
    EXPECT_EQ(w.text("growthValue"), QStringLiteral("+2 GB"));
    EXPECT_TRUE(w.text("growthSubtitle").contains(QStringLiteral("主要变化：Docker 与虚拟机")));
    w.save("systemdata-overview-growth");
}

TEST(SystemDataScreen, ConfirmationAndEveryCleanupMessage)
{
    SystemDataWindow w;
    w.next.groups = w.fullGroups();
    ASSERT_TRUE(w.load());
    w.shell.app->go(QStringLiteral("systemData"));
    w.waitIdle();
    w.vm->toggle(C::developerData);
    w.shell.settle(300);

    // The button opens the dialog and starts nothing; "取消" leaves everything as it was.
    w.click("cleanupButton");
    w.shell.settle(300);
    ASSERT_NE(w.dialog(), nullptr);
    EXPECT_TRUE(w.dialog()->property("visible").toBool());
    EXPECT_EQ(w.dialog()->property("title").toString(), QStringLiteral("清理 Xcode 构建缓存？"));
    EXPECT_EQ(w.cleanCalls.load(), 0);
    w.save("systemdata-dialog");
    // A click on the rows beneath the open dialog changes nothing, and the dialog stays.
    const auto expandedBefore = w.vm->expanded();
    for (QQuickItem* header : w.shell.findAll(QStringLiteral("groupHeader")))
        w.shell.click(header);
    EXPECT_EQ(w.vm->expanded(), expandedBefore);
    EXPECT_TRUE(w.dialog()->property("visible").toBool());
    EXPECT_EQ(w.cleanCalls.load(), 0);
    w.click("systemDataCancelButton");
    w.shell.settle(300);
    EXPECT_FALSE(w.dialog()->property("visible").toBool());
    EXPECT_EQ(w.cleanCalls.load(), 0);
    EXPECT_FALSE(w.vm->cleanupFeedback());

    struct Case {
        const char* name;
        bool xcodeRunning;
        SystemDataCleanupResult result;
        const char* message;
        const char* symbol;
    } cases[] = {
        {"refused", true, {}, "请先退出 Xcode，再清理构建缓存。", "info.circle"},
        {"failed", false, {0, 0, 1, false}, "未能清理构建缓存，请确认目录仍可访问后重试。", "info.circle"},
        {"partial", false, {1'200'000'000, 3, 2, false}, "已清理 3 项，另有 2 项未能删除。", "checkmark.circle.fill"},
        {"done", false, {1'500'000'000, 3, 0, false}, "已清理 3 项构建缓存，释放 1.5 GB。", "checkmark.circle.fill"},
        {"empty", false, {0, 0, 0, false}, "已清理 0 项构建缓存，释放 0 KB。", "info.circle"},
    };
    int expectedCalls = 0;
    for (const Case& c : cases) {
        w.running = c.xcodeRunning ? QSet<QString>{QStringLiteral("com.apple.dt.Xcode")} : QSet<QString>{};
        w.cleanResult = c.result;
        w.click("cleanupButton");
        w.shell.settle(200);
        w.click("systemDataConfirmButton");
        w.waitIdle();
        w.shell.settle(300);
        if (!c.xcodeRunning)
            ++expectedCalls;
        EXPECT_EQ(w.cleanCalls.load(), expectedCalls) << c.name;
        EXPECT_EQ(w.labelText("cleanupMessage"), QString::fromUtf8(c.message)) << c.name;
        QQuickItem* message = w.shell.find(QStringLiteral("cleanupMessage"));
        ASSERT_NE(message, nullptr) << c.name;
        EXPECT_EQ(message->property("symbol").toString(), QString::fromLatin1(c.symbol)) << c.name;
        w.save((std::string("systemdata-cleanup-") + c.name).c_str());
    }
    // One record per cleanup that removed something.
    EXPECT_EQ(w.shell.store->recent().size(), 2u);
}

TEST(SystemDataScreen, CustomBaselineUnreadableWarningAndEmptyResult)
{
    SystemDataWindow w;
    w.next.groups = w.fullGroups();
    w.next.inaccessiblePathCount = 3;
    ASSERT_TRUE(w.load());
    w.shell.app->go(QStringLiteral("systemData"));
    w.waitIdle();
    w.shell.settle(300);
    EXPECT_TRUE(w.visible("unreadableWarning"));
    EXPECT_EQ(w.labelText("unreadableWarning"), QStringLiteral("部分位置暂时无法读取，结果可能不完整。"));
    EXPECT_FALSE(w.visible("customTrendButton"));
    EXPECT_EQ(w.labelText("baselineButton"), QStringLiteral("设为基准"));
    w.save("systemdata-unreadable");

    // A custom baseline: "自基准" shown and chosen, "恢复自动" beside it, no change since.
    w.click("baselineButton");
    w.shell.settle(300);
    EXPECT_TRUE(w.visible("customTrendButton"));
    EXPECT_TRUE(w.shell.find(QStringLiteral("customTrendButton"))->property("selected").toBool());
    EXPECT_FALSE(w.shell.find(QStringLiteral("periodButton7"))->property("selected").toBool());
    EXPECT_TRUE(w.visible("restoreAutomaticButton"));
    EXPECT_EQ(w.labelText("baselineButton"), QStringLiteral("更新基准"));
    EXPECT_TRUE(w.text("baselineLine").startsWith(QStringLiteral("自 ")));
    EXPECT_TRUE(w.text("baselineLine").endsWith(QStringLiteral(" 设定基准以来")));
    EXPECT_EQ(w.text("trendsEmpty"), QStringLiteral("所列数据暂无明显变化。"));
    w.save("systemdata-custom-baseline");
    // The 30-day button turns the custom one off.
    w.click("periodButton30");
    w.shell.settle(200);
    EXPECT_FALSE(w.vm->usesCustomTrendBaseline());
    EXPECT_TRUE(w.shell.find(QStringLiteral("periodButton30"))->property("selected").toBool());
    EXPECT_FALSE(w.shell.find(QStringLiteral("customTrendButton"))->property("selected").toBool());
    w.click("customTrendButton");
    w.click("restoreAutomaticButton");
    w.shell.settle(200);
    EXPECT_FALSE(w.vm->hasCustomTrendBaseline());
    EXPECT_FALSE(w.visible("customTrendButton"));

    // Nothing found.
    w.next = {};
    w.click("rescanButton");
    w.waitIdle();
    w.shell.settle(300);
    EXPECT_EQ(w.text("summaryTotal"), QStringLiteral("0 KB"));
    EXPECT_EQ(w.text("summaryCount"), QStringLiteral("0 类"));
    EXPECT_EQ(w.text("groupsEmpty"), QStringLiteral("当前范围内未发现专项数据。"));
    w.save("systemdata-empty");
}

TEST(SystemDataScreen, LeavingDuringAScanStopsItAndTheOldFiguresStayWhileRescanning)
{
    SystemDataWindow w;
    w.next.groups = w.fullGroups();
    ASSERT_TRUE(w.load());
    w.shell.app->go(QStringLiteral("systemData"));
    w.waitIdle();
    w.hold();
    w.click("rescanButton");
    w.shell.settle(200);
    EXPECT_TRUE(w.vm->scanning());
    EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("停止扫描"));
    EXPECT_EQ(w.text("summaryTotal"), QStringLiteral("23.5 GB"));
    EXPECT_EQ(w.shell.findAll(QStringLiteral("groupRow")).size(), 6);
    w.save("systemdata-rescanning");
    w.shell.app->go(QStringLiteral("advanced"));
    w.shell.settle(200);
    EXPECT_FALSE(w.vm->scanning());
    EXPECT_EQ(w.vm->groups().size(), 6);
    w.release();
    // Back while idle and fresh: nothing starts.
    w.shell.app->go(QStringLiteral("systemData"));
    w.shell.settle(200);
    EXPECT_FALSE(w.vm->scanning());
}

// A result on screen, then another language: the summary, the notices, the trends, every row
// with its explanation, consequence and locations, and a cleanup's message read in the new one
// at once, without a rescan. Checked over all texts drawn in the window, from Chinese to German
// (which has no Chinese character); the same rows, locations and trends are drawn.
TEST(SystemDataScreen, ALanguageSwitchRedrawsTheResultTrendsRowsAndMessage)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    SystemDataWindow w;
    Store::record({group(C::virtualMachines, 10'400'000'000, 0, {}), group(C::developerData, 5'201'500'000, 0, {})},
                  QDateTime::currentDateTime().addDays(-3), w.defaults);
    w.next.groups = w.fullGroups();
    w.next.inaccessiblePathCount = 2;
    w.cleanResult = {1'200'000'000, 3, 2, false};
    ASSERT_TRUE(w.load());
    w.shell.app->go(QStringLiteral("systemData"));
    w.waitIdle();
    w.shell.settle(300);
    for (const SystemDataGroup& g : w.vm->groups())
        w.vm->toggle(g.category);
    w.shell.settle(300);
    ASSERT_EQ(w.vm->expanded().size(), 6u);
    w.click("cleanupButton");
    w.shell.settle(200);
    w.click("systemDataConfirmButton");
    w.waitIdle();
    w.shell.settle(300);
    ASSERT_TRUE(w.visible("cleanupMessage"));
    const std::optional<QDateTime> scanned = w.vm->lastScan();
    ASSERT_TRUE(w.visible("unreadableWarning"));
    ASSERT_FALSE(w.shell.findAll(QStringLiteral("trendDelta")).isEmpty());
    const qsizetype locations = w.shell.findAll(QStringLiteral("locationPath")).size();
    ASSERT_GE(locations, 8);
    EXPECT_FALSE(test::chineseTexts(w.shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
    const QStringList rowNames{QStringLiteral("groupTitle"), QStringLiteral("locationPath")};
    QList<QStringList> rows;
    for (const QString& name : rowNames)
        rows << test::textsTopDown(w.shell.window->contentItem(), name);
    ASSERT_EQ(rows[0].size(), 6);
    const qsizetype trends = w.shell.findAll(QStringLiteral("trendRow")).size();
    ASSERT_GT(trends, 0);
    w.shell.language.set(QStringLiteral("de"));
    w.shell.settle(300);
    const QStringList stale = test::chineseTextsLeft(w.shell.window->contentItem());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
    EXPECT_TRUE(w.visible("cleanupMessage"));
    EXPECT_EQ(w.shell.findAll(QStringLiteral("locationPath")).size(), locations) << "the open rows closed";
    // The same rows, locations and trends, in German.
    for (qsizetype i = 0; i < rowNames.size(); ++i)
        EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), rowNames[i], rows[i]), test::inLanguageNow(rows[i]))
            << rowNames[i].toStdString();
    EXPECT_EQ(w.shell.findAll(QStringLiteral("trendRow")).size(), trends);
    EXPECT_EQ(w.vm->lastScan(), scanned) << "the texts came from a rescan";
}


// Stopped before it finished, the first scan leaves nothing measured: no "0 KB", no "0 类" and
// no "nothing found", but the way to a result; the next scan shows its own.
TEST(SystemDataScreen, StoppingTheFirstScanShowsNoResultUntilARescanGivesOne)
{
    SystemDataWindow w;
    w.next.groups = w.fullGroups();
    ASSERT_TRUE(w.load());
    w.hold();
    w.shell.app->go(QStringLiteral("systemData"));
    w.shell.settle(200);
    ASSERT_TRUE(w.vm->scanning());
    ASSERT_EQ(w.text("rescanTitle"), QStringLiteral("停止扫描"));
    w.click("rescanButton");
    w.shell.settle(200);
    EXPECT_FALSE(w.vm->scanning());
    EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("重新扫描"));
    EXPECT_EQ(w.text("summaryTotal"), QStringLiteral("—"));
    EXPECT_EQ(w.text("summaryCount"), QStringLiteral("—"));
    EXPECT_FALSE(w.visible("groupsEmpty"));
    EXPECT_EQ(w.text("groupsNotScanned"), QStringLiteral("点击“重新扫描”查看空间占用。"));
    w.save("systemdata-stopped-first");
    // The stopped run ends meanwhile and publishes nothing.
    w.release();
    w.shell.settle(200);
    EXPECT_TRUE(w.vm->groups().isEmpty());
    EXPECT_EQ(w.text("summaryTotal"), QStringLiteral("—"));

    w.hold();
    w.click("rescanButton");
    w.shell.settle(200);
    EXPECT_TRUE(w.vm->scanning());
    EXPECT_EQ(w.text("summaryTotal"), QStringLiteral("分析中…"));
    EXPECT_EQ(w.text("summaryCount"), QStringLiteral("0 类"));
    EXPECT_FALSE(w.visible("groupsNotScanned"));
    w.release();
    w.waitIdle();
    w.shell.settle(300);
    EXPECT_EQ(w.text("summaryTotal"), QStringLiteral("23.5 GB"));
    EXPECT_EQ(w.text("summaryCount"), QStringLiteral("6 类"));
    EXPECT_EQ(w.shell.findAll(QStringLiteral("groupRow")).size(), 6);
    EXPECT_FALSE(w.visible("groupsNotScanned"));
}

// A first scan that finds nothing says so (the card that holds the text was hidden while the
// scan ran with nothing to list).
TEST(SystemDataScreen, AFirstScanThatFindsNothingSaysSo)
{
    SystemDataWindow w;
    ASSERT_TRUE(w.load());
    w.hold();
    w.shell.app->go(QStringLiteral("systemData"));
    w.shell.settle(200);
    EXPECT_FALSE(w.visible("groupsEmpty"));
    EXPECT_FALSE(w.visible("groupsNotScanned"));
    w.release();
    w.waitIdle();
    w.shell.settle(300);
    EXPECT_EQ(w.text("summaryTotal"), QStringLiteral("0 KB"));
    EXPECT_EQ(w.text("summaryCount"), QStringLiteral("0 类"));
    EXPECT_EQ(w.text("groupsEmpty"), QStringLiteral("当前范围内未发现专项数据。"));
    EXPECT_FALSE(w.visible("groupsNotScanned"));
    w.save("systemdata-first-empty");
}
