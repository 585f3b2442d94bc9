// A browser's line in the privacy tree: disclosure mark, tick box for all its records, icon,
// name and the sum of its related items. A click on the line opens or closes it; a click on the
// box ticks or unticks every record shown below it.
import QtQuick
import Harrowlight

Item {
    id: row
    property var vm: null
    property string rowId
    property string title
    property var count: 0
    property int checkState: 0
    property bool expanded: false
    property string iconPath

    implicitHeight: line.implicitHeight + 24
    height: implicitHeight

    MouseArea {
        objectName: "browserRowTap"
        anchors.fill: parent
        onClicked: if (row.vm) row.vm.toggleBrowserExpanded(row.rowId)
    }

    Row {
        id: line
        x: 30
        width: row.width - 60
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Text {
            objectName: "disclosure"
            width: 20
            text: row.expanded ? "\u25BE" : "\u25B8"
            font: DS.font(12, Font.DemiBold)
            color: DS.colors.textMuted2
            anchors.verticalCenter: parent.verticalCenter
        }
        Item {
            width: 19 + 12
            height: 19
            anchors.verticalCenter: parent.verticalCenter
            Checkbox {
                objectName: "browserCheckbox"
                checked: row.checkState === 2
                partial: row.checkState === 1
                size: 19
                cornerRadius: 6
                checkedColor: DS.colors.brand
            }
            MouseArea {
                objectName: "browserCheckboxTap"
                width: 19
                height: 19
                onClicked: if (row.vm) row.vm.toggleBrowser(row.rowId)
            }
        }
        Item {
            width: 22 + 9
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            Image {
                objectName: "browserIcon"
                visible: row.iconPath.length > 0
                width: 22
                height: 22
                source: row.iconPath.length > 0 ? "file://" + row.iconPath : ""
                sourceSize.width: 44
                sourceSize.height: 44
                smooth: true
            }
            Text {
                objectName: "browserGlobe"
                visible: row.iconPath.length === 0
                width: 22
                height: 22
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: DS.symbol("globe")
                font.family: DS.symbolFontFamily
                font.pixelSize: 17
                color: DS.colors.textSecondary
            }
        }
        Text {
            objectName: "browserName"
            text: row.title
            font: DS.font(14, Font.Bold)
            color: DS.colors.textPrimary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "browserCount"
            leftPadding: 8
            text: L.tf("共 %lld 项", [String(row.count)])
            font: DS.font(12, Font.Medium)
            color: DS.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border3
    }
}
