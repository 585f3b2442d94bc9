// The header of a settings sheet: title, subtitle and the close button.
import QtQuick
import QtQuick.Controls
import Harrowlight

Item {
    id: header
    property string title
    property string subtitle
    property string closeName: ""
    signal closeClicked()

    width: parent ? parent.width : 0
    implicitHeight: texts.implicitHeight + 40

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: close.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            objectName: "sheetTitle"
            width: parent.width
            text: L.t(header.title)
            font: DS.font(18, Font.Bold)
            color: DS.colors.textPrimary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "sheetSubtitle"
            width: parent.width
            text: L.t(header.subtitle)
            font: DS.font(12, Font.Medium)
            color: DS.colors.textMuted
            wrapMode: Text.Wrap
        }
    }
    Item {
        id: close
        objectName: header.closeName
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        Accessible.role: Accessible.Button
        Accessible.name: L.t("关闭")
        Text {
            anchors.centerIn: parent
            text: DS.symbol("xmark")
            font.family: DS.symbolFontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: DS.colors.textSecondary
        }
        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: header.closeClicked()
        }
        ToolTip.visible: closeArea.containsMouse
        ToolTip.text: L.t("关闭")
        ToolTip.delay: 600
    }
}
