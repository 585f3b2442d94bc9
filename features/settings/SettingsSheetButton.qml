// A footer button of the settings sheets: a symbol and a title, either bordered on white or
// filled with the brand colour (the prominent one). Its label is `<objectName>Title`.
import QtQuick
import Harrowlight

Rectangle {
    id: button
    property string title
    property string symbol
    property bool prominent: false
    signal clicked()

    width: content.implicitWidth + 28
    height: 32
    radius: 8
    color: prominent ? DS.colors.brand : "white"
    border.width: prominent ? 0 : 1
    border.color: DS.colors.border
    Accessible.role: Accessible.Button
    Accessible.name: L.t(title)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        Text {
            text: DS.symbol(button.symbol)
            font.family: DS.symbolFontFamily
            font.pixelSize: 14
            color: button.prominent ? "white" : DS.colors.textSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: button.objectName + "Title"
            text: L.t(button.title)
            font: DS.font(13, Font.DemiBold)
            color: button.prominent ? "white" : DS.colors.textSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    // A mouse area takes the press for itself: nothing beneath the sheet sees it.
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
