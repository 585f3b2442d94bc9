// A see-through item over a window's whole content, below its popups, that counts the taps
// reaching it: while an alert or sheet is open, no click on it (its buttons, its card, the dimmed
// backdrop) may reach anything beneath it.
#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace hl::test {

class ClickProbe {
public:
    explicit ClickProbe(QQuickWindow* window) : m_window(window)
    {
        QQmlEngine* engine = qmlEngine(window);
        if (!engine)
            engine = qmlEngine(window->contentItem()->childItems().value(0));
        if (!engine)
            return;
        QQmlComponent component(engine);
        component.setData("import QtQuick\nItem { property int taps: 0\n  TapHandler { onTapped: parent.taps++ } }\n",
                          QUrl(QStringLiteral("qrc:/test/ClickProbe.qml")));
        m_item.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_item)
            return;
        m_item->setParentItem(window->contentItem());
        // Above every screen item, below the popups' overlay.
        m_item->setZ(100000);
        m_item->setSize(window->contentItem()->size());
    }
    ~ClickProbe()
    {
        if (m_item)
            m_item->setParentItem(nullptr);
    }
    bool ready() const { return m_item != nullptr; }
    int taps() const { return m_item ? m_item->property("taps").toInt() : -1; }

    // A click at the centre of `item`.
    void click(QQuickItem* item) const
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        clickAt(centre.toPoint());
    }
    void clickAt(QPoint point) const
    {
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, point);
        QTest::qWait(60);
    }

private:
    QQuickWindow* m_window;
    std::unique_ptr<QQuickItem> m_item;
};

}  // namespace hl::test
