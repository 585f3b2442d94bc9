// One file of the selected application: its kind, path, size and what an uninstall does with it.
import QtQuick
import Harrowlight

Item {
    id: row
    property var file: ({})
    // The kind column's width, shared by all rows of a list so that the paths line up.
    property real kindWidth: 66

    objectName: "associatedRow"
    height: Math.max(kindLabel.implicitHeight, badge.height) + 22

    function tokenColour(name) {
        if (name === "success")
            return DS.colors.success;
        if (name === "textMuted")
            return DS.colors.textMuted;
        return DS.hex(name);
    }
    readonly property color badgeColour: tokenColour(file.badgeColor || "textMuted")

    Row {
        anchors.verticalCenter: parent.verticalCenter
        width: row.width
        spacing: 12

        ElidedText {
            id: kindLabel
            objectName: "associatedKind"
            width: row.kindWidth
            text: row.file.kind || ""
            font: DS.font(13.5, Font.Medium)
            color: DS.colors.textSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
        // Two leftovers often differ only in the middle of their paths: the whole one on hover.
        ElidedText {
            objectName: "associatedPath"
            width: row.width - row.kindWidth - sizeLabel.implicitWidth - badge.width - 36
            text: row.file.path || ""
            font.family: DS.monospaceFamily
            font.pixelSize: 12
            color: DS.colors.textMuted
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: sizeLabel
            text: row.file.sizeText || ""
            font: DS.font(12, Font.Medium)
            color: DS.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            id: badge
            width: badgeLabel.implicitWidth + 14
            height: badgeLabel.implicitHeight + 6
            radius: height / 2
            color: Qt.rgba(row.badgeColour.r, row.badgeColour.g, row.badgeColour.b, 0.1)
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: badgeLabel
                objectName: "associatedBadge"
                anchors.centerIn: parent
                text: row.file.badge || ""
                font: DS.font(10, Font.DemiBold)
                color: row.badgeColour
            }
        }
    }
    Rectangle {
        width: row.width
        height: 1
        anchors.bottom: parent.bottom
        color: DS.colors.border4
    }
}
