// The small bordered button of the startup rows and column header ("清理", "清理全部",
// "系统设置"); dimmed and deaf while inactive. It keeps to the width its column leaves it:
// a long translation first gives up padding, then is cut short with the whole title shown
// on hover.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: button
    property string title
    property bool active: true
    // The widest the button may be; no limit by default.
    property real maximumWidth: Infinity
    signal clicked()

    readonly property real padding: Math.max(4, Math.min(10, (maximumWidth - label.implicitWidth) / 2))
    implicitWidth: Math.min(label.implicitWidth + 2 * padding, maximumWidth)
    implicitHeight: 22
    width: implicitWidth
    height: implicitHeight
    radius: 6
    color: pointer.pressed ? DS.colors.rowHover : "white"
    border.width: 1
    border.color: DS.colors.border
    opacity: active ? 1 : 0.45
    enabled: active

    Text {
        id: label
        objectName: button.objectName + "Title"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - 2 * button.padding)
        text: L.t(button.title)
        font: DS.font(11.5, Font.DemiBold)
        color: DS.colors.textPrimary
        elide: Text.ElideRight
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && label.truncated
    ToolTip.text: label.text
    ToolTip.delay: 600
    // A mouse area, not a tap handler: it takes the press for itself, so a click on the button
    // never also reaches the row it sits on (which would open or close that row).
    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: button.active
        onClicked: button.clicked()
    }
}
