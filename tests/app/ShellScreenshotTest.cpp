// Pictures of the main window's screens (build/screenshots/*.png) with checks of what they show.
#include "ShellViewFixture.h"

#include "core/LogText.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

namespace {
// These pictures need the GL scene graph (shadows are shader effects), which the offscreen
// platform set for all tests does not give here: on a display, draw on it. Runs before main.
const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();
}  // namespace

using hl::test::ShellWindow;

namespace {

QDateTime at(int daysAgo, int hour, int minute)
{
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(hour, minute));
}

void seed(ShellWindow& shell)
{
    using hl::ActivityType;
    using hl::LogText::make;
    shell.clockNow = at(5, 14, 5);
    shell.store->add(ActivityType::Delete, make(QStringLiteral("删除了 %@ 个大文件"), {QStringLiteral("3")}),
                     make(QStringLiteral("释放 %@"), {QStringLiteral("4.2 GB")}), QStringLiteral("部分完成"),
                     {QStringLiteral("~/Downloads/ubuntu-22.04-desktop-amd64.iso"), QStringLiteral("~/Movies/holiday.mov"),
                      QStringLiteral("~/Library/Containers/com.example.VeryLongApplicationName/Data/Library/Caches/"
                                     "com.example.VeryLongApplicationName/fsCachedData/0F3C2B7E-8D1A-4F6B-9E2C")});
    shell.clockNow = at(1, 23, 59);
    shell.store->add(ActivityType::Uninstall, make(QStringLiteral("彻底卸载「%@」"), {QStringLiteral("Sketchbook")}),
                     make(QStringLiteral("释放 %@"), {QStringLiteral("812 MB")}), QStringLiteral("已完成"),
                     {QStringLiteral("/Applications/Sketchbook.app")});
    shell.clockNow = at(0, 9, 30);
    shell.store->add(ActivityType::Clean, QStringLiteral("智能清理"),
                     make(QStringLiteral("释放 %@"), {QStringLiteral("1.3 GB")}), QStringLiteral("已完成"), {});
}

}  // namespace

TEST(ShellScreenshots, OverviewHubLogAndSidebar)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    ShellWindow shell;
    seed(shell);
    ASSERT_TRUE(shell.load());
    shell.app->setLargeFileCount(12);
    shell.app->setDuplicateFileCount(0);
    shell.settle(600);

    // Overview with the fixed disk figures.
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("usedLine"))), QStringLiteral("已用 377 GB / 500 GB"));
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("percentText"))), QStringLiteral("75%"));
    EXPECT_TRUE(shell.save(QStringLiteral("overview")));

    // Sidebar: hover over a row that is not selected, then select another.
    QList<QQuickItem*> rows = shell.findAll(QStringLiteral("navRowBackground"));
    ASSERT_EQ(rows.size(), 8);
    shell.hover(rows.at(2));
    EXPECT_EQ(rows.at(2)->property("color").value<QColor>(), QColor(QStringLiteral("#f6f8fb")));
    EXPECT_TRUE(shell.save(QStringLiteral("sidebar-hover")));

    shell.click(rows.at(5));
    shell.settle(300);
    EXPECT_EQ(shell.app->screenId(), QStringLiteral("advanced"));
    EXPECT_EQ(shell.texts(QStringLiteral("cardTitle")),
              (QStringList{QStringLiteral("安全检测"), QStringLiteral("隐私清理"), QStringLiteral("后台项目管理"),
                           QStringLiteral("专项数据分析"), QStringLiteral("磁盘透视"), QStringLiteral("性能与耗电诊断")}));
    EXPECT_TRUE(shell.save(QStringLiteral("advanced-hub")));

    shell.app->go(QStringLiteral("log"));
    shell.settle(400);
    EXPECT_EQ(shell.log->count(), 3);
    EXPECT_TRUE(shell.save(QStringLiteral("activity-log")));
    // Open the row with three paths (the oldest, last in the list).
    QList<QQuickItem*> mains = shell.findAll(QStringLiteral("logRowMain"));
    ASSERT_EQ(mains.size(), 3);
    shell.click(mains.at(2));
    shell.settle(200);
    EXPECT_EQ(shell.findAll(QStringLiteral("pathLine")).size(), 3);
    EXPECT_TRUE(shell.save(QStringLiteral("activity-log-expanded")));

    // The selection on the sidebar follows the log screen.
    shell.hover(rows.at(0));
    EXPECT_TRUE(shell.save(QStringLiteral("sidebar-selected-log")));

    // A screen whose feature is not in this build: its title in the common frame.
    shell.app->go(QStringLiteral("settings"));
    shell.settle(300);
    EXPECT_EQ(ShellWindow::text(shell.find(QStringLiteral("scaffoldTitle"))), QStringLiteral("设置"));
    EXPECT_TRUE(shell.save(QStringLiteral("settings-placeholder")));
}
