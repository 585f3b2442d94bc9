// Waiting for a window to show what it has been told, instead of a fixed time: positioners and
// views lay out, and animations step, only when the window makes a frame, and on a busy machine
// a fixed wait can pass without one. And keeping the display's own pointer off the windows a test
// moves its made-up pointer over.
#pragma once

#include <QColor>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QScreen>
#include <QString>
#include <QTest>

#include <vector>

namespace hl::test {

// Asks `window` for a frame and waits until one has been polished (what changed before the call
// is laid out). False when the window is not on screen, or no frame came within `timeoutMs`.
inline bool framePolished(QQuickWindow* window, int timeoutMs = 5000)
{
    if (!window || !window->isExposed())
        return false;
    bool polished = false;
    // Emitted on this thread, after the frame's polish and before its sync, in every render loop.
    const QMetaObject::Connection connection =
        QObject::connect(window, &QQuickWindow::afterAnimating, window, [&polished] { polished = true; });
    window->update();
    const bool done = QTest::qWaitFor([&polished] { return polished; }, timeoutMs);
    QObject::disconnect(connection);
    return done;
}

namespace detail {

struct ItemState {
    const QQuickItem* item;
    QRectF geometry;
    qreal opacity;
    QString text;
    QColor color;
    bool operator==(const ItemState&) const = default;
};

// Where each shown item lies, how opaque it is, its text and colour; hidden branches left out.
inline void itemStates(const QQuickItem* item, std::vector<ItemState>& out)
{
    if (!item || !item->isVisible())
        return;
    const QVariant text = item->property("text");
    const QVariant color = item->property("color");
    out.push_back({item, QRectF(item->x(), item->y(), item->width(), item->height()), item->opacity(),
                   text.typeId() == QMetaType::QString ? text.toString() : QString(),
                   color.typeId() == QMetaType::QColor ? color.value<QColor>() : QColor()});
    if (item->opacity() <= 0)
        return;
    for (const QQuickItem* child : item->childItems())
        itemStates(child, out);
}

inline std::vector<ItemState> itemStates(QQuickWindow* window)
{
    std::vector<ItemState> states;
    itemStates(window->contentItem(), states);
    return states;
}

// Objects the window's engine is still making a few at a time between frames (an asynchronous
// loader, the rows of a list it holds): until they are made the window shows only part of them.
inline int objectsInTheMaking(QQuickWindow* window)
{
    QQmlEngine* engine = qmlEngine(window);
    if (!engine)
        engine = qmlEngine(window->contentItem()->childItems().value(0));
    QQmlIncubationController* controller = engine ? engine->incubationController() : nullptr;
    return controller ? controller->incubatingObjectCount() : 0;
}

}  // namespace detail

// Waits until `window` is at rest: nothing is being made between frames, and frames are made
// until one has moved, resized, faded, recoloured or retitled no shown item (a running animation
// changes something in every frame; a spinner only turns, which does not count). True once at
// rest; false when the window is not on screen or still moving after `timeoutMs`.
inline bool windowAtRest(QQuickWindow* window, int timeoutMs = 5000)
{
    if (!window || !window->isExposed())
        return false;
    QElapsedTimer clock;
    clock.start();
    if (!framePolished(window, timeoutMs))
        return false;
    std::vector<detail::ItemState> before = detail::itemStates(window);
    while (clock.elapsed() < timeoutMs) {
        if (!framePolished(window, int(timeoutMs - clock.elapsed())))
            return false;
        std::vector<detail::ItemState> now = detail::itemStates(window);
        if (now == before && detail::objectsInTheMaking(window) == 0)
            return true;
        before = std::move(now);
    }
    return false;
}

// Resizes `window` and waits until its content has taken the size: the display server answers a
// resize later, and the scene follows only then.
inline bool resizedTo(QQuickWindow* window, QSize size, int timeoutMs = 5000)
{
    window->resize(size);
    return QTest::qWaitFor([&] { return window->contentItem()->size() == QSizeF(size); }, timeoutMs);
}

// Puts the display's pointer in the screen's bottom-right corner, outside the windows tests open
// from the top left. A test's pointer is made up (QTest's events); the display's own pointer stays
// where it is, by default in the middle of the screen, over the window. When a window comes or goes
// beneath it (a menu, another program's window on a shared display), the display tells the window
// the pointer entered at that spot, and the window's hover jumps there from where the test put it.
inline void movePointerAside()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
}

}  // namespace hl::test
