// The add row under a folder list: a plus symbol and the label in the brand colour.
import QtQuick
import Harrowlight

Item {
    id: row
    property string title
    signal activated()

    width: parent ? parent.width : 0
    implicitHeight: label.implicitHeight + 24
    Accessible.role: Accessible.Button
    Accessible.name: L.t(title)

    Row {
        id: label
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Text {
            text: DS.symbol("plus.circle.fill")
            font.family: DS.symbolFontFamily
            font.pixelSize: 15
            color: DS.colors.brand
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "settingsAddTitle"
            text: L.t(row.title)
            font: DS.font(13.5, Font.DemiBold)
            color: DS.colors.brand
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.activated()
    }
}
