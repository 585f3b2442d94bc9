// One folder of a settings list: a folder symbol, its name and path (or the path alone), and
// the remove button.
import QtQuick
import Harrowlight

Item {
    id: row
    property string name: ""       // empty: the path alone, in the list's own style
    property string path
    property color symbolColor: DS.colors.brand
    signal removeClicked()

    width: parent ? parent.width : 0
    implicitHeight: Math.max(texts.implicitHeight, 22) + 24

    Text {
        id: symbol
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: DS.symbol("folder.fill")
        font.family: DS.symbolFontFamily
        font.pixelSize: 13
        color: row.symbolColor
    }
    Column {
        id: texts
        anchors.left: symbol.right
        anchors.leftMargin: 10
        anchors.right: remove.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "folderRowName"
            visible: row.name.length > 0
            width: parent.width
            text: row.name
            font: DS.font(13.5, Font.DemiBold)
            color: DS.colors.textPrimary
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        ElidedText {
            objectName: "folderRowPath"
            width: parent.width
            text: row.path
            font.family: DS.monospaceFamily
            font.pixelSize: row.name.length > 0 ? 11.5 : 13
            color: row.name.length > 0 ? DS.colors.textMuted : DS.colors.textSecondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }
    SettingsRemoveButton {
        id: remove
        objectName: "folderRowRemove"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        onClicked: row.removeClicked()
    }
}
