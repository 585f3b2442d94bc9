// A button of the decision sheet, 210 pt wide unless its label asks for more; given less, the
// label wraps and the button grows taller. The whole rounded rectangle takes the click.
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

    implicitWidth: Math.max(210, label.implicitWidth + 32)
    implicitHeight: Math.max(40, label.height + 18)
    radius: 10
    color: fill
    opacity: active ? 1 : 0.45
    enabled: active
    border.width: 1
    border.color: borderColour

    Text {
        id: label
        objectName: button.objectName + "Title"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, Math.max(0, button.width - 32))
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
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
