// One application of a section: icon, name and why it is listed, its CPU share and memory, and
// a chevron; pressing it asks for the detail sheet.
import QtQuick
import Harrowlight

Rectangle {
    id: row
    property var process: ({})
    signal pressed()

    objectName: "processRow"
    implicitHeight: content.implicitHeight + 24
    color: hover.hovered ? DS.colors.rowHover : "transparent"

    Row {
        id: content
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - 32
        spacing: 13

        PerformanceAppIcon {
            anchors.verticalCenter: parent.verticalCenter
            path: row.process.iconPath || ""
            name: row.process.iconName || ""
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 34 - figures.width - chevron.width - 3 * content.spacing
            spacing: 3
            Text {
                objectName: "processName"
                width: parent.width
                text: row.process.name || ""
                font: DS.font(14, Font.Bold)
                color: DS.colors.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "processReason"
                width: parent.width
                text: row.process.reason || ""
                font: DS.font(11.5, Font.Medium)
                color: DS.colors.textMuted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Column {
            id: figures
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "processCpu"
                anchors.right: parent.right
                text: row.process.cpuText || ""
                font: DS.font(12.5, Font.Bold)
                color: DS.colors.textPrimary
            }
            Text {
                objectName: "processMemory"
                anchors.right: parent.right
                text: row.process.memoryText || ""
                font: DS.font(10.5, Font.Medium)
                color: DS.colors.textMuted
            }
        }
        Text {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            text: DS.symbol("chevron.right")
            font.family: DS.symbolFontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
            color: DS.colors.textMuted2
        }
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler { onTapped: row.pressed() }
}
