// One record of the privacy tree (a site, a cookie host or a download): tick box, title cut in
// its middle, and how many items of the browser's files it stands for. A click anywhere on the
// row ticks or unticks it.
import QtQuick
import Harrowlight

Rectangle {
    id: row
    property var vm: null
    property string rowId
    property string title
    property var count: 0
    property bool checked: false

    implicitHeight: Math.max(titleText.implicitHeight, 18) + 14
    height: implicitHeight
    color: DS.hex("#fafbfc")

    // One area for the box and the row: a click ticks once.
    MouseArea {
        objectName: "recordRowTap"
        anchors.fill: parent
        onClicked: if (row.vm) row.vm.toggleRecord(row.rowId)
    }

    Item {
        x: 74
        width: row.width - 74 - 30
        height: parent.height

        Checkbox {
            id: box
            objectName: "recordCheckbox"
            checked: row.checked
            size: 18
            cornerRadius: 5
            checkedColor: DS.colors.brand
            anchors.verticalCenter: parent.verticalCenter
        }
        // A long address or file is cut in its middle; the whole on hover.
        ElidedText {
            id: titleText
            objectName: "recordTitle"
            x: box.width + 11
            width: parent.width - x - countText.width - 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            font: DS.font(13, Font.Medium)
            color: DS.colors.textSecondary
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
        }
        Text {
            id: countText
            objectName: "recordCount"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: L.tf("%lld 项相关内容", [String(row.count)])
            font: DS.font(12, Font.Medium)
            color: DS.colors.textMuted
        }
    }
}
