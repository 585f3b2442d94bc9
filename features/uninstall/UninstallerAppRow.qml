// One installed application in the list: icon, name, leftover count and size; the whole row
// selects it.
import QtQuick
import Harrowlight

Rectangle {
    id: row
    property string name
    property string path
    property string subtitle
    property string sizeText
    property bool selected: false
    signal chosen()

    objectName: "appRow"
    height: content.implicitHeight + 22
    color: selected ? "#eef3fd" : (hover.hovered ? DS.colors.rowHover : "transparent")

    Row {
        id: content
        x: 18
        width: row.width - 36
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        AppIcon {
            path: row.path
            size: 38
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            width: content.width - 38 - 24 - sizeLabel.width
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "appRowName"
                width: parent.width
                text: row.name
                font: DS.font(14, Font.DemiBold)
                color: DS.colors.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
            }
            Text {
                objectName: "appRowSubtitle"
                width: parent.width
                text: row.subtitle
                font: DS.font(11, Font.Medium)
                color: DS.colors.textMuted
                elide: Text.ElideRight
            }
        }
        Text {
            id: sizeLabel
            objectName: "appRowSize"
            text: row.sizeText
            font: DS.font(13, Font.Bold)
            color: DS.colors.textSecondary2
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Rectangle {
        objectName: "appRowMark"
        visible: row.selected
        width: 3
        height: 30
        radius: 2
        color: DS.colors.brand
        anchors.verticalCenter: parent.verticalCenter
    }
    Rectangle {
        width: row.width
        height: 1
        anchors.bottom: parent.bottom
        color: DS.colors.border3
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: row.chosen() }
}
