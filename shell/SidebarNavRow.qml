// One navigation row of the sidebar: tile, title, the settings row's update dot.
import QtQuick
import Qt5Compat.GraphicalEffects
import Harrowlight

Item {
    id: row
    property string screen
    property bool showsUpdateBadge: false
    readonly property bool selected: ShellText.navRowSelected(screen, AppState.screen)
    readonly property bool hovering: pointer.hovered

    width: parent ? parent.width : 188
    height: background.height + 3

    Rectangle {
        id: background
        objectName: "navRowBackground"
        width: parent.width
        height: label.implicitHeight + 14
        radius: 11
        color: row.selected ? "white" : (row.hovering ? DS.colors.rowHover : "transparent")
        border.width: row.selected ? 1 : 0
        border.color: DS.colors.border
        layer.enabled: row.selected
        layer.effect: DropShadow {
            color: Qt.rgba(0x3c / 255, 0x5a / 255, 0x96 / 255, 0.14)
            radius: 8
            samples: 17
            horizontalOffset: 0
            verticalOffset: 4
        }

        Row {
            id: label
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            IconTile {
                screen: row.screen
                size: 27
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "navRowTitle"
                text: L.t(AppState.screenTitle(row.screen))
                font: DS.font(DS.typography.navItem.pixelSize, row.selected ? Font.DemiBold : Font.Medium)
                color: row.selected ? DS.colors.textPrimary : DS.colors.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                objectName: "updateDot"
                visible: row.screen === "settings" && row.showsUpdateBadge
                width: 7
                height: 7
                radius: 3.5
                color: DS.hex("#ff4d4f")
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: L.t("有可用更新")
            }
        }
    }

    HoverHandler {
        id: pointer
    }
    TapHandler {
        onTapped: AppState.go(row.screen)
    }
}
