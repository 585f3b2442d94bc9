// The small bordered button of the startup rows and column header ("清理", "清理全部",
// "系统设置"); dimmed and deaf while inactive.
import QtQuick
import Harrowlight

Rectangle {
    id: button
    property string title
    property bool active: true
    signal clicked()

    implicitWidth: label.implicitWidth + 20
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
        text: L.t(button.title)
        font: DS.font(11.5, Font.DemiBold)
        color: DS.colors.textPrimary
    }
    // A mouse area, not a tap handler: it takes the press for itself, so a click on the button
    // never also reaches the row it sits on (which would open or close that row).
    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: button.active
        onClicked: button.clicked()
    }
}
