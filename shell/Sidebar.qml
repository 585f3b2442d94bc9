// The navigation column: logo, the edition's primary screens, a rule, log and settings.
import QtQuick
import Harrowlight

Rectangle {
    id: sidebar
    // The updater wrapper, when the program has one: its settings badge shows the red dot.
    property var updater: null
    // The window, dragged by the column's background.
    property var window: null

    width: 212
    color: DS.colors.sidebar

    DragHandler {
        target: null
        onActiveChanged: if (active && sidebar.window) sidebar.window.startSystemMove()
    }

    Column {
        id: column
        x: 12
        y: 16
        width: parent.width - 24
        spacing: 0

        Row {
            id: logo
            leftPadding: 6
            rightPadding: 6
            topPadding: 4
            bottomPadding: 18
            spacing: 10

            LogoMark {
                size: 30
                cornerRatio: 0.228
                width: 30
                height: 30
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                spacing: 1
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: "Harrowlight"
                    font: DS.font(15, Font.Bold)
                    color: DS.colors.textPrimary
                }
                Text {
                    objectName: "tagline"
                    text: L.t("轻巧 · 干净")
                    font.family: DS.fontFamily
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    font.letterSpacing: 0.45
                    color: DS.colors.textMuted
                }
            }
        }

        Repeater {
            objectName: "primaryRows"
            model: AppState.sidebarPrimary
            delegate: SidebarNavRow {
                required property string modelData
                screen: modelData
                width: column.width
            }
        }

        Item {
            width: column.width
            height: 21
            Rectangle {
                x: 6
                y: 10
                width: parent.width - 12
                height: 1
                color: DS.colors.border
            }
        }

        Repeater {
            objectName: "secondaryRows"
            model: ["log", "settings"]
            delegate: SidebarNavRow {
                required property string modelData
                screen: modelData
                width: column.width
                showsUpdateBadge: sidebar.updater ? sidebar.updater.showsSettingsUpdateBadge === true : false
            }
        }
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: DS.colors.border
    }
}
