// The settings page in the real window over a settings view model with fakes: pictures of its
// states (build/screenshots/settings-*.png), its texts, and clicks on its rows, sheets and alerts.
#include "ShellViewFixture.h"
#include "access/ScanDirectoryAccessCenter.h"
#include "features/settings/SettingsViewModel.h"
#include "platform/UserDefaults.h"
#include "rules/HttpsDownload.h"
#include "rules/UpdaterController.h"
#include "shell/DesignTokens.h"
#include "shell/SymbolTable.h"
#include "QtPrinters.h"
#include "TempTree.h"
#include "TestHome.h"
#include "TextLayout.h"
#include "tests/rules/SigningServer.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Drives the settings page through real clicks, with a SettingsViewModel whose services are
// lambdas over the fields of SettingsWindow. A test changes such a field, clicks an item found by
// its object name, waits for the page to follow, and then checks texts, stored defaults, view
// model state and a saved picture. open() has to succeed before vm or any item is used. The update
// checks add LocalFeedUpdater, which holds each feed request back until the test releases it, so
// the state before the answer can be checked as well as the answer.
Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace hl {
namespace {

// Shadows and the symbol font need a real scene graph: on a display, draw on it.
const bool g_onDisplay = [] {
    // Runs while the program's statics are set up, so the variable is in place before a
    // QGuiApplication created in main reads it. Without DISPLAY the platform is left as it was,
    // and the tests skip themselves.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The value means nothing: the constant is there so that the lambda runs once at start-up.
    return true;
}();

using test::ShellWindow;

// Ignores the request and answers at once with the folders the test put in, so no dialog opens and
// one click can add several folders.
struct TwoFolders : FolderPicker {
    QStringList folders;
    Result pick(const Request&) override { return {true, folders}; }
};

// Answers at once with the path held here. The fixture shares the object with the view model, so a
// test may set the path long after open().
struct SavedTo : SavePicker {
    QString path;
    Result pick(const Request&) override { return {true, path}; }
};

// The service lambdas capture this, so the object must stay where it was built. Members are
// destroyed from the last to the first: shell goes before the defaults, records and flags that the
// lambdas read.
struct SettingsWindow {
    test::TempDir dir;
    // Built from dir.path(), so dir has to be declared above it. Each window gets its own store,
    // where a setting nobody wrote yet reads as an invalid value.
    platform::UserDefaults defaults{dir.path() + QStringLiteral("/defaults.plist")};
    LoginItem::Status status = LoginItem::Status::NotRegistered;
    // While this is true, switching the login item on fails and leaves RequiresApproval. Switching
    // it off works either way.
    bool approvalNeeded = false;
    // The service returns a copy, so a change made here shows only when the view model asks again.
    std::map<QString, RuleUpdateRecord> records;
    // Not owned. It stays null for an edition without scan folders; otherwise set it before open()
    // and keep the centre alive longer than this window.
    ScanDirectoryAccessCenter* folders = nullptr;
    std::shared_ptr<SavedTo> saves = std::make_shared<SavedTo>();
    bool exportWorks = true;
    QStringList copied;
    ShellWindow shell;
    // Null until open() has made the view model.
    SettingsViewModel* vm = nullptr;

    explicit SettingsWindow(DistributionCapabilities capabilities = DistributionCapabilities::direct())
        : shell(capabilities)
    {
    }

    // Puts the fake-backed view model in place first, then opens the window and goes to the
    // settings page. False means there is no view model or no window, so callers stop the test
    // there.
    bool open()
    {
        vm = shell.remake<SettingsViewModel>(ViewModelSlot::settings, [this]() -> QObject* {
            SettingsServices s;
            s.defaults = &defaults;
            // Stands in for the system's login item. The return value says whether the change took
            // hold, and status holds what loginItemStatus reports afterwards: asking for on with
            // approvalNeeded set gives false and RequiresApproval, while without it the same
            // request gives true and Enabled.
            s.setLoginItem = [this](bool on) {
                if (on && approvalNeeded) {
                    status = LoginItem::Status::RequiresApproval;
                    return false;
                }
                status = on ? LoginItem::Status::Enabled : LoginItem::Status::NotRegistered;
                return true;
            };
            s.loginItemStatus = [this] { return status; };
            s.openLoginItemSettings = [] {};
            s.scanDirectoryAccess = [this] { return folders; };
            s.accessDiagnostics = [] { return nullptr; };
            s.savePicker = saves;
            // These numbers come back in the rule popover as v12, v7 and v3.
            s.ruleVersions = [] { return RuleVersions{12, 7, 3}; };
            s.ruleRecords = [this] { return records; };
            // A manual update in which two packs are current and the third fails, which gives the
            // notice about one failed pack. It does not touch records, so the summary and the
            // notice can be tested with different counts.
            s.forceRuleUpdate = [] {
                using R = RuleUpdateResult;
                return RuleUpdateOutcome{{12, 7, 3}, {R::upToDate(12), R::upToDate(7), R::failed(3, QStringLiteral("network"))}};
            };
            // Writes no file. A failed export is reported the way a system call would do it, with
            // false and an errno value.
            s.exportLog = [this](const QString&, int* error, QString*) {
                if (!exportWorks)
                    *error = EACCES;
                return exportWorks;
            };
            s.record = [](DiagnosticLevel, DiagnosticCategory, const QString&, const DiagnosticMetadata&) {};
            s.runtimeConfig = [] {
                RuntimeConfig config = RuntimeConfig::defaults();
                config.supportEmail = QStringLiteral("support@harrowlight.example");
                return config;
            };
            s.helperStatusKey = [] { return QStringLiteral("按需启用"); };
            s.fullDiskAccessGranted = [] { return true; };
            s.systemVersion = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); };
            // Any key but the short version gets 45, so version and build together read "1.2.0
            // (45)".
            s.infoValue = [](const QString& key) -> QVariant {
                return key == QLatin1String("CFBundleShortVersionString") ? QVariant(QStringLiteral("1.2.0"))
                                                                          : QVariant(QStringLiteral("45"));
            };
            // Collects the texts instead of touching the clipboard, which other programs on the
            // display share.
            s.copyText = [this](const QString& text) { copied << text; };
            s.openUrl = [](const QUrl&) { return true; };
            return new SettingsViewModel(std::move(s));
        });
        if (!vm || !shell.open(1040, 760))
            return false;
        shell.app->go(QStringLiteral("settings"));
        shell.settle(400);
        return true;
    }
    // Null when there is no such item, which the tests use to check that a row, sheet or alert is
    // absent.
    QQuickItem* find(const char* name) const { return shell.find(QString::fromUtf8(name)); }
    QString text(const char* name) const { return ShellWindow::text(find(name)); }
    QStringList texts(const char* name) const { return shell.texts(QString::fromUtf8(name)); }
    // Scrolls the page so that `item` is in view, then clicks it.
    void clickInView(QQuickItem* item)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(item);
        QQuickItem* scroller = find("settingsScroller");
        // Without a scroller the flickable is null and mapToItem gives scene coordinates; the item
        // is then clicked where it stands.
        auto* flickable = scroller ? scroller->property("contentItem").value<QQuickItem*>() : nullptr;
        const QPointF at = item->mapToItem(scroller, QPointF(0, 0));
        if (flickable && (at.y() < 0 || at.y() + item->height() > scroller->height())) {
            // at.y() is measured from the visible top, so adding contentY gives the place within
            // the whole page. The item ends up 80 below the top: with contentY 200 and at.y() 900
            // the page moves to 1020. Near the page's start the sum can be negative, as with 100 -
            // 60 - 80 = -40, and is held at 0.
            QVariant contentY = flickable->property("contentY");
            if (contentY.isValid())
                flickable->setProperty("contentY", std::max(0.0, contentY.toDouble() + at.y() - 80));
            // The scroll needs time to take effect before the click is aimed at the item.
            shell.settle(100);
        }
        shell.click(item);
        shell.settle(150);
    }
    bool save(const char* name) { return shell.save(QStringLiteral("settings-") + QString::fromUtf8(name)); }
};

// The popover lies inside the window, to the leading side of the info button, and its arrow
// points at the button's middle from the popover's trailing edge.
void expectArrowAtTheInfoButton(SettingsWindow& w)
{
    // The popover must already be open, or the arrow and title are null and the check stops at the
    // ASSERT.
    QQuickItem* button = w.find("ruleInfoButton");
    QQuickItem* arrow = w.find("ruleDetailsArrow");
    QQuickItem* title = w.find("ruleDetailsTitle");
    ASSERT_TRUE(button && arrow && title);
    // The rectangles are all brought into scene coordinates, because the button and the popover's
    // parts have different parents.
    const QRectF b(button->mapToScene(QPointF(0, 0)), button->size());
    const QRectF a(arrow->mapToScene(QPointF(0, 0)), arrow->size());
    EXPECT_NEAR(a.center().y(), b.center().y(), 1.0);
    EXPECT_LE(a.right(), b.left());
    // Together with the line above, this allows a gap of 0 to 6: for a button starting at 700 the
    // arrow must end between 694 and 700.
    EXPECT_GE(a.right(), b.left() - 6);
    auto* card = title->parentItem() ? title->parentItem()->parentItem() : nullptr;  // the popup's own item
    ASSERT_TRUE(card);
    const QRectF c(card->mapToScene(QPointF(0, 0)), card->size());
    EXPECT_GE(c.top(), 0);
    EXPECT_LE(c.bottom(), w.shell.window->height());
    // The arrow may start from 2 inside the card's edge up to the edge itself, so no gap shows
    // between them. For a card ending at 690 that is 688 to 690.
    EXPECT_NEAR(a.left(), c.right() - 1, 1.0);
}

// The page draws a symbol as a character of the symbol font, so the names are turned into those
// characters, in order, to compare with the texts found.
QStringList glyphs(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* name : names)
        out << SymbolTable::glyph(QString::fromLatin1(name));
    return out;
}

// Only answers the question. GTEST_SKIP returns from the function it stands in, so each test has
// to call it in its own body.
bool skipWithoutDisplay()
{
    return qEnvironmentVariableIsEmpty("DISPLAY");
}

// The steps share one window and build on each other. The switch to English comes last because the
// texts before it are checked in Chinese.
TEST(SettingsScreen, ThisBuildsPageItsSwitchesAndItsLanguage)
{
    if (skipWithoutDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    SettingsWindow w;
    ASSERT_TRUE(w.open());
    EXPECT_EQ(w.text("settingsTitle"), QStringLiteral("设置"));
    EXPECT_EQ(w.texts("settingsGroupLabel"),
              (QStringList{"通用", "权限与诊断", "重复文件", "关于"}));
    // Headings: the size of every other 11.5 text, spaced 0.4 wider.
    const QFont heading = w.find("settingsGroupLabel")->property("font").value<QFont>();
    EXPECT_NEAR(heading.letterSpacing(), 0.4, 1.0 / 64);  // kept in 64ths of a pixel
    EXPECT_EQ(heading.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(heading.pointSizeF(), interfaceFont(11.5, QFont::DemiBold).pointSizeF());
    EXPECT_EQ(heading.weight(), QFont::DemiBold);
    // This edition: no scan folders.
    EXPECT_FALSE(w.find("scanFolderSection"));
    EXPECT_EQ(w.text("languageName"), QStringLiteral("简体中文"));
    EXPECT_EQ(w.text("accessStatusText"), QStringLiteral("尚未扫描"));
    EXPECT_EQ(w.text("ruleSummaryText"), QStringLiteral("尚未检查"));
    EXPECT_EQ(w.text("ruleUpdateButtonTitle"), QStringLiteral("点击更新"));
    EXPECT_TRUE(w.save("page"));

    // The tray icon switch writes the stored setting.
    w.clickInView(w.find("menuBarIconSwitch"));
    // Read from the store and not from the switch: an unwritten setting would be an invalid value,
    // not false, so this shows that the click was saved.
    EXPECT_EQ(w.defaults.value(QStringLiteral("menuBarIcon")), QVariant(false));
    w.clickInView(w.find("menuBarIconSwitch"));
    EXPECT_EQ(w.defaults.value(QStringLiteral("menuBarIcon")), QVariant(true));

    // Launch at login, the system asking for approval: the switch goes back, the alert asks.
    w.approvalNeeded = true;
    w.clickInView(w.find("launchAtLoginSwitch"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("loginItemAlertMessage") != nullptr; }, 2000));
    EXPECT_EQ(w.text("loginItemAlertMessage"), QStringLiteral("请在系统设置中允许 Harrowlight 后台活动，然后返回此页面。"));
    // The fake returned false, so the switch must read off even though the system's status is now
    // RequiresApproval.
    EXPECT_FALSE(w.vm->launchAtLogin());
    w.shell.settle(300);
    EXPECT_TRUE(w.save("login-approval-alert"));
    // A click on a row beneath the open alert does nothing.
    w.shell.click(w.find("menuBarIconSwitch"));
    // Had the click gone through, the setting would have flipped to false.
    EXPECT_EQ(w.defaults.value(QStringLiteral("menuBarIcon")), QVariant(true));
    EXPECT_TRUE(w.find("loginItemAlertMessage"));
    w.shell.click(w.find("loginItemCancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.find("loginItemAlertMessage"); }, 2000));
    EXPECT_FALSE(w.vm->showLoginItemApproval());

    // Approved: on, and remembered.
    w.approvalNeeded = false;
    w.clickInView(w.find("launchAtLoginSwitch"));
    EXPECT_EQ(w.status, LoginItem::Status::Enabled);
    EXPECT_TRUE(w.defaults.boolValue(QStringLiteral("didChooseLoginItem")));

    // English: the page is made anew in English and the choice is stored.
    w.clickInView(w.find("languageButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("languageItem_en") != nullptr; }, 2000));
    w.shell.settle(200);
    EXPECT_TRUE(w.save("language-menu"));
    w.shell.click(w.find("languageItem_en"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.text("settingsTitle") == QLatin1String("Settings"); }, 3000));
    w.shell.settle(300);
    EXPECT_EQ(LocalizationManager::shared().code(), QStringLiteral("en"));
    // The language goes to the standard defaults, not to the window's own store in the temporary
    // folder.
    EXPECT_EQ(platform::UserDefaults::standard().value(QStringLiteral("appLanguage")), QVariant(QStringLiteral("en")));
    // value(0) gives an empty string for an empty list, so a missing heading fails the comparison
    // and does not crash the test.
    EXPECT_EQ(w.texts("settingsGroupLabel").value(0), QStringLiteral("General"));
    EXPECT_EQ(w.text("languageName"), QStringLiteral("English"));
    EXPECT_TRUE(w.save("page-english"));
}

// Differs from the edition in the first test by one capability, which is enough to bring up the
// folder section.
TEST(SettingsScreen, ScanFolderRowsWhenTheEditionNeedsThem)
{
    if (skipWithoutDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::TestHome home;
    DistributionCapabilities capabilities = DistributionCapabilities::direct();
    capabilities.requiresAuthorizedScanFolders = true;
    auto picker = std::make_unique<TwoFolders>();
    // Filled before the move below, after which picker no longer points to the object. The folders
    // are really created, under the test's home.
    picker->folders = {home.mkdir(QStringLiteral("Documents")), home.mkdir(QStringLiteral("Downloads/Very long folder name that goes on"))};
    ScanDirectoryAccessCenter center(std::move(picker));
    // Starts from an empty list, whatever the centre holds when it is built. The loop walks a copy
    // because remove() changes the list.
    for (const AuthorizedScanFolder& folder : QList<AuthorizedScanFolder>(center.folders()))
        center.remove(folder);
    // Declared after the centre and so destroyed before it, since the window keeps a plain pointer
    // to it.
    SettingsWindow w(capabilities);
    w.folders = &center;
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.find("scanFolderSection"));
    EXPECT_TRUE(w.find("noAuthorizedFolderRow"));
    EXPECT_FALSE(w.find("authorizedFolderRow"));
    EXPECT_TRUE(w.save("scan-folders-none"));

    w.clickInView(w.find("addScanFolderRow"));
    // One click brings two rows, because the picker answers with both folders at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.shell.findAll(QStringLiteral("authorizedFolderRow")).size() == 2; }, 2000));
    EXPECT_FALSE(w.find("noAuthorizedFolderRow"));
    // A row shows only the last part of the path: the second folder lies in Downloads, but that is
    // not in its name.
    EXPECT_EQ(w.texts("folderRowName").mid(0, 2), (QStringList{"Documents", "Very long folder name that goes on"}));
    w.shell.settle(200);
    EXPECT_TRUE(w.save("scan-folders-two"));

    // Removing both leaves the empty row and the add row.
    w.clickInView(w.find("folderRowRemove"));
    // Looked up again on purpose: the first row is gone by now, and find() gives the one that is
    // left.
    w.clickInView(w.find("folderRowRemove"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("noAuthorizedFolderRow") != nullptr; }, 2000));
    EXPECT_EQ(center.folderCount(), 0);
}

// One window goes through the popover, the update notice and both sheets. Each must be closed
// before the next step clicks on the page.
TEST(SettingsScreen, RulePopoverSheetsAndNoticeAlerts)
{
    if (skipWithoutDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    SettingsWindow w;
    ASSERT_TRUE(w.open());

    // The popover with no records.
    w.clickInView(w.find("ruleInfoButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("ruleDetailsTitle") != nullptr; }, 2000));
    w.shell.settle(300);
    EXPECT_EQ(w.texts("rulePackStatus"), (QStringList{"尚未检查", "尚未检查", "尚未检查"}));
    EXPECT_EQ(w.texts("rulePackTime"), (QStringList{"尚无更新时间", "尚无更新时间", "尚无更新时间"}));
    // The packs come in the order junk, threat, vendor, and their versions are known even without
    // a record.
    EXPECT_EQ(w.texts("rulePackVersion"), (QStringList{"v12", "v7", "v3"}));
    EXPECT_TRUE(w.texts("rulePackChecked").isEmpty());
    EXPECT_EQ(w.texts("rulePackSymbol"), glyphs({"clock", "clock", "clock"}));
    expectArrowAtTheInfoButton(w);
    EXPECT_TRUE(w.save("rules-popover-none"));
    // A press beside it closes it and reaches nothing beneath.
    w.shell.click(w.find("menuBarIconSwitch"));
    // Nothing in this window has written the setting yet, so a single click reaching the switch
    // would leave a value here.
    EXPECT_FALSE(w.defaults.value(QStringLiteral("menuBarIcon")).isValid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->showRuleDetails(); }, 2000));

    // Two failed records: the page is made anew (as each showing does) and reads them.
    const QDateTime checked(QDate(2026, 12, 15), QTime(9, 30));
    // A failed pack has its error text and no second date. The version stays that of ruleVersions,
    // as a failed check keeps the current pack.
    w.records[QStringLiteral("junk")] = {checked, checked, 12, QStringLiteral("upToDate"), std::nullopt};
    w.records[QStringLiteral("threat")] = {checked, std::nullopt, 7, QStringLiteral("failed"), QStringLiteral("network")};
    w.records[QStringLiteral("vendor")] = {checked, std::nullopt, 3, QStringLiteral("failed"), QStringLiteral("network")};
    w.shell.app->go(QStringLiteral("overview"));
    w.shell.settle(200);
    w.shell.app->go(QStringLiteral("settings"));
    w.shell.settle(400);
    EXPECT_EQ(w.text("ruleSummaryText"), QStringLiteral("2 项检查失败"));
    w.clickInView(w.find("ruleInfoButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("ruleDetailsTitle") != nullptr; }, 2000));
    w.shell.settle(300);
    EXPECT_EQ(w.texts("rulePackStatus"), (QStringList{"已是最新", "检查失败，已保留当前版本", "检查失败，已保留当前版本"}));
    EXPECT_EQ(w.texts("rulePackChecked").size(), 3);
    EXPECT_EQ(w.texts("rulePackSymbol"),
              glyphs({"checkmark.circle.fill", "exclamationmark.circle.fill", "exclamationmark.circle.fill"}));
    // The row is the page's last, near the window's bottom: the popover moves up, its arrow does not.
    expectArrowAtTheInfoButton(w);
    EXPECT_TRUE(w.save("rules-popover-two-failed"));
    // Keys need the active window, which other windows on a shared display may hold: a press
    // beside the popover (the window's bottom left corner) closes it.
    QTest::mouseClick(w.shell.window, Qt::LeftButton, Qt::NoModifier, QPoint(20, w.shell.window->height() - 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->showRuleDetails(); }, 2000));

    // A manual update: its notice in the "规则更新" alert, gone for good once dismissed.
    w.clickInView(w.find("ruleUpdateButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("ruleUpdateAlertMessage") != nullptr; }, 5000));
    w.shell.settle(300);
    // The count comes from the outcome of forceRuleUpdate, where one pack fails, and not from the
    // records, where two did.
    EXPECT_EQ(w.text("ruleUpdateAlertMessage"), QStringLiteral("1 个规则库更新失败，已保留当前安全版本。"));
    EXPECT_TRUE(w.save("rules-alert"));
    w.shell.click(w.find("ruleUpdateAlertOk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.find("ruleUpdateAlertMessage"); }, 2000));
    EXPECT_FALSE(w.vm->hasRuleUpdateNotice());

    // The device information sheet: ten rows, the copy button's done state.
    w.clickInView(w.find("deviceInfoLinkRow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("deviceInfoLabel") != nullptr; }, 2000));
    w.shell.settle(300);
    EXPECT_EQ(w.texts("deviceInfoLabel").size(), 10);
    EXPECT_EQ(w.texts("deviceInfoValue").value(0), QStringLiteral("1.2.0 (45)"));
    EXPECT_TRUE(w.save("device-info-sheet"));
    // The page and the sheet in the other languages: labels wrapped between words, the access
    // row's subtitle whole. The new tree of each language closes the sheet: opened again.
    const QStringList pageFaults =
        test::picturesInLanguages(w.shell.window, QStringLiteral("settings-page"), test::reviewedLanguages());
    EXPECT_TRUE(pageFaults.isEmpty()) << pageFaults.join(u'\n').toStdString();
    const QStringList sheetFaults = test::picturesInLanguages(
        [&w]() -> QQuickWindow* {
            // The link row is looked up on each call, because the item of the previous language
            // went away with its tree.
            w.shell.settle(300);
            w.clickInView(w.find("deviceInfoLinkRow"));
            // Null tells the caller that there is no sheet to picture.
            if (!QTest::qWaitFor([&] { return w.find("deviceInfoLabel") != nullptr; }, 2000))
                return nullptr;
            w.shell.settle(300);
            return w.shell.window;
        },
        QStringLiteral("settings-device-info-sheet"), test::reviewedLanguages());
    EXPECT_TRUE(sheetFaults.isEmpty()) << sheetFaults.join(u'\n').toStdString();
    // The steps below need the sheet open and the texts in Chinese, so the pictures above have to
    // end in that state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("copyDeviceInfoButton") != nullptr; }, 2000));
    w.shell.click(w.find("copyDeviceInfoButton"));
    EXPECT_EQ(w.copied.size(), 1);
    // Ten rows joined by nine line breaks, with none after the last.
    EXPECT_EQ(w.copied.value(0).count(u'\n'), 9);
    EXPECT_TRUE(w.vm->deviceInfoCopied());

    // Export from the sheet: a failure, in the "诊断日志" alert above the sheet.
    w.exportWorks = false;
    // The view model holds the same picker object, so the path set now is the one it gets when the
    // export asks for a place.
    w.saves->path = w.dir.path() + QStringLiteral("/exported.log");
    w.shell.click(w.find("exportLogButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("diagnosticLogAlertMessage") != nullptr; }, 5000));
    w.shell.settle(300);
    EXPECT_EQ(w.text("diagnosticLogAlertMessage"), QStringLiteral("诊断日志导出失败，请稍后重试。"));
    EXPECT_TRUE(w.save("diagnostic-log-alert"));
    // The alert has to go before the sheet's close button can be clicked, as it lies over the
    // sheet.
    w.shell.click(w.find("diagnosticLogAlertOk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.find("diagnosticLogAlertMessage"); }, 2000));
    w.shell.click(w.find("deviceInfoClose"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm->showDeviceInfo(); }, 2000));

    // The contact sheet.
    w.clickInView(w.find("contactSupportLinkRow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.find("supportEmailText") != nullptr; }, 2000));
    w.shell.settle(300);
    // The address comes from the fake runtime configuration, not from the built-in defaults.
    EXPECT_EQ(w.text("supportEmailText"), QStringLiteral("support@harrowlight.example"));
    EXPECT_TRUE(w.save("contact-sheet"));
    w.shell.click(w.find("copyContactInfoButton"));
    EXPECT_TRUE(w.vm->contactInfoCopied());
}

// An update feed with one item, as the feed server publishes it.
QByteArray updateFeed(const QString& build, const QString& display, const QString& page)
{
    // The three values go in with one arg() call, so a "%2" inside one of them is not replaced in
    // turn. They are not escaped and must contain no "&" or "<".
    return QStringLiteral("<?xml version=\"1.0\"?><rss xmlns:u=\"urn:x\"><channel><item><title>Harrowlight</title>"
                          "<u:version>%1</u:version><u:shortVersionString>%2</u:shortVersionString><link>%3</link>"
                          "</item></channel></rss>")
        .arg(build, display, page)
        .toUtf8();
}

// The updater of the page reads its feed from a local HTTPS server (the test CA trusted), the
// way the program reads it: HTTPS only, capped. Each fetch waits for `fetchNext()`, so the
// check's progress can be seen before its answer.
struct LocalFeedUpdater {
    // Not owned: the server has to outlive this object.
    test::LocalHttpsServer& server;
    // Used in place of the address the updater asks for. It is read when the updater requests the
    // feed, so set it before the click that starts a check.
    QUrl feedUrl;
    // Holds the one request that waits. It is empty when nothing was asked for or when fetchNext()
    // has already run it.
    std::function<void()> pendingFetch;
    // The pages the updater wanted to open, in order; no browser starts.
    QList<QUrl> opened;
    // Declared last so that it is destroyed first, while the fields its lambdas use are still
    // there.
    std::unique_ptr<UpdaterController> updater;

    LocalFeedUpdater(test::LocalHttpsServer& server, platform::UserDefaults& defaults)
        : server(server)
    {
        UpdaterController::Environment e;
        e.defaults = &defaults;
        // The build the feeds are measured against: 45 in a feed is current, 46 is newer.
        e.installedBuild = [] { return QStringLiteral("45"); };
        // One hour, far longer than a test runs, so no automatic check can take the place of the
        // user's.
        e.automaticStartDelayMs = 3'600'000;  // only the user's checks
        e.openURL = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        e.loadFeed = [this](const QUrl&, std::function<void(std::optional<QByteArray>)> done) {
            const QUrl url = feedUrl;
            // Written with this-> because the constructor's parameter of the same name hides the
            // member, and the lambda captures only this.
            const QSslConfiguration trust = this->server.trustingConfiguration();
            // updater is set only once its constructor has returned. The feed is asked for later,
            // by a click, so the pointer is valid by then.
            QPointer<QObject> context(updater.get());
            // Only stores the work. Everything it needs is captured by value, because it runs
            // later and on another thread.
            pendingFetch = [url, trust, done, context] {
                (void)QtConcurrent::run([url, trust, done, context] {
                    // Created inside the task because a network manager must be used on the thread
                    // it lives on. The download runs here so that it does not hold up the window.
                    QNetworkAccessManager network;
                    const auto response = HttpsDownload::get(network, url, 10'000, UpdateFeed::byteLimit, trust);
                    // Stays empty for every outcome but Ok. A page that arrives but is no feed is
                    // still a body, and so leads to a different message than an unreachable
                    // server.
                    std::optional<QByteArray> body;
                    if (response.kind == HttpsDownload::Response::Kind::Ok)
                        body = response.body;
                    // The queued call brings the answer back to the updater's thread. It arrives
                    // only while that thread handles events, as it does inside qWaitFor.
                    if (context)
                        QMetaObject::invokeMethod(context, [done, body] { done(body); }, Qt::QueuedConnection);
                });
            };
        };
        updater = std::make_unique<UpdaterController>(std::move(e));
    }
    void fetchNext()
    {
        // Calling an empty std::function would throw, so a missing request is reported as a plain
        // test failure.
        if (!pendingFetch) {
            ADD_FAILURE() << "no feed is being waited for";
            return;
        }
        // The field is emptied before the call, so each request is answered once and a filled
        // field later on means a new request.
        std::exchange(pendingFetch, {})();
    }
};

// The settings page made anew with the feed's updater, which the root view hands to each page
// it makes.
void openWithUpdater(SettingsWindow& w, LocalFeedUpdater& feed)
{
    ASSERT_TRUE(w.open());
    // The window exists only after open(), and the page shown by then was made without the
    // updater. Going to the overview and back makes one that has it.
    w.shell.window->setProperty("updater", QVariant::fromValue<QObject*>(feed.updater.get()));
    w.shell.app->go(QStringLiteral("overview"));
    w.shell.settle(200);
    w.shell.app->go(QStringLiteral("settings"));
    w.shell.settle(400);
}

// Runs the possible answers one after another in one window. Each alert must be dismissed before
// the next check, because the row lies beneath it.
TEST(SettingsScreen, UpdateCheckShowsItsProgressThenOneAnswer)
{
    if (skipWithoutDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::LocalHttpsServer server;
    ASSERT_TRUE(server.isRunning());
    const QString page = QStringLiteral("https://downloads.example.com/harrowlight/1.3.0");
    server.put(QStringLiteral("current.xml"), updateFeed(QStringLiteral("45"), QStringLiteral("1.2.0"), page));
    server.put(QStringLiteral("newer.xml"), updateFeed(QStringLiteral("46"), QStringLiteral("1.3.0"), page));
    // The paragraph and the line break are never closed, so this is not well-formed XML.
    server.put(QStringLiteral("portal.xml"), "<html><body><p>Sign in to the network<br></body></html>");
    QUrl closedPort;
    {
        // Listening makes the system pick a free port. The probe closes at the end of the block,
        // so the connection is then refused; the number has to be read before that.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = QUrl(QStringLiteral("https://127.0.0.1:%1/appcast.xml").arg(probe.serverPort()));
    }

    SettingsWindow w;
    // Declared after the window because it uses the window's defaults, and so is destroyed before
    // them.
    LocalFeedUpdater feed(server, w.defaults);
    ASSERT_NO_FATAL_FAILURE(openWithUpdater(w, feed));
    ASSERT_EQ(w.vm->updaterObject(), feed.updater.get());
    // Kept for all the checks below, which is possible because the page is not made anew during
    // this test.
    QQuickItem* row = w.find("currentVersionRow");
    ASSERT_TRUE(row);

    const auto alertOpen = [&] { return w.find("updateCheckMessage") != nullptr; };
    // One click on the row: the progress alert while the feed is read, then its answer.
    const auto checkAgainst = [&](const QUrl& url, const char* progressShot) {
        feed.feedUrl = url;
        w.clickInView(row);
        ASSERT_TRUE(QTest::qWaitFor(alertOpen, 2000));
        // The updater has asked for the feed and is now held, so the alert cannot move on while
        // its progress is checked.
        ASSERT_TRUE(bool(feed.pendingFetch));
        EXPECT_EQ(w.text("updateCheckMessage"), QStringLiteral("正在读取更新信息…"));
        EXPECT_TRUE(w.find("alertSpinner"));
        EXPECT_EQ(w.text("updateCheckPrimaryTitle"), QStringLiteral("取消"));
        if (progressShot) {
            w.shell.settle(300);
            EXPECT_TRUE(w.save(progressShot));
        }
        // The spy must exist before the fetch is released, or the signal could come too early to
        // be counted.
        QSignalSpy answered(feed.updater.get(), &UpdaterController::userCheckFinished);
        feed.fetchNext();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 1; }, 15000));
        w.shell.settle(300);
        EXPECT_FALSE(w.find("alertSpinner"));
    };
    const auto dismiss = [&] {
        w.shell.click(w.find("updateCheckPrimary"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alertOpen(); }, 2000));
        // An empty state means that no check is being shown.
        EXPECT_EQ(w.vm->updateCheckState(), QString());
    };

    // Nothing answers at the feed's address.
    checkAgainst(closedPort, "update-checking");
    EXPECT_EQ(w.text("updateCheckMessage"), QStringLiteral("无法连接更新服务器，请检查网络连接后重试。"));
    EXPECT_EQ(w.text("updateCheckPrimaryTitle"), QStringLiteral("好"));
    // The second button belongs only to an answer that offers a download.
    EXPECT_FALSE(w.find("updateCheckLater"));
    EXPECT_TRUE(w.save("update-unreachable"));
    dismiss();

    // A captive portal's page instead of the feed.
    checkAgainst(server.url(QStringLiteral("/portal.xml")), nullptr);
    EXPECT_EQ(w.text("updateCheckMessage"), QStringLiteral("更新服务器返回的内容无法识别，请稍后重试。"));
    EXPECT_TRUE(w.save("update-unreadable"));
    dismiss();

    // The feed's newest build is the installed one.
    checkAgainst(server.url(QStringLiteral("/current.xml")), nullptr);
    EXPECT_EQ(w.text("updateCheckMessage"), QStringLiteral("Harrowlight 1.2.0 (45) 已是最新版本。"));
    EXPECT_EQ(w.text("updateCheckPrimaryTitle"), QStringLiteral("好"));
    EXPECT_TRUE(w.save("update-current"));
    dismiss();
    // None of the three answers so far may open a page.
    EXPECT_TRUE(feed.opened.isEmpty());

    // Cancelled while the feed is read: its answer shows nothing.
    feed.feedUrl = server.url(QStringLiteral("/current.xml"));
    // Done by hand because checkAgainst would wait for the answer before anything could be
    // cancelled. While the feed is read, the primary button is the cancel button.
    w.clickInView(row);
    ASSERT_TRUE(QTest::qWaitFor(alertOpen, 2000));
    w.shell.click(w.find("updateCheckPrimary"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertOpen(); }, 2000));
    {
        // The updater still finishes a cancelled check. Waiting for that signal matters: before
        // it, a missing alert would prove nothing.
        QSignalSpy answered(feed.updater.get(), &UpdaterController::userCheckFinished);
        feed.fetchNext();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 1; }, 15000));
    }
    w.shell.settle(200);
    EXPECT_FALSE(alertOpen());

    // A newer build: its version, and the button that opens its download page.
    checkAgainst(server.url(QStringLiteral("/newer.xml")), nullptr);
    EXPECT_EQ(w.text("updateCheckMessage"),
              QStringLiteral("Harrowlight 1.3.0 (46) 已可下载，当前版本为 1.2.0 (45)。下载页面将在浏览器中打开。"));
    EXPECT_EQ(w.text("updateCheckPrimaryTitle"), QStringLiteral("前往下载"));
    EXPECT_EQ(w.text("updateCheckLaterTitle"), QStringLiteral("稍后再说"));
    EXPECT_TRUE(w.save("update-available"));
    w.shell.click(w.find("updateCheckPrimary"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertOpen(); }, 2000));
    // Exactly one page, and it is the link from the feed.
    EXPECT_EQ(feed.opened, QList<QUrl>{QUrl(page)});
    // The row shows the update; the user asked, so no badge is raised for it.
    EXPECT_TRUE(w.texts("settingsRowValue").contains(QStringLiteral("1.2.0 (45) → 1.3.0 (46)")));
    EXPECT_FALSE(w.find("updateBadge"));

    // "稍后再说" closes it and opens nothing.
    checkAgainst(server.url(QStringLiteral("/newer.xml")), nullptr);
    w.shell.click(w.find("updateCheckLater"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertOpen(); }, 2000));
    // Still the one page from the check before.
    EXPECT_EQ(feed.opened.size(), 1);
}

// The page with what it reports (the rule packs checked, one failed; the access row; the about
// rows with a newer build found), then German: nothing drawn stays Chinese, and the same rows
// report the same.
TEST(SettingsScreen, ALanguageSwitchRedrawsTheStatusAndAboutRows)
{
    if (skipWithoutDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";
    test::LocalHttpsServer server;
    ASSERT_TRUE(server.isRunning());
    server.put(QStringLiteral("newer.xml"),
               updateFeed(QStringLiteral("46"), QStringLiteral("1.3.0"), QStringLiteral("https://downloads.example.com/harrowlight/1.3.0")));
    SettingsWindow w;
    const QDateTime checked(QDate(2026, 12, 15), QTime(9, 30));
    // Filled before the page is opened, since it reads the records when it is made. Only threat
    // failed, hence the count of one below.
    w.records[QStringLiteral("junk")] = {checked, checked, 12, QStringLiteral("upToDate"), std::nullopt};
    w.records[QStringLiteral("threat")] = {checked, std::nullopt, 7, QStringLiteral("failed"), QStringLiteral("network")};
    w.records[QStringLiteral("vendor")] = {checked, checked, 3, QStringLiteral("upToDate"), std::nullopt};
    LocalFeedUpdater feed(server, w.defaults);
    ASSERT_NO_FATAL_FAILURE(openWithUpdater(w, feed));
    feed.feedUrl = server.url(QStringLiteral("/newer.xml"));
    w.clickInView(w.find("currentVersionRow"));
    // The click alone does not promise that the request is already there, and fetchNext() fails
    // the test without one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(feed.pendingFetch); }, 2000));
    {
        QSignalSpy answered(feed.updater.get(), &UpdaterController::userCheckFinished);
        feed.fetchNext();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 1; }, 15000));
    }
    w.shell.settle(300);
    // Closing the alert this way opens no page and keeps the found build in the row, which the
    // next checks need.
    w.shell.click(w.find("updateCheckLater"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.find("updateCheckMessage"); }, 2000));
    w.shell.settle(200);
    ASSERT_TRUE(w.texts("settingsRowValue").contains(QStringLiteral("1.2.0 (45) → 1.3.0 (46)")));
    EXPECT_EQ(w.text("ruleSummaryText"), QStringLiteral("1 项检查失败"));
    // Guards the check after the switch: if this search could find no Chinese at all, finding none
    // later would mean nothing.
    EXPECT_FALSE(test::chineseTexts(w.shell.window->contentItem()).isEmpty()) << "nothing drawn in Chinese to begin with";
    // For these two kinds of text the order and wording are compared; for the row values only
    // their number and the version text are.
    const QStringList rowNames{QStringLiteral("settingsGroupLabel"), QStringLiteral("settingsRowTitle")};
    QList<QStringList> rows;
    for (const QString& name : rowNames)
        rows << test::textsTopDown(w.shell.window->contentItem(), name);
    // The row titles. With an empty list the comparison after the switch would pass without
    // checking anything.
    ASSERT_FALSE(rows[1].isEmpty());
    const qsizetype values = w.texts("settingsRowValue").size();

    // Set directly and not through the page's menu, which the first test covers.
    w.shell.language.set(QStringLiteral("de"));
    w.shell.settle(400);
    const QStringList stale = test::chineseTextsLeft(w.shell.window->contentItem());
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'|').toStdString();
    // The same sections and rows, in German.
    for (qsizetype i = 0; i < rowNames.size(); ++i)
        EXPECT_EQ(test::textsAfterSwitch(w.shell.window->contentItem(), rowNames[i], rows[i]), test::inLanguageNow(rows[i]))
            << rowNames[i].toStdString();
    EXPECT_EQ(w.texts("settingsRowValue").size(), values);
    // The version text has no words in it, so it must be the same in German.
    EXPECT_TRUE(w.texts("settingsRowValue").contains(QStringLiteral("1.2.0 (45) → 1.3.0 (46)")));
    // The Chinese text is the key of the translation and "1" fills its placeholder, so the
    // expected text follows the translation table and the count must still be one.
    EXPECT_EQ(w.text("ruleSummaryText"), LocalizationManager::shared().format(QStringLiteral("%lld 项检查失败"), {QStringLiteral("1")}));
}

}  // namespace
}  // namespace hl
