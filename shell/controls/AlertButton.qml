// A button of the program's alerts, dialogs and sheets: blue when it is the default answer, red
// when it destroys, white with a border otherwise. Its label is `<objectName>Title`.
import QtQuick
import Harrowlight

Rectangle {
    id: button
    property string title
    property bool primary: false
    property bool destructive: false
    signal clicked()

    width: label.implicitWidth + 32
    height: 32
    radius: 9
    color: destructive ? DS.colors.danger : (primary ? DS.colors.brand : "white")
    border.width: primary || destructive ? 0 : 1
    border.color: DS.colors.border
    Text {
        id: label
        objectName: button.objectName + "Title"
        anchors.centerIn: parent
        text: button.title
        font: DS.font(13, Font.DemiBold)
        color: button.primary || button.destructive ? "white" : DS.colors.textSecondary
    }
    // A mouse area, not a tap handler: it takes the press for itself, so the press never also
    // reaches the handlers of rows beneath the alert, which would fire once the click has
    // closed it.
    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
