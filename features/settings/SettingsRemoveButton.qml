// The minus symbol that takes a folder out of its list, at once.
import QtQuick
import Harrowlight

Item {
    id: button
    signal clicked()
    implicitWidth: 22
    implicitHeight: 22
    Accessible.role: Accessible.Button
    Accessible.name: L.t("移除")

    Text {
        anchors.centerIn: parent
        text: DS.symbol("minus.circle.fill")
        font.family: DS.symbolFontFamily
        font.pixelSize: 15
        color: DS.colors.textFaint
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
