// The drawn controls as QML items: which layers each state shows, sizes, and what a click does.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include "shell/DesignTokens.h"
#include "services/LocalizationManager.h"

namespace {

// Loads one QML gallery window for each test and checks the controls in it through their object
// names. A test looks a control up in the window, goes down to one of its drawn layers, reads
// sizes and state from item properties, and sends clicks through the window as real mouse events.
// Each test builds its own engine, so a click in one cannot change what another sees. The lookup
// gives null when the window did not load or the name is absent, and the layer and click helpers
// dereference what they are given, so a control must exist before they are called.
class Gallery {
public:
    Gallery()
    {
        // The import path has to be set before load(), which resolves the gallery's imports.
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_engine.load(QUrl::fromLocalFile(QStringLiteral(HL_SOURCE_DIR "/tests/shell/ControlsGallery.qml")));
        // A failed load leaves no root objects, so m_window stays null and first() is not called
        // on an empty list.
        if (!m_engine.rootObjects().isEmpty())
            m_window = qobject_cast<QQuickWindow*>(m_engine.rootObjects().first());
    }
    QQuickWindow* window() const { return m_window; }
    QQuickItem* item(const char* name) const
    {
        return m_window ? m_window->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
    static QQuickItem* child(QQuickItem* parent, const char* name)
    {
        return parent->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    void click(QQuickItem* target) const
    {
        // The centre is worked out in the item's own coordinates and then mapped to the scene,
        // which the window's mouse events use. A 52 by 28 switch is hit at its own (26, 14),
        // wherever the gallery places it.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

private:
    QQmlApplicationEngine m_engine;
    // Borrowed: the engine owns the root objects, so the pointer is good only as long as m_engine
    // lives.
    QQuickWindow* m_window = nullptr;
};

}  // namespace

TEST(Controls, CheckboxShowsOneLayerPerState)
{
    Gallery g;
    ASSERT_NE(g.window(), nullptr);
    struct Case {
        const char* name;
        bool outline, tick, bar;
        double opacity;
    };
    // One layer shows in each row, and disabling changes only the opacity, to one half.
    const Case cases[] = {
        {"checkboxUnchecked", true, false, false, 1},
        {"checkboxChecked", false, true, false, 1},
        {"checkboxPartial", false, false, true, 1},
        {"checkboxBoth", false, true, false, 1},  // checked wins over partial
        {"checkboxDisabled", true, false, false, 0.5},
        {"checkboxDisabledChecked", false, true, false, 0.5},
    };
    for (const auto& c : cases) {
        QQuickItem* box = g.item(c.name);
        ASSERT_NE(box, nullptr) << c.name;
        // isVisible() gives the effective visibility, so a layer expected to show also needs its
        // box and every parent to be visible.
        EXPECT_EQ(Gallery::child(box, "outline")->isVisible(), c.outline) << c.name;
        EXPECT_EQ(Gallery::child(box, "tick")->isVisible(), c.tick) << c.name;
        EXPECT_EQ(Gallery::child(box, "bar")->isVisible(), c.bar) << c.name;
        EXPECT_DOUBLE_EQ(box->opacity(), c.opacity) << c.name;
    }
}

TEST(Controls, CheckboxOfSizeTwentyHasAThreePointTickAndATenByTwoPointEightBar)
{
    Gallery g;
    QQuickItem* tick = Gallery::child(g.item("checkboxSmall"), "tick");
    EXPECT_DOUBLE_EQ(tick->property("lineWidth").toDouble(), 3);
    EXPECT_DOUBLE_EQ(tick->property("markSize").toDouble(), 12);
    QQuickItem* bar = Gallery::child(g.item("checkboxSmallPartial"), "bar");
    EXPECT_DOUBLE_EQ(bar->width(), 10);
    // 2.8 has no exact binary form, so the height is compared with a tolerance.
    EXPECT_NEAR(bar->height(), 2.8, 1e-9);
}

TEST(Controls, SwitchSizesAndKnobPositions)
{
    Gallery g;
    QQuickItem* on = g.item("switchOn");
    EXPECT_EQ(on->size(), QSizeF(52, 28));
    EXPECT_DOUBLE_EQ(Gallery::child(on, "knob")->width(), 22);
    // The knob rests 3 from the right edge when on, at x = 27, and 3 from the left edge when off.
    EXPECT_DOUBLE_EQ(Gallery::child(on, "knob")->x(), 52 - 3 - 22);
    EXPECT_DOUBLE_EQ(Gallery::child(g.item("switchOff"), "knob")->x(), 3);
    QQuickItem* compact = g.item("switchCompactOff");
    EXPECT_EQ(compact->size(), QSizeF(38, 20));
    EXPECT_DOUBLE_EQ(Gallery::child(compact, "knob")->width(), 16);
    EXPECT_DOUBLE_EQ(Gallery::child(compact, "knob")->x(), 2);
    // The compact knob fills the height with equal margins: 2 + 16 + 2 = 20.
    EXPECT_DOUBLE_EQ(Gallery::child(compact, "knob")->y(), 2);
    EXPECT_EQ(Gallery::child(g.item("switchOff"), "track")->property("color").value<QColor>(),
              hl::colorFromHex(QStringLiteral("#e4e7eb")));
}

TEST(Controls, SwitchRunsItsActionOnlyWhileInteractiveAndNeverFlipsItself)
{
    Gallery g;
    QQuickItem* demo = g.item("switchDemo");
    ASSERT_TRUE(demo->property("isOn").toBool());
    g.click(demo);
    EXPECT_FALSE(demo->property("isOn").toBool()) << "the caller's action changed the bound value";
    EXPECT_EQ(demo->property("accessibilityLabel").toString(), QString());

    QQuickItem* inert = g.item("switchOnInert");
    EXPECT_DOUBLE_EQ(inert->opacity(), 0.68);
    // Qt Quick delivers no mouse events to a disabled item, so the click below leaves isOn as it
    // was.
    EXPECT_FALSE(inert->isEnabled());
    g.click(inert);
    EXPECT_TRUE(inert->property("isOn").toBool());

    // A switch without an action only reports the click: the value stays.
    QQuickItem* off = g.item("switchOff");
    g.click(off);
    EXPECT_FALSE(off->property("isOn").toBool());
}

TEST(Controls, SizeSortButtonFlipsAndSwapsItsColours)
{
    Gallery g;
    QQuickItem* button = g.item("sortButton");
    EXPECT_EQ(button->size(), QSizeF(25, 24));
    ASSERT_FALSE(button->property("ascending").toBool());
    EXPECT_EQ(button->property("tooltip").toString(), hl::ui(QStringLiteral("按大小从大到小")));
    // The arrow of the current direction takes the brand colour: down while descending, then up
    // after the click, when the down arrow turns muted.
    EXPECT_EQ(Gallery::child(button, "downArrow")->property("color").value<QColor>(), hl::DS::Colors::brand());
    g.click(button);
    EXPECT_TRUE(button->property("ascending").toBool());
    EXPECT_TRUE(g.window()->property("sortAscending").toBool()) << "written back to the caller";
    EXPECT_EQ(button->property("tooltip").toString(), hl::ui(QStringLiteral("按大小从小到大")));
    EXPECT_EQ(Gallery::child(button, "upArrow")->property("color").value<QColor>(), hl::DS::Colors::brand());
    EXPECT_EQ(Gallery::child(button, "downArrow")->property("color").value<QColor>(), hl::DS::Colors::textMuted2());

    QQuickItem* disabled = g.item("sortButtonDisabled");
    EXPECT_DOUBLE_EQ(disabled->opacity(), 0.35);
    g.click(disabled);
    EXPECT_FALSE(disabled->property("ascending").toBool());
}
