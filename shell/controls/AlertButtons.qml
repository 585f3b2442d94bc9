// The buttons of an alert, dialog or sheet, laid out to fit the width the strip is given: side by
// side (aligned to the right, or centred) while they all fit at their labels' width, otherwise
// one under another, each as wide as the strip, the first one on top. A button never gets less
// room than its label asks for in a row, and in a column its label wraps rather than being cut:
// a long translation grows the button, never clips it. Its buttons are the children with a
// `title` (a Repeater among them places its buttons but is none itself).
import QtQuick

Item {
    id: strip
    property real spacing: 10
    property bool centred: false
    // The first button rightmost in a row, as the default answer sits in an alert; otherwise
    // the buttons read from left to right in their order.
    property bool rightToLeft: true
    // Whether the buttons go one under the other (set by the arrangement).
    property bool stacked: false

    function shownButtons() {
        const buttons = [];
        for (let i = 0; i < children.length; ++i) {
            const b = children[i];
            if (typeof b.title === "string" && b.visible)
                buttons.push(b);
        }
        return buttons;
    }

    // Laid out anew once per turn of the event loop whatever changed (a button shown, a label
    // translated, the width): a button's height follows the width it is given, so the
    // arrangement is not a binding, which would loop.
    function arrange() {
        const buttons = shownButtons();
        let rowWidth = spacing * Math.max(0, buttons.length - 1);
        for (const b of buttons)
            rowWidth += b.implicitWidth;
        implicitWidth = rowWidth;
        stacked = width > 0 && rowWidth > width + 0.5;
        if (stacked) {
            let y = 0;
            for (const b of buttons) {
                b.x = 0;
                b.width = width;
                b.y = y;
                y += b.height + spacing;
            }
            implicitHeight = Math.max(0, y - spacing);
            return;
        }
        let rowHeight = 0;
        for (const b of buttons) {
            b.width = b.implicitWidth;
            rowHeight = Math.max(rowHeight, b.height);
        }
        let x = centred ? (width - rowWidth) / 2 : width - rowWidth;
        for (const b of (rightToLeft ? buttons.slice().reverse() : buttons)) {
            b.x = x;
            b.y = (rowHeight - b.height) / 2;
            x += b.width + spacing;
        }
        implicitHeight = rowHeight;
    }
    function schedule() {
        if (strip)
            Qt.callLater(strip.arrange);
    }

    property var watched: []
    onChildrenChanged: {
        for (let i = 0; i < children.length; ++i) {
            const b = children[i];
            if (typeof b.title !== "string" || watched.indexOf(b) >= 0)
                continue;
            watched.push(b);
            b.visibleChanged.connect(schedule);
            b.implicitWidthChanged.connect(schedule);
            b.heightChanged.connect(schedule);
        }
        schedule();
    }
    onWidthChanged: schedule()
    onSpacingChanged: schedule()
    Component.onCompleted: schedule()
}
