// A button of the program's alerts, dialogs and sheets: blue when it is the default answer, red
// when it destroys, white with a border otherwise. Its label is `<objectName>Title`. It is as wide
// as its label asks; given less (a column of AlertButtons as wide as a narrow alert), the label
// wraps and the button grows taller, so its label is never cut.
import QtQuick
import Harrowlight

Rectangle {
    id: button
    property string title
    property bool primary: false
    property bool destructive: false
    signal clicked()

    implicitWidth: label.implicitWidth + 32
    implicitHeight: Math.max(32, label.height + 14)
    radius: 9
    color: destructive ? DS.colors.danger : (primary ? DS.colors.brand : "white")
    border.width: primary || destructive ? 0 : 1
    border.color: DS.colors.border
    Text {
        id: label
        objectName: button.objectName + "Title"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, Math.max(0, button.width - 32))
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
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
