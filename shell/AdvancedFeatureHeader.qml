// Header band of a tool screen: back link, title and one line, and a slot for its controls.
import QtQuick
import Harrowlight

Item {
    id: header
    property string title
    property string subtitle
    property string backScreen: "advanced"
    property string backTitle: "专业工具"
    default property alias trailing: trailingSlot.data
    readonly property bool hovering: backPointer.hovered

    width: parent ? parent.width : 800
    implicitHeight: stack.implicitHeight + 22 + 16
    height: implicitHeight

    Column {
        id: stack
        x: 30
        y: 22
        width: header.width - 60
        spacing: 10

        Row {
            id: backLink
            objectName: "backLink"
            spacing: 3
            readonly property color tint: header.hovering ? DS.colors.brand : DS.colors.textMuted
            Text {
                text: DS.symbol("chevron.left")
                font.family: DS.symbolFontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: backLink.tint
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "backTitle"
                text: L.t(header.backTitle)
                font: DS.font(13, Font.DemiBold)
                color: backLink.tint
                anchors.verticalCenter: parent.verticalCenter
            }
            HoverHandler { id: backPointer }
            TapHandler { onTapped: AppState.go(header.backScreen) }
        }

        Item {
            width: parent.width
            height: Math.max(texts.implicitHeight, trailingSlot.childrenRect.height)
            Column {
                id: texts
                width: parent.width - trailingSlot.childrenRect.width - 12
                spacing: 4
                Text {
                    objectName: "headerTitle"
                    width: parent.width
                    text: L.t(header.title)
                    font: DS.typography.title
                    color: DS.colors.textPrimary
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "headerSubtitle"
                    width: parent.width
                    text: L.t(header.subtitle)
                    font: DS.font(13, Font.Medium)
                    color: DS.colors.textMuted
                    wrapMode: Text.Wrap
                }
            }
            Item {
                id: trailingSlot
                anchors.right: parent.right
                anchors.top: parent.top
                width: childrenRect.width
                height: childrenRect.height
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border2
    }
}
