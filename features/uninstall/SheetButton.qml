// A 210 pt button of the decision sheet; the whole rounded rectangle takes the click.
import QtQuick
import Harrowlight

Rectangle {
    id: button
    property string title
    property color foreground
    property color fill
    property color borderColour: "transparent"
    property int weight: Font.DemiBold
    property bool active: true
    signal clicked()

    width: 210
    height: 40
    radius: 10
    color: fill
    opacity: active ? 1 : 0.45
    enabled: active
    border.width: 1
    border.color: borderColour

    Text {
        objectName: button.objectName + "Title"
        anchors.centerIn: parent
        text: L.t(button.title)
        font: DS.font(13, button.weight)
        color: button.foreground
    }
    // A mouse area, not a tap handler: it takes the press for itself, so the click that closes
    // the sheet never also reaches a row beneath it.
    MouseArea {
        anchors.fill: parent
        enabled: button.active
        onClicked: button.clicked()
    }
}
