// Frame of a screen without a header of its own: title, optional subtitle, content below.
import QtQuick
import Harrowlight

Item {
    id: scaffold
    property string title
    property string subtitle
    default property alias content: contentSlot.data

    Column {
        id: stack
        anchors.fill: parent
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        anchors.topMargin: 26
        spacing: 0

        Column {
            id: header
            width: parent.width
            spacing: 4
            bottomPadding: 22

            Text {
                objectName: "scaffoldTitle"
                width: parent.width
                text: L.t(scaffold.title)
                font: DS.typography.title
                color: DS.colors.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "scaffoldSubtitle"
                width: parent.width
                visible: scaffold.subtitle.length > 0
                text: L.t(scaffold.subtitle)
                font: DS.font(13, Font.Medium)
                color: DS.colors.textMuted
                wrapMode: Text.Wrap
            }
        }

        Item {
            id: contentSlot
            width: parent.width
            height: stack.height - header.height
        }
    }
}
