// The round close button of the uninstaller's sheets.
import QtQuick
import Harrowlight

Rectangle {
    id: button
    property string accessibleName
    signal clicked()

    width: 28
    height: 28
    radius: 14
    color: "#eef1f5"
    border.width: 1
    border.color: Qt.rgba(DS.colors.borderStrong.r, DS.colors.borderStrong.g, DS.colors.borderStrong.b, 0.85)
    Accessible.role: Accessible.Button
    Accessible.name: L.t(accessibleName)

    Text {
        anchors.centerIn: parent
        text: DS.symbol("xmark")
        font.family: DS.symbolFontFamily
        font.pixelSize: 11
        font.weight: Font.Bold
        color: DS.colors.textSecondary
    }
    // Takes the press for itself: the click that closes the sheet reaches nothing beneath it.
    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
