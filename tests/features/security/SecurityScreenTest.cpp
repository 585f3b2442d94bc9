// The security screen in the program's window over held scans and scripted removals: the empty
// state, the progress while checking, grave and normal rows, the evidence sheet with and without
// a removable program (and in the edition that only shows evidence), what the confirmation hands
// over, the message after a dismissed prompt, the warning strip, clicks beneath the sheet and the
// alert, and the overview's risk count; pictures in build/screenshots/security-*.png under a
// display.
#include "SecurityFixture.h"

#include "features/security/SecurityViewModel.h"
#include "ShellViewFixture.h"

#include "ClickProbe.h"
#include "QtPrinters.h"
#include "TestHome.h"
#include "TextLayout.h"
#include "GateDeadline.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <condition_variable>
#include <mutex>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using namespace hl;
using hl::test::ShellWindow;
using Result = SecurityScanner::RemovalResult;
using ScanResult = SecurityScanner::ScanResult;

namespace {

// Shadows and the symbol font need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

struct SecurityWindow {
    test::TestHome home;
    test::SecurityTree tree;
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    ScanResult next;
    Result removal{true, true, std::nullopt, std::nullopt};
    QList<std::pair<QString, bool>> removed;
    // The edition that scans authorized folders only: whether the home folder is authorized,
    // and how often the folder panel was asked for (it authorizes the home at once).
    std::atomic<bool> homeAuthorized{false};
    int folderPanels = 0;
    ShellWindow shell;
    SecurityViewModel* vm = nullptr;

    explicit SecurityWindow(DistributionCapabilities flags = DistributionCapabilities::direct()) : shell(flags) {}

    // A normal risk whose rule lets its program go, and a grave one whose rule does not.
    QList<RiskItem> risks()
    {
        tree.write(QStringLiteral("opt/Genieo/bin/genieo-agent"), "#!/bin/sh\n");
        RiskItem normal;
        normal.url = home.file(QStringLiteral("Library/LaunchAgents/com.genieo.engine.plist"));
        normal.signatureID = QStringLiteral("adware.genieo");
        normal.name = QStringLiteral("Genieo 广告程序");
        normal.category = QStringLiteral("adware");
        normal.severity = 1;
        normal.label = QStringLiteral("com.genieo.engine");
        normal.programPath = tree.path(QStringLiteral("opt/Genieo/bin/genieo-agent"));
        normal.arguments = {*normal.programPath, QStringLiteral("--silent")};
        normal.remediation = ThreatRemediation{true, {tree.path(QStringLiteral("opt/Genieo"))}};
        RiskItem grave;
        grave.url = QStringLiteral("/Library/LaunchDaemons/com.pirrit.updater.plist");
        grave.signatureID = QStringLiteral("adware.pirrit");
        grave.name = QStringLiteral("Pirrit 木马");
        grave.category = QStringLiteral("trojan");
        grave.severity = 2;
        return {grave, normal};
    }

    bool load()
    {
        vm = shell.remake<SecurityViewModel>(ViewModelSlot::security, [this]() -> QObject* {
            SecurityServices s;
            s.environment = tree.removal();
            s.currentSignatures = [] { return PersistedSignatures{7, {}}; };
            s.scan = [this](const std::vector<ThreatSignature>&, const std::optional<QList<PersistenceFolder>>&) {
                std::unique_lock lock(mutex);
                cv.wait_for(lock, test::gateDeadline, [this] { return open; });
                return next;
            };
            s.remove = [this](const RiskItem& risk, bool program, const QString&) {
                std::lock_guard lock(mutex);
                removed << std::pair{risk.url, program};
                return removal;
            };
            s.activity = [this] { return shell.store.get(); };
            s.hasResolvedHomeScanFolder = [this] { return homeAuthorized.load(); };
            s.withAuthorizedRoots = [](const std::function<ScanResult(const QStringList&)>& body) {
                return body(QStringList{QDir::homePath()});
            };
            s.chooseHomeFolder = [this] {
                ++folderPanels;
                homeAuthorized = true;
                return true;
            };
            return new SecurityViewModel(std::move(s));
        });
        return vm && shell.open(1280, 860);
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
    void waitIdle() { ASSERT_TRUE(QTest::qWaitFor([this] { return !vm->scanning(); }, 10000)); }
    QString text(const char* name) const { return ShellWindow::text(shell.find(QString::fromLatin1(name))); }
    bool visible(const char* name) const { return shell.find(QString::fromLatin1(name)) != nullptr; }
    QObject* object(const char* name) const { return shell.window->findChild<QObject*>(QString::fromLatin1(name)); }
    bool sheetOpen() const { return object("evidenceSheet") && object("evidenceSheet")->property("visible").toBool(); }
    bool alertOpen() const { return object("removalAlert") && object("removalAlert")->property("visible").toBool(); }
    void save(const char* name)
    {
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            EXPECT_TRUE(shell.save(QString::fromLatin1(name)));
        }
    }
    void click(const char* name) { shell.click(shell.find(QString::fromLatin1(name))); }
    // The first risk's removal asked for and its prompt dismissed: nothing removed, the alert up.
    void removeFirstDismissed()
    {
        removal = Result{false, false, std::nullopt, std::nullopt};
        shell.click(shell.findAll(QStringLiteral("riskAction"))[0]);
        shell.settle(300);
        click("sheetConfirm");
        waitIdle();
        shell.settle(300);
        ASSERT_TRUE(alertOpen());
    }
    // The evidence rows' labels and values, in order.
    QList<std::pair<QString, QString>> evidence() const
    {
        QList<std::pair<QString, QString>> rows;
        for (QQuickItem* row : shell.findAll(QStringLiteral("evidenceRow"))) {
            QString label;
            QString value;
            for (QQuickItem* child : row->childItems()) {
                if (child->objectName() == QLatin1String("evidenceLabel"))
                    label = ShellWindow::text(child);
                else if (child->objectName() == QLatin1String("evidenceValue"))
                    value = ShellWindow::text(child);
            }
            rows << std::pair{label, value};
        }
        return rows;
    }
    QColor colour(QQuickItem* item, const char* property = "color") const { return item->property(property).value<QColor>(); }
};

QQuickItem* childNamed(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem* found = childNamed(child, name))
            return found;
    }
    return nullptr;
}

}  // namespace

TEST(SecurityScreen, EmptyCheckingRowsAndTheOverviewCount)
{
    SecurityWindow w;
    ASSERT_TRUE(w.load());

    // First visit: checking, with the old (empty) list hidden.
    w.hold();
    w.shell.app->go(QStringLiteral("security"));
    w.shell.settle(300);
    EXPECT_TRUE(w.vm->scanning());
    EXPECT_EQ(w.text("scanningText"), QStringLiteral("正在检测…"));
    EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("检测中…"));
    EXPECT_EQ(w.text("headerSubtitle"), QStringLiteral("广告软件 · 浏览器劫持 · 隐藏启动项 · 可疑程序"));
    EXPECT_FALSE(w.visible("emptyState"));
    w.save("security-checking");

    w.release();
    w.waitIdle();
    w.shell.settle(300);
    EXPECT_EQ(w.text("emptyText"), QStringLiteral("未检测到已知风险项"));
    EXPECT_EQ(w.text("rescanTitle"), QStringLiteral("重新检测"));
    EXPECT_FALSE(w.visible("scanWarning"));
    EXPECT_EQ(w.shell.app->riskCount(), std::optional<qint64>(0));
    w.save("security-empty");

    // The rescan button: two risks, the grave one first.
    w.next.risks = w.risks();
    w.click("rescanButton");
    w.waitIdle();
    w.shell.settle(300);
    const QList<QQuickItem*> rows = w.shell.findAll(QStringLiteral("riskRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(w.shell.texts(QStringLiteral("riskName")), (QStringList{"Pirrit 木马", "Genieo 广告程序"}));
    EXPECT_EQ(w.shell.texts(QStringLiteral("riskPath")),
              (QStringList{"/Library/LaunchDaemons/com.pirrit.updater.plist", "~/Library/LaunchAgents/com.genieo.engine.plist"}));
    EXPECT_EQ(w.shell.texts(QStringLiteral("riskCategory")), (QStringList{"木马程序", "广告软件"}));
    EXPECT_EQ(w.shell.texts(QStringLiteral("riskActionTitle")), (QStringList{"查看与处置", "查看与处置"}));
    // Grave: orange dot, tinted card, brown path, white on orange badge; normal: yellow, white, grey.
    EXPECT_EQ(w.colour(rows[0]), QColor(QStringLiteral("#fdf2ec")));
    EXPECT_EQ(w.colour(rows[1]), QColor(Qt::white));
    EXPECT_EQ(w.colour(childNamed(rows[0], QStringLiteral("riskDot"))), QColor(QStringLiteral("#E0653A")));
    EXPECT_EQ(w.colour(childNamed(rows[1], QStringLiteral("riskDot"))), QColor(QStringLiteral("#febc2e")));
    EXPECT_EQ(w.colour(childNamed(rows[0], QStringLiteral("riskPath"))), QColor(QStringLiteral("#9a6a52")));
    EXPECT_EQ(w.colour(childNamed(rows[0], QStringLiteral("riskBadge"))), QColor(QStringLiteral("#E0653A")));
    EXPECT_EQ(w.colour(childNamed(rows[1], QStringLiteral("riskCategory"))), QColor(QStringLiteral("#7d8590")));
    EXPECT_EQ(w.colour(childNamed(rows[0], QStringLiteral("riskAction"))), QColor(QStringLiteral("#e0463a")));
    w.save("security-rows");

    // The overview's tile reads the count.
    EXPECT_EQ(w.shell.app->riskCount(), std::optional<qint64>(2));
    w.shell.app->go(QStringLiteral("overview"));
    w.shell.settle(400);
    const QList<QQuickItem*> labels = w.shell.findAll(QStringLiteral("tileLabel"));
    const QList<QQuickItem*> values = w.shell.findAll(QStringLiteral("tileValue"));
    ASSERT_EQ(labels.size(), values.size());
    QString shown;
    for (qsizetype i = 0; i < labels.size(); ++i)
        if (ShellWindow::text(labels[i]) == QStringLiteral("风险项"))
            shown = ShellWindow::text(values[i]);
    EXPECT_EQ(shown, QStringLiteral("2"));
    w.save("security-overview-count");
}

TEST(SecurityScreen, EvidenceSheetAndWhatTheConfirmationHandsOver)
{
    SecurityWindow w;
    w.next.risks = w.risks();
    ASSERT_TRUE(w.load());
    w.shell.app->go(QStringLiteral("security"));
    w.waitIdle();
    w.shell.settle(300);

    // The normal risk: its program may go; the box starts unticked.
    QList<QQuickItem*> actions = w.shell.findAll(QStringLiteral("riskAction"));
    ASSERT_EQ(actions.size(), 2);
    w.shell.click(actions[1]);
    w.shell.settle(300);
    ASSERT_TRUE(w.sheetOpen());
    EXPECT_EQ(w.text("sheetTitle"), QStringLiteral("风险证据与处置"));
    EXPECT_EQ(w.text("sheetSubtitle"), QStringLiteral("请核对证据并选择要永久删除的项目。"));
    const QString program = w.tree.path(QStringLiteral("opt/Genieo/bin/genieo-agent"));
    EXPECT_EQ(w.evidence(), (QList<std::pair<QString, QString>>{
                                {"特征", "Genieo 广告程序"},
                                {"启动标签", "com.genieo.engine"},
                                {"启动项", w.home.file(QStringLiteral("Library/LaunchAgents/com.genieo.engine.plist"))},
                                {"程序路径", program},
                                {"启动参数", program + QStringLiteral(" --silent")}}));
    EXPECT_EQ(w.text("plistAlwaysRemoved"), QStringLiteral("启动项文件（必须移除）"));
    EXPECT_EQ(w.text("removableProgramPath"), program);
    EXPECT_FALSE(w.visible("noRemovableProgram"));
    EXPECT_FALSE(w.shell.find(QStringLiteral("removeProgramCheckbox"))->property("checked").toBool());
    w.save("security-sheet-program");

    // Clicks beneath the open sheet reach nothing: no second sheet, no scan.
    for (QQuickItem* action : w.shell.findAll(QStringLiteral("riskAction")))
        w.shell.click(action);
    w.click("rescanButton");
    EXPECT_TRUE(w.sheetOpen());
    EXPECT_FALSE(w.vm->scanning());
    EXPECT_EQ(w.text("removableProgramPath"), program);

    // Ticked, then confirmed: the sheet closes at once and the removal takes the program too.
    // The clicks on the sheet's card, its backdrop, its box and its button reach nothing that
    // lies beneath the sheet.
    w.hold();
    {
        test::ClickProbe probe(w.shell.window);
        ASSERT_TRUE(probe.ready());
        probe.click(w.shell.find(QStringLiteral("sheetTitle")));
        probe.clickAt(QPoint(100, 800));
        EXPECT_TRUE(w.sheetOpen()) << "a click beside the sheet closed it";
        probe.click(w.shell.find(QStringLiteral("removeProgramToggle")));
        EXPECT_TRUE(w.shell.find(QStringLiteral("removeProgramCheckbox"))->property("checked").toBool());
        probe.click(w.shell.find(QStringLiteral("sheetConfirm")));
        w.shell.settle(200);
        EXPECT_EQ(probe.taps(), 0);
    }
    EXPECT_FALSE(w.sheetOpen());
    EXPECT_TRUE(w.visible("scanningText"));
    w.release();
    w.waitIdle();
    ASSERT_EQ(w.removed.size(), 1);
    EXPECT_EQ(w.removed[0], (std::pair{w.home.file(QStringLiteral("Library/LaunchAgents/com.genieo.engine.plist")), true}));

    // The grave risk: no program, no arguments; confirming hands over false.
    w.shell.settle(300);
    actions = w.shell.findAll(QStringLiteral("riskAction"));
    w.shell.click(actions[0]);
    w.shell.settle(300);
    ASSERT_TRUE(w.sheetOpen());
    EXPECT_EQ(w.evidence(), (QList<std::pair<QString, QString>>{{"特征", "Pirrit 木马"},
                                                                {"启动标签", "未提供"},
                                                                {"启动项", "/Library/LaunchDaemons/com.pirrit.updater.plist"},
                                                                {"程序路径", "未提供"}}));
    EXPECT_EQ(w.text("noRemovableProgram"), QStringLiteral("此特征未授权删除程序本体；本次只移除启动项。"));
    EXPECT_FALSE(w.visible("removeProgramToggle"));
    w.save("security-sheet-no-program");
    // "取消" removes nothing; the sheet comes back unticked.
    w.click("sheetCancel");
    w.shell.settle(200);
    EXPECT_FALSE(w.sheetOpen());
    EXPECT_EQ(w.removed.size(), 1);
    w.shell.click(w.shell.findAll(QStringLiteral("riskAction"))[0]);
    w.shell.settle(300);
    QTest::keyClick(w.shell.window, Qt::Key_Return);  // the default answer
    w.waitIdle();
    ASSERT_EQ(w.removed.size(), 2);
    EXPECT_EQ(w.removed[1], (std::pair{QStringLiteral("/Library/LaunchDaemons/com.pirrit.updater.plist"), false}));
}

TEST(SecurityScreen, DismissedPromptMessageAndTheWarningStrip)
{
    SecurityWindow w;
    w.next.risks = w.risks();
    w.next.unreadableDirectories = {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")};
    ASSERT_TRUE(w.load());
    w.shell.app->go(QStringLiteral("security"));
    w.waitIdle();
    w.shell.settle(300);
    EXPECT_EQ(w.text("scanWarningText"),
              QStringLiteral("3 个扫描位置无法读取，检测结果可能不完整。请确认完整磁盘访问权限后重新检测。"));
    w.save("security-warning");

    // The prompt dismissed: nothing removed, the message in its alert, the list as it was.
    ASSERT_NO_FATAL_FAILURE(w.removeFirstDismissed());
    EXPECT_EQ(w.object("removalAlert")->property("title").toString(), QStringLiteral("处置提示"));
    EXPECT_EQ(w.text("removalAlertMessage"), QStringLiteral("未能移除该启动项。操作可能被取消，或系统权限不足。"));
    EXPECT_EQ(w.shell.findAll(QStringLiteral("riskRow")).size(), 2);
    w.save("security-removal-failed");
    // A click on a row beneath the alert opens no sheet; the alert stays.
    w.shell.click(w.shell.findAll(QStringLiteral("riskAction"))[1]);
    EXPECT_TRUE(w.alertOpen());
    EXPECT_FALSE(w.sheetOpen());
    // Its message, the backdrop and "好" take their clicks for themselves.
    {
        test::ClickProbe probe(w.shell.window);
        ASSERT_TRUE(probe.ready());
        probe.click(w.shell.find(QStringLiteral("removalAlertMessage")));
        probe.clickAt(QPoint(100, 800));
        EXPECT_TRUE(w.alertOpen()) << "a click beside the alert closed it";
        probe.click(w.shell.find(QStringLiteral("removalAlertOK")));
        w.shell.settle(200);
        EXPECT_EQ(probe.taps(), 0);
    }
    EXPECT_FALSE(w.alertOpen());
    EXPECT_EQ(w.vm->removalError(), std::nullopt);
}

TEST(SecurityScreen, EvidenceOnlyEdition)
{
    DistributionCapabilities flags = DistributionCapabilities::direct();
    flags.supportsThreatRemediation = false;
    SecurityWindow w(flags);
    w.next.risks = w.risks();
    ASSERT_TRUE(w.load());
    w.shell.app->go(QStringLiteral("security"));
    w.waitIdle();
    w.shell.settle(300);
    EXPECT_EQ(w.shell.texts(QStringLiteral("riskActionTitle")), (QStringList{"查看证据", "查看证据"}));
    EXPECT_EQ(w.colour(w.shell.find(QStringLiteral("riskAction"))), QColor(QStringLiteral("#2A6FDB")));
    w.shell.click(w.shell.findAll(QStringLiteral("riskAction"))[1]);
    w.shell.settle(300);
    EXPECT_EQ(w.text("sheetTitle"), QStringLiteral("风险证据"));
    EXPECT_EQ(w.text("sheetSubtitle"), QStringLiteral("此版本仅展示授权范围内的命中证据，不会删除文件。"));
    EXPECT_FALSE(w.visible("plistAlwaysRemoved"));
    EXPECT_FALSE(w.visible("sheetConfirm"));
    w.save("security-sheet-evidence-only");
    w.click("sheetClose");
    w.shell.settle(200);
    EXPECT_FALSE(w.sheetOpen());
    EXPECT_TRUE(w.removed.isEmpty());
}

// The edition that scans authorized folders only, before the home folder is authorized: the
// header with the limited subtitle and the prompt, nothing else; its button authorizes the home
// and the scan starts at once, under the scope notice.
TEST(SecurityScreen, AuthorizationPromptThenTheLimitedScan)
{
    DistributionCapabilities flags = DistributionCapabilities::direct();
    flags.requiresAuthorizedScanFolders = true;
    SecurityWindow w(flags);
    w.next.risks = w.risks();
    ASSERT_TRUE(w.load());
    w.shell.app->go(QStringLiteral("security"));
    w.shell.settle(300);
    EXPECT_TRUE(w.vm->needsAuthorization());
    EXPECT_EQ(w.text("headerSubtitle"), QStringLiteral("仅检测已授权用户目录中的已知风险启动项"));
    EXPECT_EQ(w.text("promptTitle"), QStringLiteral("授权后检测已知风险"));
    EXPECT_EQ(w.text("promptMessage"),
              QStringLiteral("请选择用户目录。Harrowlight 只检查授权范围内的已知风险启动项，不会读取其他位置或删除文件。"));
    for (const char* hidden : {"scopeNotice", "emptyState", "riskRow", "scanningState", "scanWarning"})
        EXPECT_FALSE(w.visible(hidden)) << hidden;
    w.save("security-authorize");

    w.click("promptButton");
    w.waitIdle();
    w.shell.settle(300);
    EXPECT_EQ(w.folderPanels, 1);
    EXPECT_FALSE(w.visible("authorizedScanFolderPrompt"));
    ASSERT_TRUE(w.visible("scopeNotice"));
    EXPECT_EQ(w.text("scopeNoticeText"), QStringLiteral("当前仅检测已授权范围；未授权位置不统计，也不代表整台电脑已全面检测。"));
    EXPECT_EQ(w.shell.findAll(QStringLiteral("riskRow")).size(), 2);
    EXPECT_EQ(w.text("headerSubtitle"), QStringLiteral("仅检测已授权用户目录中的已知风险启动项"));
    w.save("security-scope-limited");
}

// A result on screen, then another language: the rows (the threat names in their translated or
// family form, the categories), the warning strip, the evidence sheet and a removal's alert read
// in the new one at once, without a rescan. Checked over all texts drawn in the window, from
// Chinese to German (which has no Chinese character); the same rows are drawn, the alert stays
// up, and the sheet shows the same evidence.
TEST(SecurityScreen, ALanguageSwitchRedrawsTheRowsTheSheetAndTheAlert)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    SecurityWindow w;
    w.next.risks = w.risks();
    w.next.unreadableDirectories = {QStringLiteral("/a"), QStringLiteral("/b")};
    ASSERT_TRUE(w.load());
    w.shell.app->go(QStringLiteral("security"));
    w.waitIdle();
    w.shell.settle(300);
    const auto scanned = w.vm->lastScan();
    ASSERT_TRUE(w.visible("scanWarning"));
    // The switch leaves the same rows, the alert up, and the sheet's evidence the same (the
    // sheet is the view's own and may close with the old views: `reopen` opens it again), with
    // `title` in German.
    auto switchAndCheck = [&](const char* what, const QString& title, const std::function<void()>& reopen) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(test::chineseTexts(w.shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
        const QStringList paths = test::textsTopDown(w.shell.window->contentItem(), QStringLiteral("riskPath"));
        const QStringList evidence = test::textsTopDown(w.shell.window->contentItem(), QStringLiteral("evidenceLabel"));
        const qsizetype names = w.shell.findAll(QStringLiteral("riskName")).size();
        ASSERT_EQ(paths.size(), 2);
        const bool sheet = w.sheetOpen();
        const bool alert = w.alertOpen();
        w.shell.language.set(QStringLiteral("de"));
        w.shell.settle(300);
        const QStringList stale = test::chineseTextsLeft(w.shell.window->contentItem());
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
        EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), QStringLiteral("riskPath"), paths), paths);
        EXPECT_EQ(w.shell.findAll(QStringLiteral("riskName")).size(), names);
        EXPECT_EQ(w.alertOpen(), alert) << "the alert came or went with the language";
        if (sheet && !w.sheetOpen()) {
            ASSERT_NO_FATAL_FAILURE(reopen());
        }
        EXPECT_EQ(w.sheetOpen(), sheet);
        EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), QStringLiteral("evidenceLabel"), evidence),
                  test::inLanguageNow(evidence));
        const QStringList untranslated = test::translationsNotShown(w.shell.window->contentItem(), {title});
        EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(u'|').toStdString();
    };

    // The evidence sheet of each risk open.
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        w.shell.language.set(QStringLiteral("zh-Hans"));
        w.shell.settle(300);
        const auto openSheet = [&] {
            const QList<QQuickItem*> actions = w.shell.findAll(QStringLiteral("riskAction"));
            ASSERT_EQ(actions.size(), 2);
            w.shell.click(actions[row]);
            w.shell.settle(300);
            ASSERT_TRUE(w.sheetOpen());
        };
        ASSERT_NO_FATAL_FAILURE(openSheet());
        switchAndCheck("sheet", QStringLiteral("取消"), openSheet);
        if (w.sheetOpen()) {
            w.click("sheetCancel");
            w.shell.settle(300);
        }
    }

    // A removal the prompt was dismissed for: its alert left up.
    w.shell.language.set(QStringLiteral("zh-Hans"));
    w.shell.settle(300);
    ASSERT_NO_FATAL_FAILURE(w.removeFirstDismissed());
    switchAndCheck("alert", QStringLiteral("处置提示"), [] { FAIL() << "no sheet was open"; });
    EXPECT_TRUE(w.alertOpen());
    EXPECT_EQ(w.vm->lastScan(), scanned) << "the texts came from a rescan";
}
