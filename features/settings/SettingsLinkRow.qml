// A clickable settings row: a title and a detail at the trailing edge; the whole row takes the click.
import QtQuick
import Harrowlight

Item {
    id: row
    property string title
    property string detail
    signal activated()

    width: parent ? parent.width : 0
    implicitHeight: Math.max(titleText.implicitHeight, detailText.implicitHeight) + 28
    Accessible.role: Accessible.Button
    Accessible.name: L.t(title)

    Text {
        id: titleText
        objectName: "settingsRowTitle"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: L.t(row.title)
        font: DS.font(14, Font.DemiBold)
        color: DS.colors.textPrimary
    }
    Text {
        id: detailText
        objectName: "settingsRowDetail"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: L.t(row.detail)
        font: DS.font(13, Font.Medium)
        color: DS.colors.textMuted
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.activated()
    }
}
