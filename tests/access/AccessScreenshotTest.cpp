// Pictures of the onboarding (before and after the settings button) and of the folder
// authorization prompt card (build/screenshots/*.png), with checks of what they show.
#include "AccessViewFixture.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(HarrowlightPlugin)

using hl::test::OnboardingWindow;
using hl::test::PromptWindow;
using hl::test::ShellWindow;

namespace {
// Shadows and gradients need the GL scene graph: on a display, draw on it. Runs before main.
const bool g_onDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QRgb pixelAt(const QImage& picture, const QQuickItem* item, qreal x, qreal y)
{
    return picture.pixel(item->mapToScene(QPointF(x, y)).toPoint());
}

}  // namespace

TEST_F(OnboardingWindow, Pictures)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    ShellWindow shell;
    loadWindow(shell);
    shell.settle(400);
    EXPECT_TRUE(shell.save(QStringLiteral("onboarding"), {QStringLiteral("onboardingHero"), QStringLiteral("onboardingSteps"), QStringLiteral("onboardingPrimaryButton")}));

    QImage picture = shell.grab();
    ASSERT_EQ(picture.devicePixelRatio(), 1.0);
    // The steps card on its light blue, the number discs in the brand colour.
    QQuickItem* steps = shell.find(QStringLiteral("onboardingSteps"));
    ASSERT_NE(steps, nullptr);
    EXPECT_LE(colourDistance(pixelAt(picture, steps, steps->width() - 8, 8), qRgb(0xee, 0xf3, 0xfd)), 2);
    EXPECT_LE(colourDistance(pixelAt(picture, steps, steps->width() / 2, 0), qRgb(0xd4, 0xe2, 0xfb)), 6);
    // The settings button runs from the lighter blue at its left to the brand blue at its right.
    QQuickItem* primary = shell.find(QStringLiteral("onboardingPrimaryButton"));
    ASSERT_NE(primary, nullptr);
    const QRgb left = pixelAt(picture, primary, 4, primary->height() / 2);
    const QRgb right = pixelAt(picture, primary, primary->width() - 4, primary->height() / 2);
    EXPECT_GT(qBlue(left), qBlue(right));
    EXPECT_LE(colourDistance(right, qRgb(0x2A, 0x6F, 0xDB)), 16);
    // The hero casts its brand-coloured shadow below it.
    QQuickItem* hero = shell.find(QStringLiteral("onboardingHero"));
    ASSERT_NE(hero, nullptr);
    const QRgb below = pixelAt(picture, hero, hero->width() / 2, hero->height() + 8);
    EXPECT_LT(qRed(below), 245);
    EXPECT_GT(qBlue(below), qRed(below));

    shell.click(primary);
    shell.settle(300);
    ASSERT_NE(shell.find(QStringLiteral("onboardingRelaunchButton")), nullptr);
    EXPECT_TRUE(shell.save(QStringLiteral("onboarding-relaunch"), {QStringLiteral("onboardingRelaunchButton"), QStringLiteral("onboardingSkipButton")}));
    picture = shell.grab();
    // "重新启动应用" in the brand colour, "稍后再说" in the muted grey: their darkest pixels.
    auto darkest = [&picture](const QQuickItem* item) {
        QRgb best = qRgb(255, 255, 255);
        for (int y = 0; y < int(item->height()); ++y)
            for (int x = 0; x < int(item->width()); ++x) {
                const QRgb p = pixelAt(picture, item, x, y);
                if (qGray(p) < qGray(best))
                    best = p;
            }
        return best;
    };
    EXPECT_LE(colourDistance(darkest(shell.find(QStringLiteral("onboardingRelaunchButton"))), qRgb(0x2A, 0x6F, 0xDB)), 40);
    EXPECT_LE(colourDistance(darkest(shell.find(QStringLiteral("onboardingSkipButton"))), qRgb(0x9a, 0xa1, 0xab)), 40);

    shell.language.set(QStringLiteral("en"));
    shell.settle(300);
    EXPECT_TRUE(shell.save(QStringLiteral("onboarding-en"), {QStringLiteral("onboardingHero"), QStringLiteral("onboardingSteps"), QStringLiteral("onboardingPrimaryButton")}));
}

TEST(AuthorizedScanFolderPromptPicture, Card)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display: run under xvfb-run";
    const hl::test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    PromptWindow prompt;
    ASSERT_TRUE(prompt.load(QStringLiteral("磁盘透视"),
                            QStringLiteral("磁盘透视需要读取你授权的目录。请选择要分析的文件夹，Harrowlight "
                                           "只会读取你选中的位置。")));
    QTest::qWait(300);
    const QImage picture = prompt.window->grabWindow();
    QDir().mkpath(QStringLiteral(HL_SCREENSHOT_DIR));
    EXPECT_TRUE(picture.save(QStringLiteral(HL_SCREENSHOT_DIR "/authorized-folder-prompt.png")));

    QQuickItem* button = prompt.find(QStringLiteral("promptButton"));
    QQuickItem* tile = prompt.find(QStringLiteral("promptSymbolTile"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("选择扫描目录"));
    // The button is brand blue; below it its shadow tints the white.
    EXPECT_LE(colourDistance(pixelAt(picture, button, 5, button->height() / 2), qRgb(0x2A, 0x6F, 0xDB)), 3);
    const QRgb shadow = pixelAt(picture, button, button->width() / 2, button->height() + 4);
    EXPECT_LT(qRed(shadow), 250);
    // The tile is the brand colour at a tenth over white.
    EXPECT_LE(colourDistance(pixelAt(picture, tile, 4, tile->height() / 2), qRgb(0xea, 0xf1, 0xfb)), 3);
}
