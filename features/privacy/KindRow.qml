// One kind of data of a browser (cookies, history, downloads) in the privacy tree: disclosure
// mark, tick box for its records, symbol, label with its description, and its item count.
import QtQuick
import Harrowlight

Rectangle {
    id: row
    property var vm: null
    property string rowId
    property string title
    property string description
    property string symbol
    property var count: 0
    property int checkState: 0
    property bool expanded: false

    implicitHeight: Math.max(texts.implicitHeight, 19) + 18
    height: implicitHeight
    color: DS.hex("#fafbfc")

    MouseArea {
        objectName: "kindRowTap"
        anchors.fill: parent
        onClicked: if (row.vm) row.vm.toggleKindExpanded(row.rowId)
    }

    Item {
        x: 44
        width: row.width - 44 - 30
        height: parent.height

        Row {
            id: leading
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Text {
                objectName: "disclosure"
                width: 18
                text: row.expanded ? "\u25BE" : "\u25B8"
                font: DS.font(11, Font.DemiBold)
                color: DS.colors.textMuted2
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                width: 19 + 11
                height: 19
                anchors.verticalCenter: parent.verticalCenter
                Checkbox {
                    objectName: "kindCheckbox"
                    checked: row.checkState === 2
                    partial: row.checkState === 1
                    size: 19
                    cornerRadius: 6
                    checkedColor: DS.colors.brand
                }
                MouseArea {
                    objectName: "kindCheckboxTap"
                    width: 19
                    height: 19
                    onClicked: if (row.vm) row.vm.toggleKind(row.rowId)
                }
            }
            Text {
                width: 18
                horizontalAlignment: Text.AlignHCenter
                text: DS.symbol(row.symbol)
                font.family: DS.symbolFontFamily
                font.pixelSize: 13
                color: DS.hex("#8fa2c4")
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Column {
            id: texts
            x: leading.width + 4
            width: parent.width - x - count.width - 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "kindLabel"
                text: L.t(row.title)
                font: DS.font(13.5, Font.DemiBold)
                color: DS.colors.textPrimary
            }
            ElidedText {
                objectName: "kindDescription"
                width: parent.width
                text: L.t(row.description)
                font: DS.font(11.5, Font.Medium)
                color: DS.colors.textMuted2
            }
        }

        Text {
            id: count
            objectName: "kindCount"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: L.tf("共 %lld 项", [String(row.count)])
            font: DS.font(12, Font.Medium)
            color: DS.colors.textMuted
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border3
    }
}
