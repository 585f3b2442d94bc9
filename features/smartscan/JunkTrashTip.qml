// Under the Trash group while the desktop does not empty old Trash items by itself: how to turn
// that on, and a button that opens the trash in the file manager.
import QtQuick
import QtQuick.Controls
import Harrowlight

Item {
    id: tip
    objectName: "junkTrashTip"
    property var vm: null

    implicitHeight: Math.max(tipText.implicitHeight, openButton.implicitHeight) + 14

    Row {
        x: 82
        width: parent.width - 82 - 30
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Text {
            text: DS.symbol("lightbulb")
            font.family: DS.symbolFontFamily
            font.pixelSize: 11
            color: DS.colors.brand
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: tipText
            width: parent.width - 11 - 16 - openButton.width - 8
            text: L.t("可在访达「设置 > 高级」中开启「30 天后移除废纸篓中的项目」，让系统自动清理。")
            font: DS.font(11.5, Font.Medium)
            color: DS.colors.textMuted
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
        Button {
            id: openButton
            objectName: "openTrashButton"
            text: L.t("打开访达")
            font: DS.font(11, Font.DemiBold)
            anchors.verticalCenter: parent.verticalCenter
            onClicked: if (tip.vm) tip.vm.openTrash()
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border3
    }
}
